/*
 * Implements the sound system declared in Audio.h. Init opens the device and loads every wav of
 * the sfx folder into a fixed table of samples. Each play duplicates a sample onto a free voice,
 * with volume and pan derived from its distance to the listener. Update must run once per frame:
 * it moves the speech queue on, fades the music stream from currentMusic to requestedMusic, and
 * picks a scene track when the stream stops. Playing samples or music needs a successful Init
 * first, and Shutdown releases the buffers before the device they came from.
 */
#include "engine/core/Audio.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Mover.h"
#include "engine/core/Registry.h"
#include "engine/core/Utils.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <utility>

std::array<std::wstring, 10> g_SceneMusicList;
CAudio g_Audio;

// Each folder is built from g_DataRoot on every call, so a change of the data root shows in the
// next lookup.
std::wstring SoundsFolder() {
    return g_DataRoot + L"Sounds\\";
}
std::wstring SpeechFolder() {
    return SoundsFolder() + L"Speech\\";
}
std::wstring MusicFolder() {
    return SoundsFolder() + L"Music\\";
}

std::wstring MusicNameWithoutExtension(std::wstring name) {
    for (const std::wstring_view extension : {L".ogg", L".mp3", L".wav"}) {
        // "town.OGG" is longer than ".ogg" and its tail matches ignoring case, so it becomes
        // "town". A bare ".ogg" is not longer than the extension and is returned as it is.
        if (name.size() > extension.size() &&
            plat::EqualsNoCase(std::wstring_view(name).substr(name.size() - extension.size()), extension)) {
            name.resize(name.size() - extension.size());
            break;
        }
    }
    return name;
}

namespace {

bool IsNoSound(const std::wstring& name) {
    return name.empty() || plat::EqualsNoCase(name, L"Empty");
}

std::wstring WithoutExtension(std::wstring name) {
    SetExtension(name, L"");
    return name;
}

// Maps a level from 0 to 10 to an effects volume in percent; SetSfxLevel reads it.
constexpr int kSfxLevels[11] = {0, 60, 65, 70, 75, 80, 83, 86, 90, 95, 100};

} // namespace

CAudio::CAudio() = default;

CAudio::~CAudio() {
    Shutdown();
}

// The volumes go through the setters, so they are clamped and the music and speech streams receive
// theirs; the effects volume is only stored.
void CAudio::SetDefaults() {
    SetMusicVolume(16);
    SetSpeechVolume(86);
    SetSfxVolume(61);
    SetMusicOn(true);
    speechOn = 1;
    sfxOn = 1;
}

// Any sample or voice buffer left from an earlier device is dropped first. Each failure below sets
// enabled to 0, which makes UsableSample, PlaySpeechFile and Update's music handling do nothing
// from then on.
bool CAudio::Init(void* window) {
    for (auto& sample : samples)
        sample.reset();
    for (auto& voice : voices)
        voice.buffer.reset();
    musicPlaying = 0;

    HRESULT hr = plat::audio::CreateDevice(&device);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to create DirectSound Object", hr);
        enabled = 0;
        return false;
    }
    hr = device->SetCooperativeLevel(window, plat::audio::kCooperativePriority);
    if (Failed(hr)) {
        LOG_ERROR(L"Unable to set cooperative sound level", hr);
        device.reset();
        enabled = 0;
        return false;
    }
    plat::audio::BufferDesc desc;
    desc.flags = plat::audio::kBufferPrimary;
    hr = device->CreateBuffer(desc, &primary);
    if (Failed(hr)) {
        device.reset();
        LOG_ERROR(L"unable to create primary sound buffer", hr);
        enabled = 0;
        return false;
    }
    plat::audio::WaveFormat format;
    format.formatTag = plat::audio::kFormatPcm;
    format.channels = 2;
    // 22050 samples per second times 2 channels times 2 bytes gives 88200 bytes per second, and
    // one frame of both channels is 4 bytes.
    format.samplesPerSec = 22050;
    format.avgBytesPerSec = 88200;
    format.blockAlign = 4;
    format.bitsPerSample = 16;
    primary->SetFormat(format); // a hint only; the output may keep its own rate

    // Set before LoadSamples, which loads no file while initialised is 0.
    initialised = 1;
    LoadSamples();
    currentMusic.clear();
    return true;
}

