// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/script/ScriptCompiler.h"

#include "engine/core/GMegaFile.h"
#include "engine/script/ScriptAssembler.h"
#include "engine/script/ScriptImage.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

// Error text handed to the caller; each error appends to it, and the public entry points clear it
// when they start.
std::wstring g_ScriptCompilerError;
// Searched first for include files, before the including source file's own folder.
std::wstring g_ScriptIncludeFolder = L"..\\data\\ai\\";

namespace {

using namespace script;

// Limits of the compiler's fixed-size buffers; going past one ends the compilation with an error.
constexpr size_t kMaxLexeme = 1023;
constexpr size_t kMaxDefine = 1023;
// Line length for reading, and the longest line a define substitution may produce.
constexpr size_t kMaxLine = 4096;
// Longest function, parameter or variable name.
constexpr size_t kMaxName = 255;
constexpr int kMaxParams = 32;
// Bounds the total number of define substitutions in one compilation, so a define whose value
// names itself stops with an error.
constexpr int kMaxSubstitutions = 100000;

// The keyword tokens from TokVar to TokDefine must stay in kKeywords order, since the lexer maps
// keyword k to TokVar + k.
enum Token {
    TokEnd,
    TokInvalid,
    TokInt,
    TokFloat,
    TokIdent,
    TokString,
    TokOperator,
    TokComma,
    TokOpenParen,
    TokCloseParen,
    TokOpenBracket,
    TokCloseBracket,
    TokOpenBrace,
    TokCloseBrace,
    TokSemicolon,
    TokColon,
    TokVar,
    TokTrue,
    TokFalse,
    TokIf,
    TokElse,
    TokBreak,
    TokContinue,
    TokWhile,
    TokFunc,
    TokReturn,
    TokHost,
    TokInclude,
    TokSwitch,
    TokCase,
    TokDefault,
    TokDefine,
};

constexpr const char* kKeywords[] = {"var",      "true",  "false",   "if",     "else", "break",
                                     "continue", "while", "func",    "return", "host", "include",
                                     "switch",   "case",  "default", "define"};

// Each value equals the number kOperators gives the same text; compound assignments are matched by
// their bare numbers in ParseAssignmentOrCall.
enum Operator {
    OpPlus = 0,
    OpMinus = 1,
    OpStar = 2,
    OpSlash = 3,
    OpPercent = 4,
    OpCaret = 5,
    OpAmp = 6,
    OpBar = 7,
    OpHash = 8,
    OpTilde = 9,
    OpBang = 10,
    OpAssign = 11,
    OpLess = 12,
    OpGreater = 13,
    OpAndAnd = 23,
    OpOrOr = 25,
    OpNotEqual = 27,
    OpEqual = 28,
    OpLessEqual = 29,
    OpShiftLeft = 30,
    OpGreaterEqual = 31,
    OpShiftRight = 32,
    OpDollar = 35,
};

struct SOperatorText {
    const char* text;
    int number;
};
// Maps every operator text the lexer can build, one to three characters long, to its number.
constexpr SOperatorText kOperators[] = {
    {"+", 0},   {"-", 1},    {"*", 2},    {"/", 3},   {"%", 4},   {"^", 5},   {"&", 6},   {"|", 7},
    {"#", 8},   {"~", 9},    {"!", 10},   {"=", 11},  {"<", 12},  {">", 13},  {"+=", 14}, {"++", 15},
    {"-=", 16}, {"--", 17},  {"*=", 18},  {"/=", 19}, {"%=", 20}, {"^=", 21}, {"&=", 22}, {"&&", 23},
    {"|=", 24}, {"||", 25},  {"#=", 26},  {"!=", 27}, {"==", 28}, {"<=", 29}, {"<<", 30}, {">=", 31},
    {">>", 32}, {"<<=", 33}, {">>=", 34}, {"$", 35},  {"$=", 36}};

bool IsOperatorFirst(char c) {
    return c && std::strchr("+-*/%^&|#~!=<>$", c);
}
// Characters that can be the second character of some operator.
bool IsSecondPosition(char c) {
    return c && std::strchr("=+-&|<>", c);
}
// Only '=' ends a three-character operator, as in "<<=" and ">>=".
bool IsThirdPosition(char c) {
    return c == '=';
}
// Which characters may follow the operator text so far.
bool MayFollow(const std::string& op, char c) {
    // For a one-character operator: "+", "-", "&", "|", "<" and ">" may be doubled or take '=',
    // "~" takes nothing, and the rest only '='. A two-character operator continues only from "<<"
    // or ">>" with '='.
    if (op.size() == 1) {
        switch (op[0]) {
        case '+':
            return c == '=' || c == '+';
        case '-':
            return c == '=' || c == '-';
        case '&':
            return c == '=' || c == '&';
        case '|':
            return c == '=' || c == '|';
        case '<':
            return c == '=' || c == '<';
        case '>':
            return c == '=' || c == '>';
        case '~':
            return false;
        default:
            return c == '=';
        }
    }
    return (op == "<<" || op == ">>") && c == '=';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsIdentChar(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
// Line ends count as blanks, so tokens and statements run freely across lines.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
// Characters that end a number and always form a token of their own.
bool IsDelimiter(char c) {
    return c && std::strchr(",()[]{};:", c);
}

std::wstring Widen(std::string_view s) {
    return plat::AnsiToWide(s);
}

// ---- compiler state (one compilation at a time) ---------------------------------------------------

enum OperandKind {
    // Operand forms of a generated instruction; array forms keep the array's symbol in value and
    // the index in index.
    OperInt,
    OperFloat,
    OperString,
    OperVar,
    OperArrayConst,
    OperArrayVar,
    OperLabel,
    OperFunc,
    OperReg
};

struct SOperand {
    OperandKind kind;
    int32_t value = 0; // int, string index, symbol, label, function
    float f = 0;
    int32_t index = 0; // array: constant or index symbol
};

// An instruction, or a label marking the position of label number label; labels are printed as
// "_L" followed by that number.
struct SNode {
    enum { Instr, Label } kind;
    int32_t opcode = 0;
    int32_t label = 0;
    std::vector<SOperand> operands;
};

// scope is 0 for globals or the owning function's index; param marks entries written as Param
// lines.
struct SSymbol {
    std::string name;
    int32_t size;
    int32_t scope;
    bool param;
};

// A host function only declares a name and arity; it has no code and is never written out as a
// function.
struct SFunction {
    std::string name;
    bool host = false;
    int32_t params = 0;
    std::vector<SNode> code;
};

struct SLexState {
    size_t line = 0;
    size_t index = 0;
    // Column of the token's first character, where the error caret is placed.
    size_t tokenStart = 0;
    Token token = TokEnd;
    // The operator's number from kOperators, 0 for other tokens.
    int op = 0;
    std::string lexeme;
};

struct SCompiler {
    std::vector<std::string> lines;
    std::vector<std::string> includes;
    std::vector<std::pair<std::string, std::string>> defines;
    std::vector<SSymbol> symbols;
    std::vector<SFunction> functions; // entry 0 stands for the global scope
    std::vector<std::string> strings;
    // Label pairs of the enclosing loops as (continue target, break target); the innermost is at
    // the back.
    std::vector<std::pair<int32_t, int32_t>> loops;
    std::wstring sourcePath;
    std::wstring sourceFolder;
    int32_t stackSize = 0;
    // Index in functions of the body being compiled, 0 at global scope.
    int32_t current = 0;
    bool hasMain = false;
    int32_t mainIndex = 0;
    int32_t nesting = 0; // expressions and statements being parsed, one inside the other
    // Values the expression being parsed has left on the stack below the operand now being parsed (a
    // left operand, earlier arguments, an array index). A host call takes every value above the call
    // frame as its argument, so these are moved aside around it.
    int32_t pending = 0;
    std::vector<int32_t> spillSlots; // symbols of the hidden global variables that hold them meanwhile

    // saved is the cursor before the latest GetNextToken, which RewindToken restores.
    SLexState lex, saved;

    // Run before and after each compilation and on every error, so a failed compilation leaves no
    // parse state for the next.
    void Reset() {
        lines.clear();
        includes.clear();
        defines.clear();
        symbols.clear();
        // Restores the single entry that stands for the global scope.
        functions.assign(1, SFunction{});
        strings.clear();
        loops.clear();
        current = 0;
        hasMain = false;
        mainIndex = 0;
        stackSize = 0;
        nesting = 0;
        pending = 0;
        spillSlots.clear();
        lex = saved = SLexState{};
    }
};

SCompiler g_C;
int32_t g_NextLabel = 0; // never reset: labels only need to be unique within one compilation

// Output longer than 511 characters is cut.
std::string Printf512(const char* format, const std::string& a) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, a.c_str());
    return buffer;
}

// The message carries the line number, the line's text with tabs shown as single spaces so the
// caret under tokenStart lines up, and the source path; the caret is indented at most 510 columns.
[[noreturn]] void ScriptCodeError(const std::string& message) {
    std::string text = Printf512("Error: %s.\n\n", message);
    char number[64];
    std::snprintf(number, sizeof number, "Line %d\n", int(g_C.lex.line));
    text += number;
    std::string line = g_C.lex.line < g_C.lines.size() ? g_C.lines[g_C.lex.line] : std::string();
    for (char& c : line)
        if (c == '\t') c = ' ';
    if (!line.empty() && line.back() == '\n') line.pop_back();
    text += Printf512("%s\n", line);
    text += std::string(std::min<size_t>(g_C.lex.tokenStart, 510), ' ') + "^\n";
    text += Printf512("Could not compile %s.", plat::WideToAnsi(g_C.sourcePath));
    g_ScriptCompilerError += Widen(text);
    // The compiler state is cleared before the exception leaves.
    g_C.Reset();
    throw CScriptCompileError("script compilation failed");
}

// For errors with no source position, such as missing files or parameters.
[[noreturn]] void ScriptFatalError(const std::string& message) {
    g_ScriptCompilerError += Widen(Printf512("Fatal Error: %s.\n", message));
    g_C.Reset();
    throw CScriptCompileError("script compilation failed");
}

// ---- lexer -----------------------------------------------------------------------------------------

char NextChar(SLexState& s) {
    // Returns the next character across line boundaries, or 0 once every line is read.
    while (s.line < g_C.lines.size()) {
        const std::string& l = g_C.lines[s.line];
        if (s.index < l.size()) return l[s.index++];
        ++s.line;
        s.index = 0;
    }
    return 0;
}

// Steps back only within the current line; a 0 from the end of input is not stepped back.
void GiveBack(SLexState& s, char c) {
    if (c != 0 && s.index > 0) --s.index;
}

// Stops any token, string or number, at kMaxLexeme characters.
void Append(std::string& lexeme, char c) {
    if (lexeme.size() >= kMaxLexeme) ScriptCodeError("Token longer than 1023 characters");
    lexeme.push_back(c);
}

// Reads one token into lex, keeping the previous cursor in saved so that RewindToken undoes
// exactly this read.
Token GetNextToken() {
    g_C.saved = g_C.lex;
    SLexState& s = g_C.lex;
    s.lexeme.clear();
    s.op = 0;
    char c;
    do {
        c = NextChar(s);
    } while (IsBlank(c));
    // The index is already one past the token's first character.
    s.tokenStart = s.index ? s.index - 1 : 0;
    if (c == 0) return s.token = TokEnd;

    // A number may start with '.', has at most one '.', and may take an 'f' or 'F' suffix only
    // after the '.': "1.5f" is the float "1.5", "15" an integer, and "15f" or "1.5.2" are invalid.
    if (IsDigit(c) || c == '.') {
        bool isFloat = c == '.';
        Append(s.lexeme, c);
        for (;;) {
            c = NextChar(s);
            if (IsDigit(c) || (!isFloat && c == '.') || (isFloat && (c == 'f' || c == 'F'))) {
                isFloat = isFloat || c == '.';
                Append(s.lexeme, c);
            } else if (c == 0 || IsBlank(c) || IsDelimiter(c)) {
                GiveBack(s, c);
                break;
            } else {
                Append(s.lexeme, c);
                return s.token = TokInvalid;
            }
        }
        if (isFloat) {
            // The suffix is cut so the float text parses.
            const size_t cut = s.lexeme.find_first_of("fF");
            if (cut != std::string::npos) s.lexeme.resize(cut);
            return s.token = TokFloat;
        }
        return s.token = TokInt;
    }
    // Keywords match in any letter case; an identifier keeps its written case in the lexeme.
    if (IsIdentChar(c)) {
        Append(s.lexeme, c);
        for (c = NextChar(s); IsIdentChar(c); c = NextChar(s))
            Append(s.lexeme, c);
        GiveBack(s, c);
        for (size_t k = 0; k < std::size(kKeywords); ++k)
            if (plat::EqualsNoCaseAscii(s.lexeme, kKeywords[k])) return s.token = Token(TokVar + k);
        return s.token = TokIdent;
    }
    if (IsDelimiter(c)) {
        s.lexeme.assign(1, c);
        switch (c) {
        case ',':
            return s.token = TokComma;
        case '(':
            return s.token = TokOpenParen;
        case ')':
            return s.token = TokCloseParen;
        case '[':
            return s.token = TokOpenBracket;
        case ']':
            return s.token = TokCloseBracket;
        case '{':
            return s.token = TokOpenBrace;
        case '}':
            return s.token = TokCloseBrace;
        case ';':
            return s.token = TokSemicolon;
        default:
            return s.token = TokColon;
        }
    }
    // Builds the longest operator of up to three characters. A following character that may take
    // that position but may not follow this prefix makes the token invalid: "<<=" is one operator,
    // while "=-" is invalid.
    if (IsOperatorFirst(c)) {
        s.lexeme.assign(1, c);
        for (;;) {
            c = NextChar(s);
            const bool nextPosition = s.lexeme.size() == 1 ? IsSecondPosition(c) : IsThirdPosition(c);
            if (s.lexeme.size() < 3 && nextPosition && MayFollow(s.lexeme, c)) {
                s.lexeme.push_back(c);
                continue;
            }
            if (s.lexeme.size() < 3 && nextPosition) {
                s.lexeme.push_back(c);
                return s.token = TokInvalid;
            }
            GiveBack(s, c);
            break;
        }
        // Every text the loop above can accept is in the table, so op receives its number.
        for (const SOperatorText& op : kOperators)
            if (s.lexeme == op.text) s.op = op.number;
        return s.token = TokOperator;
    }
    // The lexeme holds the text between the quotes; a backslash and the character after it are
    // kept as written, so an escaped quote does not end the string.
    if (c == '"') {
        for (;;) {
            c = NextChar(s);
            // An unterminated string at the end of input reads as end of input.
            if (c == 0) return s.token = TokEnd;
            if (c == '"') return s.token = TokString;
            if (c == '\n') {
                return s.token = TokInvalid;
            }
            Append(s.lexeme, c);
            if (c == '\\') {
                c = NextChar(s);
                if (c == 0) return s.token = TokEnd;
                Append(s.lexeme, c);
            }
        }
    }
    // Any other character is a one-character invalid token.
    s.lexeme.assign(1, c);
    return s.token = TokInvalid;
}

// Undoes only the latest GetNextToken.
void RewindToken() {
    g_C.lex = g_C.saved;
}

// Restoring saved as well lets a RewindToken after the peek still undo the token read before it.
Token PeekToken() {
    const SLexState before = g_C.saved;
    const Token t = GetNextToken();
    RewindToken();
    g_C.saved = before;
    return t;
}

// ---- preprocessor ----------------------------------------------------------------------------------

void RemoveComments(size_t from) {
    bool inString = false, inComment = false;
    for (size_t li = from; li < g_C.lines.size(); ++li) {
        std::string& l = g_C.lines[li];
        for (size_t i = 0; i < l.size(); ++i) {
            const char next = i + 1 < l.size() ? l[i + 1] : 0;
            if (l[i] == '"') inString = !inString;
            if (!inString && !inComment && l[i] == '/' && next == '/') {
                l.resize(i + 1);
                l[i] = '\n';
                break;
            }
            if (!inString && l[i] == '/' && next == '*') inComment = true;
            if (inComment && l[i] == '*' && next == '/') {
                l[i] = l[i + 1] = ' ';
                inComment = false;
                ++i;
                continue;
            }
            if (inComment && l[i] != '\n') l[i] = ' ';
        }
    }
}

// Every line is stored with a '\n' appended; the result is always true.
bool ReadLines(CScriptStream& stream, std::vector<std::string>& out) {
    std::vector<char> buffer(kMaxLine + 1);
    stream.Rewind();
    while (stream.ReadLine(buffer.data(), uint32_t(kMaxLine)))
        out.push_back(std::string(buffer.data()) + "\n");
    return true;
}

bool LoadInclude(const std::string& name, std::vector<std::string>& out) {
    // The name stays inside the script folders: no absolute paths, drives or "..".
    const std::wstring wide = Widen(name);
    std::vector<std::wstring> folders{g_ScriptIncludeFolder};
    if (!g_C.sourceFolder.empty()) folders.push_back(g_C.sourceFolder);
    for (const std::wstring& folder : folders) {
        const std::optional<std::wstring> path = plat::fs::JoinInside(folder, wide);
        // A name that cannot be placed inside a folder ends the search at once rather than trying
        // the next folder.
        if (!path) return false;
        CScriptStream s;
        if (s.LoadFromDataFile(*path)) return ReadLines(s, out);
    }
    return false;
}

// Replaces each # include "name" line with the named file's lines. Lexing restarts on the same
// line, so included text is scanned in turn and its own includes expanded.
void ProcessIncludes() {
    g_C.lex = SLexState{};
    for (;;) {
        Token t = GetNextToken();
        if (t == TokEnd) break;
        if (t != TokOperator || g_C.lex.op != OpHash) continue;
        const size_t line = g_C.lex.line;
        // Only '#', then include, then a string forms a directive; anything else is passed over.
        if (GetNextToken() != TokInclude) continue;
        if (GetNextToken() != TokString) continue;
        const std::string name = g_C.lex.lexeme;
        // Including a file a second time, also from inside itself, is fatal, which also ends any
        // include cycle.
        for (const std::string& known : g_C.includes)
            if (known == name) ScriptFatalError("Include file redefinition");
        g_C.includes.push_back(name);
        std::vector<std::string> inserted;
        if (!LoadInclude(name, inserted)) ScriptFatalError("Unable load include file : " + name);
        // The included lines go in after the directive, comments are cleared from the directive
        // line on, and then the directive line itself, with anything else on it, is dropped.
        g_C.lines.insert(g_C.lines.begin() + std::ptrdiff_t(line) + 1, inserted.begin(), inserted.end());
        RemoveComments(line);
        g_C.lines.erase(g_C.lines.begin() + std::ptrdiff_t(line));
        g_C.lex = SLexState{};
        g_C.lex.line = line;
    }
}

// First moves each # define NAME value line into the defines list, then replaces identifiers equal
// to a name with its value until none is left.
void ProcessDefines() {
    g_C.lex = SLexState{};
    for (;;) {
        Token t = GetNextToken();
        if (t == TokEnd) break;
        if (t != TokOperator || g_C.lex.op != OpHash) continue;
        const size_t line = g_C.lex.line;
        if (GetNextToken() != TokDefine) continue;
        // The name must be on the directive's own line.
        if (GetNextToken() != TokIdent || g_C.lex.line != line) continue;
        const std::string name = g_C.lex.lexeme;
        const std::string& text = g_C.lines[line];
        // The value is the rest of the line after the one character following the name, including
        // its '\n': "#define MAX 10" gives "10\n". That newline is a blank to the lexer when the
        // value lands mid-line.
        const size_t valueAt = g_C.lex.index + 1;
        std::string value = valueAt < text.size() ? text.substr(valueAt) : std::string("\n");
        if (name.size() > kMaxDefine || value.size() > kMaxDefine + 1)
            ScriptCodeError("Define longer than 1023 characters");
        g_C.defines.push_back({name, value});
        // Lexing resumes on the line that now holds the following text.
        g_C.lines.erase(g_C.lines.begin() + std::ptrdiff_t(line));
        g_C.lex = SLexState{};
        g_C.lex.line = line;
    }
    if (g_C.defines.empty()) return;
    g_C.lex = SLexState{};
    int substitutions = 0;
    for (;;) {
        Token t = GetNextToken();
        if (t == TokEnd) break;
        if (t != TokIdent) continue;
        for (const auto& [name, value] : g_C.defines) {
            if (name != g_C.lex.lexeme) continue;
            // Every replacement counts toward one total for the whole compilation.
            if (++substitutions > kMaxSubstitutions)
                ScriptCodeError("Define substitution does not end (a define names itself)");
            std::string& l = g_C.lines[g_C.lex.line];
            const size_t start = g_C.lex.tokenStart;
            // Names must match exactly, letter case included.
            l = l.substr(0, start) + value + l.substr(start + name.size());
            if (l.size() > kMaxLine + 1)
                ScriptCodeError("Line longer than 4096 characters after define substitution");
            // The line is lexed again from its start, so a value that contains another define's
            // name is expanded too.
            g_C.lex.index = 0;
            break;
        }
    }
    g_C.defines.clear();
}

// Comments go first so commented-out directives are ignored, and includes precede defines so
// defines in included files apply to the whole source.
void ScriptPreprocess() {
    RemoveComments(0);
    ProcessIncludes();
    ProcessDefines();
}

// ---- parser and code generation -----------------------------------------------------------------

const char* TokenName(Token t) {
    // Text for an "expected" message; tokens with no entry give an empty name.
    switch (t) {
    case TokInt:
        return "Integer";
    case TokFloat:
        return "Float";
    case TokIdent:
        return "Identifier";
    case TokString:
        return "String";
    case TokOperator:
        return "Operator";
    case TokComma:
        return ",";
    case TokOpenParen:
        return "(";
    case TokCloseParen:
        return ")";
    case TokOpenBracket:
        return "[";
    case TokCloseBracket:
        return "]";
    case TokOpenBrace:
        return "{";
    case TokCloseBrace:
        return "}";
    case TokSemicolon:
        return ";";
    default:
        // Keywords from var to case, except include, are named by their own text.
        if (t >= TokVar && t <= TokCase && t != TokInclude) return kKeywords[t - TokVar];
        return "";
    }
}

void Expect(Token t) {
    if (GetNextToken() != t) ScriptCodeError(std::string(TokenName(t)) + " expected");
}

// The node list of the function being compiled; at global scope, entry 0.
std::vector<SNode>& Code() {
    return g_C.functions[size_t(g_C.current)].code;
}

// Returns the new node's position in the list.
size_t Emit(int32_t opcode, std::vector<SOperand> operands = {}) {
    SNode n{SNode::Instr, opcode, 0, std::move(operands)};
    Code().push_back(std::move(n));
    return Code().size() - 1;
}
void EmitLabel(int32_t label) {
    Code().push_back(SNode{SNode::Label, 0, label, {}});
}
int32_t NewLabel() {
    return g_NextLabel++;
}

SOperand OInt(int32_t v) {
    return {OperInt, v};
}
SOperand OVar(int32_t symbol) {
    return {OperVar, symbol};
}
SOperand OLabel(int32_t label) {
    return {OperLabel, label};
}
SOperand OReg() {
    return {OperReg, 0};
}
// Symbols 0 and 1, since ScriptParse declares _T0 and _T1 before anything else; they hold operands
// between a Pop and the instruction that uses them.
const SOperand kT0{OperVar, 0}, kT1{OperVar, 1};

// Equal strings share one index.
int32_t AddString(const std::string& s) {
    for (size_t i = 0; i < g_C.strings.size(); ++i)
        if (g_C.strings[i] == s) return int32_t(i);
    g_C.strings.push_back(s);
    return int32_t(g_C.strings.size()) - 1;
}

// Case-insensitive lookup of a name in the current function or the global scope; at global scope
// current is 0, so only globals match.
int32_t FindVariable(const std::string& name) {
    for (size_t i = 0; i < g_C.symbols.size(); ++i) {
        const SSymbol& s = g_C.symbols[i];
        if ((s.scope == g_C.current || s.scope == 0) && plat::EqualsNoCaseAscii(s.name, name))
            return int32_t(i);
    }
    return -1;
}

// Starts at 1 to skip the global-scope entry; host and script functions share this table.
int32_t FindFunction(const std::string& name) {
    for (size_t i = 1; i < g_C.functions.size(); ++i)
        if (plat::EqualsNoCaseAscii(g_C.functions[i].name, name)) return int32_t(i);
    return -1;
}

void CheckName(const std::string& name) {
    if (name.size() > kMaxName) ScriptCodeError("Name longer than 255 characters");
}

// Reads leading digits only and saturates: "99999999999" yields 2147483647. A minus sign never
// reaches here, being parsed as a unary operator.
int32_t ParseIntLiteral(const std::string& s) {
    int64_t v = 0;
    for (char c : s) {
        if (!IsDigit(c)) break;
        v = std::min<int64_t>(v * 10 + (c - '0'), INT_MAX);
    }
    return int32_t(v);
}

// Text that does not parse leaves the value 0.
float ParseFloatLiteral(const std::string& s) {
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return float(v);
}

void ParseExpr();
void ParseStatement();

// Parsing recurses once per nested parenthesis, index, call, block or statement; a limit keeps a
// hostile source from running the parser out of stack.
constexpr int32_t kMaxNesting = 256;
class CNestingLevel {
public:
    // A throw from here skips the destructor, but the error path's Reset sets nesting back to 0.
    CNestingLevel() {
        if (++g_C.nesting > kMaxNesting) ScriptCodeError("Nesting deeper than 256 levels");
    }
    ~CNestingLevel() { --g_C.nesting; }
    CNestingLevel(const CNestingLevel&) = delete;
    CNestingLevel& operator=(const CNestingLevel&) = delete;
};

// Counts values left on the stack while a further operand is parsed.
class CPendingValues {
public:
    explicit CPendingValues(int32_t count) : count_(count) { g_C.pending += count_; }
    ~CPendingValues() { g_C.pending -= count_; }
    CPendingValues(const CPendingValues&) = delete;
    CPendingValues& operator=(const CPendingValues&) = delete;

private:
    int32_t count_;
};

// The hidden global variable number `slot`, made on first use. Its name is the compiler's own, like
// "_RetVal" and the "_L" labels.
SOperand SpillSlot(int32_t slot) {
    // Creates every missing slot up to slot as a global named _Spill0, _Spill1 and so on; later
    // calls reuse them.
    while (int32_t(g_C.spillSlots.size()) <= slot) {
        g_C.symbols.push_back({"_Spill" + std::to_string(g_C.spillSlots.size()), 1, 0, false});
        g_C.spillSlots.push_back(int32_t(g_C.symbols.size()) - 1);
    }
    return OVar(g_C.spillSlots[size_t(slot)]);
}

// Pushes each argument left to right, checks the count against the declaration and emits the call;
// the result is left in _RetVal.
void ParseFuncCall(int32_t f) {
    const SFunction& fn = g_C.functions[size_t(f)];
    // Values of the enclosing expression already on the stack, not counting this call's own
    // arguments.
    const int32_t pendingBelow = g_C.pending;
    Expect(TokOpenParen);
    int32_t count = 0;
    if (PeekToken() != TokCloseParen) {
        for (;;) {
            ++count;
            {
                // Earlier arguments of this call are also on the stack while the next one is
                // parsed.
                const CPendingValues earlier(count - 1);
                ParseExpr();
            }
            // Checked after each argument, so an excess is reported at once.
            if (count > fn.params) ScriptCodeError("Too many parameters in function call");
            if (PeekToken() != TokComma) break;
            GetNextToken();
        }
    }
    Expect(TokCloseParen);
    if (count < fn.params) ScriptCodeError("Too few parameters in function call");
    // Script calls, and host calls with nothing of the expression below them, need no spilling.
    if (!fn.host || pendingBelow == 0) {
        Emit(fn.host ? OpCallHost : OpCall, {SOperand{OperFunc, f}});
        return;
    }
    // The values of the enclosing expression would count as the host function's arguments: the
    // arguments and those values go to hidden variables, the arguments come back for the call and the
    // values after it, below the result the caller pushes next.
    for (int32_t i = count - 1; i >= 0; --i)
        Emit(OpPop, {SpillSlot(pendingBelow + i)});
    // Example: with one pending value A and arguments x and y, the stack A x y has y, x and A
    // popped into _Spill2, _Spill1 and _Spill0; x and y are pushed back for the call, and A is
    // pushed after it.
    for (int32_t i = pendingBelow - 1; i >= 0; --i)
        Emit(OpPop, {SpillSlot(i)});
    for (int32_t i = 0; i < count; ++i)
        Emit(OpPush, {SpillSlot(pendingBelow + i)});
    Emit(OpCallHost, {SOperand{OperFunc, f}});
    for (int32_t i = 0; i < pendingBelow; ++i)
        Emit(OpPush, {SpillSlot(i)});
}

// An array element's index expression, left on the stack: "[" expression "]".
void ParseIndex() {
    Expect(TokOpenBracket);
    // Empty brackets are reported after the ']' is read.
    if (PeekToken() == TokCloseBracket) {
        GetNextToken();
        ScriptCodeError("Invalid expression");
    }
    ParseExpr();
    Expect(TokCloseBracket);
}

// Leaves one value on the stack: a literal, a variable, an element, a call's result or a
// parenthesised expression, with at most one unary operator applied.
void ParseFactor() {
    Token t = GetNextToken();
    int unary = -1;
    if (t == TokOperator &&
        (g_C.lex.op == OpPlus || g_C.lex.op == OpMinus || g_C.lex.op == OpTilde || g_C.lex.op == OpBang)) {
        unary = g_C.lex.op;
        t = GetNextToken();
    }
    switch (t) {
    case TokInt:
        Emit(OpPush, {OInt(ParseIntLiteral(g_C.lex.lexeme))});
        break;
    case TokFloat: {
        SOperand f{OperFloat};
        f.f = ParseFloatLiteral(g_C.lex.lexeme);
        Emit(OpPush, {f});
        break;
    }
    case TokString:
        Emit(OpPush, {SOperand{OperString, AddString(g_C.lex.lexeme)}});
        break;
    case TokTrue:
        Emit(OpPush, {OInt(1)});
        break;
    case TokFalse:
        Emit(OpPush, {OInt(0)});
        break;
    case TokOpenParen:
        ParseExpr();
        Expect(TokCloseParen);
        break;
    case TokIdent: {
        const std::string name = g_C.lex.lexeme;
        const int32_t v = FindVariable(name);
        if (v >= 0) {
            // Only a variable of more than one slot is an array.
            const bool array = g_C.symbols[size_t(v)].size > 1;
            const bool indexed = PeekToken() == TokOpenBracket;
            if (array && !indexed) ScriptCodeError("Arrays must be indexed");
            if (!array && indexed) ScriptCodeError("Invalid array");
            if (array) {
                ParseIndex();
                // The index moves to _T0 and the element is pushed as name[_T0], so the machine
                // selects it at run time.
                Emit(OpPop, {kT0});
                Emit(OpPush, {SOperand{OperArrayVar, v, 0, 0}});
            } else {
                Emit(OpPush, {OVar(v)});
            }
            break;
        }
        // A name that is not a variable must be a function.
        const int32_t f = FindFunction(name);
        if (f < 0) ScriptCodeError("Invalid identifier");
        ParseFuncCall(f);
        // The call's result is copied from _RetVal onto the stack at once.
        Emit(OpPush, {OReg()});
        break;
    }
    default:
        ScriptCodeError("Invalid input");
    }
    // A unary operator pops the value into _T0, transforms it and pushes the result; unary '+'
    // only pops and pushes it back.
    if (unary < 0) return;
    Emit(OpPop, {kT0});
    // Logical not: 0 jumps to l1 and pushes 1; any other value pushes 0.
    if (unary == OpBang) {
        const int32_t l1 = NewLabel(), l2 = NewLabel();
        Emit(OpJE, {kT0, OInt(0), OLabel(l1)});
        Emit(OpPush, {OInt(0)});
        Emit(OpJmp, {OLabel(l2)});
        EmitLabel(l1);
        Emit(OpPush, {OInt(1)});
        EmitLabel(l2);
        return;
    }
    if (unary == OpMinus)
        Emit(OpNeg, {kT0});
    else if (unary == OpTilde)
        Emit(OpNot, {kT0});
    Emit(OpPush, {kT0});
}

// Multiplication, division, remainder, power and the bitwise and shift operators share one
// precedence level, left to right: "a*b&c" is (a*b)&c.
void ParseTerm() {
    ParseFactor();
    for (;;) {
        // A non-operator, or an operator of a lower level, is given back for the caller.
        if (GetNextToken() != TokOperator) {
            RewindToken();
            return;
        }
        int32_t opcode;
        switch (g_C.lex.op) {
        case OpStar:
            opcode = OpMul;
            break;
        case OpSlash:
            opcode = OpDiv;
            break;
        case OpPercent:
            opcode = OpMod;
            break;
        case OpCaret:
            opcode = OpExp;
            break;
        case OpAmp:
            opcode = OpAnd;
            break;
        case OpBar:
            opcode = OpOr;
            break;
        case OpHash:
            opcode = OpXOr;
            break;
        case OpShiftLeft:
            opcode = OpShL;
            break;
        case OpShiftRight:
            opcode = OpShR;
            break;
        default:
            RewindToken();
            return;
        }
        {
            const CPendingValues left(1);
            ParseFactor();
        }
        // The right operand is on top, so it comes off first; the result replaces the left operand
        // in _T0.
        Emit(OpPop, {kT1});
        Emit(OpPop, {kT0});
        Emit(opcode, {kT0, kT1});
        Emit(OpPush, {kT0});
    }
}

// Addition, subtraction and '$' concatenation, left to right, binding looser than ParseTerm's
// operators.
void ParseSubExpr() {
    ParseTerm();
    for (;;) {
        if (GetNextToken() != TokOperator) {
            RewindToken();
            return;
        }
        const int op = g_C.lex.op;
        if (op != OpPlus && op != OpMinus && op != OpDollar) {
            RewindToken();
            return;
        }
        {
            const CPendingValues left(1);
            ParseTerm();
        }
        Emit(OpPop, {kT1});
        Emit(OpPop, {kT0});
        Emit(op == OpPlus ? OpAdd : op == OpMinus ? OpSub : OpConcat, {kT0, kT1});
        Emit(OpPush, {kT0});
    }
}

// Comparisons, "&&" and "||" share the lowest level, left to right, and each pushes 1 or 0.
void ParseExpr() {
    const CNestingLevel level;
    ParseSubExpr();
    for (;;) {
        if (GetNextToken() != TokOperator) {
            RewindToken();
            return;
        }
        const int op = g_C.lex.op;
        // "!" is only a unary operator: between two operands it would leave the stack unbalanced.
        if (op == OpBang) ScriptCodeError("Invalid input");
        int32_t jump;
        switch (op) {
        case OpLess:
            jump = OpJL;
            break;
        case OpGreater:
            jump = OpJG;
            break;
        case OpLessEqual:
            jump = OpJLE;
            break;
        case OpGreaterEqual:
            jump = OpJGE;
            break;
        case OpEqual:
            jump = OpJE;
            break;
        case OpNotEqual:
            jump = OpJNE;
            break;
        case OpAndAnd:
        case OpOrOr:
            jump = -1;
            break;
        default:
            RewindToken();
            return;
        }
        {
            const CPendingValues left(1);
            ParseSubExpr();
        }
        Emit(OpPop, {kT1});
        Emit(OpPop, {kT0});
        const int32_t l1 = NewLabel(), l2 = NewLabel();
        int32_t first = 0, second = 1;
        // A comparison jumps to l1 when true, which pushes 1; otherwise 0 is pushed.
        if (jump >= 0) {
            Emit(jump, {kT0, kT1, OLabel(l1)});
        } else {
            // Both operands are already evaluated. For "&&" either zero jumps to l1, which pushes
            // 0, and otherwise 1 is pushed; for "||" either nonzero jumps to l1, which pushes 1,
            // and otherwise 0.
            const int32_t test = op == OpAndAnd ? OpJE : OpJNE;
            Emit(test, {kT0, OInt(0), OLabel(l1)});
            Emit(test, {kT1, OInt(0), OLabel(l1)});
            if (op == OpAndAnd) {
                first = 1;
                second = 0;
            }
        }
        Emit(OpPush, {OInt(first)});
        Emit(OpJmp, {OLabel(l2)});
        EmitLabel(l1);
        Emit(OpPush, {OInt(second)});
        EmitLabel(l2);
    }
}

void RequireFunction(const char* message) {
    if (g_C.current == 0) ScriptCodeError(message);
}

// Declares one or more comma-separated variables, each an optional [size] array or a scalar with
// an optional "= expression" initialiser emitted as a Mov.
void ParseVar() {
    for (;;) {
        Expect(TokIdent);
        const std::string name = g_C.lex.lexeme;
        CheckName(name);
        // Globals are visible here too, so a local may not take a global's name.
        if (FindVariable(name) >= 0) ScriptCodeError("Identifier redefinition");
        int32_t size = 1;
        if (PeekToken() == TokOpenBracket) {
            GetNextToken();
            Expect(TokInt);
            size = ParseIntLiteral(g_C.lex.lexeme);
            Expect(TokCloseBracket);
        }
        // The symbol exists before its initialiser is parsed, so the initialiser can refer to it.
        g_C.symbols.push_back({name, size, g_C.current, false});
        const int32_t symbol = int32_t(g_C.symbols.size()) - 1;
        if (GetNextToken() == TokOperator && g_C.lex.op == OpAssign) {
            if (size > 1) ScriptCodeError("Illegal array assignment");
            ParseExpr();
            Emit(OpPop, {kT0});
            Emit(OpMov, {OVar(symbol), kT0});
        } else {
            RewindToken();
        }
        if (PeekToken() != TokComma) break;
        GetNextToken();
    }
    Expect(TokSemicolon);
}

// Handles a statement that starts with an identifier: a function call, or an assignment to a
// variable or an array element.
void ParseAssignmentOrCall() {
    const std::string name = g_C.lex.lexeme;
    const int32_t v = FindVariable(name);
    if (v < 0) {
        const int32_t f = FindFunction(name);
        if (f < 0) ScriptCodeError("Invalid identifier");
        ParseFuncCall(f);
        Expect(TokSemicolon);
        return;
    }
    // Calls are allowed at global scope; assignments are not.
    RequireFunction("Assignment illegal in global scope");
    const bool array = g_C.symbols[size_t(v)].size > 1;
    const bool indexed = PeekToken() == TokOpenBracket;
    if (array && !indexed) ScriptCodeError("Arrays must be indexed");
    if (!array && indexed) ScriptCodeError("Invalid array");
    if (array) ParseIndex();
    if (GetNextToken() != TokOperator) ScriptCodeError("Illegal assignment operator");
    int32_t opcode;
    // Cases are kOperators numbers: 11 is "=", 14 "+=", 16 "-=", 18 "*=", 19 "/=", 20 "%=", 21
    // "^=", 22 "&=", 24 "|=", 26 "#=", 33 "<<=", 34 ">>=" and 36 "$=".
    switch (g_C.lex.op) {
    case 11:
        opcode = OpMov;
        break;
    case 14:
        opcode = OpAdd;
        break;
    case 16:
        opcode = OpSub;
        break;
    case 18:
        opcode = OpMul;
        break;
    case 19:
        opcode = OpDiv;
        break;
    case 20:
        opcode = OpMod;
        break;
    case 21:
        opcode = OpExp;
        break;
    case 22:
        opcode = OpAnd;
        break;
    case 24:
        opcode = OpOr;
        break;
    case 26:
        opcode = OpXOr;
        break;
    case 33:
        opcode = OpShL;
        break;
    case 34:
        opcode = OpShR;
        break;
    case 36:
        opcode = OpConcat;
        break;
    default:
        ScriptCodeError("Illegal assignment operator");
    }
    {
        // An element's index is already on the stack while the value is parsed.
        const CPendingValues index(array ? 1 : 0);
        ParseExpr();
    }
    Expect(TokSemicolon);
    Emit(OpPop, {kT0});
    if (array) {
        // Example: "a[i] += 2" pushes i and then 2; 2 goes to _T0 and i to _T1, and the operation
        // targets a[_T1].
        Emit(OpPop, {kT1});
        Emit(opcode, {SOperand{OperArrayVar, v, 0, 1}, kT0});
    } else {
        Emit(opcode, {OVar(v), kT0});
    }
}

// Collects parameter names, up to kMaxParams, into names; "()" gives none.
void ParseParameterList(std::vector<std::string>& names) {
    Expect(TokOpenParen);
    if (PeekToken() == TokCloseParen) {
        GetNextToken();
        return;
    }
    for (;;) {
        Expect(TokIdent);
        CheckName(g_C.lex.lexeme);
        names.push_back(g_C.lex.lexeme);
        if (names.size() > size_t(kMaxParams)) ScriptCodeError("More than 32 parameters");
        if (PeekToken() != TokComma) break;
        GetNextToken();
    }
    Expect(TokCloseParen);
}

void ParseFunc() {
    if (g_C.current != 0) ScriptCodeError("Nested functions illegal");
    Expect(TokIdent);
    const std::string name = g_C.lex.lexeme;
    CheckName(name);
    if (FindFunction(name) >= 0) ScriptCodeError("Function redefinition");
    std::vector<std::string> params;
    ParseParameterList(params);
    // The main function is matched by name in any letter case.
    const bool isMain = plat::EqualsNoCaseAscii(name, "_Main");
    if (isMain && !params.empty()) ScriptCodeError("_Main () cannot accept parameters");
    g_C.functions.push_back({name, false, int32_t(params.size()), {}});
    const int32_t f = int32_t(g_C.functions.size()) - 1;
    if (isMain) {
        g_C.hasMain = true;
        g_C.mainIndex = f;
    }
    g_C.current = f;
    // Parameters are declared last first, so their Param lines are written in that order; a
    // repeated name declares one symbol only.
    for (auto it = params.rbegin(); it != params.rend(); ++it) {
        bool repeated = false;
        for (const SSymbol& s : g_C.symbols)
            repeated = repeated || (s.scope == f && plat::EqualsNoCaseAscii(s.name, *it));
        if (!repeated) g_C.symbols.push_back({*it, 1, f, true});
    }
    Expect(TokOpenBrace);
    while (PeekToken() != TokCloseBrace)
        ParseStatement();
    GetNextToken();
    // Every function body ends with a Ret whatever its last statement; the assembler adds its own
    // closing instruction after this.
    Emit(OpRet);
    g_C.current = 0;
}

// Declares a host function by name and parameter count; calls to it become CallHost.
void ParseHost() {
    Expect(TokIdent);
    const std::string name = g_C.lex.lexeme;
    CheckName(name);
    if (FindFunction(name) >= 0) ScriptCodeError("Function redefinition");
    std::vector<std::string> params;
    ParseParameterList(params);
    Expect(TokSemicolon);
    g_C.functions.push_back({name, true, int32_t(params.size()), {}});
}

void ParseIf() {
    RequireFunction("if illegal in global scope");
    Expect(TokOpenParen);
    ParseExpr();
    Expect(TokCloseParen);
    Emit(OpPop, {kT0});
    const int32_t l1 = NewLabel();
    // The condition goes to _T0; zero skips to l1, the else part or the end.
    Emit(OpJE, {kT0, OInt(0), OLabel(l1)});
    ParseStatement();
    if (PeekToken() == TokElse) {
        GetNextToken();
        const int32_t l2 = NewLabel();
        Emit(OpJmp, {OLabel(l2)});
        EmitLabel(l1);
        ParseStatement();
        EmitLabel(l2);
    } else {
        EmitLabel(l1);
    }
}

void ParseWhile() {
    RequireFunction("Statement illegal in global scope");
    const int32_t l1 = NewLabel(), l2 = NewLabel();
    // l1 is the loop top, where the condition is tested again; l2 follows the loop.
    EmitLabel(l1);
    Expect(TokOpenParen);
    ParseExpr();
    Expect(TokCloseParen);
    Emit(OpPop, {kT0});
    Emit(OpJE, {kT0, OInt(0), OLabel(l2)});
    // continue goes to l1 and break to l2.
    g_C.loops.push_back({l1, l2});
    ParseStatement();
    g_C.loops.pop_back();
    Emit(OpJmp, {OLabel(l1)});
    EmitLabel(l2);
    // A ';' after the body is optional.
    if (PeekToken() == TokSemicolon) GetNextToken();
}

void ParseReturn() {
    RequireFunction("return illegal in global scope");
    const bool value = PeekToken() != TokSemicolon;
    if (value) ParseExpr();
    // In _Main a return ends the script with Exit, using the value or 0; elsewhere the value goes
    // to _RetVal before Ret.
    if (g_C.hasMain && g_C.current == g_C.mainIndex) {
        if (value)
            Emit(OpPop, {kT0});
        else
            Emit(OpMov, {kT0, OInt(0)});
        Emit(OpExit, {kT0});
    } else {
        if (value) Emit(OpPop, {OReg()});
        Emit(OpRet);
    }
}

// Compiles the value into _T0, then a table of tests placed before all case bodies and grown while
// they are parsed; each body falls through to the next unless it breaks.
void ParseSwitch() {
    RequireFunction("Statement illegal in global scope");
    Expect(TokOpenParen);
    ParseExpr();
    Expect(TokCloseParen);
    Emit(OpPop, {kT0});
    // "switch (x);" only evaluates x.
    if (PeekToken() == TokSemicolon) {
        GetNextToken();
        return;
    }
    // Where the next test is inserted. Nested statements add their nodes after this point, so the
    // position stays valid as bodies are parsed.
    size_t insertAt = Code().size();
    const int32_t end = NewLabel();
    // Both entries are the end label, so break and continue inside the switch leave it.
    g_C.loops.push_back({end, end});
    Expect(TokOpenBrace);
    bool haveDefault = false;
    auto insert = [&](SNode node) {
        Code().insert(Code().begin() + std::ptrdiff_t(insertAt), std::move(node));
        ++insertAt;
    };
    for (;;) {
        const Token t = GetNextToken();
        if (t == TokCloseBrace) break;
        // Each case or default gets its own body label.
        const int32_t label = NewLabel();
        if (t == TokCase) {
            const Token lit = GetNextToken();
            SOperand value;
            if (lit == TokInt)
                value = OInt(ParseIntLiteral(g_C.lex.lexeme));
            else if (lit == TokFloat) {
                value = SOperand{OperFloat};
                value.f = ParseFloatLiteral(g_C.lex.lexeme);
            } else if (lit == TokString)
                value = SOperand{OperString, AddString(g_C.lex.lexeme)};
            else
                ScriptCodeError("Invalid case parameter");
            Expect(TokColon);
            EmitLabel(label);
            // Tests go in source order. Example: cases 1 and 2 then default give JE _T0 1, JE _T0
            // 2, Jmp to the default body, Jmp to the end, and then the three bodies.
            insert(SNode{SNode::Instr, OpJE, 0, {kT0, value, OLabel(label)}});
        } else if (t == TokDefault) {
            if (haveDefault) ScriptCodeError("Default already defined in switch block");
            haveDefault = true;
            Expect(TokColon);
            EmitLabel(label);
            insert(SNode{SNode::Instr, OpJmp, 0, {OLabel(label)}});
        } else {
            if (t == TokEnd) ScriptCodeError("Unexpected end of file");
            ScriptCodeError("Case or default expected");
        }
        ParseStatement();
        if (PeekToken() == TokSemicolon) GetNextToken();
    }
    EmitLabel(end);
    // Closes the table: with no default, an unmatched value jumps to the end.
    insert(SNode{SNode::Instr, OpJmp, 0, {OLabel(end)}});
    g_C.loops.pop_back();
    if (PeekToken() == TokSemicolon) GetNextToken();
}

// Compiles one statement into the current function's code.
void ParseStatement() {
    const CNestingLevel level;
    const Token t = GetNextToken();
    switch (t) {
    // Input ending where a statement is expected is an error.
    case TokEnd:
        ScriptCodeError("Unexpected end of file");
    case TokSemicolon:
        return;
    case TokOpenBrace:
        RequireFunction("Code blocks illegal in global scope");
        while (PeekToken() != TokCloseBrace)
            ParseStatement();
        GetNextToken();
        return;
    case TokVar:
        ParseVar();
        return;
    case TokHost:
        ParseHost();
        return;
    case TokFunc:
        ParseFunc();
        return;
    case TokIf:
        ParseIf();
        return;
    case TokWhile:
        ParseWhile();
        return;
    case TokBreak:
    case TokContinue:
        if (g_C.loops.empty())
            ScriptCodeError(t == TokBreak ? "break illegal outside loops" : "continue illegal outside loops");
        // break takes the innermost pair's second label and continue its first.
        Emit(OpJmp, {OLabel(t == TokBreak ? g_C.loops.back().second : g_C.loops.back().first)});
        Expect(TokSemicolon);
        return;
    case TokReturn:
        ParseReturn();
        return;
    case TokSwitch:
        ParseSwitch();
        return;
    case TokIdent:
        ParseAssignmentOrCall();
        return;
    default:
        ScriptCodeError("Unexpected input");
    }
}

void ScriptParse() {
    // These become symbols 0 and 1, which kT0 and kT1 refer to.
    g_C.symbols.push_back({"_T0", 1, 0, false});
    g_C.symbols.push_back({"_T1", 1, 0, false});
    g_C.lex = SLexState{};
    g_C.loops.clear();
    g_C.nesting = 0;
    while (PeekToken() != TokEnd)
        ParseStatement();
}

// ---- assembly text ---------------------------------------------------------------------------------

std::string OperandText(const SOperand& op) {
    // Renders an operand in assembly syntax.
    char buffer[64];
    switch (op.kind) {
    case OperInt:
        return std::to_string(op.value);
    // Six fixed decimals, so 1.5 is written as 1.500000.
    case OperFloat: {
        const std::to_chars_result r =
            std::to_chars(buffer, buffer + sizeof buffer, op.f, std::chars_format::fixed, 6);
        return std::string(buffer, r.ptr);
    }
    case OperString:
        // The string is written between quotes with its backslashes as lexed.
        return "\"" + g_C.strings[size_t(op.value)] + "\"";
    case OperVar:
        return g_C.symbols[size_t(op.value)].name;
    case OperArrayConst:
        return g_C.symbols[size_t(op.value)].name + " [ " + std::to_string(op.index) + " ]";
    case OperArrayVar:
        return g_C.symbols[size_t(op.value)].name + " [ " + g_C.symbols[size_t(op.index)].name + " ]";
    case OperLabel:
        return "_L" + std::to_string(op.value);
    case OperFunc:
        return g_C.functions[size_t(op.value)].name;
    default:
        // The register operand.
        return "_RetVal";
    }
}

void WriteText(CScriptStream& out, const std::string& text) {
    out.Write(text.data(), uint32_t(text.size()));
}

void WriteVar(CScriptStream& out, const char* indent, const SSymbol& s) {
    std::string line = std::string(indent) + "Var " + s.name;
    if (s.size > 1) line += " [ " + std::to_string(s.size) + " ]";
    WriteText(out, line + "\n");
}

// Writes a function as assembly: its Param lines, then its Var lines, then its instructions and
// labels.
void WriteFunction(CScriptStream& out, int32_t f) {
    const SFunction& fn = g_C.functions[size_t(f)];
    WriteText(out, "\tFunc " + fn.name + "\n\t{\n");
    bool any = false;
    for (const SSymbol& s : g_C.symbols)
        if (s.scope == f && s.param) {
            WriteText(out, "\t\tParam " + s.name + "\n");
            any = true;
        }
    if (any) WriteText(out, "\n");
    any = false;
    for (const SSymbol& s : g_C.symbols)
        if (s.scope == f && !s.param) {
            WriteVar(out, "\t\t", s);
            any = true;
        }
    if (any) WriteText(out, "\n");
    // An empty body gets a ';' comment line, which the assembler drops.
    if (fn.code.empty()) WriteText(out, "\t\t; (No code)\n");
    for (const SNode& n : fn.code) {
        if (n.kind == SNode::Label) {
            // Label lines carry the same "_L" text as label operands.
            WriteText(out, "\t_L" + std::to_string(n.label) + ":\n");
            continue;
        }
        const std::string_view mnemonic = OpcodeName(n.opcode);
        std::string line = "\t\t" + std::string(mnemonic);
        if (!n.operands.empty()) {
            // Mnemonics shorter than eight characters take two tabs so operands line up.
            line += mnemonic.size() < 8 ? "\t\t" : "\t";
            for (size_t k = 0; k < n.operands.size(); ++k)
                line += (k ? ", " : "") + OperandText(n.operands[k]);
        }
        WriteText(out, line + "\n");
    }
    WriteText(out, "\t}");
}

// Writes the assembly: SetStackSize when a size was given, all globals including _T0, _T1 and any
// _Spill slots, then every script function with _Main last. Host functions are not written; the
// assembler learns their names from CallHost operands.
void ScriptEmitCode(CScriptStream& out) {
    if (g_C.stackSize != 0) WriteText(out, "\tSetStackSize " + std::to_string(g_C.stackSize) + "\n\n");
    bool any = false;
    for (const SSymbol& s : g_C.symbols)
        if (s.scope == 0) {
            WriteVar(out, "\t", s);
            any = true;
        }
    if (any) WriteText(out, "\n");
    for (size_t f = 1; f < g_C.functions.size(); ++f) {
        if (g_C.functions[f].host || (g_C.hasMain && int32_t(f) == g_C.mainIndex)) continue;
        WriteFunction(out, int32_t(f));
        WriteText(out, "\n\n");
    }
    if (g_C.hasMain) {
        WriteText(out, "\n\n");
        WriteFunction(out, g_C.mainIndex);
    }
}

// Lines are read, preprocessed, parsed and written in this order, all through g_C.
void CompileLines(CScriptStream& source, CScriptStream& assembly) {
    ReadLines(source, g_C.lines);
    ScriptPreprocess();
    ScriptParse();
    ScriptEmitCode(assembly);
}

} // namespace

