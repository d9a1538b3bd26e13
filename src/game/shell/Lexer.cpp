/*
 * Splits a wide string into tokens, one per GetToken call from a given position, and holds the
 * lexer's configuration. GetToken resets the scan state, then steps through the characters: while
 * no kind is chosen, ScanStart classifies the character and hands the following steps to the
 * identifier, string, literal or number scanner, or matches a user token group. Each scanner sets
 * append_ (the character belongs to the token) and done_ (the token ends). Identifiers are then
 * looked up among the keywords. The configuration methods fill the subtoken groups and the keyword
 * list and return 1, or 0 with error_ set; Serialize, Save and Load keep them in a versioned
 * binary form.
 */
#include "game/shell/Lexer.h"

#include "game/shell/TextFiles.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>

namespace {

const std::wstring kDigits = L"0123456789";
const std::wstring kIdentChars = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_";
const std::wstring kHexDigits = L"0123456789abcdefABCDEF";
const std::wstring kOctDigits = L"01234567";
// Contains '\n', so ScanStart tests for the end of line before it tests for white space.
const std::wstring kWhiteSpace = L" \t\a\b\f\v\r\n";
// The characters that may follow a backslash in a literal as a one-character escape.
const std::wstring kEscapes = L"'\"\\?abfnrtv";

bool In(const std::wstring& set, wchar_t c) {
    return StringContainsChar(set, c) != 0;
}

// Number scanner states.
enum ENum {
    // ScanNumber's states. NumFirst is used only for the number's first character, which always
    // lies inside the text.
    NumFirst,
    NumAfterZero,
    NumDecimal,
    NumFracStart,
    NumFrac,
    NumExpStart,
    NumExpSign,
    NumExp,
    // After a leading zero, NumZeroOne means only 0 and 1 digits have been seen, so a trailing 'b'
    // still makes the number binary. NumOctal is reached once a digit from 2 to 7 appears.
    NumZeroOne,
    NumOctal,
    NumHexStart,
    NumHex,
    NumAfterU,
    // The '6' and the '4' of an "i64" suffix; the UI64 states follow a 'u', as in "10ui64".
    NumUI64Six,
    NumUI64Four,
    NumI64Six,
    NumI64Four,
};

// String and literal scanner states.
enum EQuoted { QOpen, QInside, QEscape, QClose, QDigits };

} // namespace

// Returns the token's kind and leaves the token's first index in tokenStart_, its last index in
// tokenEnd_ (inclusive) and its text in tokenText_. Example "ab+" from 0: ScanStart picks the
// identifier kind and steps back, ScanIdentifier appends 'a' and 'b', then stops at '+' without
// taking it, giving text "ab", start 0 and end 1.
int32_t CLexer::GetToken(const std::wstring* text, int32_t position) {
    kind_ = 0;
    subKind_ = 0;
    state_ = 0;
    tokenText_.clear();
    error_.clear();
    text_ = text;
    start_ = index_ = tokenStart_ = tokenEnd_ = position;
    done_ = append_ = false;
    current_ = next_ = L' ';
    if (!text) {
        error_ = L"Invalid string";
        return KindError;
    }
    if (position < 0) { // a position before the text cannot be read
        error_ = L"Invalid position";
        return KindError;
    }
    // Clamped so that int32 indices cannot overflow on a very long string.
    length_ = int32_t(std::min<size_t>(text->size(), 0x7FFFFFFF));
    if (position >= length_) return KindEnd;

    // Runs one step past the text while a scanner is active, feeding '\0' as current_. Every
    // scanner ends a token on '\0', either finishing it or marking it invalid, so a token that
    // reaches the end of the text is closed and the loop stops.
    while (index_ < length_ || kind_ != 0) {
        current_ = index_ < length_ ? (*text_)[size_t(index_)] : L'\0';
        next_ = index_ + 1 < length_ ? (*text_)[size_t(index_) + 1] : L'\0';
        switch (kind_) {
        case 0:
            ScanStart();
            break;
        case KindIdentifier:
            ScanIdentifier();
            break;
        case KindString:
            ScanString();
            break;
        case KindLiteral:
            ScanLiteral();
            break;
        case KindNumber:
            ScanNumber();
            break;
        default:
            break;
        }
        // The group is matched on the same step in which ScanStart chose it, so user tokens are
        // taken whole at their first character.
        if (!done_ && kind_ >= KindUser) MatchUserToken();
        // tokenEnd_ follows the last appended index, which makes it inclusive.
        if (append_) {
            tokenEnd_ = index_;
            tokenText_ += current_;
        }
        if (done_) {
            // The loop does not stop at the first match. With OptKeywordsNoCase, keywords that
            // differ only in case all match, and the last one in keywords_ decides subKind_.
            if (kind_ == KindIdentifier) {
                const bool noCase = (options_ & OptKeywordsNoCase) != 0;
                for (const SLexItem& k : keywords_) {
                    if (noCase ? plat::EqualsNoCase(k.lexem, tokenText_) : k.lexem == tokenText_) {
                        kind_ = KindKeyword;
                        subKind_ = k.id;
                    }
                }
            }
            return kind_;
        }
        // After ScanStart's step back, this increment makes the new scanner read the same
        // character.
        append_ = false;
        ++index_;
    }
    // Reached only when the rest of the text gave no token: only white space or skipped
    // characters.
    tokenStart_ = tokenEnd_ = index_;
    return KindEnd;
}

