/*
 * Turns the compiler's assembly text into a binary script image in a fixed order. LoadLines strips
 * comments and leading blanks. Pass1 reads each line once to record functions with their entry
 * indices, variables with their stack slots, line labels and the two directives. CheckStackSize
 * rejects layouts that cannot fit, Pass2 reads the lines again and encodes every instruction
 * against Pass1's tables, and Write serialises it all little-endian. Both passes share one
 * line-bound tokenizer with a single token of pushback, and every error throws after storing its
 * text in g_ScriptCompilerError.
 */
#include "engine/script/ScriptAssembler.h"

#include "engine/script/ScriptCompiler.h"
#include "engine/script/ScriptImage.h"
#include "engine/script/ScriptVm.h"
#include "platform/Text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace script;

// Longest line read at once; the read buffer holds one more byte for the terminator.
constexpr size_t kMaxLine = 4096;

// Operand kinds an instruction accepts, as bits.
enum : uint8_t {
    KInt = 1,
    KFloat = 2,
    KString = 4,
    KVar = 8,
    KLabel = 16,
    KFunc = 32,
    KHost = 64,
    KReg = 128,
};
// Operands that supply a value: a literal, a variable or the _RetVal register.
constexpr uint8_t kValue = KInt | KFloat | KString | KVar | KReg;
// Operands that can be written to: a variable or the _RetVal register.
constexpr uint8_t kTarget = KVar | KReg;

// One row of the operand grammar: count operands, and kinds[k] holds the KInt..KReg bits that
// operand k accepts.
struct SInstrInfo {
    int32_t opcode;
    int count;
    uint8_t kinds[3];
};

// Indexed by opcode.
constexpr SInstrInfo kInstructions[OpcodeCount] = {
    {OpMov, 2, {kTarget, kValue}},
    {OpAdd, 2, {kTarget, kValue}},
    {OpSub, 2, {kTarget, kValue}},
    {OpMul, 2, {kTarget, kValue}},
    {OpDiv, 2, {kTarget, kValue}},
    {OpMod, 2, {kTarget, kValue}},
    {OpExp, 2, {kTarget, kValue}},
    {OpNeg, 1, {kTarget}},
    {OpInc, 1, {kTarget}},
    {OpDec, 1, {kTarget}},
    {OpAnd, 2, {kTarget, kValue}},
    {OpOr, 2, {kTarget, kValue}},
    {OpXOr, 2, {kTarget, kValue}},
    {OpNot, 1, {kTarget}},
    {OpShL, 2, {kTarget, kValue}},
    {OpShR, 2, {kTarget, kValue}},
    {OpConcat, 2, {kTarget, KString | KVar | KReg}},
    {OpGetChar, 3, {kTarget, KString | KVar | KReg, KInt | KVar | KReg}},
    {OpSetChar, 3, {kTarget, KInt | KVar | KReg, KString | KVar | KReg}},
    {OpJmp, 1, {KLabel}},
    {OpJE, 3, {kValue, kValue, KLabel}},
    {OpJNE, 3, {kValue, kValue, KLabel}},
    {OpJG, 3, {kValue, kValue, KLabel}},
    {OpJL, 3, {kValue, kValue, KLabel}},
    {OpJGE, 3, {kValue, kValue, KLabel}},
    {OpJLE, 3, {kValue, kValue, KLabel}},
    {OpPush, 1, {kValue}},
    {OpPop, 1, {kTarget}},
    {OpCall, 1, {KFunc}},
    {OpRet, 0, {}},
    {OpCallHost, 1, {KHost}},
    {OpPause, 1, {kValue}},
    {OpExit, 1, {kValue}},
};

// Token kinds of the assembly language; KindEnd is what Read returns once every line has been
// read.
enum Kind {
    KindEnd,
    KindInvalid,
    KindNewline,
    KindQuote,
    KindString,
    KindComma,
    KindColon,
    KindOpenBracket,
    KindCloseBracket,
    KindOpenBrace,
    KindCloseBrace,
    KindInt,
    KindFloat,
    KindIdent,
    KindSetStackSize,
    KindSetPriority,
    KindVar,
    KindFunc,
    KindParam,
    KindRetVal,
    KindMnemonic,
};

struct SToken {
    Kind kind = KindEnd;
    std::string text;
    // Set only for KindMnemonic, to the index of the opcode whose name matched.
    int32_t opcode = 0;
};