// Compiles source text to assembly only, without assembling; error messages name no source path.
void CompileScriptMemory(CScriptStream* source, CScriptStream* assembly, int32_t stackSize) {
    if (source == nullptr || assembly == nullptr) ScriptFatalError("Invalid input parameter(s)");
    g_C.Reset();
    g_C.sourcePath.clear();
    g_ScriptCompilerError.clear();
    g_C.stackSize = stackSize;
    source->Rewind();
    assembly->Reset();
    assembly->Rewind();
    CompileLines(*source, *assembly);
    g_C.Reset();
}

// Compiles a source file to assembly in memory and assembles that into image; the source's folder,
// up to its last backslash, becomes the second include folder.
void CompileScriptFile(const std::wstring& path, int32_t stackSize, CScriptStream* image) {
    g_ScriptCompilerError.clear();
    if (path.empty() || image == nullptr) ScriptFatalError("Invalid input paramater(s)");
    const size_t slash = path.find_last_of(L'\\');
    g_C.Reset();
    g_C.sourceFolder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    g_C.sourcePath = path;
    g_C.stackSize = stackSize;
    CScriptStream source;
    if (!source.LoadFromDataFile(path))
        ScriptFatalError("Unable load source code file : " + plat::WideToAnsi(path));
    CScriptStream assembly;
    CompileLines(source, assembly);
    // The compiler state is cleared before assembling, which reports its own errors.
    g_C.Reset();
    AssembleScript(&assembly, image);
}

// Assembles assembly text directly into an image.
void AssembleScriptMemory(CScriptStream* assembly, CScriptStream* image) {
    g_ScriptCompilerError.clear();
    if (assembly == nullptr || image == nullptr) ScriptFatalError("Invalid input parameter(s)");
    AssembleScript(assembly, image);
}