void CLexer::ScanStart() {
    const wchar_t c = current_;
    // Without OptSkipEndOfLine a newline is a one-character token. With the option it falls
    // through and is skipped as white space.
    if (c == L'\n' && !(options_ & OptSkipEndOfLine)) {
        kind_ = KindEndOfLine;
        append_ = done_ = true;
        tokenStart_ = tokenEnd_ = index_;
        return;
    }
    if (In(kWhiteSpace, c)) return;
    int32_t kind = 0;
    if (In(kIdentChars, c))
        kind = KindIdentifier;
    else if (c == L'"')
        kind = KindString;
    else if (In(kDigits, c) || (c == L'.' && (In(kDigits, next_) || next_ == L'e' || next_ == L'E')))
        kind = KindNumber;
    else if (c == L'\'')
        kind = KindLiteral;
    if (kind) {
        kind_ = kind;
        subKind_ = 0;
        state_ = 0;
        tokenStart_ = index_;
        append_ = false;
        --index_; // the new scanner sees the same character
        return;
    }
    // Groups are searched in index order. The first group with a lexem starting with c is chosen,
    // even if a later group would match a longer lexem.
    for (size_t n = 0; n < tokens_.size(); ++n) {
        for (const SLexItem& item : tokens_[n].subtokens) {
            if (!item.lexem.empty() && item.lexem[0] == c) {
                kind_ = KindUser + int32_t(n);
                return;
            }
        }
    }
    // The character is returned as a one-character token while kind_ is still 0. Without the
    // option it is skipped like white space.
    if (options_ & OptUnknownAsToken) {
        tokenStart_ = tokenEnd_ = index_;
        append_ = done_ = true;
    }
}

// Ends the scan without taking the current character. A null message leaves error_ empty, since
// GetToken clears it.
void CLexer::Invalid(const wchar_t* message) {
    kind_ = KindInvalid;
    subKind_ = 0;
    append_ = false;
    done_ = true;
    if (message) error_ = message;
}

// Letters, underscore and digits continue the identifier. Any other character ends it and is not
// part of it.
void CLexer::ScanIdentifier() {
    append_ = true;
    done_ = false;
    if (In(kIdentChars, current_) || In(kDigits, current_)) return;
    append_ = false;
    done_ = true;
}

// The token's text keeps both quotes.
void CLexer::ScanString() {
    append_ = true;
    done_ = false;
    const wchar_t c = current_;
    // A space or any other non-white-space character may appear. A tab, a newline or the end of
    // the text inside the string makes it invalid.
    const bool belongs = c == L' ' || (c != 0 && !In(kWhiteSpace, c));
    switch (state_) {
    case QOpen:
        state_ = QInside; // the opening quote
        break;
    case QInside:
        if (!belongs) {
            Invalid(L"Invalid string token");
        } else if (c == L'"') {
            done_ = true;
        } else if (c == L'\\') {
            state_ = QEscape;
        }
        break;
    // Any non-white-space character is accepted after a backslash, so "\"" does not close the
    // string.
    default: // after a backslash
        if (c == 0 || In(kWhiteSpace, c))
            Invalid(L"Invalid string token");
        else
            state_ = QInside;
        break;
    }
}