// Slot 0 holds the name "Empty", which UsableSample refuses, so the real files take indices from
// 1. With 250 files there are 251 names: the warning reports 250 found and 199 used, and the list
// is cut to 200.
void CAudio::LoadSamples() {
    std::vector<std::wstring> files;
    ListDataFiles(SoundsFolder() + L"sfx\\", L"wav", files);
    sampleNames.clear();
    sampleNames.push_back(L"Empty");
    for (auto& file : files)
        sampleNames.push_back(WithoutExtension(file));
    if (sampleNames.size() > static_cast<size_t>(kMaxSamples)) {
        // The sample table has a fixed size; the names past it would have no slot.
        LOG_YELLOW(plat::Format(L"Too many sound samples: %d found, the first %d are used",
                                static_cast<int>(sampleNames.size() - 1), kMaxSamples - 1));
        sampleNames.resize(kMaxSamples);
    }
    for (size_t i = 0; i < sampleNames.size(); ++i) {
        // Slots that already hold a sample are kept. A load that fails leaves its slot null, and
        // UsableSample then refuses that name.
        if (samples[i] || !initialised) continue;
        auto wave = std::make_unique<CWaveFile>();
        if (wave->Load(SoundsFolder() + L"Sfx\\" + sampleNames[i] + L".wav", device.get()))
            samples[i] = std::move(wave);
    }
}

// Also run by the destructor. Playing voices are stopped before their buffers are dropped, and the
// primary buffer and device go only after every voice and sample.
void CAudio::Shutdown() {
    music.Release();
    speech.Release();
    auto releaseVoice = [](SVoice& voice) {
        if (!voice.buffer) return;
        uint32_t status = 0;
        if (Succeeded(voice.buffer->GetStatus(&status)) && (status & plat::audio::kStatusPlaying))
            voice.buffer->Stop();
        voice.buffer.reset();
    };
    for (auto& voice : voices)
        releaseVoice(voice);
    for (auto& voice : reservedVoices)
        releaseVoice(voice);
    for (auto& sample : samples) {
        if (!sample) continue;
        sample->Release();
        sample.reset();
    }
    primary.reset();
    device.reset();
    initialised = 0;
    sampleNames.clear();
    startedSounds.clear();
}

// Each value is first ensured in the registry from the field's current value and then read back
// into the field; the batch ends at the closing brace, before the setters run.
void CAudio::LoadSettings() {
    {
        CRegistryBatch batch;
        auto dword = [](const wchar_t* name, int32_t& field) {
            RegistryEnsureDword(name, static_cast<uint32_t>(field));
            int value = field;
            RegistryGetInt(name, value);
            field = value;
        };
        auto flag = [](const wchar_t* name, uint8_t& field) {
            RegistryEnsureBool(name, field != 0);
            bool value = field != 0;
            RegistryGetBool(name, value);
            field = value ? 1 : 0;
        };
        dword(L"MusicVolume", musicVolume);
        dword(L"SpeechVolume", speechVolume);
        dword(L"SfxVolume", sfxVolume);
        flag(L"MusicOn", musicOn);
        flag(L"SpeechON", speechOn);
        flag(L"SfxON", sfxOn);
    }
    // The stored switches are read but not used: the caller decides about music afterwards.
    SetMusicOn(true);
    speechOn = 1;
    sfxOn = 1;
    // Passing the stored volumes through the setters clamps them to 0..100 and hands the music and
    // speech volumes to their streams.
    SetMusicVolume(musicVolume);
    SetSpeechVolume(speechVolume);
    SetSfxVolume(sfxVolume);
}

