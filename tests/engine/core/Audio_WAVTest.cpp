/*
 * Tests the WAVE chunk parser and the CWaveFile loader. The first test builds RIFF byte streams in
 * memory with Riff and FmtBody and checks the status ParseWave returns for a table of intact and
 * damaged files. It then checks the parsed fields and that BuildWaveFile output reads back. The
 * WaveFile fixture runs each test from a bin folder inside a temporary directory, with a fresh
 * global HTML log and a Null audio device. Its tests load files through relative backslash paths,
 * then check buffer sharing between duplicates and the log text written for each kind of failure.
 */
#include "engine/core/Audio_WAV.h"

#include "engine/core/Html.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "support/TempDir.h"
#include "support/WaveFiles.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::ScopedCwd;
using testsupport::TempDir;

// One chunk for Riff to write: a four-character id, the body bytes, and an optional header size
// that may differ from the body so a test can lie about a chunk's length.
struct SChunk {
    std::string id;
    std::vector<uint8_t> body;
    int64_t declared = -1; // size written in the header; -1: the body's size
};

// Writes the six PCM format fields (tag 1, channels, 22050 Hz, byte rate, block align, bits), then
// resizes to size. 16 bytes is exactly those fields (2+2+4+4+2+2). 18 appends a zero extra-size
// field. 14 cuts off the bits field.
std::vector<uint8_t> FmtBody(uint16_t size, uint16_t channels = 1, uint16_t bits = 16) {
    plat::BinaryWriter w;
    w.U16(1);
    w.U16(channels);
    w.U32(22050);
    // Byte rate is rate × channels × bits / 8, e.g. 22050 × 1 × 16 / 8 = 44100 for the default
    // mono 16-bit body.
    w.U32(22050 * channels * bits / 8);
    w.U16(static_cast<uint16_t>(channels * bits / 8));
    w.U16(bits);
    auto b = w.Buffer();
    b.resize(size, 0);
    return b;
}

// A RIFF file of the given chunks, each padded to even length.
std::vector<uint8_t> Riff(const std::vector<SChunk>& chunks, const char* form = "WAVE",
                          const char* riff = "RIFF", int64_t riffSize = -1) {
    // The form type and chunks are gathered first, so the RIFF size can default to their exact
    // length.
    plat::BinaryWriter body;
    body.WriteBytes(form, 4);
    for (const auto& c : chunks) {
        body.WriteBytes(c.id.data(), 4);
        body.U32(static_cast<uint32_t>(c.declared >= 0 ? c.declared : int64_t(c.body.size())));
        body.WriteBytes(c.body.data(), c.body.size());
        // The pad byte is not counted in the chunk's declared size but is counted in the RIFF
        // size, as the format requires.
        if (c.body.size() & 1) body.U8(0);
    }
    plat::BinaryWriter w;
    w.WriteBytes(riff, 4);
    // A riffSize override lets a test declare a RIFF shorter than the bytes actually present.
    w.U32(static_cast<uint32_t>(riffSize >= 0 ? riffSize : int64_t(body.Size())));
    w.WriteBytes(body.Buffer().data(), body.Size());
    return w.Buffer();
}

// Four little-endian 16-bit samples 1, 2, 3, 4, eight bytes in all.
const std::vector<uint8_t> kData = {1, 0, 2, 0, 3, 0, 4, 0};