// A function as Pass1 records it; entry is the index of its first instruction within the whole
// image.
struct SFunc {
    std::string name;
    int32_t entry = 0;
    int32_t params = 0;
    int32_t locals = 0;
};

// A declared variable or parameter; size is its slot count, above 1 for arrays. Globals count up
// from 0 in declaration order. Locals start at -2 and run downward, so locals a then b[3] take -2
// and -3..-5, and that function's parameters then start at -(locals + 3), here -7.
struct SSymbol {
    std::string name;
    int32_t size;
    int32_t stackIndex;
    int32_t function; // -1 for globals
};

// target is the index of the instruction that follows the label; function keeps label names
// separate per function.
struct SLabel {
    std::string name;
    int32_t target;
    int32_t function;
};

class CAssembler {
public:
    // The order is fixed: CheckStackSize needs Pass1's totals, and Pass2 needs its label and
    // function tables so that code may name labels and functions defined further down.
    void Run(CScriptStream& in, CScriptStream& out) {
        LoadLines(in);
        Pass1();
        CheckStackSize();
        Pass2();
        Write(out);
    }

private:
    // Source lines after LoadLines; each ends in '\n', so the tokenizer meets every line end as a
    // KindNewline token.
    std::vector<std::string> lines;
    // Tokenizer cursor: index into lines and character offset within that line.
    size_t line = 0, pos = 0;
    // Set after an opening quote and again after a string body, so the following Reads return the
    // body and then the closing quote.
    bool inString = false;
    // One token of pushback for Back; a second Back before Next overwrites the first.
    bool havePushed = false;
    SToken pushed;

    std::vector<SFunc> functions;
    std::vector<SSymbol> symbols;
    std::vector<SLabel> labels;
    std::vector<std::string> strings, hosts;
    // value is the literal, table index or stack index; offset is used and written only for
    // TypeRelStackIndex, where it holds the index variable's stack slot.
    struct SOperand {
        uint8_t type;
        int32_t value;
        int32_t offset;
    };
    struct SInstr {
        int32_t opcode;
        std::vector<SOperand> operands;
    };
    // Instructions in image order, including the Ret or Exit added at each closing brace.
    std::vector<SInstr> code;
    // Zero when SetStackSize is absent; CheckStackSize then measures against kDefaultStackSize,
    // while the image still records 0.
    int32_t stackSize = 0;
    // Line of the SetStackSize directive, where a stack too small for the variables is reported.
    size_t stackSizeLine = 0;
    bool haveStackSize = false;
    bool havePriority = false;
    // 0 for a numeric priority held in priority; 1, 2 or 3 for LOW, MED or HIGH.
    uint8_t priorityKind = 0;
    uint32_t priority = 0;
    int32_t globalSize = 0;
    bool hasMain = false;
    int32_t mainIndex = 0;
    int32_t instrCount = 0;
    // Index in functions of the body being read, or -1 at global scope.
    int32_t current = -1;

    // Reports the current line index; the formatted message is cut at 600 bytes.
    [[noreturn]] void Error(const std::string& message) {
        char buffer[600];
        std::snprintf(buffer, sizeof buffer, "Error: %s.\n\nLine %d\n", message.c_str(), int(line));
        g_ScriptCompilerError = plat::AnsiToWide(buffer);
        throw CScriptCompileError("script assembly failed");
    }
    // Builds the message 'c' expected around the given character.
    [[noreturn]] void Expected(char c) {
        std::string message = "' expected";
        message.insert(message.begin(), c);
        message.insert(message.begin(), '\'');
        Error(message);
    }

    // Each line loses everything from the first ';' outside double quotes, plus its leading spaces
    // and tabs, so   Mov X, "a;b" ; note   keeps the quoted semicolon and becomes Mov X, "a;b"
    // followed by a line end.
    void LoadLines(CScriptStream& in) {
        in.Rewind();
        std::vector<char> buffer(kMaxLine + 1);
        while (in.ReadLine(buffer.data(), uint32_t(kMaxLine))) {
            std::string l = std::string(buffer.data()) + "\n";
            bool quoted = false;
            for (size_t i = 0; i < l.size(); ++i) {
                if (l[i] == '"') quoted = !quoted;
                if (l[i] == ';' && !quoted) {
                    l.resize(i + 1);
                    l[i] = '\n';
                    break;
                }
            }
            const size_t first = l.find_first_not_of(" \t");
            lines.push_back(first == std::string::npos ? std::string("\n") : l.substr(first));
        }
    }

