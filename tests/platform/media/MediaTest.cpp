// vael: threaded (these tests start threads; ThreadSanitizer runs them)
#include "platform/media/Media.h"

#include "platform/Binary.h"
#include "platform/Fs.h"
#include "support/TempDir.h"
#include "platform/testsupport/MediaEncoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace plat::media;

// Shared by the written files and the manual output, so a position in seconds is a sample count
// divided by it: 5000 samples end at 5000 / 22050 ≈ 0.2268 s.
constexpr uint32_t kRate = 22050;

// A 16-bit mono PCM WAVE file.
std::vector<uint8_t> Wave(const std::vector<int16_t>& samples, uint32_t rate = kRate) {
    plat::BinaryWriter w;
    // Two bytes for each 16-bit sample; the data chunk length and the RIFF length are both built
    // from it.
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    w.WriteBytes("RIFF", 4);
    // 36 is the bytes after this field up to the samples: 4 for "WAVE", 8 + 16 for the fmt chunk
    // and 8 for the data chunk header.
    w.U32(36 + bytes);
    w.WriteBytes("WAVEfmt ", 8);
    // fmt fields in WAVE order: chunk length 16, PCM tag 1, one channel, the rate, bytes a second
    // (rate × 2), block align 2 and 16 bits a sample.
    w.U32(16);
    w.U16(1);
    w.U16(1);
    w.U32(rate);
    w.U32(rate * 2);
    w.U16(2);
    w.U16(16);
    w.WriteBytes("data", 4);
    w.U32(bytes);
    for (int16_t s : samples)
        w.I16(s);
    return w.Buffer();
}

// Samples start at -10000 and rise by 7 (i = 1 gives -9993), repeating after 20000, so neighbours
// differ and a one-sample shift makes a comparison fail.
std::vector<int16_t> Ramp(size_t count) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>((i * 7) % 20000 - 10000);
    return s;
}

std::vector<int16_t> Sine(size_t count, double hz, double amplitude, uint32_t rate = kRate) {
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
    return s;
}

// Left channel of `frames` rendered frames.
std::vector<int16_t> RenderLeft(AudioStream& stream, size_t frames, std::vector<int16_t>* right = nullptr) {
    std::vector<int16_t> out(frames * 2);
    stream.Render(out.data(), frames);
    std::vector<int16_t> left(frames);
    if (right) right->resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        left[i] = out[i * 2];
        if (right) (*right)[i] = out[i * 2 + 1];
    }
    return left;
}

double Position(const AudioStream& stream) {
    // Starts at -1, so a failed call shows as -1 as well as failing the EXPECT.
    double p = -1;
    EXPECT_EQ(stream.GetCurrentPosition(&p), S_OK);
    return p;
}

class MediaStream : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Each test drives playback itself through Render at kRate, and TearDown switches manual
    // output off again.
    void SetUp() override { SetManualOutput(true, kRate); }
    void TearDown() override { SetManualOutput(false); }
    std::wstring Path(const std::string& name) const { return plat::fs::FromNative(dir.Path() + "/" + name); }
};

