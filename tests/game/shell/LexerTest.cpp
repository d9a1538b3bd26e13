/*
 * Drives CLexer through GetToken and reads the result back with its getters. It checks numbers,
 * identifiers, strings, character literals, keywords and user subtokens, then option changes,
 * configuration errors and saving and loading to a file. A fresh CLexer is made wherever a case
 * must not see the options, keywords or error text left by an earlier one. Token kinds and sub
 * kinds are compared as the plain numbers GetToken returns.
 */
#include "game/shell/Lexer.h"

#include "platform/Text.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

// Holds everything known about one scanned token. start and end are inclusive character indices
// into the scanned text, so a one-character token has start equal to end.
struct Scan {
    int32_t kind, sub, start, end;
    std::wstring text;
};

// Scans one token from position and then reads each getter right after that single GetToken call.
// text must stay alive for the call, since only its address is passed.
Scan Token(CLexer& lexer, const std::wstring& text, int32_t position = 0) {
    Scan s;
    s.kind = lexer.GetToken(&text, position);
    s.sub = lexer.GetSubKind();
    s.start = lexer.GetTokenStart();
    s.end = lexer.GetTokenEnd();
    s.text = lexer.GetTokenText();
    return s;
}

TEST(Lexer, NumbersInEveryNotation) {
    struct Case {
        const wchar_t* text;
        int32_t kind, sub;
        const wchar_t* token;
    } cases[] = {
        {L"0x1Fl", 8, 5, L"0x1Fl"},  {L"0x1F+", 8, 2, L"0x1F"},      {L"0x ", 1, 0, L"0x"},
        {L"0101b", 8, 6, L"0101b"},  {L"0101", 8, 1, L"0101"},       {L"09", 1, 0, L"0"},
        {L"0", 8, 0, L"0"},          {L"0b", 8, 6, L"0b"},           {L"07L", 8, 4, L"07L"},
        {L"0l", 8, 3, L"0l"},        {L"12u;", 8, 11, L"12u"},       {L"12ui64", 8, 14, L"12ui64"},
        {L"12UL", 8, 12, L"12UL"},   {L"12i64", 8, 13, L"12i64"},    {L"12i6x", 1, 0, L"12i6"},
        {L"1.", 8, 7, L"1."},        {L".5f", 8, 8, L".5f"},         {L"1e ", 1, 0, L"1e"},
        {L"1e+5L", 8, 10, L"1e+5L"}, {L"2.5e-3d", 8, 9, L"2.5e-3d"}, {L"1.5e", 1, 0, L"1.5e"},
        {L".e5", 8, 7, L".e5"},      {L"42 ", 8, 0, L"42"},          {L"3.25", 8, 7, L"3.25"},
        {L"0.5", 8, 7, L"0.5"},      {L"099", 1, 0, L"0"},
    };
    for (const auto& c : cases) {
        CLexer lexer;
        Scan s = Token(lexer, c.text);
        EXPECT_EQ(s.kind, c.kind) << plat::WideToUtf8(c.text);
        // The sub kind is compared only for tokens of kind 8; failing cases give kind 1, and their
        // sub kind is not checked.
        if (c.kind == 8) {
            EXPECT_EQ(s.sub, c.sub) << plat::WideToUtf8(c.text);
        }
        // On a failure the text holds what was scanned before the lexer gave up. For example,
        // "12i6x" stops at "12i6" and "099" stops at "0".
        EXPECT_EQ(s.text, c.token) << plat::WideToUtf8(c.text);
        // Every case starts at 0, so end is the token length minus one. For "0x1F+" the token is
        // "0x1F" and end is 3, which leaves the '+' for the next scan.
        EXPECT_EQ(s.end, int32_t(std::wstring(c.token).size()) - 1) << plat::WideToUtf8(c.text);
    }
}

