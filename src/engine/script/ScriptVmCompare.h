// The comparison behind the machine's conditional jumps, shared by the instruction-at-a-time path and
// the decoded dispatch loop. b is read in a's type, without conversion; a float compares by its bits'
// float value; a missing text equals nothing.
#pragma once

#include "engine/script/ScriptVm.h"

#include <cstdint>
#include <cstring>

namespace script {

inline bool VmCompare(int32_t opcode, const SScriptValue* a, const SScriptValue* b) {
    if (opcode == OpJE || opcode == OpJNE) {
        bool comparable = true, equal = false;
        switch (a->type) {
        case TypeInt:
            equal = a->number == b->number;
            break;
        case TypeFloat:
            equal = a->Float() == b->Float();
            break;
        case TypeString:
            equal = a->text && b->text && std::strcmp(a->text, b->text) == 0;
            break;
        default:
            comparable = false;
            break;
        }
        return comparable && (opcode == OpJE ? equal : !equal);
    }
    if (a->type == TypeInt) {
        const int32_t x = a->number, y = b->number;
        return opcode == OpJG ? x > y : opcode == OpJL ? x < y : opcode == OpJGE ? x >= y : x <= y;
    }
    const float x = a->Float(), y = b->Float();
    return opcode == OpJG ? x > y : opcode == OpJL ? x < y : opcode == OpJGE ? x >= y : x <= y;
}

} // namespace script
