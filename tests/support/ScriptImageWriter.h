// Writes executable script images ("XSE0") from instructions given in code, so the machine can be
// tested without the compiler. String and host-function operands fill their tables as they are used.
#pragma once

#include "engine/script/ScriptImage.h"
#include "engine/script/ScriptStream.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct ScriptOperand {
    uint8_t type = 0;
    int32_t value = 0;
    int32_t offset = 0; // type 4: stack index of the offset variable
    std::string text;   // type 2: the literal (its table index is found when written)
    std::string host;   // type 7: the host-function name
    bool raw = false;   // write value as it is (damaged images)
};

ScriptOperand Int(int32_t v);
ScriptOperand Float(float v);
ScriptOperand Str(std::string s);
ScriptOperand Var(int32_t stackIndex);
ScriptOperand Elem(int32_t base, int32_t offsetVariable);
ScriptOperand Label(int32_t instruction);
ScriptOperand Func(int32_t function);
ScriptOperand Host(std::string name);
ScriptOperand RetVal();
// Any type and field, for damaged images.
ScriptOperand RawOperand(uint8_t type, int32_t value);

class ScriptImageWriter {
public:
    uint8_t major = script::kImageMajor;
    uint8_t minor = script::kImageMinor;
    uint32_t stackSize = 0;
    uint32_t globals = 0;
    bool hasMain = false;
    uint32_t mainIndex = 0;
    uint8_t priorityKind = 0;
    uint32_t priority = 0;

    // Appends an instruction; returns its index.
    int32_t Emit(int32_t opcode, std::vector<ScriptOperand> operands = {});
    int32_t Here() const { return int32_t(instructions.size()); }
    // Replaces an operand of an earlier instruction (forward labels).
    void Patch(int32_t instruction, size_t operand, ScriptOperand value);
    // Declares a function starting at the next instruction; "_MAIN" becomes the main function.
    int32_t Function(const std::string& name, uint8_t params, uint32_t locals);
    int32_t FunctionAt(const std::string& name, int32_t entry, uint8_t params, uint32_t locals);
    // Adds a host-function name without an operand using it.
    int32_t HostName(const std::string& name);

    std::vector<uint8_t> Bytes() const;
    CScriptStream Stream() const;

private:
    struct Instruction {
        int32_t opcode;
        std::vector<ScriptOperand> operands;
    };
    struct FunctionEntry {
        std::string name;
        int32_t entry;
        uint8_t params;
        uint32_t locals;
    };
    std::vector<Instruction> instructions;
    std::vector<FunctionEntry> functions;
    std::vector<std::string> hostNames;
};

} // namespace testsupport
