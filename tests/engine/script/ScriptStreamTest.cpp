/*
 * Checks CScriptStream, a byte buffer with one read and write position. Capacity grows in
 * 4096-byte pages and is kept when the size shrinks. A write truncates whatever lay after it, and
 * a read asking for too many bytes fails without moving. ReadLine splits text into lines, Printf
 * output is capped at 4095 bytes, and Assign copies a buffer and rewinds.
 */
#include "engine/script/ScriptStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ScriptStream, CapacityGrowsInPagesWithEightSpareBytesAndNeverShrinks) {
    CScriptStream s;
    EXPECT_EQ(s.Capacity(), 0u);
    // Size plus eight spare bytes must stay below capacity: 4087 fits one page and 4088 needs two;
    // size 0 still takes a page, and shrinking to 10 keeps 12288.
    for (auto [size, capacity] : std::vector<std::pair<uint32_t, uint32_t>>{
             {0, 4096}, {4087, 4096}, {4088, 8192}, {8183, 8192}, {8184, 12288}, {10, 12288}}) {
        ASSERT_TRUE(s.Resize(size));
        EXPECT_EQ(s.Size(), size);
        EXPECT_EQ(s.Capacity(), capacity) << size;
    }
    s.Free();
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.Data(), nullptr);
}

TEST(ScriptStream, WritingInsideCutsOffTheRestAndGrownBytesAreZero) {
    CScriptStream s;
    ASSERT_TRUE(s.Write("0123456789", 10));
    s.Rewind();
    // Writing at position 0 leaves size 3, dropping the seven bytes after it.
    ASSERT_TRUE(s.Write("abc", 3));
    EXPECT_EQ(s.Size(), 3u);
    EXPECT_EQ(s.Position(), 3u);
    ASSERT_TRUE(s.Resize(6));
    // Bytes past the old size keep what the buffer held; only bytes never allocated before are zero.
    ASSERT_TRUE(s.Resize(5000));
    // Byte 4999 lies past the first page, in memory not allocated before, so it is zero.
    EXPECT_EQ(s.Data()[4999], 0);
}

TEST(ScriptStream, ReadFailsWithoutMovingWhenTooFewBytesRemain) {
    CScriptStream s;
    s.Write("0123456789", 10);
    ASSERT_TRUE(s.Seek(8));
    char buffer[4] = {};
    EXPECT_FALSE(s.Read(buffer, 4));
    EXPECT_EQ(s.Position(), 8u);
    EXPECT_TRUE(s.Read(buffer, 2));
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_FALSE(s.Seek(11));
    EXPECT_EQ(s.Position(), 10u);

    s.Rewind();
    uint16_t pairs[8] = {};
    // Only whole elements are read: 10 bytes give five 2-byte pairs but two 4-byte quads, leaving
    // the position at 8.
    EXPECT_EQ(s.ReadArray(pairs, 2, 8), 5u);
    s.Rewind();
    uint32_t quads[8] = {};
    EXPECT_EQ(s.ReadArray(quads, 4, 8), 2u);
    EXPECT_EQ(s.Position(), 8u);
}

TEST(ScriptStream, ReadLineSplitsLinesCutsCarriageReturnsAndContinuesLongLines) {
    CScriptStream s;
    const std::string text = "first\r\nsecond\n\nlast without feed";
    s.Write(text.data(), uint32_t(text.size()));
    s.Rewind();
    char line[64];
    std::vector<std::string> lines;
    while (s.ReadLine(line, 63))
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "second", "", "last without feed"}));

    CScriptStream longLine;
    const std::string big = std::string(4096, 'a') + "X" + std::string(903, 'b') + "\n";
    longLine.Write(big.data(), uint32_t(big.size()));
    longLine.Rewind();
    std::vector<char> buffer(4097);
    ASSERT_TRUE(longLine.ReadLine(buffer.data(), 4096));
    EXPECT_EQ(std::strlen(buffer.data()), 4096u);
    // The first call stops at 4096 bytes and also consumes the X, so the second returns the b's
    // alone.
    ASSERT_TRUE(longLine.ReadLine(buffer.data(), 4096));
    EXPECT_EQ(std::string(buffer.data()), std::string(903, 'b'));
    EXPECT_FALSE(longLine.ReadLine(buffer.data(), 4096));
}

TEST(ScriptStream, PrintfRepeatAndCount) {
    CScriptStream s;
    EXPECT_EQ(s.Printf("%s %d", "mov", 12), 6);
    EXPECT_EQ(s.WriteRepeated("\n", 1, 3), 3u);
    EXPECT_EQ(s.WriteRepeated("\n", 1, 0), 0u);
    EXPECT_EQ(s.CountByte('\n'), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), s.Size()), "mov 12\n\n\n");
    const std::string huge(5000, 'x');
    CScriptStream cut;
    // Output longer than 4095 bytes is cut there, in both the returned count and the size.
    EXPECT_EQ(cut.Printf("%s", huge.c_str()), 4095);
    EXPECT_EQ(cut.Size(), 4095u);
}

TEST(ScriptStream, AssignCopiesAndRewindsButIgnoresAnEmptyBuffer) {
    CScriptStream s;
    s.Assign("image", 5);
    EXPECT_EQ(s.Size(), 5u);
    EXPECT_EQ(s.Position(), 0u);
    // A null, empty source is ignored, and the five bytes stay.
    s.Assign(nullptr, 0);
    EXPECT_EQ(s.Size(), 5u);
    // The copy keeps its own bytes and outlives s.Free().
    CScriptStream copy = s;
    s.Free();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.Data()), copy.Size()), "image");
}

} // namespace
