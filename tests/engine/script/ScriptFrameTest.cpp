// Call frames, parameters, locals and arrays, and the rules a thread is stopped for.
#include "ScriptVmFixture.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace scripttest {
namespace {

int32_t g_SeenTop = 0;
void RecordTop(int32_t thread) {
    g_SeenTop = g_Vm->Thread(thread).topIndex;
    g_Vm->ReturnVoid(thread);
}

// The host function runs while F is still in its frame, so g_SeenTop captures the stack top
// mid-call. The top is then compared with the top after F returns.
TEST_F(ScriptVmTest, RetRemovesMarkerLocalsReturnAddressAndParameters) {
    ScriptImageWriter w;
    w.Function("F", 2, 3);
    w.Emit(OpCallHost, {Host("RECORDTOP")});
    w.Emit(OpRet);
    vm->RegisterHostFunction(-1, "RecordTop", RecordTop);
    const int32_t t = Load(w);
    const int32_t base = vm->Thread(t).topIndex;
    vm->PushInt(t, 1);
    vm->PushInt(t, 2);
    ASSERT_EQ(vm->CallFunction(t, "f"), 1);
    // The top inside the call is base plus 2 parameters, 1 return address, 3 locals and 1 marker.
    // With base 0 that is 0 + 2 + 1 + 3 + 1 = 7.
    EXPECT_EQ(g_SeenTop, base + 2 + 1 + 3 + 1);
    EXPECT_EQ(vm->Thread(t).topIndex, base);
    EXPECT_EQ(g_SeenTop - vm->Thread(t).topIndex, 7);
}

TEST_F(ScriptVmTest, ParametersSitBelowTheReturnAddressInPushOrder) {
    ScriptImageWriter w;
    w.Function("SUB", 2, 1); // first parameter at -5, second at -4, the local at -2
    // The local gets the first parameter minus the second: 10 - 3 = 7. That value goes out through
    // the return-value register.
    w.Emit(OpMov, {Var(-2), Var(-5)});
    w.Emit(OpSub, {Var(-2), Var(-4)});
    w.Emit(OpMov, {RetVal(), Var(-2)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    vm->PushInt(t, 10);
    vm->PushInt(t, 3);
    // The name is looked up as "Sub", while the function is declared as "SUB". The call still
    // resolves.
    ASSERT_EQ(vm->CallFunction(t, "Sub"), 1);
    EXPECT_EQ(vm->GetReturnInt(t), 7);
}

// factorial(n): one parameter at -4, one local at -2.
ScriptImageWriter Factorial() {
    ScriptImageWriter w;
    // Each recursion level adds a frame. The stack is sized so that 10 levels fit.
    w.stackSize = 4096;
    w.Function("FACT", 1, 1);
    // Label(3) is the Mov after the first Ret. For n <= 1 the function falls through and returns
    // 1.
    w.Emit(OpJG, {Var(-4), Int(1), Label(3)});
    w.Emit(OpMov, {RetVal(), Int(1)});
    w.Emit(OpRet);
    w.Emit(OpMov, {Var(-2), Var(-4)});
    w.Emit(OpDec, {Var(-2)});
    // n - 1 is pushed as the parameter of the recursive call to function 0, which is FACT itself.
    w.Emit(OpPush, {Var(-2)});
    w.Emit(OpCall, {Func(0)});
    // The callee's result, already in the return value, is multiplied by this frame's n. For n =
    // 10 this unwinds to 3628800.
    w.Emit(OpMul, {RetVal(), Var(-4)});
    w.Emit(OpRet);
    return w;
}

TEST_F(ScriptVmTest, ASynchronousCallReturnsOnlyWhenTheCalledFunctionReturns) {
    const int32_t t = Load(Factorial());
    const int32_t base = vm->Thread(t).topIndex;
    vm->PushInt(t, 10);
    ASSERT_EQ(vm->CallFunction(t, "FACT"), 1);
    EXPECT_EQ(vm->GetReturnInt(t), 3628800);
    EXPECT_EQ(vm->Thread(t).topIndex, base);
    // The flag reads 0 once the outermost synchronous call has returned.
    EXPECT_EQ(vm->SynchronousFlag(), 0);
}

TEST_F(ScriptVmTest, LocalArraysStayInsideTheirFrame) {
    // G(): local a at -2, local array arr[3] declared after it with base -3 (slots -3, -4, -5).
    // The global 0 is the index variable.
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("G", 0, 4);
    w.Emit(OpMov, {Var(-2), Int(77)});
    w.Emit(OpMov, {Var(0), Int(0)});
    // Elem(-3, 0) is indexed by global 0 and runs downward. Index 0, 1 and 2 land on slots -3, -4
    // and -5, so the writes never touch a at -2.
    w.Emit(OpMov, {Elem(-3, 0), Int(10)});
    w.Emit(OpMov, {Var(0), Int(1)});
    w.Emit(OpMov, {Elem(-3, 0), Int(20)});
    w.Emit(OpMov, {Var(0), Int(2)});
    w.Emit(OpMov, {Elem(-3, 0), Int(30)});
    w.Emit(OpMov, {RetVal(), Elem(-3, 0)});
    // The result is arr[2] + a = 30 + 77 = 107.
    w.Emit(OpAdd, {RetVal(), Var(-2)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "G"), 1);
    EXPECT_FALSE(vm->Thread(t).faulted);
    EXPECT_EQ(vm->GetReturnInt(t), 107);              // a kept its value, the frame returned normally
    // G has no parameters. Its frame index was 1 return address + 4 locals + 1 marker = 6 slots
    // above the restored top. The returned slots still hold the array values, because returning
    // does not clear them.
    const int32_t frame = vm->Thread(t).topIndex + 6; // where G's frame index was
    EXPECT_EQ(IntAt(t, frame - 3), 10);
    EXPECT_EQ(IntAt(t, frame - 4), 20);
    EXPECT_EQ(IntAt(t, frame - 5), 30);
}

TEST_F(ScriptVmTest, GlobalArraysRunUpward) {
    ScriptImageWriter w;
    w.globals = 6;
    w.Function("G", 0, 0);
    w.Emit(OpMov, {Var(0), Int(2)});
    // Global arrays run upward: base 3 with index 2 is global 5.
    w.Emit(OpMov, {Elem(3, 0), Str("two")});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "G"), 1);
    EXPECT_STREQ(At(t, 5).text, "two");
}

// GET's local occupies the same slot SET's local used. Entering a frame does not clear it, so GET
// returns SET's 99.
TEST_F(ScriptVmTest, ALocalReadBeforeItIsAssignedHoldsWhatAnEarlierCallLeft) {
    ScriptImageWriter w;
    w.Function("SET", 0, 1);
    w.Emit(OpMov, {Var(-2), Int(99)});
    w.Emit(OpRet);
    w.Function("GET", 0, 1);
    w.Emit(OpMov, {RetVal(), Var(-2)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    vm->CallFunction(t, "SET");
    vm->CallFunction(t, "GET");
    EXPECT_EQ(vm->GetReturnInt(t), 99);
}

TEST_F(ScriptVmTest, CallOfAMissingFunctionIndexUsesTheFirstFunction) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("FIRST", 0, 0);
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpRet);
    w.Function("CALLER", 0, 0);
    w.Emit(OpMov, {Var(0), Int(5)});
    w.Emit(OpCall, {Var(0)}); // a function index taken from a variable: 5 does not exist
    w.Emit(OpRet);
    const int32_t t = Load(w);
    ASSERT_EQ(vm->CallFunction(t, "CALLER"), 1);
    // Index 5 falls back to function 0, FIRST, which increments global 0 from 5 to 6.
    EXPECT_EQ(IntAt(t, 0), 6);
}

// A thread that breaks a rule stops with a message naming it and the instruction; others go on.
struct FaultCase {
    const char* name;
    // Pairs of opcode and operands, emitted in order into F. F has no parameters and no locals.
    std::vector<std::pair<int32_t, std::vector<ScriptOperand>>> code; // function F, no locals
    // The instruction index the fault message must name.
    int32_t faultingInstruction;
    // A fragment that must appear in the fault message.
    const char* reason;
};

class Fault : public ScriptVmTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Fault, StopsOnlyTheOffendingThread) {
    const FaultCase& c = GetParam();
    ScriptImageWriter bad;
    // The bad thread gets a 16-slot stack, so the overflow cases hit the limit quickly.
    bad.globals = 2;
    bad.stackSize = 16;
    bad.Function("F", 0, 0);
    for (const auto& [opcode, operands] : c.code)
        bad.Emit(opcode, operands);
    // The good thread increments global 0 in an endless loop. It shows that the scheduler keeps
    // running other threads after one faults.
    ScriptImageWriter good;
    good.globals = 1;
    good.Function("F", 0, 0);
    good.Emit(OpInc, {Var(0)});
    good.Emit(OpJmp, {Label(0)});

