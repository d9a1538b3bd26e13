/*
 * Plays a sound file by decoding it on a thread of its own into a ring of interleaved stereo
 * floats, which an output side drains under one mutex. OpenFile sets up the decoder, a resampler
 * to the output rate and one of three outputs: the shared sound-system output calling RenderInto,
 * a private SDL device calling SdlStreamCallback, or manual Render calls that may block for data.
 * The condition variable wakes the decoder when the ring has room or a seek arrives, and wakes a
 * waiting Render when data or a state change arrives. Seeks bump a generation counter so that data
 * decoded for an older position is discarded.
 */
#include "platform/media/Media.h"

#include "platform/Fs.h"
#include "platform/audio/Audio.h"
#include "platform/media/Decoder.h"

#include "platform/media/Ffmpeg.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::media {

namespace {
// Read only when a stream opens, so SetManualOutput affects streams opened afterwards and not
// those already playing.
std::atomic<bool> g_manual{false};
std::atomic<uint32_t> g_manualRate{22050};
constexpr int kSdlRate = 44100;
// Sentinel for a duration or stop time that is not known or not set; the checks test for a
// negative value.
constexpr double kUnknown = -1.0;
// Container names passed as the format whitelist for plain sound files; movie sound tracks use
// kMovieFormats instead.
constexpr const char* kAudioFormats = "ogg,mp3,wav,flac";

// Converts hundredths of a decibel to a linear factor, 10^(x/2000): -600 gives about 0.50 and
// -2000 gives 0.1. Anything at or below -10000 is silence, and anything at or above 0 is unity.
float Gain(int32_t hundredthsDb) {
    if (hundredthsDb <= -10000) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}
} // namespace

void SetManualOutput(bool manual, uint32_t rate) {
    g_manual = manual;
    g_manualRate = rate;
}

// Everything of one open file. The decoder thread alone touches the decoding contexts after Open; the
// decoded frames, the position and the commands are shared under the mutex.
struct AudioStream::Impl : plat::audio::StreamSource {
    // Decoding (decoder thread only after Open).
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int outChannels = 2; // what the resampler gives: 1 (upmixed here) or 2
    AVRational timeBase{1, 1};

    // Shared.
    mutable std::mutex mutex;
    std::condition_variable cv;
    std::deque<float> ring; // decoded stereo frames, interleaved
    int64_t position = 0;   // frames played since the start of the file
    int64_t decodedEnd = 0; // position of the frame after the last one in the ring
    // Set by the decoder once the file is drained and the resampler flushed, and cleared by a
    // seek. While it is set, the decoder sleeps until a seek or quit.
    bool eof = false;
    bool quit = false;
    // Hand-off from SetCurrentPosition to the decoder thread, which performs the seek outside the
    // lock.
    bool seekPending = false;
    double seekTarget = 0.0;
    uint64_t generation = 0; // changes on every seek; stale decoded data is dropped
    // In seconds; taken from container metadata at open and replaced by the exact decoded length
    // at end of file.
    double duration = kUnknown;
    double stopTime = kUnknown; // kUnknown: the end of the file
    State state = State::Stopped;
    int32_t volume = 0;
    int32_t balance = 0;
    // Output frames per second; every frame count (position, ring, stop frame) is at this rate.
    uint32_t rate = 22050;
    bool manual = true;
    // Nonzero only when the stream owns its SDL device.
    SDL_AudioDeviceID sdlDevice = 0;
    bool onBus = false; // played through the sound system's output (else through sdlDevice)
    std::thread thread;

    // At 44100 this is 44100 floats, or 22050 stereo frames; the decoder refills only while the
    // ring is below it.
    size_t Capacity() const { return static_cast<size_t>(rate) * 2 / 2; } // half a second of stereo

