// vael: threaded (these tests start threads; ThreadSanitizer runs them)
// vael: no-unity (using-directives that clash with its neighbours)
#include "platform/audio/Audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace plat::audio;

// blockAlign is bytes per frame and avgBytesPerSec is rate times that, so Pcm(2, 22050, 16) gives
// 4 and 88200.
WaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.formatTag = kFormatPcm;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.avgBytesPerSec = rate * f.blockAlign;
    return f;
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions returning
// void.
std::unique_ptr<Device> NullDevice() {
    std::unique_ptr<Device> device;
    EXPECT_EQ(CreateDevice(Output::Null, &device), S_OK);
    return device;
}

// A 16-bit buffer filled with the given samples.
std::shared_ptr<Buffer> Make16(Device& device, const WaveFormat& format,
                               const std::vector<int16_t>& samples) {
    BufferDesc desc;
    desc.flags = kBufferStatic | kBufferCtrlVolume | kBufferCtrlPan | kBufferCtrlFrequency;
    // Two bytes per 16-bit sample, so 100 samples make a 200-byte buffer.
    desc.bufferBytes = static_cast<uint32_t>(samples.size() * 2);
    desc.format = &format;
    std::shared_ptr<Buffer> buffer;
    EXPECT_EQ(device.CreateBuffer(desc, &buffer), S_OK);
    if (!buffer) return nullptr;
    void* data = nullptr;
    uint32_t bytes = 0;
    // A zero offset and size with kLockEntireBuffer locks the whole buffer, and the reported byte
    // count bounds the copy.
    EXPECT_EQ(buffer->Lock(0, 0, &data, &bytes, kLockEntireBuffer), S_OK);
    std::memcpy(data, samples.data(), bytes);
    EXPECT_EQ(buffer->Unlock(data), S_OK);
    return buffer;
}

// The output is interleaved stereo, two int16 slots per frame: even indices are left and odd ones
// are right.
std::vector<int16_t> Mix(Device& device, size_t frames) {
    std::vector<int16_t> out(frames * 2);
    device.Mix(out.data(), frames);
    return out;
}

bool Playing(const Buffer& buffer) {
    uint32_t status = 0;
    EXPECT_EQ(buffer.GetStatus(&status), S_OK);
    return (status & kStatusPlaying) != 0;
}

// Gain is 10^(value/2000): -2000 gives 0.1 and -600 gives about 0.501, while -10000 maps to
// exactly 0. A positive pan attenuates only the left side by its amount.
TEST(AudioMixer, VolumeAndPanAreAttenuationInHundredthsOfADecibel) {
    EXPECT_EQ(VolumeToGain(0), 1.0f);
    EXPECT_EQ(VolumeToGain(-10000), 0.0f);
    EXPECT_NEAR(VolumeToGain(-2000), 0.1f, 1e-6);
    EXPECT_NEAR(VolumeToGain(-600), 0.501187f, 1e-5);
    float l = 0, r = 0;
    PanToGains(2000, l, r);
    EXPECT_NEAR(l, 0.1f, 1e-6);
    EXPECT_EQ(r, 1.0f);
    PanToGains(-10000, l, r);
    EXPECT_EQ(l, 1.0f);
    EXPECT_EQ(r, 0.0f);
}

TEST(AudioMixer, MixesMonoToBothSidesWithVolumeAndPan) {
    auto device = NullDevice();
    // A half-scale mono sample at volume 0 reaches both sides unchanged.
    auto buffer = Make16(*device, Pcm(1, 22050, 16), std::vector<int16_t>(100, 16384));
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->Play(0), S_OK);
    auto out = Mix(*device, 4);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], 16384);

    ASSERT_EQ(buffer->SetVolume(-2000), S_OK);
    ASSERT_EQ(buffer->SetPan(10000), S_OK);
    // 16384 × 0.1 is 1638.4, which lands on 1638 in the int16 output.
    out = Mix(*device, 4);
    EXPECT_EQ(out[0], 0);    // left fully attenuated
    EXPECT_EQ(out[1], 1638); // 16384 x 0.1
    // Volume above 0 and pan beyond 10000 are out of range.
    EXPECT_EQ(buffer->SetVolume(1), E_INVALIDARG);
    EXPECT_EQ(buffer->SetPan(10001), E_INVALIDARG);
}