TEST_F(MediaStream, DecodesAWaveFileExactlyToBothSidesAndEndsAtItsStopTime) {
    const auto samples = Ramp(5000);
    dir.Write("Track.wav", Wave(samples));
    AudioStream stream;
    // The file was written as Track.wav, so this opens only if the name is matched ignoring case.
    ASSERT_EQ(stream.Open(Path("TRACK.WAV")), S_OK); // found ignoring case
    State state;
    ASSERT_EQ(stream.GetState(10, &state), S_OK);
    EXPECT_EQ(state, State::Stopped);
    // Stopped: silence and no progress.
    EXPECT_EQ(RenderLeft(stream, 10), std::vector<int16_t>(10, 0));
    EXPECT_EQ(Position(stream), 0.0);

    ASSERT_EQ(stream.Run(), S_OK);
    std::vector<int16_t> right;
    // 6000 frames are 1000 more than the file holds, so the frames after the end can be checked
    // for silence.
    const auto left = RenderLeft(stream, 6000, &right);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), left.begin()));
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), right.begin()));
    EXPECT_EQ(left[5000], 0);
    // The position stops at the last sample, 5000 / 22050, not at the 6000 frames rendered.
    EXPECT_DOUBLE_EQ(Position(stream), 5000.0 / kRate);
    double stop = 0, duration = 0;
    ASSERT_EQ(stream.GetStopTime(&stop), S_OK);
    ASSERT_EQ(stream.GetDuration(&duration), S_OK);
    EXPECT_DOUBLE_EQ(stop, 5000.0 / kRate);
    EXPECT_DOUBLE_EQ(duration, stop);
    // The end does not stop the stream: it stays running at its end.
    stream.GetState(10, &state);
    EXPECT_EQ(state, State::Running);

    // Rewinding plays it again from the start.
    ASSERT_EQ(stream.SetCurrentPosition(0.0), S_OK);
    EXPECT_EQ(RenderLeft(stream, 100), std::vector<int16_t>(samples.begin(), samples.begin() + 100));
}

TEST_F(MediaStream, SeekPauseStopTimeVolumeAndBalance) {
    const auto samples = Ramp(22050);
    dir.Write("a.wav", Wave(samples));
    AudioStream stream;
    ASSERT_EQ(stream.Open(Path("a.wav")), S_OK);
    // 0.5 s × 22050 = sample 11025, so the first 50 frames are samples 11025 to 11074.
    ASSERT_EQ(stream.SetCurrentPosition(0.5), S_OK);
    ASSERT_EQ(stream.Run(), S_OK);
    auto left = RenderLeft(stream, 50);
    EXPECT_EQ(left, std::vector<int16_t>(samples.begin() + 11025, samples.begin() + 11075));

    ASSERT_EQ(stream.Pause(), S_OK);
    EXPECT_EQ(RenderLeft(stream, 50), std::vector<int16_t>(50, 0));
    // Pause keeps the position after the 50 frames played: 11025 + 50 = 11075.
    EXPECT_DOUBLE_EQ(Position(stream), 11075.0 / kRate);
    ASSERT_EQ(stream.Stop(), S_OK);
    ASSERT_EQ(stream.Run(), S_OK); // a stop keeps the position
    EXPECT_EQ(RenderLeft(stream, 1)[0], samples[11075]);

    // Playback holds at the stop time although the stream still runs.
    ASSERT_EQ(stream.SetStopTime(11100.0 / kRate), S_OK);
    // Rendering resumes at 11076, after the single frame above, so left[23] is sample 11099, the
    // last one before the stop time, and left[24] is silence.
    left = RenderLeft(stream, 100);
    EXPECT_EQ(left[23], samples[11099]);
    EXPECT_EQ(left[24], 0);
    EXPECT_DOUBLE_EQ(Position(stream), 11100.0 / kRate);

    ASSERT_EQ(stream.SetStopTime(1.0), S_OK);
    // -2000 gives a factor of 0.1, which is -20 dB, so the unit is a hundredth of a decibel; the
    // balance takes the right side down to 0.01.
    ASSERT_EQ(stream.SetVolume(-2000), S_OK);
    ASSERT_EQ(stream.SetBalance(-2000), S_OK); // right side attenuated by 20 dB more
    std::vector<int16_t> right;
    left = RenderLeft(stream, 1, &right);
    // Playback held at 11100 while the stop time was in force, so this frame is sample 11100.
    EXPECT_NEAR(left[0], samples[11100] * 0.1, 1.0);
    EXPECT_NEAR(right[0], samples[11100] * 0.01, 1.0);
    EXPECT_EQ(stream.SetVolume(1), E_INVALIDARG);
}

