// The video renderer that writes into a texture: the decoder hands it 24-bit RGB frames (blue, green,
// red bytes, rows padded to whole 32-bit words) and it copies each one into a dynamic texture of exactly
// the video's size, which the frame loop draws full screen.
//
// Frames arrive on the decoder's thread while the main thread draws the texture, so the copy holds the
// renderer's mutex; the drawing takes the same mutex (Lock) while it uses the texture.
#pragma once

#include "platform/Result.h"
#include "platform/gfx/Device.h"
#include "platform/media/Video.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The renderer refuses any other format: the decoder only ever delivers what this accepts.
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022Au);

// Bytes per RGB24 row of `width` pixels, padded to a multiple of 4.
inline int32_t Rgb24Pitch(int32_t width) {
    return (width * 3 + 3) & ~3;
}

// Copies `height` RGB24 rows into texel rows of `format` (X8R8G8B8: 0xFF000000 | r << 16 | g << 8 | b;
// A1R5G5B5: 0x8000 | r >> 3 << 10 | g >> 3 << 5 | b >> 3). Row r of the source goes to row r of the
// destination. Other formats copy nothing (false).
bool CopyRgb24Rows(const uint8_t* source, int32_t sourcePitch, int32_t width, int32_t height, uint8_t* dest,
                   int32_t destPitch, plat::gfx::Format format);

class CTextureRenderer {
public:
    explicit CTextureRenderer(plat::gfx::Device* device) : device_(device) {}
    ~CTextureRenderer() = default;
    CTextureRenderer(const CTextureRenderer&) = delete;
    CTextureRenderer& operator=(const CTextureRenderer&) = delete;

    // The video's size (a negative height, a top-down frame, counts as its size): creates the texture,
    // width x |height|, one level, dynamic, X8R8G8B8 in the default pool. VFW_E_TYPE_NOT_ACCEPTED when
    // the texture came out in a format the copy cannot write.
    HRESULT SetMediaType(int32_t width, int32_t height);
    // Copies one frame of `size` bytes. E_FAIL without a texture, for a frame shorter than the size
    // set, or when the texture cannot be locked or unlocked.
    HRESULT DoRenderSample(const uint8_t* frame, size_t size);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t SourcePitch() const { return sourcePitch_; }
    plat::gfx::Format TextureFormat() const { return format_; }
    const std::shared_ptr<plat::gfx::Texture>& GetTexture() const { return texture_; }
    // Held by whoever draws the texture, so that no frame is half written while it is drawn.
    std::mutex& Lock() { return mutex_; }

private:
    plat::gfx::Device* device_;
    int32_t width_ = 0, height_ = 0, sourcePitch_ = 0;
    std::shared_ptr<plat::gfx::Texture> texture_;
    plat::gfx::Format format_ = plat::gfx::Format::Unknown;
    std::mutex mutex_;
};

// The movie player: one movie at a time, decoded into a CTextureRenderer's texture. Pictures are
// decoded on the main thread when IsPlaying is asked (once a frame), up to the picture due at the
// current time, so the texture is never written while the frame loop draws it.
class CVideoPlayer {
public:
    CVideoPlayer() = default;
    ~CVideoPlayer() { Release(); }
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // True when the movie is already open or has been started. The window is not used; a sound level of
    // 0 means silence (the movie's sound track is not played yet either way).
    bool Open(const std::wstring& path, void* window, int32_t soundLevel);
    // False when no movie is open; otherwise closes it.
    bool Stop();
    // Running and before the stop time; brings the texture up to the current picture.
    bool IsPlaying();
    // Seconds since the movie started, 0 when none is open.
    double GetPosition() const;
    // Runs a paused movie on; true when a movie is open.
    bool Resume();

    CTextureRenderer* Renderer() const { return renderer_.get(); }
    const std::wstring& FileName() const { return fileName_; }
    // Seconds of a steady clock; tests replace it.
    double (*clock)() = nullptr;

private:
    void Release();
    double Now() const;

    std::unique_ptr<plat::media::VideoReader> reader_;
    std::unique_ptr<CTextureRenderer> renderer_;
    std::wstring fileName_;
    std::vector<uint8_t> next_;
    double nextTime_ = 0.0;
    bool hasNext_ = false, ended_ = false, running_ = false;
    double startClock_ = 0.0, stopTime_ = 0.0, lastPictureEnd_ = 0.0;
};

extern CVideoPlayer g_VideoPlayer;