// The owner writes its sample data while the mixer plays a duplicate of it on another thread: no
// sharer is read while the data is locked (ThreadSanitizer checks the threaded half), and what was
// written is heard through the duplicate once unlocked.
TEST(AudioMixer, DuplicateIsNotMixedWhileItsSharedDataIsLocked) {
    auto device = NullDevice();
    auto original = Make16(*device, Pcm(1, 22050, 16), std::vector<int16_t>(64, 1000));
    ASSERT_TRUE(original);
    std::shared_ptr<Buffer> dup;
    // The duplicate shares the original's sample data, so locking the original affects what the
    // duplicate plays.
    ASSERT_EQ(device->DuplicateBuffer(original, &dup), S_OK);
    ASSERT_EQ(dup->Play(kPlayLooping), S_OK);

    void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(original->Lock(0, 0, &data, &bytes, kLockEntireBuffer), S_OK);
    // Mixes one frame, whose left slot stays 0 while the shared data is locked.
    EXPECT_EQ(Mix(*device, 1)[0], 0); // silent while the original is locked
    for (uint32_t i = 0; i < bytes / 2; ++i)
        static_cast<int16_t*>(data)[i] = 2000;
    ASSERT_EQ(original->Unlock(data), S_OK);
    EXPECT_EQ(Mix(*device, 1)[0], 2000);

    // A buffer released while locked does not keep its sharers silent.
    {
        std::shared_ptr<Buffer> other;
        ASSERT_EQ(device->DuplicateBuffer(original, &other), S_OK);
        // This lock is never unlocked; leaving the scope destroys the buffer that still holds it.
        ASSERT_EQ(other->Lock(0, 0, &data, &bytes, kLockEntireBuffer), S_OK);
    }
    EXPECT_EQ(Mix(*device, 1)[0], 2000);

    std::atomic<bool> done{false};
    // Mixes continuously on a second thread, so the locks and writes below overlap real mixing.
    std::thread mixer([&] {
        std::vector<int16_t> out(64 * 2);
        while (!done)
            device->Mix(out.data(), 64);
    });
    for (int round = 0; round < 200; ++round) {
        // Stops on a failed lock instead of writing through an invalid pointer, which leaves the
        // final check to fail.
        if (original->Lock(0, 0, &data, &bytes, kLockEntireBuffer) != S_OK) break;
        for (uint32_t i = 0; i < bytes / 2; ++i)
            static_cast<int16_t*>(data)[i] = static_cast<int16_t>(round);
        EXPECT_EQ(original->Unlock(data), S_OK);
    }
    done = true;
    mixer.join();
    // The last round wrote 199 into every sample, so the looping duplicate reads 199 at whatever
    // position it reached.
    EXPECT_EQ(Mix(*device, 1)[0], 199);
}

TEST(AudioMixer, EightBitStereoAndSumOfVoicesClipped) {
    auto device = NullDevice();
    const WaveFormat f = Pcm(2, 22050, 8);
    BufferDesc desc;
    desc.flags = kBufferStatic;
    desc.bufferBytes = 8;
    desc.format = &f;
    std::shared_ptr<Buffer> a;
    ASSERT_EQ(device->CreateBuffer(desc, &a), S_OK);
    void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(a->Lock(0, 0, &data, &bytes, kLockEntireBuffer), S_OK);
    // 8-bit PCM is unsigned around 0x80, so 0xC0 is +64/128, or +0.5, and mixes to 16384 in
    // 16-bit.
    const uint8_t pcm[8] = {0x80, 0xC0, 0x80, 0xC0, 0x80, 0xC0, 0x80, 0xC0}; // left 0, right +0.5
    std::memcpy(data, pcm, 8);
    a->Unlock(data);
    std::shared_ptr<Buffer> b, c;
    ASSERT_EQ(device->DuplicateBuffer(a, &b), S_OK);
    ASSERT_EQ(device->DuplicateBuffer(a, &c), S_OK);
    a->Play(0);
    auto out = Mix(*device, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 16384);
    // b and c start at frame 0 while a is at frame 1. Every frame holds the same values, so all
    // three add up.
    b->Play(0);
    c->Play(0);
    // Three voices at +0.5 from the start of b and c: 0.5 + 0.5 + 0.5 clips at full scale.
    out = Mix(*device, 1);
    EXPECT_EQ(out[1], 32767);
}

