#include "platform/media/Ffmpeg.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace plat::media {

namespace {

FfmpegApi g_ffmpegApi;
bool g_ffmpegLoaded = false;
std::string g_ffmpegError;
std::once_flag g_ffmpegOnce;

// The library of the version the program was built against: its major version is its ABI.
#define VAEL_FFMPEG_SONAME(stem, major) "lib" #stem ".so." AV_STRINGIFY(major)
constexpr const char* kFfmpegSonames[] = {VAEL_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
                                          VAEL_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
                                          VAEL_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
                                          VAEL_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
                                          VAEL_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR)};
#undef VAEL_FFMPEG_SONAME
enum FfmpegLibraryIndex {
    FfmpegLib_avutil,
    FfmpegLib_avcodec,
    FfmpegLib_avformat,
    FfmpegLib_swresample,
    FfmpegLib_swscale,
    kFfmpegLibraryCount
};

void LoadFfmpegOnce() {
    void* handles[kFfmpegLibraryCount] = {};
    for (int i = 0; i < kFfmpegLibraryCount; ++i) {
        // Kept open for the rest of the process, as a linked library would be.
        handles[i] = dlopen(kFfmpegSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!handles[i]) {
            const char* why = dlerror();
            g_ffmpegError = why ? why : std::string("cannot open ") + kFfmpegSonames[i];
            return;
        }
    }
    FfmpegApi api;
#define VAEL_FFMPEG_RESOLVE(library, name)                                                                   \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(handles[FfmpegLib_##library], #name));             \
    if (!api.name) {                                                                                         \
        g_ffmpegError = std::string(kFfmpegSonames[FfmpegLib_##library]) + " has no " #name;                 \
        return;                                                                                              \
    }
    VAEL_FFMPEG_FUNCTIONS(VAEL_FFMPEG_RESOLVE)
#undef VAEL_FFMPEG_RESOLVE
    g_ffmpegApi = api;
    g_ffmpegLoaded = true;
}

} // namespace

bool LoadFfmpeg() {
    std::call_once(g_ffmpegOnce, [] {
        LoadFfmpegOnce();
        // Music and films then fail to open like missing files; the reason is said once.
        if (!g_ffmpegLoaded) std::fprintf(stderr, "vael: no music or films: %s\n", g_ffmpegError.c_str());
    });
    return g_ffmpegLoaded;
}

const FfmpegApi& Ff() {
    return g_ffmpegApi;
}

} // namespace plat::media
