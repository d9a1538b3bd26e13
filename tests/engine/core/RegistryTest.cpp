/*
 * Tests the settings layer that keeps registry-style values in a file store: typed reads and
 * writes, Ensure calls that write a default only when the value is absent, and the
 * g_RegistryValueFound flag that reads report through. The fixture points RegistryStore at a
 * temporary folder and a fixed key before each test, and restores the key afterwards, so no test
 * sees another's values. Stored opens a second store on the same folder, which shows what actually
 * reached the file rather than what the store under test keeps in memory.
 */
#include "engine/core/Registry.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using testsupport::TempDir;

class Registry : public ::testing::Test {
protected:
    TempDir dir;
    // This is taken at construction, before SetUp replaces the key, so TearDown can put back the
    // value the rest of the program expects.
    std::wstring savedKey = g_RegistryKey;

    void SetUp() override {
        RegistryStore().SetFolder(dir.Path());
        g_RegistryKey = L"Software\\Malvek Studios\\Vael";
        g_RegistryValueFound = false;
    }
    void TearDown() override {
        // The store's folder is reset to empty before the temporary directory goes away with the
        // fixture.
        RegistryStore().SetFolder({});
        g_RegistryKey = savedKey;
    }
    // What the file holds, read by a store of its own.
    std::optional<plat::SettingsValue> Stored(const std::wstring& name) {
        plat::SettingsStore other(dir.Path());
        return other.Get(g_RegistryKey, name);
    }
};

// Returns the bit pattern of a float by copying its four bytes, so floats can go through the dword
// calls and be compared bit for bit.
uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST_F(Registry, FirstReadCreatesTheKeyAndEnsureWritesEveryDefaultOnce) {
    int i = 5;
    // A missing value reads as 0 even though the variable held 5, and it clears the found flag;
    // the read alone creates the key, and the lower-case key check shows that keys match in any
    // case.
    RegistryGetInt(L"Missing", i);
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(g_RegistryValueFound);
    EXPECT_TRUE(plat::SettingsStore(dir.Path()).KeyExists(L"software\\malvek studios\\vael"));

    // Each Ensure writes its default here because the value is absent; a float is stored as its
    // raw bits through a dword.
    RegistryEnsureDword(L"Dword", 0xDEADBEEFu);
    RegistryEnsureInt(L"Int", -7);
    RegistryEnsureBool(L"Bool", true);
    RegistryEnsureByte(L"Byte", 200);
    RegistryEnsureString(L"String", L"default");
    RegistryEnsureDword(L"Float", Bits(0.75f));

    // A second round with other defaults changes nothing.
    RegistryEnsureDword(L"Dword", 1);
    RegistryEnsureInt(L"Int", 1);
    RegistryEnsureBool(L"Bool", false);
    RegistryEnsureByte(L"Byte", 1);
    RegistryEnsureString(L"String", L"other");
    RegistryEnsureDword(L"Float", Bits(2.0f));

    bool b = false;
    uint8_t y = 0;
    float f = 0;
    std::wstring s;
    EXPECT_EQ(RegistryReadDword(L"Dword"), 0xDEADBEEFu);
    RegistryGetInt(L"Int", i);
    EXPECT_EQ(i, -7);
    RegistryGetBool(L"Bool", b);
    EXPECT_TRUE(b);
    RegistryGetByte(L"Byte", y);
    EXPECT_EQ(y, 200);
    RegistryGetStringValue(L"String", s);
    EXPECT_EQ(s, L"default");
    RegistryGetFloat(L"Float", f);
    EXPECT_EQ(f, 0.75f);
    EXPECT_TRUE(g_RegistryValueFound);

    // They are in the file, with the kinds the registry would give them.
    EXPECT_EQ(Stored(L"Int")->dword, 0xFFFFFFF9u);
    EXPECT_EQ(Stored(L"Bool")->dword, 1u);
    EXPECT_EQ(Stored(L"String")->kind, plat::SettingsValue::Kind::String);
}