TEST(AudioMixer, DuplicatesShareDataButKeepTheirOwnStateAndStop) {
    auto device = NullDevice();
    auto original = Make16(*device, Pcm(1, 22050, 16), std::vector<int16_t>(10, 1000));
    ASSERT_TRUE(original);
    // Set before duplicating, so the duplicates' starting volume shows they copy it.
    ASSERT_EQ(original->SetVolume(-1000), S_OK);
    std::shared_ptr<Buffer> once, looped;
    ASSERT_EQ(device->DuplicateBuffer(original, &once), S_OK);
    ASSERT_EQ(device->DuplicateBuffer(original, &looped), S_OK);
    int32_t volume = 0;
    ASSERT_EQ(once->GetVolume(&volume), S_OK);
    EXPECT_EQ(volume, -1000); // taken over from the original
    // Back to 0 so the mixed values below are unattenuated sums.
    once->SetVolume(0);
    looped->SetVolume(0);
    // The original and both duplicates are counted.
    EXPECT_EQ(device->BufferCount(), 3u);

    // The shared data: a change through the original is heard through the duplicate.
    void* data = nullptr;
    uint32_t bytes = 0;
    ASSERT_EQ(original->Lock(0, 0, &data, &bytes, kLockEntireBuffer), S_OK);
    static_cast<int16_t*>(data)[0] = 3000;
    original->Unlock(data);

    ASSERT_EQ(once->Play(0), S_OK);
    ASSERT_EQ(looped->Play(kPlayLooping), S_OK);
    // Playing a duplicate leaves the original stopped.
    EXPECT_FALSE(Playing(*original));
    uint32_t status = 0;
    looped->GetStatus(&status);
    EXPECT_EQ(status, kStatusPlaying | kStatusLooping);
    auto out = Mix(*device, 1);
    // Both voices read the 3000 written through the original: 3000 + 3000.
    EXPECT_EQ(out[0], 6000);
    // After 1 + 11 = 12 frames the one-shot voice has run past its ten samples. The looping voice
    // wrapped at 10 and sits on sample index 2, which holds 1000.
    Mix(*device, 11);
    EXPECT_FALSE(Playing(*once)); // ten frames played once
    EXPECT_TRUE(Playing(*looped));
    out = Mix(*device, 1);
    EXPECT_EQ(out[0], 1000); // only the looping voice, frame 2 of its third pass

    // Releasing the last reference to a duplicate removes it from the device's count.
    once.reset();
    EXPECT_EQ(device->BufferCount(), 2u);
    ASSERT_EQ(looped->Stop(), S_OK);
    EXPECT_FALSE(Playing(*looped));
}

TEST(AudioMixer, FrequencyResamplesWithInterpolation) {
    auto device = NullDevice(); // 22050 Hz output
    // An 11025 Hz source on a 22050 Hz output advances half a source frame per output frame. The
    // midpoints are interpolated linearly, giving 0, 500, 1000, 1500.
    auto buffer = Make16(*device, Pcm(1, 11025, 16), {0, 1000, 2000, 3000});
    ASSERT_TRUE(buffer);
    uint32_t hz = 0;
    ASSERT_EQ(buffer->GetFrequency(&hz), S_OK);
    EXPECT_EQ(hz, 11025u);
    buffer->Play(0);
    auto out = Mix(*device, 4);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 500);
    EXPECT_EQ(out[4], 1000);
    EXPECT_EQ(out[6], 1500);

    // At 44100 Hz each output frame advances two source frames: positions 0 and 2 read 0 and 2000.
    // Position 4 is past the 4-sample end, so the voice stops.
    ASSERT_EQ(buffer->SetFrequency(44100), S_OK);
    buffer->SetCurrentPosition(0);
    out = Mix(*device, 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 2000);
    EXPECT_EQ(out[4], 0); // ended after two output frames
    EXPECT_FALSE(Playing(*buffer));
    // 99 Hz is refused, and 0 restores the format's own rate.
    EXPECT_EQ(buffer->SetFrequency(99), E_INVALIDARG);
    ASSERT_EQ(buffer->SetFrequency(0), S_OK); // back to the format's rate
    buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 11025u);
}