    const int32_t b = LoadAndInvoke(bad, "F");
    const int32_t g = LoadAndInvoke(good, "F");
    // Resets the good thread's counter after loading, so later counts come only from the frames
    // below.
    vm->Thread(g).stack[0].SetInt(0);
    for (int i = 0; i < 20; ++i)
        vm->Run(200);
    const SScriptThread& t = vm->Thread(b);
    EXPECT_TRUE(t.faulted);
    // A faulted thread stays loaded but is neither started nor active, so it can be called again
    // (see AFaultedThreadCanBeCalledAgain).
    EXPECT_FALSE(t.started);
    EXPECT_FALSE(t.active);
    EXPECT_TRUE(t.loaded);
    const std::wstring& msg = vm->LastFault();
    // The message must name the thread number and the faulting instruction index, followed by "
    // (".
    EXPECT_NE(msg.find(L"Script thread " + std::to_wstring(b) + L" stopped at instruction " +
                       std::to_wstring(c.faultingInstruction) + L" ("),
              std::wstring::npos)
        << std::string(msg.begin(), msg.end());
    const std::wstring reason(c.reason, c.reason + std::strlen(c.reason));
    EXPECT_NE(msg.find(reason), std::wstring::npos) << std::string(msg.begin(), msg.end());
    // More than 1000 increments prove the good thread kept running over the 20 frames of budget
    // 200.
    EXPECT_GT(IntAt(g, 0), 1000);
    // Only the good thread is still running.
    EXPECT_EQ(vm->RunningCount(), 1);
}

