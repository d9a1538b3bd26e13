#include "engine/gfx/VideoTexture.h"

#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <cstdlib>
#include <cstring>

using plat::gfx::Format;

bool CopyRgb24Rows(const uint8_t* source, int32_t sourcePitch, int32_t width, int32_t height, uint8_t* dest,
                   int32_t destPitch, Format format) {
    if (format != Format::X8R8G8B8 && format != Format::A1R5G5B5) return false;
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* s = source + ptrdiff_t(row) * sourcePitch;
        uint8_t* d = dest + ptrdiff_t(row) * destPitch;
        if (format == Format::X8R8G8B8) {
            for (int32_t x = 0; x < width; ++x, s += 3) {
                const uint32_t texel = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
                std::memcpy(d + 4 * x, &texel, 4);
            }
        } else {
            for (int32_t x = 0; x < width; ++x, s += 3) {
                const uint16_t texel = uint16_t(0x8000u | (s[2] >> 3) << 10 | (s[1] >> 3) << 5 | (s[0] >> 3));
                std::memcpy(d + 2 * x, &texel, 2);
            }
        }
    }
    return true;
}

HRESULT CTextureRenderer::SetMediaType(int32_t width, int32_t height) {
    if (!device_ || width <= 0 || height == 0 || width > 0x4000 || std::abs(height) > 0x4000) return E_FAIL;
    std::lock_guard<std::mutex> hold(mutex_);
    texture_.reset();
    format_ = Format::Unknown;
    width_ = width;
    height_ = std::abs(height);
    sourcePitch_ = Rgb24Pitch(width_);
    HRESULT hr = device_->CreateTexture(uint32_t(width_), uint32_t(height_), 1, plat::gfx::usage::Dynamic,
                                        Format::X8R8G8B8, plat::gfx::Pool::Default, texture_);
    if (Failed(hr)) {
        texture_.reset();
        return hr;
    }
    plat::gfx::SurfaceDesc desc;
    hr = texture_->GetLevelDesc(0, desc);
    if (Failed(hr)) return hr;
    format_ = desc.format;
    return format_ == Format::X8R8G8B8 || format_ == Format::A1R5G5B5 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTextureRenderer::DoRenderSample(const uint8_t* frame, size_t size) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!texture_ || !frame) return E_FAIL;
    // A short buffer would be read past its end; such a frame is dropped.
    if (size < size_t(sourcePitch_) * size_t(height_)) return E_FAIL;
    plat::gfx::LockedRect locked;
    if (Failed(texture_->LockRect(0, locked, nullptr, 0))) return E_FAIL;
    CopyRgb24Rows(frame, sourcePitch_, width_, height_, static_cast<uint8_t*>(locked.bits), locked.pitch,
                  format_);
    return Failed(texture_->UnlockRect(0)) ? E_FAIL : S_OK;
}

CVideoPlayer g_VideoPlayer;

namespace {
// How far the steady clock may run ahead of the sound between two steps of the output (which hands the
// output whole blocks of samples), and how long the sound may stand still before it no longer leads.
constexpr double kSoundLead = 0.1;
constexpr double kSoundStall = 0.5;

// Opens a film and a texture renderer of its picture size for both players; neither is handed over
// unless both open.
bool OpenFilm(const std::wstring& path, std::unique_ptr<plat::media::VideoReader>& reader,
              std::unique_ptr<CTextureRenderer>& renderer) {
    if (!g_pDevice) return false;
    auto newReader = std::make_unique<plat::media::VideoReader>();
    if (Failed(newReader->Open(path))) return false;
    auto newRenderer = std::make_unique<CTextureRenderer>(g_pDevice);
    if (Failed(newRenderer->SetMediaType(newReader->Width(), newReader->Height()))) return false;
    reader = std::move(newReader);
    renderer = std::move(newRenderer);
    return true;
}
} // namespace

