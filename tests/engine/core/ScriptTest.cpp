// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/core/Script.h"

#include "engine/core/Html.h"
#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TempDir;

// Widens a narrow string through the platform's ANSI conversion, so the ANSI-letter row compares
// converted wide text, not raw bytes.
std::wstring W(const std::string& s) {
    return plat::AnsiToWide(s);
}

// One row of the table test: the text to load, the key looked up, and the value, field count and
// fields expected after the lookup.
struct LineCase {
    const char* name;
    std::wstring text;
    std::wstring key; // looked up with FindKey
    bool found;
    std::wstring value;
    int count;
    std::vector<std::wstring> fields;
};

TEST(Script, LinesKeysValuesAndFields) {
    // The rows show the rules: ';' and '#' start comments; tabs, carriage returns and any '='
    // after the first are removed; the value is trimmed but keeps inner spaces; quotes stay in the
    // value but not in fields; commas split fields, empty ones included.
    const std::vector<LineCase> cases = {
        {"comment after value", L"Key = 1 , 2 ; the rest\n", L"Key", true, L"1 , 2", 2, {L"1", L"2"}},
        {"tab dropped inside", L"a=x\ty", L"a", true, L"xy", 1, {L"xy"}},
        {"carriage returns dropped", L"a=1\r\nb=2\r\n", L"b", true, L"2", 1, {L"2"}},
        {"further = removed", L"a=b=c", L"a", true, L"bc", 2, {L"bc"}},
        {"key only", L"a", L"a", true, L"", 0, {L""}},
        {"empty value", L"a=", L"a", true, L"", 0, {L""}},
        {"quotes dropped, comma splits", L"a=\"x,y\"", L"a", true, L"\"x,y\"", 2, {L"x", L"y"}},
        {"key ignores case", L"key=1", L"KEY", true, L"1", 1, {L"1"}},
        {"hash starts a comment", L"a=#1", L"a", true, L"", 0, {L""}},
        {"semicolon comment line", L"; header\n  x = 5  ", L"x", true, L"5", 1, {L"5"}},
        {"comma in the key", L"a,b=1,2", L"a,b", true, L"1,2", 2, {L"1", L"2"}},
        {"blank line between", L"a=1\n   \n\nb = 2 , , 3", L"b", true, L"2 , , 3", 3, {L"2", L"", L"3"}},
        {"missing key", L"a=1", L"b", false, L"", 0, {L""}},
        {"ANSI letters",
         W("jm\xe9no=\x9a\xe8\xf8"),
         W("JM\xc9NO"),
         true,
         W("\x9a\xe8\xf8"),
         1,
         {W("\x9a\xe8\xf8")}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        CScript s;
        ASSERT_EQ(s.LoadFromString(c.text), S_OK);
        // The rows for a missing key also expect an empty value and a count of 0, so a failed
        // lookup must leave nothing selected.
        EXPECT_EQ(s.FindKey(c.key), c.found ? S_OK : E_FAIL);
        EXPECT_EQ(s.CurrentValue(), c.value);
        EXPECT_EQ(s.CurrentValueCount(), c.found ? c.count : 0);
        for (size_t f = 0; f < c.fields.size(); ++f)
            EXPECT_EQ(s.GetString(int(f)), c.fields[f]) << f;
        EXPECT_EQ(s.GetString(int(c.fields.size()) + 3), L""); // past the last field
    }
}

TEST(Script, TextsWithoutAnyLineFailToLoad) {
    // Empty text, blank lines and comment-only lines give no line at all, so the load fails and
    // LineCount stays 0.
    for (const wchar_t* text : {L"", L"\n\n", L"; only\n# comments\n\t\r\n", L"\t\t\r"}) {
        CScript s;
        EXPECT_EQ(s.LoadFromString(text), E_FAIL) << text;
        EXPECT_EQ(s.LineCount(), 0);
    }
    CScript blanks; // a line of blanks is a line
    EXPECT_EQ(blanks.LoadFromString(L"   "), S_OK);
    // The blanks are trimmed away, leaving a single empty line.
    EXPECT_EQ(blanks.Lines(), std::vector<std::wstring>{L""});
}

TEST(Script, LinesAreCountedAndTheLastNeedsNoLineFeed) {
    CScript s;
    ASSERT_EQ(s.LoadFromString(L"a=1\n;c\n\nb=2 ; x\nc=3"), S_OK);
    // Comment and blank lines are dropped, the trailing comment is cut and the last line needs no
    // line feed; LineNumber still counts all five source lines, dropped ones included.
    EXPECT_EQ(s.Lines(), (std::vector<std::wstring>{L"a=1", L"b=2", L"c=3"}));
    EXPECT_EQ(s.LineNumber(), 5);

    // Loaded through the base class's function, a data script still has its keys.
    CScript header;
    CScriptBase& base = header;
    ASSERT_EQ(base.LoadFromString(L"Texture0 = stone.dds"), S_OK);
    ASSERT_EQ(header.FindKey(L"texture0"), S_OK);
    EXPECT_EQ(header.GetString(0), L"stone.dds");
}

TEST(Script, NthKeyAndTypedFields) {
    CScript s;
    ASSERT_EQ(s.LoadFromString(L"Button=ok, 10, 20\nName=x\nbutton=cancel, -3.5e1x, 7up\n"), S_OK);
    // FindKeyNth counts the lines of one key in any case and skips other keys, so "button" on the
    // third line is occurrence 1 at index 2.
    ASSERT_EQ(s.FindKeyNth(L"Button", 0), S_OK);
    EXPECT_EQ(s.GetString(0), L"ok");
    EXPECT_EQ(s.GetInt(1), 10);
    ASSERT_EQ(s.FindKeyNth(L"Button", 1), S_OK);
    EXPECT_EQ(s.CurrentIndex(), 2);
    // Typed reads take the leading number and ignore what follows: "-3.5e1x" reads -35 and "7up"
    // reads 7.
    EXPECT_EQ(s.GetFloat(1), -35.0f);
    EXPECT_EQ(s.GetInt(2), 7);
    EXPECT_EQ(s.GetInt(0), 0); // no digits
    float x, y, z;
    // GetVector reads three fields in a row from the given one, and the field past the last reads
    // 0.
    s.GetVector(1, x, y, z);
    EXPECT_EQ(x, -35.0f);
    EXPECT_EQ(y, 7.0f);
    EXPECT_EQ(z, 0.0f);

    // A failed walk clears the selection: fields read empty or 0 and CurrentIndex becomes -1.
    EXPECT_EQ(s.FindKeyNth(L"Button", 2), E_FAIL);
    EXPECT_EQ(s.GetString(0), L"");
    EXPECT_EQ(s.GetInt(1), 0);
    EXPECT_EQ(s.CurrentIndex(), -1);
}

// The layout lookup by first field must select what a walk through the key's lines with FindKeyNth and
// GetString(0) selects: the same n, the same line, the same limits.
TEST(Script, FirstFieldLookupSelectsWhatTheWalkSelects) {
    // The lines put spaces and quotes around the first field, leave a value or a first field
    // empty, put quotes inside a word and use a non-ASCII letter, so the lookup must trim, drop
    // quotes and fold case as GetString(0) does.
    const std::wstring text = L"Button=ok, 1\nName=ok\nbutton= \"Cancel\" ,2\nBUTTON=\nButton=, 3\n"
                              L"Button=ok, 4\nButton=Say\"s\", 5\nbutton=\u00C4rger,6\n";
    CScript s;
    ASSERT_EQ(s.LoadFromString(text), S_OK);
    // This is the reference. It walks occurrences 0 to limit-1 and returns the first n whose first
    // field equals `first` in any case; it returns -1 when the key runs out, and limit when no
    // line within the limit matches.
    const auto walk = [&](const std::wstring& key, const std::wstring& first, int limit) {
        for (int n = 0; n < limit; ++n) {
            if (Failed(s.FindKeyNth(key, n))) return -1;
            if (plat::EqualsNoCase(s.GetString(0), first)) return n;
        }
        return limit;
    };
    const struct {
        std::wstring key, first;
        int limit;
    } cases[] = {
        {L"Button", L"OK", 100},   {L"button", L"cancel", 100},     {L"Button", L"", 100},
        {L"Button", L"Says", 100}, {L"Button", L"\u00E4RGER", 100}, {L"Button", L"none", 100},
        {L"Button", L"Cancel", 2}, {L"Button", L"Cancel", 1},       {L"Button", L"x", 7},
        {L"Name", L"ok", 100},     {L"Nothing", L"ok", 100},        {L"Button", L"ok", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.key + L"/" + c.first) + " limit " + std::to_string(c.limit));
        const int expected = walk(c.key, c.first, c.limit);
        // The walk's selection is recorded and then replaced by selecting Name, so the lookup has
        // to make its own selection rather than inherit the walk's.
        const int32_t index = s.CurrentIndex();
        const std::wstring value = s.CurrentValue();
        ASSERT_EQ(s.FindKey(L"Name"), S_OK); // another selection in between
        EXPECT_EQ(s.FindKeyWithFirstField(c.key, c.first, c.limit), expected);
        if (c.limit == 0) continue; // no walk: the selection stays as it was
        EXPECT_EQ(s.CurrentIndex(), index);
        EXPECT_EQ(s.CurrentValue(), value);
        // The selected count must be the stored count of the selected line.
        EXPECT_EQ(s.CurrentValueCount(), index < 0 ? 0 : int32_t(s.ValueCounts()[size_t(index)]));
        // A walk on from the selected line finds the line a fresh script finds.
        if (expected >= 0) {
            CScript fresh;
            ASSERT_EQ(fresh.LoadFromString(text), S_OK);
            // The walk stopped at `expected`, or at limit-1 when nothing matched in time, so the
            // next occurrence is one past that. For "Cancel" with limit 1 the walk returns 1 after
            // stopping at 0, so next is 1; the script must agree there with one that never
            // searched.
            const int next = std::min(expected, c.limit - 1) + 1;
            EXPECT_EQ(s.FindKeyNth(c.key, next), fresh.FindKeyNth(c.key, next));
            EXPECT_EQ(s.CurrentIndex(), fresh.CurrentIndex());
        }
    }
}