    // The zero check keeps strchr from matching the delimiter string's own terminator.
    static bool IsDelimiter(char c) { return c && std::strchr("\",:[]{} \t\n", c); }

    // Returns the next token, moving on to later lines as each is used up; past the last line it
    // returns KindEnd.
    SToken Read() {
        SToken t;
        if (line >= lines.size()) return t;
        const std::string& l = lines[line];
        if (inString) {
            inString = false;
            // A quote right here is either the closing quote after a body or the second quote of
            // an empty literal.
            if (pos < l.size() && l[pos] == '"') {
                ++pos;
                t.kind = KindQuote;
                t.text.assign(1, '"');
                return t;
            }
            // The text up to the closing quote; a backslash takes the next character into the string
            // and is dropped before a quote.
            std::string text;
            while (pos < l.size() && l[pos] != '"' && l[pos] != '\n') {
                if (l[pos] == '\\' && pos + 1 < l.size() && l[pos + 1] != '\n') {
                    if (l[pos + 1] != '"') text.push_back('\\');
                    text.push_back(l[pos + 1]);
                    pos += 2;
                    continue;
                }
                text.push_back(l[pos++]);
            }
            // With no closing quote before the line end the token is invalid, and string mode is
            // already off.
            if (pos >= l.size() || l[pos] != '"') {
                t.kind = KindInvalid;
                return t;
            }
            inString = true; // the closing quote comes next
            t.kind = KindString;
            t.text = std::move(text);
            return t;
        }
        while (pos < l.size() && (l[pos] == ' ' || l[pos] == '\t'))
            ++pos;
        // Reached only on a line with nothing left, so reading continues from the next line.
        if (pos >= l.size()) {
            ++line;
            pos = 0;
            return Read();
        }
        size_t end = pos;
        while (end < l.size() && !IsDelimiter(l[end]))
            ++end;
        // A delimiter that starts the token is a token of its own, one character long.
        if (end == pos) ++end;
        t.text = l.substr(pos, end - pos);
        pos = end;
        if (t.text == "\n") {
            ++line;
            pos = 0;
            t.kind = KindNewline;
            return t;
        }
        // Upper-casing makes names and mnemonics case-insensitive; string bodies keep their case
        // because the branch above reads them.
        for (char& c : t.text)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        Classify(t);
        // The next Read continues inside the string.
        if (t.kind == KindQuote) inString = true;
        return t;
    }

    // Fixes a token's kind from its upper-cased text.
    static void Classify(SToken& t) {
        const std::string& s = t.text;
        if (s.size() == 1) {
            switch (s[0]) {
            case '"':
                t.kind = KindQuote;
                return;
            case ',':
                t.kind = KindComma;
                return;
            case ':':
                t.kind = KindColon;
                return;
            case '[':
                t.kind = KindOpenBracket;
                return;
            case ']':
                t.kind = KindCloseBracket;
                return;
            case '{':
                t.kind = KindOpenBrace;
                return;
            case '}':
                t.kind = KindCloseBrace;
                return;
            default:
                break;
            }
        }
        // Numbers have an optional leading '-', digits and at most one '.': "-12" is an integer,
        // ".5" and "5." are floats, while "1.2.3" and a lone "-" fall through and end as invalid.
        size_t i = s[0] == '-' ? 1 : 0;
        size_t digits = 0, points = 0;
        bool numeric = i < s.size();
        for (size_t k = i; k < s.size(); ++k) {
            if (s[k] >= '0' && s[k] <= '9')
                ++digits;
            else if (s[k] == '.')
                ++points;
            else
                numeric = false;
        }
        if (numeric && digits > 0 && points == 0) {
            t.kind = KindInt;
            return;
        }
        if (numeric && digits > 0 && points == 1) {
            t.kind = KindFloat;
            return;
        }
        // An identifier is letters, digits and underscores, not starting with a digit; the text is
        // already upper-cased, so only capitals are tested.
        bool ident = !(s[0] >= '0' && s[0] <= '9');
        for (char c : s)
            ident = ident && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (!ident) {
            t.kind = KindInvalid;
            return;
        }
        t.kind = KindIdent;
        if (s == "SETSTACKSIZE")
            t.kind = KindSetStackSize;
        else if (s == "SETPRIORITY")
            t.kind = KindSetPriority;
        else if (s == "VAR")
            t.kind = KindVar;
        else if (s == "FUNC")
            t.kind = KindFunc;
        else if (s == "PARAM")
            t.kind = KindParam;
        else if (s == "_RETVAL")
            t.kind = KindRetVal;
        // Each opcode name is upper-cased for the comparison; a match turns the token into a
        // mnemonic carrying that opcode.
        for (int32_t op = 0; op < OpcodeCount; ++op) {
            std::string upper(OpcodeName(op));
            for (char& c : upper)
                if (c >= 'a' && c <= 'z') c = char(c - 32);
            if (s == upper) {
                t.kind = KindMnemonic;
                t.opcode = op;
            }
        }
    }