// Accepts one character or one escape between single quotes.
void CLexer::ScanLiteral() {
    append_ = true;
    done_ = false;
    const wchar_t c = current_;
    switch (state_) {
    case QOpen:
        state_ = QInside;
        return;
    case QInside:
        // A quote right after the opening quote counts as the literal's character, so two quotes
        // alone are not closed: "'''" is a valid literal.
        if (c == L'\\')
            state_ = QEscape;
        else if (c == L' ' || (c != 0 && !In(kWhiteSpace, c)))
            state_ = QClose;
        else
            Invalid(L"Invalid literal token");
        return;
    case QEscape:
        // Numeric escapes allow at most 6 octal digits after '0', 4 decimal digits, or 4 hex
        // digits after x or u. Example '\x41': 'x' selects hex, '4' and '1' are consumed, and the
        // quote closes the literal.
        if (In(kEscapes, c)) {
            state_ = QClose;
        } else if (c == L'0') {
            state_ = QDigits;
            digits_ = 6;
            subKind_ = 8; // octal digits follow
        } else if (c >= L'1' && c <= L'9') {
            state_ = QDigits;
            digits_ = 4;
            subKind_ = 10;
        } else if (c == L'x' || c == L'X' || c == L'u' || c == L'U') {
            state_ = QDigits;
            digits_ = 4;
            subKind_ = 16;
        } else {
            Invalid(L"Invalid literal escape character token");
        }
        return;
    case QDigits: {
        const std::wstring& set = subKind_ == 8 ? kOctDigits : (subKind_ == 10 ? kDigits : kHexDigits);
        if (digits_ > 0 && In(set, c)) {
            --digits_;
            return;
        }
        break; // examined as the closing quote
    }
    default:
        break;
    }
    if (c == L'\'') {
        // subKind_ held the radix of the digit escape; a finished literal has subKind 0.
        subKind_ = 0;
        done_ = true;
    } else {
        Invalid(L"Invalid literal token");
    }
}

// The current character ends the number without belonging to it, such as a space or an operator.
void CLexer::NumberEnds(int32_t sub) {
    subKind_ = sub;
    append_ = false;
    done_ = true;
}

// The current character is a suffix: it is appended and the number ends.
void CLexer::NumberComplete(int32_t sub) {
    subKind_ = sub;
    done_ = true;
}