    // The stop time in output frames: the set stop time, else the duration, else no limit. A stop
    // time of 2.5 s at 44100 gives frame 110250.
    int64_t StopFrame() const {
        const double t = stopTime >= 0.0 ? stopTime : duration;
        if (t < 0.0) return std::numeric_limits<int64_t>::max();
        return static_cast<int64_t>(std::llround(t * rate));
    }

    ~Impl() override {
        // Off the shared output first: once this returns, its thread no longer calls in here.
        if (onBus) plat::audio::DetachStream(this);
        {
            // Setting quit under the lock and then notifying wakes both the decoder's wait and a
            // Render blocked in Pull.
            std::lock_guard lock(mutex);
            quit = true;
        }
        cv.notify_all();
        // Closing the device stops its callback before the join and the frees. Each stream that
        // opened a device also initialised the audio subsystem, and the quit here balances that.
        if (sdlDevice != 0) {
            SDL_CloseAudioDevice(sdlDevice);
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        // The decoder is joined before the contexts it uses are freed. The free functions take the
        // pointers by address and accept null ones, so a partly opened stream is torn down the
        // same way.
        if (thread.joinable()) thread.join();
        Ff().av_frame_free(&frame);
        Ff().av_packet_free(&packet);
        Ff().swr_free(&swr);
        Ff().avcodec_free_context(&codec);
        Ff().avformat_close_input(&format);
    }

    // Appends resampled frames, dropping `drop` leading frames. Caller holds no lock.
    void Push(const float* data, int frames, uint64_t gen, int64_t& drop) {
        int start = 0;
        if (drop > 0) {
            // drop belongs to the decoder thread, so the skip is worked out before taking the
            // lock. For example, drop 8820 with a 1024-frame block skips all 1024 frames and
            // leaves 7796.
            const int skip = static_cast<int>(std::min<int64_t>(drop, frames));
            drop -= skip;
            start = skip;
        }
        if (start >= frames) return;
        std::lock_guard lock(mutex);
        // A seek happened since this block was decoded, so the block belongs to the old position
        // and is discarded.
        if (gen != generation) return;
        for (int i = start; i < frames; ++i) {
            const float l = data[i * outChannels];
            // Mono output is copied to both channels so the ring always holds stereo.
            const float r = outChannels == 2 ? data[i * outChannels + 1] : l;
            ring.push_back(l);
            ring.push_back(r);
        }
        decodedEnd += frames - start;
        cv.notify_all();
    }

    void Convert(const AVFrame* in, uint64_t gen, int64_t& drop) {
        // Asks the resampler for an upper bound of output frames for this input plus what it still
        // buffers. A null frame means a flush, which converts only the buffered samples.
        const int capacity = Ff().swr_get_out_samples(swr, in ? in->nb_samples : 0);
        if (capacity <= 0) return;
        std::vector<float> out(static_cast<size_t>(capacity) * outChannels);
        uint8_t* outPtr = reinterpret_cast<uint8_t*>(out.data());
        const int n = Ff().swr_convert(swr, &outPtr, capacity,
                                       in ? const_cast<const uint8_t**>(in->extended_data) : nullptr,
                                       in ? in->nb_samples : 0);
        if (n > 0) Push(out.data(), n, gen, drop);
    }

    void Seek(double target) {
        const int64_t ts = static_cast<int64_t>(target * AV_TIME_BASE);
        // Stream -1 makes the timestamp count in AV_TIME_BASE units. The INT64_MIN minimum lets
        // the demuxer land on a keyframe at or before the target, and the decoder trims the
        // overshoot afterwards.
        Ff().avformat_seek_file(format, -1, std::numeric_limits<int64_t>::min(), ts, ts, 0);
        // Decoder and resampler state from before the seek would otherwise carry old samples into
        // the new position.
        Ff().avcodec_flush_buffers(codec);
        Ff().swr_close(swr);
        Ff().swr_init(swr);
    }

    // Runs on the decoder thread. It waits for room, a seek or quit, reads one packet, and passes
    // every decoded frame through the resampler into the ring. At end of file it flushes and
    // records the exact duration.
    void DecoderLoop() {
        uint64_t gen = 0;
        int64_t drop = 0;
        // After a seek, the first decoded frame decides how many frames to drop.
        bool firstFrame = false;
        double target = 0.0;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // Sleeps while the ring is full or the file is finished; Pull notifies after
                // consuming.
                cv.wait(lock, [&] { return quit || seekPending || (!eof && ring.size() < Capacity()); });
                if (quit) return;
                if (seekPending) {
                    seekPending = false;
                    target = seekTarget;
                    // The seek adopts the generation that SetCurrentPosition set, so blocks
                    // decoded from here on are kept.
                    gen = generation;
                    lock.unlock();
                    Seek(target);
                    drop = 0;
                    firstFrame = true;
                    continue;
                }
                // Captured under the lock. If a seek arrives during decoding, later Push calls
                // carry this stale value and their blocks are discarded.
                gen = generation;
            }
            const int read = Ff().av_read_frame(format, packet);
            if (read < 0) {
                // On a read error or end of file, a null packet puts the decoder into draining, so
                // the receive loop below returns its remaining frames.
                Ff().avcodec_send_packet(codec, nullptr);
            } else if (packet->stream_index != streamIndex) {
                Ff().av_packet_unref(packet);
                // Packets of other streams are skipped without touching the decoder.
                continue;
            } else {
                Ff().avcodec_send_packet(codec, packet);
                Ff().av_packet_unref(packet);
            }
            while (Ff().avcodec_receive_frame(codec, frame) == 0) {
                if (firstFrame) {
                    firstFrame = false;
                    const int64_t pts = frame->best_effort_timestamp;
                    if (pts != AV_NOPTS_VALUE) {
                        const double start = pts * av_q2d(timeBase);
                        // Keyframe seeks land early. A first frame at 9.8 s for a target of 10.0 s
                        // at 44100 drops (10.0 - 9.8) * 44100 = 8820 frames.
                        if (start < target) drop = static_cast<int64_t>((target - start) * rate);
                    }
                }
                Convert(frame, gen, drop);
                Ff().av_frame_unref(frame);
            }
            if (read < 0) {
                Convert(nullptr, gen, drop); // what the resampler still holds
                std::lock_guard lock(mutex);
                // Only the current generation's end counts; after a seek, the drained data was
                // already discarded.
                if (gen == generation) {
                    eof = true;
                    // The decoded end in frames gives the exact length, e.g. 441000 frames at
                    // 44100 is 10.0 s. It replaces the metadata estimate and moves StopFrame when
                    // no stop time is set.
                    duration = static_cast<double>(decodedEnd) / rate;
                    cv.notify_all();
                }
            }
        }
    }

    void RenderInto(int16_t* out, size_t frames) override;

    // Output side: stereo float frames, gain applied. Holds the lock.
    void Pull(std::unique_lock<std::mutex>& lock, int16_t* out, size_t frames, bool wait) {
        // Silence is written first, so every early exit below leaves the rest of the buffer silent
        // without advancing the position.
        std::fill(out, out + frames * 2, int16_t(0));
        if (state != State::Running) return;
        float left = 1.0f, right = 1.0f;
        // A positive balance attenuates the left side and a negative one the right. Balance 3000
        // gives the left side a factor of 10^-1.5, about 0.032.
        if (balance > 0) left = Gain(-balance);
        if (balance < 0) right = Gain(balance);
        const float gain = Gain(volume);
        left *= gain;
        right *= gain;
        size_t done = 0;
        while (done < frames && state == State::Running) {
            const int64_t stop = StopFrame();
            if (position >= stop) break;
            // Never consumes past the stop frame, so playback holds exactly there and the position
            // stops at it.
            const size_t want = static_cast<size_t>(std::min<int64_t>(frames - done, stop - position));
            if (ring.empty()) {
                if (eof) break;
                // Output callbacks must not block, so they play silence for the shortfall. Only
                // manual Render waits, after nudging the decoder.
                if (!wait) break;
                cv.notify_all();
                // Woken by new data, end of file, a state change or quit.
                cv.wait(lock, [&] { return quit || eof || !ring.empty() || state != State::Running; });
                if (quit) break;
                continue;
            }
            const size_t n = std::min(want, ring.size() / 2);
            for (size_t i = 0; i < n; ++i) {
                // Float samples in -1..1 are scaled to 16 bits and clamped, so a full-scale 1.0
                // becomes 32767.
                const float l = std::clamp(ring[i * 2] * left * 32768.0f, -32768.0f, 32767.0f);
                const float r = std::clamp(ring[i * 2 + 1] * right * 32768.0f, -32768.0f, 32767.0f);
                out[(done + i) * 2] = static_cast<int16_t>(std::lrint(l));
                out[(done + i) * 2 + 1] = static_cast<int16_t>(std::lrint(r));
            }
            ring.erase(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(n * 2));
            position += static_cast<int64_t>(n);
            done += n;
            // Room has appeared in the ring, so this wakes the decoder to refill.
            cv.notify_all();
        }
    }
};