// Writes the six keys LoadSettings reads, with the same spellings ("SpeechON", "SfxON").
void CAudio::SaveSettings() {
    CRegistryBatch batch;
    RegistrySetDword(L"MusicVolume", static_cast<uint32_t>(musicVolume));
    RegistrySetDword(L"SpeechVolume", static_cast<uint32_t>(speechVolume));
    RegistrySetDword(L"SfxVolume", static_cast<uint32_t>(sfxVolume));
    RegistrySetBool(L"MusicOn", musicOn != 0);
    RegistrySetBool(L"SpeechON", speechOn != 0);
    RegistrySetBool(L"SfxON", sfxOn != 0);
}

// ---- samples -----------------------------------------------------------------------------------

int CAudio::FindSample(const std::wstring& name) const {
    // The search ignores case and returns the first match, so "empty" finds slot 0.
    for (size_t i = 0; i < sampleNames.size(); ++i)
        if (plat::EqualsNoCase(sampleNames[i], name)) return static_cast<int>(i);
    return -1;
}

const CWaveFile* CAudio::GetSample(int index) const {
    // The bound is the table size, not the number of names; slots past the names hold null.
    return index >= 0 && index < kMaxSamples ? samples[index].get() : nullptr;
}

// index is written once the name is known as a sound, even when a switch or missing sample makes
// the result false.
bool CAudio::UsableSample(const std::wstring& name, int& index) const {
    if (IsNoSound(name)) return false;
    index = FindSample(name);
    if (index < 0 || !initialised || !enabled || !sfxOn) return false;
    return samples[index] != nullptr;
}

// The results run from 0 down to -10000. For an unpositioned sound at effects volume 61: (100 -
// 61) * 0.01 * -10000 * 0.5 = -1950. At distance 300: a = 900 - 500 = 400, and 30 * 61 - 3000 -
// 400 = -1570. Up to distance 166 a stays 0; from 667 on a reaches 1501 and the sound is too far.
int CAudio::ComputeVolume(int x, int z) const {
    const int s = sfxVolume;
    if (s == 0) return kVolumeMuted;
    if (x == -1 || z == -1) return static_cast<int>((100 - s) * 0.01 * -10000 * 0.5);
    const double dx = std::fabs(static_cast<double>(x) - listenerX);
    const double dz = std::fabs(static_cast<double>(z) - listenerZ);
    const double d = std::trunc(std::sqrt(dx * dx + dz * dz));
    const double a = std::max(0.0, 3.0 * d - 500.0);
    if (a >= 1500.0) return kVolumeTooFar;
    return std::clamp(30 * s - 3000 - static_cast<int>(a), -10000, 0);
}

int CAudio::ComputePan(int x) const {
    if (x == -1) return 0;
    // Six pan units per unit of x: a sound 700 to the right gives 4200, clamped to 4000.
    const int64_t pan = 6 * (static_cast<int64_t>(x) - listenerX);
    return static_cast<int>(std::clamp<int64_t>(pan, -4000, 4000));
}

// Requires samples[sample] to be loaded, which UsableSample checks. Failed volume, pan or play
// calls are only logged: the voice still counts as started.
bool CAudio::StartVoice(int slot, int sample, int x, int z, int volume, int pan, bool randomPitch,
                        bool loop) {
    std::shared_ptr<plat::audio::Buffer> buffer = samples[sample]->Duplicate(device.get());
    if (!buffer) return false;
    SVoice& voice = voices[slot];
    voice.buffer = buffer;
    HRESULT hr = buffer->SetVolume(volume);
    if (Failed(hr)) LOG_ERROR(L"Can't set the sample volume", hr);
    hr = buffer->SetPan(pan);
    if (Failed(hr)) LOG_ERROR(L"cannot play", hr);
    if (randomPitch) {
        uint32_t frequency = 0;
        if (Succeeded(buffer->GetFrequency(&frequency))) {
            // At 22050 Hz, step = 10 * 220 = 2200, so the pitch moves up or down by up to 2199 Hz,
            // about 10%. Each pitched start takes two draws from soundRandom.
            const uint32_t step = 10 * (frequency / 100);
            const uint32_t offset =
                step == 0 ? 0u : uint32_t(soundRandom.Next()) % std::min<uint32_t>(step, 0xFFFF);
            const bool up = soundRandom.Next() % 2 != 0;
            buffer->SetFrequency(up ? frequency + offset : frequency - offset);
        }
    }
    hr = buffer->Play(loop ? plat::audio::kPlayLooping : 0);
    if (Failed(hr)) LOG_ERROR(L"cannot play", hr);
    voice.x = x;
    voice.z = z;
    voice.pan = pan;
    voice.volume = volume;
    return true;
}