TEST(Lexer, IdentifiersSkippedCharactersAndUnknownTokens) {
    CLexer lexer;
    const std::wstring text = L"a1_b+2";
    Scan s = Token(lexer, text);
    EXPECT_EQ(s.kind, 4);
    EXPECT_EQ(s.text, L"a1_b");
    EXPECT_EQ(s.end, 3);
    // Position 4 is '+'. By default it is passed over and the scan reports "2" starting at 5.
    s = Token(lexer, text, 4);
    EXPECT_EQ(s.kind, 8);
    EXPECT_EQ(s.start, 5);
    EXPECT_EQ(s.text, L"2");
    // With OptUnknownAsToken the same '+' comes back as a kind 0 token covering only index 4.
    lexer.SetOptions(CLexer::OptUnknownAsToken, 0);
    s = Token(lexer, text, 4);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.start, 4);
    EXPECT_EQ(s.end, 4);
    EXPECT_EQ(s.text, L"+");

    // Ends of line, carriage returns, white space only, positions past the end, no text.
    CLexer plain;
    // The carriage return at 1 is skipped and the line feed at 2 is reported as kind 2. With
    // OptSkipEndOfLine the scan runs on to 'x' at 4.
    s = Token(plain, L" \r\n x");
    EXPECT_EQ(s.kind, 2);
    EXPECT_EQ(s.start, 2);
    plain.SetOptions(CLexer::OptSkipEndOfLine, 0);
    s = Token(plain, L" \r\n x");
    EXPECT_EQ(s.kind, 4);
    EXPECT_EQ(s.start, 4);
    // White space that runs to the end gives kind 3 at the length of the text. A start past the
    // end gives kind 3 at that start.
    s = Token(plain, L" \t ");
    EXPECT_EQ(s.kind, 3);
    EXPECT_EQ(s.start, 3);
    EXPECT_EQ(s.end, 3);
    s = Token(plain, L"abc", 7);
    EXPECT_EQ(s.kind, 3);
    EXPECT_EQ(s.start, 7);
    // A null text and a negative position are both refused with -1.
    EXPECT_EQ(plain.GetToken(nullptr, 0), -1);
    EXPECT_EQ(plain.GetErrorText(), L"Invalid string");
    const std::wstring abc = L"abc";
    EXPECT_EQ(plain.GetToken(&abc, -1), -1);
}

TEST(Lexer, StringsAndLiterals) {
    struct Case {
        const wchar_t* text;
        int32_t kind;
        const wchar_t* token;
        const wchar_t* error;
    } cases[] = {
        {L"\"a b\" x", 5, L"\"a b\"", L""},
        {L"\"a\\\"b\"", 5, L"\"a\\\"b\"", L""},
        {L"\"a\tb\"", 1, L"\"a", L"Invalid string token"},
        {L"\"abc", 1, L"\"abc", L"Invalid string token"},
        {L"\"a\\", 1, L"\"a\\", L"Invalid string token"},
        {L"'\\x41'", 7, L"'\\x41'", L""},
        {L"'\\0777'", 7, L"'\\0777'", L""},
        {L"'\\n'", 7, L"'\\n'", L""},
        {L"'a'", 7, L"'a'", L""},
        {L"' '", 7, L"' '", L""},
        {L"'\\q'", 1, L"'\\", L"Invalid literal escape character token"},
        {L"'ab'", 1, L"'a", L"Invalid literal token"},
        {L"'\\x12345'", 1, L"'\\x1234", L"Invalid literal token"}, // at most four hex digits
        {L"'\t'", 1, L"'", L"Invalid literal token"},
        {L"'a", 1, L"'a", L"Invalid literal token"},
    };
    // Each case gets its own lexer so that the error text belongs only to that case. A successful
    // scan leaves the error text empty.
    for (const auto& c : cases) {
        CLexer lexer;
        Scan s = Token(lexer, c.text);
        EXPECT_EQ(s.kind, c.kind) << plat::WideToUtf8(c.text);
        EXPECT_EQ(s.text, c.token) << plat::WideToUtf8(c.text);
        EXPECT_EQ(lexer.GetErrorText(), c.error) << plat::WideToUtf8(c.text);
    }
}

