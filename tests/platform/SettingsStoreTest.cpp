/*
 * Tests a settings store that keeps string and 32-bit values under keys in a settings.ini file
 * inside one folder. Each test works in a fresh TempDir and either hand-writes the file or fills
 * it through one store, then checks what the same store or a second store reads back. The folder
 * lookup is driven by environment variables, set through EnvOverride, which restores each variable
 * at scope exit, so nested overrides are undone in reverse order. The tests also cover escaping,
 * case-insensitive keys, noticing outside edits, the four-byte query rules, reporting failures to
 * standard error, and batching.
 */
#include "platform/SettingsStore.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sys/stat.h>

namespace {

using plat::SettingsStore;
using plat::SettingsValue;
using testsupport::TempDir;

// Shared key for the tests that do not need a key of their own.
const std::wstring kKey = L"Software\\Malvek Studios\\Vael";

// Turns the TempDir's path into a filesystem path so tests can append names with the / operator.
std::filesystem::path Dir(const TempDir& dir) {
    return std::filesystem::path(dir.Path());
}

// Sets or clears an environment variable for one scope and puts the old value back.
class EnvOverride {
public:
    // The old value is saved before anything changes, so a variable that was unset on entry is
    // unset again by the destructor; a null value unsets the variable for the scope.
    EnvOverride(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept; every caller here passes a string literal, which outlives the
    // object.
    const char* name_;
    // Empty when the variable was unset on entry, which tells the destructor to unset it rather
    // than restore it.
    std::optional<std::string> old_;
};

// The expected order is VAEL_CONFIG_DIR as given, then XDG_CONFIG_HOME with "vael" appended, then
// HOME with ".config/vael" appended.
TEST(SettingsStore, FolderComesFromTheEnvironmentInOrder) {
    EnvOverride home("HOME", "/home/someone");
    {
        EnvOverride config("VAEL_CONFIG_DIR", "/tmp/cfg");
        EnvOverride xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(SettingsStore::DefaultFolder(), std::filesystem::path("/tmp/cfg"));
    }
    // From here VAEL_CONFIG_DIR stays unset until the test ends, so the remaining cases fall
    // through to XDG_CONFIG_HOME or HOME.
    EnvOverride config("VAEL_CONFIG_DIR", nullptr);
    {
        EnvOverride xdg("XDG_CONFIG_HOME", "/xdg");
        EXPECT_EQ(SettingsStore::DefaultFolder(), std::filesystem::path("/xdg/vael"));
    }
    {
        // A relative XDG_CONFIG_HOME is not valid and falls back to the home folder.
        EnvOverride xdg("XDG_CONFIG_HOME", "relative");
        EXPECT_EQ(SettingsStore::DefaultFolder(), std::filesystem::path("/home/someone/.config/vael"));
    }
    EnvOverride xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(SettingsStore::DefaultFolder(), std::filesystem::path("/home/someone/.config/vael"));

    TempDir dir;
    // All earlier overrides of this variable are gone by now, so this value decides where the
    // store below writes.
    EnvOverride fromEnv("VAEL_CONFIG_DIR", dir.Path().c_str());
    SettingsStore store; // takes the folder at its first operation
    // The first write creates settings.ini, so its existence and FilePath can be checked right
    // after.
    EXPECT_TRUE(store.SetDword(kKey, L"X", 1));
    EXPECT_EQ(store.FilePath(), Dir(dir) / "settings.ini");
    EXPECT_TRUE(std::filesystem::exists(Dir(dir) / "settings.ini"));
}

TEST(SettingsStore, EveryValueSurvivesTheFile) {
    // Changing every seventh character means a round trip that dropped or reordered characters
    // would not compare equal, and the 100000-character length checks that long lines are not cut
    // short.
    std::wstring longText(100000, L'x');
    for (size_t i = 0; i < longText.size(); i += 7)
        longText[i] = wchar_t(L'a' + i % 26);
    // Each entry collides with the file syntax: percent signs (the escape character, as the
    // hand-edited test shows), line breaks, brackets, "=", comment starts, outer blanks, NUL, and
    // wide values that are not Unicode scalar values. The same is done for names, including the
    // empty name.
    const std::vector<std::pair<std::wstring, std::wstring>> strings = {
        {L"Empty", L""},
        {L"Plain", L"Village of Hrad"},
        {L"Percent", L"100% %41 %{41} %"},
        {L"Breaks", L"line1\nline2\r\nline3\ttab"},
        {L"Blanks", L"  both ends  "},
        {L"OnlyBlank", L" "},
        {L"Syntax", L"[Section]\n; not a comment\n# nor this\nName=dword:00000001"},
        {L"Unicode", L"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd \u4e2d\u6587 \U0001F600"},
        {L"Surrogate", std::wstring(1, wchar_t(0xD800)) + L"x" + wchar_t(0xDFFF)},
        {L"BeyondUnicode", std::wstring(1, wchar_t(0x110000))},
        {L"Nul", std::wstring(L"a\0b", 3)},
        {L"Long", longText},
        // Names need the same care as values.
        {L"a=b", L"name with equals"},
        {L"[x]", L"name with brackets"},
        {L" padded ", L"name with blanks"},
        {L";semi", L"name starting a comment"},
        {L"#hash", L"another comment start"},
        {L"", L"the unnamed value"},
    };
    // Values are compared as plain 32-bit integers, so every bit pattern, including the extremes,
    // must come back exactly.
    const std::vector<std::pair<std::wstring, uint32_t>> dwords = {
        {L"Zero", 0}, {L"One", 1}, {L"Max", 0xFFFFFFFFu}, {L"NaNBits", 0x7FC00001u}, {L"Float", 0x3F8CCCCDu}};

    TempDir dir;
    {
        // The store is scoped so it is gone before the second store reads the same file.
        SettingsStore store(Dir(dir));
        for (const auto& [name, text] : strings)
            ASSERT_TRUE(store.SetString(kKey, name, text));
        for (const auto& [name, value] : dwords)
            ASSERT_TRUE(store.SetDword(kKey, name, value));
        // A key containing "]" and a line break shows that key headers are escaped as well as
        // names and values.
        ASSERT_TRUE(store.SetString(L"Other]Key\nWith Break", L"v", L"second key"));
    }
    SettingsStore reread(Dir(dir)); // a new store reads only the file
    for (const auto& [name, text] : strings) {
        const std::optional<SettingsValue> v = reread.Get(kKey, name);
        // The name is narrowed character by character only for the failure message.
        ASSERT_TRUE(v) << std::string(name.begin(), name.end());
        EXPECT_EQ(v->kind, SettingsValue::Kind::String);
        EXPECT_TRUE(v->text == text) << std::string(name.begin(), name.end());
    }
    for (const auto& [name, value] : dwords) {
        const std::optional<SettingsValue> v = reread.Get(kKey, name);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind, SettingsValue::Kind::Dword);
        EXPECT_EQ(v->dword, value);
    }
    std::optional<SettingsValue> other = reread.Get(L"Other]Key\nWith Break", L"v");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->text, L"second key");
    // The count equals both lists together, so no name was merged with another or dropped, the
    // unnamed value included.
    EXPECT_EQ(reread.ValueNames(kKey).size(), strings.size() + dwords.size());
}