void CAudio::NoteStarted(const std::wstring& name) {
    // A sound started many times a frame is listed once per start; the list is bounded all the same.
    if (startedSounds.size() < kStartedSoundsKept) startedSounds.push_back(name);
}

// Only the first min(voiceCount, 32) voices are used, 8 by default. Empty slots are preferred;
// then the first stopped voice is reclaimed.
bool CAudio::PlaySample(const std::wstring& name, int x, int z, bool randomPitch, bool loop) {
    int index = -1;
    if (!UsableSample(name, index)) return false;
    const int volume = ComputeVolume(x, z);
    const int pan = ComputePan(x);
    if (volume == kVolumeTooFar || pan == kVolumeTooFar || volume == kVolumeMuted) return false;

    const int used = std::min(voiceCount, kVoiceSlots);
    int slot = -1;
    for (int i = 0; i < used && slot < 0; ++i)
        if (!voices[i].buffer) slot = i;
    // The first pass found no empty slot, so every buffer checked here is non-null. A status query
    // that fails drops the sound at once.
    for (int i = 0; i < used && slot < 0; ++i) {
        uint32_t status = 0;
        if (Failed(voices[i].buffer->GetStatus(&status))) return false;
        if (!(status & plat::audio::kStatusPlaying)) {
            voices[i].buffer.reset();
            slot = i;
        }
    }
    if (slot < 0) return false; // every voice busy: the sound is dropped
    if (!StartVoice(slot, index, x, z, volume, pan, randomPitch, loop)) return false;
    NoteStarted(name);
    return true;
}

bool CAudio::PlaySampleUnpositioned(const std::wstring& name, bool randomPitch) {
    // With x and z at -1, the volume depends on the effects volume alone and the pan is 0; the
    // sound never loops.
    return PlaySample(name, -1, -1, randomPitch, false);
}

bool CAudio::PlaySampleInGroup(const std::wstring& name, int x, int z, int voice, float gain, int group) {
    int index = -1;
    if (!UsableSample(name, index)) return false;
    int volume = ComputeVolume(x, z);
    const int pan = ComputePan(x);
    if (volume == kVolumeTooFar || pan == kVolumeTooFar || volume == kVolumeMuted) return false;
    // With gain 1.4, -1570 becomes -1370, never above 0; with gain 0.5 it becomes -1570 - 750 =
    // -2320.
    if (gain > 1.0f)
        volume = std::min(0, volume + static_cast<int>((gain - 1.0f) * 500.0f));
    else if (gain < 1.0f)
        volume += static_cast<int>((1.0f - gain) * -1500.0f);

    int first = voice, last = voice;
    if (group == 0) first = 0, last = 7;
    if (group == 1) first = 8, last = 12;
    if (group == 2) first = 13, last = 15;
    // A group passes only if its last voice is below min(voiceCount, 32): with the default 8
    // voices, only group 0 and single voices 0 to 7 can play.
    if (first < 0 || last >= std::min(voiceCount, kVoiceSlots)) return false;

    int slot = -1;
    for (int i = first; i <= last && slot < 0; ++i)
        if (!voices[i].buffer) slot = i;
    for (int i = first; i <= last && slot < 0; ++i) {
        uint32_t status = 0;
        if (Failed(voices[i].buffer->GetStatus(&status))) return false;
        if (!(status & plat::audio::kStatusPlaying)) {
            voices[i].buffer.reset();
            slot = i;
        }
    }
    // Only groups 1 and 2 take over a busy voice: the one with the largest size * cursor / 100
    // wins, if that measure exceeds 66.
    if (slot < 0 && group > 0) {
        int best = -1;
        int64_t bestMeasure = 0;
        for (int i = first; i <= last; ++i) {
            const uint32_t size = voices[i].buffer->BufferBytes();
            if (size == 0) {
                LOG_ERROR(L"Can't obtain informations about the sample", E_FAIL);
                continue;
            }
            uint32_t cursor = 0;
            const HRESULT hr = voices[i].buffer->GetCurrentPosition(&cursor, nullptr);
            if (Failed(hr)) {
                LOG_ERROR(L"Can't get actual position while playing the sample", hr);
                continue;
            }
            const int64_t measure = static_cast<int64_t>(size) * cursor / 100;
            voices[i].progress = static_cast<int32_t>(std::min<int64_t>(measure, INT32_MAX));
            if (best < 0 || measure > bestMeasure) {
                best = i;
                bestMeasure = measure;
            }
        }
        if (best >= 0 && bestMeasure > 66) {
            voices[best].buffer->Stop();
            voices[best].buffer.reset();
            slot = best;
        }
    }
    if (slot < 0) return false;
    // The low byte of `voice` decides the random pitch; for groups 0 to 2 that is all `voice`
    // does.
    if (!StartVoice(slot, index, x, z, volume, pan, (voice & 0xFF) != 0, false)) return false;
    NoteStarted(name);
    return true;
}

