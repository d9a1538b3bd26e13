/*
 * Tests of the platform's byte writer and reader, its run-time random numbers and its result-code
 * names. Each binary test writes values with BinaryWriter, reads them back with a BinaryReader
 * over the same buffer, and checks both the bytes and the values. Damaged input must raise
 * plat::ReadError rather than read past the data.
 */
#include "platform/Binary.h"

#include "platform/Random.h"
#include "platform/Result.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using plat::BinaryReader;
using plat::BinaryWriter;

TEST(Binary, NumbersAreLittleEndianAndFloatsKeepTheirBits) {
    BinaryWriter w;
    w.U8(0x12);
    w.I16(-2);
    w.U32(0xA1B2C3D4u);
    w.Bool(true);
    w.F32(-1.5f);
    w.F64(0.1);
    // A NaN with a nonzero payload. Its bits are compared rather than its value, because a NaN
    // never equals itself, so only the bits can show that F32 keeps them.
    const uint32_t nanBits = 0xFFC00001u;
    float nan;
    std::memcpy(&nan, &nanBits, 4);
    w.F32(nan);
    // The first seven bytes are the U8, the I16 and the U32, each written least significant byte
    // first: -2 is 0xFFFE, so it is written FE FF.
    EXPECT_EQ(std::vector<uint8_t>(w.Buffer().begin(), w.Buffer().begin() + 7),
              (std::vector<uint8_t> {0x12, 0xFE, 0xFF, 0xD4, 0xC3, 0xB2, 0xA1}));
    BinaryReader r(w.Buffer());
    EXPECT_EQ(r.U8(), 0x12);
    EXPECT_EQ(r.I16(), -2);
    EXPECT_EQ(r.U32(), 0xA1B2C3D4u);
    EXPECT_TRUE(r.Bool());
    EXPECT_EQ(r.F32(), -1.5f);
    EXPECT_EQ(r.F64(), 0.1);
    const float back = r.F32();
    uint32_t backBits;
    std::memcpy(&backBits, &back, 4);
    EXPECT_EQ(backBits, nanBits);
    EXPECT_TRUE(r.AtEnd());
    // Reading past the end throws instead of returning zero.
    EXPECT_THROW(r.U8(), plat::ReadError);
}

TEST(Binary, ArchiveStringsInEveryLengthForm) {
    struct Case {
        size_t length;
        size_t prefixBytes; // 0xFF 0xFFFE marker, then the length
    } cases[] = {{0, 4}, {1, 4}, {254, 4}, {255, 6}, {0xFFFD, 6}, {0xFFFE, 10}, {70000, 10}};
    for (const auto& c : cases) {
        std::wstring s(c.length, L'x');
        // A character above U+00FF makes sure that the wide form keeps both bytes of each
        // character.
        if (c.length) s[0] = L'\u010d';
        BinaryWriter w;
        w.String(s);
        EXPECT_EQ(w.Size(), c.prefixBytes + 2 * c.length) << c.length;
        BinaryReader r(w.Buffer());
        EXPECT_EQ(r.String(), s) << c.length;
        EXPECT_TRUE(r.AtEnd());
    }
    BinaryWriter empty;
    empty.String(L"");
    EXPECT_EQ(empty.Buffer(), (std::vector<uint8_t> {0xFF, 0xFE, 0xFF, 0x00}));

    // The plain single-byte form, short and long.
    for (size_t len : {0u, 5u, 300u, 70000u}) {
        std::wstring s(len, L'a');
        BinaryWriter w;
        w.AnsiString(s);
        BinaryReader r(w.Buffer());
        EXPECT_EQ(r.String(), s) << len;
    }
    // A single-byte string with a one-byte length of 3. Its byte 0xE8 reads as U+010D, not as
    // U+00E8.
    const std::vector<uint8_t> ansi = {3, 'a', 0xE8, 'c'};
    BinaryReader ra(ansi);
    EXPECT_EQ(ra.String(), L"a\u010dc");
}

