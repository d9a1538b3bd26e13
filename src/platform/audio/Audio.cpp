/*
 * Implements a software sound mixer behind an HRESULT-returning interface. A Device owns a
 * DeviceCore that holds the state of every non-primary buffer, and each Buffer call changes that
 * state under the core's mutex. Mixing resamples each playing buffer with linear interpolation,
 * applies volume and pan as gains, sums into float scratch and clamps to stereo 16-bit. With the
 * Sdl output, SDL's audio thread calls SdlCallback, which mixes the buffers and then adds the
 * streams attached to the process-wide StreamBus. Other outputs are mixed only when Device::Mix is
 * called. Duplicates share sample bytes, and a lock on any of them silences every sharer.
 */
#include "platform/audio/Audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

namespace plat::audio {

namespace {
std::atomic<Output> g_defaultOutput{Output::Sdl};
// The rate a device mixes at when no SDL output fixes it, until the primary buffer's SetFormat
// changes it.
constexpr uint32_t kDefaultNullRate = 22050;
// The rate asked of SDL. SDL may grant another, because frequency changes are allowed when the
// device opens.
constexpr int kSdlRate = 44100;
} // namespace

void SetDefaultOutput(Output output) {
    g_defaultOutput = output;
}
Output DefaultOutput() {
    return g_defaultOutput;
}

// Volumes are hundredths of a decibel and gain is ten to the power of dB over 20. For example,
// -600 gives 10^-0.3, about 0.50, and -2000 gives 0.1.
float VolumeToGain(int32_t hundredthsDb) {
    if (hundredthsDb <= kVolumeMin) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, hundredthsDb / 2000.0));
}

// Pan attenuates only the far side: pan 1000 leaves right at 1 and gives left 10^-0.5, about 0.32;
// pan 0 keeps both at 1.
void PanToGains(int32_t pan, float& left, float& right) {
    left = 1.0f;
    right = 1.0f;
    if (pan > 0) left = VolumeToGain(-pan);
    if (pan < 0) right = VolumeToGain(pan);
}

// Sample bytes that duplicates share. While any buffer sharing them is locked its owner may be writing
// them, so the mixer thread reads none of the sharers until the last lock is released.
struct SharedSamples {
    std::vector<uint8_t> bytes;
    // Counts the Lock calls on all sharers that have not been unlocked yet. The mixer skips every
    // buffer that shares these bytes while the count is above zero.
    int locks = 0; // under DeviceCore::mutex
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return bytes.size(); }
};

struct Buffer::State {
    std::shared_ptr<SharedSamples> data; // shared by duplicates
    WaveFormat format;
    bool primary = false;
    bool locked = false;
    bool playing = false;
    bool looping = false;
    int32_t volume = 0;
    int32_t pan = 0;
    uint32_t frequency = 0;
    // A fraction lets playback run at a frequency other than the output rate; the mixer
    // interpolates between neighbouring frames.
    double position = 0.0; // in frames of the sample data

    // Whole frames only: 10 bytes of 16-bit stereo (block 4) give 2 frames.
    uint32_t Frames() const {
        return format.blockAlign ? static_cast<uint32_t>(data->size() / format.blockAlign) : 0;
    }
    // Eight-bit samples are unsigned around 128 and 16-bit ones little-endian signed, both scaled
    // to -1..1. For mono the channel offset is skipped, so channel 1 reads the same sample as
    // channel 0.
    float SampleAt(uint32_t frame, int channel) const {
        const uint8_t* p = data->data() + static_cast<size_t>(frame) * format.blockAlign;
        if (format.channels == 2) p += format.bitsPerSample / 8 * channel;
        if (format.bitsPerSample == 8) return (static_cast<int>(*p) - 128) / 128.0f;
        const int16_t s = static_cast<int16_t>(p[0] | (p[1] << 8));
        return s / 32768.0f;
    }
};