// Volume and pan are recomputed from each voice's stored position with the current listener and
// effects volume. A muted or too-far result keeps the last volume and leaves the voice playing.
void CAudio::UpdateVoicePositions() {
    auto update = [this](SVoice& voice) {
        if (!voice.buffer) return;
        const int volume = ComputeVolume(voice.x, voice.z);
        const int pan = ComputePan(voice.x);
        if (volume != voice.volume && volume != kVolumeMuted && volume != kVolumeTooFar) {
            voice.buffer->SetVolume(volume);
            voice.volume = volume;
        }
        if (pan != voice.pan && pan != kVolumeMuted && pan != kVolumeTooFar) {
            voice.buffer->SetPan(pan);
            voice.pan = pan;
        }
    };
    for (int i = 0; i < std::min(voiceCount, kVoiceSlots); ++i)
        update(voices[i]);
    for (auto& voice : reservedVoices)
        update(voice);
}

// Every slot whose name matches ignoring case is emptied and, when initialised, loaded again; a
// failed load leaves that name silent.
void CAudio::ReloadSample(const std::wstring& name) {
    for (size_t i = 0; i < sampleNames.size(); ++i) {
        if (!plat::EqualsNoCase(sampleNames[i], name)) continue;
        samples[i].reset();
        if (!initialised) continue;
        auto wave = std::make_unique<CWaveFile>();
        if (wave->Load(SoundsFolder() + L"Sfx\\" + sampleNames[i] + L".wav", device.get()))
            samples[i] = std::move(wave);
    }
}

// ---- volumes and switches ------------------------------------------------------------------------

void CAudio::SetMusicVolume(int volume) {
    musicVolume = std::clamp(volume, 0, 100);
    // The stream gets the stored volume times the fade factor: 16 at factor 0.5 plays at 8.
    const int streamVolume = std::clamp(static_cast<int>(musicVolume * fadeFactor), 0, 100);
    music.SetVolume(streamVolume);
}

void CAudio::SetSpeechVolume(int volume) {
    speechVolume = std::clamp(volume, 0, 100);
    speech.SetVolume(speechVolume);
}

void CAudio::SetSfxVolume(int volume) {
    sfxVolume = std::clamp(volume, 0, 100);
}

void CAudio::SetSfxLevel(int level) {
    // Level 3 gives 70; a level outside 0..10, such as 11, gives 50.
    SetSfxVolume(level >= 0 && level <= 10 ? kSfxLevels[level] : 50);
}

// Switching on only clears the flag's block: StartMusic or Update starts the track.
void CAudio::SetMusicOn(bool on) {
    musicOn = on ? 1 : 0;
    if (!on) music.Stop();
}