    SToken Next() {
        if (havePushed) {
            havePushed = false;
            return pushed;
        }
        return Read();
    }
    void Back(const SToken& t) {
        pushed = t;
        havePushed = true;
    }
    // Also drops the pushback and string mode, which belong to the line being abandoned.
    void SkipLine() {
        havePushed = false;
        inString = false;
        if (line < lines.size()) {
            ++line;
            pos = 0;
        }
    }
    // Both passes start from the first line with a clear tokenizer.
    void Restart() {
        line = pos = 0;
        inString = havePushed = false;
    }

    // Precondition: s is digits with an optional leading '-', as Classify ensures for KindInt. The
    // magnitude is capped at INT_MAX + 1, so "-2147483648" yields INT_MIN, while "99999999999"
    // clamps to INT_MAX and its negative to INT_MIN.
    static int32_t ParseInt(const std::string& s) {
        int64_t v = 0;
        const bool negative = s[0] == '-';
        for (size_t i = negative ? 1 : 0; i < s.size(); ++i)
            v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t(INT_MAX) + 1);
        v = negative ? -v : v;
        return int32_t(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
    }

    int32_t FindFunction(const std::string& name) const {
        for (size_t i = 0; i < functions.size(); ++i)
            if (functions[i].name == name) return int32_t(i);
        return -1;
    }
    // Finds a name declared in the current function or globally; at global scope current is -1, so
    // only globals match.
    int32_t FindVisible(const std::string& name) const {
        for (size_t i = 0; i < symbols.size(); ++i)
            if (symbols[i].name == name && (symbols[i].function == current || symbols[i].function == -1))
                return int32_t(i);
        return -1;
    }
    SToken ExpectIdent() {
        SToken t = Next();
        if (t.kind != KindIdent) Error("Identifier expected");
        return t;
    }

