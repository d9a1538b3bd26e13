// vael: no-unity (file-local names shared with its unity neighbours)
// The script machine's dispatch loop: the loaded code decoded into SVmCode entries and run for a whole
// slice at a time. Step (ScriptVm.cpp) stays the one definition of every instruction's effect: the
// handlers here do the common cases of the common instructions themselves and hand anything else (an
// operand kind they do not take, a value of another type, anything that stops the thread, host calls,
// pauses, texts) to Step, at the same tick, so that what the scripts and the host see is the same.
#include "engine/script/ScriptVm.h"
#include "engine/script/ScriptVmCompare.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace script;

// Threaded dispatch (each handler jumps straight to the next one's label) where the compiler has labels
// as values; a switch elsewhere, or when VAEL_VM_SWITCH is defined.
#if defined(__GNUC__) && !defined(VAEL_VM_SWITCH)
#pragma GCC diagnostic ignored "-Wpedantic"
#define VAEL_VM_THREADED 1
#else
#define VAEL_VM_THREADED 0
#endif
#if defined(__GNUC__)
#define VAEL_VM_INLINE __attribute__((always_inline))
#else
#define VAEL_VM_INLINE
#endif

namespace {

// Where a decoded operand lives. Globals, constants and the return register are found by the address
// decoding gave them (SVmArg::at); locals from the frame with one bounds check (see RunSlice).
enum VmArgKind : int32_t {
    ArgSlow = -1,     // a kind only Step handles (or a target that is not a variable)
    ArgAbs = 0,       // stack element index, checked against the stack's size when decoded
    ArgLocal = 1,     // frame index + index (index < 0)
    ArgConst = 2,     // the operand itself, operands[index]
    ArgReg = 3,       // the return register
    ArgRelGlobal = 4, // element base + the int in element aux (aux < 0: relative to the frame)
    ArgRelLocal = 5,  // a local array's element: frame + base - the int in element aux (base < 0)
};

// The handlers. The order is that of the label table in RunSlice.
enum VmHandler : uint16_t {
    HSlow,
    HMov,
    HAdd,
    HSub,
    HMul,
    HArith, // Div and the rest of the two-operand arithmetic, by sub
    HUnary, // Neg Inc Dec Not, by sub
    HJmp,
    HJump, // JE .. JLE, by sub
    HPush,
    HPop,
    HCall,
    HRet,
    // Fused runs.
    HCompareBranch, // Push A; Push B; Pop T1; Pop T0; Jcc T0,T1 -> 1 / 0; Pop T0; JE T0,0
    HPairOp,        // Push A; Push B; Pop T1; Pop T0; Op T0,T1 [; Push T0]
    HPushPop,       // Push X; Pop Y
    HPushPopOp,     // Push X; Pop Y; Op D,Y (Add Sub Mul Mov) or a comparison jump on Y
    HPopPairOp,     // Pop T1; Pop T0; Op T0,T1 [; Push T0]
    HPairMov,       // Push A; Push B; Pop X; Pop Y; Mov D,X (an element stored through an index in Y)
    HPopMov,        // Pop X; Mov D,X
    HPushPairOp,    // Push B; Pop T1; Pop T0; Op T0,T1 [; Push T0] (the left operand already pushed)
    HJmpCompare,    // Jmp to a CompareBranch entry, which is run from here
    HPushCall,      // Push A [; Push B [; Push C [; Push D]]]; Call F: a call's arguments and the call
    HPopRet,        // Pop X; Ret: "return X;" of a computed value
    HResume,        // an operation of a loop program: the loop runner goes on from it
    HCallHost,      // a host call by a name the image has
    HConcat,        // Concat onto a target holding a text, of a text or an int
    HPairCall,      // Push A; Push B; Pop T1; Pop T0; Op T0,T1; Push T0; Call F: a computed argument
    HPairCallPre,   // the same after a plain Push E
    HPairCallPost,  // the same with a plain Push E before the call
    HPairOpLocals,  // a PairOp whose A and B are both locals (read without telling the kinds apart)
    HCompareLocal,  // a CompareBranch on a local and a decoded address that no loop runner takes
    HPushPopOpAt,   // a PushPopOp whose X and Y have decoded addresses
    HPairCallLocal, // a PairCall whose A is a local and B has a decoded address
    HPreCallLocal,  // a PairCallPre whose A is a local and B and E have decoded addresses
    HPushPairOpAt,    // a PushPairOp whose B and temporaries have decoded addresses, the temporaries below
    HPushPairOpLocal, // the same with B a local
    HPushUnary,       // Push X; Pop Y; Neg Y (or Inc, Dec, Not); Push Y: a negative literal, say
    HCompareFlag,     // [Push A;] [Push B;] Pop T1; Pop T0; Jcc T0,T1 -> Push 1 / Push 0 (by sub2 pushes)
                      // [; Pop T0; JE T0,0] (pairSub: tested, the left operand or both computed)
    HLogicFlag,       // Pop T1; Pop T0; && or || of the two as 1 or 0 pushed [; Pop T0; JE T0,0] (pairSub)
    HNotFlag,         // Pop T0; ! of it as 1 or 0 pushed [; Pop T0; JE T0,0] (pairSub)
    HandlerCount
};

// A local's index below which its byte offset (SVmArg::local) would not fit: such a local lies below
// every stack's bottom, and goes to Step like one that does.
constexpr int32_t kVmLowestFastLocal = -int32_t(CScriptVm::kMaxStackSize) - 1;
static_assert(int64_t(kVmLowestFastLocal) * int64_t(sizeof(SScriptValue)) > INT32_MIN);
// No frame is so high that a local of offset INT32_MIN (every other kind's) comes within the stack.
static_assert(int64_t(CScriptVm::kMaxStackSize) * int64_t(sizeof(SScriptValue)) + INT32_MIN < 0);

// The value byte offset bytes from base.
inline SScriptValue* VmAtByteOffset(SScriptValue* base, int64_t offset) {
    return reinterpret_cast<SScriptValue*>(reinterpret_cast<char*>(base) + offset);
}

// An address a handler knows not to be null (decoded, or a local found within the stack): the tests of
// it are left out.
VAEL_VM_INLINE inline const SScriptValue* VmKnown(const SScriptValue* v) {
    if (v == nullptr) __builtin_unreachable();
    return v;
}

// The stack's size the code is being decoded for.
thread_local uint32_t t_DecodeStackSize = 0;

SVmArg ReadArg(const SScriptValue& op, int32_t operandIndex) {
    switch (op.type) {
    case TypeStackIndex:
        if (op.number < 0) return {ArgLocal, op.number, 0};
        if (uint32_t(op.number) >= t_DecodeStackSize) return {ArgSlow, 0, 0}; // Step reports it
        return {ArgAbs, op.number, 0};
    case TypeRelStackIndex:
        if (op.number >= 0) return {ArgRelGlobal, op.number, op.offsetIndex};
        return {ArgRelLocal, op.number, op.offsetIndex};
    case TypeRegister:
        return {ArgReg, 0, 0};
    default:
        return {ArgConst, operandIndex, 0};
    }
}

SVmArg TargetArg(const SScriptValue& op, int32_t operandIndex) {
    if (op.type != TypeStackIndex && op.type != TypeRelStackIndex && op.type != TypeRegister)
        return {ArgSlow, 0, 0};
    return ReadArg(op, operandIndex);
}

// Kinds whose place does not depend on the contents of the stack (so may be found after other writes).
bool PlainRead(const SVmArg& a) {
    return a.kind == ArgAbs || a.kind == ArgLocal || a.kind == ArgConst || a.kind == ArgReg;
}
bool PlainTarget(const SVmArg& a) {
    return a.kind == ArgAbs || a.kind == ArgLocal || a.kind == ArgReg;
}

// The lowest top of stack at which two temporaries that are stack elements lie below the two
// elements a fused run pushes; 0 when they are not two stack elements (one popped into twice holds the
// second value popped, which the runs that take this for granted do not follow).
int32_t FloorTopOf(const SVmArg& t0, const SVmArg& t1) {
    if (t0.kind != ArgAbs || t1.kind != ArgAbs || t0.index == t1.index) return 0;
    return std::max(t0.index, t1.index) + 1;
}

// An entry's two temporaries (c and d) are places apart: one popped into twice would hold the second value
// popped, which the fused runs on a pair do not follow.
bool PairTempsApart(const SVmCode& c) {
    return PlainTarget(c.c) && PlainTarget(c.d) && !(c.c.kind == c.d.kind && c.c.index == c.d.index);
}

bool SameOperand(const SScriptValue& a, const SScriptValue& b) {
    return a.type == b.type && a.number == b.number &&
           (a.type != TypeRelStackIndex || a.offsetIndex == b.offsetIndex);
}

// Where a jump to label from instruction at lands: a jump to itself moves on, as Step does.
int32_t LandingOf(int32_t label, int32_t at) {
    return label == at ? at + 1 : label;
}

bool IsJump(int32_t opcode) {
    return opcode >= OpJE && opcode <= OpJLE;
}

// The lowest index from the frame a local array's element may have in the frame whose marker lies just
// below frame: that function's first local (INT64_MIN when the marker is not one, as Step finds it).
inline int64_t VmLocalLowest(const SScriptValue* stack, uint32_t size, int32_t frame,
                             const SScriptFunc* functions, int32_t functionCount) {
    const int64_t m = int64_t(frame) - 1;
    if (m < 0 || m >= int64_t(size)) return INT64_MIN;
    const SScriptValue& marker = stack[m];
    if (marker.type != TypeFrameMarker || uint32_t(marker.number) >= uint32_t(functionCount))
        return INT64_MIN;
    return -int64_t(functions[marker.number].localDataSize) - 1;
}

// A local array's element (ArgRelLocal) as Step resolves it; null where Step stops the thread: its
// elements run downward from the base through the function's locals, never reaching the marker.
inline SScriptValue* VmLocalElement(const SVmArg& a, SScriptValue* stack, uint32_t size, int32_t frame,
                                    const SScriptFunc* functions, int32_t functionCount) {
    int64_t at = a.aux;
    if (at < 0) at += frame;
    if (uint64_t(at) >= size) return nullptr;
    const int64_t index = int64_t(a.index) - stack[at].number;
    if (index > -2 || index < VmLocalLowest(stack, size, frame, functions, functionCount)) return nullptr;
    const int64_t i = index + frame;
    return uint64_t(i) < size ? stack + i : nullptr;
}

// An int written into an element as Push writes a copy of an int value.
// A value's type and number are written and read together as one 8-byte word: a pop that reads back
// what a push has just written then gets it straight from the store (two 4-byte stores read as one
// 8-byte load stall the processor).
static_assert(offsetof(SScriptValue, number) == offsetof(SScriptValue, type) + 4);

inline void PutTypeNumber(SScriptValue* v, int32_t type, int32_t number) {
    const uint64_t word = uint64_t(uint32_t(type)) | uint64_t(uint32_t(number)) << 32;
    std::memcpy(&v->type, &word, sizeof word);
}

// A value's type and number as the one word they make in memory.
constexpr int64_t VmTypeNumberWord(int32_t type, int32_t number) {
    return int64_t(uint64_t(uint32_t(type)) | uint64_t(uint32_t(number)) << 32);
}
inline void PutTypeNumberWord(SScriptValue* v, int64_t word) {
    std::memcpy(&v->type, &word, sizeof word);
}
inline int64_t TypeNumberWordOf(const SScriptValue* v) {
    int64_t word;
    std::memcpy(&word, &v->type, sizeof word);
    return word;
}

inline void CopyTypeNumber(SScriptValue* dst, const SScriptValue* src) {
    uint64_t word;
    std::memcpy(&word, &src->type, sizeof word);
    std::memcpy(&dst->type, &word, sizeof word);
}

// Texts in the elements and variables the fused runs write are rare: their release stays out of line,
// off the common path.
#if defined(__GNUC__)
[[gnu::cold, gnu::noinline]]
#endif
void ReleaseTextCold(SScriptValue* v) {
    v->ReleaseText();
}

// An int element from an int value. The value is read only after the element's text (if any) is
// released: nothing read before the out-of-line call has to outlive it, so the common path keeps the
// value in registers instead of spilling it (a narrow spill reloaded wide stalls the store forwarding).
inline void PutIntFrom(SScriptValue* slot, const SScriptValue* from) {
    if (slot->text != nullptr) ReleaseTextCold(slot);
    const int32_t number = from->number, offsetIndex = from->offsetIndex;
    PutTypeNumber(slot, TypeInt, number);
    slot->offsetIndex = offsetIndex;
}

// Mov's copy: a number straight into a place without text, anything else through the value record.
inline void VmCopyValue(SScriptValue* dst, const SScriptValue* src) {
    if (src->type != TypeString && dst->text == nullptr) {
        CopyTypeNumber(dst, src);
        dst->offsetIndex = src->offsetIndex;
    } else if (dst != src) {
        dst->CopyFrom(*src);
    }
}

// Pop's move of the top element into a variable.
inline void PopInto(SScriptValue* dst, SScriptValue* slot) {
    if (dst == slot) return;
    if (dst->text != nullptr) ReleaseTextCold(dst);
    CopyTypeNumber(dst, slot);
    dst->offsetIndex = slot->offsetIndex;
    dst->text = slot->text;
    slot->text = nullptr;
}

// Push T0 after an operation left an int in it: the element's text was moved away by its pop.
VAEL_VM_INLINE inline void PushIntResult(SScriptValue* slot, const SScriptValue* result) {
    if (slot == result) return;
    if (slot->text != nullptr) ReleaseTextCold(slot);
    CopyTypeNumber(slot, result);
    slot->offsetIndex = result->offsetIndex;
}

// An int with the offset field it carries, written over a value whose text is already gone.
inline void PutIntValue(SScriptValue* v, int32_t number, int32_t offsetIndex) {
    PutTypeNumber(v, TypeInt, number);
    v->offsetIndex = offsetIndex;
}

#if defined(__GNUC__)
[[gnu::cold, gnu::noinline]]
#endif
void ReleaseTextsCold(SScriptValue* a, SScriptValue* b, SScriptValue* c, SScriptValue* d) {
    a->ReleaseText();
    b->ReleaseText();
    c->ReleaseText();
    d->ReleaseText();
}

// The conditional jumps' comparison of two ints.
inline bool IntCompare(int32_t opcode, int32_t x, int32_t y) {
    switch (opcode) {
    case OpJE:
        return x == y;
    case OpJNE:
        return x != y;
    case OpJG:
        return x > y;
    case OpJL:
        return x < y;
    case OpJGE:
        return x >= y;
    default:
        return x <= y;
    }
}

// What a condition's comparison leaves where its temporaries lie apart below the elements: the second
// element and T1 hold B, the first element the flag (of the two constants in flags, by whether it held),
// which is returned for T0.
VAEL_VM_INLINE inline const SScriptValue& VmPutCompared(bool held, int32_t bn, int32_t bo, SScriptValue* s0,
                                                        SScriptValue* s1, SScriptValue* t1,
                                                        const SScriptValue* operands, const SVmArg& flags) {
    const SScriptValue& flag = operands[held ? flags.aux : flags.index];
    PutIntValue(s1, bn, bo);
    PutIntValue(t1, bn, bo);
    PutIntValue(s0, flag.number, flag.offsetIndex);
    return flag;
}

// Where a PairCall's plain push stands (SVmCode::sub2; 0: it has none).
constexpr int32_t kPairCallPre = 1;
constexpr int32_t kPairCallPost = 2;

// What runs straight after an entry without going through the dispatch (SVmCode::sub2).
constexpr int32_t kThenRet = 1;

// Add, Sub or Mul on a variable of either number type (they cannot fail).
inline void AddSubMul(int32_t opcode, SScriptValue* dst, const SScriptValue* src) {
    if (dst->type == TypeInt) {
        const uint32_t a = uint32_t(dst->number);
        const uint32_t b = uint32_t(src->type == TypeInt ? src->number : CScriptVm::ValueToInt(*src));
        PutTypeNumber(dst, TypeInt, int32_t(opcode == OpAdd ? a + b : opcode == OpSub ? a - b : a * b));
    } else {
        const float a = dst->Float(), b = CScriptVm::ValueToFloat(*src);
        dst->SetFloat(opcode == OpAdd ? a + b : opcode == OpSub ? a - b : a * b);
    }
}

// The int operations on two ints that cannot fail; kIntOpFailed for a division by zero or an overflow,
// which Step reports. The result comes back by value so that it stays in a register.
constexpr int64_t kIntOpFailed = INT64_MIN;
VAEL_VM_INLINE inline int64_t IntOp(int32_t opcode, int32_t a, int32_t b) {
    switch (opcode) {
    case OpAdd:
        return int32_t(uint32_t(a) + uint32_t(b));
    case OpSub:
        return int32_t(uint32_t(a) - uint32_t(b));
    case OpMul:
        return int32_t(uint32_t(a) * uint32_t(b));
    case OpDiv:
        if (b == 0 || (a == INT_MIN && b == -1)) return kIntOpFailed;
        return a / b;
    case OpMod:
        if (b == 0) return kIntOpFailed;
        return (a == INT_MIN && b == -1) ? 0 : a % b;
    case OpAnd:
        return a & b;
    case OpOr:
        return a | b;
    case OpXOr:
        return a ^ b;
    case OpShL:
        return int32_t(uint32_t(a) << (b & 31));
    case OpShR:
        return a >> (b & 31);
    default:
        return kIntOpFailed;
    }
}

// Neg, Inc, Dec or Not on an int.
inline uint32_t IntUnary(int32_t opcode, uint32_t a) {
    return opcode == OpNeg ? 0u - a : opcode == OpInc ? a + 1 : opcode == OpDec ? a - 1 : ~a;
}

// IntOp with the commonest operations of computed arguments and expressions tested first: cheaper
// than the jump through the table for them.
VAEL_VM_INLINE inline int64_t IntOpAddSubFirst(int32_t opcode, int32_t a, int32_t b) {
    if (opcode == OpSub) return int32_t(uint32_t(a) - uint32_t(b));
    if (opcode == OpAdd) return int32_t(uint32_t(a) + uint32_t(b));
    return IntOp(opcode, a, b);
}

// IntOp with the operations loops compute most tested one after the other before the table of the rest.
VAEL_VM_INLINE inline int64_t IntOpCommonFirst(int32_t opcode, int32_t a, int32_t b) {
    if (opcode == OpAdd) return int32_t(uint32_t(a) + uint32_t(b));
    if (opcode == OpSub) return int32_t(uint32_t(a) - uint32_t(b));
    if (opcode == OpMul) return int32_t(uint32_t(a) * uint32_t(b));
    if (opcode == OpMod) {
        if (b == 0) return kIntOpFailed;
        return (a == INT_MIN && b == -1) ? 0 : a % b;
    }
    return IntOp(opcode, a, b);
}

// The loop runner's operations (SVmLoopOp::kind). Each stands for a decoded entry and does what its
// instructions do, on ints only:
enum VmLoopKind : uint8_t {
    LoopCond,    // CompareBranch: T1 = B, T0 = the flag, both elements written; 8 ticks on, 9 out
    LoopUpdate,  // PushPopOp: Push X; Pop Y; Op D,Y (Add Sub Mul Mov)
    LoopTest,    // PushPopOp: Push X; Pop Y; Jcc Y,B
    LoopCopy,    // PushPop: Push X; Pop Y
    LoopStore,   // PairMov: Push A; Push B; Pop X; Pop Y; Mov D,X
    LoopPairSet, // PairOp with its push, then PopMov: Push A; Push B; Pop T1; Pop T0; Op; Push T0; Pop X; Mov
                 // D,X
    LoopJump,    // Jmp
    LoopBranch,  // Jcc A,B
    LoopAdd,     // LoopUpdate of Add, Sub or Mov with X a place
    LoopSub,
    LoopMov,
    LoopCopyPlace, // LoopCopy with X a place
    LoopCondNE,    // LoopCond (which compares with JE) comparing as JNE .. JLE, in opcode order
    LoopCondG,
    LoopCondL,
    LoopCondGE,
    LoopCondLE,
    LoopCondAny, // LoopCond whose first operand is an element through an index, any comparison
    // The instructions of expressions, at any depth of the stack above the loop's top (s0 and s1 are the
    // elements they push or pop, T1 and T0 the temporaries in x and y):
    LoopPush,       // Push A: s0 = A
    LoopPop,        // Pop X: X = s0
    LoopMovAny,     // Mov D,A (D a place or an element through an index)
    LoopArith,      // Add .. ShR D,A and Neg .. Not D on a place
    LoopPairPush,   // PairOp: Push A; Push B; Pop T1; Pop T0; Op T0,T1 [; Push T0] (s0, s1: the two pushed)
    LoopPushPairOp, // PushPairOp: Push B; Pop T1; Pop T0; Op T0,T1 [; Push T0] (s0 below, s1 the pushed)
    LoopPopPairOp,  // PopPairOp: Pop T1; Pop T0; Op T0,T1 [; Push T0] (s0 the lower, s1 the upper)
    LoopPopMovAny,  // PopMov: Pop X; Mov D,X (s0 the popped)
    // LoopPairPush and LoopPushPairOp of Mul and Mod, each with its operation built in.
    LoopPairPushMul,
    LoopPairPushMod,
    LoopPushPairOpMul,
    LoopPushPairOpMod,
    LoopExit, // an instruction the program does not cover: the runner stops there
    LoopStorePlaces, // LoopStore with A and B places and D an element through an index
    LoopPushUnary,   // PushUnary: Push X; Pop Y; Neg Y (or Inc, Dec, Not); Push Y (s0 the pushed)
    // The conditions on computed operands and of several comparisons, from LoopPushCond to LoopNotTest:
    LoopPushCond, // CompareFlag tested, with its push: Push B; Pop T1; Pop T0; Jcc; ... (s1 the pushed)
    LoopPopCond,  // CompareFlag tested: Pop T1; Pop T0; Jcc; ... (s0 the lower, s1 the upper)
    // A comparison's flag pushed, its ticks 5 + the operands it pushes (A and B in a and b; B alone in a):
    // s0 and s1 the left and right operand, s0 the flag after.
    LoopCompareFlag,  // (none pushed; as built, any)
    LoopCompareFlag1, // B pushed
    LoopCompareFlag2, // A and B pushed
    LoopLogic,        // LogicFlag: s0 and s1 the two flags, s0 the result (zero: both hold, one: not)
    LoopLogicTest,    // the same, tested (as built, either)
    LoopNot,          // NotFlag: s0 the value, then its flag (zero: not 0, one: 0)
    LoopNotTest,      // the same, tested (as built, either)
    // A comparison's flag joined at once with the flag below it by && or || (CompareFlag, then LogicFlag):
    // a, b, s0, s1 as LoopCompareFlag's; d the left flag's place, the result after; sub the join's jump.
    LoopCompareLogic,     // (none pushed)
    LoopCompareLogic1,    // B pushed
    LoopCompareLogic2,    // A and B pushed
    LoopCompareLogicTest, // the same three, tested
    LoopCompareLogic1Test,
    LoopCompareLogic2Test,
    LoopKindCount
};

// The kind of an operation on a computed pair whose operation has a kind of its own; else the kind.
inline uint8_t VmSpecialisedKind(uint8_t kind, int32_t opcode) {
    const int32_t k = opcode == OpMul ? 0 : opcode == OpMod ? 1 : -1;
    if (k < 0) return kind;
    switch (kind) {
    case LoopPairPush:
        return uint8_t(LoopPairPushMul + k);
    case LoopPushPairOp:
        return uint8_t(LoopPushPairOpMul + k);
    default:
        return kind;
    }
}

// A comparison as a mask over the three outcomes (bit 0 less, bit 1 equal, bit 2 greater).
inline uint8_t VmCompareMask(int32_t opcode) {
    switch (opcode) {
    case OpJE:
        return 2;
    case OpJNE:
        return 5;
    case OpJG:
        return 4;
    case OpJL:
        return 1;
    case OpJGE:
        return 6;
    default:
        return 3;
    }
}
// The instructions a condition entry covers: the longer of its two ways through.
constexpr int32_t kVmCompareLength = 9;

inline bool VmMaskCompare(uint8_t mask, int32_t x, int32_t y) {
    return (mask >> (int32_t(x >= y) + int32_t(x > y))) & 1;
}

// The most operations and places a loop program may have.
constexpr int32_t kVmLoopMaxOps = 64;
// The most operations with those that run what is left of one when the ticks end inside it.
constexpr int32_t kVmLoopMaxSplitOps = 4 * kVmLoopMaxOps;
constexpr int32_t kVmLoopMaxPlaces = 48;
// The most elements above the loop's top of stack its expressions may use.
constexpr int32_t kVmLoopMaxTops = 6;
// A place that is an element above the top of stack (top + index); only in loop programs.
constexpr int32_t ArgTop = 6;

// Where the loop runner stopped: the instruction to go on from and the ticks left.
struct VmLoopEnd {
    int32_t ip = 0;
    int64_t left = 0;
    bool ran = false; // at least one operation was run
    int32_t top = 0;  // the top of stack there
};

// The fewest ticks left for which a loop of plain statements goes to the plain runner though the loop
// runner takes it too.
constexpr int64_t kVmPlainRunnerTicks = 4096;

// The fewest ticks left for which the dispatch loop hands a loop back to the runner inside the loop.
constexpr int64_t kVmResumeTicks = 24;

// A run of the loop runner shorter than this, that stopped with more ticks left, is a short one; after
// kVmLoopShortRuns of them one after the other the loop goes to the runner once in kVmLoopRetry times.
constexpr int64_t kVmLoopShortTicks = 24;
constexpr uint32_t kVmLoopShortRuns = 16;
constexpr uint32_t kVmLoopRetry = 256;

// Whether the runner is worth entering for the loop now.
inline bool VmLoopWorthRunning(SVmLoop& loop) {
    return loop.shortRuns < kVmLoopShortRuns || ++loop.skipped % kVmLoopRetry == 0;
}

// Counts a run of the runner that went from before ticks left to after.
inline void VmLoopCountRun(SVmLoop& loop, int64_t before, int64_t after) {
    if (before - after < kVmLoopShortTicks && after >= kVmLoopShortTicks)
        loop.shortRuns = std::min(loop.shortRuns + 1, 2 * kVmLoopShortRuns);
    else
        loop.shortRuns = 0;
}

// The most statements a loop's body may have for the loop runner.
constexpr int32_t kVmLoopMaxStatements = 8;

// A plain operand's place while the frame stays as it is; null when it lies outside the stack.
inline SScriptValue* VmLoopPlace(const SVmArg& a, SScriptValue* stack, uint32_t size, int32_t frame,
                                 SScriptValue* ops, SScriptValue* reg) {
    switch (a.kind) {
    case ArgAbs:
        return stack + a.index; // checked against the stack when decoded
    case ArgLocal: {
        if (frame < 0 || uint32_t(frame) > size) return nullptr;
        const int64_t i = int64_t(frame) + a.index;
        return i >= 0 ? stack + i : nullptr;
    }
    case ArgConst:
        return ops + a.index;
    case ArgReg:
        return reg;
    default:
        return nullptr;
    }
}

// The plain loop runner: runs passes of a loop whose condition entry is head (a CompareBranch on two
// temporaries below the top of stack) and whose body is a run of statements "D op= X", "D = X" (Push X; Pop
// T0; Op D,T0) and stores "D = B" through an index or into a variable (Push A; Push B; Pop X; Pop Y; Mov
// D,X), all on ints, then the jump back. The ticks are those one-at-a-time execution takes, and the variables
// change as it changes them; the two stack elements above the top and the two temporaries, which only the
// next statement, the end of the slice or a fault can see, are written once when the runner stops,
// with what the last instruction run left in them. It stops at the top of the loop when the condition
// fails or its longer way does not fit in the ticks left, before a statement that does not fit or that
// meets anything else (another type, a text, an index outside the stack, a place that is one of the
// temporaries), or before the jump back; the dispatch loop runs on from there.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
VmLoopEnd
VmRunPlainLoop(const SVmCode* code, int32_t head, SScriptValue* stack, uint32_t size, int32_t top,
               int32_t frame, SScriptValue* ops, SScriptValue* reg, int64_t left, int64_t lowest) {
    VmLoopEnd end{head, left, false, top};
    const SVmCode& h = code[head];
    if (left < h.length) return end;
    SScriptValue* const s0 = stack + top;
    SScriptValue* const s1 = s0 + 1;
    SScriptValue* const t1 = stack + h.c.index;
    SScriptValue* const t0 = stack + h.d.index;
    if ((uintptr_t(s0->text) | uintptr_t(s1->text) | uintptr_t(t0->text) | uintptr_t(t1->text)) != 0)
        return end;
    // A store into a local array depends on the frame's marker (see VmLocalElement), which the runner then
    // keeps from being written: the marker counts as a scratch place.
    SScriptValue* marker = nullptr;
    auto scratch = [&](const SScriptValue* v) {
        return v == s0 || v == s1 || v == t0 || v == t1 || v == marker;
    };
    SScriptValue* const a = VmLoopPlace(h.a, stack, size, frame, ops, reg);
    SScriptValue* const b = VmLoopPlace(h.b, stack, size, frame, ops, reg);
    if (a == nullptr || b == nullptr || scratch(a) || scratch(b)) return end;

    // Filled for the statements the loop has (no clearing: the runner is entered every few passes).
    struct Statement {
        bool store;   // Push A; Push B; Pop X; Pop Y; Mov D,X
        bool xIsT0;   // X is the first temporary
        bool indexed; // D is the element at base + Y (base - Y in a local array)
        bool local;   // D is in a local array
        int32_t length;
        int32_t opcode;
        int32_t base;
        SScriptValue* x; // the value pushed (or A)
        SScriptValue* y; // B
        SScriptValue* d;
    };
    Statement body[kVmLoopMaxStatements];
    int32_t at = h.target2;
    for (int32_t k = 0; k < h.plainLoop; ++k) {
        const SVmCode& c = code[at];
        Statement& st = body[k];
        st = Statement{false, false, false, false, c.length, c.sub, 0, nullptr, nullptr, nullptr};
        if ((c.op == HResume ? c.inner : c.op) == HPushPopOp) {
            st.x = VmLoopPlace(c.a, stack, size, frame, ops, reg);
            st.d = VmLoopPlace(c.c, stack, size, frame, ops, reg);
            if (st.x == nullptr || st.d == nullptr || scratch(st.x) || scratch(st.d)) return end;
        } else {
            st.store = true;
            st.xIsT0 = c.c.index == h.d.index;
            st.x = VmLoopPlace(c.a, stack, size, frame, ops, reg);
            st.y = VmLoopPlace(c.b, stack, size, frame, ops, reg);
            if (st.x == nullptr || st.y == nullptr || scratch(st.x) || scratch(st.y)) return end;
            if (c.e.kind == ArgRelGlobal || c.e.kind == ArgRelLocal) {
                st.indexed = true;
                st.local = c.e.kind == ArgRelLocal;
                st.base = c.e.index;
                if (st.local && marker == nullptr) {
                    if (frame < 1 || uint32_t(frame) > size) return end;
                    marker = stack + frame - 1;
                    const SScriptValue* const m = marker;
                    if (m == a || m == b || m == s0 || m == s1 || m == t0 || m == t1) return end;
                    for (int32_t j = 0; j < k; ++j)
                        if (m == body[j].x || m == body[j].y || m == body[j].d) return end;
                }
                if (scratch(st.x) || scratch(st.y)) return end;
            } else {
                st.d = VmLoopPlace(c.e, stack, size, frame, ops, reg);
                if (st.d == nullptr || scratch(st.d)) return end;
            }
        }
        at += c.length;
    }

    // What the four scratch places hold, as (number, offset) of an int.
    int32_t s0n = 0, s0o = 0, s1n = 0, s1o = 0, t0n = 0, t0o = 0, t1n = 0, t1o = 0;
    const SScriptValue& one = ops[h.e.aux];
    const int32_t oneN = one.number, oneO = one.offsetIndex;
    int32_t ip = head;
    for (;;) {
        // The condition is run here only when its longer way (to the loop's end) would fit.
        if (left < h.length || a->type != TypeInt || b->type != TypeInt) break;
        const int32_t bn = b->number, bo = b->offsetIndex;
        if (!IntCompare(h.sub, a->number, bn)) break;
        end.ran = true;
        s1n = t1n = bn;
        s1o = t1o = bo;
        s0n = t0n = oneN;
        s0o = t0o = oneO;
        left -= 8;
        ip = h.target2;
        for (int32_t k = 0; k < h.plainLoop; ++k) {
            const Statement& st = body[k];
            if (left < st.length) goto stop; // the dispatch loop runs what of it fits
            if (!st.store) {
                SScriptValue* const x = st.x;
                SScriptValue* const d = st.d;
                if (x->type != TypeInt) goto stop;
                if (st.opcode == OpMov ? d->text != nullptr : d->type != TypeInt) goto stop;
                const int32_t xn = x->number, xo = x->offsetIndex;
                s0n = t0n = xn;
                s0o = t0o = xo;
                if (st.opcode == OpMov) {
                    PutIntValue(d, xn, xo);
                } else {
                    const uint32_t dn = uint32_t(d->number);
                    PutTypeNumber(d, TypeInt,
                                  int32_t(st.opcode == OpAdd ? dn + uint32_t(xn) : dn - uint32_t(xn)));
                }
                left -= 3;
                ip += 3;
            } else {
                if (st.x->type != TypeInt || st.y->type != TypeInt) goto stop;
                const int32_t an = st.x->number, ao = st.x->offsetIndex;
                const int32_t yn = st.y->number, yo = st.y->offsetIndex;
                SScriptValue* d = st.d;
                if (st.indexed) {
                    // The index is the popped A, held here rather than in its temporary.
                    int64_t i;
                    if (st.local) {
                        i = int64_t(st.base) - an;
                        if (i > -2 || i < lowest) goto stop;
                        i += frame;
                    } else {
                        i = int64_t(st.base) + an;
                        if (i < 0) i += frame;
                    }
                    if (uint64_t(i) >= size) goto stop;
                    d = stack + i;
                    if (scratch(d)) goto stop;
                }
                if (d->text != nullptr) goto stop;
                s0n = an;
                s0o = ao;
                s1n = yn;
                s1o = yo;
                if (st.xIsT0) {
                    t0n = yn, t0o = yo, t1n = an, t1o = ao;
                } else {
                    t1n = yn, t1o = yo, t0n = an, t0o = ao;
                }
                PutIntValue(d, yn, yo);
                left -= 5;
                ip += 5;
            }
        }
        if (left < 1) goto stop; // the jump back is the next instruction
        left -= 1;
        ip = head;
    }
stop:
    if (end.ran) {
        PutIntValue(s0, s0n, s0o);
        PutIntValue(s1, s1n, s1o);
        PutIntValue(t1, t1n, t1o);
        PutIntValue(t0, t0n, t0o);
    }
    end.ip = ip;
    end.left = left;
    return end;
}

// Whether the loop's places lie apart from one another and within the stack when the loop's top of stack
// is base and the frame is frame (the globals, the locals and the elements above the top must not overlap,
// and a local array's frame marker must be none of them); when they do, their addresses go to
// loop.placeAt and the loop remembers what they were found for.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
bool VmLoopPlacesApart(SVmLoop& loop, SScriptValue* stack, uint32_t size, int64_t base, int32_t frame,
                       SScriptValue* reg) {
    loop.apartStack = nullptr; // (placeAt is rewritten below)
    loop.freeKnown = false;
    if (base > INT32_MAX) return false;
    if (base < 0 || uint64_t(base) + uint32_t(loop.tops) > size) return false;
    const int64_t topsEnd = base + loop.tops;
    const bool haveAbs = loop.absMin <= loop.absMax, haveLocal = loop.localMin <= loop.localMax;
    int64_t localLow = 0, localHigh = -1;
    if (haveLocal) {
        if (frame < 0 || uint32_t(frame) > size) return false;
        localLow = int64_t(frame) + loop.localMin;
        localHigh = int64_t(frame) + loop.localMax;
        if (localLow < 0 || (localHigh >= base && localLow < topsEnd)) return false;
    }
    if (haveAbs && (loop.absMax >= base || (localLow <= loop.absMax && localHigh >= loop.absMin))) return false;
    if (loop.localArrays) {
        const int64_t m = int64_t(frame) - 1;
        if (frame < 1 || uint32_t(frame) > size) return false;
        if (m >= loop.absMin && m <= loop.absMax) {
            for (const int32_t a : loop.absPlaces)
                if (a == m) return false;
        }
        if ((m >= localLow && m <= localHigh) || (m >= base && m < topsEnd)) return false;
    }
    // (Globals were checked against the stack when decoded, the rest above.)
    SScriptValue* const from[4] = {stack + base, stack, stack + (haveLocal ? frame : 0), reg};
    if (loop.placeAt == nullptr) loop.placeAt = std::make_unique<SScriptValue*[]>(loop.varPlaces.size());
    for (size_t k = 0; k < loop.varPlaces.size(); ++k) {
        const SVmLoopSlot& slot = loop.varPlaces[k];
        loop.placeAt[k] = reinterpret_cast<SScriptValue*>(reinterpret_cast<char*>(from[slot.from]) + slot.offset);
    }
    loop.apartStack = stack;
    loop.apartBase = int32_t(base);
    loop.apartFrame = frame;
    return true;
}

// Finds the stack indices of a local array's elements that lie apart from every place and from the
// frame's marker (loop.freeLo and loop.freeCount, 0 for none) for the loop's top of stack base, the frame
// and the lowest index of a local array, which VmLoopPlacesApart found apart for base and frame.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
void VmLoopFindFree(SVmLoop& loop, int64_t base, int32_t frame, int64_t lowest) {
    // (frame lies within the stack: see VmLoopPlacesApart.)
    int64_t lo = std::max<int64_t>(lowest, -int64_t(frame)) + frame, hi = int64_t(frame) - 2;
    if (loop.localMin <= loop.localMax) {
        const int64_t localLow = int64_t(frame) + loop.localMin, localHigh = int64_t(frame) + loop.localMax;
        if (localLow <= hi && localHigh >= lo) {
            if (hi - localHigh >= localLow - lo)
                lo = localHigh + 1;
            else
                hi = localLow - 1;
        }
    }
    const bool absIn = loop.absMin <= loop.absMax && loop.absMin <= hi && loop.absMax >= lo;
    const bool topsIn = base <= hi && base + loop.tops > lo;
    const bool any = !absIn && !topsIn && lo <= hi;
    loop.freeLo = any ? lo : 0;
    loop.freeCount = any ? uint64_t(hi - lo) + 1 : 0;
    loop.freeLowest = lowest;
    loop.freeKnown = true;
}

// A register of the loop runner holds an int's number and its offset field side by side, as one 8-byte
// word: copied and stored whole (written as two halves and read back whole, a register would make the
// processor wait for the two stores).
struct VmLoopReg {
    uint64_t w; // the number in the low half, the offset field in the high

