#include "engine/script/ScriptImage.h"

#include <cstring>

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

SScriptValue& SScriptValue::operator=(SScriptValue&& other) noexcept {
    if (this != &other) {
        delete[] text;
        type = other.type;
        number = other.number;
        offsetIndex = other.offsetIndex;
        text = other.text;
        other.text = nullptr;
    }
    return *this;
}

void SScriptValue::SetText(std::string_view s) {
    // The new text is built before the old one goes: s may point into it.
    char* copy = new char[s.size() + 1];
    if (!s.empty()) std::memcpy(copy, s.data(), s.size());
    copy[s.size()] = 0;
    delete[] text;
    text = copy;
}
