// A tokenizer over wide strings configured at run time: identifiers, double-quoted strings, character
// literals with escapes, C-like numbers with suffixes, ends of line, keywords and user tokens (groups of
// operator-like lexems, the longest match wins). The configuration can be saved to and loaded from a
// file in the binary archive form.
#pragma once

#include "platform/Binary.h"

#include <cstdint>
#include <string>
#include <vector>

struct SLexItem {
    int32_t id = 0;
    std::wstring lexem;
    std::wstring description;
    int32_t spare = 0;
};

struct SLexToken {
    std::vector<SLexItem> subtokens; // shortest lexem first
    std::wstring name;
    int32_t value = 0;
};

class CLexer {
public:
    enum EKind {
        KindError = -1,
        KindUnknown = 0,
        KindInvalid = 1,
        KindEndOfLine = 2,
        KindEnd = 3,
        KindIdentifier = 4,
        KindString = 5,
        KindLiteral = 7,
        KindNumber = 8,
        KindKeyword = 9,
        KindUser = 100,
    };
    enum EOption { OptSkipEndOfLine = 1, OptKeywordsNoCase = 2, OptUnknownAsToken = 4 };

    // One token of `text` from `position`; the next call continues at GetTokenEnd() + 1.
    int32_t GetToken(const std::wstring* text, int32_t position);
    int32_t GetTokenStart() const { return tokenStart_; }
    int32_t GetTokenEnd() const { return tokenEnd_; }
    std::wstring GetTokenText() const { return tokenText_; }
    int32_t GetSubKind() const { return subKind_; }
    const std::wstring& GetErrorText() const { return error_; }

    int32_t GetOptions() const { return options_; }
    int32_t SetOptions(int32_t set, int32_t clear) { return options_ = set | (options_ & ~clear); }
    static std::wstring GetTokenKindText(int32_t kind, int32_t subKind);

    int AddSubtoken(int32_t token, int32_t id, const std::wstring& lexem, const std::wstring& description);
    int RemoveSubtoken(int32_t token, int32_t id);
    int RemoveSubtokenByLexem(int32_t token, const std::wstring& lexem);
    int ClearSubtokens(int32_t token);
    int AddKeyword(int32_t id, const std::wstring& lexem, const std::wstring& description);
    int RemoveKeyword(int32_t id);
    int RemoveKeywordByLexem(const std::wstring& lexem);
    int ClearKeywords();

    // The configuration (options, user tokens, keywords). Load replaces it only when the whole file reads.
    int Save(const std::wstring& path);
    int Load(const std::wstring& path);
    void Serialize(plat::BinaryWriter& out) const;
    // Throws plat::ReadError on a damaged record; the configuration is then unchanged.
    void Serialize(plat::BinaryReader& in);

    const std::vector<SLexToken>& GetUserTokens() const { return tokens_; }
    const std::vector<SLexItem>& GetKeywords() const { return keywords_; }

private:
    void ScanStart();
    void ScanIdentifier();
    void ScanString();
    void ScanLiteral();
    void ScanNumber();
    void MatchUserToken();
    void Invalid(const wchar_t* message);
    void NumberEnds(int32_t sub);
    void NumberComplete(int32_t sub);

    std::wstring error_;
    const std::wstring* text_ = nullptr;
    int32_t start_ = 0;
    int32_t index_ = 0;
    int32_t length_ = 0;
    int32_t tokenStart_ = 0, tokenEnd_ = 0;
    std::wstring tokenText_;
    bool done_ = false;
    bool append_ = false;
    wchar_t current_ = L' ', next_ = L' ';
    int32_t kind_ = 0;
    int32_t subKind_ = 0;
    int32_t state_ = 0;  // the scanner's own state
    int32_t digits_ = 0; // digits still allowed in a literal's escape
    int32_t options_ = 0;
    std::vector<SLexToken> tokens_;
    std::vector<SLexItem> keywords_;
};