    // Reads the source one statement per line, checking structure and filling the functions,
    // symbols and labels tables; operands are left for Pass2.
    void Pass1() {
        Restart();
        while (line < lines.size()) {
            // The line the statement started on, for the line-skip test at the end of the loop.
            const size_t at = line;
            SToken t = Next();
            if (t.kind == KindEnd) break;
            if (t.kind == KindNewline) continue;
            switch (t.kind) {
            case KindIdent: {
                SToken colon = Next();
                if (colon.kind != KindColon) Error("Invalid instruction");
                if (current < 0) Error("Line labels can only appear inside functions");
                for (const SLabel& l : labels)
                    if (l.function == current && l.name == t.text) Error("Line label redefinition");
                // instrCount runs one ahead of the body because each Func already counted its
                // closing Ret. For a function whose entry is 0, instrCount is 1 when its body
                // begins, so a label before the first instruction gets target 0 and a label after
                // one Mov gets target 1.
                labels.push_back({t.text, instrCount - 1, current});
                break;
            }
            // Only counted here; operands are parsed and checked in Pass2.
            case KindMnemonic:
                if (current < 0) Error("Instructions can only appear inside functions");
                ++instrCount;
                break;
            case KindCloseBrace:
                if (current < 0) Expected('}');
                current = -1;
                break;
            case KindSetStackSize: {
                if (current >= 0) Error("SetStackSize can only appear in the global scope");
                if (haveStackSize) Error("Multiple instances of SetStackSize illegal");
                SToken n = Next();
                if (n.kind != KindInt) Error("Invalid stack size");
                stackSize = ParseInt(n.text);
                if (stackSize < 0 || uint32_t(stackSize) > CScriptVm::kMaxStackSize)
                    Error("Invalid stack size");
                stackSizeLine = line;
                haveStackSize = true;
                break;
            }
            case KindSetPriority: {
                if (current >= 0) Error("SetPriority can only appear in the global scope");
                if (havePriority) Error("Multiple instances of SetPriority illegal");
                SToken n = Next();
                // A named priority leaves the numeric priority at 0.
                if (n.kind == KindInt) {
                    priorityKind = 0;
                    priority = uint32_t(ParseInt(n.text));
                } else if (n.text == "LOW" || n.text == "MED" || n.text == "HIGH") {
                    priorityKind = n.text == "LOW" ? 1 : n.text == "MED" ? 2 : 3;
                } else {
                    Error("Invalid priority");
                }
                havePriority = true;
                break;
            }
            case KindVar: {
                SToken name = ExpectIdent();
                int32_t size = 1;
                SToken n = Next();
                // An optional [n] with n above 0 makes an array; anything else before the line end
                // is an error.
                if (n.kind == KindOpenBracket) {
                    SToken count = Next();
                    if (count.kind != KindInt || ParseInt(count.text) <= 0) Error("Invalid array size");
                    size = ParseInt(count.text);
                    if (Next().kind != KindCloseBracket) Expected(']');
                } else if (n.kind != KindNewline && n.kind != KindEnd) {
                    Expected('[');
                }
                // Globals are visible in every function, so a local may not reuse a global's name,
                // and no two variables in one scope may share a name.
                if (FindVisible(name.text) >= 0) Error("Identifier redefinition");
                // No stack holds more than the largest one, so larger totals are refused before they
                // can overflow.
                const int32_t before = current >= 0 ? functions[size_t(current)].locals : globalSize;
                if (int64_t(before) + size > int64_t(CScriptVm::kMaxStackSize)) Error("Stack size too small");
                if (current >= 0) {
                    SFunc& f = functions[size_t(current)];
                    // The first local slot is -2, and each variable's base lies just below the
                    // previous variable's slots.
                    symbols.push_back({name.text, size, -f.locals - 2, current});
                    f.locals += size;
                } else {
                    symbols.push_back({name.text, size, globalSize, -1});
                    globalSize += size;
                }
                break;
            }
            case KindFunc: {
                if (current >= 0) Error("Nested functions illegal");
                SToken name = ExpectIdent();
                if (FindFunction(name.text) >= 0) Error("Function redefinition");
                functions.push_back({name.text, instrCount, 0, 0});
                current = int32_t(functions.size()) - 1;
                if (name.text == "_MAIN") {
                    hasMain = true;
                    mainIndex = current;
                }
                // The opening brace may sit on a later line.
                SToken brace = Next();
                while (brace.kind == KindNewline)
                    brace = Next();
                if (brace.kind != KindOpenBrace) Expected('{');
                // Counting it before the body keeps the entries of later functions right, and is
                // why labels take instrCount - 1.
                ++instrCount; // the closing Ret or Exit
                break;
            }
            // Parameters are only counted here; their symbols are made in Pass2, once the
            // function's local count, on which their slots depend, is final.
            case KindParam:
                if (current < 0) Error("Parameters can only appear inside functions");
                ExpectIdent();
                if (current == mainIndex && hasMain) Error("_Main () function cannot accept parameters");
                ++functions[size_t(current)].params;
                break;
            default:
                Error("Invalid input");
            }
            // The rest of the statement's line is passed over.
            if (line == at || pos != 0) SkipLine();
        }
        // A function still open at the end of input is reported past the last line.
        if (current >= 0) {
            line = lines.size();
            Expected('}');
        }
    }

