// What the script assembler and the script virtual machine share: the value record, the instruction
// set and the constants of the executable "XSE0" image.
//
// Image layout (little-endian; texts without terminator):
//   "XSE0", major 0 (1 byte), minor 8 (1 byte), stack size in elements (4; 0 means 1024), global data
//   size (4), main present (1), main index (4), priority kind (1), priority number (4), instruction
//   count (4), the instructions; then the string table (count 4, each: length 4 + bytes), the function
//   table (count 4, each: entry point 4, parameter count 1, local data size 4, name length 1 + name) and
//   the host-function names (count 4, each: length 1 + name).
//   An instruction: opcode (2), operand count (1), per operand its type (1) and one 4-byte field, or two
//   for a relative stack index (base, then the stack index of the offset variable).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace script {

inline constexpr char kImageMagic[4] = {'X', 'S', 'E', '0'};
inline constexpr uint8_t kImageMajor = 0;
inline constexpr uint8_t kImageMinor = 8;
inline constexpr uint32_t kDefaultStackSize = 1024;
inline constexpr int kThreadCount = 1024;
inline constexpr int kHostEntryCount = 1024;
inline constexpr int kEventCount = 256;
inline constexpr int kAwaitedCount = 256;

enum Opcode : int32_t {
    OpMov,
    OpAdd,
    OpSub,
    OpMul,
    OpDiv,
    OpMod,
    OpExp,
    OpNeg,
    OpInc,
    OpDec,
    OpAnd,
    OpOr,
    OpXOr,
    OpNot,
    OpShL,
    OpShR,
    OpConcat,
    OpGetChar,
    OpSetChar,
    OpJmp,
    OpJE,
    OpJNE,
    OpJG,
    OpJL,
    OpJGE,
    OpJLE,
    OpPush,
    OpPop,
    OpCall,
    OpRet,
    OpCallHost,
    OpPause,
    OpExit,
    OpcodeCount
};

// The mnemonic of an opcode as the assembler spells it; "?" above the last.
std::string_view OpcodeName(int32_t opcode);

enum ValueType : int32_t {
    TypeNull = -1,
    TypeInt = 0,
    TypeFloat = 1,
    TypeString = 2,
    TypeStackIndex = 3,    // absolute stack index (negative: relative to the frame index)
    TypeRelStackIndex = 4, // array base + the int held by the element at the offset index
    TypeInstrIndex = 5,
    TypeFuncIndex = 6,
    TypeHostIndex = 7,
    TypeRegister = 8, // _RetVal
    TypeFrameMarker = 9,
};

} // namespace script

namespace script {

// A value's text lives in a block that starts with its length and capacity, so that appends grow it
// geometrically instead of copying it whole each time. The length is always that of the C string.
// Copies of a value share its block until one of them changes the text (which then takes a block of its
// own): the block counts its further owners, all on the machine's one thread.
struct STextHeader {
    uint32_t length = 0;
    uint32_t capacity = 0; // bytes for characters, not counting the terminator
    uint32_t sharers = 0;  // owners besides the first
};

// A block with room for capacity characters, holding the empty text.
char* NewText(size_t capacity);
// Gives up one owner's hold on the block: the last one frees it.
void FreeText(char* text);
inline char* ShareText(char* text) {
    ++reinterpret_cast<STextHeader*>(text - sizeof(STextHeader))->sharers;
    return text;
}
inline STextHeader* TextHeader(char* text) {
    return reinterpret_cast<STextHeader*>(text - sizeof(STextHeader));
}
inline const STextHeader* TextHeader(const char* text) {
    return reinterpret_cast<const STextHeader*>(text - sizeof(STextHeader));
}
inline size_t TextLength(const char* text) {
    return TextHeader(text)->length;
}

} // namespace script

// The one value record of the machine: stack element, operand and return register. Only strings carry
// a text, and every copy owns its own. A string whose text was moved away by Pop keeps its type with no
// text (as a stale stack element). Texts are made and freed only through this record (see STextHeader).
struct SScriptValue {
    int32_t type = script::TypeNull;
    int32_t number = 0; // an int, or a float's bit pattern
    char* text = nullptr;
    int32_t offsetIndex = 0;

    SScriptValue() = default;
    SScriptValue(const SScriptValue& other) { CopyFrom(other); }
    SScriptValue(SScriptValue&& other) noexcept
        : type(other.type), number(other.number), text(other.text), offsetIndex(other.offsetIndex) {
        other.text = nullptr;
    }
    SScriptValue& operator=(const SScriptValue& other) {
        if (this != &other) CopyFrom(other);
        return *this;
    }
    SScriptValue& operator=(SScriptValue&& other) noexcept {
        if (this != &other) {
            if (text != nullptr) script::FreeText(text);
            type = other.type;
            number = other.number;
            offsetIndex = other.offsetIndex;
            text = other.text;
            other.text = nullptr;
        }
        return *this;
    }
    ~SScriptValue() {
        if (text != nullptr) script::FreeText(text);
    }

    float Float() const { return std::bit_cast<float>(number); }
    void SetFloat(float f) { number = std::bit_cast<int32_t>(f); }

    // Releases the text, copies the four fields and, for a string, the text (its block shared until
    // either value changes it).
    void CopyFrom(const SScriptValue& other) {
        if (this == &other) return;
        char* shared = other.type == script::TypeString && other.text != nullptr
                           ? script::ShareText(other.text)
                           : nullptr;
        if (text != nullptr) ReleaseText();
        type = other.type;
        number = other.number;
        offsetIndex = other.offsetIndex;
        text = shared;
    }
    // The text up to its first zero byte, if any.
    void SetText(std::string_view s);
    // Appends s to the text (which must exist), growing its block geometrically; s may lie inside it.
    void AppendText(std::string_view s);
    // Cuts the text at position n (not past its end), as writing a terminator there does.
    void TruncateText(size_t n) {
        OwnText(0);
        text[n] = 0;
        script::TextHeader(text)->length = uint32_t(n);
    }
    // The text (which must exist) in a block of this value's own, with room for extra more characters:
    // what may be written into.
    char* OwnText(size_t extra);
    size_t TextSize() const { return text ? script::TextLength(text) : 0; }
    void ReleaseText() {
        if (text != nullptr) script::FreeText(text);
        text = nullptr;
    }

    void SetInt(int32_t v) {
        ReleaseText();
        type = script::TypeInt;
        number = v;
    }
    void SetFloatValue(float v) {
        ReleaseText();
        type = script::TypeFloat;
        SetFloat(v);
    }
    void SetString(std::string_view s) {
        type = script::TypeString;
        SetText(s);
    }
    void Clear() {
        ReleaseText();
        type = script::TypeNull;
        number = 0;
        offsetIndex = 0;
    }
};

// One instruction: its operands lie in the thread's operand array from `first`.
struct SScriptInstr {
    int32_t opcode = 0;
    int32_t operandCount = 0;
    uint32_t first = 0;
};

struct SScriptFunc {
    int32_t entryPoint = 0;
    int32_t paramCount = 0;
    int32_t localDataSize = 0;
    int32_t stackFrameSize = 0; // locals + parameters + 1
    char name[256] = {};
};
