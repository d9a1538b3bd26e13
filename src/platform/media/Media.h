// Music and speech streams: a compressed or PCM sound file on disk decoded on a thread of its own and
// played with run / stop / pause, a current position and a stop time in seconds, and a volume and
// balance in hundredths of a decibel. Ogg, MP3, WAV and FLAC files play (any audio codec inside them
// that the decoding libraries know); other containers are refused, and only the local file is read.
//
// The output is the sample mixer's SDL output when a mixer device has one open (plat::audio streams),
// else an SDL audio device of the stream's own, or nothing: with manual output (tests) a stream
// advances only when its owner calls Render, which waits for the decoder so that positions are exact.
//
// "Playing" in the sense the sound system needs is: state Running and position before the stop time.
// A stream that reached its end stays Running with its position at the end.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::media {

enum class State { Stopped, Paused, Running };

// Streams opened after this call render to nothing at `rate` frames per second (true) or to SDL.
void SetManualOutput(bool manual, uint32_t rate = 22050);

class AudioStream {
public:
    AudioStream();
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Opens a file by its program path (resolved on disk, ignoring case). Stopped at position 0, the stop
    // time at the end. A failed open leaves the stream closed.
    HRESULT Open(const std::wstring& path);
    // Opens the sound track of a movie file instead (the containers the movie reader takes), with the
    // same playing rules. `startSeconds` receives where the track starts on the file's clock. Fails when
    // the movie has no sound track.
    HRESULT OpenSoundTrack(const std::wstring& path, double* startSeconds);
    void Close();
    bool IsOpen() const;

    HRESULT Run();
    HRESULT Stop(); // keeps the position
    HRESULT Pause();
    // The timeout is accepted for the callers' sake; state changes here are immediate.
    HRESULT GetState(uint32_t timeoutMs, State* state) const;

    HRESULT SetCurrentPosition(double seconds);
    HRESULT GetCurrentPosition(double* seconds) const;
    // Playback holds at the stop time. Until one is set it is the end of the file (known exactly once
    // the decoder reached it).
    HRESULT SetStopTime(double seconds);
    HRESULT GetStopTime(double* seconds) const;
    HRESULT GetDuration(double* seconds) const;

    HRESULT SetVolume(int32_t hundredthsDb); // -10000 .. 0
    HRESULT GetVolume(int32_t* hundredthsDb) const;
    HRESULT SetBalance(int32_t balance); // -10000 .. 10000
    HRESULT GetBalance(int32_t* balance) const;

    uint32_t OutputRate() const;
    // Manual output only: renders `frames` stereo 16-bit frames (silence unless running) and advances.
    void Render(int16_t* out, size_t frames);

    struct Impl;

private:
    HRESULT OpenFile(const std::wstring& path, const char* formats, double* startSeconds);
    std::unique_ptr<Impl> impl_;
};

} // namespace plat::media