// Called from the shared output's thread; it never waits, so an empty ring gives silence.
void AudioStream::Impl::RenderInto(int16_t* out, size_t frames) {
    std::unique_lock lock(mutex);
    Pull(lock, out, frames, false);
}

namespace {
// len counts bytes. The device is 16-bit stereo, 4 bytes per frame, so 8192 bytes are 2048 frames.
void SdlStreamCallback(void* userdata, Uint8* stream, int len) {
    auto* impl = static_cast<AudioStream::Impl*>(userdata);
    std::unique_lock lock(impl->mutex);
    impl->Pull(lock, reinterpret_cast<int16_t*>(stream), static_cast<size_t>(len) / 4, false);
}
} // namespace

AudioStream::AudioStream() = default;
AudioStream::~AudioStream() = default;

HRESULT AudioStream::Open(const std::wstring& path) {
    return OpenFile(path, kAudioFormats, nullptr);
}

HRESULT AudioStream::OpenSoundTrack(const std::wstring& path, double* startSeconds) {
    return OpenFile(path, kMovieFormats, startSeconds);
}

HRESULT AudioStream::OpenFile(const std::wstring& path, const char* formats, double* startSeconds) {
    // Closing first frees any previous stream before the new one takes the output.
    Close();
    if (!LoadFfmpeg()) return E_FAIL;
    // Until impl is moved into impl_ at the end, every early return destroys it, and its
    // destructor frees whatever was set up, so a failed open leaves the stream closed.
    auto impl = std::make_unique<Impl>();
    const HRESULT hr =
        OpenLocalDecoder(path, formats, AVMEDIA_TYPE_AUDIO, impl->format, impl->codec, impl->streamIndex);
    if (Failed(hr)) return hr;
    AVStream* stream = impl->format->streams[impl->streamIndex];
    impl->timeBase = stream->time_base;
    // start_time is on the stream's clock; a missing one counts as 0.
    if (startSeconds)
        *startSeconds =
            stream->start_time == AV_NOPTS_VALUE ? 0.0 : stream->start_time * av_q2d(stream->time_base);

    AVChannelLayout in{};
    // Codecs that report no channel order or no channel count get a default layout for that count,
    // with at least one channel.
    if (impl->codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || impl->codec->ch_layout.nb_channels <= 0) {
        const int channels = std::max(1, impl->codec->ch_layout.nb_channels);
        Ff().av_channel_layout_default(&in, channels);
    } else {
        Ff().av_channel_layout_copy(&in, &impl->codec->ch_layout);
    }
    // Mono stays mono through the resampler (no -3 dB centre mix) and is copied to both sides here.
    impl->outChannels = in.nb_channels == 1 ? 1 : 2;
    AVChannelLayout outLayout{};
    Ff().av_channel_layout_default(&outLayout, impl->outChannels);

    impl->manual = g_manual;
    // Manual streams use the configured rate; other streams use 44100 until an output reports its
    // own.
    impl->rate = impl->manual ? g_manualRate.load() : static_cast<uint32_t>(kSdlRate);
    if (!impl->manual) {
        // The sound system's output when one is open; it is stopped until Run, so it renders silence
        // until the decoder below is ready.
        const uint32_t shared = plat::audio::AttachStream(impl.get());
        // A nonzero result is the shared output's rate. The lock is needed because that output may
        // call RenderInto from now on.
        if (shared != 0) {
            std::lock_guard lock(impl->mutex);
            impl->rate = shared;
            impl->onBus = true;
        }
    }
    // With no shared output, the stream opens a private device.
    if (!impl->manual && !impl->onBus) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            Ff().av_channel_layout_uninit(&in);
            return E_FAIL;
        }
        SDL_AudioSpec want{}, have{};
        want.freq = kSdlRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 2048;
        want.callback = SdlStreamCallback;
        want.userdata = impl.get();
        // The device may choose another rate. have.freq is taken as the output rate, and the
        // resampler below converts to it.
        impl->sdlDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (impl->sdlDevice == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            Ff().av_channel_layout_uninit(&in);
            return E_FAIL;
        }
        impl->rate = static_cast<uint32_t>(have.freq);
    }

    // Resamples to packed float at the output rate, keeping mono or stereo as outChannels says.
    const int made =
        Ff().swr_alloc_set_opts2(&impl->swr, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(impl->rate), &in,
                                 impl->codec->sample_fmt, impl->codec->sample_rate, 0, nullptr);
    Ff().av_channel_layout_uninit(&in);
    Ff().av_channel_layout_uninit(&outLayout);
    if (made < 0 || Ff().swr_init(impl->swr) < 0) return E_FAIL;
    impl->packet = Ff().av_packet_alloc();
    impl->frame = Ff().av_frame_alloc();
    if (!impl->packet || !impl->frame) return E_OUTOFMEMORY;

    // The stream's duration is preferred, then the container's in AV_TIME_BASE units. Without
    // either, it stays unknown until the decoder reaches the end.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        impl->duration = stream->duration * av_q2d(stream->time_base);
    else if (impl->format->duration != AV_NOPTS_VALUE && impl->format->duration > 0)
        impl->duration = static_cast<double>(impl->format->duration) / AV_TIME_BASE;

    Impl* raw = impl.get();
    // The raw pointer stays valid for the thread's whole life because the destructor joins the
    // thread before the Impl goes away.
    impl->thread = std::thread([raw] { raw->DecoderLoop(); });
    // The device starts pulling now, but the state is Stopped, so it plays silence until Run.
    if (impl->sdlDevice != 0) SDL_PauseAudioDevice(impl->sdlDevice, 0);
    impl_ = std::move(impl);
    return S_OK;
}