TEST(Lexer, KeywordsAndUserTokens) {
    CLexer lexer;
    // While case matters, "If" and "if" count as different lexems, and both are accepted.
    EXPECT_EQ(lexer.AddKeyword(1, L"If", L""), 1);
    EXPECT_EQ(lexer.AddKeyword(2, L"if", L""), 1);
    Scan s = Token(lexer, L"IF");
    EXPECT_EQ(s.kind, 4); // case matters without option 2
    // Once case is ignored, "IF" matches both keywords and the sub kind comes from the keyword
    // added later.
    lexer.SetOptions(CLexer::OptKeywordsNoCase, 0);
    s = Token(lexer, L"IF");
    EXPECT_EQ(s.kind, 9);
    EXPECT_EQ(s.sub, 2); // the one added last
    s = Token(lexer, L"If");
    EXPECT_EQ(s.sub, 2);

    // User token index 0 is reported as kind 100 and index 1 as kind 101, with the subtoken id as
    // the sub kind.
    ASSERT_EQ(lexer.AddSubtoken(0, 10, L"++", L"inc"), 1);
    ASSERT_EQ(lexer.AddSubtoken(0, 11, L"+", L"plus"), 1);
    ASSERT_EQ(lexer.AddSubtoken(1, 20, L"-", L""), 1);
    ASSERT_EQ(lexer.AddSubtoken(1, 21, L"->>", L""), 1);
    // "+" comes first although "++" was added first, so subtokens are kept ordered by length.
    EXPECT_EQ(lexer.GetUserTokens()[0].subtokens[0].lexem, L"+"); // shortest first
    // The longer "++" wins over "+", and end 1 covers both characters.
    s = Token(lexer, L"++");
    EXPECT_EQ(s.kind, 100);
    EXPECT_EQ(s.sub, 10);
    EXPECT_EQ(s.end, 1);
    s = Token(lexer, L" +x");
    EXPECT_EQ(s.sub, 11);
    EXPECT_EQ(s.start, 1);
    EXPECT_EQ(s.end, 1);
    // "->>" needs three characters and "->" has two, so the one-character "-" is taken.
    s = Token(lexer, L"->");
    EXPECT_EQ(s.kind, 101);
    EXPECT_EQ(s.sub, 20);
    EXPECT_EQ(s.text, L"-");
    lexer.RemoveSubtoken(1, 20);
    s = Token(lexer, L"->"); // only "->>" begins with '-' and it does not fit: an invalid character
    EXPECT_EQ(s.kind, 1);
    EXPECT_EQ(s.end, 0);
    // GetTokenKindText is static, and a sub kind it does not know (8, 15) still gets a text.
    EXPECT_EQ(CLexer::GetTokenKindText(101, 0), L"Token 1.");
    EXPECT_EQ(CLexer::GetTokenKindText(8, 13), L"Token 64 bit decimal number");
    EXPECT_EQ(CLexer::GetTokenKindText(8, 15), L"Token number !");
    EXPECT_EQ(CLexer::GetTokenKindText(6, 0), L"Invalid token.");
    EXPECT_EQ(CLexer::GetTokenKindText(0, 0), L"Token uknown.");
}

TEST(Lexer, ConfigurationErrors) {
    CLexer lexer;
    // A refused call returns 0 and leaves its reason in GetErrorText.
    auto check = [&](int result, const wchar_t* error) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(lexer.GetErrorText(), error);
    };
    check(lexer.AddSubtoken(0, 1, L"", L""), L"Invalid token lexem.");
    check(lexer.AddSubtoken(0, -1, L"+", L""), L"Invalid subtoken id.");
    // Adding to index 3 grows the list to four user tokens. The ones below it are created empty.
    ASSERT_EQ(lexer.AddSubtoken(3, 1, L"+", L""), 1);
    EXPECT_EQ(lexer.GetUserTokens().size(), 4u);
    EXPECT_TRUE(lexer.GetUserTokens()[0].subtokens.empty());
    // Ids and lexems must each be unique within one user token.
    check(lexer.AddSubtoken(3, 1, L"-", L""), L"Subtoken id already added.");
    check(lexer.AddSubtoken(3, 2, L"+", L""), L"Subtoken lexem already added.");
    check(lexer.RemoveSubtoken(4, 1), L"Invalid token.");
    check(lexer.RemoveSubtoken(3, 9), L"Subtoken unavailable.");
    check(lexer.RemoveSubtokenByLexem(3, L"-"), L"Subtoken unavailable.");
    EXPECT_EQ(lexer.RemoveSubtokenByLexem(3, L"+"), 1);
    check(lexer.ClearSubtokens(9), L"Invalid token.");
    check(lexer.AddKeyword(1, L"", L""), L"Invalid keyword lexem.");
    check(lexer.AddKeyword(-1, L"k", L""), L"Invalid subtoken id.");
    ASSERT_EQ(lexer.AddKeyword(1, L"k", L""), 1);
    check(lexer.AddKeyword(1, L"j", L""), L"Keyword  id already added.");
    check(lexer.AddKeyword(2, L"k", L""), L"Keyword lexem already added.");
    check(lexer.RemoveKeyword(5), L"Subtoken unavailable.");
    EXPECT_EQ(lexer.RemoveKeywordByLexem(L"k"), 1);
    // The first argument's bits are set and the second's cleared, and the new options are
    // returned: 5 becomes 5|2 = 7, and clearing 4 leaves 3.
    EXPECT_EQ(lexer.SetOptions(5, 0), 5);
    EXPECT_EQ(lexer.SetOptions(2, 4), 3);
}

