// The video renderer that writes into a texture: the decoder hands it 24-bit RGB frames (blue, green,
// red bytes, rows padded to whole 32-bit words) and it copies each one into a dynamic texture of exactly
// the video's size, which the frame loop draws full screen.
//
// Frames arrive on the decoder's thread while the main thread draws the texture, so the copy holds the
// renderer's mutex; the drawing takes the same mutex (Lock) while it uses the texture.
#pragma once

#include "platform/Result.h"
#include "platform/gfx/Device.h"
#include "platform/media/Media.h"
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
//
// The sound track decodes on a thread of its own and plays through a media stream. While it plays, the
// movie's time is the sound's: the pictures follow what has been heard, as a player keeps lips and voice
// together. Between the output's steps the steady clock fills in, a little at most; once the track has
// ended (or stalls) the steady clock carries the pictures on alone.
class CVideoPlayer {
public:
    CVideoPlayer() = default;
    ~CVideoPlayer() { Release(); }
    CVideoPlayer(const CVideoPlayer&) = delete;
    CVideoPlayer& operator=(const CVideoPlayer&) = delete;

    // True when the movie is already open or has been started. The window is not used; the sound level
    // only decides between the sound track at full volume and silence (0: the track is not even decoded).
    // A movie without a sound track plays silent.
    bool Open(const std::wstring& path, void* window, int32_t soundLevel);
    // False when no movie is open; otherwise closes it.
    bool Stop();
    // Running and before the stop time; brings the texture up to the current picture.
    bool IsPlaying();
    // Seconds since the movie started, 0 when none is open; at most the movie's length once it has ended.
    double GetPosition() const;
    // Runs a paused movie on; true when a movie is open.
    bool Resume();

    CTextureRenderer* Renderer() const { return renderer_.get(); }
    // The sound track's stream while the movie has one playing, else null.
    plat::media::AudioStream* SoundTrack() const { return sound_.get(); }
    // Seconds of the sound track handed to the output so far; 0 without one.
    double SoundPosition() const;
    // The time of the picture last copied into the texture; -1 before the first.
    double PictureTime() const { return pictureTime_; }
    const std::wstring& FileName() const { return fileName_; }
    // Seconds of a steady clock; tests replace it.
    double (*clock)() = nullptr;

private:
    void Release();
    double Now() const;
    double ClockPosition() const; // the movie time by the sound and the clock, unbounded

    std::unique_ptr<plat::media::VideoReader> reader_;
    std::unique_ptr<CTextureRenderer> renderer_;
    std::unique_ptr<plat::media::AudioStream> sound_;
    double soundOffset_ = 0.0; // the movie time of the sound track's first sample
    // The sound's last position, the steady time it was seen to change, and whether the steady clock
    // has taken over (the track ended or stalled).
    mutable double soundSeen_ = -1.0, soundSeenAt_ = 0.0;
    mutable bool soundDone_ = false;
    double pictureTime_ = -1.0;
    std::wstring fileName_;
    std::vector<uint8_t> next_;
    double nextTime_ = 0.0;
    bool hasNext_ = false, ended_ = false, running_ = false;
    double startClock_ = 0.0, stopTime_ = 0.0, lastPictureEnd_ = 0.0;
};

extern CVideoPlayer g_VideoPlayer;

// The older player of the module, kept for tools and effects that want a looping video on a surface:
// one movie decoded into its own texture, played over a range of it, once or in a loop. Nothing in the
// game uses it. Pictures are decoded on the caller's thread in Update, up to the one due now.
class CVideoTexture {
public:
    CVideoTexture() = default;
    ~CVideoTexture() { Close(); }
    CVideoTexture(const CVideoTexture&) = delete;
    CVideoTexture& operator=(const CVideoTexture&) = delete;

    // Opens the movie and its texture (on g_pDevice) without starting it; false on any failure.
    bool Open(const std::wstring& path);
    // From `start` seconds to the end; false when nothing is open.
    bool Play(float start, bool loop);
    // From `start` to `stop` seconds (clamped to the movie); false when nothing is open.
    bool PlayRange(float start, float stop, bool loop);
    // Stops where it is; the texture keeps the last picture.
    bool Stop();
    void Close();
    // Once a frame: brings the texture up to the picture due now. At the stop position the movie is
    // marked finished and then starts over at the start position (loop) or stops.
    void Update();

    std::shared_ptr<plat::gfx::Texture> GetTexture() const;
    int32_t GetWidth() const { return renderer_ ? renderer_->Width() : 0; }
    int32_t GetHeight() const { return renderer_ ? renderer_->Height() : 0; }
    bool IsFinished() const { return finished_ != 0; }
    bool IsRunning() const { return running_; }
    // Pictures per second, and seconds: the container's estimate until the end has been read once.
    double GetRate() const;
    double GetDuration() const;
    // The movie time of the picture in the texture; -1 before the first.
    double PictureTime() const { return pictureTime_; }
    // Seconds of a steady clock; tests replace it.
    double (*clock)() = nullptr;

private:
    double Now() const;
    bool Rewind(double to); // reopens the reader and skips the pictures before `to`
    bool ReadNext();
    bool Start(double start, double stop, bool loop);
    double StopPosition() const;

    std::wstring path_;
    std::unique_ptr<plat::media::VideoReader> reader_;
    std::unique_ptr<CTextureRenderer> renderer_;
    std::vector<uint8_t> next_;
    double nextTime_ = 0.0, pictureTime_ = -1.0, lastRead_ = 0.0, knownEnd_ = -1.0;
    bool hasNext_ = false, ended_ = false, running_ = false;
    uint8_t loop_ = 1, finished_ = 0;
    double start_ = 0.0, stop_ = 0.0, startClock_ = 0.0;
};