TEST(Binary, DamagedDataThrows) {
    // In order: no bytes, a length of 5 with one byte after it, a wide length of 3 with two bytes
    // after it, a wide length far past the data, and a lone 0xFF.
    const std::vector<std::vector<uint8_t>> strings = {
        {}, {5, 'a'}, {0xFF, 0xFE, 0xFF, 3, 'a', 0}, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {0xFF},
    };
    for (const auto& bytes : strings) {
        BinaryReader r(bytes);
        EXPECT_THROW(r.String(), plat::ReadError);
    }
    // Bytes 0 to 3 hold the count 16, and bytes 8 to 11 hold 0xFFFFFFFF, which reads as -1.
    const std::vector<uint8_t> counts = {0x10, 0, 0, 0, 1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF};
    BinaryReader r(counts);
    EXPECT_THROW(r.ReadCount(1), plat::ReadError); // 16 elements, 8 bytes left
    r.Seek(0);
    EXPECT_THROW(r.ReadCount(0, 15), plat::ReadError); // above the limit
    r.Seek(0);
    // A limit of 16 still allows 16. With an element size of 0, the 8 bytes left do not cap the
    // count.
    EXPECT_EQ(r.ReadCount(0, 16), 16u);
    r.Seek(8);
    EXPECT_THROW(r.ReadCount(0), plat::ReadError); // negative
    // An offset of 13 lies past the 12 bytes of data.
    EXPECT_THROW(r.Seek(13), plat::ReadError);
    EXPECT_THROW(r.Skip(100), plat::ReadError);
}

TEST(Random, FollowsTheWindowsRunTimeSequence) {
    plat::CrtRandom r(1);
    // The sequence the Windows C run-time rand gives after a seed of 1.
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int e : expected) EXPECT_EQ(r.Next(), e);
    // Srand and Rand give the same sequence from the same seed.
    plat::Srand(1);
    EXPECT_EQ(plat::Rand(), 41);
    plat::CrtRandom r2(12345);
    for (int i = 0; i < 1000; ++i) {
        const int v = r2.Next();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, plat::kRandMax);
    }
}

TEST(Random, SeedFromTheEnvironment) {
    struct Case {
        const char* value;
        std::optional<uint32_t> expected;
    } cases[] = {{"42", 42u},
                 {" 7 ", 7u},
                 {"0", 0u},
                 {"4294967295", UINT32_MAX},
                 {"4294967296", std::nullopt},
                 {"99999999999", std::nullopt},
                 {"-1", std::nullopt},
                 {"12x", std::nullopt},
                 {"0x10", std::nullopt},
                 {"", std::nullopt},
                 {"   ", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Only an unsigned decimal number that fits in 32 bits, with or without spaces around it,
        // gives a seed. A sign, a hex prefix, trailing letters, overflow or no digits give none.
        setenv("VAEL_SEED", c.value, 1);
        EXPECT_EQ(plat::SeedFromEnvironment(), c.expected);
    }
    // The variable is unset so that later tests in the same process see no seed.
    unsetenv("VAEL_SEED");
    EXPECT_EQ(plat::SeedFromEnvironment(), std::nullopt);
}

TEST(Result, NamesAndDescriptions) {
    EXPECT_EQ(plat::ResultName(E_FAIL), L"E_FAIL");
    EXPECT_EQ(plat::ResultName(D3DERR_DEVICELOST), L"D3DERR_DEVICELOST");
    // A code without a name prints as 0x followed by eight hex digits.
    EXPECT_EQ(plat::ResultName(MakeResult(0x80001234u)), L"0x80001234");
    EXPECT_EQ(plat::ResultDescription(MakeResult(0x80001234u)), L"Unknown error");
    // E_FAIL is the signed 32-bit form of 0x80004005.
    EXPECT_EQ(E_FAIL, static_cast<int32_t>(0x80004005u));
}

} // namespace