// subKind_ ends as the index of GetTokenKindText's number names. Example "0x1Fl": '0' leads to
// NumAfterZero, 'x' to NumHexStart, '1' and 'F' to NumHex, and 'l' completes a long hexa number
// (5). Example "12.5f": a float number (8).
void CLexer::ScanNumber() {
    append_ = true;
    done_ = false;
    const wchar_t c = current_;
    const bool digit = c >= L'0' && c <= L'9';
    auto lower = [](wchar_t ch) { return (ch >= L'A' && ch <= L'Z') ? wchar_t(ch - L'A' + L'a') : ch; };
    const wchar_t l = lower(c);
    switch (state_) {
    case NumFirst:
        if (c == L'.')
            state_ = NumFracStart;
        else if (c == L'0')
            state_ = NumAfterZero;
        else
            state_ = NumDecimal;
        break;
    // A lone "0" ends as decimal (0). Binary is marked by a trailing 'b', as in "0101b" (6). A '9'
    // after the zero is invalid.
    case NumAfterZero:
        if (c == L'.')
            state_ = NumFracStart;
        else if (c == L'0' || c == L'1')
            state_ = NumZeroOne;
        else if (c >= L'2' && c <= L'7')
            state_ = NumOctal;
        else if (c == L'8' || c == L'9')
            Invalid(nullptr);
        else if (l == L'b')
            NumberComplete(6);
        else if (l == L'e')
            state_ = NumExpStart;
        else if (l == L'i')
            state_ = NumI64Six;
        else if (l == L'l')
            NumberComplete(3);
        else if (l == L'u')
            state_ = NumAfterU;
        else if (l == L'x')
            state_ = NumHexStart;
        else
            NumberEnds(0);
        break;
    case NumDecimal:
        if (digit) break;
        if (c == L'.')
            state_ = NumFracStart;
        else if (l == L'e')
            state_ = NumExpStart;
        else if (l == L'i')
            state_ = NumI64Six;
        else if (l == L'l')
            NumberComplete(3);
        else if (l == L'u')
            state_ = NumAfterU;
        else
            NumberEnds(0);
        break;
    // After the dot, "1." ends as a real (7) with the dot included.
    case NumFracStart:
        if (digit)
            state_ = NumFrac;
        else if (l == L'e')
            state_ = NumExpStart;
        else
            NumberEnds(7);
        break;
    case NumFrac:
    case NumExp:
        if (digit) break;
        if (l == L'd')
            NumberComplete(9);
        else if (l == L'f')
            NumberComplete(8);
        else if (l == L'l')
            NumberComplete(10);
        else if (l == L'e' && state_ == NumFrac)
            state_ = NumExpStart;
        else
            NumberEnds(7);
        break;
    // An exponent needs a digit, optionally after a sign: "1e " is invalid.
    case NumExpStart:
        if (digit)
            state_ = NumExp;
        else if (c == L'+' || c == L'-')
            state_ = NumExpSign;
        else
            Invalid(nullptr);
        break;
    case NumExpSign:
        if (digit)
            state_ = NumExp;
        else
            Invalid(nullptr);
        break;
    case NumZeroOne:
    case NumOctal:
        if (c == L'0' || c == L'1') break;
        if (c >= L'2' && c <= L'7')
            state_ = NumOctal;
        else if (c == L'8' || c == L'9')
            Invalid(nullptr);
        else if (l == L'b' && state_ == NumZeroOne)
            NumberComplete(6);
        else if (l == L'l')
            NumberComplete(4);
        else
            NumberEnds(1);
        break;
    case NumHexStart:
    case NumHex:
        if (In(kHexDigits, c))
            state_ = NumHex;
        else if (state_ == NumHexStart)
            Invalid(nullptr);
        else if (l == L'l')
            NumberComplete(5);
        else
            NumberEnds(2);
        break;
    // "10u" ends as unsigned (11); "10ul" is unsigned long (12).
    case NumAfterU:
        if (l == L'l')
            NumberComplete(12);
        else if (l == L'i')
            state_ = NumUI64Six;
        else
            NumberEnds(11);
        break;
    case NumUI64Six:
    case NumI64Six:
        if (c == L'6')
            state_ = state_ == NumUI64Six ? NumUI64Four : NumI64Four;
        else
            Invalid(nullptr);
        break;
    case NumUI64Four:
    case NumI64Four:
        if (c == L'4')
            NumberComplete(state_ == NumUI64Four ? 14 : 13);
        else
            Invalid(nullptr);
        break;
    default:
        Invalid(nullptr);
        break;
    }
}

// Tries every lexem of the group at index_. tokenEnd_ is inclusive, so "<=" at 4 ends at 5. The
// text comes from the lexem, so append_ stays false.
void CLexer::MatchUserToken() {
    const size_t n = size_t(kind_ - KindUser);
    tokenStart_ = index_;
    if (n < tokens_.size()) {
        for (const SLexItem& item : tokens_[n].subtokens) { // shortest first: the longest match wins
            const size_t len = item.lexem.size();
            if (len > 0 && size_t(tokenStart_) + len <= size_t(length_) &&
                text_->compare(size_t(tokenStart_), len, item.lexem) == 0) {
                tokenEnd_ = tokenStart_ + int32_t(len) - 1;
                subKind_ = item.id;
                tokenText_ = item.lexem;
                append_ = false;
                done_ = true;
            }
        }
    }
    if (!done_) {
        // Another lexem of the group begins with this character but none matches here: the character
        // is an invalid token of its own, so the scan always ends.
        kind_ = KindInvalid;
        subKind_ = 0;
        append_ = true;
        done_ = true;
    }
}