TEST(Script, KeysMatchInAnyCaseOfTheirLetters) {
    // Lookups fold Latin-1 and Latin Extended-A letters as well as ASCII ones; a key of the same length
    // with other letters is another key.
    CScript s;
    ASSERT_EQ(s.LoadFromString(L"Aa=1\nAb=2\n"), S_OK);
    // AddRow parses and appends lines after the load, so the added rows are indices 2 to 4.
    for (const wchar_t* row : {L"\u00C4rger=3", L"\u010Caj=4", L"AB=5"})
        s.AddRow(row);
    const struct {
        std::wstring key;
        int n;
        int index; // -1: not found
    } cases[] = {
        {L"aA", 0, 0},         {L"ab", 0, 1},           {L"ab", 1, 4},
        {L"ab", 2, -1},        {L"\u00E4RGER", 0, 2},  {L"\u010Daj", 0, 3},
        {L"\u010CAJ", 0, 3},  {L"Caj", 0, -1},         {L"ac", 0, -1},
        {L"", 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::WideToUtf8(c.key) + " #" + std::to_string(c.n));
        EXPECT_EQ(s.FindKeyNth(c.key, c.n), c.index >= 0 ? S_OK : E_FAIL);
        EXPECT_EQ(s.CurrentIndex(), c.index);
    }
    // Keys added later are found the same way, also by a walk through the lines of one key that was
    // under way when they came, and a walk can go back.
    s.AddKey(L"\u0104bc");
    // The added key becomes index 5 and is found in its other case.
    EXPECT_EQ(s.FindKey(L"\u0105BC"), S_OK);
    EXPECT_EQ(s.CurrentIndex(), 5);
    ASSERT_EQ(s.FindKeyNth(L"ab", 1), S_OK);
    // The "ab" walk stands at occurrence 1 with no occurrence 2, and the row added next must
    // become occurrence 2 for that same walk.
    EXPECT_EQ(s.FindKeyNth(L"ab", 2), E_FAIL);
    s.AddRow(L"aB=6");
    ASSERT_EQ(s.FindKeyNth(L"AB", 2), S_OK);
    EXPECT_EQ(s.CurrentIndex(), 6);
    EXPECT_EQ(s.GetInt(0), 6);
    // Asking for occurrence 0 again goes back to the first line.
    ASSERT_EQ(s.FindKeyNth(L"ab", 0), S_OK);
    EXPECT_EQ(s.CurrentIndex(), 1);
    EXPECT_EQ(s.FindKeyNth(L"aa", 1), E_FAIL);
    // After Clear a walk starts from nothing.
    s.Clear();
    for (const wchar_t* row : {L"ab=7", L"ab=8", L"ab=9"})
        s.AddRow(row);
    // After Clear, occurrence 1 is the second new row, which reads 8.
    ASSERT_EQ(s.FindKeyNth(L"ab", 1), S_OK);
    EXPECT_EQ(s.GetInt(0), 8);
}

