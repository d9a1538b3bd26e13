/*
 * Assembles script images in memory. The helper functions make typed operands, ScriptImageWriter
 * collects instructions, functions and host names, and Bytes lays these out as the header, the
 * instruction stream, the string table, the function table and the host-name table. String
 * literals get their table indices only while Bytes writes, in order of first use. Host names are
 * registered when Emit sees them, so Bytes can look up their index. Forward jumps are emitted with
 * a placeholder operand and fixed later with Patch.
 */
#include "support/ScriptImageWriter.h"

#include "platform/Binary.h"

#include <algorithm>
#include <bit>

namespace testsupport {

namespace {
ScriptOperand MakeScriptOperand(uint8_t type, int32_t value, int32_t offset = 0) {
    ScriptOperand op;
    op.type = type;
    op.value = value;
    op.offset = offset;
    return op;
}
} // namespace

ScriptOperand Int(int32_t v) {
    return MakeScriptOperand(script::TypeInt, v);
}
ScriptOperand Float(float v) {
    // The float's bits go into the integer field unchanged.
    return MakeScriptOperand(script::TypeFloat, std::bit_cast<int32_t>(v));
}
ScriptOperand Str(std::string s) {
    ScriptOperand op = MakeScriptOperand(script::TypeString, 0);
    op.text = std::move(s);
    return op;
}
ScriptOperand Var(int32_t stackIndex) {
    return MakeScriptOperand(script::TypeStackIndex, stackIndex);
}
// The offset variable's stack index is kept in offset, and Bytes writes it only for this operand
// type.
ScriptOperand Elem(int32_t base, int32_t offsetVariable) {
    return MakeScriptOperand(script::TypeRelStackIndex, base, offsetVariable);
}
ScriptOperand Label(int32_t instruction) {
    return MakeScriptOperand(script::TypeInstrIndex, instruction);
}
ScriptOperand Func(int32_t function) {
    return MakeScriptOperand(script::TypeFuncIndex, function);
}
ScriptOperand Host(std::string name) {
    ScriptOperand op = MakeScriptOperand(script::TypeHostIndex, 0);
    op.host = std::move(name);
    return op;
}
ScriptOperand RetVal() {
    return MakeScriptOperand(script::TypeRegister, 0);
}
ScriptOperand RawOperand(uint8_t type, int32_t value) {
    ScriptOperand op = MakeScriptOperand(type, value);
    // Raw operands skip the string and host-name lookups in Bytes and write value directly,
    // whatever their type.
    op.raw = true;
    return op;
}

int32_t ScriptImageWriter::Emit(int32_t opcode, std::vector<ScriptOperand> operands) {
    for (const ScriptOperand& op : operands)
        if (op.type == script::TypeHostIndex && !op.host.empty()) HostName(op.host);
    instructions.push_back({opcode, std::move(operands)});
    // This is the new instruction's index, so the first Emit returns 0.
    return Here() - 1;
}

void ScriptImageWriter::Patch(int32_t instruction, size_t operand, ScriptOperand value) {
    // at() throws std::out_of_range for an unknown instruction or operand.
    instructions.at(size_t(instruction)).operands.at(operand) = std::move(value);
}

int32_t ScriptImageWriter::Function(const std::string& name, uint8_t params, uint32_t locals) {
    return FunctionAt(name, Here(), params, locals);
}

int32_t ScriptImageWriter::FunctionAt(const std::string& name, int32_t entry, uint8_t params,
                                      uint32_t locals) {
    functions.push_back({name, entry, params, locals});
    const int32_t index = int32_t(functions.size()) - 1;
    // A later "_MAIN" replaces mainIndex.
    if (name == "_MAIN") {
        hasMain = true;
        mainIndex = uint32_t(index);
    }
    return index;
}

int32_t ScriptImageWriter::HostName(const std::string& name) {
    // A duplicate name returns the existing index, so each name appears once in the table.
    auto it = std::find(hostNames.begin(), hostNames.end(), name);
    if (it != hostNames.end()) return int32_t(it - hostNames.begin());
    hostNames.push_back(name);
    return int32_t(hostNames.size()) - 1;
}

std::vector<uint8_t> ScriptImageWriter::Bytes() const {
    std::vector<std::string> strings;
    // Equal literals share one entry, and indices follow the order of first use in the instruction
    // stream.
    auto stringIndex = [&](const std::string& s) {
        auto it = std::find(strings.begin(), strings.end(), s);
        if (it != strings.end()) return uint32_t(it - strings.begin());
        strings.push_back(s);
        return uint32_t(strings.size() - 1);
    };
    plat::BinaryWriter w;
    w.WriteBytes(script::kImageMagic, 4);
    w.U8(major);
    w.U8(minor);
    w.U32(stackSize);
    w.U32(globals);
    w.U8(hasMain ? 1 : 0);
    w.U32(mainIndex);
    w.U8(priorityKind);
    w.U32(priority);
    w.U32(uint32_t(instructions.size()));
    for (const Instruction& in : instructions) {
        w.U16(uint16_t(in.opcode));
        w.U8(uint8_t(in.operands.size()));
        for (const ScriptOperand& op : in.operands) {
            w.U8(op.type);
            // Raw comes first, then the string index, then the host index by name, and otherwise
            // the value; a host operand with an empty name writes its value.
            if (op.raw)
                w.I32(op.value);
            else if (op.type == script::TypeString)
                w.U32(stringIndex(op.text));
            else if (op.type == script::TypeHostIndex && !op.host.empty())
                w.U32(uint32_t(std::find(hostNames.begin(), hostNames.end(), op.host) - hostNames.begin()));
            else
                w.I32(op.value);
            if (op.type == script::TypeRelStackIndex) w.I32(op.offset);
        }
    }
    // The string table comes after the instructions because writing them is what fills it.
    w.U32(uint32_t(strings.size()));
    for (const std::string& s : strings) {
        w.U32(uint32_t(s.size()));
        w.WriteBytes(s.data(), s.size());
    }
    w.U32(uint32_t(functions.size()));
    for (const FunctionEntry& f : functions) {
        w.I32(f.entry);
        w.U8(f.params);
        w.U32(f.locals);
        // Name lengths are single bytes in the function and host tables, while string lengths take
        // four bytes.
        w.U8(uint8_t(f.name.size()));
        w.WriteBytes(f.name.data(), f.name.size());
    }
    w.U32(uint32_t(hostNames.size()));
    for (const std::string& s : hostNames) {
        w.U8(uint8_t(s.size()));
        w.WriteBytes(s.data(), s.size());
    }
    return w.Buffer();
}

CScriptStream ScriptImageWriter::Stream() const {
    const std::vector<uint8_t> bytes = Bytes();
    CScriptStream s;
    s.Assign(bytes.data(), uint32_t(bytes.size()));
    return s;
}

} // namespace testsupport