// ---- music -------------------------------------------------------------------------------------

void CAudio::PlayMusic(std::wstring name, bool immediate) {
    if (!initialised) return;
    name = MusicNameWithoutExtension(std::move(name));
    // An immediate change skips the fade and opens the new track at once.
    if (immediate) {
        currentMusic = requestedMusic = name;
        StartMusic();
        return;
    }
    // Nothing current: the track starts at once, and the check below then returns while it plays.
    // A different track only becomes requestedMusic, and Update fades over to it.
    if (currentMusic.empty()) {
        currentMusic = requestedMusic = name;
        StartMusic();
    }
    if (name == requestedMusic) {
        if (music.IsPlaying()) return;
        StartMusic();
    }
    requestedMusic = name;
}

// musicPlaying is set even while music is off, which marks the track as wanted. Of .ogg, .mp3 and
// .wav, the first file that exists is opened.
void CAudio::StartMusic() {
    if (currentMusic.empty()) {
        musicPlaying = 0;
        return;
    }
    musicPlaying = 1;
    if (!musicOn) return;

    std::wstring path;
    for (const wchar_t* extension : {L".ogg", L".mp3", L".wav"}) {
        // Track names come from scene settings and scripts; they stay inside the music folder.
        const auto candidate = plat::fs::JoinInside(MusicFolder(), currentMusic + extension);
        if (candidate && DataFileExists(*candidate)) {
            path = *candidate;
            break;
        }
    }
    if (path.empty()) {
        // As a failed open: the old track is released and both names are forgotten.
        musicPlaying = 0;
        currentMusic.clear();
        requestedMusic.clear();
        music.Stop();
        music.Close();
        return;
    }
    music.Stop();
    if (music.Open(path)) {
        music.SetVolume(musicVolume); // the next fade step applies the fade factor again
        music.Run();
        music.PlayFrom(0.0);
        musicPlaying = 1;
    } else {
        musicPlaying = 0;
        currentMusic.clear();
        requestedMusic.clear();
    }
}

