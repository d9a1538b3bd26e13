// Video decoding for the intro movie: a movie file on disk read one picture at a time as 24-bit RGB
// (blue, green, red bytes per pixel, rows padded to whole 32-bit words, the bottom row first, as a
// bottom-up bitmap stores them). Only the local file is read, and only as a plain movie container.
//
// The reader pulls frames on the caller's thread; pacing them against a clock is the player's business.
#pragma once

#include "platform/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::media {

class VideoReader {
public:
    VideoReader();
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Opens a file by its program path (resolved on disk, ignoring case). A failed open leaves the reader
    // closed.
    HRESULT Open(const std::wstring& path);
    void Close();
    bool IsOpen() const;

    int32_t Width() const;
    int32_t Height() const;
    // Bytes per RGB24 row: (width x 3 + 3) rounded down to a multiple of 4.
    int32_t Pitch() const;
    // Seconds from one picture to the next (1/25 when the file does not say).
    double FramePeriod() const;
    // Where the pictures' stream starts on the file's clock, in seconds (0 when the file does not say);
    // ReadFrame's times count from there.
    double StartTime() const;
    // Seconds as the container estimates them; 0 when the file does not say.
    double Duration() const;

    // The next picture into `rgb24` (Pitch() x Height() bytes) with its time in seconds. S_FALSE after
    // the last picture, E_FAIL when the file is damaged or the reader is closed.
    HRESULT ReadFrame(std::vector<uint8_t>& rgb24, double* seconds);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace plat::media