TEST(Lexer, SaveAndLoadKeepTheConfigurationAndRefuseDamage) {
    testsupport::TempDir dir;
    const std::wstring path = plat::AnsiToWide(dir.Path() + "/lex.bin");
    CLexer lexer;
    lexer.SetOptions(6, 0);
    lexer.AddSubtoken(1, 7, L"<=", L"less or equal");
    lexer.AddSubtoken(1, 8, L"<", L"less");
    lexer.AddKeyword(3, L"while", L"loop");
    ASSERT_EQ(lexer.Save(path), 1);

    CLexer back;
    // The keyword "old" is there to show that Load replaces the keywords instead of adding to
    // them.
    back.AddKeyword(99, L"old", L"");
    ASSERT_EQ(back.Load(path), 1);
    EXPECT_EQ(back.GetOptions(), 6);
    ASSERT_EQ(back.GetUserTokens().size(), 2u);
    // "<" was added after "<=" but sorts before it by length, so "less or equal" is at index 1.
    ASSERT_EQ(back.GetUserTokens()[1].subtokens.size(), 2u);
    EXPECT_EQ(back.GetUserTokens()[1].subtokens[1].description, L"less or equal");
    ASSERT_EQ(back.GetKeywords().size(), 1u);
    EXPECT_EQ(back.GetKeywords()[0].lexem, L"while");

    // Names, values and spare numbers travel too.
    plat::BinaryWriter w;
    // The file is built by hand. The third 32-bit value, at byte 8, is the token count, and 42,
    // "ops" and 77 come back as the value, name and spare checked below.
    w.I32(1);
    w.I32(0);
    w.I32(1);
    w.I32(1);
    w.I32(42);
    w.String(L"ops");
    w.I32(1);
    w.I32(1);
    w.I32(5);
    w.String(L"+");
    w.String(L"");
    w.I32(77);
    w.I32(0);
    const std::string file(w.Buffer().begin(), w.Buffer().end());
    dir.Write("named.bin", file);
    ASSERT_EQ(back.Load(plat::AnsiToWide(dir.Path() + "/named.bin")), 1);
    EXPECT_EQ(back.GetUserTokens()[0].name, L"ops");
    EXPECT_EQ(back.GetUserTokens()[0].value, 42);
    EXPECT_EQ(back.GetUserTokens()[0].subtokens[0].spare, 77);
    // Saving and loading again shows the spare number survives a round trip.
    ASSERT_EQ(back.Save(path), 1);
    CLexer again;
    ASSERT_EQ(again.Load(path), 1);
    EXPECT_EQ(again.GetUserTokens()[0].subtokens[0].spare, 77);

    // Every truncation and an impossible count are refused; the configuration stays.
    for (size_t cut = 0; cut < file.size(); ++cut) {
        dir.Write("cut.bin", file.substr(0, cut));
        EXPECT_EQ(again.Load(plat::AnsiToWide(dir.Path() + "/cut.bin")), 0) << cut;
        EXPECT_EQ(again.GetUserTokens()[0].name, L"ops");
    }
    std::string huge = file;
    // Raising the token count past what the remaining bytes can hold must make Load fail.
    huge[8] = '\x7F'; // token count
    dir.Write("huge.bin", huge);
    EXPECT_EQ(again.Load(plat::AnsiToWide(dir.Path() + "/huge.bin")), 0);
    EXPECT_EQ(again.Load(L"/nonexistent/lex.bin"), 0);
    // Both error texts end with the path that failed.
    EXPECT_EQ(again.GetErrorText(), L"Unable open file for load base lexer : /nonexistent/lex.bin");
    EXPECT_EQ(again.Save(L"/nonexistent/lex.bin"), 0);
    EXPECT_EQ(again.GetErrorText(), L"Unable create file for save base lexer : /nonexistent/lex.bin");
}

} // namespace