struct DeviceCore {
    mutable std::mutex mutex;
    std::vector<Buffer::State*> buffers;
    uint32_t outputRate = kDefaultNullRate;
    // When set, the primary buffer's SetFormat leaves outputRate alone, because the SDL device
    // keeps the rate it was opened with.
    bool fixedRate = false; // an SDL output keeps the rate the device gave
    std::vector<float> scratch;

    // Must be called with the mutex held. It advances each buffer's position and may clear
    // playing, so the mixer writes buffer state as well as reading it.
    void MixLocked(int16_t* out, size_t frames) {
        scratch.assign(frames * 2, 0.0f);
        for (Buffer::State* b : buffers) {
            if (!b->playing || b->data->locks > 0) continue;
            const uint32_t count = b->Frames();
            // A buffer whose data holds less than one frame cannot sound, so it is stopped.
            if (count == 0) {
                b->playing = false;
                continue;
            }
            float left = 1.0f, right = 1.0f;
            PanToGains(b->pan, left, right);
            const float gain = VolumeToGain(b->volume);
            left *= gain;
            right *= gain;
            // Frames of source per output frame: a 22050 Hz buffer mixed at 44100 Hz steps 0.5, so
            // each source frame lasts two output frames.
            const double step = static_cast<double>(b->frequency) / outputRate;
            for (size_t i = 0; i < frames; ++i) {
                if (b->position >= count) {
                    if (!b->looping) {
                        b->playing = false;
                        b->position = 0.0;
                        break;
                    }
                    // A looping buffer wraps any overshoot: 100 frames at position 100.5 continue
                    // at 0.5.
                    b->position = std::fmod(b->position, static_cast<double>(count));
                }
                // At position 10.25 the index is 10 and frac 0.25, so the output is a quarter of
                // the way from frame 10 to frame 11.
                const uint32_t index = static_cast<uint32_t>(b->position);
                const float frac = static_cast<float>(b->position - index);
                uint32_t next = index + 1;
                // At the last frame a looping buffer interpolates toward frame 0, while a one-shot
                // buffer holds its last sample.
                if (next >= count) next = b->looping ? 0 : index;
                const float l0 = b->SampleAt(index, 0), l1 = b->SampleAt(next, 0);
                const float r0 = b->SampleAt(index, 1), r1 = b->SampleAt(next, 1);
                scratch[i * 2] += (l0 + (l1 - l0) * frac) * left;
                scratch[i * 2 + 1] += (r0 + (r1 - r0) * frac) * right;
                b->position += step;
            }
        }
        for (size_t i = 0; i < frames * 2; ++i) {
            // Scaled back to 16-bit, clamped so that loud sums saturate instead of wrapping, then
            // rounded to the nearest integer.
            const float v = std::clamp(scratch[i] * 32768.0f, -32768.0f, 32767.0f);
            out[i] = static_cast<int16_t>(std::lrint(v));
        }
    }
};

// ---- Buffer ----------------------------------------------------------------------------------

Buffer::Buffer(std::shared_ptr<DeviceCore> core, std::unique_ptr<State> state)
    : core_(std::move(core)), state_(std::move(state)) {
    // Only non-primary buffers are registered, so the primary buffer never reaches the mixer.
    // Registration happens under the mutex because the audio thread walks this list.
    if (!state_->primary) {
        std::lock_guard lock(core_->mutex);
        core_->buffers.push_back(state_.get());
    }
}

Buffer::~Buffer() {
    std::lock_guard lock(core_->mutex);
    // A buffer destroyed while locked gives back its lock, or its sharers would stay silent for
    // good.
    if (state_->locked) --state_->data->locks; // released unlocked: the sharers play again
    // Removed under the mutex, so the mixer can no longer reach this state once the destructor
    // finishes.
    std::erase(core_->buffers, state_.get());
}