// In ModByZero a text divisor counts as zero. DivOverflow is INT_MIN / -1. StackIndexOutside
// writes slot 16 of a 16-slot stack. RunningOffTheEnd has no Ret, so it faults at index 1, past
// the last instruction. In ReturnOutsideTheCode, -2 is the return address when there are no
// locals, and 99 is written there. SetCharAtTheEnd uses index 3 on a 3-character text.
const FaultCase kFaults[] = {
    {"DivByZero", {{OpMov, {Var(0), Int(5)}}, {OpDiv, {Var(0), Int(0)}}}, 1, "division by zero"},
    {"ModByZero", {{OpMov, {Var(0), Int(5)}}, {OpMod, {Var(0), Str("zero")}}}, 1, "division by zero"},
    {"DivOverflow", {{OpMov, {Var(0), Int(INT_MIN)}}, {OpDiv, {Var(0), Int(-1)}}}, 1, "overflow"},
    {"PushOverflow", {{OpPush, {Int(1)}}, {OpJmp, {Label(0)}}}, 0, "stack overflow"},
    {"PopUnderflow", {{OpPop, {Var(1)}}, {OpJmp, {Label(0)}}}, 0, "stack underflow"},
    {"EndlessRecursion", {{OpInc, {Var(0)}}, {OpCall, {Func(0)}}}, 1, "stack overflow"},
    {"StackIndexOutside", {{OpMov, {Var(16), Int(1)}}}, 0, "stack index out of range"},
    {"NegativeIndexBelowTheStack", {{OpMov, {Var(0), Var(-100)}}}, 0, "stack index out of range"},
    {"LiteralTarget", {{OpMov, {Int(1), Int(2)}}}, 0, "not a variable"},
    {"JumpOutsideTheCode", {{OpMov, {Var(0), Int(99)}}, {OpJmp, {Var(0)}}}, 1, "jump target"},
    {"CondJumpOutsideTheCode", {{OpJE, {Int(1), Int(1), Int(-3)}}}, 0, "jump target"},
    {"RunningOffTheEnd", {{OpMov, {Var(0), Int(1)}}}, 1, "left the code"},
    {"ReturnOutsideTheCode",
     {{OpMov, {Var(-2), Int(99)}}, {OpRet, {}}},
     1,
     "return address outside the code"},
    {"ConcatWithoutText", {{OpMov, {Var(0), Str("a")}}, {OpConcat, {Var(0), Var(1)}}}, 1, "without text"},
    {"ConcatDoublingPastTheTextLimit",
     {{OpMov, {Var(0), Str("ab")}}, {OpConcat, {Var(0), Var(0)}}, {OpJmp, {Label(1)}}},
     1,
     "text longer than the limit"},
    {"GetCharWithoutText", {{OpGetChar, {Var(0), Var(1), Int(0)}}}, 0, "without text"},
    {"GetCharPastTheEnd", {{OpGetChar, {Var(0), Str("abc"), Int(4)}}}, 0, "outside the text"},
    {"GetCharNegative", {{OpGetChar, {Var(0), Str("abc"), Int(-1)}}}, 0, "outside the text"},
    {"SetCharAtTheEnd",
     {{OpMov, {Var(0), Str("abc")}}, {OpSetChar, {Var(0), Int(3), Str("x")}}},
     1,
     "outside the text"},
    {"HostIndexOutside", {{OpMov, {Var(0), Int(3)}}, {OpCallHost, {Var(0)}}}, 1, "host-function index"},
    {"LocalArrayOntoTheMarker",
     {{OpMov, {Var(0), Int(-2)}}, {OpMov, {Elem(-2, 0), Int(1)}}},
     1,
     "local array"},
};