    // Reads one operand and accepts it only if its kind's bit is in kinds; an identifier is tried
    // as a variable, label, function or host name, in that order, as far as kinds allow.
    SOperand ParseOperand(uint8_t kinds) {
        SToken t = Next();
        switch (t.kind) {
        case KindInt:
            if (kinds & KInt) return {TypeInt, ParseInt(t.text), 0};
            break;
        case KindFloat:
            if (kinds & KFloat) {
                double v = 0;
                const char* b = t.text.c_str();
                // The sign is skipped for parsing and put back afterwards; the operand stores the
                // float's bit pattern, so "-1.5" is stored as the bits of -1.5f.
                std::from_chars(b + (b[0] == '-'), b + t.text.size(), v);
                return {TypeFloat, std::bit_cast<int32_t>(float(b[0] == '-' ? -v : v)), 0};
            }
            break;
        case KindQuote: {
            if (!(kinds & KString)) break;
            SToken s = Next();
            if (s.kind == KindQuote) return {TypeInt, 0, 0}; // an empty string literal
            if (s.kind == KindInvalid) Expected('"');        // the text ran to the end of the line
            if (s.kind != KindString) Error("Invalid string");
            if (Next().kind != KindQuote) Expected('"');
            // Equal strings share one table entry.
            return {TypeString, Intern(strings, s.text), 0};
        }
        case KindIdent:
            if (kinds & KVar) return Variable(t);
            if (kinds & KLabel) {
                for (const SLabel& l : labels)
                    if (l.function == current && l.name == t.text) return {TypeInstrIndex, l.target, 0};
                Error("Undefined line label");
            }
            if (kinds & KFunc) {
                const int32_t f = FindFunction(t.text);
                if (f < 0) Error("Undefined function");
                return {TypeFuncIndex, f, 0};
            }
            // Host names are not checked against anything here; each distinct name takes the next
            // index of the hosts table.
            if (kinds & KHost) return {TypeHostIndex, Intern(hosts, t.text), 0};
            break;
        case KindRetVal:
            // _RETVAL is the register operand, always number 0.
            if (kinds & KReg) return {TypeRegister, 0, 0};
            break;
        default:
            break;
        }
        Error("Invalid operand");
    }