std::wstring CAudio::PlayingMusicFile() const {
    if (!musicPlaying || !music.IsPlaying()) return L"";
    const std::wstring& path = music.GetPath();
    // Both separators count, so "a/b\\town.ogg" gives "town.ogg".
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::vector<std::wstring> CAudio::TakeStartedSounds() {
    std::vector<std::wstring> taken;
    // The swap leaves the list empty, so the next call returns only later starts.
    taken.swap(startedSounds);
    return taken;
}

void CAudio::StopMusic() {
    // The names stay set, so an Update with random tracks allowed starts a scene track once the
    // stream reports it is no longer playing.
    musicPlaying = 0;
    music.Stop();
}

std::wstring CAudio::RandomSceneTrack() const {
    std::vector<const std::wstring*> names;
    for (const auto& entry : g_SceneMusicList)
        if (!entry.empty()) names.push_back(&entry);
    if (names.empty()) return L"";
    // The list has ten entries, so the cap at 0xFFFF never takes effect.
    const int count = static_cast<int>(std::min<size_t>(names.size(), 0xFFFF));
    // An index from 0 to count - 1, as RandomInt(0, count) but from the sound system's own generator.
    return *names[size_t(soundRandom.Next() % count)];
}

void CAudio::PickRandomMusic() {
    // Only the request changes: Update fades out the current track and starts this one. An empty
    // list requests "", which fades out to silence.
    requestedMusic = RandomSceneTrack();
}

void CAudio::RemoveFromMusicList(std::wstring name) {
    // The given name loses its extension; list entries are compared as they are stored.
    name = MusicNameWithoutExtension(std::move(name));
    for (auto& entry : g_SceneMusicList)
        if (plat::EqualsNoCase(entry, name)) entry.clear();
}

void CAudio::Update(bool randomAllowed) {
    // The speech queue moves on even when the sound system is disabled.
    AdvanceSpeechQueue();
    if (!enabled) return;

    // Names are normalised each frame, so "town.ogg" and "town" count as the same track and cause
    // no fade.
    currentMusic = MusicNameWithoutExtension(std::move(currentMusic));
    requestedMusic = MusicNameWithoutExtension(std::move(requestedMusic));
    if (currentMusic != requestedMusic) {
        // The fade drops by half the frame time per frame: at a frame time of 0.02 it goes from 1
        // to 0 in 100 frames. The new track then starts at factor 0, and the branch below brings
        // it back up.
        fadeFactor -= 0.5f * g_FrameTime;
        SetMusicVolume(musicVolume);
        if (fadeFactor <= 0.0f) {
            fadeFactor = 0.0f;
            SetMusicVolume(musicVolume);
            music.Stop();
            currentMusic = requestedMusic;
            StartMusic();
        }
    } else if (fadeFactor < 1.0f) {
        fadeFactor = std::min(1.0f, fadeFactor + 0.5f * g_FrameTime);
        SetMusicVolume(musicVolume);
    }

    if (!music.IsPlaying()) {
        if (randomAllowed) {
            // A picked track replaces both names, so no fade follows; with an empty list the
            // current track is started again.
            const std::wstring name = RandomSceneTrack();
            if (!name.empty()) requestedMusic = currentMusic = name;
            StartMusic();
            // With music switched off StartMusic only marks the track as wanted; rewinding and running
            // the stream here would bring back the music the player turned off.
            if (musicPlaying && musicOn) music.PlayFrom(0.0);
        } else {
            musicPlaying = 0;
        }
    }
}

// ---- speech ------------------------------------------------------------------------------------

void CAudio::QueueSpeech(const std::wstring& folder, int line) {
    // The folder comes from dialog data: the line's file must stay inside the speech folder.
    const std::wstring number = plat::Format(L"%03i.wav", line);
    auto path = plat::fs::JoinInside(SpeechFolder(), folder.empty() ? number : folder + L"\\" + number);
    if (!path) return;
    std::wstring found = *path;
    if (!DataFileExists(found)) {
        SetExtension(found, L".ogg");
        if (!DataFileExists(found)) {
            SetExtension(found, L".mp3");
            if (!DataFileExists(found)) return;
        }
    }
    speechQueue.push_back(found);
}

// Lines are only removed here: the queue empties and the next line index restarts at 0.
void CAudio::StopSpeech() {
    speech.Stop();
    speechQueue.clear();
    nextSpeechLine = 0;
    speechLinePending = 0;
}

void CAudio::PlaySpeechFile(const std::wstring& path) {
    // Does nothing when the sound system is off or speech is switched off.
    if (!initialised || !enabled || !speechOn) return;
    speech.Open(path);
    speech.SetVolume(speechVolume);
    speech.PlayFrom(0.0);
}

void CAudio::PlaySpeechIfSilent(const std::wstring& path) {
    if (IsNoSound(path) || speech.IsPlaying()) return;
    PlaySpeechFile(path);
}

void CAudio::PlayMusicOnSpeechStream(const std::wstring& name) {
    if (!initialised || !enabled || !speechOn) return;
    const auto path = plat::fs::JoinInside(MusicFolder(), name);
    // The stream is stopped and closed before the path is checked, so speech ends even when no
    // track replaces it.
    speech.Stop();
    speech.Close();
    if (!path || !speech.Open(*path)) return;
    speech.SetVolume(speechVolume);
    speech.PlayFrom(0.0);
}

void CAudio::AdvanceSpeechQueue() {
    // The pending flag covers the time between opening a line and the stream reporting it as
    // playing, so the next call does not start the following line over it. If the line never
    // plays, the flag stays set until StopSpeech clears it.
    if (nextSpeechLine < static_cast<int>(speechQueue.size()) && !speech.IsPlaying() && !speechLinePending) {
        speechLinePending = 1;
        PlaySpeechFile(speechQueue[nextSpeechLine]);
        ++nextSpeechLine;
    }
    if (speechLinePending && speech.IsPlaying()) speechLinePending = 0;
}