void AudioStream::Close() {
    impl_.reset();
}

bool AudioStream::IsOpen() const {
    return impl_ != nullptr;
}

HRESULT AudioStream::Run() {
    if (!impl_) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    impl_->state = State::Running;
    // Notifying wakes a Render blocked in Pull. Stop and Pause notify for the same reason, letting
    // it return silence.
    impl_->cv.notify_all();
    return S_OK;
}

HRESULT AudioStream::Stop() {
    if (!impl_) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    impl_->state = State::Stopped;
    impl_->cv.notify_all();
    return S_OK;
}

HRESULT AudioStream::Pause() {
    if (!impl_) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    impl_->state = State::Paused;
    impl_->cv.notify_all();
    return S_OK;
}

HRESULT AudioStream::GetState(uint32_t, State* state) const {
    if (!impl_ || !state) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    *state = impl_->state;
    return S_OK;
}

HRESULT AudioStream::SetCurrentPosition(double seconds) {
    if (!impl_) return E_FAIL;
    // Negative values and NaN both fail the comparison and become 0.
    if (!(seconds >= 0.0)) seconds = 0.0;
    std::lock_guard lock(impl_->mutex);
    // The position moves at once, e.g. 1.5 s at 44100 becomes frame 66150. The ring is emptied and
    // the generation bumped, so the decoder seeks and any older data is discarded.
    impl_->position = static_cast<int64_t>(std::llround(seconds * impl_->rate));
    impl_->decodedEnd = impl_->position;
    impl_->ring.clear();
    impl_->eof = false;
    impl_->seekPending = true;
    impl_->seekTarget = seconds;
    ++impl_->generation;
    impl_->cv.notify_all();
    return S_OK;
}

