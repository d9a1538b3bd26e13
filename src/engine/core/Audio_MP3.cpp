/*
 * Wraps one platform audio stream so that every control call first checks that a file was opened
 * with success. Open creates and opens the stream. After that, Run, Stop, Pause, seeking, stop
 * times, volume and balance pass straight through to it, and each reports false while nothing is
 * open. Close stops and closes the stream but keeps the object; Release also destroys it.
 */
#include "engine/core/Audio_MP3.h"

int StreamVolumeToHundredthsDb(int volume) {
    // Worked values: 100 gives 0, 50 gives -1500 and 1 gives -2970, so only 0 reaches full
    // silence.
    if (volume == 0) return -10000;
    return 30 * volume - 3000;
}

bool CMp3Music::Open(const std::wstring& newPath) {
    if (rendered && newPath == path) return true;
    // Close inside Release clears the path and the rendered flag first, so a failed open leaves
    // the object unrendered with an empty path.
    Release();
    stream = std::make_unique<plat::media::AudioStream>();
    if (Failed(stream->Open(newPath))) return false;
    rendered = true;
    path = newPath;
    return true;
}

bool CMp3Music::Run() {
    return rendered && Succeeded(stream->Run());
}
bool CMp3Music::Stop() {
    return rendered && Succeeded(stream->Stop());
}
bool CMp3Music::Pause() {
    return rendered && Succeeded(stream->Pause());
}

bool CMp3Music::PlayFrom(double seconds) {
    if (!rendered || Failed(stream->SetCurrentPosition(seconds))) return false;
    return Run();
}

bool CMp3Music::PlaySegment(double start, double stop) {
    if (!rendered || Failed(stream->SetCurrentPosition(start)) || Failed(stream->SetStopTime(stop)))
        return false;
    return Run();
}

bool CMp3Music::IsPlaying() const {
    if (!rendered) return false;
    plat::media::State state;
    if (Failed(stream->GetState(10, &state)) || state != plat::media::State::Running) return false;
    double position = 0.0, stop = 0.0;
    if (Failed(stream->GetCurrentPosition(&position)) || Failed(stream->GetStopTime(&stop))) return false;
    // A stream still reported as running counts as finished once its position reaches the stop
    // time.
    return position < stop;
}

bool CMp3Music::SetVolume(int volume) {
    return rendered && Succeeded(stream->SetVolume(StreamVolumeToHundredthsDb(volume)));
}

bool CMp3Music::SetBalance(int balance) {
    return rendered && Succeeded(stream->SetBalance(balance));
}

void CMp3Music::Close() {
    if (rendered) stream->Stop();
    if (stream) stream->Close();
    rendered = false;
    path.clear();
}

void CMp3Music::Release() {
    Close();
    stream.reset();
}