HRESULT Buffer::Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t* lockedBytes, uint32_t flags) {
    std::lock_guard lock(core_->mutex);
    if (!data || state_->primary || state_->locked) return DSERR_INVALIDCALL;
    const uint32_t size = static_cast<uint32_t>(state_->data->size());
    if (flags & kLockEntireBuffer) {
        offset = 0;
        bytes = size;
    }
    // The range must lie inside the data: for 100 bytes, offset 90 with 10 bytes passes, and
    // offset 90 with 11 bytes is refused.
    if (offset >= size || bytes == 0 || bytes > size - offset) return E_INVALIDARG;
    state_->locked = true;
    ++state_->data->locks;
    *data = state_->data->data() + offset;
    if (lockedBytes) *lockedBytes = bytes;
    return S_OK;
}

HRESULT Buffer::Unlock(void* /*data*/) {
    std::lock_guard lock(core_->mutex);
    if (!state_->locked) return DSERR_INVALIDCALL;
    state_->locked = false;
    --state_->data->locks;
    return S_OK;
}

HRESULT Buffer::Play(uint32_t flags) {
    std::lock_guard lock(core_->mutex);
    // The primary buffer accepts Play but has no samples to play.
    if (state_->primary) return S_OK;
    state_->playing = true;
    state_->looping = (flags & kPlayLooping) != 0;
    return S_OK;
}

HRESULT Buffer::Stop() {
    std::lock_guard lock(core_->mutex);
    state_->playing = false;
    return S_OK;
}

HRESULT Buffer::GetStatus(uint32_t* status) const {
    if (!status) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    *status = 0;
    // The looping bit is reported only together with playing.
    if (state_->playing) *status |= kStatusPlaying | (state_->looping ? kStatusLooping : 0);
    return S_OK;
}

HRESULT Buffer::SetVolume(int32_t volume) {
    if (volume < kVolumeMin || volume > kVolumeMax) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    state_->volume = volume;
    return S_OK;
}

HRESULT Buffer::GetVolume(int32_t* volume) const {
    if (!volume) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    *volume = state_->volume;
    return S_OK;
}

HRESULT Buffer::SetPan(int32_t pan) {
    if (pan < kPanLeft || pan > kPanRight) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    if (state_->primary) return DSERR_CONTROLUNAVAIL;
    state_->pan = pan;
    return S_OK;
}

HRESULT Buffer::GetPan(int32_t* pan) const {
    if (!pan) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    *pan = state_->pan;
    return S_OK;
}

HRESULT Buffer::SetFrequency(uint32_t hz) {
    std::lock_guard lock(core_->mutex);
    if (state_->primary) return DSERR_CONTROLUNAVAIL;
    // Zero restores the format's own sample rate.
    if (hz == 0) hz = state_->format.samplesPerSec;
    if (hz < kFrequencyMin || hz > kFrequencyMax) return E_INVALIDARG;
    state_->frequency = hz;
    return S_OK;
}

HRESULT Buffer::GetFrequency(uint32_t* hz) const {
    if (!hz) return E_INVALIDARG;
    std::lock_guard lock(core_->mutex);
    if (state_->primary) return DSERR_CONTROLUNAVAIL;
    *hz = state_->frequency;
    return S_OK;
}

HRESULT Buffer::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
    std::lock_guard lock(core_->mutex);
    if (state_->primary) return DSERR_INVALIDCALL;
    // The play position is truncated to a whole frame and turned into bytes; the write position is
    // reported as the same value.
    const uint32_t bytes = static_cast<uint32_t>(state_->position) * state_->format.blockAlign;
    if (play) *play = bytes;
    if (write) *write = bytes;
    return S_OK;
}

HRESULT Buffer::SetCurrentPosition(uint32_t play) {
    std::lock_guard lock(core_->mutex);
    if (state_->primary || play >= state_->data->size()) return E_INVALIDARG;
    // Byte offsets are rounded down to a frame: byte 7 in 16-bit stereo (block 4) becomes frame 1.
    state_->position = static_cast<double>(play / state_->format.blockAlign);
    return S_OK;
}