TEST_F(Registry, AStringWhereANumberIsExpectedCountsOnlyWhenItFitsFourBytes) {
    struct Case {
        const wchar_t* stored;
        bool found;
        int read;
    };
    // "loud" and "AB" don't count as numbers and read 0, while "A" reads 0x41 and the empty string
    // reads 0, and both of those count as found.
    for (const Case& c :
         {Case{L"loud", false, 0}, Case{L"AB", false, 0}, Case{L"A", true, 0x41}, Case{L"", true, 0}}) {
        RegistrySetString(L"Volume", c.stored);
        // The flag is reset before each read, so it shows only that read's result.
        g_RegistryValueFound = false;
        EXPECT_EQ(RegistryReadDword(L"Volume"), uint32_t(c.read)) << c.stored;
        EXPECT_EQ(g_RegistryValueFound, c.found) << c.stored;

        // A string that doesn't count is treated as missing, so Ensure replaces it with 50; one
        // that counts is kept.
        RegistryEnsureInt(L"Volume", 50);
        int v = -1;
        RegistryGetInt(L"Volume", v);
        EXPECT_EQ(v, c.found ? c.read : 50) << c.stored;
    }
}

TEST_F(Registry, BoolsBytesAndFloatsUseTheDwordBits) {
    // Any nonzero dword reads as true, but SetBool stores exactly 1.
    RegistrySetDword(L"Flag", 7);
    bool b = false;
    RegistryGetBool(L"Flag", b);
    EXPECT_TRUE(b);
    RegistrySetBool(L"Flag", true);
    EXPECT_EQ(Stored(L"Flag")->dword, 1u);

    // A byte read keeps the low eight bits: 0x1234 gives 0x34.
    RegistrySetDword(L"Small", 0x1234);
    uint8_t y = 0;
    RegistryGetByte(L"Small", y);
    EXPECT_EQ(y, 0x34);

    for (uint32_t bits :
         {Bits(1.1f), Bits(-0.0f), 0x7FC00123u, 0xFFBCA93Du, Bits(std::numeric_limits<float>::infinity()),
          Bits(std::numeric_limits<float>::denorm_min())}) {
        RegistrySetDword(L"Gamma", bits);
        float f = 0;
        RegistryGetFloat(L"Gamma", f);
        // The values are compared as bits, because a float comparison would treat -0.0 as equal to
        // 0 and would fail for any NaN.
        EXPECT_EQ(Bits(f), bits);
    }
}

TEST_F(Registry, MissingStringsReadEmptyAndLongStringsSurvive) {
    // Reading a missing string leaves the found flag as it was, whichever value it held.
    for (bool before : {false, true}) {
        g_RegistryValueFound = before;
        EXPECT_EQ(RegistryGetString(L"NoSuchString"), L"");
        EXPECT_EQ(g_RegistryValueFound, before);
    }
    std::wstring out = L"stale";
    // The missing value clears the output instead of leaving the old text in it.
    RegistryGetStringValue(L"NoSuchString", out);
    EXPECT_EQ(out, L"");

    // Longer than the 259 characters a registry read buffer would take: kept, and not overwritten.
    const std::wstring scene(300, L's');
    RegistrySetString(L"EditorLoadScene", scene);
    RegistryEnsureString(L"EditorLoadScene", L"default");
    EXPECT_EQ(RegistryGetString(L"EditorLoadScene"), scene);
    // 100000 characters outside Latin-1 must come back whole.
    const std::wstring huge(100000, L'\u010d');
    RegistrySetString(L"Huge", huge);
    EXPECT_EQ(RegistryGetString(L"Huge"), huge);
}

TEST_F(Registry, ValuesLiveUnderTheCurrentKey) {
    RegistrySetInt(L"Volume", 10);
    g_RegistryKey = L"Software\\Microsoft\\Screensavers\\VorsklundV1";
    // Under the new key Volume is missing, so Ensure writes 20 there without touching the 10 under
    // the first key.
    RegistryEnsureInt(L"Volume", 20);
    int v = 0;
    RegistryGetInt(L"Volume", v);
    EXPECT_EQ(v, 20);
    g_RegistryKey = L"SOFTWARE\\malvek studios\\VAEL"; // keys ignore case
    // Value names ignore case too: "volume" finds the 10 stored as "Volume".
    RegistryGetInt(L"volume", v);
    EXPECT_EQ(v, 10);
}

TEST_F(Registry, ABatchStoresItsDefaultsInOneWrite) {
    {
        // While the batch lives, Ensure results are visible to reads but not yet in the file;
        // leaving the scope writes them out.
        CRegistryBatch batch;
        RegistryEnsureInt(L"Width", 1024);
        RegistryEnsureInt(L"Height", 768);
        int w = 0;
        RegistryGetInt(L"Width", w);
        EXPECT_EQ(w, 1024);
        EXPECT_FALSE(Stored(L"Width"));
    }
    EXPECT_EQ(Stored(L"Width")->dword, 1024u);
    EXPECT_EQ(Stored(L"Height")->dword, 768u);
}

} // namespace
