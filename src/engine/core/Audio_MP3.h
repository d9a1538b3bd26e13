// One music or speech stream: a sound file on disk decoded and played in the background, with run,
// stop, pause, rewind, a stop time, a volume of 0..100 and the question whether it still plays.
#pragma once

#include "platform/media/Media.h"

#include <memory>
#include <string>

// Stream volume 0..100 in hundredths of a decibel: 0 is silence (-10000), any other v is 30v - 3000.
int StreamVolumeToHundredthsDb(int volume);

class CMp3Music {
public:
    CMp3Music() = default;
    ~CMp3Music() { Release(); }
    CMp3Music(const CMp3Music&) = delete;
    CMp3Music& operator=(const CMp3Music&) = delete;

    // Opens the file (by its path on disk). Opening the file that is already open changes nothing and
    // succeeds; any other path replaces the stream.
    bool Open(const std::wstring& path);
    bool Run();
    bool Stop();
    bool Pause();
    // Rewinds (or winds) to `seconds` and runs.
    bool PlayFrom(double seconds);
    bool PlaySegment(double start, double stop);
    // Running and before the stop time.
    bool IsPlaying() const;
    bool SetVolume(int volume);
    bool SetBalance(int balance);
    void Close();
    void Release();

    const std::wstring& GetPath() const { return path; }
    // The stream behind it (null before the first open); tests render it by hand.
    plat::media::AudioStream* GetStream() const { return stream.get(); }

private:
    std::unique_ptr<plat::media::AudioStream> stream;
    bool rendered = false; // the open file decodes; false after a failed open
    std::wstring path;
};