uint32_t Buffer::BufferBytes() const {
    std::lock_guard lock(core_->mutex);
    return state_->data ? static_cast<uint32_t>(state_->data->size()) : 0;
}

// Only the primary buffer takes a format, and only its rate is used: it becomes the mix rate
// unless an SDL output has fixed it.
HRESULT Buffer::SetFormat(const WaveFormat& format) {
    std::lock_guard lock(core_->mutex);
    if (!state_->primary) return DSERR_INVALIDCALL;
    if (format.formatTag != kFormatPcm || format.samplesPerSec < kFrequencyMin ||
        format.samplesPerSec > kFrequencyMax)
        return E_INVALIDARG;
    state_->format = format;
    if (!core_->fixedRate) core_->outputRate = format.samplesPerSec;
    return S_OK;
}

// ---- Device ----------------------------------------------------------------------------------

namespace {
bool ValidPcm(const WaveFormat& f) {
    if (f.formatTag != kFormatPcm) return false;
    if (f.channels != 1 && f.channels != 2) return false;
    if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
    if (f.samplesPerSec < kFrequencyMin || f.samplesPerSec > kFrequencyMax) return false;
    // The block size must match the channels and sample size, such as 4 bytes for 16-bit stereo.
    return f.blockAlign == f.channels * f.bitsPerSample / 8;
}

// The SDL output's streams. Lock order: the bus, then a source's own lock (taken inside RenderInto);
// the device's lock is never held together with the bus.
struct StreamBus {
    std::mutex mutex;
    const DeviceCore* output = nullptr; // the device whose SDL output mixes the streams
    std::vector<StreamSource*> sources;
    std::vector<int16_t> scratch;
};
StreamBus& Bus() {
    // Never destroyed: streams held by static objects detach from it at the program's very end.
    static StreamBus* bus = new StreamBus;
    return *bus;
}

void SdlCallback(void* userdata, Uint8* stream, int len) {
    auto* core = static_cast<DeviceCore*>(userdata);
    auto* out = reinterpret_cast<int16_t*>(stream);
    // The device was opened as 16-bit stereo, so each frame is 4 bytes.
    const size_t frames = static_cast<size_t>(len) / 4;
    {
        std::lock_guard lock(core->mutex);
        // The device's lock is released before the bus lock is taken, following the bus's lock
        // order.
        core->MixLocked(out, frames);
    }
    StreamBus& bus = Bus();
    std::lock_guard lock(bus.mutex);
    // Streams are added only into the output the bus belongs to, so another SDL device's callback
    // mixes buffers alone.
    if (bus.output != core) return;
    bus.scratch.resize(frames * 2);
    for (StreamSource* source : bus.sources) {
        source->RenderInto(bus.scratch.data(), frames);
        for (size_t i = 0; i < frames * 2; ++i)
            out[i] =
                static_cast<int16_t>(std::clamp(int32_t(out[i]) + int32_t(bus.scratch[i]), -32768, 32767));
    }
}
} // namespace

uint32_t AttachStream(StreamSource* source) {
    StreamBus& bus = Bus();
    std::lock_guard lock(bus.mutex);
    // Returns 0, with nothing attached, when no SDL output exists or the source is null.
    if (!bus.output || !source) return 0;
    bus.sources.push_back(source);
    return bus.output->outputRate; // fixed for an SDL output
}

void DetachStream(StreamSource* source) {
    StreamBus& bus = Bus();
    std::lock_guard lock(bus.mutex);
    std::erase(bus.sources, source);
}