    // Linear search; first-seen order fixes each entry's index.
    static int32_t Intern(std::vector<std::string>& table, const std::string& s) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] == s) return int32_t(i);
        table.push_back(s);
        return int32_t(table.size()) - 1;
    }

    // Resolves a variable reference: a scalar becomes its stack index, and an array element needs
    // a bracketed integer or scalar-variable index.
    SOperand Variable(const SToken& t) {
        const int32_t v = FindVisible(t.text);
        if (v < 0) Error("Undefined identifier");
        const SSymbol& s = symbols[size_t(v)];
        SToken bracket = Next();
        if (bracket.kind != KindOpenBracket) {
            // The token after a scalar belongs to the caller's comma or line-end check.
            Back(bracket);
            if (s.size > 1) Error("Arrays must be indexed");
            return {TypeStackIndex, s.stackIndex, 0};
        }
        if (s.size <= 1) Error("Invalid array");
        SToken index = Next();
        SOperand result;
        // Example: a global array at 5 with index 2 gives slot 7; a local array at -3 with index 2
        // gives -5.
        if (index.kind == KindInt) {
            // A local array runs downward from its base through the slots it reserved.
            const int32_t k = ParseInt(index.text);
            result = {TypeStackIndex, s.stackIndex < 0 ? s.stackIndex - k : s.stackIndex + k, 0};
        } else if (index.kind == KindIdent) {
            const int32_t iv = FindVisible(index.text);
            if (iv < 0) Error("Undefined identifier");
            if (symbols[size_t(iv)].size != 1) Error("Invalid array index");
            result = {TypeRelStackIndex, s.stackIndex, symbols[size_t(iv)].stackIndex};
        } else {
            Error("Invalid array index");
        }
        if (Next().kind != KindCloseBracket) Expected(']');
        return result;
    }

    // Re-reads the source with Pass1's tables complete and builds the code list; declarations,
    // labels and directives were recorded by Pass1 and are passed over here.
    void Pass2() {
        Restart();
        int32_t paramIndex = 0;
        while (line < lines.size()) {
            const size_t at = line;
            SToken t = Next();
            if (t.kind == KindEnd) break;
            if (t.kind == KindNewline) continue;
            // Pass1 already checked the function's name and brace, so they are only read past
            // here.
            if (t.kind == KindFunc) {
                current = FindFunction(Next().text);
                paramIndex = 0;
                SToken brace = Next();
                while (brace.kind == KindNewline)
                    brace = Next();
            } else if (t.kind == KindParam) {
                SToken name = Next();
                if (FindVisible(name.text) >= 0) Error("Identifier redefinition");
                const SFunc& f = functions[size_t(current)];
                // Slots continue below the locals with one slot left between: with 4 locals, the
                // first Param gets -7 and the second -8.
                symbols.push_back({name.text, 1, -f.locals - paramIndex - 3, current});
                ++paramIndex;
            } else if (t.kind == KindCloseBrace) {
                // This closing instruction is the one Pass1 counted when the function began, so
                // the instruction indices of both passes agree.
                if (current == mainIndex && hasMain)
                    code.push_back({OpExit, {{TypeInt, 0, 0}}});
                else
                    code.push_back({OpRet, {}});
                current = -1;
            } else if (t.kind == KindMnemonic) {
                // The info row gives the operand count and the kinds each position allows;
                // operands must be separated by commas.
                const SInstrInfo& info = kInstructions[t.opcode];
                SInstr in{info.opcode, {}};
                for (int k = 0; k < info.count; ++k) {
                    if (k > 0 && Next().kind != KindComma) Expected(',');
                    in.operands.push_back(ParseOperand(info.kinds[k]));
                }
                // Anything after the last operand other than the line end is an error.
                const SToken end = Next();
                if (end.kind != KindNewline && end.kind != KindEnd) Error("Invalid input");
                code.push_back(std::move(in));
                continue; // the line feed ended the line
            }
            // Label lines, Var lines and directives land here too and have their remaining text
            // skipped.
            if (line == at || pos != 0) SkipLine();
        }
    }

    // The machine refuses an image whose globals and main locals, or any function's locals, do not fit
    // on its stack; such an image is refused here instead, at the SetStackSize line.
    void CheckStackSize() {
        const int64_t size = stackSize == 0 ? int64_t(kDefaultStackSize) : int64_t(stackSize);
        const int64_t mainLocals =
            size_t(mainIndex) < functions.size() ? functions[size_t(mainIndex)].locals : 0;
        // A stack size of 0 means the default size. Example: with SetStackSize 10, 4 globals and 5
        // main locals, 4 + 5 + 1 = 10 fits, but a sixth main local fails.
        bool fits = int64_t(globalSize) + mainLocals + 1 <= size;
        for (const SFunc& f : functions)
            fits = fits && f.locals <= size;
        if (!fits) {
            line = stackSizeLine;
            Error("Stack size too small");
        }
    }

    // Image layout, all integers little-endian: magic, version bytes, stack size, global size,
    // main flag and index, priority kind and value, then the instructions, the string table, the
    // functions and the host names.
    void Write(CScriptStream& out) {
        // Output starts over from an empty stream.
        out.Reset();
        out.Rewind();
        auto u8 = [&](uint8_t v) { out.Write(&v, 1); };
        auto u16 = [&](uint16_t v) {
            const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
            out.Write(b, 2);
        };
        auto u32 = [&](uint32_t v) {
            const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
            out.Write(b, 4);
        };
        out.Write(kImageMagic, 4);
        u8(kImageMajor);
        u8(kImageMinor);
        u32(uint32_t(stackSize));
        u32(uint32_t(globalSize));
        u8(hasMain ? 1 : 0);
        u32(uint32_t(mainIndex));
        u8(priorityKind);
        u32(priority);
        u32(uint32_t(code.size()));
        // Each instruction is a 16-bit opcode and an operand count byte, then per operand a type
        // byte and a 32-bit value, with a second 32-bit word for a relative stack index.
        for (const SInstr& in : code) {
            u16(uint16_t(in.opcode));
            u8(uint8_t(in.operands.size()));
            for (const SOperand& op : in.operands) {
                u8(op.type);
                u32(uint32_t(op.value));
                if (op.type == TypeRelStackIndex) u32(uint32_t(op.offset));
            }
        }
        // Strings are a 32-bit length followed by their bytes, with no terminator.
        u32(uint32_t(strings.size()));
        for (const std::string& s : strings) {
            u32(uint32_t(s.size()));
            out.Write(s.data(), uint32_t(s.size()));
        }
        // Per function: entry, a parameter count byte, local count, and a name of at most 255
        // bytes after its length byte.
        u32(uint32_t(functions.size()));
        for (const SFunc& f : functions) {
            u32(uint32_t(f.entry));
            u8(uint8_t(f.params));
            u32(uint32_t(f.locals));
            const size_t n = std::min<size_t>(f.name.size(), 255);
            u8(uint8_t(n));
            out.Write(f.name.data(), uint32_t(n));
        }
        // Host names are stored in table index order, each after a length byte and capped at 255
        // bytes.
        u32(uint32_t(hosts.size()));
        for (const std::string& h : hosts) {
            const size_t n = std::min<size_t>(h.size(), 255);
            u8(uint8_t(n));
            out.Write(h.data(), uint32_t(n));
        }
    }
};

} // namespace

// A fresh assembler for each call, so no table or cursor carries over between scripts.
void AssembleScript(CScriptStream* assembly, CScriptStream* image) {
    CAssembler assembler;
    assembler.Run(*assembly, *image);
}