TEST(SettingsStore, KeysAndNamesIgnoreCaseAndAValueChangesKind) {
    TempDir dir;
    SettingsStore store(Dir(dir));
    ASSERT_TRUE(store.SetDword(L"Software\\Game", L"Volume", 40));
    ASSERT_TRUE(store.SetDword(L"SOFTWARE\\game", L"VOLUME", 60));
    // The second write matches the first despite its different case, so only one name exists, and
    // it keeps the spelling it was first written with.
    EXPECT_EQ(store.ValueNames(L"software\\GAME"), std::vector<std::wstring>{L"Volume"});
    EXPECT_EQ(store.Get(L"software\\game", L"volume")->dword, 60u);

    // Writing a string under a dword's name replaces it, kind included.
    ASSERT_TRUE(store.SetString(L"Software\\Game", L"volume", L"loud"));
    const std::optional<SettingsValue> v = store.Get(L"Software\\Game", L"Volume");
    EXPECT_EQ(v->kind, SettingsValue::Kind::String);
    EXPECT_EQ(v->text, L"loud");

    EXPECT_TRUE(store.DeleteValue(L"software\\game", L"VOLUME"));
    EXPECT_FALSE(store.Get(L"Software\\Game", L"Volume"));
    // Deleting the only value leaves the key itself in place.
    EXPECT_TRUE(store.KeyExists(L"Software\\Game"));
}