TEST_F(MediaStream, FailedOpensLeaveAStreamThatAnswersFalse) {
    // 300 bytes that are not audio, with an .ogg name.
    dir.Write("noise.ogg", std::string(300, 'x'));
    AudioStream stream;
    EXPECT_TRUE(Failed(stream.Open(Path("missing.ogg"))));
    EXPECT_TRUE(Failed(stream.Open(Path("noise.ogg"))));
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_TRUE(Failed(stream.Run()));
    double p = 0;
    EXPECT_TRUE(Failed(stream.GetCurrentPosition(&p)));
    State state;
    EXPECT_TRUE(Failed(stream.GetState(10, &state)));
}

TEST_F(MediaStream, PlaylistsCannotReachOtherFiles) {
    dir.Write("real.wav", Wave(Ramp(2000)));
    // Playlist and concat texts under audio extensions that name a file which opens by itself; the
    // final Open shows the refusals come from the listing, not from the target.
    dir.Write("list.ogg",
              "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\n" + dir.Path() + "/real.wav\n#EXT-X-ENDLIST\n");
    dir.Write("concat.mp3", "ffconcat version 1.0\nfile '" + dir.Path() + "/real.wav'\n");
    AudioStream stream;
    EXPECT_TRUE(Failed(stream.Open(Path("list.ogg"))));
    EXPECT_TRUE(Failed(stream.Open(Path("concat.mp3"))));
    EXPECT_EQ(stream.Open(Path("real.wav")), S_OK);
}

// Sum of squares over sum of squares: how much of the tone's energy the decode kept.
double EnergyRatio(const std::vector<int16_t>& decoded, const std::vector<int16_t>& original) {
    // The decoded side includes the silence after the end, which adds nothing, so the extra frames
    // rendered do not skew the ratio.
    double a = 0, b = 0;
    for (int16_t s : decoded)
        a += double(s) * s;
    for (int16_t s : original)
        b += double(s) * s;
    return a / b;
}

// Counts changes of sign between neighbours: a 440 Hz tone crosses zero twice a cycle, 880 times
// in one second.
int ZeroCrossings(const std::vector<int16_t>& s) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n;
}

TEST_F(MediaStream, OggVorbisAndMp3MadeHereDecodeToTheSameTone) {
    const auto tone = Sine(kRate, 440.0, 12000.0); // one second
    struct Case {
        const char* codec;
        const char* file;
    };
    int tried = 0;
    // Codecs without an encoder are skipped; tried lets the final check fail if both were skipped.
    for (const Case c : {Case{"libvorbis", "tone.ogg"}, Case{"libmp3lame", "tone.mp3"}}) {
        if (!HasEncoder(c.codec)) continue;
        ++tried;
        ASSERT_TRUE(EncodeAudioFile(Path(c.file), c.codec, tone.data(), tone.size(), 1, kRate)) << c.file;
        AudioStream stream;
        ASSERT_EQ(stream.Open(Path(c.file)), S_OK) << c.file;
        ASSERT_EQ(stream.Run(), S_OK);
        std::vector<int16_t> right;
        // 33075 frames (1.5 s) run past the one-second tone, so the whole decode, with its
        // padding, lands in left.
        const auto left = RenderLeft(stream, kRate * 3 / 2, &right);
        const double end = Position(stream);
        EXPECT_GT(end, 0.98) << c.file; // encoders trim or pad a little at the ends
        EXPECT_LT(end, 1.1) << c.file;
        double stop = 0;
        stream.GetStopTime(&stop);
        EXPECT_GE(end, stop) << c.file;
        EXPECT_NEAR(EnergyRatio(left, tone), 1.0, 0.1) << c.file;
        EXPECT_NEAR(ZeroCrossings(left), 880, 20) << c.file;
        // A mono file is played the same on both sides.
        EXPECT_EQ(left, right) << c.file;
    }
    EXPECT_GT(tried, 0) << "no Ogg Vorbis or MP3 encoder available";
}

} // namespace