HRESULT CreateDevice(Output output, std::unique_ptr<Device>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    std::unique_ptr<Device> device(new Device());
    device->core_ = std::make_shared<DeviceCore>();
    if (output == Output::Sdl) {
        // Each Sdl device starts its own count of the audio subsystem; the destructor ends it, as
        // does the failure path below.
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
        SDL_AudioSpec want{}, have{};
        want.freq = kSdlRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = SdlCallback;
        want.userdata = device->core_.get();
        const SDL_AudioDeviceID id =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
        if (id == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return DSERR_NODRIVER;
        }
        // The granted rate is used from now on, so buffers resample to what the hardware really
        // plays.
        device->core_->outputRate = static_cast<uint32_t>(have.freq);
        device->core_->fixedRate = true;
        device->sdlDevice_ = id;
        {
            std::lock_guard lock(Bus().mutex);
            // The bus now follows the newest Sdl device, replacing any earlier one.
            Bus().output = device->core_.get();
        }
        // SDL opens the device paused; unpausing starts the callbacks only after the bus is set
        // and the core is ready.
        SDL_PauseAudioDevice(id, 0);
    }
    *out = std::move(device);
    return S_OK;
}

Device::~Device() {
    if (sdlDevice_ != 0) {
        {
            // Streams still attached fall silent until another device opens an SDL output.
            std::lock_guard lock(Bus().mutex);
            if (Bus().output == core_.get()) Bus().output = nullptr;
        }
        // Closing the device ends its callbacks before the core, which the callback uses as
        // userdata, can go away with this Device.
        SDL_CloseAudioDevice(sdlDevice_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

HRESULT Device::SetCooperativeLevel(void*, int32_t level) {
    return level >= 1 && level <= 3 ? S_OK : E_INVALIDARG;
}

HRESULT Device::CreateBuffer(const BufferDesc& desc, std::shared_ptr<Buffer>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    // The description must give exactly this size, or it is refused.
    if (desc.size != 36) return E_INVALIDARG;
    auto state = std::make_unique<Buffer::State>();
    if (desc.flags & kBufferPrimary) {
        // A primary buffer gets an empty data block and no format, so calls that read its data see
        // zero bytes.
        if (desc.bufferBytes != 0 || desc.format) return E_INVALIDARG;
        state->primary = true;
        state->data = std::make_shared<SharedSamples>();
    } else {
        if (!desc.format || !ValidPcm(*desc.format)) return E_INVALIDARG;
        if (desc.bufferBytes < kBufferBytesMin || desc.bufferBytes > kBufferBytesMax) return E_INVALIDARG;
        state->format = *desc.format;
        state->frequency = desc.format->samplesPerSec;
        try {
            state->data = std::make_shared<SharedSamples>();
            // Samples start as zero bytes, which is silence for 16-bit data; for unsigned 8-bit
            // data silence is 128.
            state->data->bytes.assign(desc.bufferBytes, uint8_t(0));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    out->reset(new Buffer(core_, std::move(state)));
    return S_OK;
}

HRESULT Device::DuplicateBuffer(const std::shared_ptr<Buffer>& original, std::shared_ptr<Buffer>* out) {
    if (!out) return E_INVALIDARG;
    out->reset();
    // Buffers from another device and the primary buffer cannot be duplicated.
    if (!original || original->core_ != core_ || original->state_->primary) return E_INVALIDARG;
    auto state = std::make_unique<Buffer::State>();
    {
        std::lock_guard lock(core_->mutex);
        const Buffer::State& src = *original->state_;
        // The duplicate shares the samples but starts stopped at position 0, keeping only format,
        // volume, pan and frequency.
        state->data = src.data;
        state->format = src.format;
        state->volume = src.volume;
        state->pan = src.pan;
        state->frequency = src.frequency;
    }
    out->reset(new Buffer(core_, std::move(state)));
    return S_OK;
}

uint32_t Device::OutputRate() const {
    std::lock_guard lock(core_->mutex);
    return core_->outputRate;
}

// Renders frames on the caller's thread, the only way sound is produced for outputs that open no
// SDL device.
void Device::Mix(int16_t* out, size_t frames) {
    std::lock_guard lock(core_->mutex);
    core_->MixLocked(out, frames);
}

size_t Device::BufferCount() const {
    std::lock_guard lock(core_->mutex);
    return core_->buffers.size();
}

} // namespace plat::audio