double CVideoPlayer::Now() const {
    if (clock) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CVideoPlayer::Release() {
    // The sound goes first: closing it stops its output and joins its decoder.
    sound_.reset();
    soundSeen_ = -1.0;
    soundDone_ = false;
    pictureTime_ = -1.0;
    renderer_.reset();
    reader_.reset();
    fileName_.clear();
    next_.clear();
    hasNext_ = ended_ = running_ = false;
}

bool CVideoPlayer::Open(const std::wstring& path, void*, int32_t soundLevel) {
    if (reader_ && path == fileName_) return true;
    Release();
    if (!OpenFilm(path, reader_, renderer_)) return false;
    fileName_ = path;
    stopTime_ = reader_->Duration();
    lastPictureEnd_ = 0.0;
    if (soundLevel != 0) {
        auto sound = std::make_unique<plat::media::AudioStream>();
        double soundStart = 0.0;
        // A movie without a sound track, or no sound output, plays silent.
        if (Succeeded(sound->OpenSoundTrack(path, &soundStart))) {
            sound->SetVolume(0);
            soundOffset_ = soundStart - reader_->StartTime();
            sound_ = std::move(sound);
        }
    }
    startClock_ = Now();
    soundSeenAt_ = startClock_;
    if (sound_) sound_->Run();
    running_ = true;
    return true;
}

bool CVideoPlayer::Stop() {
    if (!reader_) return false;
    Release();
    return true;
}

double CVideoPlayer::SoundPosition() const {
    double seconds = 0.0;
    if (!sound_ || Failed(sound_->GetCurrentPosition(&seconds))) return 0.0;
    return seconds;
}

double CVideoPlayer::GetPosition() const {
    const double position = ClockPosition();
    // A film that has ended stays open on its last picture until it is stopped; its time stays at its
    // length meanwhile instead of counting on with the clock.
    return ended_ ? std::min(position, stopTime_) : position;
}

double CVideoPlayer::ClockPosition() const {
    if (!reader_ || !running_) return 0.0;
    const double now = Now();
    if (!sound_) return now - startClock_;
    const double heard = SoundPosition();
    if (heard != soundSeen_) {
        soundSeen_ = heard;
        soundSeenAt_ = now;
    }
    const double since = now - soundSeenAt_;
    if (!soundDone_) {
        double stop = 0.0;
        plat::media::State state = plat::media::State::Stopped;
        sound_->GetState(1, &state);
        soundDone_ =
            (Succeeded(sound_->GetStopTime(&stop)) && heard >= stop) || state != plat::media::State::Running;
    }
    // A sound that stands still (an output that has not started yet, or hangs) does not hold the
    // pictures for long; once it moves again it leads again.
    const bool steady = soundDone_ || since > kSoundStall;
    const double base = std::max(0.0, soundOffset_ + heard);
    return base + (steady ? since : std::min(since, kSoundLead));
}

bool CVideoPlayer::Resume() {
    if (!reader_) return false;
    running_ = true;
    if (sound_) sound_->Run();
    return true;
}

bool CVideoPlayer::IsPlaying() {
    if (!reader_ || !running_) return false;
    const double position = GetPosition();
    // Decode up to the picture due now; only that one is copied into the texture.
    std::vector<uint8_t> due;
    bool haveDue = false;
    for (;;) {
        if (!hasNext_ && !ended_) {
            if (reader_->ReadFrame(next_, &nextTime_) == S_OK) {
                hasNext_ = true;
            } else {
                // The end, or a damaged stream: the movie ends after the last good picture.
                ended_ = true;
                stopTime_ = std::max(stopTime_, lastPictureEnd_);
            }
        }
        if (!hasNext_ || nextTime_ > position) break;
        due.swap(next_);
        haveDue = true;
        hasNext_ = false;
        lastPictureEnd_ = nextTime_ + reader_->FramePeriod();
    }
    if (haveDue) {
        renderer_->DoRenderSample(due.data(), due.size());
        pictureTime_ = lastPictureEnd_ - reader_->FramePeriod();
    }
    return !ended_ || position < stopTime_;
}

// ---- CVideoTexture

double CVideoTexture::Now() const {
    if (clock) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool CVideoTexture::Open(const std::wstring& path) {
    Close();
    if (!OpenFilm(path, reader_, renderer_)) return false;
    path_ = path;
    return true;
}

void CVideoTexture::Close() {
    renderer_.reset();
    reader_.reset();
    path_.clear();
    next_.clear();
    hasNext_ = ended_ = running_ = false;
    loop_ = 1;
    finished_ = 0;
    start_ = stop_ = 0.0;
    pictureTime_ = knownEnd_ = -1.0;
}

bool CVideoTexture::ReadNext() {
    if (reader_->ReadFrame(next_, &nextTime_) == S_OK) {
        hasNext_ = true;
        return true;
    }
    // The end, or a damaged stream: the movie ends after the last good picture. Containers often only
    // estimate their length, so this is the length that counts.
    ended_ = true;
    if (knownEnd_ < 0.0) knownEnd_ = lastRead_ + reader_->FramePeriod();
    return false;
}

bool CVideoTexture::Rewind(double to) {
    // The reader only reads forwards: starting over is opening the file again.
    auto reader = std::make_unique<plat::media::VideoReader>();
    if (Failed(reader->Open(path_))) return false;
    reader_ = std::move(reader);
    hasNext_ = ended_ = false;
    lastRead_ = 0.0;
    // Pictures before the start are decoded and dropped; the one showing at the start is kept.
    while (ReadNext()) {
        lastRead_ = nextTime_;
        if (nextTime_ + reader_->FramePeriod() > to + 1e-9) break;
        hasNext_ = false;
    }
    return true;
}

double CVideoTexture::StopPosition() const {
    return knownEnd_ >= 0.0 ? std::min(stop_, knownEnd_) : stop_;
}

bool CVideoTexture::Start(double start, double stop, bool loop) {
    if (!reader_) return false;
    start_ = std::max(0.0, start);
    stop_ = stop;
    loop_ = loop ? 1 : 0;
    finished_ = 0;
    if (!Rewind(start_)) return false;
    startClock_ = Now();
    running_ = true;
    Update();
    return true;
}

bool CVideoTexture::Play(float start, bool loop) {
    return Start(start, std::numeric_limits<double>::infinity(), loop);
}

bool CVideoTexture::PlayRange(float start, float stop, bool loop) {
    return Start(start, stop, loop);
}

bool CVideoTexture::Stop() {
    if (!reader_) return false;
    running_ = false;
    return true;
}

void CVideoTexture::Update() {
    if (!reader_ || !running_) return;
    // At most two passes: the range's end, then its first picture again when it loops.
    for (int pass = 0; pass < 2; ++pass) {
        const double position = start_ + (Now() - startClock_);
        // Decode up to the picture due now, never past the stop position; only that one is copied.
        std::vector<uint8_t> due;
        bool haveDue = false;
        double dueTime = 0.0;
        for (;;) {
            if (!hasNext_ && !ended_ && ReadNext()) lastRead_ = nextTime_;
            if (!hasNext_ || nextTime_ > position || nextTime_ >= StopPosition() - 1e-9) break;
            due.swap(next_);
            dueTime = nextTime_;
            haveDue = true;
            hasNext_ = false;
        }
        if (haveDue && Succeeded(renderer_->DoRenderSample(due.data(), due.size()))) pictureTime_ = dueTime;
        if (position < StopPosition()) return;
        finished_ = 1;
        // A range that holds no time (its start at or past its stop, or past the film's end) has nothing
        // to loop over: it plays once, that is not at all.
        if (!loop_ || start_ >= StopPosition() || !Rewind(start_)) {
            running_ = false;
            return;
        }
        startClock_ = Now();
    }
}

std::shared_ptr<plat::gfx::Texture> CVideoTexture::GetTexture() const {
    return renderer_ ? renderer_->GetTexture() : nullptr;
}

double CVideoTexture::GetRate() const {
    return reader_ ? 1.0 / reader_->FramePeriod() : 0.0;
}

double CVideoTexture::GetDuration() const {
    if (!reader_) return 0.0;
    return knownEnd_ >= 0.0 ? knownEnd_ : reader_->Duration();
}