TEST(SettingsStore, ReadsAHandEditedFileAndNoticesChanges) {
    TempDir dir;
    // Blanks around the header and around name and value are tolerated. A value before any header,
    // bad hex digits, more than eight digits, a missing kind prefix and a line without "=" are
    // each dropped without rejecting the file. A later duplicate replaces an earlier one.
    dir.Write("settings.ini", "; edited by hand\r\n"
                              "stray=dword:1\r\n" // before any key: ignored
                              "  [Software\\Game]  \r\n"
                              "  Volume = dword:1A\r\n"
                              "Bad=dword:xyz\r\n"
                              "TooLong=dword:123456789\r\n"
                              "NoKind=42\r\n"
                              "garbage line\r\n"
                              "Name=sz:Hero%0Aof%20the day\r\n"
                              "Name=sz:Later wins\r\n"
                              "Bytes=sz:\xff\xc3(\xe2\x82\r\n"); // not UTF-8
    SettingsStore store(Dir(dir));
    // The dword digits are hexadecimal: "1A" reads as 0x1A, which is 26.
    EXPECT_EQ(store.Get(L"Software\\Game", L"Volume")->dword, 0x1Au);
    EXPECT_EQ(store.Get(L"Software\\Game", L"Name")->text, L"Later wins");
    // Bytes that are not valid UTF-8 become replacement characters instead of making the line
    // fail.
    EXPECT_EQ(store.Get(L"Software\\Game", L"Bytes")->text, L"\uFFFD\uFFFD(\uFFFD");
    for (const wchar_t* missing : {L"stray", L"Bad", L"TooLong", L"NoKind"})
        EXPECT_FALSE(store.Get(L"Software\\Game", missing)) << missing;

    // Someone else rewrites the file: the next operation sees it.
    dir.Write("settings.ini", "[Software\\Game]\nVolume=dword:00000005\nExtra=sz:%{1F600}x%2\n");
    // The same store sees the rewritten file on its next call, without being reopened.
    EXPECT_EQ(store.Get(L"Software\\Game", L"Volume")->dword, 5u);
    // "%{1F600}" gives a single code point, while "%2" at the end of the line lacks a second hex
    // digit and is kept as typed.
    EXPECT_EQ(store.Get(L"Software\\Game", L"Extra")->text, L"\U0001F600x%2"); // a broken escape stays text
}

// String values are read as little-endian UTF-16 with a terminator, and dwords as two UTF-16
// units. "Two" fails because "AB" plus terminator needs 6 bytes, while "One" needs 4. Dword
// 0x00420041 reads as the units 0x41 and 0x42, which is "AB". In 0x00430000 the first unit is
// zero, so the text ends at once.
TEST(SettingsStore, ReadsWithTheRulesOfAFourByteBuffer) {
    TempDir dir;
    SettingsStore store(Dir(dir));
    store.SetString(kKey, L"Empty", L"");
    store.SetString(kKey, L"One", L"A");
    store.SetString(kKey, L"Two", L"AB");
    store.SetString(kKey, L"Astral", L"\U0001F600"); // two UTF-16 units: 6 bytes
    store.SetDword(kKey, L"Number", 0x00420041u);
    store.SetDword(kKey, L"LowOnly", 0x00000043u);
    store.SetDword(kKey, L"ZeroLow", 0x00430000u);

    struct Case {
        const wchar_t* name;
        bool found;
        uint32_t value;
    };
    for (const Case& c :
         {Case{L"Empty", true, 0}, Case{L"One", true, 0x41}, Case{L"Two", false, 0},
          Case{L"Astral", false, 0}, Case{L"Number", true, 0x00420041u}, Case{L"Missing", false, 0}}) {
        // Seeded with a value no found case expects, so a found result is known to have been
        // written.
        uint32_t out = 0xDEAD;
        EXPECT_EQ(store.QueryDword(kKey, c.name, out), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(out, c.value) << c.name;
        }
    }
    std::wstring text;
    EXPECT_TRUE(store.QueryString(kKey, L"Number", text));
    EXPECT_EQ(text, L"AB");
    EXPECT_TRUE(store.QueryString(kKey, L"LowOnly", text));
    EXPECT_EQ(text, L"C");
    EXPECT_TRUE(store.QueryString(kKey, L"ZeroLow", text));
    EXPECT_EQ(text, L"");
    EXPECT_FALSE(store.QueryString(kKey, L"Missing", text));
}