TEST(WaveReader, ChunkWalkAndDamagedFiles) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        EWaveParse expected;
    };
    auto truncated = Riff({{"fmt ", FmtBody(16)}, {"data", kData}});
    // Dropping the final byte leaves the data chunk one byte short of its declared 8, which the
    // table expects to read as DataCut.
    truncated.resize(truncated.size() - 1);
    auto fmtCut = Riff({{"fmt ", FmtBody(16)}});
    // 12 bytes of RIFF header and form type, plus the 8-byte fmt header, plus only 10 of the 16
    // format bytes, so the fmt chunk runs past the end.
    fmtCut.resize(12 + 8 + 10);
    // In the last case, 28 is the form type (4) plus the fmt chunk (8 + 16), so the data chunk
    // lies beyond the declared RIFF and is not found. A huge unknown chunk ends the walk before
    // fmt, giving NoFormat.
    const Case cases[] = {
        {"plain", Riff({{"fmt ", FmtBody(16)}, {"data", kData}}), EWaveParse::Ok},
        {"18-byte fmt with extra size", Riff({{"fmt ", FmtBody(18)}, {"data", kData}}), EWaveParse::Ok},
        {"odd unknown chunks skipped with their pad byte",
         Riff({{"LIST", {1, 2, 3}}, {"fmt ", FmtBody(16)}, {"junk", {9}}, {"data", kData}}), EWaveParse::Ok},
        {"14-byte fmt", Riff({{"fmt ", FmtBody(14)}, {"data", kData}}), EWaveParse::FormatTooSmall},
        {"not RIFF", Riff({{"fmt ", FmtBody(16)}, {"data", kData}}, "WAVE", "RIFX"), EWaveParse::NotRiff},
        {"five bytes", {'R', 'I', 'F', 'F', 0}, EWaveParse::NotRiff},
        {"not WAVE", Riff({{"fmt ", FmtBody(16)}, {"data", kData}}, "AVI "), EWaveParse::NotWave},
        {"no form type", {'R', 'I', 'F', 'F', 4, 0, 0, 0}, EWaveParse::NotWave},
        {"no fmt", Riff({{"data", kData}}), EWaveParse::NoFormat},
        {"fmt past the end of the file", fmtCut, EWaveParse::FormatCut},
        {"no data", Riff({{"fmt ", FmtBody(16)}}), EWaveParse::NoData},
        {"data past the end of the file", truncated, EWaveParse::DataCut},
        {"data declared huge", Riff({{"fmt ", FmtBody(16)}, {"data", kData, 0xFFFFFFF0}}),
         EWaveParse::DataCut},
        {"unknown chunk declared huge", Riff({{"LIST", {1, 2}, 0xFFFFFFFF}, {"fmt ", FmtBody(16)}}),
         EWaveParse::NoFormat},
        {"data outside the declared RIFF size",
         Riff({{"fmt ", FmtBody(16)}, {"data", kData}}, "WAVE", "RIFF", 28), EWaveParse::NoData},
    };
    // The same info is reused across cases; only the status is compared here.
    for (const Case& c : cases) {
        SWaveInfo info;
        EXPECT_EQ(ParseWave(c.file.data(), c.file.size(), info), c.expected) << c.what;
    }

    SWaveInfo info;
    // An odd 3-byte LIST chunk comes before an 18-byte stereo 8-bit fmt. The pad must be skipped,
    // and blockAlign comes out as 2 × 8 / 8 = 2, with the zero padding read as extraSize 0.
    const auto file = Riff({{"LIST", {1, 2, 3}}, {"fmt ", FmtBody(18, 2, 8)}, {"data", kData}});
    ASSERT_EQ(ParseWave(file.data(), file.size(), info), EWaveParse::Ok);
    EXPECT_EQ(info.format.channels, 2);
    EXPECT_EQ(info.format.bitsPerSample, 8);
    EXPECT_EQ(info.format.blockAlign, 2);
    EXPECT_EQ(info.format.extraSize, 0);
    EXPECT_EQ(info.dataSize, kData.size());
    // The offset must point into the file itself, and the memcmp proves it lands on exactly the
    // data bytes.
    ASSERT_LE(info.dataOffset + info.dataSize, file.size());
    EXPECT_EQ(std::memcmp(file.data() + info.dataOffset, kData.data(), kData.size()), 0);

    // The writer's files read back.
    const auto built = BuildWaveFile(1, 11025, 16, {1, 2, 3});
    ASSERT_EQ(ParseWave(built.data(), built.size(), info), EWaveParse::Ok);
    EXPECT_EQ(info.format.samplesPerSec, 11025u);
    EXPECT_EQ(info.dataSize, 3u);
    // Three data bytes are odd, so an even total length shows the writer added the pad byte.
    EXPECT_EQ(built.size() % 2, 0u);
}

// Members are destroyed in reverse order, so device and cwd go before the temporary directory.
class WaveFile : public ::testing::Test {
protected:
    TempDir dir;
    std::unique_ptr<ScopedCwd> cwd;
    std::unique_ptr<plat::audio::Device> device;

    void SetUp() override {
        dir.Mkdir("bin");
        // Working from bin makes paths like "..\\data\\x.wav" name the data folder inside the
        // temporary directory.
        cwd = std::make_unique<ScopedCwd>(dir.Path() + "/bin");
        // The global log is replaced with a fresh object so each test sees only its own messages.
        g_Html = CHtml();
        ASSERT_EQ(g_Html.Create(L"gamelog.htm", L"test", L"1"), 0);
        // The Null output produces no sound, but Mix lets a test pull the mixed samples directly.
        ASSERT_EQ(plat::audio::CreateDevice(plat::audio::Output::Null, &device), S_OK);
    }
    void TearDown() override {
        // The log is closed and reset before the working directory is restored.
        g_Html.Close();
        g_Html = CHtml();
        cwd.reset();
    }
    // Rereads the whole file on each call, so later checks see every message written so far.
    std::string Log() { return dir.Read("gamelog.htm"); }
};

