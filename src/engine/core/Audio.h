// The game's sound system: short samples on a small pool of voices, one music stream that cross-fades
// between tracks and picks a random track of the scene when one ends, and one speech stream fed from a
// queue of lines.
//
// Samples are addressed by name (file name without folder and extension); "Empty" in any case and the
// empty string mean "no sound" so that data can name "Empty" wherever a sound is optional. Everything
// runs on the main thread; the streams decode on their own threads.
#pragma once

#include "engine/core/Audio_MP3.h"
#include "engine/core/Audio_WAV.h"
#include "platform/Random.h"
#include "platform/audio/Audio.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The music track names of the current scene (without extension; empty entries are skipped). The world
// fills it from the scene settings; the sound system picks from it and can empty entries.
extern std::array<std::wstring, 10> g_SceneMusicList;

class CAudio {
public:
    static constexpr int kMaxSamples = 200;
    static constexpr int kVoiceSlots = 32;
    static constexpr int kReservedVoices = 5;
    // Volume-rule results that are never sent to a buffer.
    static constexpr int kVolumeMuted = 10000;  // effects volume 0
    static constexpr int kVolumeTooFar = 65535; // out of hearing range

    struct SVoice {
        std::shared_ptr<plat::audio::Buffer> buffer; // a duplicate of a sample; null when free
        int32_t progress = 0;                        // written only by the grouped play
        int32_t x = -1, z = -1;                      // position at play time; -1 when unpositioned
        int32_t pan = 0;
        int32_t volume = 0;
    };

    CAudio();
    ~CAudio();
    CAudio(const CAudio&) = delete;
    CAudio& operator=(const CAudio&) = delete;

    void SetDefaults();
    bool Init(void* window);
    void Shutdown();
    void LoadSettings();
    void SaveSettings();

    bool PlaySample(const std::wstring& name, int x, int z, bool randomPitch, bool loop);
    bool PlaySampleUnpositioned(const std::wstring& name, bool randomPitch);
    // The grouped play: a voice range per group (0: voices 0..7, 1: 8..12, 2: 13..15, other: only
    // `voice`), a gain factor on the volume, and the oldest voice of a full group taken over.
    bool PlaySampleInGroup(const std::wstring& name, int x, int z, int voice, float gain, int group);
    int FindSample(const std::wstring& name) const;

    void SetMusicVolume(int volume);
    void SetSpeechVolume(int volume);
    void SetSfxVolume(int volume);
    void SetSfxLevel(int level);
    void SetMusicOn(bool on);
    void SetSpeechOn(bool on) { speechOn = on ? 1 : 0; }
    void SetSfxOn(bool on) { sfxOn = on ? 1 : 0; }

    void PlayMusic(std::wstring name, bool immediate);
    void StopMusic();
    void PickRandomMusic();
    void Update(bool randomAllowed);

    void QueueSpeech(const std::wstring& folder, int line);
    void StopSpeech();
    void PlaySpeechFile(const std::wstring& path);
    // Plays a speech file unless the speech stream is playing ("Empty" is ignored).
    void PlaySpeechIfSilent(const std::wstring& path);
    // Closes the speech stream and plays a track of the music folder on it at the speech volume.
    void PlayMusicOnSpeechStream(const std::wstring& name);

    void UpdateVoicePositions();
    void ReloadSample(const std::wstring& name);
    void RemoveFromMusicList(std::wstring name);

    // The volume and pan rules for the current effects volume and listener.
    int ComputeVolume(int x, int z) const;
    int ComputePan(int x) const;
    // A random non-empty entry of the scene music list, "" when there is none.
    std::wstring RandomSceneTrack() const;

    // State, for the settings screens and tests.
    bool IsInitialised() const { return initialised != 0; }
    bool IsEnabled() const { return enabled != 0; }
    int GetMusicVolume() const { return musicVolume; }
    int GetSpeechVolume() const { return speechVolume; }
    int GetSfxVolume() const { return sfxVolume; }
    bool IsMusicOn() const { return musicOn != 0; }
    bool IsSpeechOn() const { return speechOn != 0; }
    bool IsSfxOn() const { return sfxOn != 0; }
    bool IsMusicPlaying() const { return musicPlaying != 0; }
    float GetFadeFactor() const { return fadeFactor; }
    const std::wstring& GetCurrentMusic() const { return currentMusic; }
    const std::wstring& GetRequestedMusic() const { return requestedMusic; }
    const std::vector<std::wstring>& GetSampleNames() const { return sampleNames; }
    const CWaveFile* GetSample(int index) const;
    const SVoice& GetVoice(int index) const { return voices[index]; }
    int GetVoiceCount() const { return voiceCount; }
    const std::vector<std::wstring>& GetSpeechQueue() const { return speechQueue; }
    int GetNextSpeechLine() const { return nextSpeechLine; }
    bool IsSpeechLinePending() const { return speechLinePending != 0; }
    // The file name (with its extension, without folders) of the track that plays, "" when none does.
    std::wstring PlayingMusicFile() const;
    // The names of the samples started since the last call, in the order they started.
    std::vector<std::wstring> TakeStartedSounds();
    CMp3Music& MusicStream() { return music; }
    CMp3Music& SpeechStream() { return speech; }
    plat::audio::Device* GetDevice() const { return device.get(); }
    // The sound system draws its pitches and random tracks from a generator of its own: when a sample
    // finds a free voice or a track ends follows the sound thread, and such draws must not shift the
    // chances the game draws from the process-wide one (a run with a fixed seed plays the same way).
    void SeedRandom(uint32_t seed) { soundRandom.Seed(seed); }

private:
    void StartMusic();
    void LoadSamples();
    void AdvanceSpeechQueue();
    bool UsableSample(const std::wstring& name, int& index) const;
    bool StartVoice(int slot, int sample, int x, int z, int volume, int pan, bool randomPitch, bool loop);
    void NoteStarted(const std::wstring& name);

    CMp3Music music;
    CMp3Music speech;
    std::vector<std::wstring> sampleNames;
    uint8_t initialised = 0;
    uint8_t enabled = 1;
    int32_t musicVolume = 16;
    int32_t speechVolume = 86;
    int32_t sfxVolume = 61;
    uint8_t musicOn = 1, speechOn = 1, sfxOn = 1;
    int32_t listenerX = 0, listenerZ = 0;
    int32_t voiceCount = 8;
    uint8_t musicPlaying = 0;
    std::array<SVoice, kVoiceSlots> voices;
    std::array<SVoice, kReservedVoices> reservedVoices;
    std::unique_ptr<plat::audio::Device> device;
    std::shared_ptr<plat::audio::Buffer> primary;
    std::wstring currentMusic, requestedMusic;
    static constexpr size_t kStartedSoundsKept = 64;
    std::vector<std::wstring> startedSounds;
    std::array<std::unique_ptr<CWaveFile>, kMaxSamples> samples;
    float fadeFactor = 1.0f;
    std::vector<std::wstring> speechQueue;
    int32_t nextSpeechLine = 0;
    uint8_t speechLinePending = 0;
    mutable plat::CrtRandom soundRandom;
};

extern CAudio g_Audio;

// The sound folders below the data root.
std::wstring SoundsFolder(); // "..\data\Sounds\"
std::wstring SpeechFolder(); // "..\data\Sounds\Speech\"
std::wstring MusicFolder();  // "..\data\Sounds\Music\"

// A track is named without the extension of its file: the lookup tries ".ogg", ".mp3" and ".wav" in turn.
// Only one of those is cut (in any case); any other dot belongs to the name ("town.night" is a track of
// its own, not "town").
std::wstring MusicNameWithoutExtension(std::wstring name);