// Number names are indexed by the subKind that ScanNumber sets, and user kinds are shown by their
// group index.
std::wstring CLexer::GetTokenKindText(int32_t kind, int32_t subKind) {
    switch (kind) {
    case KindError:
        return L"Token error.";
    case KindUnknown:
        return L"Token uknown.";
    case KindInvalid:
        return L"Token invalid.";
    case KindEndOfLine:
        return L"Token end of line.";
    case KindEnd:
        return L"Token end of string.";
    case KindIdentifier:
        return L"Token identifier.";
    case KindString:
        return L"Token string.";
    case KindLiteral:
        return L"Token literal.";
    case KindKeyword:
        return L"Token keyword.";
    case KindNumber: {
        static const wchar_t* const kNotations[] = {
            L"Token decimal number",
            L"Token octal number",
            L"Token hexa number",
            L"Token long decimal number",
            L"Token long octal number",
            L"Token long hexa number",
            L"Token binary number",
            L"Token real number",
            L"Token float number",
            L"Token double number",
            L"Token long double number",
            L"Token unsigned decimal number",
            L"Token unsigned long decimal number",
            L"Token 64 bit decimal number",
            L"Token unsigned 64 bit decimal number",
        };
        if (subKind >= 0 && subKind < int32_t(std::size(kNotations))) return kNotations[subKind];
        return L"Token number !";
    }
    default:
        if (kind >= KindUser) return plat::Format(L"Token %i.", kind - KindUser);
        return L"Invalid token.";
    }
}

// ---- configuration --------------------------------------------------------------------------------

int CLexer::AddSubtoken(int32_t token, int32_t id, const std::wstring& lexem,
                        const std::wstring& description) {
    // Groups are created up to the index, so adding to group 5 first leaves groups 0 to 4 empty,
    // and ScanStart never selects an empty group. Ids and lexems must be unique only within one
    // group.
    if (token < 0) {
        error_ = L"Invalid token.";
        return 0;
    }
    if (lexem.empty()) {
        error_ = L"Invalid token lexem.";
        return 0;
    }
    if (id < 0) {
        error_ = L"Invalid subtoken id.";
        return 0;
    }
    if (size_t(token) >= tokens_.size()) tokens_.resize(size_t(token) + 1);
    auto& items = tokens_[size_t(token)].subtokens;
    for (const SLexItem& item : items) {
        if (item.id == id) {
            error_ = L"Subtoken id already added.";
            return 0;
        }
        if (item.lexem == lexem) {
            error_ = L"Subtoken lexem already added.";
            return 0;
        }
    }
    items.push_back({id, lexem, description, 0});
    // MatchUserToken depends on this shortest-first order. Two lexems of equal length cannot both
    // match at one place because duplicates are rejected.
    std::stable_sort(items.begin(), items.end(),
                     [](const SLexItem& a, const SLexItem& b) { return a.lexem.size() < b.lexem.size(); });
    return 1;
}

// Erasing keeps the remaining subtokens in their sorted order.
int CLexer::RemoveSubtoken(int32_t token, int32_t id) {
    if (token < 0 || size_t(token) >= tokens_.size()) {
        error_ = L"Invalid token.";
        return 0;
    }
    auto& items = tokens_[size_t(token)].subtokens;
    auto it = std::find_if(items.begin(), items.end(), [&](const SLexItem& i) { return i.id == id; });
    if (it == items.end()) {
        error_ = L"Subtoken unavailable.";
        return 0;
    }
    items.erase(it);
    return 1;
}

int CLexer::RemoveSubtokenByLexem(int32_t token, const std::wstring& lexem) {
    if (token < 0 || size_t(token) >= tokens_.size()) {
        error_ = L"Invalid token.";
        return 0;
    }
    auto& items = tokens_[size_t(token)].subtokens;
    auto it = std::find_if(items.begin(), items.end(), [&](const SLexItem& i) { return i.lexem == lexem; });
    if (it == items.end()) {
        error_ = L"Subtoken unavailable.";
        return 0;
    }
    items.erase(it);
    return 1;
}

// The group's slot stays, so the indexes of later groups, and their kinds, do not change.
int CLexer::ClearSubtokens(int32_t token) {
    if (token < 0 || size_t(token) >= tokens_.size()) {
        error_ = L"Invalid token.";
        return 0;
    }
    tokens_[size_t(token)].subtokens.clear();
    return 1;
}

