#include "engine/gfx/VideoTexture.h"

#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <chrono>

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

double CVideoPlayer::Now() const {
    if (clock) return clock();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CVideoPlayer::Release() {
    renderer_.reset();
    reader_.reset();
    fileName_.clear();
    next_.clear();
    hasNext_ = ended_ = running_ = false;
}

bool CVideoPlayer::Open(const std::wstring& path, void*, int32_t) {
    if (reader_ && path == fileName_) return true;
    Release();
    if (!g_pDevice) return false;
    auto reader = std::make_unique<plat::media::VideoReader>();
    if (Failed(reader->Open(path))) return false;
    auto renderer = std::make_unique<CTextureRenderer>(g_pDevice);
    if (Failed(renderer->SetMediaType(reader->Width(), reader->Height()))) return false;
    reader_ = std::move(reader);
    renderer_ = std::move(renderer);
    fileName_ = path;
    stopTime_ = reader_->Duration();
    lastPictureEnd_ = 0.0;
    startClock_ = Now();
    running_ = true;
    return true;
}

bool CVideoPlayer::Stop() {
    if (!reader_) return false;
    Release();
    return true;
}

double CVideoPlayer::GetPosition() const {
    if (!reader_) return 0.0;
    return running_ ? Now() - startClock_ : 0.0;
}

bool CVideoPlayer::Resume() {
    if (!reader_) return false;
    running_ = true;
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
    if (haveDue) renderer_->DoRenderSample(due.data(), due.size());
    return !ended_ || position < stopTime_;
}