TEST_F(WaveFile, LoadsIntoABufferThatDuplicatesShare) {
    std::vector<uint8_t> pcm;
    // Each sample is stored low byte first, giving 8 bytes for four 16-bit samples.
    for (int16_t s : {100, 200, 300, 400})
        pcm.push_back(uint8_t(s & 0xFF)), pcm.push_back(uint8_t(s >> 8));
    dir.Write("data/Hit.wav", BuildWaveFile(1, 22050, 16, pcm));
    CWaveFile wave;
    EXPECT_EQ(wave.Duplicate(device.get()), nullptr); // not loaded yet
    // The file was written as data/Hit.wav, so success here shows the loader accepts different
    // letter case and backslash separators.
    ASSERT_TRUE(wave.Load(L"..\\DATA\\hit.wav", device.get()));
    EXPECT_TRUE(wave.IsLoaded());
    // Four 16-bit samples give 8 bytes.
    EXPECT_EQ(wave.GetBuffer()->BufferBytes(), 8u);
    auto one = wave.Duplicate(device.get());
    auto two = wave.Duplicate(device.get());
    ASSERT_TRUE(one && two);
    one->Play(0);
    std::vector<int16_t> out(4);
    // Mixing 2 frames fills four values, and the first and third carry the first two samples, so
    // each mixed frame takes two slots.
    device->Mix(out.data(), 2);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[2], 200);
    // Playing a duplicate does not make the original report playing.
    EXPECT_FALSE(wave.IsPlaying()); // duplicates play on their own
    wave.GetBuffer()->Play(plat::audio::kPlayLooping);
    EXPECT_TRUE(wave.IsPlaying());
    // Release stops the original buffer, but the two duplicates remain counted on the device.
    wave.Release();
    EXPECT_FALSE(wave.IsPlaying());
    EXPECT_EQ(device->BufferCount(), 2u); // the duplicates live on
}

TEST_F(WaveFile, FailuresAreLoggedWithTheirDetail) {
    dir.Write("data/short.wav", Riff({{"fmt ", FmtBody(14)}, {"data", kData}}));
    dir.Write("data/rifx.wav", Riff({{"fmt ", FmtBody(16)}, {"data", kData}}, "WAVE", "RIFX"));
    dir.Write("data/nodata.wav", Riff({{"fmt ", FmtBody(16)}}));
    dir.Write("data/empty.wav", Riff({{"fmt ", FmtBody(16)}, {"data", {}}}));
    // A format tag of 3 instead of 1 makes the file parse but be rejected later, at buffer
    // creation.
    dir.Write("data/float.wav", [] {
        auto body = FmtBody(16);
        body[0] = 3;
        return Riff({{"fmt ", body}, {"data", kData}});
    }());
    auto cut = Riff({{"fmt ", FmtBody(16)}, {"data", kData}});
    // Two bytes short of the declared data length.
    cut.resize(cut.size() - 2);
    dir.Write("data/cut.wav", cut);

    CWaveFile wave;
    EXPECT_FALSE(wave.Load(L"..\\data\\missing.wav", device.get()));
    EXPECT_FALSE(wave.Load(L"..\\data\\nodata.wav", device.get()));
    // A missing file and a file without data fail without writing any "WAV error" message.
    EXPECT_EQ(Log().find("WAV error"), std::string::npos); // both without a message

    EXPECT_FALSE(wave.Load(L"..\\data\\short.wav", device.get()));
    EXPECT_NE(Log().find("is corrupted or is missing. (aditional info:fmt chunk is corrupted)"),
              std::string::npos);
    EXPECT_FALSE(wave.Load(L"..\\data\\rifx.wav", device.get()));
    EXPECT_NE(Log().find("(aditional info:file is not a riff format)"), std::string::npos);
    EXPECT_FALSE(wave.Load(L"..\\data\\cut.wav", device.get()));
    EXPECT_NE(Log().find("corrupted wave file"), std::string::npos);
    EXPECT_FALSE(wave.Load(L"..\\data\\empty.wav", device.get()));
    EXPECT_FALSE(wave.Load(L"..\\data\\float.wav", device.get()));
    const std::string log = Log();
    // Each search restarts one character past the previous match, counting every occurrence of the
    // message.
    size_t count = 0;
    for (size_t at = log.find("unable to do second buffer creation"); at != std::string::npos;
         at = log.find("unable to do second buffer creation", at + 1))
        ++count;
    // The empty-data file and the float-format file each log the buffer-creation message once.
    EXPECT_EQ(count, 2u);
    EXPECT_FALSE(wave.IsLoaded());
    EXPECT_EQ(wave.Duplicate(device.get()), nullptr);
    // No failed load leaves a buffer on the device.
    EXPECT_EQ(device->BufferCount(), 0u);
}

} // namespace