int CLexer::AddKeyword(int32_t id, const std::wstring& lexem, const std::wstring& description) {
    if (lexem.empty()) {
        error_ = L"Invalid keyword lexem.";
        return 0;
    }
    if (id < 0) {
        error_ = L"Invalid subtoken id.";
        return 0;
    }
    // Duplicates are compared exactly, even when keyword matching ignores case.
    for (const SLexItem& k : keywords_) {
        if (k.id == id) {
            error_ = L"Keyword  id already added.";
            return 0;
        }
        if (k.lexem == lexem) {
            error_ = L"Keyword lexem already added.";
            return 0;
        }
    }
    keywords_.push_back({id, lexem, description, 0});
    return 1;
}

int CLexer::RemoveKeyword(int32_t id) {
    auto it = std::find_if(keywords_.begin(), keywords_.end(), [&](const SLexItem& k) { return k.id == id; });
    if (it == keywords_.end()) {
        error_ = L"Subtoken unavailable.";
        return 0;
    }
    keywords_.erase(it);
    return 1;
}

int CLexer::RemoveKeywordByLexem(const std::wstring& lexem) {
    auto it =
        std::find_if(keywords_.begin(), keywords_.end(), [&](const SLexItem& k) { return k.lexem == lexem; });
    if (it == keywords_.end()) {
        error_ = L"Subtoken unavailable.";
        return 0;
    }
    keywords_.erase(it);
    return 1;
}

int CLexer::ClearKeywords() {
    keywords_.clear();
    return 1;
}

namespace {

// Record layout: version 1, id, lexem, description, then spare.
void WriteItem(plat::BinaryWriter& out, const SLexItem& item) {
    out.I32(1);
    out.I32(item.id);
    out.String(item.lexem);
    out.String(item.description);
    out.I32(item.spare);
}

SLexItem ReadItem(plat::BinaryReader& in) {
    SLexItem item;
    in.I32(); // version, not checked
    item.id = in.I32();
    item.lexem = in.String();
    item.description = in.String();
    item.spare = in.I32();
    return item;
}

// The fewest bytes a record can take: int32 fields and one-byte empty strings.
constexpr size_t kMinItem = 4 + 4 + 1 + 1 + 4;
// A token record: version, value, name and subtoken count.
constexpr size_t kMinToken = 4 + 4 + 1 + 4;

} // namespace

// Layout: version, options, token count and tokens, then keyword count and keywords.
void CLexer::Serialize(plat::BinaryWriter& out) const {
    out.I32(1);
    out.I32(options_);
    out.I32(int32_t(tokens_.size()));
    for (const SLexToken& t : tokens_) {
        out.I32(1);
        out.I32(t.value);
        out.String(t.name);
        out.I32(int32_t(t.subtokens.size()));
        for (const SLexItem& item : t.subtokens)
            WriteItem(out, item);
    }
    out.I32(int32_t(keywords_.size()));
    for (const SLexItem& k : keywords_)
        WriteItem(out, k);
}

// Reads into local vectors and assigns the members only at the end, so a read that throws leaves
// the current configuration unchanged.
void CLexer::Serialize(plat::BinaryReader& in) {
    in.I32(); // version, not checked
    const int32_t options = in.I32();
    std::vector<SLexToken> tokens(in.ReadCount(kMinToken));
    for (SLexToken& t : tokens) {
        in.I32();
        t.value = in.I32();
        t.name = in.String();
        t.subtokens.resize(in.ReadCount(kMinItem));
        for (SLexItem& item : t.subtokens)
            item = ReadItem(in);
    }
    std::vector<SLexItem> keywords(in.ReadCount(kMinItem));
    for (SLexItem& k : keywords)
        k = ReadItem(in);
    options_ = options;
    tokens_ = std::move(tokens);
    keywords_ = std::move(keywords);
}

int CLexer::Save(const std::wstring& path) {
    plat::BinaryWriter out;
    Serialize(out);
    if (!plat::fs::WriteFileAtomic(path, out.Buffer().data(), out.Size())) {
        error_ = L"Unable create file for save base lexer : " + path;
        return 0;
    }
    return 1;
}

// Returns 0 with error_ set when the file cannot be read or its bytes end in a ReadError.
int CLexer::Load(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(path, bytes)) {
        error_ = L"Unable open file for load base lexer : " + path;
        return 0;
    }
    try {
        plat::BinaryReader in(bytes);
        Serialize(in);
    } catch (const plat::ReadError&) {
        error_ = L"Damaged file for load base lexer : " + path;
        return 0;
    }
    return 1;
}