HRESULT AudioStream::GetCurrentPosition(double* seconds) const {
    if (!impl_ || !seconds) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    *seconds = static_cast<double>(impl_->position) / impl_->rate;
    return S_OK;
}

HRESULT AudioStream::SetStopTime(double seconds) {
    if (!impl_) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    // Negative stop times become 0; notifying lets a waiting Render re-check its limit.
    impl_->stopTime = seconds >= 0.0 ? seconds : 0.0;
    impl_->cv.notify_all();
    return S_OK;
}

HRESULT AudioStream::GetStopTime(double* seconds) const {
    if (!impl_ || !seconds) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    // With no stop time and no known duration, the frame is unbounded and reported as infinity.
    const int64_t stop = impl_->StopFrame();
    *seconds = stop == std::numeric_limits<int64_t>::max() ? std::numeric_limits<double>::infinity()
                                                           : static_cast<double>(stop) / impl_->rate;
    return S_OK;
}

HRESULT AudioStream::GetDuration(double* seconds) const {
    if (!impl_ || !seconds) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    // Fails while the length is still unknown.
    if (impl_->duration < 0.0) return E_FAIL;
    *seconds = impl_->duration;
    return S_OK;
}

HRESULT AudioStream::SetVolume(int32_t hundredthsDb) {
    if (!impl_) return E_FAIL;
    // The range matches what Gain maps: -10000 is silence and 0 is full level.
    if (hundredthsDb < -10000 || hundredthsDb > 0) return E_INVALIDARG;
    std::lock_guard lock(impl_->mutex);
    impl_->volume = hundredthsDb;
    return S_OK;
}