TEST(Script, ChangingFields) {
    CScript s;
    ASSERT_EQ(s.LoadFromString(L"a=a\nb=1, 2 ,3"), S_OK);
    ASSERT_EQ(s.FindKey(L"a"), S_OK);
    // Setting field 2 of a one-field value inserts an empty field 1 and rewrites the stored line
    // as well as the value.
    s.SetField(2, L"t");
    EXPECT_EQ(s.CurrentValue(), L"a,,t");
    EXPECT_EQ(s.CurrentValueCount(), 3);
    EXPECT_EQ(s.Lines()[0], L"a=a,,t");

    ASSERT_EQ(s.FindKey(L"b"), S_OK);
    // A write rebuilds the value from its fields and drops the spaces around them; SetFloat writes
    // six decimals.
    s.SetString(1, L"x");
    EXPECT_EQ(s.Values()[1], L"1,x,3");
    s.SetInt(0, -4);
    s.SetFloat(2, 1.5f);
    EXPECT_EQ(s.Values()[1], L"-4,x,1.500000");

    // AddKey appends an empty line and selects it, so the SetField calls that follow fill that
    // line.
    s.AddKey(L"c");
    s.SetField(0, L"t0");
    s.SetField(1, L"t1");
    s.SetField(2, L"t2");
    EXPECT_EQ(s.CurrentValue(), L"t0,t1,t2");
    s.AddKey(L"d");
    s.SetField(0, L"t0");
    s.SetField(1, L"");
    s.SetField(2, L"");
    // Empty trailing fields are kept: "t0,," still counts three fields.
    EXPECT_EQ(s.CurrentValue(), L"t0,,");
    EXPECT_EQ(s.ValueCounts().back(), 3u);
    EXPECT_EQ(s.LineCount(), 4);

    // After a failed lookup nothing is selected, and a change lands nowhere.
    EXPECT_EQ(s.FindKey(L"nothing"), E_FAIL);
    s.SetField(0, L"lost");
    EXPECT_EQ(s.Values()[0], L"a,,t");
    // A row added as text is a key like any other; after Clear the old lines are never overwritten.
    s.AddRow(L"e = 5, 6");
    ASSERT_EQ(s.FindKey(L"E"), S_OK);
    EXPECT_EQ(s.GetInt(1), 6);
    s.Clear();
    EXPECT_EQ(s.FindKey(L"a"), E_FAIL);
    s.AddKey(L"f");
    s.SetField(0, L"new");
    EXPECT_EQ(s.Lines()[0], L"a=a,,t");
    // Only the key added after Clear is listed in Keys.
    EXPECT_EQ(s.Keys(), std::vector<std::wstring>{L"f"});
}

