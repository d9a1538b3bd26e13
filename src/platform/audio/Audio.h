// Sample playback: a software mixer with the voice model the sound system is written against.
//
// A device mixes any number of buffers into a 16-bit stereo output. Each buffer holds PCM sample data
// (8 or 16 bit, mono or stereo, any rate) and has its own play position, volume, pan, frequency and
// status; duplicates share the sample data of the buffer they were made from. Volume is attenuation in
// hundredths of a decibel (-10000 silent .. 0 full), pan is -10000 (left only) .. 10000 (right only) as
// attenuation of the opposite channel, frequency is the playback rate in Hz.
//
// Output goes to an SDL audio device, or to nothing: a null-output device mixes only when its owner
// calls Mix, so tests can check the mixed samples exactly.
#pragma once

#include "platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat::audio {

struct WaveFormat {
    uint16_t formatTag = 0; // 1 = PCM, the only one the mixer plays
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
};

inline constexpr uint16_t kFormatPcm = 1;

// Buffer description flags (the values the sound system's data uses).
inline constexpr uint32_t kBufferPrimary = 0x1;
inline constexpr uint32_t kBufferStatic = 0x2;
inline constexpr uint32_t kBufferCtrlFrequency = 0x20;
inline constexpr uint32_t kBufferCtrlPan = 0x40;
inline constexpr uint32_t kBufferCtrlVolume = 0x80;
inline constexpr uint32_t kBufferCtrlPositionNotify = 0x100;
inline constexpr uint32_t kBufferGetCurrentPosition2 = 0x10000;

inline constexpr uint32_t kStatusPlaying = 0x1;
inline constexpr uint32_t kStatusLooping = 0x4;

inline constexpr uint32_t kPlayLooping = 0x1;
inline constexpr uint32_t kLockEntireBuffer = 0x2;

inline constexpr int32_t kVolumeMin = -10000;
inline constexpr int32_t kVolumeMax = 0;
inline constexpr int32_t kPanLeft = -10000;
inline constexpr int32_t kPanRight = 10000;
inline constexpr uint32_t kFrequencyMin = 100;
inline constexpr uint32_t kFrequencyMax = 200000;
inline constexpr uint32_t kBufferBytesMin = 4;
inline constexpr uint32_t kBufferBytesMax = 0x0FFFFFFF;

inline constexpr int32_t kCooperativePriority = 2;

struct BufferDesc {
    uint32_t size = 36;
    uint32_t flags = 0;
    uint32_t bufferBytes = 0;
    const WaveFormat* format = nullptr;
};

// Linear gain of an attenuation in hundredths of a decibel (10^(v / 2000)); -10000 and below are 0.
float VolumeToGain(int32_t hundredthsDb);
// Left and right gains of a pan value.
void PanToGains(int32_t pan, float& left, float& right);

struct DeviceCore;

class Buffer {
public:
    ~Buffer();
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Sample data access: the whole buffer (kLockEntireBuffer) or a range; one lock at a time.
    HRESULT Lock(uint32_t offset, uint32_t bytes, void** data, uint32_t* lockedBytes, uint32_t flags);
    HRESULT Unlock(void* data);

    HRESULT Play(uint32_t flags);
    HRESULT Stop();
    HRESULT GetStatus(uint32_t* status) const;
    HRESULT SetVolume(int32_t volume);
    HRESULT GetVolume(int32_t* volume) const;
    HRESULT SetPan(int32_t pan);
    HRESULT GetPan(int32_t* pan) const;
    HRESULT SetFrequency(uint32_t hz); // 0 restores the format's rate
    HRESULT GetFrequency(uint32_t* hz) const;
    // Play and write cursors in bytes.
    HRESULT GetCurrentPosition(uint32_t* play, uint32_t* write) const;
    HRESULT SetCurrentPosition(uint32_t play);
    uint32_t BufferBytes() const;
    // The primary buffer only: the output format hint (a null output mixes at its rate).
    HRESULT SetFormat(const WaveFormat& format);

private:
    friend class Device;
    friend struct DeviceCore;
    struct State;
    explicit Buffer(std::shared_ptr<DeviceCore> core, std::unique_ptr<State> state);
    std::shared_ptr<DeviceCore> core_;
    std::unique_ptr<State> state_;
};

enum class Output {
    Sdl,  // the default SDL audio device
    Null, // nothing; the owner calls Mix
};

class Device {
public:
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    HRESULT SetCooperativeLevel(void* window, int32_t level);
    // A primary buffer (kBufferPrimary) or a sound buffer of bufferBytes of the given PCM format.
    HRESULT CreateBuffer(const BufferDesc& desc, std::shared_ptr<Buffer>* out);
    // A buffer sharing the sample data of `original`, stopped at position 0 with the original's volume,
    // pan and frequency.
    HRESULT DuplicateBuffer(const std::shared_ptr<Buffer>& original, std::shared_ptr<Buffer>* out);

    uint32_t OutputRate() const;
    // Mixes `frames` stereo frames into `out` (interleaved, left first) and advances every playing
    // buffer. Only for a null output; an SDL output calls it from its own thread.
    void Mix(int16_t* out, size_t frames);
    // Number of buffers alive (primary excluded).
    size_t BufferCount() const;

private:
    friend HRESULT CreateDevice(Output output, std::unique_ptr<Device>* out);
    Device() = default;
    std::shared_ptr<DeviceCore> core_;
    uint32_t sdlDevice_ = 0;
};

// Streams (music, speech, a film's sound track) play through the same SDL output as the buffers: some
// outputs offer only their default device, and that can be open once per process. A source renders
// stereo 16-bit frames at the output's rate on the output's thread; they are added into the mix.
class StreamSource {
public:
    virtual ~StreamSource() = default;
    // Fills `frames` stereo frames (silence when it has nothing to play).
    virtual void RenderInto(int16_t* out, size_t frames) = 0;
};
// Joins the SDL output of the open device: its rate, or 0 when no device has an SDL output (the caller
// then plays by other means). A source that joined is called until DetachStream returns.
uint32_t AttachStream(StreamSource* source);
void DetachStream(StreamSource* source);

// Which output CreateDevice uses when asked for the default one; tests set Null.
void SetDefaultOutput(Output output);
Output DefaultOutput();

HRESULT CreateDevice(Output output, std::unique_ptr<Device>* out);
inline HRESULT CreateDevice(std::unique_ptr<Device>* out) {
    return CreateDevice(DefaultOutput(), out);
}

} // namespace plat::audio