HRESULT AudioStream::GetVolume(int32_t* hundredthsDb) const {
    if (!impl_ || !hundredthsDb) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    *hundredthsDb = impl_->volume;
    return S_OK;
}

HRESULT AudioStream::SetBalance(int32_t balance) {
    if (!impl_) return E_FAIL;
    if (balance < -10000 || balance > 10000) return E_INVALIDARG;
    std::lock_guard lock(impl_->mutex);
    impl_->balance = balance;
    return S_OK;
}

HRESULT AudioStream::GetBalance(int32_t* balance) const {
    if (!impl_ || !balance) return E_FAIL;
    std::lock_guard lock(impl_->mutex);
    *balance = impl_->balance;
    return S_OK;
}

uint32_t AudioStream::OutputRate() const {
    // Returns 0 when no stream is open.
    if (!impl_) return 0;
    std::lock_guard lock(impl_->mutex);
    return impl_->rate;
}

void AudioStream::Render(int16_t* out, size_t frames) {
    // Only manual streams advance here; other streams are played by their output, and Render gives
    // silence.
    if (!impl_ || !impl_->manual) {
        std::fill(out, out + frames * 2, int16_t(0));
        return;
    }
    std::unique_lock lock(impl_->mutex);
    // With wait set to true, it blocks until the decoder supplies data, so the position advances
    // by exactly the frames requested.
    impl_->Pull(lock, out, frames, true);
}

} // namespace plat::media