TEST(AudioMixer, RefusesBuffersItCannotPlay) {
    auto device = NullDevice();
    struct Case {
        const char* what;
        WaveFormat format;
        uint32_t bytes;
    };
    WaveFormat badTag = Pcm(1, 22050, 16);
    badTag.formatTag = 3;
    WaveFormat badAlign = Pcm(2, 22050, 16);
    badAlign.blockAlign = 2;
    // Byte counts fit each format's frame size, so each case fails for its named defect alone: 99
    // bytes is 33 three-byte frames and 96 is 16 six-byte frames. The misaligned stereo format
    // claims 2 bytes per frame instead of 4.
    const Case cases[] = {
        {"float samples", badTag, 100},
        {"24-bit", Pcm(1, 22050, 24), 99},
        {"three channels", Pcm(3, 22050, 16), 96},
        {"block alignment", badAlign, 100},
        {"rate too low", Pcm(1, 50, 16), 100},
        {"too small", Pcm(1, 22050, 16), 2},
    };
    for (const Case& c : cases) {
        BufferDesc desc;
        desc.flags = kBufferStatic;
        desc.bufferBytes = c.bytes;
        desc.format = &c.format;
        std::shared_ptr<Buffer> buffer;
        EXPECT_EQ(device->CreateBuffer(desc, &buffer), E_INVALIDARG) << c.what;
        EXPECT_FALSE(buffer) << c.what;
    }
    BufferDesc primary;
    // A primary buffer takes no size or format, and SetFormat on it gives the device a rate hint.
    primary.flags = kBufferPrimary;
    std::shared_ptr<Buffer> p;
    ASSERT_EQ(device->CreateBuffer(primary, &p), S_OK);
    EXPECT_EQ(p->SetFormat(Pcm(2, 44100, 16)), S_OK);
    EXPECT_EQ(device->OutputRate(), 44100u); // a null output follows the hint
    std::shared_ptr<Buffer> dup;
    // Primary buffers cannot be duplicated.
    EXPECT_EQ(device->DuplicateBuffer(p, &dup), E_INVALIDARG);
}

TEST(AudioMixer, SdlOutputOpensOnTheDummyDriver) {
    std::unique_ptr<Device> device;
    ASSERT_EQ(CreateDevice(Output::Sdl, &device), S_OK);
    // A positive rate shows the SDL output actually opened.
    EXPECT_GT(device->OutputRate(), 0u);
    auto buffer = Make16(*device, Pcm(1, 22050, 16), std::vector<int16_t>(64, 100));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->Play(kPlayLooping), S_OK);
    EXPECT_TRUE(Playing(*buffer));
}

// A stream that counts its calls and renders a constant level.
struct CountingStream : StreamSource {
    std::atomic<int> calls{0};
    // Fills both channels of every frame. The counter is atomic because the output thread
    // increments it while the test reads it.
    void RenderInto(int16_t* out, size_t frames) override {
        std::fill(out, out + frames * 2, int16_t(1000));
        ++calls;
    }
};

TEST(AudioMixer, StreamsJoinTheSdlOutputUntilDetached) {
    CountingStream stream;
    // AttachStream returns the output rate, and 0 when no SDL output is open.
    EXPECT_EQ(AttachStream(&stream), 0u); // no output open yet
    std::unique_ptr<Device> device;
    ASSERT_EQ(CreateDevice(Output::Sdl, &device), S_OK);
    EXPECT_EQ(AttachStream(&stream), device->OutputRate());
    // Polls for up to 400 × 5 ms, or 2 s, until the output thread has rendered the stream twice.
    for (int i = 0; i < 400 && stream.calls < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(stream.calls.load(), 2); // the output's thread renders it beside the buffers
    DetachStream(&stream);
    // An unchanged count after 60 ms shows the detached stream is no longer rendered.
    const int after = stream.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(stream.calls.load(), after);
    // A null output mixes only its buffers.
    CountingStream other;
    // Once the SDL device is closed, attaching returns 0 again, and opening a null device does not
    // change that.
    device.reset();
    EXPECT_EQ(AttachStream(&other), 0u);
    auto null = NullDevice();
    EXPECT_EQ(AttachStream(&other), 0u);
}

} // namespace