// File tests turn logging off during each test and reset the global logger afterwards; Path builds
// a wide path inside the temporary folder.
class ScriptFiles : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { g_Html.enabled = false; }
    void TearDown() override { g_Html = CHtml(); }
    std::wstring Path(const std::string& name) const { return plat::AnsiToWide(dir.Path() + "/" + name); }
};

TEST_F(ScriptFiles, SaveWritesKeyValueLinesOfAnyLength) {
    // The input mixes a comment line, CRLF endings, a blank line, a key without '=' and a
    // non-ASCII byte.
    dir.Write("in.gui", "; layout\r\nTitle = Hello , World\r\n\r\nFlag\r\nName=\xe8\x61j\r\n");
    CScript s;
    ASSERT_EQ(s.Load(Path("in.gui")), S_OK);
    s.AddKey(std::wstring(400, L'k'));
    s.SetField(0, std::wstring(5000, L'v'));
    ASSERT_EQ(s.Save(Path("out.gui")), S_OK);
    // CScript writes normalised key=value lines: spaces around the key are trimmed, a bare key
    // gains '=', comments and blank lines go, each line ends with CRLF, and neither key nor value
    // is limited in length.
    EXPECT_EQ(dir.Read("out.gui"), "Title=Hello , World\r\nFlag=\r\nName=\xe8\x61j\r\n" +
                                       std::string(400, 'k') + "=" + std::string(5000, 'v') + "\r\n");

    CScript back;
    ASSERT_EQ(back.Load(Path("out.gui")), S_OK);
    ASSERT_EQ(back.FindKey(std::wstring(400, L'K')), S_OK);
    EXPECT_EQ(back.GetString(0).size(), 5000u);

    CScriptBase base;
    // CScriptBase keeps the lines as they were read, without splitting keys from values, so "Title
    // = ..." and the bare "Flag" are saved unchanged.
    ASSERT_EQ(base.LoadFromFile(Path("in.gui")), S_OK);
    ASSERT_EQ(base.Save(Path("lines.txt")), S_OK);
    EXPECT_EQ(dir.Read("lines.txt"), "Title = Hello , World\r\nFlag\r\nName=\xe8\x61j\r\n");

    // A folder that doesn't exist fails the save, and a missing file fails the load.
    EXPECT_EQ(s.Save(Path("no/such/folder/out.gui")), E_FAIL);
    EXPECT_EQ(CScript().Load(Path("missing.gui")), E_FAIL);
}