TEST(SettingsStore, AFolderThatCannotBeWrittenStoresNothing) {
    TempDir dir;
    // A plain file stands where the parent folder of the store's folder should be, so that folder
    // can never be created.
    dir.Write("blocker", "a file where the folder should be");
    SettingsStore store(Dir(dir) / "blocker" / "vael");
    EXPECT_FALSE(store.SetDword(kKey, L"Volume", 3));
    EXPECT_FALSE(store.CreateKey(kKey));
    // Nothing is kept in memory after the failed write either.
    EXPECT_FALSE(store.Get(kKey, L"Volume"));

    // A write leaves no temporary files behind in a good folder.
    SettingsStore good(Dir(dir) / "cfg");
    ASSERT_TRUE(good.SetDword(kKey, L"Volume", 3));
    // Exactly one regular file, settings.ini, may remain, so any temporary file used while writing
    // must be gone.
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(Dir(dir) / "cfg"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
}

// What is no settings file at all is set aside as settings.ini.bad, said so once, and the next write
// starts from nothing; a file with a key among bad lines is still read (above).
TEST(SettingsStore, AFileThatIsNoSettingsFileIsKeptAsBad) {
    // Three inputs: only garbage lines, only NUL bytes, and a valid key with a value followed by
    // NULs. The last shows that NUL bytes make a file unreadable even when it holds a key.
    for (const std::string& damaged :
         {std::string("garbage line\nmore garbage\n"), std::string(64, '\0'),
          std::string("[Software\\Game]\nVolume=dword:1\n") + std::string(3, '\0')}) {
        TempDir dir;
        dir.Write("settings.ini", damaged);
        SettingsStore store(Dir(dir));
        // Capturing starts before the first call because the first read is where the file is
        // judged and reported.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.Get(L"Software\\Game", L"Volume"));
        EXPECT_TRUE(store.SetDword(kKey, L"Shadow", 2));
        EXPECT_EQ(store.Get(kKey, L"Shadow")->dword, 2u);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("settings.ini.bad"), std::string::npos) << err;
        // The first and last match are at the same position only when the name appears exactly
        // once.
        EXPECT_EQ(err.find("settings.ini.bad"), err.rfind("settings.ini.bad")) << "said once";
        // The set-aside file keeps the damaged bytes unchanged.
        EXPECT_EQ(dir.Read("settings.ini.bad"), damaged);
        // The fresh file stores the dword as eight hex digits after "dword:".
        EXPECT_NE(dir.Read("settings.ini").find("Shadow=dword:00000002"), std::string::npos);
    }
    // Only comments and blank lines: an empty settings file, nothing set aside.
    TempDir dir;
    // Comments and blank lines alone make a valid empty file: no warning and no .bad copy.
    dir.Write("settings.ini", "; nothing yet\n\n");
    SettingsStore store(Dir(dir));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.Get(kKey, L"Shadow"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(Dir(dir) / "settings.ini.bad"));
}

TEST(SettingsStore, AFolderThatCannotBeWrittenIsReportedOnce) {
    TempDir dir;
    dir.Write("blocker", "a file where the folder should be");
    SettingsStore store(Dir(dir) / "blocker" / "vael");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.SetDword(kKey, L"Volume", 3));
    EXPECT_FALSE(store.SetDword(kKey, L"Volume", 4));
    EXPECT_FALSE(store.CreateKey(kKey));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the settings file"), std::string::npos) << err;
    // The first and last positions match only when the failure is reported a single time across
    // all three calls.
    EXPECT_EQ(err.find("cannot write"), err.rfind("cannot write")) << err;
}

// Returns 0 when stat fails, which the batch test rules out with its ASSERT_NE. A write that
// replaces the file shows up as a changed inode.
ino_t Inode(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SettingsStore, BatchesWriteOnceAndUnchangedValuesAreNotWritten) {
    TempDir dir;
    SettingsStore store(Dir(dir));
    const std::filesystem::path file = Dir(dir) / "settings.ini";
    store.BeginBatch();
    // The file is written only when the outermost EndBatch returns.
    store.BeginBatch(); // batches nest
    ASSERT_TRUE(store.SetDword(kKey, L"A", 1));
    ASSERT_TRUE(store.SetString(kKey, L"B", L"two"));
    EXPECT_EQ(store.Get(kKey, L"A")->dword, 1u); // visible to reads at once
    EXPECT_TRUE(store.EndBatch());
    // The inner EndBatch closed only one level, so nothing is on disk yet.
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(store.SetDword(kKey, L"C", 3));
    // Writes made outside the inner batch but inside the outer one are held back too.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(store.EndBatch());
    SettingsStore reader(Dir(dir));
    // A separate reader sees all three values in the order they were written.
    EXPECT_EQ(reader.ValueNames(kKey), (std::vector<std::wstring>{L"A", L"B", L"C"}));

    const ino_t before = Inode(file);
    ASSERT_NE(before, 0u);
    // "a" matches "A" regardless of case and holds the same value, so neither this write nor the
    // next one changes the file, and its inode stays the same.
    EXPECT_TRUE(store.SetDword(kKey, L"a", 1));
    EXPECT_TRUE(store.SetString(kKey, L"B", L"two"));
    EXPECT_EQ(Inode(file), before);
    // A real change rewrites the file, which gives it a new inode.
    EXPECT_TRUE(store.SetString(kKey, L"B", L"three"));
    EXPECT_NE(Inode(file), before);
}

} // namespace
