#include "engine/script/ScriptImage.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace script {

std::string_view OpcodeName(int32_t opcode) {
    static constexpr std::string_view names[] = {
        "Mov", "Add", "Sub", "Mul", "Div",  "Mod",    "Exp",     "Neg",     "Inc",      "Dec",   "And",
        "Or",  "XOr", "Not", "ShL", "ShR",  "Concat", "GetChar", "SetChar", "Jmp",      "JE",    "JNE",
        "JG",  "JL",  "JGE", "JLE", "Push", "Pop",    "Call",    "Ret",     "CallHost", "Pause", "Exit"};
    if (opcode < 0 || opcode >= OpcodeCount) return "?";
    return names[opcode];
}

} // namespace script

namespace script {

char* NewText(size_t capacity) {
    void* block = ::operator new(sizeof(STextHeader) + capacity + 1);
    auto* header = new (block) STextHeader{0, uint32_t(capacity)};
    char* text = reinterpret_cast<char*>(header + 1);
    text[0] = 0;
    return text;
}

void FreeText(char* text) {
    STextHeader* header = TextHeader(text);
    if (header->sharers != 0) {
        --header->sharers;
        return;
    }
    ::operator delete(static_cast<void*>(header));
}

} // namespace script

void SScriptValue::SetText(std::string_view s) {
    // Everything reads texts as C strings: what follows a zero byte is never seen.
    if (const void* zero = s.empty() ? nullptr : std::memchr(s.data(), 0, s.size()))
        s = s.substr(0, size_t(static_cast<const char*>(zero) - s.data()));
    // The new text is built before the old one goes: s may point into it.
    char* copy = script::NewText(s.size());
    if (!s.empty()) std::memcpy(copy, s.data(), s.size());
    copy[s.size()] = 0;
    script::TextHeader(copy)->length = uint32_t(s.size());
    if (text != nullptr) script::FreeText(text);
    text = copy;
}

char* SScriptValue::OwnText(size_t extra) {
    script::STextHeader* header = script::TextHeader(text);
    if (header->sharers == 0) return text;
    // A shared block is left to its other owners; this value goes on in a copy with room to grow. A
    // copy is made at the start of nearly every chain of appends (the text being built was shared with
    // the variable it came from), so it gets room for the rest of a usual line at once instead of
    // growing again a join or two later.
    const size_t length = header->length;
    const size_t capacity = std::max<size_t>({2 * (length + extra), size_t(header->capacity), 48});
    char* own = script::NewText(capacity);
    std::memcpy(own, text, length + 1);
    script::TextHeader(own)->length = uint32_t(length);
    --header->sharers;
    text = own;
    return text;
}

void SScriptValue::AppendText(std::string_view s) {
    if (const void* zero = s.empty() ? nullptr : std::memchr(s.data(), 0, s.size()))
        s = s.substr(0, size_t(static_cast<const char*>(zero) - s.data()));
    // The tail may lie in the shared block: it stays alive with its other owners.
    OwnText(s.size());
    script::STextHeader* header = script::TextHeader(text);
    const size_t head = header->length;
    const size_t length = head + s.size();
    if (length <= header->capacity) {
        // The tail may be this very text: [text, text + head) and the free room do not overlap.
        if (!s.empty()) std::memcpy(text + head, s.data(), s.size());
    } else {
        const size_t capacity = std::max<size_t>({length, size_t(header->capacity) * 2, 16});
        char* grown = script::NewText(capacity);
        std::memcpy(grown, text, head);
        if (!s.empty()) std::memcpy(grown + head, s.data(), s.size());
        script::FreeText(text);
        text = grown;
        header = script::TextHeader(text);
    }
    text[length] = 0;
    header->length = uint32_t(length);
}