// Each instance is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(All, Fault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ScriptVmTest, ALocalArrayIndexPastItsSlotsStopsBeforeTheReturnAddress) {
    ScriptImageWriter w;
    w.globals = 1;
    // Local arrays run downward from -2, so index 3 would land on the return address at -5. The
    // write is refused instead.
    w.Function("G", 0, 3); // arr[3] at -2, -3, -4; the return address is at -5
    w.Emit(OpMov, {Var(0), Int(3)});
    w.Emit(OpMov, {Elem(-2, 0), Int(1)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    vm->CallFunction(t, "G");
    EXPECT_TRUE(vm->Thread(t).faulted);
    EXPECT_NE(vm->LastFault().find(L"local array"), std::wstring::npos);
}

TEST_F(ScriptVmTest, AFaultedThreadCanBeCalledAgain) {
    ScriptImageWriter w;
    w.globals = 1;
    // One parameter and no locals put the parameter at -3, below the return address at -2.
    w.Function("DIV", 1, 0);
    w.Emit(OpMov, {RetVal(), Int(100)});
    w.Emit(OpDiv, {RetVal(), Var(-3)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    const int32_t base = vm->Thread(t).topIndex;
    vm->PushInt(t, 0);
    // CallFunction still returns 1 when the thread faults, so the fault is visible only through
    // the thread's flags.
    EXPECT_EQ(vm->CallFunction(t, "DIV"), 1);
    EXPECT_TRUE(vm->Thread(t).faulted);
    // The host puts the stack back as it wants it and calls again.
    vm->Thread(t).topIndex = vm->Thread(t).frameIndex = base;
    vm->PushInt(t, 4);
    EXPECT_EQ(vm->CallFunction(t, "DIV"), 1);
    EXPECT_FALSE(vm->Thread(t).faulted);
    EXPECT_EQ(vm->GetReturnInt(t), 25);
}

} // namespace
} // namespace scripttest