    VAEL_VM_INLINE static VmLoopReg Of(uint32_t n, uint32_t o) { return {uint64_t(n) | uint64_t(o) << 32}; }
    VAEL_VM_INLINE uint32_t n() const { return uint32_t(w); }
    VAEL_VM_INLINE uint32_t o() const { return uint32_t(w >> 32); }
    // The same register with another number.
    VAEL_VM_INLINE VmLoopReg WithNumber(uint32_t number) const {
        return {(w & ~uint64_t(UINT32_MAX)) | number};
    }
};

// Fills the runner's registers r from the loop's places at loop.placeAt (see VmLoopPlacesApart); false
// when one of them holds what the runner does not take. Out of line, as VmLoopWriteBack: what it works
// with is then not held through the runner's passes.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
bool VmLoopLoad(const SVmLoop& loop, VmLoopReg* r, bool inside) {
    // Place k is the one of slot k (see VmBuildLoop), the constants follow: ints that nothing changes,
    // whose registers were filled when the loop was built.
    SScriptValue* const* const where = loop.placeAt.get();
    const size_t count = loop.varPlaces.size();
    std::memcpy(r + count, loop.constValues.data() + count, (loop.constValues.size() - count) * sizeof(VmLoopReg));
    // The condition writes the two elements and the temporaries (places 0-3) before anything reads them;
    // an operation inside the loop may read them and writes them back with the rest.
    const size_t loose = inside ? 0 : 4;
    for (size_t k = 0; k < loose; ++k) {
        const SScriptValue* const v = where[k];
        if (v->text != nullptr) return false;
        r[k] = VmLoopReg::Of(uint32_t(v->number), uint32_t(v->offsetIndex));
    }
    for (size_t k = loose; k < count; ++k) {
        const SScriptValue* const v = where[k];
        if ((uintptr_t(v->text) | uint32_t(v->type ^ TypeInt)) != 0) return false;
        r[k] = VmLoopReg::Of(uint32_t(v->number), uint32_t(v->offsetIndex));
    }
    return true;
}

// Writes the registers of the places the loop may write back to them (a place it only reads holds the
// int it held on entry).
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
void VmLoopWriteBack(const SVmLoop& loop, const VmLoopReg* r) {
    SScriptValue* const* const where = loop.placeAt.get();
    const int32_t written = loop.writtenPlaces; // (read once: the stores below may alias it)
    for (int32_t k = 0; k < written; ++k)
        PutIntValue(where[k], int32_t(r[k].n()), int32_t(r[k].o()));
}

// Runs a loop program from its condition, or from an operation inside it (first), for as many ticks as it
// may. Every variable, constant and
// temporary it names is held in a register from the start and written back when it stops: nothing else
// can see them meanwhile (a host call, a save, a fault or the end of the slice all come after the runner
// stopped). It runs only when the places are all ints (from the condition, the temporaries and the two
// elements, which it writes first, only without a text) and lie apart from one another; an element reached
// through an index must lie outside them, hold an int to be read and no text to be written. Before an
// operation that does not fit in the ticks left or meets anything else (a division by zero, an index
// outside the stack, another type), and at an instruction the program does not cover, it stops and the
// dispatch loop runs on from there one entry at a time: the ticks, the variables and the elements are
// then what one-at-a-time execution leaves.
#if defined(__GNUC__)
[[gnu::noinline]]
#endif
VmLoopEnd
VmRunLoop(SVmLoop& loop, int32_t first, SScriptValue* stack, uint32_t size, int32_t top, int32_t frame,
          SScriptValue* reg, int64_t left, int64_t lowest) {
    const SVmLoopOp* const program = loop.ops.data();
    // (end.left holds the ticks on entry until the runner stops.)
    VmLoopEnd end{program[first].ip, left, false, top};
    // The loop's own top of stack: an operation inside an expression starts with elements above it.
    const int64_t base = int64_t(top) - program[first].depth;
    if (left < program[first].ticks) return end;
    // Where the places lie depends only on the loop's top of stack, the frame and the stack (the return
    // register lies in the thread's record with the loop), and whether they lie apart too: checked again
    // only when one of them changed since the last entry.
    if (base != loop.apartBase || frame != loop.apartFrame || stack != loop.apartStack)
        [[unlikely]] {
        if (!VmLoopPlacesApart(loop, stack, size, base, frame, reg)) return end;
    }
    const int64_t topsEnd = base + loop.tops; // past the elements that are places
    int64_t localLow = 0, localHigh = -1;
    if (loop.localMin <= loop.localMax) {
        localLow = int64_t(frame) + loop.localMin;
        localHigh = int64_t(frame) + loop.localMax;
    }
    // An element through an index lies outside the places.
    auto isPlace = [&](int64_t i) VAEL_VM_INLINE {
        if (i >= loop.absMin && i <= loop.absMax) {
            for (const int32_t a : loop.absPlaces)
                if (a == i) return true;
        }
        return (i >= localLow && i <= localHigh) || (i >= base && i < topsEnd);
    };
    // A local array's elements depend on the frame's marker (see VmLocalElement): it is none of the places
    // (see VmLoopPlacesApart), and no element through an index may be it, so that it stays as it is while
    // the runner runs.
    const int64_t marker = loop.localArrays ? int64_t(frame) - 1 : -1;
    // The stack indices of a local array's elements (frame + lowest .. frame - 2, within the stack) that
    // lie apart from every place: an element there needs no other look (freeCount 0: none).
    // Found again only when the places or the lowest index changed since the last entry.
    int64_t freeLo = 0;
    uint64_t freeCount = 0;
    if (loop.localArrays) {
        if (!loop.freeKnown || lowest != loop.freeLowest) [[unlikely]] VmLoopFindFree(loop, base, frame, lowest);
        freeLo = loop.freeLo;
        freeCount = loop.freeCount;
    }

    using Reg = VmLoopReg;
    Reg r[kVmLoopMaxPlaces];
    if (!VmLoopLoad(loop, r, first != 0 || !loop.conditionHead)) return end;
    auto num = [&](int32_t p) VAEL_VM_INLINE { return int32_t(r[p].n()); };

    // An element through an index: its stack index, or -1 when the runner must stop before it. A base
    // below 0 is a local array's.
    auto elementAt = [&](const SVmLoopRef& ref, int32_t index) VAEL_VM_INLINE -> int64_t {
        int64_t i;
        if (ref.base >= 0) {
            i = int64_t(ref.base) + index;
            if (i < 0) i += frame;
        } else {
            i = int64_t(ref.base) - index;
            const int64_t at = i + frame;
            if (uint64_t(at - freeLo) < freeCount) return at;
            if (i > -2 || i < lowest) return -1;
            i = at;
        }
        if (uint64_t(i) >= size || isPlace(i) || i == marker) return -1;
        return i;
    };
    auto element = [&](const SVmLoopRef& ref) VAEL_VM_INLINE { return elementAt(ref, num(ref.index)); };
    // A value read through a reference; false when the runner must stop before the operation.
    auto read = [&](const SVmLoopRef& ref, Reg& v) VAEL_VM_INLINE {
        if (ref.place >= 0) [[likely]] {
            v = r[ref.place];
            return true;
        }
        const int64_t i = element(ref);
        if (i < 0 || stack[i].type != TypeInt) return false;
        v = Reg::Of(uint32_t(stack[i].number), uint32_t(stack[i].offsetIndex));
        return true;
    };
    constexpr int32_t S0 = 0, S1 = 1;

    // Inside a straight run (see VmBuildLoop) the runner takes off the ticks of what is left of it, or goes
    // on with the operations that look at the ticks one by one when they are not left.
    int32_t firstAt = first;
    if (first >= loop.mainOps) {
        firstAt = loop.fastOps + first;
    } else if (program[first].charge == 0 && program[first].rest > 0) {
        if (left < program[first].rest)
            firstAt = loop.fastOps + first;
        else
            left -= program[first].rest;
    }
    const SVmLoopOp* op = program + firstAt;
#if VAEL_VM_THREADED
    static void* const kinds[LoopKindCount] = {
        &&KCondE,     &&KUpdate,    &&KUpdate,      &&KCopyAny,     &&KStore,         &&KPairSet,
        &&KJump,      &&KBranch,    &&KAdd,         &&KSub,         &&KMov,           &&KCopy,
        &&KCondNE,    &&KCondG,     &&KCondL,       &&KCondGE,      &&KCondLE,        &&KCondAny,
        &&KPush,      &&KPop,       &&KMovAny,      &&KArith,       &&KPairPush,      &&KPushPairOp,
        &&KPopPairOp, &&KPopMovAny, &&KPairPushMul, &&KPairPushMod, &&KPushPairOpMul, &&KPushPairOpMod,
        &&KExit,      &&KStorePlaces, &&KPushUnary,   &&KPushCond,    &&KPopCond,
        &&KCompareFlag0, &&KCompareFlag1, &&KCompareFlag2, &&KLogic, &&KLogicTest, &&KNot, &&KNotTest,
        &&KCompareLogic0, &&KCompareLogic1, &&KCompareLogic2, &&KCompareLogicTest0, &&KCompareLogicTest1,
        &&KCompareLogicTest2};
    // Each operation jumps to the next one's code through its own go: one load on the way, not two. A loop
    // is built with none set (ops[0], its condition or first operation, is always there).
    if (loop.ops[0].go == nullptr) [[unlikely]] {
        for (SVmLoopOp& o : loop.ops)
            o.go = kinds[o.kind];
    }
#define VM_LOOP_GO(at)                                                                                       \
    do {                                                                                                     \
        op = reinterpret_cast<const SVmLoopOp*>(reinterpret_cast<const char*>(program) + (at));              \
        goto* op->go;                                                                                        \
    } while (0)
#else
#define VM_LOOP_GO(at)                                                                                       \
    do {                                                                                                     \
        op = reinterpret_cast<const SVmLoopOp*>(reinterpret_cast<const char*>(program) + (at));              \
        goto dispatch;                                                                                       \
    } while (0)
#endif
    // Each operation that branches stops before itself when its own ticks do not fit.
#define VM_LOOP_FITS(n)                                                                                      \
    if (left < (n)) goto stop
    // One that does not takes off its charge (a straight run's ticks at its first operation, none at the
    // others): when they are not left, the same operation that looks at its own ticks runs instead.
#define VM_LOOP_CHARGE()                                                                                     \
    left -= op->charge;                                                                                      \
    if (left < 0) goto refit
    // The next operation: where it follows in the array, a step the processor need not wait for.
#if VAEL_VM_THREADED
#define VM_LOOP_NEXT()                                                                                       \
    do {                                                                                                     \
        if (op->seq != 0) [[likely]] {                                                                       \
            ++op;                                                                                            \
            goto* op->go;                                                                                    \
        }                                                                                                    \
        VM_LOOP_GO(op->nextAt);                                                                              \
    } while (0)
#else
#define VM_LOOP_NEXT() VM_LOOP_GO(op->nextAt)
#endif
    VM_LOOP_GO(firstAt * int32_t(sizeof(SVmLoopOp)));
#if !VAEL_VM_THREADED
dispatch:
    switch (op->kind) {
    case LoopCond:
        goto KCondE;
    case LoopCondNE:
        goto KCondNE;
    case LoopCondG:
        goto KCondG;
    case LoopCondL:
        goto KCondL;
    case LoopCondGE:
        goto KCondGE;
    case LoopCondLE:
        goto KCondLE;
    case LoopCondAny:
        goto KCondAny;
    case LoopPush:
        goto KPush;
    case LoopPop:
        goto KPop;
    case LoopMovAny:
        goto KMovAny;
    case LoopArith:
        goto KArith;
    case LoopPairPush:
        goto KPairPush;
    case LoopPushPairOp:
        goto KPushPairOp;
    case LoopPopPairOp:
        goto KPopPairOp;
    case LoopPopMovAny:
        goto KPopMovAny;
    case LoopPairPushMul:
        goto KPairPushMul;
    case LoopPairPushMod:
        goto KPairPushMod;
    case LoopPushPairOpMul:
        goto KPushPairOpMul;
    case LoopPushPairOpMod:
        goto KPushPairOpMod;
    case LoopUpdate:
    case LoopTest:
        goto KUpdate;
    case LoopCopy:
        goto KCopyAny;
    case LoopStore:
        goto KStore;
    case LoopStorePlaces:
        goto KStorePlaces;
    case LoopPairSet:
        goto KPairSet;
    case LoopPushCond:
        goto KPushCond;
    case LoopPopCond:
        goto KPopCond;
    case LoopPushUnary:
        goto KPushUnary;
    case LoopCompareFlag:
        goto KCompareFlag0;
    case LoopCompareFlag1:
        goto KCompareFlag1;
    case LoopCompareFlag2:
        goto KCompareFlag2;
    case LoopLogic:
        goto KLogic;
    case LoopLogicTest:
        goto KLogicTest;
    case LoopNot:
        goto KNot;
    case LoopNotTest:
        goto KNotTest;
    case LoopCompareLogic:
        goto KCompareLogic0;
    case LoopCompareLogic1:
        goto KCompareLogic1;
    case LoopCompareLogic2:
        goto KCompareLogic2;
    case LoopCompareLogicTest:
        goto KCompareLogicTest0;
    case LoopCompareLogic1Test:
        goto KCompareLogicTest1;
    case LoopCompareLogic2Test:
        goto KCompareLogicTest2;
    case LoopJump:
        goto KJump;
    case LoopBranch:
        goto KBranch;
    case LoopAdd:
        goto KAdd;
    case LoopSub:
        goto KSub;
    case LoopMov:
        goto KMov;
    case LoopCopyPlace:
        goto KCopy;
    default:
        goto KExit;
    }
#endif

    // The condition, one handler per comparison. True: Jcc, Push 1, Pop, JE not taken (8 ticks). False:
    // Jcc, Push 0, Jmp, Pop, JE taken (9).
#define VM_LOOP_COND(name, compare)                                                                          \
    name : {                                                                                                 \
        VM_LOOP_FITS(9);                                                                                     \
        const Reg b = r[op->b.place];                                                                        \
        const bool holds = num(op->a.place) compare int32_t(b.n());                                          \
        const Reg flag = r[holds ? op->one : op->zero];                                                      \
        r[S1] = b;                                                                                           \
        r[op->x.place] = b; /* T1 */                                                                         \
        r[S0] = flag;                                                                                        \
        r[op->y.place] = flag; /* T0 */                                                                      \
        left -= holds ? 8 : 9;                                                                               \
        if (holds) VM_LOOP_NEXT();                                                                           \
        VM_LOOP_GO(op->jumpAt);                                                                              \
    }
    VM_LOOP_COND(KCondE, ==)
    VM_LOOP_COND(KCondNE, !=)
    VM_LOOP_COND(KCondG, >)
    VM_LOOP_COND(KCondL, <)
    VM_LOOP_COND(KCondGE, >=)
    VM_LOOP_COND(KCondLE, <=)
#undef VM_LOOP_COND
KCondAny : {
    VM_LOOP_FITS(9);
    Reg a;
    if (!read(op->a, a)) goto stop;
    const Reg b = r[op->b.place];
    const bool holds = VmMaskCompare(op->mask, int32_t(a.n()), int32_t(b.n()));
    const Reg flag = r[holds ? op->one : op->zero];
    r[S1] = b;
    r[op->x.place] = b; // T1
    r[S0] = flag;
    r[op->y.place] = flag; // T0
    left -= holds ? 8 : 9;
    if (holds) VM_LOOP_NEXT();
    VM_LOOP_GO(op->jumpAt);
}
KAdd : {
    VM_LOOP_CHARGE();
    const Reg x = r[op->a.place];
    r[S0] = x;
    r[op->y.place] = x;
    r[op->d.place] = r[op->d.place].WithNumber(r[op->d.place].n() + x.n());
    VM_LOOP_NEXT();
}
KSub : {
    VM_LOOP_CHARGE();
    const Reg x = r[op->a.place];
    r[S0] = x;
    r[op->y.place] = x;
    r[op->d.place] = r[op->d.place].WithNumber(r[op->d.place].n() - x.n());
    VM_LOOP_NEXT();
}
KMov : {
    VM_LOOP_CHARGE();
    const Reg x = r[op->a.place];
    r[S0] = x;
    r[op->y.place] = x;
    r[op->d.place] = x;
    VM_LOOP_NEXT();
}
KCopy : {
    VM_LOOP_CHARGE();
    const Reg x = r[op->a.place];
    r[S0] = x;
    r[op->y.place] = x;
    VM_LOOP_NEXT();
}
KCopyAny : {
    VM_LOOP_CHARGE();
    Reg x;
    if (!read(op->a, x)) goto stop;
    r[S0] = x;
    r[op->y.place] = x;
    VM_LOOP_NEXT();
}
KUpdate : {
    // Update and Test in general (X through an index, Mul); a Test is charged its own 3 ticks.
    VM_LOOP_CHARGE();
    Reg x;
    if (!read(op->a, x)) goto stop;
    r[S0] = x;
    r[op->y.place] = x;
    if (op->kind == LoopUpdate) {
        // (Y's value is x, not read back from where it was just stored.)
        Reg& d = r[op->d.place];
        if (op->sub == OpMov)
            d = x;
        else
            d = d.WithNumber(op->sub == OpAdd   ? d.n() + x.n()
                             : op->sub == OpSub ? d.n() - x.n()
                                                : d.n() * x.n());
        VM_LOOP_NEXT();
    }
    const bool taken = VmMaskCompare(op->mask, int32_t(x.n()), num(op->b.place));
    if (!taken) VM_LOOP_NEXT();
    VM_LOOP_GO(op->jumpAt);
}
// The store through the index the pops leave (KStore, KStorePlaces): the element is found with it before
// anything changes, so that the runner may stop before the whole run.
#define VM_LOOP_STORE_AT_INDEX()                                                                             \
    do {                                                                                                     \
        const int32_t ix = op->d.index;                                                                      \
        const Reg index = ix == y ? a : ix == x ? b : ix == S0 ? a : ix == S1 ? b : r[ix];                   \
        const int64_t i = elementAt(op->d, int32_t(index.n()));                                              \
        if (i < 0 || stack[i].text != nullptr) goto stop;                                                    \
        r[S0] = a;                                                                                           \
        r[S1] = b;                                                                                           \
        r[x] = b;                                                                                            \
        r[y] = a;                                                                                            \
        PutIntValue(stack + i, int32_t(b.n()), int32_t(b.o()));                                              \
        VM_LOOP_NEXT();                                                                                      \
    } while (0)
KStore : {
    VM_LOOP_CHARGE();
    Reg a, b;
    if (!read(op->a, a) || !read(op->b, b)) goto stop;
    // Push A; Push B; Pop X (B); Pop Y (A; X and Y are apart, see VmBuildLoop); Mov D,X.
    const int32_t x = op->x.place, y = op->y.place;
    if (op->d.place >= 0) {
        r[S0] = a;
        r[S1] = b;
        r[x] = b;
        r[y] = a;
        r[op->d.place] = b;
        VM_LOOP_NEXT();
    }
    // The store's place may depend on what the pops write.
    VM_LOOP_STORE_AT_INDEX();
}
KStorePlaces : {
    // KStore without the looks at where A, B and D lie.
    VM_LOOP_CHARGE();
    const Reg a = r[op->a.place], b = r[op->b.place];
    const int32_t x = op->x.place, y = op->y.place;
    VM_LOOP_STORE_AT_INDEX();
}
KPairSet : {
    VM_LOOP_CHARGE();
    Reg a, b;
    if (!read(op->a, a) || !read(op->b, b)) goto stop;
    // Push A; Push B; Pop T1; Pop T0 (two places).
    const int32_t t1 = op->x.place, t0 = op->y.place;
    const int64_t result = IntOpCommonFirst(op->sub, int32_t(a.n()), int32_t(b.n()));
    if (result == kIntOpFailed) goto stop;
    r[S1] = b;
    r[t1] = b;
    // (The result is carried on as a value: read back from where it was just stored, it would wait for
    // the store.)
    const Reg value = a.WithNumber(uint32_t(int32_t(result)));
    r[t0] = value;
    r[S0] = value;             // Push T0
    r[op->d.index] = value;    // Pop X
    r[op->d.place] = value;    // Mov D,X
    VM_LOOP_NEXT();
}
KJump : {
    VM_LOOP_FITS(1);
    left -= 1;
    VM_LOOP_GO(op->nextAt);
}
KBranch : {
    VM_LOOP_FITS(1);
    const bool taken = VmMaskCompare(op->mask, num(op->a.place), num(op->b.place));
    left -= 1;
    if (!taken) VM_LOOP_NEXT();
    VM_LOOP_GO(op->jumpAt);
}
KPushUnary : {
    VM_LOOP_CHARGE();
    Reg x;
    if (!read(op->a, x)) goto stop;
    const Reg v = x.WithNumber(IntUnary(op->sub, x.n()));
    r[op->y.place] = v;
    r[op->s0] = v;
    VM_LOOP_NEXT();
}
KPush : {
    VM_LOOP_CHARGE();
    Reg a;
    if (!read(op->a, a)) goto stop;
    r[op->s0] = a;
    VM_LOOP_NEXT();
}
KPop : {
    VM_LOOP_CHARGE();
    r[op->y.place] = r[op->s0];
    VM_LOOP_NEXT();
}
KMovAny : {
    VM_LOOP_CHARGE();
    Reg a;
    if (!read(op->a, a)) goto stop;
    if (op->d.place >= 0) {
        r[op->d.place] = a;
    } else {
        const int64_t i = element(op->d);
        if (i < 0 || stack[i].text != nullptr) goto stop;
        PutIntValue(stack + i, int32_t(a.n()), int32_t(a.o()));
    }
    VM_LOOP_NEXT();
}
KArith : {
    VM_LOOP_CHARGE();
    Reg& d = r[op->d.place];
    if (op->sub == OpNeg || op->sub == OpInc || op->sub == OpDec || op->sub == OpNot) {
        d = d.WithNumber(IntUnary(op->sub, d.n()));
        VM_LOOP_NEXT();
    }
    Reg a;
    if (!read(op->a, a)) goto stop;
    const int64_t result = IntOp(op->sub, int32_t(d.n()), int32_t(a.n()));
    if (result == kIntOpFailed) goto stop;
    d = d.WithNumber(uint32_t(int32_t(result)));
    VM_LOOP_NEXT();
}
// The operations on a computed pair, in general (OPCODE op->sub) and with their operation built in.
#define VM_LOOP_PAIR_PUSH(name, OPCODE)                                                                      \
    name : {                                                                                                 \
        /* Push A; Push B; Pop T1; Pop T0 (two places); Op; [Push T0]. */                                    \
        VM_LOOP_CHARGE();                                                                                    \
        Reg a, b;                                                                                            \
        if (!read(op->a, a) || !read(op->b, b)) goto stop;                                                   \
        const int32_t t1 = op->x.place, t0 = op->y.place;                                                    \
        const int64_t result = IntOpCommonFirst(OPCODE, int32_t(a.n()), int32_t(b.n()));                     \
        if (result == kIntOpFailed) goto stop;                                                               \
        r[op->s1] = b;                                                                                       \
        r[t1] = b;                                                                                           \
        const Reg value = a.WithNumber(uint32_t(int32_t(result)));                                           \
        r[t0] = value;                                                                                       \
        r[op->s0] = op->ticks == 6 ? value : a;                                                              \
        VM_LOOP_NEXT();                                                                                      \
    }
#define VM_LOOP_PUSH_PAIR_OP(name, OPCODE)                                                                   \
    name : {                                                                                                 \
        /* Push B; Pop T1; Pop T0; Op; [Push T0], the left operand already pushed. */                        \
        VM_LOOP_CHARGE();                                                                                    \
        Reg b;                                                                                               \
        if (!read(op->a, b)) goto stop;                                                                      \
        const Reg a = r[op->s0];                                                                             \
        const int32_t t1 = op->x.place, t0 = op->y.place;                                                    \
        const int64_t result = IntOpCommonFirst(OPCODE, int32_t(a.n()), int32_t(b.n()));                     \
        if (result == kIntOpFailed) goto stop;                                                               \
        r[op->s1] = b;                                                                                       \
        r[t1] = b;                                                                                           \
        const Reg value = a.WithNumber(uint32_t(int32_t(result)));                                           \
        r[t0] = value;                                                                                       \
        if (op->ticks == 5) r[op->s0] = value;                                                               \
        VM_LOOP_NEXT();                                                                                      \
    }
#define VM_LOOP_POP_PAIR_OP(name, OPCODE)                                                                    \
    name : {                                                                                                 \
        /* Pop T1; Pop T0; Op; [Push T0], both operands already pushed. */                                   \
        VM_LOOP_CHARGE();                                                                                    \
        const Reg a = r[op->s0], b = r[op->s1];                                                              \
        const int32_t t1 = op->x.place, t0 = op->y.place;                                                    \
        const int64_t result = IntOpCommonFirst(OPCODE, int32_t(a.n()), int32_t(b.n()));                     \
        if (result == kIntOpFailed) goto stop;                                                               \
        r[t1] = b;                                                                                           \
        const Reg value = a.WithNumber(uint32_t(int32_t(result)));                                           \
        r[t0] = value;                                                                                       \
        if (op->ticks == 4) r[op->s0] = value;                                                               \
        VM_LOOP_NEXT();                                                                                      \
    }
    VM_LOOP_PAIR_PUSH(KPairPush, op->sub)
    VM_LOOP_PAIR_PUSH(KPairPushMul, OpMul)
    VM_LOOP_PAIR_PUSH(KPairPushMod, OpMod)
    VM_LOOP_PUSH_PAIR_OP(KPushPairOp, op->sub)
    VM_LOOP_PUSH_PAIR_OP(KPushPairOpMul, OpMul)
    VM_LOOP_PUSH_PAIR_OP(KPushPairOpMod, OpMod)
    VM_LOOP_POP_PAIR_OP(KPopPairOp, op->sub)
#undef VM_LOOP_PAIR_PUSH
#undef VM_LOOP_PUSH_PAIR_OP
#undef VM_LOOP_POP_PAIR_OP
#undef VM_LOOP_STORE_AT_INDEX
KPopMovAny : {
    // Pop X; Mov D,X: the store's place is found after the pop, as it may be indexed by X.
    VM_LOOP_CHARGE();
    const int32_t x = op->y.place;
    const Reg v = r[op->s0];
    if (op->d.place >= 0) {
        r[x] = v;
        r[op->d.place] = v;
        VM_LOOP_NEXT();
    }
    const Reg saved = r[x];
    r[x] = v;
    const int64_t i = element(op->d);
    if (i < 0 || stack[i].text != nullptr) {
        r[x] = saved;
        goto stop;
    }
    PutIntValue(stack + i, int32_t(v.n()), int32_t(v.o()));
    VM_LOOP_NEXT();
}
// A comparison's operands: those it pushes itself (A and B in a and b; B alone in a, A below it), or the
// two elements at the top.
#define VM_LOOP_COMPARED(PUSHES)                                                                             \
    Reg a, b;                                                                                                \
    if ((PUSHES) == 2) {                                                                                     \
        if (!read(op->a, a) || !read(op->b, b)) goto stop;                                                   \
    } else if ((PUSHES) == 1) {                                                                              \
        a = r[op->s0];                                                                                       \
        if (!read(op->a, b)) goto stop;                                                                      \
    } else {                                                                                                 \
        a = r[op->s0];                                                                                       \
        b = r[op->s1];                                                                                       \
    }                                                                                                        \
    const bool holds = VmMaskCompare(op->mask, int32_t(a.n()), int32_t(b.n()))
// && (JE, op->sub) or || of two flags: the first jump taken (on the left flag) pushes one after 4 ticks, the
// second after 5, neither pushes zero after 6 (taken off left); FLIP: one and zero the other way round.
#define VM_LOOP_JOINED(lhs, rhs, result, FLIP)                                                               \
    const bool jumpOn = op->sub == OpJE;                                                                     \
    const bool firstOn = ((lhs).n() == 0) == jumpOn, either = firstOn || (((rhs).n() == 0) == jumpOn);       \
    const Reg result = r[either != (FLIP) ? op->one : op->zero];                                             \
    left -= 6 - int32_t(either) - int32_t(firstOn)
// A comparison's flag pushed, by the operands it pushes itself, a tick sooner where the comparison holds;
// then, tested (TESTED 2, its ticks), the flag popped into T0 and the branch on it.
#define VM_LOOP_COMPARE_FLAG(name, PUSHES, TESTED)                                                           \
    name : {                                                                                                 \
        VM_LOOP_FITS(5 + (PUSHES) + (TESTED));                                                               \
        VM_LOOP_COMPARED(PUSHES);                                                                            \
        const Reg flag = r[holds ? op->one : op->zero];                                                      \
        r[op->s1] = b;                                                                                       \
        r[op->x.place] = b; /* T1 */                                                                         \
        r[op->y.place] = (TESTED) ? flag : a; /* T0 */                                                       \
        r[op->s0] = flag;                                                                                    \
        left -= 5 + (PUSHES) + (TESTED) - int32_t(holds);                                                    \
        if (!(TESTED) || holds) VM_LOOP_NEXT();                                                              \
        VM_LOOP_GO(op->jumpAt);                                                                              \
    }
    VM_LOOP_COMPARE_FLAG(KCompareFlag0, 0, 0)
    VM_LOOP_COMPARE_FLAG(KCompareFlag1, 1, 0)
    VM_LOOP_COMPARE_FLAG(KCompareFlag2, 2, 0)
    VM_LOOP_COMPARE_FLAG(KPopCond, 0, 2)
    VM_LOOP_COMPARE_FLAG(KPushCond, 1, 2)
#undef VM_LOOP_COMPARE_FLAG
// Two flags joined; then, tested, 2 more ticks and the branch on the result.
#define VM_LOOP_LOGIC(name, TESTED)                                                                          \
    name : {                                                                                                 \
        VM_LOOP_FITS((TESTED) ? 8 : 6);                                                                      \
        const Reg a = r[op->s0], b = r[op->s1];                                                              \
        r[op->x.place] = b; /* T1 */                                                                         \
        r[op->y.place] = a; /* T0 */                                                                         \
        VM_LOOP_JOINED(a, b, flag, false);                                                                   \
        r[op->s0] = flag;                                                                                    \
        if (!(TESTED)) VM_LOOP_NEXT();                                                                       \
        r[op->y.place] = flag; /* Pop T0 */                                                                  \
        left -= 2;                                                                                           \
        if (flag.n() != 0) VM_LOOP_NEXT();                                                                   \
        VM_LOOP_GO(op->jumpAt);                                                                              \
    }
    VM_LOOP_LOGIC(KLogic, false)
    VM_LOOP_LOGIC(KLogicTest, true)
#undef VM_LOOP_LOGIC
// A comparison's flag joined with the flag below it: what the two operations above leave, the writes the
// join overwrites (the comparison's temporaries) left out.
#define VM_LOOP_COMPARE_LOGIC(name, PUSHES, TESTED)                                                          \
    name : {                                                                                                 \
        VM_LOOP_FITS(11 + (PUSHES) + ((TESTED) ? 2 : 0));                                                    \
        VM_LOOP_COMPARED(PUSHES);                                                                            \
        const Reg right = r[holds ? op->one : op->zero], leftFlag = r[op->d.place];                          \
        r[op->s1] = b;                                                                                       \
        r[op->s0] = right;                                                                                   \
        r[op->x.place] = right; /* T1 */                                                                     \
        left -= int32_t(5 + (PUSHES)) - int32_t(holds);                                                      \
        VM_LOOP_JOINED(leftFlag, right, flag, op->flip != 0);                                                \
        r[op->d.place] = flag;                                                                               \
        r[op->y.place] = (TESTED) ? flag : leftFlag; /* T0 */                                                \
        if (!(TESTED)) VM_LOOP_NEXT();                                                                       \
        left -= 2;                                                                                           \
        if (flag.n() != 0) VM_LOOP_NEXT();                                                                   \
        VM_LOOP_GO(op->jumpAt);                                                                              \
    }
    VM_LOOP_COMPARE_LOGIC(KCompareLogic0, 0, false)
    VM_LOOP_COMPARE_LOGIC(KCompareLogic1, 1, false)
    VM_LOOP_COMPARE_LOGIC(KCompareLogic2, 2, false)
    VM_LOOP_COMPARE_LOGIC(KCompareLogicTest0, 0, true)
    VM_LOOP_COMPARE_LOGIC(KCompareLogicTest1, 1, true)
    VM_LOOP_COMPARE_LOGIC(KCompareLogicTest2, 2, true)
#undef VM_LOOP_COMPARE_LOGIC
#undef VM_LOOP_JOINED
#undef VM_LOOP_COMPARED
// 0 pushes one after 3 ticks, anything else zero after 4; then, tested, 2 more and the branch.
#define VM_LOOP_NOT(name, TESTED)                                                                            \
    name : {                                                                                                 \
        VM_LOOP_FITS((TESTED) ? 6 : 4);                                                                      \
        const Reg v = r[op->s0];                                                                             \
        const bool zero = v.n() == 0;                                                                        \
        const Reg flag = r[zero ? op->one : op->zero];                                                       \
        r[op->s0] = flag;                                                                                    \
        r[op->y.place] = (TESTED) ? flag : v; /* T0 */                                                       \
        left -= ((TESTED) ? 6 : 4) - int32_t(zero);                                                          \
        if (!(TESTED) || flag.n() != 0) VM_LOOP_NEXT();                                                      \
        VM_LOOP_GO(op->jumpAt);                                                                              \
    }
    VM_LOOP_NOT(KNot, false)
    VM_LOOP_NOT(KNotTest, true)
#undef VM_LOOP_NOT
refit:
    // The ticks charged are not left: given back, and the operation runs looking at its own ticks.
    left += op->charge;
    if (op->refitAt >= 0) VM_LOOP_GO(op->refitAt);
    goto stopped;
KExit:
stop:
    // The ticks charged for this operation and the rest of its run, which did not run, given back.
    left += op->rest;
stopped:
    // An operation that does not fit in the ticks left: its first instruction alone, which goes on to what
    // is left of it (see VmBuildLoop), as far as the ticks go.
    if (left < op->ticks && left > 0 && op->split != 0) VM_LOOP_GO(op->split * int32_t(sizeof(SVmLoopOp)));
#undef VM_LOOP_GO
#undef VM_LOOP_FITS
#undef VM_LOOP_CHARGE
#undef VM_LOOP_NEXT
    end.ip = op->ip;
    end.top = int32_t(base + op->depth);
    // An operation run writes the elements or temporaries it uses; those it did not were ints already.
    end.ran = left != end.left;
    end.left = left;
    // A place the loop only reads holds the int it held on entry.
    if (end.ran) VmLoopWriteBack(loop, r);
    return end;
}
// Whether an operation goes on to the next one without a branch (those that take a charge, see SVmLoopOp).
inline bool VmLoopStraight(uint8_t kind) {
    return kind != LoopExit && kind != LoopCond && kind != LoopCondAny && kind != LoopTest &&
           kind != LoopJump && kind != LoopBranch && !(kind >= LoopCondNE && kind <= LoopCondLE) &&
           !(kind >= LoopPushCond && kind <= LoopCompareLogic2Test);
}

// Splits a loop program's operations into straight runs, each charged at its first operation, and
// appends a copy of all of them that looks at the ticks one by one (their jumps not folded in), which
// runs what is left when a run's ticks are not: the runner then stops exactly where it stopped before.
void VmChargeRuns(SVmLoop& loop) {
    std::vector<SVmLoopOp>& ops = loop.ops;
    const int32_t n = int32_t(ops.size());
    const int32_t mainOps = loop.mainOps;
    // An operation is inside a run when the one straight operation before it is the only way there.
    std::vector<int32_t> preds(size_t(n), 0), pred(size_t(n), -1);
    for (int32_t k = 0; k < mainOps; ++k) {
        for (const int32_t to : {ops[size_t(k)].next, ops[size_t(k)].jump}) {
            if (to < 0 || to >= n) continue;
            ++preds[size_t(to)];
            pred[size_t(to)] = k;
        }
    }
    std::vector<uint8_t> inside(size_t(n), 0), done(size_t(n), 0);
    for (int32_t k = 1; k < mainOps; ++k) {
        const int32_t p = pred[size_t(k)];
        inside[size_t(k)] = VmLoopStraight(ops[size_t(k)].kind) && preds[size_t(k)] == 1 && p >= 0 &&
                            p < mainOps && VmLoopStraight(ops[size_t(p)].kind) && ops[size_t(p)].next == k;
    }
    for (int32_t k = 0; k < mainOps; ++k) {
        if (!VmLoopStraight(ops[size_t(k)].kind) || inside[size_t(k)] != 0) continue;
        std::vector<int32_t> run{k};
        for (int32_t x = ops[size_t(k)].next; x >= 0 && x < mainOps && inside[size_t(x)] != 0 && done[size_t(x)] == 0 &&
                                              int32_t(run.size()) < mainOps;
             x = ops[size_t(x)].next) {
            run.push_back(x);
            done[size_t(x)] = 1;
        }
        int32_t rest = 0;
        for (size_t i = run.size(); i-- > 0;) {
            SVmLoopOp& op = ops[size_t(run[i])];
            rest += op.cost;
            op.rest = rest;
            op.charge = i == 0 ? rest : 0;
        }
        done[size_t(k)] = 1;
    }
    for (int32_t k = 0; k < n; ++k) {
        SVmLoopOp& op = ops[size_t(k)];
        if (op.kind == LoopTest) {
            op.charge = op.rest = op.ticks;
        } else if (VmLoopStraight(op.kind) && done[size_t(k)] == 0) {
            // (in a ring of operations no other way reaches, or made for the ticks ending inside one)
            op.charge = op.rest = op.cost;
        }
        op.refitAt = (n + k) * int32_t(sizeof(SVmLoopOp));
        if (op.split != 0) op.split = int16_t(n + op.split);
    }
    for (int32_t k = 0; k < n; ++k) {
        SVmLoopOp one = ops[size_t(k)];
        if (one.unfolded >= 0) {
            one.next = one.unfolded;
            one.cost = one.ticks;
        }
        // An operation made for the ticks ending inside another (the runner goes on from one at the start of
        // a slice) leads back into the operations that take charges where the one it leads to takes its
        // own: at the first of a run, or one that looks at the ticks itself.
        const auto into = [&](int32_t to) {
            const bool back = k >= mainOps && to >= 0 && to < mainOps && ops[size_t(to)].charge == ops[size_t(to)].rest;
            return back ? to : to + n;
        };
        one.next = into(one.next);
        one.jump = into(one.jump);
        one.nextAt = one.next * int32_t(sizeof(SVmLoopOp));
        one.jumpAt = one.jump * int32_t(sizeof(SVmLoopOp));
        one.charge = one.rest = VmLoopStraight(one.kind) || one.kind == LoopTest ? one.ticks : 0;
        one.refitAt = -1;
        ops.push_back(one);
    }
    for (size_t k = 0; k < ops.size(); ++k)
        ops[k].seq = ops[k].nextAt == int32_t((k + 1) * sizeof(SVmLoopOp)) ? 1 : 0;
    loop.fastOps = n;
}

// VmBuildLoop's program, with expressionStatements the statements' shapes inside expressions taken one
// instruction at a time (see statementShape); tookStatements tells whether the program has one, and the
// runner then stops at no instruction of the loop's own that it does not take.
bool VmBuildLoopOf(const std::vector<SVmCode>& code, const std::vector<SVmCode>& singles,
                   const std::vector<SScriptValue>& operands, int32_t count, int32_t head, int32_t last,
                   SVmLoop& out, bool expressionStatements, bool& tookStatements) {
    out = SVmLoop{};
    tookStatements = false;
    // Places 0-3: the elements at top and top + 1, the temporaries T0 and T1: the condition's, or where the
    // loop starts with something else (a condition of several comparisons, say) the first pair's in it.
    out.conditionHead = code[size_t(head)].op == HCompareBranch;
    const SVmCode* pair = nullptr;
    for (int32_t at = head; at <= last && at < count && pair == nullptr; ++at) {
        const SVmCode& c = code[size_t(at)];
        const bool pairEntry = c.op == HCompareBranch || c.op == HCompareFlag || c.op == HPairOp ||
                               c.op == HPushPairOp || c.op == HPopPairOp || c.op == HPairMov;
        if (pairEntry && PairTempsApart(c)) pair = &c;
    }
    if (pair == nullptr) return false;
    std::vector<SVmArg> places = {SVmArg{ArgTop, 0, 0}, SVmArg{ArgTop, 1, 0}, pair->d, pair->c};
    bool fits = true;
    auto place = [&](const SVmArg& a) -> int16_t {
        // A constant that is not an int would stop the runner at every entry.
        if (!PlainRead(a) || (a.kind == ArgConst && operands[size_t(a.index)].type != TypeInt)) {
            fits = false;
            return -1;
        }
        for (size_t p = 0; p < places.size(); ++p) {
            const SVmArg& q = places[p];
            if (q.kind == a.kind && (a.kind == ArgReg || q.index == a.index)) return int16_t(p);
            // Nothing writes a constant: equal ones share a place.
            if (q.kind == ArgConst && a.kind == ArgConst && operands[size_t(q.index)].type == TypeInt &&
                operands[size_t(q.index)].number == operands[size_t(a.index)].number &&
                operands[size_t(q.index)].offsetIndex == operands[size_t(a.index)].offsetIndex)
                return int16_t(p);
        }
        if (places.size() >= size_t(kVmLoopMaxPlaces)) {
            fits = false;
            return -1;
        }
        places.push_back(SVmArg{a.kind, a.kind == ArgReg ? 0 : a.index, 0});
        return int16_t(places.size() - 1);
    };
    auto ref = [&](const SVmArg& a) -> SVmLoopRef {
        SVmLoopRef r;
        if (a.kind == ArgRelGlobal || a.kind == ArgRelLocal) {
            r.base = a.index; // a local array's is below 0
            out.localArrays = out.localArrays || a.kind == ArgRelLocal;
            r.index = place(a.aux < 0 ? SVmArg{ArgLocal, a.aux, 0} : SVmArg{ArgAbs, a.aux, 0});
            if (a.aux >= 0 && uint32_t(a.aux) >= t_DecodeStackSize) fits = false;
        } else {
            r.place = place(a);
        }
        return r;
    };
    // The element depth elements above the loop's top of stack (places 0 and 1 are the first two).
    auto topPlace = [&](int32_t depth) -> int16_t {
        if (depth < 0 || depth >= kVmLoopMaxTops) {
            fits = false;
            return -1;
        }
        if (depth < 2) return int16_t(depth);
        for (size_t p = 0; p < places.size(); ++p)
            if (places[p].kind == ArgTop && places[p].index == depth) return int16_t(p);
        if (places.size() >= size_t(kVmLoopMaxPlaces)) {
            fits = false;
            return -1;
        }
        places.push_back(SVmArg{ArgTop, depth, 0});
        out.tops = std::max(out.tops, depth + 1);
        return int16_t(places.size() - 1);
    };
    // A value the runner reads: a place (not a constant other than an int) or an element through an index.
    auto readable = [&](const SVmArg& a) {
        if (a.kind == ArgRelGlobal || a.kind == ArgRelLocal) return true;
        return PlainRead(a) && !(a.kind == ArgConst && operands[size_t(a.index)].type != TypeInt);
    };
    auto indexed = [](const SVmArg& a) { return a.kind == ArgRelGlobal || a.kind == ArgRelLocal; };
    // A value computed and stored at once, at the depth of a statement: PairOp with its push, then PopMov.
    auto pairSet = [&](int32_t at, int32_t depth) {
        const SVmCode& c = code[size_t(at)];
        return depth == 0 && c.op == HPairOp && c.length == 6 && at + 6 < count &&
               code[size_t(at + 6)].op == HPopMov && PlainTarget(code[size_t(at + 6)].b) && PlainRead(c.a) &&
               PlainRead(c.b);
    };
    // The shapes the runner takes, with depth elements above the loop's top of stack where they start (the
    // statements' own shapes only at 0).
    // (c: the entry at at, or its first instruction alone, see alone below.)
    auto coveredAs = [&](const std::vector<SVmCode>& from, int32_t at, int32_t depth) {
        if (at < head || at > last || at >= count) return false;
        const SVmCode& c = from[size_t(at)];
        // (A pair popped twice into one place is left to the dispatch loop.)
        const bool pairTemps = PairTempsApart(c);
        switch (c.op) {
        case HPush:
            return readable(c.a) && depth + 1 < kVmLoopMaxTops;
        case HPop:
            return depth >= 1 && PlainTarget(c.a);
        case HMov:
            return (PlainTarget(c.a) || indexed(c.a)) && readable(c.b);
        case HAdd:
        case HSub:
        case HMul:
        case HArith:
            return PlainTarget(c.a) && readable(c.b);
        case HUnary:
            return PlainTarget(c.a);
        case HPushPairOp:
            return depth >= 1 && depth + 1 < kVmLoopMaxTops && readable(c.b) && pairTemps;
        case HPopPairOp:
            return depth >= 2 && pairTemps;
        case HPushUnary:
            return readable(c.a) && PlainTarget(c.b) && depth + 1 < kVmLoopMaxTops;
        case HCompareFlag:
            return pairTemps && depth - 2 + c.sub2 >= 0 && depth + c.sub2 < kVmLoopMaxTops &&
                   (c.sub2 < 2 || readable(c.a)) && (c.sub2 < 1 || readable(c.b));
        case HLogicFlag:
            return pairTemps && depth >= 2;
        case HNotFlag:
            return PlainTarget(c.d) && depth >= 1;
        case HPopMov:
            return depth >= 1 && PlainTarget(c.a) && (PlainTarget(c.b) || indexed(c.b));
        default:
            break;
        }
        if (c.op == HPairOp)
            return pairTemps && (pairSet(at, depth) ||
                                 (depth + 2 <= kVmLoopMaxTops && readable(c.a) && readable(c.b)));
        if (depth != 0 && c.op != HJmp && c.op != HJmpCompare && c.op != HJump) return false;
        switch (c.op) {
        case HCompareBranch:
            // (The first operand may be an element through an index: see LoopCondAny.)
            return (PlainRead(c.a) || c.a.kind == ArgRelGlobal || c.a.kind == ArgRelLocal) &&
                   PlainRead(c.b) && pairTemps;
        case HPushPopOp:
            return c.length == 3 && PlainTarget(c.b) &&
                   ((c.sub == OpAdd || c.sub == OpSub || c.sub == OpMul || c.sub == OpMov) ? PlainTarget(c.c)
                                                                                           : PlainRead(c.c));
        case HPushPop:
            return c.sub2 != kThenRet;
        case HPairMov:
            return pairTemps && (PlainTarget(c.e) || c.e.kind == ArgRelGlobal || c.e.kind == ArgRelLocal);
        case HJmp:
        case HJmpCompare:
            return true;
        case HJump:
            return PlainRead(c.a) && PlainRead(c.b);
        default:
            return false;
        }
    };
    auto covered = [&](int32_t at, int32_t depth) { return coveredAs(code, at, depth); };
    // Whether a comparison's flag (c, untested, depth elements above the top after it) is joined with the
    // flag below it by the entry that follows, through the same temporaries and flag values.
    auto sameArg = [](const SVmArg& p, const SVmArg& q) {
        return p.kind == q.kind && (p.kind == ArgReg || p.index == q.index);
    };
    auto sameInt = [&](int32_t p, int32_t q) {
        const SScriptValue &u = operands[size_t(p)], &v = operands[size_t(q)];
        return u.type == TypeInt && v.type == TypeInt && u.number == v.number &&
               u.offsetIndex == v.offsetIndex;
    };
    // (The join's flags are the comparison's, or the other way round: flip 1.)
    auto joinsAt = [&](const SVmCode& c, int32_t depth, uint8_t& flip) {
        if (c.target2 < head || c.target2 > last || c.target2 >= count) return false;
        const SVmCode& j = code[size_t(c.target2)];
        if (j.op != HLogicFlag || !covered(c.target2, depth) || !sameArg(j.c, c.c) || !sameArg(j.d, c.d))
            return false;
        flip = sameInt(j.e.index, c.e.aux) && sameInt(j.e.aux, c.e.index) ? 1 : 0;
        return flip != 0 || (sameInt(j.e.index, c.e.index) && sameInt(j.e.aux, c.e.aux));
    };
    // The runs a statement is made of, which an expression may hold too ("Push 1; Pop T0; Neg T0" of a
    // negative literal, say): inside one, the runner takes their instructions one at a time (no calls or
    // returns, whose entries the decoding goes on to fill in).
    auto statementShape = [](const SVmCode& c) {
        return (c.op == HPushPop && c.sub2 != kThenRet) || c.op == HPushPopOp || c.op == HPairMov;
    };
    std::vector<int32_t> pending;
    int32_t opLimit = kVmLoopMaxOps;
    // Per operation: it runs its instruction alone (made for the ticks ending inside an entry of several,
    // where the entry at that instruction is not one the runner takes at that depth).
    std::vector<uint8_t> alone;
    bool splitting = false;
    // The operation at an instruction, reached with depth elements above the loop's top of stack: one
    // instruction reached at two depths is not a loop the runner can take.
    auto opAt = [&](int32_t at, int32_t depth) -> int32_t {
        for (size_t k = 0; k < out.ops.size(); ++k) {
            if (out.ops[k].ip != at) continue;
            if (out.ops[k].depth != depth) fits = false;
            return int32_t(k);
        }
        // Past the most operations, what is left is run by the dispatch loop.
        SVmLoopOp op;
        op.ip = at;
        op.kind = LoopExit;
        op.depth = int16_t(depth);
        out.ops.push_back(op);
        const int32_t k = int32_t(out.ops.size() - 1);
        if (int32_t(out.ops.size()) <= opLimit) {
            if (covered(at, depth)) {
                pending.push_back(k);
            } else if ((splitting || (expressionStatements && statementShape(code[size_t(at)]))) &&
                       coveredAs(singles, at, depth)) {
                // A statement's shape inside an expression (which the runner does not take there), or an
                // entry the ticks may end inside: its instructions one at a time, as far as they go.
                tookStatements = tookStatements || !splitting;
                alone.resize(out.ops.size(), 0);
                alone[size_t(k)] = 1;
                pending.push_back(k);
            }
        }
        return k;
    };
    // When the ticks end inside an operation of several instructions, the runner runs its first
    // instruction alone (split), then the operation that the entry at the next instruction makes, and so on
    // as far as the ticks go: it stops at the very instruction where one-at-a-time execution stops, and
    // the next slice goes on from there with the runner (see DecodeCode). Each operation made from the
    // first one up: its first instruction as an operation of its own, which goes on to the operation at the
    // next instruction (made when it is not there yet).
    size_t splitFrom = 0;
    size_t mainOps = 0; // the operations before those
    auto addSplits = [&] {
        if (splitFrom == 0) mainOps = out.ops.size();
        const size_t made = out.ops.size();
        opLimit = kVmLoopMaxSplitOps;
        splitting = true;
        for (size_t k = splitFrom; k < made && fits; ++k) {
            const SVmLoopOp x = out.ops[k];
            SVmLoopOp one;
            one.ip = x.ip;
            one.ticks = 1;
            one.cost = 1;
            one.depth = x.depth;
            int32_t after = x.depth;
            switch (x.kind) {
            case LoopCond: // Push A first
            case LoopUpdate:
            case LoopTest:
            case LoopCopy:
            case LoopStore:
            case LoopPairSet:
            case LoopAdd:
            case LoopSub:
            case LoopMov:
            case LoopCopyPlace:
            case LoopPairPush:
            case LoopPushPairOp:
            case LoopPushCond:
            case LoopPushUnary:
                one.kind = LoopPush;
                one.a = x.a;
                one.s0 = topPlace(x.depth);
                after = x.depth + 1;
                break;
            case LoopCompareFlag:
            case LoopCompareLogic:
            case LoopCompareLogic1:
            case LoopCompareLogic2:
            case LoopCompareLogicTest:
            case LoopCompareLogic1Test:
            case LoopCompareLogic2Test:
                if (x.kind == LoopCompareFlag ? x.ticks > 5 : (x.kind - LoopCompareLogic) % 3 != 0) {
                    // Push A (or B) first
                    one.kind = LoopPush;
                    one.a = x.a;
                    one.s0 = topPlace(x.depth);
                    after = x.depth + 1;
                    break;
                }
                [[fallthrough]];
            case LoopPopPairOp: // Pop T1 first
            case LoopPopCond:
            case LoopLogic:
            case LoopNot:       // Pop T0 first
            case LoopPopMovAny: // Pop X first
                one.kind = LoopPop;
                one.y = x.kind == LoopPopMovAny || x.kind == LoopNot ? x.y : x.x;
                one.s0 = topPlace(x.depth - 1);
                after = x.depth - 1;
                break;
            default: // one instruction, or none the runner runs
                continue;
            }
            if (int32_t(out.ops.size()) >= kVmLoopMaxSplitOps) break;
            out.ops.push_back(one);
            const int32_t at = int32_t(out.ops.size() - 1);
            out.ops[k].split = int16_t(at);
            const int32_t rest = opAt(x.ip + 1, after);
            out.ops[size_t(at)].next = rest;
        }
        splitFrom = made;
    };
    if (!covered(head, 0) || opAt(head, 0) != 0) return false;
    for (size_t next = 0; fits; ++next) {
        if (next == pending.size()) {
            // The operations all made: those that run what is left of them next, until none is new.
            const size_t before = pending.size();
            if (splitFrom < out.ops.size()) addSplits();
            if (pending.size() == before) break;
        }
        const int32_t k = pending[next]; // nearest first
        const int32_t at = out.ops[size_t(k)].ip;
        const SVmCode& c = size_t(k) < alone.size() && alone[size_t(k)] != 0 ? singles[size_t(at)] : code[size_t(at)];
        SVmLoopOp op = out.ops[size_t(k)];
        const int32_t depth = op.depth;
        int32_t after = depth; // the depth after it
        op.sub = int16_t(c.sub);
        op.mask = VmCompareMask(c.sub);
        int32_t nextIp = at + c.length, jumpIp = c.target;
        bool branches = false;
        switch (c.op) {
        case HPush:
            op.kind = LoopPush;
            op.ticks = 1;
            op.a = ref(c.a);
            op.s0 = topPlace(depth);
            after = depth + 1;
            break;
        case HPop:
            op.kind = LoopPop;
            op.ticks = 1;
            op.y = ref(c.a);
            op.s0 = topPlace(depth - 1);
            after = depth - 1;
            break;
        case HMov:
            op.kind = LoopMovAny;
            op.ticks = 1;
            op.d = ref(c.a);
            op.a = ref(c.b);
            break;
        case HAdd:
        case HSub:
        case HMul:
        case HArith:
        case HUnary:
            op.kind = LoopArith;
            op.ticks = 1;
            op.d = ref(c.a);
            if (c.op != HUnary) op.a = ref(c.b);
            break;
        case HPushPairOp:
            op.kind = LoopPushPairOp;
            op.ticks = uint8_t(c.length);
            op.a = ref(c.b);
            op.x = ref(c.c); // T1
            op.y = ref(c.d); // T0
            op.s0 = topPlace(depth - 1);
            op.s1 = topPlace(depth);
            after = c.length == 5 ? depth : depth - 1;
            break;
        case HPopPairOp:
            op.kind = LoopPopPairOp;
            op.ticks = uint8_t(c.length);
            op.x = ref(c.c); // T1
            op.y = ref(c.d); // T0
            op.s0 = topPlace(depth - 2);
            op.s1 = topPlace(depth - 1);
            after = c.length == 4 ? depth - 1 : depth - 2;
            break;
        case HPopMov:
            op.kind = LoopPopMovAny;
            op.ticks = 2;
            op.y = ref(c.a); // X
            op.d = ref(c.b);
            op.s0 = topPlace(depth - 1);
            after = depth - 1;
            break;
        case HCompareBranch:
            op.kind = LoopCond;
            op.ticks = 9;
            op.a = ref(c.a);
            op.b = ref(c.b);
            op.x = ref(c.c); // T1
            op.y = ref(c.d); // T0
            op.zero = place(SVmArg{ArgConst, c.e.index, 0});
            op.one = place(SVmArg{ArgConst, c.e.aux, 0});
            nextIp = c.target2; // into the body
            jumpIp = c.target;  // out of the loop
            branches = true;
            break;
        case HPushUnary:
            op.kind = LoopPushUnary;
            op.ticks = 4;
            op.a = ref(c.a);
            op.y = ref(c.b);
            op.s0 = topPlace(depth);
            after = depth + 1;
            break;
        case HCompareFlag:
            op.kind = c.pairSub == 0 ? LoopCompareFlag : c.sub2 == 1 ? LoopPushCond : LoopPopCond;
            op.ticks = uint8_t(c.length);
            if (c.sub2 == 2) {
                op.a = ref(c.a);
                op.b = ref(c.b);
            } else if (c.sub2 == 1) {
                op.a = ref(c.b); // (the one pushed, as where a push comes first)
            }
            op.x = ref(c.c); // T1
            op.y = ref(c.d); // T0
            op.zero = place(SVmArg{ArgConst, c.e.index, 0});
            op.one = place(SVmArg{ArgConst, c.e.aux, 0});
            op.s0 = topPlace(depth - 2 + c.sub2);
            op.s1 = topPlace(depth - 1 + c.sub2);
            after = depth - 1 + c.sub2;
            nextIp = c.target2;
            if (c.pairSub != 0) {
                jumpIp = c.target;
                branches = true;
                after -= 1;
            } else if (joinsAt(c, after, op.flip)) {
                // Joined at once with the flag below: one operation, which ends where the join does.
                const SVmCode& j = code[size_t(c.target2)];
                op.kind = uint8_t(LoopCompareLogic + c.sub2 + (j.pairSub != 0 ? 3 : 0));
                op.ticks = uint8_t(c.length + j.length);
                op.sub = int16_t(j.sub);
                op.d.place = topPlace(after - 2);
                after -= 1;
                nextIp = j.target2;
                if (j.pairSub != 0) {
                    jumpIp = j.target;
                    branches = true;
                    after -= 1;
                }
            }
            break;
        case HLogicFlag:
        case HNotFlag:
            op.kind = c.op == HLogicFlag ? LoopLogic : LoopNot;
            op.ticks = uint8_t(c.length);
            if (c.op == HLogicFlag) op.x = ref(c.c); // T1
            op.y = ref(c.d);                          // T0
            op.zero = place(SVmArg{ArgConst, c.e.index, 0});
            op.one = place(SVmArg{ArgConst, c.e.aux, 0});
            after = depth - (c.op == HLogicFlag ? 2 : 1);
            op.s0 = topPlace(after);
            if (c.op == HLogicFlag) op.s1 = topPlace(after + 1);
            nextIp = c.target2;
            if (c.pairSub != 0) {
                jumpIp = c.target;
                branches = true;
            } else {
                after += 1;
            }
            break;
        case HPushPopOp:
            op.a = ref(c.a);
            op.y = ref(c.b);
            op.ticks = 3;
            if (IsJump(c.sub)) {
                op.kind = LoopTest;
                op.b = ref(c.c);
                branches = true;
            } else {
                op.kind = LoopUpdate;
                op.d = ref(c.c);
                if (op.a.place >= 0 && c.sub != OpMul)
                    op.kind = c.sub == OpAdd ? LoopAdd : c.sub == OpSub ? LoopSub : LoopMov;
            }
            break;
        case HPushPop:
            op.ticks = 2;
            op.a = ref(c.a);
            op.y = ref(c.b);
            op.kind = op.a.place >= 0 ? LoopCopyPlace : LoopCopy;
            break;
        case HPairMov:
            op.kind = LoopStore;
            op.ticks = 5;
            op.a = ref(c.a);
            op.b = ref(c.b);
            op.x = ref(c.c);
            op.y = ref(c.d);
            op.d = ref(c.e);
            break;
        case HPairOp: {
            if (!pairSet(at, depth)) {
                op.kind = LoopPairPush;
                op.ticks = uint8_t(c.length);
                op.a = ref(c.a);
                op.b = ref(c.b);
                op.x = ref(c.c); // T1
                op.y = ref(c.d); // T0
                op.s0 = topPlace(depth);
                op.s1 = topPlace(depth + 1);
                after = c.length == 6 ? depth + 1 : depth;
                break;
            }
            const SVmCode& m = code[size_t(at + 6)];
            op.kind = LoopPairSet;
            op.ticks = 8;
            op.a = ref(c.a);
            op.b = ref(c.b);
            op.x = ref(c.c); // T1
            op.y = ref(c.d); // T0
            op.d.place = place(m.b);
            op.d.index = place(m.a); // the popped X
            nextIp = at + 8;
            break;
        }
        case HJmp:
        case HJmpCompare:
            op.kind = LoopJump;
            op.ticks = 1;
            nextIp = c.target;
            break;
        default: // HJump
            op.kind = LoopBranch;
            op.ticks = 1;
            op.a = ref(c.a);
            op.b = ref(c.b);
            nextIp = at + 1;
            branches = true;
            break;
        }
        op.cost = op.ticks;
        op.next = opAt(nextIp, after);
        if (branches) op.jump = opAt(jumpIp, after);
        out.ops[size_t(k)] = op;
    }
    if (!fits) return false;
    // A jump that follows an operation which does not branch is taken by that operation.
    for (SVmLoopOp& op : out.ops) {
        if (!VmLoopStraight(op.kind) || out.ops[size_t(op.next)].kind != LoopJump) continue;
        const SVmLoopOp& jump = out.ops[size_t(op.next)];
        op.cost = uint8_t(op.ticks + 1);
        op.jumpIp = jump.ip;
        op.unfolded = op.next;
        op.next = jump.next;
    }
    for (SVmLoopOp& op : out.ops) {
        if (op.kind == LoopCond && op.a.place < 0)
            op.kind = LoopCondAny;
        else if (op.kind == LoopCond && op.sub != OpJE)
            op.kind = uint8_t(LoopCondNE + (op.sub - OpJNE));
        else if (op.kind == LoopStore && op.a.place >= 0 && op.b.place >= 0 && op.d.place < 0)
            op.kind = LoopStorePlaces;
        else if (op.kind == LoopCompareFlag)
            op.kind = uint8_t(LoopCompareFlag + (op.ticks - 5));
        else if ((op.kind == LoopLogic && op.ticks == 8) || (op.kind == LoopNot && op.ticks == 6))
            op.kind = uint8_t(op.kind + 1);
        else
            op.kind = VmSpecialisedKind(op.kind, op.sub);
    }
    // The runner enters at the condition before its temporaries and the elements above the top are known
    // to hold ints: its first operand must not be found through them.
    if (out.ops[0].kind == LoopCondAny && out.ops[0].a.index < 4) return false;
    // Only a loop is worth it: something among the operations (not those made for the ticks ending inside
    // one) must lead back to the condition.
    bool loops = false;
    for (size_t k = 0; k < mainOps; ++k) {
        const SVmLoopOp& op = out.ops[k];
        loops = loops || (op.kind != LoopExit && (op.next == 0 || op.jump == 0));
    }
    if (!loops) return false;
    // The places an operation may write: the elements above the top and the temporaries always, and any
    // an operation names as where it stores, pops or pushes (a place it only reads need not be written
    // back).
    std::vector<uint8_t> written(places.size(), 0);
    for (size_t p = 0; p < 4; ++p)
        written[p] = 1;
    for (const SVmLoopOp& op : out.ops) {
        for (const int32_t p : {int32_t(op.x.place), int32_t(op.y.place), int32_t(op.d.place),
                                int32_t(op.d.index), int32_t(op.s0), int32_t(op.s1)})
            if (p >= 0) written[size_t(p)] = 1;
    }
    std::vector<SVmLoopSlot> readOnly;
    out.constValues.assign(places.size(), 0);
    for (size_t p = 0; p < places.size(); ++p) {
        const SVmArg& a = places[p];
        if (a.kind == ArgConst) {
            const SScriptValue& v = operands[size_t(a.index)];
            out.constValues[p] = uint64_t(uint32_t(v.number)) | uint64_t(uint32_t(v.offsetIndex)) << 32;
        } else {
            SVmLoopSlot slot;
            slot.place = int16_t(p);
            slot.mustBeInt = p >= 4;
            slot.from = a.kind == ArgTop ? 0 : a.kind == ArgAbs ? 1 : a.kind == ArgLocal ? 2 : 3;
            // A place so far from the stack's bottom or the frame that its byte offset does not fit lies
            // outside any stack: the loop is left to the other paths (only a damaged image names one).
            const int64_t bytes = a.kind == ArgReg ? 0 : int64_t(a.index) * int64_t(sizeof(SScriptValue));
            if (bytes != int64_t(int32_t(bytes))) return false;
            slot.offset = int32_t(bytes);
            (written[p] != 0 ? out.varPlaces : readOnly).push_back(slot);
        }
        if (a.kind == ArgAbs) {
            out.absPlaces.push_back(a.index);
            out.absMin = std::min(out.absMin, a.index);
            out.absMax = std::max(out.absMax, a.index);
        } else if (a.kind == ArgLocal) {
            out.localMin = std::min(out.localMin, a.index);
            out.localMax = std::max(out.localMax, a.index);
        }
    }
    for (SVmLoopOp& op : out.ops) {
        op.nextAt = op.next * int32_t(sizeof(SVmLoopOp));
        op.jumpAt = op.jump * int32_t(sizeof(SVmLoopOp));
    }
    out.writtenPlaces = int16_t(out.varPlaces.size());
    out.varPlaces.insert(out.varPlaces.end(), readOnly.begin(), readOnly.end());
    // The places numbered anew in the order of varPlaces, the constants after them: the runner then loads
    // and writes back place k from slot k, and copies the constants' registers in one piece. The first
    // four (the two elements above the top and the temporaries, which the runner names) keep theirs.
    std::vector<int16_t> renumber(places.size(), -1);
    int16_t n = 0;
    for (SVmLoopSlot& slot : out.varPlaces) {
        renumber[size_t(slot.place)] = n;
        slot.place = n++;
    }
    for (size_t p = 0; p < places.size(); ++p)
        if (renumber[p] < 0) renumber[p] = n++;
    for (int16_t p = 0; p < 4; ++p)
        if (renumber[size_t(p)] != p) return false;
    auto renumbered = [&](auto& p) {
        if (p >= 0) p = renumber[size_t(p)];
    };
    for (SVmLoopOp& op : out.ops) {
        for (SVmLoopRef* ref : {&op.a, &op.b, &op.x, &op.y, &op.d}) {
            renumbered(ref->place);
            renumbered(ref->index);
        }
        renumbered(op.zero);
        renumbered(op.one);
        renumbered(op.s0);
        renumbered(op.s1);
    }
    std::vector<uint64_t> constValues(places.size(), 0);
    for (size_t p = 0; p < places.size(); ++p)
        constValues[size_t(renumber[p])] = out.constValues[p];
    out.constValues = std::move(constValues);
    out.mainOps = int32_t(mainOps);
    // Those instructions one at a time are slower than their entries in the dispatch loop: worth it only
    // where the runner then goes round the loop, not where it stops inside at every pass (at a call, say).
    if (tookStatements) {
        for (size_t k = 0; k < mainOps; ++k)
            if (out.ops[k].kind == LoopExit && out.ops[k].ip >= head && out.ops[k].ip <= last) return false;
    }
    VmChargeRuns(out);
    return true;
}

// The loop program whose condition is the entry at head, when the entries reachable from it make a loop
// the runner can take; false otherwise. The statements' shapes inside expressions go to the runner where
// it then takes the whole loop, to the dispatch loop otherwise.
bool VmBuildLoop(const std::vector<SVmCode>& code, const std::vector<SVmCode>& singles,
                 const std::vector<SScriptValue>& operands, int32_t count, int32_t head, int32_t last,
                 SVmLoop& out) {
    bool tookStatements = false;
    if (VmBuildLoopOf(code, singles, operands, count, head, last, out, true, tookStatements)) return true;
    return tookStatements &&
           VmBuildLoopOf(code, singles, operands, count, head, last, out, false, tookStatements);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Decoding

void CScriptVm::DecodeCode(SScriptThread& t) {
    const int32_t count = t.InstructionCount();
    // One entry more than there are instructions: running off the end reaches it, and Step reports it.
    t.code.assign(size_t(count) + 1, SVmCode{});
    t.codeStackSize = uint32_t(t.stack.size());
    t.codeGeneration = t.generation;
    t.codeInstructionCount = uint32_t(count);
    t.codeFunctionCount = int32_t(t.functions.size());
    t_DecodeStackSize = t.codeStackSize;
    auto opcodeAt = [&](int32_t i) { return i < count ? t.instructions[size_t(i)].opcode : -1; };
    auto operand = [&](int32_t i, int32_t k) -> const SScriptValue& {
        return t.operands[t.instructions[size_t(i)].first + uint32_t(k)];
    };
    auto operandIndex = [&](int32_t i, int32_t k) { return int32_t(t.instructions[size_t(i)].first) + k; };
    // A label operand that names an instruction.
    auto labelOf = [&](int32_t i, int32_t k, int32_t& out) {
        const SScriptValue& op = operand(i, k);
        if (op.type != TypeInstrIndex || op.number < 0 || op.number >= count) return false;
        out = op.number;
        return true;
    };
    auto isIntConst = [&](int32_t i, int32_t k, int32_t value) {
        const SScriptValue& op = operand(i, k);
        return op.type == TypeInt && op.number == value;
    };

    // Each instruction on its own.
    for (int32_t i = 0; i < count; ++i) {
        SVmCode& c = t.code[size_t(i)];
        const int32_t opcode = t.instructions[size_t(i)].opcode;
        c.sub = opcode;
        c.op = HSlow;
        switch (opcode) {
        case OpMov:
            c.a = TargetArg(operand(i, 0), operandIndex(i, 0));
            c.b = ReadArg(operand(i, 1), operandIndex(i, 1));
            c.op = HMov;
            break;
        case OpAdd:
        case OpSub:
        case OpMul:
        case OpDiv:
        case OpMod:
        case OpAnd:
        case OpOr:
        case OpXOr:
        case OpShL:
        case OpShR:
            c.a = TargetArg(operand(i, 0), operandIndex(i, 0));
            c.b = ReadArg(operand(i, 1), operandIndex(i, 1));
            c.op = opcode == OpAdd ? HAdd : opcode == OpSub ? HSub : opcode == OpMul ? HMul : HArith;
            break;
        case OpNeg:
        case OpInc:
        case OpDec:
        case OpNot:
            c.a = TargetArg(operand(i, 0), operandIndex(i, 0));
            c.op = HUnary;
            break;
        case OpJmp: {
            // A label kept in a variable or given as a number goes through Step.
            int32_t label = 0;
            if (labelOf(i, 0, label)) {
                c.target = LandingOf(label, i);
                c.op = HJmp;
            }
            break;
        }
        case OpJE:
        case OpJNE:
        case OpJG:
        case OpJL:
        case OpJGE:
        case OpJLE: {
            int32_t label = 0;
            if (labelOf(i, 2, label)) {
                c.a = ReadArg(operand(i, 0), operandIndex(i, 0));
                c.b = ReadArg(operand(i, 1), operandIndex(i, 1));
                c.target = LandingOf(label, i);
                c.op = HJump;
            }
            break;
        }
        case OpPush:
            c.a = ReadArg(operand(i, 0), operandIndex(i, 0));
            c.op = HPush;
            break;
        case OpPop:
            c.a = TargetArg(operand(i, 0), operandIndex(i, 0));
            c.op = HPop;
            break;
        case OpCall:
            c.a = ReadArg(operand(i, 0), operandIndex(i, 0));
            if (c.a.kind == ArgConst && !t.functions.empty()) {
                // The callee is fixed: its frame size and where it starts are found once.
                const int32_t f = operand(i, 0).number;
                const SScriptFunc& fn =
                    t.functions[f >= 0 && f < int32_t(t.functions.size()) ? size_t(f) : 0];
                c.sub = f;
                c.target = fn.entryPoint == i ? i + 1 : fn.entryPoint;
                c.target2 = fn.localDataSize + 2;
                c.op = HCall;
            }
            break;
        case OpRet:
            c.op = HRet;
            break;
        case OpCallHost:
            // A host name of the image's own, given as a constant: its callback is found through the
            // thread's lookup cache at the call.
            if (ReadArg(operand(i, 0), operandIndex(i, 0)).kind == ArgConst && operand(i, 0).number >= 0 &&
                operand(i, 0).number < int32_t(t.hostNames.size())) {
                c.sub = operand(i, 0).number;
                c.op = HCallHost;
            }
            break;
        case OpConcat:
            c.a = TargetArg(operand(i, 0), operandIndex(i, 0));
            c.b = ReadArg(operand(i, 1), operandIndex(i, 1));
            c.op = HConcat;
            break;
        default:
            break; // Exp, the other text operations, pauses, exits and unknown opcodes: Step
        }
        c.single = c.op;
    }

    // Each Ret's function: the one whose code it lies in, that is the one starting nearest before it.
    // (Without functions, a return is Step's fault: no top of stack is high enough for the short way.)
    {
        std::vector<std::pair<int32_t, int32_t>> starts; // entry point, function
        starts.reserve(t.functions.size());
        for (size_t f = 0; f < t.functions.size(); ++f)
            starts.emplace_back(t.functions[f].entryPoint, int32_t(f));
        std::sort(starts.begin(), starts.end());
        size_t next = 0;
        int32_t owner = 0;
        for (int32_t i = 0; i < count; ++i) {
            while (next < starts.size() && starts[next].first <= i)
                owner = starts[next++].second;
            if (opcodeAt(i) != OpRet) continue;
            SVmCode& c = t.code[size_t(i)];
            c.retMarker = VmTypeNumberWord(TypeFrameMarker, owner);
            if (t.functions.empty()) {
                c.ret.retAt = c.ret.retDrop = INT32_MAX;
                continue;
            }
            c.ret.retAt = t.functions[size_t(owner)].localDataSize + 2;
            c.ret.retDrop = t.functions[size_t(owner)].stackFrameSize + 1;
        }
    }

    // Each instruction on its own as decoded above, before the runs below take the entries over: the loop
    // runner's programs run the instructions inside a run one at a time from there (see VmBuildLoop).
    const std::vector<SVmCode> singles = t.code;

    // Runs the compiler emits together. Each entry still starts at its own instruction, so a jump into
    // the middle of a run finds the rest of it decoded from there.
    auto isPairOp = [](int32_t opcode) {
        return opcode == OpAdd || opcode == OpSub || opcode == OpMul || opcode == OpDiv || opcode == OpMod ||
               opcode == OpAnd || opcode == OpOr || opcode == OpXOr || opcode == OpShL || opcode == OpShR;
    };
    // The flag's two ways from j on: Push v; Jmp L2; L1: Push w; L2: (L1 is j + 2, where the branches
    // before go).
    auto flagPushesAt = [&](int32_t j, int32_t v, int32_t w) {
        int32_t toJoin = 0;
        return opcodeAt(j) == OpPush && isIntConst(j, 0, v) && opcodeAt(j + 1) == OpJmp &&
               labelOf(j + 1, 0, toJoin) && toJoin == j + 3 && opcodeAt(j + 2) == OpPush &&
               isIntConst(j + 2, 0, w);
    };
    // The flag tested at j as a condition's is: Pop T0; JE T0,0,Lend (T0 as popped at t0At).
    auto flagTestedAt = [&](int32_t j, int32_t t0At, int32_t& toEnd) {
        return opcodeAt(j) == OpPop && SameOperand(operand(j, 0), operand(t0At, 0)) &&
               opcodeAt(j + 1) == OpJE && SameOperand(operand(j + 1, 0), operand(t0At, 0)) &&
               isIntConst(j + 1, 1, 0) && labelOf(j + 1, 2, toEnd);
    };
    // A comparison at j of T0 (popped at t0At) with T1 (popped at t1At) turned into 1 or 0: Jcc T0,T1,L1;
    // Push 0; Jmp L2; L1: Push 1; L2:.
    auto flagAt = [&](int32_t j, int32_t t0At, int32_t t1At) {
        int32_t toTrue = 0;
        return IsJump(opcodeAt(j)) && SameOperand(operand(j, 0), operand(t0At, 0)) &&
               SameOperand(operand(j, 1), operand(t1At, 0)) && labelOf(j, 2, toTrue) && toTrue == j + 3 &&
               flagPushesAt(j + 1, 0, 1);
    };
    // ... and tested at once, as a condition of one comparison is compiled.
    auto flagTestAt = [&](int32_t j, int32_t t0At, int32_t t1At, int32_t& toEnd) {
        return flagAt(j, t0At, t1At) && flagTestedAt(j + 4, t0At, toEnd);
    };
    // A comparison's flag pushed: [Push A;] [Push B;] Pop T1 (at j); Pop T0; Jcc T0,T1 -> 1 / 0 (pushes: the
    // operands pushed here, A and B in a and b); as one of several in a condition, or tested at once where
    // the left operand, or both, were computed (a condition of one comparison of two pushed operands is a
    // CompareBranch).
    auto compareFlagAt = [&](SVmCode& c, int32_t j, int32_t pushes) {
        if (opcodeAt(j) != OpPop || opcodeAt(j + 1) != OpPop || !flagAt(j + 2, j + 1, j)) return false;
        const SVmArg t1 = TargetArg(operand(j, 0), operandIndex(j, 0));
        const SVmArg t0 = TargetArg(operand(j + 1, 0), operandIndex(j + 1, 0));
        if (!PlainTarget(t1) || !PlainTarget(t0)) return false;
        c.op = HCompareFlag;
        c.sub2 = pushes;
        c.length = pushes + 5;
        c.sub = opcodeAt(j + 2);
        c.mask = VmCompareMask(c.sub);
        c.c = t1;
        c.d = t0;
        c.e = {ArgConst, operandIndex(j + 3, 0), operandIndex(j + 5, 0)}; // the 0 and the 1
        c.target2 = j + 6;
        c.floorTop = FloorTopOf(t0, t1);
        int32_t toEnd = 0;
        if (pushes < 2 && flagTestedAt(j + 6, j + 1, toEnd)) {
            c.pairSub = 1;
            c.length += 2;
            c.target = LandingOf(toEnd, j + 7);
            c.target2 = j + 8;
        }
        return true;
    };
    // Two flags joined by && (JE, the flag 1 where both hold) or || (JNE, the flag 0 where neither does),
    // then maybe tested: Pop T1; Pop T0; Jx T0,0,L1; Jx T1,0,L1; Push v; Jmp L2; L1: Push w; L2: [Pop T0;
    // JE T0,0,Lend]. And "!": Pop T0; JE T0,0,L1; Push 0; Jmp L2; L1: Push 1; L2: [Pop T0; JE T0,0,Lend].
    auto logicAt = [&](SVmCode& c, int32_t i) {
        const int32_t x = opcodeAt(i + 2);
        const bool joined = opcodeAt(i) == OpPop && opcodeAt(i + 1) == OpPop && (x == OpJE || x == OpJNE) &&
                            SameOperand(operand(i + 2, 0), operand(i + 1, 0)) && isIntConst(i + 2, 1, 0) &&
                            opcodeAt(i + 3) == x && SameOperand(operand(i + 3, 0), operand(i, 0)) &&
                            isIntConst(i + 3, 1, 0);
        int32_t label = 0, label2 = 0, toEnd = 0;
        if (joined) {
            if (!labelOf(i + 2, 2, label) || !labelOf(i + 3, 2, label2) || label != i + 6 ||
                label2 != i + 6 || !flagPushesAt(i + 4, x == OpJE ? 1 : 0, x == OpJE ? 0 : 1))
                return false;
            const SVmArg t1 = TargetArg(operand(i, 0), operandIndex(i, 0));
            const SVmArg t0 = TargetArg(operand(i + 1, 0), operandIndex(i + 1, 0));
            if (!PlainTarget(t1) || !PlainTarget(t0)) return false;
            c.op = HLogicFlag;
            c.sub = x;
            c.length = 6;
            c.c = t1;
            c.d = t0;
            c.e = {ArgConst, operandIndex(i + 4, 0), operandIndex(i + 6, 0)}; // both hold, and not
            c.floorTop = FloorTopOf(t0, t1);
            c.target2 = i + 7;
            if (flagTestedAt(i + 7, i + 1, toEnd)) {
                c.pairSub = 1;
                c.length += 2;
                c.target = LandingOf(toEnd, i + 8);
                c.target2 = i + 9;
            }
            return true;
        }
        if (opcodeAt(i) != OpPop || opcodeAt(i + 1) != OpJE ||
            !SameOperand(operand(i + 1, 0), operand(i, 0)) || !isIntConst(i + 1, 1, 0) ||
            !labelOf(i + 1, 2, label) || label != i + 4 || !flagPushesAt(i + 2, 0, 1))
            return false;
        const SVmArg t0 = TargetArg(operand(i, 0), operandIndex(i, 0));
        if (!PlainTarget(t0)) return false;
        c.op = HNotFlag;
        c.length = 4;
        c.d = t0;
        c.e = {ArgConst, operandIndex(i + 2, 0), operandIndex(i + 4, 0)}; // the 0 and the 1
        c.target2 = i + 5;
        if (flagTestedAt(i + 5, i, toEnd)) {
            c.pairSub = 1;
            c.length += 2;
            c.target = LandingOf(toEnd, i + 6);
            c.target2 = i + 7;
        }
        return true;
    };
    for (int32_t i = 0; i < count; ++i) {
        SVmCode& c = t.code[size_t(i)];
        if (compareFlagAt(c, i, 0) || logicAt(c, i)) continue;
        // Pop T1; Pop T0; Op T0,T1 [; Push T0]: the operands of a binary operator that were computed.
        if (opcodeAt(i) == OpPop && opcodeAt(i + 1) == OpPop && isPairOp(opcodeAt(i + 2)) &&
            SameOperand(operand(i + 2, 0), operand(i + 1, 0)) &&
            SameOperand(operand(i + 2, 1), operand(i, 0))) {
            const SVmArg t1 = TargetArg(operand(i, 0), operandIndex(i, 0));
            const SVmArg t0 = TargetArg(operand(i + 1, 0), operandIndex(i + 1, 0));
            if (PlainTarget(t1) && PlainTarget(t0)) {
                c.op = HPopPairOp;
                c.length = 3;
                c.sub = opcodeAt(i + 2);
                c.c = t1;
                c.d = t0;
                if (opcodeAt(i + 3) == OpPush && SameOperand(operand(i + 3, 0), operand(i + 1, 0)))
                    c.length = 4;
            }
            continue;
        }
        // Pop X; Mov D,X: a computed value stored in a variable.
        if (opcodeAt(i) == OpPop && opcodeAt(i + 1) == OpMov &&
            SameOperand(operand(i + 1, 1), operand(i, 0))) {
            const SVmArg x = TargetArg(operand(i, 0), operandIndex(i, 0));
            const SVmArg d = TargetArg(operand(i + 1, 0), operandIndex(i + 1, 0));
            if (PlainTarget(x) && d.kind != ArgSlow) {
                c.op = HPopMov;
                c.length = 2;
                c.a = x;
                c.b = d;
            }
            continue;
        }
        // Pop X; Ret: a function's value handed back.
        if (opcodeAt(i) == OpPop && opcodeAt(i + 1) == OpRet) {
            const SVmArg x = TargetArg(operand(i, 0), operandIndex(i, 0));
            if (PlainTarget(x)) {
                c.op = HPopRet;
                c.length = 2;
                c.a = x;
            }
            continue;
        }
        if (opcodeAt(i) != OpPush) continue;
        const SVmArg first = ReadArg(operand(i, 0), operandIndex(i, 0));
        if (first.kind == ArgSlow) continue;

        // Push A [; Push B ...]; Call F: the arguments of a call to a fixed function, then the call.
        {
            int32_t pushes = 1;
            while (pushes < 4 && opcodeAt(i + pushes) == OpPush &&
                   PlainRead(ReadArg(operand(i + pushes, 0), operandIndex(i + pushes, 0))))
                ++pushes;
            if (PlainRead(first) && opcodeAt(i + pushes) == OpCall &&
                t.code[size_t(i + pushes)].op == HCall) {
                const SVmCode& call = t.code[size_t(i + pushes)];
                SVmArg* args[4] = {&c.a, &c.b, &c.c, &c.d};
                for (int32_t k = 0; k < pushes; ++k)
                    *args[k] = ReadArg(operand(i + k, 0), operandIndex(i + k, 0));
                c.op = HPushCall;
                c.length = pushes + 1;
                c.sub2 = pushes;
                c.grow = pushes + call.target2;
                c.sub = call.sub;
                c.target = call.target;
                c.target2 = call.target2;
                continue;
            }
        }

        // A call whose one computed argument is an operation on two plain operands, with a plain push
        // before or after it: [Push E;] Push A; Push B; Pop T1; Pop T0; Op T0,T1; Push T0; [Push E;] Call F.
        {
            SVmArg pa, pb, pt1, pt0;
            int32_t pairOp = 0;
            // The six instructions of the computed argument at j, on temporaries that are two distinct
            // stack elements.
            auto pairPushAt = [&](int32_t j) {
                if (opcodeAt(j) != OpPush || opcodeAt(j + 1) != OpPush || opcodeAt(j + 2) != OpPop ||
                    opcodeAt(j + 3) != OpPop || !isPairOp(opcodeAt(j + 4)) || opcodeAt(j + 5) != OpPush)
                    return false;
                if (t.instructions[size_t(j + 4)].operandCount < 2 ||
                    !SameOperand(operand(j + 4, 0), operand(j + 3, 0)) ||
                    !SameOperand(operand(j + 4, 1), operand(j + 2, 0)) ||
                    !SameOperand(operand(j + 5, 0), operand(j + 3, 0)))
                    return false;
                pa = ReadArg(operand(j, 0), operandIndex(j, 0));
                pb = ReadArg(operand(j + 1, 0), operandIndex(j + 1, 0));
                pt1 = TargetArg(operand(j + 2, 0), operandIndex(j + 2, 0));
                pt0 = TargetArg(operand(j + 3, 0), operandIndex(j + 3, 0));
                pairOp = opcodeAt(j + 4);
                return PlainRead(pa) && PlainRead(pb) && FloorTopOf(pt0, pt1) > 0 && pt0.index != pt1.index;
            };
            auto callAt = [&](int32_t j) { return opcodeAt(j) == OpCall && t.code[size_t(j)].op == HCall; };
            auto plainPushAt = [&](int32_t j) {
                return opcodeAt(j) == OpPush && PlainRead(ReadArg(operand(j, 0), operandIndex(j, 0)));
            };
            int32_t extra = -1, callIp = 0;
            if (pairPushAt(i) && callAt(i + 6)) {
                extra = 0;
                callIp = i + 6;
            } else if (pairPushAt(i) && plainPushAt(i + 6) && callAt(i + 7)) {
                extra = kPairCallPost;
                callIp = i + 7;
                c.e = ReadArg(operand(i + 6, 0), operandIndex(i + 6, 0));
            } else if (PlainRead(first) && pairPushAt(i + 1) && callAt(i + 7)) {
                extra = kPairCallPre;
                callIp = i + 7;
            }
            if (extra >= 0) {
                const SVmCode& call = t.code[size_t(callIp)];
                c.op = extra == kPairCallPre    ? HPairCallPre
                       : extra == kPairCallPost ? HPairCallPost
                                                : HPairCall;
                c.length = callIp - i + 1;
                c.sub2 = extra;
                c.pairSub = pairOp;
                // The first instruction alone reads its operand in a: the plain push's, when it comes first.
                c.a = extra == kPairCallPre ? first : pa;
                if (extra == kPairCallPre) c.e = pa;
                c.b = pb;
                c.c = pt1;
                c.d = pt0;
                // Global operands lie below the elements the run writes when the top of stack is above
                // them too.
                c.floorTop = FloorTopOf(pt0, pt1);
                for (const SVmArg* x : {&c.a, &pb, &c.e})
                    if (x->kind == ArgAbs) c.floorTop = std::max(c.floorTop, x->index + 1);
                c.grow = (extra != 0 ? 2 : 1) + call.target2;
                c.sub = call.sub;
                c.target = call.target;
                c.target2 = call.target2;
                continue;
            }
        }

        // Push A; Push B; Pop T1; Pop T0; then an operation on T0, T1.
        if (opcodeAt(i + 1) == OpPush && opcodeAt(i + 2) == OpPop && opcodeAt(i + 3) == OpPop) {
            const SVmArg b = ReadArg(operand(i + 1, 0), operandIndex(i + 1, 0));
            const SVmArg t1 = TargetArg(operand(i + 2, 0), operandIndex(i + 2, 0));
            const SVmArg t0 = TargetArg(operand(i + 3, 0), operandIndex(i + 3, 0));
            const int32_t next = opcodeAt(i + 4);
            const bool plain = PlainRead(b) && PlainTarget(t1) && PlainTarget(t0);
            const bool onPair = plain && next >= 0 && SameOperand(operand(i + 4, 0), operand(i + 3, 0)) &&
                                t.instructions[size_t(i + 4)].operandCount >= 2 &&
                                SameOperand(operand(i + 4, 1), operand(i + 2, 0));
            int32_t toEnd = 0;
            // ... a comparison turned into 1 or 0 and tested at once (see flagTestAt).
            if (plain && flagTestAt(i + 4, i + 3, i + 2, toEnd)) {
                c.op = HCompareBranch;
                c.length = kVmCompareLength;
                c.sub = next;
                c.mask = VmCompareMask(next);
                c.a = first;
                c.b = b;
                c.c = t1;
                c.d = t0;
                c.e = {ArgConst, operandIndex(i + 5, 0), operandIndex(i + 7, 0)}; // the 0 and the 1
                c.target = LandingOf(toEnd, i + 9);
                c.target2 = i + 10;
                c.floorTop = FloorTopOf(t0, t1);
                continue;
            }
            // ... a comparison's flag pushed (see compareFlagAt).
            if (plain && compareFlagAt(c, i + 2, 2)) {
                c.a = first;
                c.b = b;
                continue;
            }
            // ... a store of the first popped value through a place that may depend on the second.
            if (plain && next == OpMov && SameOperand(operand(i + 4, 1), operand(i + 2, 0))) {
                const SVmArg d = TargetArg(operand(i + 4, 0), operandIndex(i + 4, 0));
                if (d.kind != ArgSlow) {
                    c.op = HPairMov;
                    c.length = 5;
                    c.a = first;
                    c.b = b;
                    c.c = t1;
                    c.d = t0;
                    c.e = d;
                    continue;
                }
            }
            // ... arithmetic on the pair, its result usually pushed at once.
            if (onPair &&
                (next == OpAdd || next == OpSub || next == OpMul || next == OpDiv || next == OpMod ||
                 next == OpAnd || next == OpOr || next == OpXOr || next == OpShL || next == OpShR)) {
                c.op = HPairOp;
                c.length = 5;
                c.sub = next;
                c.a = first;
                c.b = b;
                c.c = t1;
                c.d = t0;
                c.floorTop = FloorTopOf(t0, t1);
                if (opcodeAt(i + 5) == OpPush && SameOperand(operand(i + 5, 0), operand(i + 3, 0)))
                    c.length = 6;
                continue;
            }
        }

        // Push B; Pop T1; Pop T0; and a condition on the pair: one whose left operand was computed.
        if (compareFlagAt(c, i + 1, 1)) {
            c.b = first;
            continue;
        }
        // Push B; Pop T1; Pop T0; Op T0,T1 [; Push T0]: a binary operator whose left operand was computed.
        if (opcodeAt(i + 1) == OpPop && opcodeAt(i + 2) == OpPop && isPairOp(opcodeAt(i + 3)) &&
            SameOperand(operand(i + 3, 0), operand(i + 2, 0)) &&
            SameOperand(operand(i + 3, 1), operand(i + 1, 0))) {
            const SVmArg t1 = TargetArg(operand(i + 1, 0), operandIndex(i + 1, 0));
            const SVmArg t0 = TargetArg(operand(i + 2, 0), operandIndex(i + 2, 0));
            if (PlainTarget(t1) && PlainTarget(t0)) {
                c.op = HPushPairOp;
                c.length = 4;
                c.sub = opcodeAt(i + 3);
                c.b = first;
                c.c = t1;
                c.d = t0;
                if (opcodeAt(i + 4) == OpPush && SameOperand(operand(i + 4, 0), operand(i + 2, 0)))
                    c.length = 5;
                continue;
            }
        }

        // Push X; Pop Y; and what uses Y next.
        if (opcodeAt(i + 1) == OpPop) {
            const SVmArg y = TargetArg(operand(i + 1, 0), operandIndex(i + 1, 0));
            if (!PlainTarget(y)) continue;
            c.op = HPushPop;
            c.length = 2;
            c.a = first;
            c.b = y;
            const int32_t next = opcodeAt(i + 2);
            if (next == OpRet) c.sub2 = kThenRet;
            // ... a unary operator on Y, then Y pushed: the operator on a value.
            if ((next == OpNeg || next == OpInc || next == OpDec || next == OpNot) &&
                SameOperand(operand(i + 2, 0), operand(i + 1, 0)) &&
                opcodeAt(i + 3) == OpPush && SameOperand(operand(i + 3, 0), operand(i + 1, 0))) {
                c.op = HPushUnary;
                c.length = 4;
                c.sub = next;
                continue;
            }
            if ((next == OpAdd || next == OpSub || next == OpMul || next == OpMov) &&
                SameOperand(operand(i + 2, 1), operand(i + 1, 0))) {
                const SVmArg d = TargetArg(operand(i + 2, 0), operandIndex(i + 2, 0));
                if (PlainTarget(d)) {
                    c.op = HPushPopOp;
                    c.length = 3;
                    c.sub = next;
                    c.c = d;
                }
            } else if (IsJump(next) && SameOperand(operand(i + 2, 0), operand(i + 1, 0))) {
                int32_t label = 0;
                const SVmArg other = ReadArg(operand(i + 2, 1), operandIndex(i + 2, 1));
                if (labelOf(i + 2, 2, label) && PlainRead(other)) {
                    c.op = HPushPopOp;
                    c.length = 3;
                    c.sub = next;
                    c.c = other;
                    c.target = LandingOf(label, i + 2);
                }
            }
        }
    }

    // A jump to a condition runs the condition's entry without a second dispatch.
    for (int32_t i = 0; i < count; ++i) {
        SVmCode& c = t.code[size_t(i)];
        if (c.op == HJmp && c.target < count && t.code[size_t(c.target)].op == HCompareBranch)
            c.op = HJmpCompare;
    }

    // Loops whose condition compares two temporaries below the stack's top and whose body is only
    // plain statements: the loop runner takes whole passes of them.
    for (int32_t i = 0; i < count; ++i) {
        SVmCode& h = t.code[size_t(i)];
        if (h.op != HCompareBranch || h.floorTop <= 0 || h.c.index == h.d.index || !PlainRead(h.a) ||
            !PlainRead(h.b))
            continue;
        int32_t at = h.target2, statements = 0;
        while (statements < kVmLoopMaxStatements && at < count) {
            const SVmCode& s = t.code[size_t(at)];
            const bool update = s.op == HPushPopOp && s.length == 3 &&
                                (s.sub == OpAdd || s.sub == OpSub || s.sub == OpMov) && PlainRead(s.a) &&
                                s.b.kind == ArgAbs && s.b.index == h.d.index && PlainTarget(s.c);
            const bool pairTemps = s.c.kind == ArgAbs && s.d.kind == ArgAbs &&
                                   ((s.c.index == h.d.index && s.d.index == h.c.index) ||
                                    (s.c.index == h.c.index && s.d.index == h.d.index));
            const bool store =
                s.op == HPairMov && PlainRead(s.a) && PlainRead(s.b) && pairTemps &&
                (((s.e.kind == ArgRelGlobal || s.e.kind == ArgRelLocal) && s.e.aux == s.d.index) ||
                 PlainTarget(s.e));
            if (!update && !store) break;
            at += s.length;
            ++statements;
        }
        if (statements > 0 && at < count && t.code[size_t(at)].op == HJmpCompare &&
            t.code[size_t(at)].target == i) {
            h.plainLoop = statements;
        }
    }
    // The addresses of the operands that have one.
    t.codeStack = t.stack.data();
    for (SVmCode& c : t.code) {
        for (SVmArg* a : {&c.a, &c.b, &c.c, &c.d, &c.e}) {
            a->local = a->kind == ArgLocal && a->index >= kVmLowestFastLocal
                           ? a->index * int32_t(sizeof(SScriptValue))
                           : INT32_MIN;
            a->at = a->kind == ArgAbs     ? t.stack.data() + a->index
                    : a->kind == ArgConst ? t.operands.data() + a->index
                    : a->kind == ArgReg   ? &t.returnRegister
                                          : nullptr;
        }
    }
    // Loops the loop runner takes, entered at their condition: the entries between the condition and
    // the last jump back to it (an inner loop's too).
    t.loops.clear();
    std::vector<int32_t> loopEnd(size_t(count), -1); // per condition: the last jump back to it
    for (int32_t i = 0; i < count; ++i) {
        const SVmCode& c = t.code[size_t(i)];
        if ((c.op == HJmp || c.op == HJmpCompare) && c.target >= 0 && c.target < i)
            loopEnd[size_t(c.target)] = i;
    }
    // (A loop that starts with anything else, a condition of several comparisons say, is entered where
    // the dispatch loop comes to its first entry: see below.)
    for (int32_t i = 0; i < count; ++i) {
        SVmCode& h = t.code[size_t(i)];
        if (loopEnd[size_t(i)] < 0) continue;
        SVmLoop loop;
        if (VmBuildLoop(t.code, singles, t.operands, count, i, loopEnd[size_t(i)], loop)) {
            t.loops.push_back(std::move(loop));
            if (h.op == HCompareBranch) h.loop = int32_t(t.loops.size());
        }
    }
    // The operations inside the loops (not their conditions, which go to the runner themselves): a slice
    // that starts there, or the dispatch loop after the runner stopped short, goes on with the runner
    // instead of running one entry at a time up to the condition. An operation of an outer loop's program
    // comes first (it runs the inner loops too).
    for (size_t l = 0; l < t.loops.size(); ++l) {
        const std::vector<SVmLoopOp>& program = t.loops[l].ops;
        // Of the operations made for the ticks ending inside another (see VmBuildLoop), only those inside
        // one of the loop's own: the dispatch loop does not pass there on its own (but where a slice
        // started or it ran single instructions).
        std::vector<uint8_t> inside(size_t(count) + 1, 0);
        for (size_t k = 0; k < size_t(t.loops[l].mainOps); ++k) {
            if (program[k].kind == LoopExit) continue;
            for (int32_t at = program[k].ip + 1; at < program[k].ip + program[k].ticks && at < count; ++at)
                inside[size_t(at)] = 1;
        }
        for (size_t k = t.loops[l].conditionHead ? 1 : 0; k < size_t(t.loops[l].fastOps); ++k) {
            const SVmLoopOp& op = program[k];
            if (op.kind == LoopExit || op.kind == LoopJump) continue;
            if (k >= size_t(t.loops[l].mainOps) && inside[size_t(op.ip)] == 0) continue;
            SVmCode& c = t.code[size_t(op.ip)];
            if (c.op == HCompareBranch || c.op == HResume) continue;
            c.inner = c.op;
            c.op = HResume;
            c.resume = int32_t(l) + 1;
            c.resumeOp = int32_t(k);
        }
    }
    // A condition's flag operand: the int value with no offset.
    auto plainFlag = [&](int32_t operandAt, int32_t value) {
        const SScriptValue& op = t.operands[size_t(operandAt)];
        return op.type == TypeInt && op.number == value && op.offsetIndex == 0;
    };
    // The statements of the loops of plain statements, which the plain runner tells apart by their general
    // handlers: they keep them.
    std::vector<bool> plainStatement(size_t(count) + 1, false);
    for (const SVmCode& h : t.code) {
        if (h.plainLoop <= 0) continue;
        int32_t at = h.target2;
        for (int32_t k = 0; k < h.plainLoop && at < count; ++k) {
            plainStatement[size_t(at)] = true;
            at += t.code[size_t(at)].length;
        }
    }
    for (SVmCode& c : t.code) {
        c.runner = c.loop > 0 || c.plainLoop > 0;
        // Last, as everything above knows the entry by its general handler (a loop operation the loop
        // runner goes on from keeps it as its own handler).
        if (c.op == HPairOp && c.a.kind == ArgLocal && c.b.kind == ArgLocal) c.op = HPairOpLocals;
        if (c.op == HCompareBranch && !c.runner && c.floorTop > 0 && c.a.kind == ArgLocal &&
            c.a.local != INT32_MIN && c.b.at != nullptr && c.c.at != nullptr && c.d.at != nullptr &&
            plainFlag(c.e.index, 0) && plainFlag(c.e.aux, 1)) {
            c.op = HCompareLocal;
            // (B's element, when it is one, below the elements the run writes too: read at its own place.)
            if (c.b.kind == ArgAbs) c.floorTop = std::max(c.floorTop, c.b.index + 1);
        }
        if (c.op == HPushPopOp && c.a.at != nullptr && c.b.at != nullptr &&
            !plainStatement[size_t(&c - t.code.data())])
            c.op = HPushPopOpAt;
        // (A PairCallPre's operation operands are in e and b, its plain push in a.)
        if (c.op == HPairCall && c.a.kind == ArgLocal && c.a.local != INT32_MIN && c.b.at != nullptr)
            c.op = HPairCallLocal;
        if (c.op == HPairCallPre && c.e.kind == ArgLocal && c.e.local != INT32_MIN && c.b.at != nullptr &&
            c.a.at != nullptr)
            c.op = HPreCallLocal;
        // (B's element, when it is one, below the elements the run writes too.)
        if (c.op == HPushPairOp && (c.b.at != nullptr || c.b.local != INT32_MIN) && FloorTopOf(c.d, c.c) > 0 &&
            c.c.index != c.d.index && !plainStatement[size_t(&c - t.code.data())]) {
            c.op = c.b.at != nullptr ? HPushPairOpAt : HPushPairOpLocal;
            c.floorTop = std::max(FloorTopOf(c.d, c.c), c.b.kind == ArgAbs ? c.b.index + 1 : 0);
        }
    }
    // The dispatch loop goes from entry to entry by address. (A target is an instruction or the end of
    // the code; one that is not, where no handler reads it, names the end.)
    SVmCode* const entries = t.code.data();
    for (SVmCode& c : t.code) {
        c.self = int32_t(&c - entries);
        c.to = entries + (uint32_t(c.target) <= uint32_t(count) ? c.target : count);
        c.to2 = entries + (uint32_t(c.target2) <= uint32_t(count) ? c.target2 : count);
        const bool pairCall = c.op == HPairCall || c.op == HPairCallPre || c.op == HPairCallPost ||
                              c.op == HPairCallLocal || c.op == HPreCallLocal;
        if (c.op == HPushCall || pairCall) {
            c.callMarker = VmTypeNumberWord(TypeFrameMarker, c.sub);
            c.callReturn = VmTypeNumberWord(TypeInstrIndex, c.self + c.length);
        }
        // (Where the stack is too small for it at any such top, the entry is its instructions one at a
        // time, or the general condition.)
        if (pairCall || c.op == HCompareLocal) {
            const int64_t span = int64_t(t.codeStackSize) - (pairCall ? c.grow : 2) - c.floorTop;
            if (span < 0 || c.floorTop < 0)
                c.op = pairCall ? c.single : uint16_t(HCompareBranch);
            else
                c.topSpan = int32_t(span);
        }
    }
    t.codeLinked[0] = t.codeLinked[1] = UINT32_MAX;
}

#if VAEL_VM_THREADED
// Each entry's handler address in one copy of the dispatch loop, from its table of them.
static __attribute__((noinline)) void VmLinkCode(std::vector<SVmCode>& code, void* const* labels, int copy) {
    for (SVmCode& c : code)
        c.go[copy] = labels[c.op];
}
#endif

// ---------------------------------------------------------------------------------------------------
// Running

// After a host call at tick at: true when the scheduler's next pass would give the thread the ticks this
// slice still holds (left), so that it may run on without the pass. The host left the tick, the slice, the
// running count and the current thread alone, and the thread can still run without waiting. A thread
// running on through its following slices only because no other could run (slicePeriod set while other
// threads are loaded) would be held to its current slice by the next pass, as the host may have made
// another runnable: it runs on only when its ticks end inside that slice anyway. (Nothing of RunSlice's
// own is changed here: its counters stay in registers.)
// (Inline: it runs after every host call.)
VAEL_VM_INLINE inline bool CScriptVm::HostCallKeepsSlice(const SScriptThread& t, int32_t thread, uint32_t at,
                                                         uint32_t sliceBefore, int32_t runningBefore,
                                                         int64_t left, uint32_t slicePeriod) const {
    if (left <= 0 || tick != at || sliceStart != sliceBefore || runningCount != runningBefore ||
        runningCount == 0 || currentThread != thread || t.paused)
        return false;
    if (synchronous) return true; // the synchronous pass runs the current thread without asking more
    if (!Runnable(t) || t.awaitedCount != 0) return false;
    if (slicePeriod != 0 && !(loadedSlots.size() == 1 && loadedSlots[0] == thread)) {
        const int64_t sliceLeft = int64_t(t.timeSlice) - int32_t(at + 1 - sliceStart) + 1;
        return left <= sliceLeft;
    }
    return true;
}

namespace {

// RunSlice's reloadThread (see there), made here so that the frames' copy of it does not name setFrame:
// a lambda that captures another keeps the closure and the variables it names in memory, which that
// copy's registers are better without (and the synchronous one's, as it happens, not).
template <bool Sync, typename SetFrame>
VAEL_VM_INLINE inline auto VmReloader(SetFrame& setFrame, int32_t& ip, int32_t& top, int32_t& frame,
                                      int64_t& floor, SScriptThread& t, SScriptValue* const& stack,
                                      const uint32_t& size) {
    if constexpr (Sync) {
        (void)frame;
        (void)floor;
        return [&setFrame, &ip, &top, &t, &stack, &size]() VAEL_VM_INLINE {
            ip = t.instructionPointer;
            top = t.topIndex;
            setFrame(t.frameIndex);
            return t.stack.data() == stack && t.stack.size() == size;
        };
    } else {
        (void)setFrame;
        return [&ip, &top, &frame, &floor, &t, stack = stack, size = size]() VAEL_VM_INLINE {
            ip = t.instructionPointer;
            top = t.topIndex;
            const int32_t f = t.frameIndex;
            frame = f;
            const bool inside = f >= 0 && uint32_t(f) <= size;
            floor = inside ? int64_t(f) * int64_t(sizeof(SScriptValue)) : INT64_MIN / 2;
            return t.stack.data() == stack && t.stack.size() == size;
        };
    }
}

// An operand that is neither found at its decoded address nor a local within the stack: an array's
// element, or null where Step must take the instruction (RunSlice's ref). Out of line for the frames'
// copy of the dispatch loop, whose handlers meet it rarely and then keep their registers for the common
// ways; the synchronous copy has it written out inline in ref, as calling even an inlined function from
// there moves that copy's register allocation for the worse.
__attribute__((noinline)) SScriptValue* VmElementRefCold(const SVmArg& a, SScriptValue* stack, uint32_t size,
                                                         int32_t frame, const SScriptThread& t) {
    if (a.kind == ArgLocal) return nullptr; // below the stack's bottom, or the frame outside the stack
    if (a.kind == ArgRelLocal)
        return VmLocalElement(a, stack, size, frame, t.functions.data(), t.codeFunctionCount);
    if (a.kind != ArgRelGlobal) return nullptr;
    int64_t at = a.aux;
    if (at < 0) at += frame;
    if (uint64_t(at) >= size) return nullptr;
    int64_t i = int64_t(a.index) + stack[at].number;
    if (i < 0) i += frame;
    return uint64_t(i) < size ? stack + i : nullptr;
}

} // namespace

template <bool Sync>
uint32_t CScriptVm::RunSlice(int32_t thread, uint32_t now, int64_t allowed, uint32_t slicePeriod,
                             bool& endArg) {
    // (A loaded thread's slot is made; the frames' copy runs the one Run found ready, that slot's record.)
    SScriptThread& t = Sync ? *threads[size_t(thread)] : *frameReady;
    // The frames' copy runs Run's first pass, and ends the Run as Run would after it (see Run): its end
    // is its own, and endArg is not written.
    // (In the synchronous copy the flag is written back at the end: kept here, it may stay in a register.)
    bool end = Sync ? endArg : false;
    // The instructions, operands, functions and stack change only with a load, an unload or a saved
    // machine read over this one, each of which gives the slot a new generation: the code decoded for the
    // slot's generation still fits it, and its counts are those taken then. The operands' addresses then
    // still hold too: the operands are read only by a load, which makes them in a fresh record moved into
    // the slot with a new generation, and the return register lives in the slot's record. The stack's address
    // is checked all the same: a stack made anew is the likeliest change to go unnoticed. The frames' copy
    // runs only a thread that Run found decoded (see UpdateRunContext); once decoded here, a thread may be.
    // Each copy sets its handlers' addresses in the entries once the code is decoded.
#if VAEL_VM_THREADED
    static void* const labels[HandlerCount] = {&&LSlow,
                                               &&LMov,
                                               &&LAdd,
                                               &&LSub,
                                               &&LMul,
                                               &&LArith,
                                               &&LUnary,
                                               &&LJmp,
                                               &&LJump,
                                               &&LPush,
                                               &&LPop,
                                               &&LCall,
                                               &&LRet,
                                               &&LCompareBranch,
                                               &&LPairOp,
                                               &&LPushPop,
                                               &&LPushPopOp,
                                               &&LPopPairOp,
                                               &&LPairMov,
                                               &&LPopMov,
                                               &&LPushPairOp,
                                               &&LJmpCompare,
                                               &&LPushCall,
                                               &&LPopRet,
                                               &&LResume,
                                               &&LCallHost,
                                               &&LConcat,
                                               &&LPairCall,
                                               &&LPairCallPre,
                                               &&LPairCallPost,
                                               &&LPairOpLocals,
                                               &&LCompareLocal,
                                               &&LPushPopOpAt,
                                               &&LPairCallLocal,
                                               &&LPreCallLocal,
                                               &&LPushPairOpAt,
                                               &&LPushPairOpLocal,
                                               &&LPushUnary,
                                               &&LCompareFlag,
                                               &&LLogicFlag,
                                               &&LNotFlag};
    if constexpr (Sync) {
        if (t.codeLinked[1] != t.generation || t.codeStack != t.stack.data()) [[unlikely]] {
            if (t.codeGeneration != t.generation || t.codeStack != t.stack.data()) {
                DecodeCode(t);
                UpdateRunContext();
            }
            VmLinkCode(t.code, labels, 1);
            t.codeLinked[1] = t.generation;
        }
    } else if (t.codeLinked[0] != t.generation) [[unlikely]] {
        VmLinkCode(t.code, labels, 0);
        t.codeLinked[0] = t.generation;
    }
#else
    if constexpr (Sync) {
        if (t.codeGeneration != t.generation || t.codeStack != t.stack.data()) [[unlikely]] {
            DecodeCode(t);
            UpdateRunContext();
        }
    }
#endif
    // (The synchronous copy reads the stack's size from the record at each use: held in a register, it
    // takes one the stack's address is better in.)
    const uint32_t sizeHeld = t.codeStackSize;
    const uint32_t& size = Sync ? t.codeStackSize : sizeHeld;
    // The counts, operands, return register and functions are read from the record where they are
    // used: held from the start, each would be one more load and spill on every entry.
    const SVmCode* const code = t.code.data();
    SScriptValue* const stack = t.stack.data();
    int32_t ip = t.instructionPointer;
    int32_t top = t.topIndex;
    int32_t frame = t.frameIndex;
    // (Both callers give at least one tick: the first dispatch need not look.)
    if (allowed <= 0) __builtin_unreachable();
    // The ticks left, less one in the synchronous copy: there the next instruction may run while it is
    // not below 0, so that a dispatch tests the sign its subtraction leaves (in the frames' copy the
    // register allocation turns out better with the ticks as they are). A group of n instructions runs
    // whole where spare is at least n (in the synchronous copy, where more than n ticks are left; with
    // exactly n its first instruction runs alone, which leaves the same).
    constexpr int64_t kBias = Sync ? 1 : 0;
    int64_t spare = allowed - kBias;
    // Instructions run here, not yet added to the machine's count: the ticks spent, less those Step
    // spent (it counts its own).
    int64_t stepped = 0;
    const SVmCode* c = nullptr;

    // Where locals live: frame + index, found from the local's byte offset (SVmArg::local). An offset is
    // in range when it is not below -floor: floor is the frame's byte offset from the stack's bottom while
    // the frame lies within the stack (locals have negative offsets), and far below zero otherwise, so
    // that every local then goes to Step.
    int64_t floor = 0;
    // (Named captures, the stack and its size by value: with all by reference the compiler keeps the
    // closure and the variables it names in memory.)
    auto setFrame = [&frame, &floor, size](int32_t f) VAEL_VM_INLINE {
        frame = f;
        const bool inside = f >= 0 && uint32_t(f) <= size;
        floor = inside ? int64_t(f) * int64_t(sizeof(SScriptValue)) : INT64_MIN / 2;
    };
    setFrame(frame);
    // The lowest top of stack at which a return on this thread may continue in place (see Ret), as far as
    // the machine's state goes, which only Step, host calls and a return that ends an invoked call change
    // while the slice runs: found at the start, and again after them. Never outside a synchronous call:
    // the frames' copy knows it from the start. (Named captures: with all by reference, the frames' copy
    // builds the closure at its entry.)
    auto syncHereNow = [this, thread, &t]() VAEL_VM_INLINE -> int32_t {
        return thread == syncThread && runDepth == syncRunDepth && synchronous && runningCount != 0 &&
                       !t.paused && t.started
                   ? syncFrame
                   : INT32_MAX;
    };
    int32_t syncHere = Sync ? syncHereNow() : INT32_MAX;
    // The thread's record as Step or a host callback left it; false when its stack moved or changed size
    // (nothing that runs here does that; should it happen, the scheduler comes back to the thread).
    auto reloadThread = VmReloader<Sync>(setFrame, ip, top, frame, floor, t, stack, size);

    // An operand's value, or null when the handler must leave the instruction to Step.
    auto ref = [&](const SVmArg& a) VAEL_VM_INLINE -> SScriptValue* {
        if (a.at != nullptr) [[likely]]
            return a.at;
        const int64_t offset = a.local + floor; // a local's byte offset from the stack's bottom
        if (offset >= 0) [[likely]] {
            SScriptValue* const local = VmAtByteOffset(stack, offset);
            if (local == nullptr) __builtin_unreachable(); // the handlers' test of the result is left out
            return local;
        }
        if constexpr (!Sync) return VmElementRefCold(a, stack, size, frame, t);
        // As VmElementRefCold.
        if (a.kind == ArgLocal) return nullptr;
        if (a.kind == ArgRelLocal)
            return VmLocalElement(a, stack, size, frame, t.functions.data(), t.codeFunctionCount);
        if (a.kind != ArgRelGlobal) return nullptr;
        int64_t at = a.aux;
        if (at < 0) at += frame;
        if (uint64_t(at) >= size) return nullptr;
        int64_t i = int64_t(a.index) + stack[at].number;
        if (i < 0) i += frame;
        return uint64_t(i) < size ? stack + i : nullptr;
    };

#if VAEL_VM_THREADED
#define VM_CASE(name) L##name:
#define VM_DISPATCH()                                                                                        \
    do {                                                                                                     \
        if (spare < 1 - kBias) goto out;                                                                     \
        goto* c->go[Sync];                                                                                   \
    } while (0)
#define VM_SINGLE() goto* labels[c->single]
#else
    uint16_t handler = 0;
#define VM_CASE(name) case H##name:
#define VM_DISPATCH()                                                                                        \
    do {                                                                                                     \
        if (spare < 1 - kBias) goto out;                                                                     \
        handler = c->op;                                                                                     \
        goto dispatch;                                                                                       \
    } while (0)
#define VM_SINGLE()                                                                                          \
    do {                                                                                                     \
        handler = c->single;                                                                                 \
        goto dispatch;                                                                                       \
    } while (0)
#endif
#define VM_NEXT(n, to)                                                                                       \
    do {                                                                                                     \
        spare -= (n);                                                                                        \
        c = (to);                                                                                            \
        VM_DISPATCH();                                                                                       \
    } while (0)
#define VM_REF(name, arg)                                                                                    \
    SScriptValue* const name = ref(arg);                                                                     \
    if (name == nullptr) goto slow

// Leaves with the tick of the last instruction run; the frames' copy, as Run after its first pass: the
// Run's start tick was now - 1, and its budget allowed - 1 (or below 0 where allowed is 1, whose one tick
// spends it).
#define VM_LEAVE(last)                                                                                       \
    do {                                                                                                     \
        if constexpr (Sync) endArg = end;                                                                    \
        if constexpr (!Sync) {                                                                               \
            if (!end && !(int32_t((last) - (now - 1)) > int32_t(allowed - 1)))                               \
                RunPasses(int32_t(allowed - 1), now - 1);                                                    \
            --runDepth;                                                                                      \
        }                                                                                                    \
        return (last);                                                                                       \
    } while (0)

    if (uint32_t(ip) > t.codeInstructionCount) goto slow_ip; // Step stops the thread
    c = code + ip;
    VM_DISPATCH();

#if !VAEL_VM_THREADED
dispatch:
    switch (handler) {
#endif

        VM_CASE(Mov) {
            VM_REF(dst, c->a);
            VM_REF(src, c->b);
            VmCopyValue(dst, src);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Add) {
            VM_REF(dst, c->a);
            VM_REF(src, c->b);
            if (dst->type == TypeInt && src->type == TypeInt)
                PutTypeNumber(dst, TypeInt, int32_t(uint32_t(dst->number) + uint32_t(src->number)));
            else
                AddSubMul(OpAdd, dst, src);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Sub) {
            VM_REF(dst, c->a);
            VM_REF(src, c->b);
            if (dst->type == TypeInt && src->type == TypeInt)
                PutTypeNumber(dst, TypeInt, int32_t(uint32_t(dst->number) - uint32_t(src->number)));
            else
                AddSubMul(OpSub, dst, src);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Mul) {
            VM_REF(dst, c->a);
            VM_REF(src, c->b);
            AddSubMul(OpMul, dst, src);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Arith) {
            // Div and the int-only operations on an int target; a float Div and the rest go to Step.
            VM_REF(dst, c->a);
            VM_REF(src, c->b);
            if (dst->type != TypeInt) {
                if (c->sub == OpDiv) goto slow;
                VM_NEXT(1, c + 1); // int-only operations leave other types alone
            }
            const int64_t result = IntOp(c->sub, dst->number, ValueToInt(*src));
            if (result == kIntOpFailed) goto slow;
            PutTypeNumber(dst, TypeInt, int32_t(result));
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Unary) {
            VM_REF(dst, c->a);
            if (dst->type == TypeInt) {
                dst->number = int32_t(IntUnary(c->sub, uint32_t(dst->number)));
            } else if (c->sub != OpNot) {
                const float a = dst->Float();
                dst->SetFloat(c->sub == OpNeg ? -a : c->sub == OpInc ? a + 1.0f : a - 1.0f);
            }
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Jmp) {
            VM_NEXT(1, c->to);
        }

        VM_CASE(JmpCompare) {
            // The loop's jump back to its condition goes straight to the condition's handler.
            spare -= 1;
            c = c->to;
            if (spare < 1 - kBias) goto out;
            // The condition's own handler (CompareBranch or CompareLocal).
#if VAEL_VM_THREADED
            goto* c->go[Sync];
#else
        handler = c->op;
        goto dispatch;
#endif
        }

        VM_CASE(Jump) {
            VM_REF(a, c->a);
            VM_REF(b, c->b);
            VM_NEXT(1, VmCompare(c->sub, a, b) ? c->to : c + 1);
        }

        VM_CASE(Push) {
            VM_REF(src, c->a);
            if (uint32_t(top) >= size) goto slow;
            SScriptValue* const slot = stack + top;
            if (src->type != TypeString && slot->text == nullptr) {
                CopyTypeNumber(slot, src);
                slot->offsetIndex = src->offsetIndex;
            } else if (slot != src) {
                slot->CopyFrom(*src);
            }
            ++top;
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Pop) {
            VM_REF(dst, c->a);
            if (top <= 0 || uint32_t(top) > size) goto slow;
            --top;
            PopInto(dst, stack + top);
            VM_NEXT(1, c + 1);
        }

        // A frame a call or a return has just checked to lie within the stack (setFrame's test is then
        // known).
#define VM_FRAME_INSIDE(f)                                                                                   \
    do {                                                                                                     \
        frame = (f);                                                                                         \
        floor = int64_t(frame) * int64_t(sizeof(SScriptValue));                                              \
    } while (0)

        VM_CASE(Call) {
            const int64_t newTop = int64_t(top) + c->target2;
            if (top < 0 || newTop > int64_t(size)) goto slow;
            SScriptValue& returnAddress = stack[top];
            if (returnAddress.text != nullptr) ReleaseTextCold(&returnAddress);
            returnAddress.type = TypeInstrIndex;
            returnAddress.number = c->self + 1;
            returnAddress.offsetIndex = 0;
            SScriptValue& marker = stack[newTop - 1];
            if (marker.text != nullptr) ReleaseTextCold(&marker);
            marker.type = TypeFrameMarker;
            marker.number = c->sub;
            marker.offsetIndex = frame;
            top = int32_t(newTop);
            VM_FRAME_INSIDE(top);
            if (t.invoked) ++t.invokeDepth;
            VM_NEXT(1, c->to);
        }

        VM_CASE(PushCall) {
            // The pushes and the call, each as its own instruction does it, while they take the common
            // way: a number pushed over an element without a text, and a frame that fits. A push that
            // does not goes to the entry that starts at it.
            if (spare < c->length) VM_SINGLE();
            const int32_t pushes = c->sub2;
            if (uint64_t(uint32_t(top)) + uint32_t(c->grow) > size) VM_SINGLE(); // top below 0 too
            // (In the synchronous copy the elements are found from the first one, and the top of stack
            // is moved once, after them; the frames' copy does better with the top moved at each.)
            SScriptValue* const base = Sync ? stack + top : nullptr;
#define VM_PUSH_ARG(arg, k)                                                                                  \
    do {                                                                                                     \
        const SScriptValue* const src = ref(arg);                                                            \
        SScriptValue* const slot = Sync ? base + (k) : stack + top;                                          \
        if (src == nullptr || src->type == TypeString || slot->text != nullptr) {                            \
            if ((k) == 0) VM_SINGLE();                                                                       \
            if constexpr (Sync) top += (k);                                                                  \
            spare -= (k);                                                                                    \
            c += (k);                                                                                        \
            VM_DISPATCH();                                                                                   \
        }                                                                                                    \
        CopyTypeNumber(slot, src);                                                                           \
        slot->offsetIndex = src->offsetIndex;                                                                \
        if constexpr (!Sync) ++top;                                                                          \
    } while (0)
            VM_PUSH_ARG(c->a, 0);
            if (pushes > 1) {
                VM_PUSH_ARG(c->b, 1);
                if (pushes > 2) {
                    VM_PUSH_ARG(c->c, 2);
                    if (pushes > 3) VM_PUSH_ARG(c->d, 3);
                }
            }
#undef VM_PUSH_ARG
            if constexpr (Sync) top += pushes;
            SScriptValue& returnAddress = stack[top];
            SScriptValue& marker = stack[top + c->target2 - 1];
            if (returnAddress.text != nullptr) ReleaseTextCold(&returnAddress);
            PutTypeNumberWord(&returnAddress, c->callReturn);
            returnAddress.offsetIndex = 0;
            if (marker.text != nullptr) ReleaseTextCold(&marker);
            PutTypeNumberWord(&marker, c->callMarker);
            marker.offsetIndex = frame;
            top += c->target2;
            VM_FRAME_INSIDE(top);
            if (t.invoked) ++t.invokeDepth;
            VM_NEXT(pushes + 1, c->to);
        }

        // The argument's pushes, pops and operation, the plain push and the call, as one-at-a-time
        // execution leaves them, when they all take the common way: ints to operate on, no text in a
        // place written, an operation that cannot fail, operands below the elements the run writes (the
        // stack elements among them below floorTop, the locals below the frame) and a frame that fits.
        // Anything else goes to the entry of the first instruction alone, before anything changed. The
        // element T1 was popped from is overwritten by the plain push or the return address, so it is
        // not written. One handler per place of the plain push, so that each finds its elements at once.
        // The operation's operands are in a and b, the plain push's in e; when the plain push comes first
        // the two swap (a is what the first instruction alone reads).
#define VM_PAIR_CALL(EXTRA)                                                                                  \
    VM_PAIR_CALL_OF(EXTRA, ref((EXTRA) == kPairCallPre ? c->e : c->a), ref(c->b),                            \
                    ref((EXTRA) == kPairCallPre ? c->a : c->e))
        // (A, B and E find the operation's operands and the plain push's.)
#define VM_PAIR_CALL_OF(EXTRA, A, B, E)                                                                      \
    do {                                                                                                     \
        constexpr int32_t pushes = (EXTRA) != 0 ? 2 : 1;                                                     \
        constexpr int32_t length = (EXTRA) != 0 ? 8 : 7; /* the entry's */                                   \
        if (spare < length) VM_SINGLE();                                                                     \
        if (uint32_t(top) - uint32_t(c->floorTop) > uint32_t(c->topSpan) || top < frame) VM_SINGLE();        \
        const SScriptValue* const a = A;                                                                     \
        const SScriptValue* const b = B;                                                                     \
        if (a == nullptr || b == nullptr || a->type != TypeInt || b->type != TypeInt) VM_SINGLE();           \
        const SScriptValue* e = nullptr;                                                                     \
        if ((EXTRA) != 0) {                                                                                  \
            e = E;                                                                                           \
            if (e == nullptr || e->type == TypeString) VM_SINGLE();                                          \
        }                                                                                                    \
        SScriptValue* const base = stack + top;                                                              \
        SScriptValue* const t1 = c->c.at;                                                                    \
        SScriptValue* const t0 = c->d.at;                                                                    \
        SScriptValue* const s0 = base + ((EXTRA) == kPairCallPre ? 1 : 0);                                   \
        SScriptValue* const ex = base + ((EXTRA) == kPairCallPre ? 0 : 1);                                   \
        SScriptValue* const returnAddress = base + pushes; /* ex itself where there is no plain push */      \
        SScriptValue* const marker = base + (c->grow - 1);                                                   \
        if ((uintptr_t(s0->text) | uintptr_t(ex->text) | uintptr_t(t0->text) | uintptr_t(t1->text) |         \
             uintptr_t((EXTRA) != 0 ? returnAddress->text : nullptr) | uintptr_t(marker->text)) != 0)        \
            VM_SINGLE();                                                                                     \
        const int32_t an = a->number, ao = a->offsetIndex;                                                   \
        const int32_t bn = b->number, bo = b->offsetIndex;                                                   \
        const int64_t result = IntOpAddSubFirst(c->pairSub, an, bn);                                         \
        if (result == kIntOpFailed) VM_SINGLE();                                                             \
        if ((EXTRA) == kPairCallPre) {                                                                       \
            CopyTypeNumber(ex, e);                                                                           \
            ex->offsetIndex = e->offsetIndex;                                                                \
        }                                                                                                    \
        PutIntValue(t1, bn, bo);                                                                             \
        PutIntValue(t0, int32_t(result), ao);                                                                \
        PutIntValue(s0, int32_t(result), ao);                                                                \
        if ((EXTRA) == kPairCallPost) {                                                                      \
            /* Read only now: it may be one of the temporaries. */                                           \
            CopyTypeNumber(ex, e);                                                                           \
            ex->offsetIndex = e->offsetIndex;                                                                \
        }                                                                                                    \
        PutTypeNumberWord(returnAddress, c->callReturn);                                                     \
        returnAddress->offsetIndex = 0;                                                                      \
        PutTypeNumberWord(marker, c->callMarker);                                                            \
        marker->offsetIndex = frame;                                                                         \
        top += c->grow;                                                                                      \
        VM_FRAME_INSIDE(top);                                                                                \
        if (t.invoked) ++t.invokeDepth;                                                                      \
        VM_NEXT(length, c->to);                                                                              \
    } while (0)

        // PairCall and PairCallPre whose operation is on a local and an operand with a decoded address,
        // the plain push's too (as "f(n - 1)" and "g(...) + f(n - 2)" compile): their operands found
        // without telling kinds apart. A local outside the stack goes on to the general handler, which
        // follows each.
        VM_CASE(PairCallLocal) {
            const int64_t offset = c->a.local + floor;
            if (offset >= 0)
                VM_PAIR_CALL_OF(0, VmKnown(VmAtByteOffset(stack, offset)), VmKnown(c->b.at), nullptr);
        }
#if !VAEL_VM_THREADED
        [[fallthrough]];
#endif
        VM_CASE(PairCall) {
            VM_PAIR_CALL(0);
        }
        VM_CASE(PreCallLocal) {
            const int64_t offset = c->e.local + floor;
            if (offset >= 0)
                VM_PAIR_CALL_OF(kPairCallPre, VmKnown(VmAtByteOffset(stack, offset)), VmKnown(c->b.at),
                                VmKnown(c->a.at));
        }
#if !VAEL_VM_THREADED
        [[fallthrough]];
#endif
        VM_CASE(PairCallPre) {
            VM_PAIR_CALL(kPairCallPre);
        }
        VM_CASE(PairCallPost) {
            VM_PAIR_CALL(kPairCallPost);
        }
#undef VM_PAIR_CALL
#undef VM_PAIR_CALL_OF

        VM_CASE(PopRet) {
            if (spare < 2) VM_SINGLE();                  // (the entry's length)
            if (uint32_t(top) - 1u >= size) VM_SINGLE(); // top outside 1..size
            SScriptValue* const dst = ref(c->a);
            if (dst == nullptr) VM_SINGLE();
            --top;
            PopInto(dst, stack + top);
            spare -= 1;
            c += 1; // the Ret's own entry
            goto ret_body;
        }

        VM_CASE(Ret) {
        ret_body:
            // Everything is checked before anything changes; what Step would stop the thread for goes to it.
            // c is the Ret's own entry, which names the function the return most likely leaves: when the
            // frame marker is that function's, its sizes are there; else they are looked up.
            if (uint32_t(top) - 1u >= size) goto slow; // top outside 1..size
            SScriptValue& popped = stack[top - 1];
            int64_t at, newTop;
            if (TypeNumberWordOf(&popped) == c->retMarker && top >= c->ret.retDrop) [[likely]] {
                // The frame's bottom is within the stack, and the return address above it.
                end = true; // a frame marker
                at = int64_t(top) - c->ret.retAt;
                newTop = int64_t(top) - c->ret.retDrop;
            } else {
                end = popped.type == TypeFrameMarker; // (Step sets it again if it takes the return)
                if (t.codeFunctionCount == 0) goto slow;
                const SScriptFunc& fn =
                    t.functions.data()[popped.number >= 0 && popped.number < t.codeFunctionCount
                                           ? size_t(popped.number)
                                           : 0];
                at = int64_t(top - 1) - fn.localDataSize - 1;
                newTop = int64_t(top - 1) - fn.stackFrameSize;
                if (at < 0) at += frame;
                if (uint64_t(at) >= size || newTop < 0) goto slow;
            }
            if (uint32_t(popped.offsetIndex) > size) goto slow;
            if (uint32_t(stack[at].number) > t.codeInstructionCount) goto slow; // a return outside the code
            if (popped.text != nullptr) ReleaseTextCold(&popped);
            const int32_t back = stack[at].number;
            top = int32_t(newTop);
            frame = popped.offsetIndex;
            if (t.invoked && --t.invokeDepth <= 0) {
                t.invokeDepth = 0;
                t.invoked = 0;
                t.started = 0; // the running count stays as it is
                syncHere = INT32_MAX;
            }
            c = back == c->self ? c + 1 : code + back;
            // (The return's tick is taken off where the way goes on: once with the tick passed below.)
            if (Sync && top >= syncHere) {
                // A return inside the host's synchronous call that leaves the called frame standing:
                // the call would at once start another Run of this thread, whose first pass comes two
                // ticks on (the Run's start tick and the pass's own). The thread runs on here instead,
                // with that tick passed and not counted as an instruction.
                // (The return address was checked to lie inside the code above.)
                spare -= 2;
                stepped += 1;
                VM_FRAME_INSIDE(frame);
                VM_DISPATCH();
            }
            // The scheduler looks again after every return.
            spare -= 1;
            goto out;
        }

        VM_CASE(CompareLocal) {
            // A condition whose first operand is a local and whose second has a decoded address (a
            // global, a constant or the return register), with its temporaries and B's element (when B is
            // one) below the elements it writes, flags that are the plain ints 0 and 1, and no loop runner
            // to try: decoding found all of that, so only the top of stack (against the span decoding
            // found), the ticks and the local's place are tested here; the general handler takes what
            // fails, and does what this does as its way with the temporaries below.
            const int64_t offset = c->a.local + floor;
            if (spare < kVmCompareLength || uint32_t(top) - uint32_t(c->floorTop) > uint32_t(c->topSpan) ||
                offset < 0)
                goto compare_branch;
            const SScriptValue* const a = VmAtByteOffset(stack, offset);
            const SScriptValue* const b = c->b.at;
            SScriptValue* const s0 = stack + top;
            SScriptValue* const s1 = s0 + 1;
            SScriptValue* const t1 = c->c.at;
            SScriptValue* const t0 = c->d.at;
            if (a->type != TypeInt || b->type != TypeInt) VM_SINGLE();
            if ((uintptr_t(s0->text) | uintptr_t(s1->text) | uintptr_t(t0->text) | uintptr_t(t1->text)) != 0)
                ReleaseTextsCold(s0, s1, t0, t1);
            const int32_t an = a->number;
            const int32_t bn = b->number, bo = b->offsetIndex;
            const bool taken = VmMaskCompare(c->mask, an, bn);
            PutIntValue(s1, bn, bo);
            PutIntValue(t1, bn, bo);
            PutIntValue(s0, int32_t(taken), 0);
            PutIntValue(t0, int32_t(taken), 0);
            if (taken)
                VM_NEXT(8, c->to2);
            else
                VM_NEXT(9, c->to);
        }

        VM_CASE(CompareBranch) {
        compare_branch:
            if (spare < c->length) VM_SINGLE();
            if (uint32_t(top) + 2 > size || top < 0) VM_SINGLE();
            // A loop of plain statements goes to the plain runner when many ticks are left (its passes take
            // less time) or when the loop runner does not take it; any other loop the loop runner takes
            // goes to that one (cheaper to enter, which counts in a frame's few hundred ticks).
            if (c->runner) {
                const bool plainLoop =
                    (c->loop == 0 || spare >= kVmPlainRunnerTicks - kBias) && c->plainLoop > 0 &&
                    top >= c->floorTop;
                if (plainLoop || (c->loop > 0 && VmLoopWorthRunning(t.loops[size_t(c->loop - 1)]))) {
                    const VmLoopEnd run =
                        plainLoop ? VmRunPlainLoop(code, c->self, stack, size, top, frame, t.operands.data(),
                                                   &t.returnRegister, spare + kBias,
                                                   VmLocalLowest(stack, size, frame, t.functions.data(),
                                                                 t.codeFunctionCount))
                                  : VmRunLoop(t.loops[size_t(c->loop - 1)], 0, stack, size, top, frame,
                                              &t.returnRegister, spare + kBias,
                                              VmLocalLowest(stack, size, frame, t.functions.data(),
                                                            t.codeFunctionCount));
                    if (run.ran) {
                        if (!plainLoop) VmLoopCountRun(t.loops[size_t(c->loop - 1)], spare + kBias, run.left);
                        spare = run.left - kBias;
                        top = run.top;
                        if (c->loop > 0) t.loops[size_t(c->loop - 1)].resumeRefused = 0;
                        if (run.ip != c->self) {
                            c = code + run.ip;
                            VM_DISPATCH();
                        }
                        // Back at the condition: it runs here unless the ticks are spent.
                        if (spare < 1 - kBias) goto out;
                        if (spare < c->length) VM_SINGLE();
                    }
                }
            }
            if (c->floorTop > 0 && top >= c->floorTop) {
                // The temporaries lie below the two elements: only what the run leaves behind is
                // written. The first element and T0 end with the flag, the second element and T1
                // with b.
                VM_REF(a, c->a);
                VM_REF(b, c->b);
                SScriptValue* const s0 = stack + top;
                SScriptValue* const s1 = s0 + 1;
                SScriptValue* const t1 = c->c.at;
                SScriptValue* const t0 = c->d.at;
                if (a->type != TypeInt || (b != s0 && b->type != TypeInt)) VM_SINGLE();
                // The numbers are read only after the texts are gone (releasing a text leaves an int's
                // fields as they are): nothing read before the out-of-line call has to outlive it.
                if ((uintptr_t(s0->text) | uintptr_t(s1->text) | uintptr_t(t0->text) | uintptr_t(t1->text)) !=
                    0)
                    ReleaseTextsCold(s0, s1, t0, t1);
                const int32_t an = a->number, ao = a->offsetIndex;
                const int32_t bn = b != s0 ? b->number : an, bo = b != s0 ? b->offsetIndex : ao;
                const bool taken = VmMaskCompare(c->mask, an, bn);
                const SScriptValue& flag = VmPutCompared(taken, bn, bo, s0, s1, t1, t.operands.data(), c->e);
                PutIntValue(t0, flag.number, flag.offsetIndex);
                if (taken)
                    VM_NEXT(8, c->to2);
                else
                    VM_NEXT(9, c->to);
            }
            VM_REF(a, c->a);
            VM_REF(b, c->b);
            VM_REF(t1, c->c);
            VM_REF(t0, c->d);
            SScriptValue* const s0 = stack + top;
            SScriptValue* const s1 = s0 + 1;
            if (a->type != TypeInt || (b != s0 && b->type != TypeInt)) VM_SINGLE();
            // The two pushes and pops, in order (any of the places may coincide).
            PutIntFrom(s0, a);
            PutIntFrom(s1, b);
            PopInto(t1, s1);
            PopInto(t0, s0);
            const bool taken = VmCompare(c->sub, t0, t1);
            const SScriptValue& flag = t.operands.data()[taken ? c->e.aux : c->e.index];
            PutIntFrom(s0, &flag);
            PopInto(t0, s0);
            // True: Jcc, Push 1, Pop, JE not taken. False: Jcc, Push 0, Jmp, Pop, JE taken.
            if (taken)
                VM_NEXT(8, c->to2);
            else
                VM_NEXT(9, c->to);
        }

        VM_CASE(PushUnary) {
            // Push X; Pop Y; Neg Y (Inc, Dec, Not); Push Y: the element and Y end with the operator's
            // result on X, when X is an int and neither has a text to release.
            if (spare < 4 || uint32_t(top) >= size) VM_SINGLE();
            VM_REF(src, c->a);
            VM_REF(y, c->b);
            SScriptValue* const slot = stack + top;
            if (src->type != TypeInt || ((uintptr_t(slot->text) | uintptr_t(y->text)) != 0)) VM_SINGLE();
            const int32_t n = int32_t(IntUnary(c->sub, uint32_t(src->number))), o = src->offsetIndex;
            PutIntValue(slot, n, o);
            PutIntValue(y, n, o);
            top += 1;
            VM_NEXT(4, c + 4);
        }

        VM_CASE(CompareFlag) {
            // A comparison's flag pushed: the elements s0 and s1 hold the left and the right operand once
            // they are pushed (A, B or both here, by sub2). True: Jcc, Push 1 (a tick less than false: Jcc,
            // Push 0, Jmp); the way goes on at the same place. Tested (pairSub), the flag is then popped
            // into T0 and the way goes on past the test or, where it is 0, at the test's label: 2 ticks more.
            if (spare < c->length) VM_SINGLE();
            const int32_t pushes = c->sub2;
            const int32_t low = top - 2 + pushes;
            if (low < 0 || uint32_t(low) + 2 > size) VM_SINGLE();
            SScriptValue* const s0 = stack + low;
            SScriptValue* const s1 = s0 + 1;
            const SScriptValue* a = s0;
            const SScriptValue* b = s1;
            if (pushes == 2) {
                a = ref(c->a);
                if (a == nullptr) goto slow;
            }
            if (pushes != 0) {
                b = ref(c->b);
                if (b == nullptr) goto slow;
            }
            if (a->type != TypeInt || b->type != TypeInt) VM_SINGLE();
            if (c->floorTop > 0 && low >= c->floorTop && (pushes < 2 || b != s0)) {
                // The temporaries lie apart below the elements, B not where A is pushed: the operands are
                // read before anything is written, and only what the run leaves behind is written.
                SScriptValue* const t1 = c->c.at;
                SScriptValue* const t0 = c->d.at;
                if (((uintptr_t(s0->text) | uintptr_t(s1->text)) |
                     (uintptr_t(t0->text) | uintptr_t(t1->text))) == 0) {
                    const int32_t an = a->number, ao = a->offsetIndex;
                    const int32_t bn = b->number, bo = b->offsetIndex;
                    const bool taken = VmMaskCompare(c->mask, an, bn);
                    const SScriptValue& flag =
                        VmPutCompared(taken, bn, bo, s0, s1, t1, t.operands.data(), c->e);
                    if (c->pairSub == 0) {
                        PutIntValue(t0, an, ao);
                        top = low + 1;
                        VM_NEXT(c->length - int32_t(taken), c->to2);
                    }
                    PutIntValue(t0, flag.number, flag.offsetIndex);
                    top = low;
                    VM_NEXT(c->length - int32_t(taken), taken ? c->to2 : c->to);
                }
            }
            // The pushes and pops one after the other (any of the places may coincide).
            VM_REF(t1, c->c);
            VM_REF(t0, c->d);
            if (pushes == 2) PutIntFrom(s0, a);
            if (pushes != 0) PutIntFrom(s1, b);
            PopInto(t1, s1);
            PopInto(t0, s0);
            const bool taken = VmCompare(c->sub, t0, t1);
            PutIntFrom(s0, &t.operands.data()[taken ? c->e.aux : c->e.index]);
            top = low + 1;
            if (c->pairSub == 0) VM_NEXT(c->length - int32_t(taken), c->to2);
            PopInto(t0, s0);
            top = low;
            VM_NEXT(c->length - int32_t(taken), taken ? c->to2 : c->to);
        }

        VM_CASE(LogicFlag) {
            // && (sub JE) or || (JNE) of the two elements on top: the first jump taken (its left operand
            // 0 for &&, not 0 for ||) pushes the second flag after 4 ticks, the second after 5; neither, the
            // first flag after 6. Then, with pairSub, the flag popped and tested (2 ticks more).
            if (spare < c->length || top < 2 || uint32_t(top) > size) VM_SINGLE();
            VM_REF(t1, c->c);
            VM_REF(t0, c->d);
            SScriptValue* const s0 = stack + top - 2;
            SScriptValue* const s1 = s0 + 1;
            if (s0->type != TypeInt || s1->type != TypeInt) VM_SINGLE();
            PopInto(t1, s1);
            PopInto(t0, s0);
            // (t0 and t1 may be one place: the second pop wins, and the jumps read it twice.)
            const bool jumpOn = c->sub == OpJE;
            const int32_t ticks = (t0->number == 0) == jumpOn ? 4 : (t1->number == 0) == jumpOn ? 5 : 6;
            PutIntFrom(s0, &t.operands.data()[ticks == 6 ? c->e.index : c->e.aux]);
            top -= 1;
            if (c->pairSub == 0) VM_NEXT(ticks, c->to2);
            top -= 1;
            PopInto(t0, s0);
            VM_NEXT(ticks + 2, t0->number == 0 ? c->to : c->to2);
        }

        VM_CASE(NotFlag) {
            // ! of the element on top: 0 pushes 1 after 3 ticks, anything else 0 after 4; then, with
            // pairSub, the flag popped and tested (2 ticks more).
            if (spare < c->length || top < 1 || uint32_t(top) > size) VM_SINGLE();
            VM_REF(t0, c->d);
            SScriptValue* const s0 = stack + top - 1;
            if (s0->type != TypeInt) VM_SINGLE();
            PopInto(t0, s0);
            const bool zero = t0->number == 0;
            PutIntFrom(s0, &t.operands.data()[zero ? c->e.aux : c->e.index]);
            if (c->pairSub == 0) VM_NEXT(zero ? 3 : 4, c->to2);
            top -= 1;
            PopInto(t0, s0);
            VM_NEXT(zero ? 5 : 6, t0->number == 0 ? c->to : c->to2);
        }

        // PairOp's way with its temporaries below the elements the run writes, with a and b found. The
        // numbers are read only after the texts are gone (releasing a text leaves an int's fields as they
        // are): nothing read before the out-of-line call has to outlive it.
#define VM_PAIR_OP_BELOW()                                                                                   \
    do {                                                                                                     \
        SScriptValue* const s0 = stack + top;                                                                \
        SScriptValue* const s1 = s0 + 1;                                                                     \
        SScriptValue* const t1 = c->c.at;                                                                    \
        SScriptValue* const t0 = c->d.at;                                                                    \
        if (a->type != TypeInt || (b != s0 && b->type != TypeInt)) VM_SINGLE();                              \
        if ((uintptr_t(s0->text) | uintptr_t(s1->text) | uintptr_t(t0->text) | uintptr_t(t1->text)) != 0)    \
            ReleaseTextsCold(s0, s1, t0, t1);                                                                \
        const int32_t an = a->number, ao = a->offsetIndex;                                                   \
        const int32_t bn = b != s0 ? b->number : an, bo = b != s0 ? b->offsetIndex : ao;                     \
        PutIntValue(s1, bn, bo);                                                                             \
        PutIntValue(t1, bn, bo);                                                                             \
        const int64_t result = IntOpAddSubFirst(c->sub, an, bn);                                             \
        if (result == kIntOpFailed) {                                                                        \
            PutIntValue(s0, an, ao);                                                                         \
            PutIntValue(t0, an, ao);                                                                         \
            spare -= 4;                                                                                      \
            c += 4;                                                                                          \
            goto slow;                                                                                       \
        }                                                                                                    \
        PutIntValue(t0, int32_t(result), ao);                                                                \
        if (c->length == 6) {                                                                                \
            PutIntValue(s0, int32_t(result), ao);                                                            \
            ++top;                                                                                           \
            VM_NEXT(6, c + 6);                                                                               \
        }                                                                                                    \
        PutIntValue(s0, an, ao);                                                                             \
        VM_NEXT(5, c + 5);                                                                                   \
    } while (0)

        VM_CASE(PairOpLocals) {
            // Both operands are locals: one test finds them both within the stack (a frame outside it
            // fails it too); PairOp takes what this form leaves.
            if (spare < c->length || uint32_t(top) + 2 > size || top < 0 || c->floorTop <= 0 ||
                top < c->floorTop || ((c->a.local + floor) | (c->b.local + floor)) < 0)
                goto pair_op;
            SScriptValue* const a = VmAtByteOffset(stack, c->a.local + floor);
            SScriptValue* const b = VmAtByteOffset(stack, c->b.local + floor);
            VM_PAIR_OP_BELOW();
        }

        VM_CASE(PairOp) {
        pair_op:
            if (spare < c->length) VM_SINGLE();
            if (uint32_t(top) + 2 > size || top < 0) VM_SINGLE();
            if (c->floorTop > 0 && top >= c->floorTop) {
                // As in CompareBranch: the second element and T1 end with b, T0 with the result, the
                // first element with a or, pushed again, the result.
                VM_REF(a, c->a);
                VM_REF(b, c->b);
                VM_PAIR_OP_BELOW();
            }
            VM_REF(a, c->a);
            VM_REF(b, c->b);
            VM_REF(t1, c->c);
            VM_REF(t0, c->d);
            SScriptValue* const s0 = stack + top;
            SScriptValue* const s1 = s0 + 1;
            if (a->type != TypeInt || (b != s0 && b->type != TypeInt)) VM_SINGLE();
            PutIntFrom(s0, a);
            PutIntFrom(s1, b);
            PopInto(t1, s1);
            PopInto(t0, s0);
            const int64_t result = IntOpAddSubFirst(c->sub, t0->number, t1->number);
            if (result == kIntOpFailed) {
                // The pushes and pops are done; Step reports the operation's fault at its own instruction.
                spare -= 4;
                c += 4;
                goto slow;
            }
            PutTypeNumber(t0, TypeInt, int32_t(result));
            if (c->length == 6) {
                // Push T0: the element the first push used, its text moved away by the pop.
                PushIntResult(s0, t0);
                ++top;
                VM_NEXT(6, c + 6);
            }
            VM_NEXT(5, c + 5);
        }

        VM_CASE(PopPairOp) {
            if (spare < c->length) VM_SINGLE();
            if (top < 2 || uint32_t(top) > size) VM_SINGLE();
            VM_REF(t1, c->c);
            VM_REF(t0, c->d);
            SScriptValue* const s1 = stack + top - 1;
            SScriptValue* const s0 = s1 - 1;
            if (s1->type != TypeInt || s0->type != TypeInt) VM_SINGLE();
            PopInto(t1, s1);
            PopInto(t0, s0);
            top -= 2;
            const int64_t result = IntOpAddSubFirst(c->sub, t0->number, t1->number);
            if (result == kIntOpFailed) {
                spare -= 2;
                c += 2;
                goto slow;
            }
            PutTypeNumber(t0, TypeInt, int32_t(result));
            if (c->length == 4) {
                PushIntResult(s0, t0);
                ++top;
                VM_NEXT(4, c + 4);
            }
            VM_NEXT(3, c + 3);
        }

        VM_CASE(PairMov) {
            if (spare < c->length) VM_SINGLE();
            if (uint32_t(top) + 2 > size || top < 0) VM_SINGLE();
            VM_REF(a, c->a);
            VM_REF(b, c->b);
            VM_REF(x, c->c);
            VM_REF(y, c->d);
            {
                SScriptValue* const s0 = stack + top;
                SScriptValue* const s1 = s0 + 1;
                VmCopyValue(s0, a);
                VmCopyValue(s1, b);
                PopInto(x, s1);
                PopInto(y, s0);
            }
            // The store's place is found only now, as it may be indexed by what was just popped.
            spare -= 4;
            const SVmArg& store = c->e;
            c += 4;
            VM_REF(dst, store);
            VmCopyValue(dst, x);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(PopMov) {
            if (spare < c->length) VM_SINGLE();
            if (top <= 0 || uint32_t(top) > size) VM_SINGLE();
            VM_REF(x, c->a);
            --top;
            PopInto(x, stack + top);
            spare -= 1;
            const SVmArg& store = c->b;
            c += 1;
            VM_REF(dst, store);
            VmCopyValue(dst, x);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(PushPop) {
            if (spare < 2) VM_SINGLE(); // (the entry's length)
            if (uint32_t(top) >= size) VM_SINGLE();
            VM_REF(src, c->a);
            VM_REF(dst, c->b);
            SScriptValue* const slot = stack + top;
            if (src->type != TypeString && slot->text == nullptr && dst->text == nullptr) {
                // A number: the element and the variable both end up holding it.
                const int32_t type = src->type, number = src->number, offsetIndex = src->offsetIndex;
                PutTypeNumber(slot, type, number);
                PutTypeNumber(dst, type, number);
                slot->offsetIndex = dst->offsetIndex = offsetIndex;
            } else {
                if (slot != src) slot->CopyFrom(*src);
                PopInto(dst, slot);
            }
            if (c->sub2 == kThenRet && spare > 2 - kBias) {
                // "return X;": the Ret that follows is run from here.
                spare -= 2;
                c += 2;
                goto ret_body;
            }
            VM_NEXT(2, c + 2);
        }

        // PushPairOp with the temporaries at their decoded addresses, the temporaries and B stack elements
        // below the two elements it writes (when they are elements; a local lies below the frame) and the
        // temporaries apart: decoding found that, so only the top of stack, the ticks, the types and the
        // texts are tested here, and B's place by the handler. The elements and temporaries hold no text,
        // and the operation succeeds; else PushPairOp's own way takes it. One handler for B at its decoded
        // address, one for B a local (found as B, with ABOVE the test that the elements lie above it).
#define VM_PUSH_PAIR_OP_KNOWN(B, ABOVE)                                                                      \
    do {                                                                                                     \
        if (spare >= c->length && top > c->floorTop && (ABOVE) && uint32_t(top) < size) {                    \
            const SScriptValue* const b = (B);                                                               \
            SScriptValue* const t1 = c->c.at;                                                                \
            SScriptValue* const t0 = c->d.at;                                                                \
            SScriptValue* const s1 = stack + top;                                                            \
            SScriptValue* const s0 = s1 - 1;                                                                 \
            if (b->type == TypeInt && s0->type == TypeInt &&                                                 \
                ((uintptr_t(s0->text) | uintptr_t(s1->text)) |                                               \
                 (uintptr_t(t0->text) | uintptr_t(t1->text))) == 0) {                                        \
                const int32_t an = s0->number, ao = s0->offsetIndex;                                         \
                const int32_t bn = b->number, bo = b->offsetIndex;                                           \
                const int64_t result = IntOpAddSubFirst(c->sub, an, bn);                                     \
                if (result != kIntOpFailed) {                                                                \
                    PutIntValue(s1, bn, bo);                                                                 \
                    PutIntValue(t1, bn, bo);                                                                 \
                    PutIntValue(t0, int32_t(result), ao);                                                    \
                    if (c->length == 5) {                                                                    \
                        PutIntValue(s0, int32_t(result), ao);                                                \
                        VM_NEXT(5, c + 5);                                                                   \
                    }                                                                                        \
                    top -= 1;                                                                                \
                    VM_NEXT(4, c + 4);                                                                       \
                }                                                                                            \
            }                                                                                                \
        }                                                                                                    \
    } while (0)

        VM_CASE(PushPairOpLocal) {
            const int64_t offset = c->b.local + floor;
            if (offset >= 0) VM_PUSH_PAIR_OP_KNOWN(VmAtByteOffset(stack, offset), top > frame);
            goto push_pair_op;
        }

        VM_CASE(PushPairOpAt) {
            VM_PUSH_PAIR_OP_KNOWN(c->b.at, true);
        }
#if !VAEL_VM_THREADED
        [[fallthrough]];
#endif
#undef VM_PUSH_PAIR_OP_KNOWN

        VM_CASE(PushPairOp) {
        push_pair_op:
            if (spare < c->length) VM_SINGLE();
            if (top < 1 || uint32_t(top) >= size) VM_SINGLE();
            VM_REF(b, c->b);
            VM_REF(t1, c->c);
            VM_REF(t0, c->d);
            SScriptValue* const s1 = stack + top;
            SScriptValue* const s0 = s1 - 1;
            if (b->type != TypeInt || s0->type != TypeInt) VM_SINGLE();
            PutIntFrom(s1, b);
            PopInto(t1, s1);
            PopInto(t0, s0);
            const int64_t result = IntOpAddSubFirst(c->sub, t0->number, t1->number);
            if (result == kIntOpFailed) {
                top -= 1;
                spare -= 3;
                c += 3;
                goto slow;
            }
            PutTypeNumber(t0, TypeInt, int32_t(result));
            if (c->length == 5) {
                PushIntResult(s0, t0);
                VM_NEXT(5, c + 5);
            }
            top -= 1;
            VM_NEXT(4, c + 4);
        }

        // Push src; Pop y; then the operation on other and y, once the three are found (the body of
        // PushPopOp and of PushPopOpAt, which find them in their own ways).
#define VM_PUSH_POP_OP(src, y, other)                                                                        \
    do {                                                                                                     \
        SScriptValue* const slot = stack + top;                                                              \
        if ((src)->type == TypeInt && slot->text == nullptr && (y)->text == nullptr) {                       \
            const int32_t number = (src)->number, offsetIndex = (src)->offsetIndex;                          \
            PutTypeNumber(slot, TypeInt, number);                                                            \
            PutTypeNumber((y), TypeInt, number);                                                             \
            slot->offsetIndex = (y)->offsetIndex = offsetIndex;                                              \
            if (c->sub == OpAdd && (other)->type == TypeInt) {                                               \
                PutTypeNumber((other), TypeInt, int32_t(uint32_t((other)->number) + uint32_t(number)));      \
                VM_NEXT(3, c + 3);                                                                           \
            }                                                                                                \
            if (c->sub == OpMov && (other)->text == nullptr) {                                               \
                PutTypeNumber((other), TypeInt, number);                                                     \
                (other)->offsetIndex = offsetIndex;                                                          \
                VM_NEXT(3, c + 3);                                                                           \
            }                                                                                                \
        } else {                                                                                             \
            if (slot != (src)) slot->CopyFrom(*(src));                                                       \
            PopInto((y), slot);                                                                              \
        }                                                                                                    \
        switch (c->sub) {                                                                                    \
        case OpMov:                                                                                          \
            VmCopyValue((other), (y));                                                                       \
            VM_NEXT(3, c + 3);                                                                               \
        case OpAdd:                                                                                          \
        case OpSub:                                                                                          \
        case OpMul:                                                                                          \
            AddSubMul(c->sub, (other), (y));                                                                 \
            VM_NEXT(3, c + 3);                                                                               \
        default:                                                                                             \
            VM_NEXT(3, VmCompare(c->sub, (y), (other)) ? c->to : c + 3);                                     \
        }                                                                                                    \
    } while (0)

        VM_CASE(PushPopOpAt) {
            // PushPopOp with the value pushed and the variable popped into at their decoded addresses
            // (globals, constants or the return register): only the third operand is looked up. What it
            // does not take goes on to PushPopOp's own way, which follows.
            if (spare >= c->length && uint32_t(top) < size) {
                const SScriptValue* const src = c->a.at;
                SScriptValue* const y = c->b.at;
                VM_REF(other, c->c);
                VM_PUSH_POP_OP(src, y, other);
            }
        }
#if !VAEL_VM_THREADED
        [[fallthrough]];
#endif

        VM_CASE(PushPopOp) {
            if (spare < c->length) VM_SINGLE();
            if (uint32_t(top) >= size) VM_SINGLE();
            VM_REF(src, c->a);
            VM_REF(y, c->b);
            VM_REF(other, c->c);
            VM_PUSH_POP_OP(src, y, other);
        }

        VM_CASE(Resume) {
            // Worth it only for more than a few operations: the runner stopped short just before, or the
            // slice is nearly spent.
            SVmLoop& loop = t.loops[size_t(c->resume - 1)];
            // (At a loop's first operation, where it does not start with its condition, the runner is asked
            // again at every pass, as at a condition.)
            if (spare >= kVmResumeTicks - kBias && (!loop.resumeRefused || c->resumeOp == 0) &&
                VmLoopWorthRunning(loop)) {
                const VmLoopEnd run =
                    VmRunLoop(loop, c->resumeOp, stack, size, top, frame, &t.returnRegister, spare + kBias,
                              loop.localArrays ? VmLocalLowest(stack, size, frame, t.functions.data(),
                                                               t.codeFunctionCount)
                                               : INT64_MIN); // (only a local array's elements need it)
                if (run.ran) {
                    VmLoopCountRun(loop, spare + kBias, run.left);
                    loop.resumeRefused = 0;
                    spare = run.left - kBias;
                    c = code + run.ip;
                    top = run.top;
                    VM_DISPATCH();
                }
                // Not again until the runner went round the loop from its condition.
                loop.resumeRefused = 1;
            }
#if VAEL_VM_THREADED
            goto* labels[c->inner];
#else
        handler = c->inner;
        goto dispatch;
#endif
        }

        VM_CASE(CallHost) {
            // The call Step makes, when the thread's cache already names the callback (else Step looks it
            // up): the machine's state written back, the instruction counted and the tick set before the
            // host runs, and after it the same choice as the slow way's between running on and leaving
            // the decision to the scheduler.
            if (t.hostCacheGeneration != hostGeneration || t.hostCache.size() != t.hostNames.size())
                goto slow;
            const int32_t entry = t.hostCache[size_t(c->sub)];
            if (entry < 0) goto slow;
            const ScriptHostCallback callback = hostEntries[size_t(entry)].callback;
            if (callback == nullptr) goto slow;
            const int32_t hostIp = c->self;
            t.instructionPointer = hostIp;
            t.topIndex = top;
            t.frameIndex = frame;
            executed += uint64_t((allowed - kBias - spare) - stepped) + 1;
            stepped = allowed - kBias - spare + 1;
            const uint32_t at = now + uint32_t(allowed - kBias - spare);
            tick = at;
            if (slicePeriod != 0) sliceStart = SliceStartAt(sliceStart, at, slicePeriod);
            const uint32_t sliceBefore = sliceStart;
            const int32_t runningBefore = runningCount;
            const uint32_t generation = t.generation;
            callback(thread);
            spare -= 1;
            // The callback may have unloaded or replaced the thread; its code is then gone.
            if (!t.loaded || t.generation != generation) {
                end = true;
                VM_LEAVE(at);
            }
            if (t.instructionPointer == hostIp) ++t.instructionPointer;
            if (!HostCallKeepsSlice(t, thread, at, sliceBefore, runningBefore, spare + kBias, slicePeriod)) {
                end = false;
                VM_LEAVE(at);
            }
            if (!reloadThread()) {
                end = false;
                VM_LEAVE(at);
            }
            if constexpr (Sync) syncHere = syncHereNow();
            if (uint32_t(ip) > t.codeInstructionCount) goto slow_ip;
            c = code + ip;
            VM_DISPATCH();
        }

        VM_CASE(Concat) {
            // A story's "$" joins: a text or an int appended to a target that holds a text. Anything else
            // (a target of another type, a float, a value without text, a text past the limit) is Step's.
            VM_REF(dst, c->a);
            VM_REF(src, c->b);
            if (dst->type != TypeString || dst->text == nullptr) goto slow;
            char digits[16];
            std::string_view tail;
            if (src->type == TypeString) {
                if (src->text == nullptr) goto slow;
                tail = std::string_view(src->text, TextLength(src->text)); // may be the target's own text
            } else if (src->type == TypeInt) {
                const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, src->number);
                tail = std::string_view(digits, size_t(r.ptr - digits));
            } else {
                goto slow;
            }
            if (TextLength(dst->text) + tail.size() > kMaxTextLength) goto slow;
            dst->AppendText(tail);
            VM_NEXT(1, c + 1);
        }

        VM_CASE(Slow) {
            goto slow;
        }

#if !VAEL_VM_THREADED
    default:
        goto slow;
    }
#endif

slow:
    ip = c->self;
slow_ip : {
    // Step runs the instruction at this tick on the thread's own record.
    t.instructionPointer = ip;
    t.topIndex = top;
    t.frameIndex = frame;
    executed += uint64_t((allowed - kBias - spare) - stepped);
    stepped = allowed - kBias - spare + 1;
    const uint32_t at = now + uint32_t(allowed - kBias - spare);
    tick = at;
    if (slicePeriod != 0) sliceStart = SliceStartAt(sliceStart, at, slicePeriod);
    const int32_t opcode = uint32_t(ip) < t.codeInstructionCount ? t.instructions[size_t(ip)].opcode : -1;
    const uint32_t sliceBefore = sliceStart;
    const int32_t runningBefore = runningCount;
    const bool stepEnd = Step(thread);
    spare -= 1;
    // Pauses, exits and returns change what the scheduler decides; so may a host call, and the host may
    // also have moved the tick on.
    if (stepEnd || opcode == OpPause || opcode == OpExit || opcode == OpRet) {
        end = stepEnd;
        VM_LEAVE(at);
    }
    if (opcode == OpCallHost &&
        !HostCallKeepsSlice(t, thread, at, sliceBefore, runningBefore, spare + kBias, slicePeriod)) {
        end = false;
        VM_LEAVE(at);
    }
    if (!reloadThread()) {
        end = false;
        VM_LEAVE(at);
    }
    if constexpr (Sync) syncHere = syncHereNow();
    if (uint32_t(ip) > t.codeInstructionCount) goto slow_ip;
    c = code + ip;
    VM_DISPATCH();
}

out:
    t.instructionPointer = c->self;
    t.topIndex = top;
    t.frameIndex = frame;
    executed += uint64_t((allowed - kBias - spare) - stepped);
    const uint32_t last = now + uint32_t((allowed - kBias - spare) - 1);
    tick = last;
    // (The frames' copy always has a slice period.)
    if (!Sync || slicePeriod != 0) sliceStart = SliceStartAt(sliceStart, last, slicePeriod);
    VM_LEAVE(last);

#undef VM_FRAME_INSIDE
#undef VM_CASE
#undef VM_DISPATCH
#undef VM_SINGLE
#undef VM_NEXT
#undef VM_REF
#undef VM_PUSH_POP_OP
#undef VM_LEAVE
}

template uint32_t CScriptVm::RunSlice<false>(int32_t, uint32_t, int64_t, uint32_t, bool&);
template uint32_t CScriptVm::RunSlice<true>(int32_t, uint32_t, int64_t, uint32_t, bool&);