TEST_F(ScriptFiles, ReadAndWriteSingleValues) {
    dir.Write("game.gop", "Font=arial,12\nFont=times , 10\n");
    // The number picks an occurrence of the key and the result is that line's first field:
    // occurrence 1 is "times , 10", which gives "times".
    EXPECT_EQ(ReadScriptValue(Path("game.gop"), L"font", 1), L"times");
    EXPECT_EQ(ReadScriptValue(Path("game.gop"), L"Font", 2), L"");
    EXPECT_EQ(ReadScriptValue(Path("missing.gop"), L"Font", 0), L"");

    // The write replaces the first field of the chosen occurrence and keeps the other fields and
    // lines; a key that isn't there is appended, and the file is rewritten with CRLF endings.
    EXPECT_EQ(WriteScriptValue(Path("game.gop"), L"Font", L"courier", 0), S_OK);
    EXPECT_EQ(WriteScriptValue(Path("game.gop"), L"Size", L"14", 0), S_OK);
    EXPECT_EQ(dir.Read("game.gop"), "Font=courier,12\r\nFont=times , 10\r\nSize=14\r\n");

    // Writing to a missing file fails and doesn't create it.
    EXPECT_NE(WriteScriptValue(Path("missing.gop"), L"Font", L"x", 0), S_OK);
    EXPECT_FALSE(dir.Exists("missing.gop"));
}

} // namespace
