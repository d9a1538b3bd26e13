// The scheduler's slices and budget, host calls and their arguments, synchronous and asynchronous calls,
// blocking and pauses.
#include "ScriptVmFixture.h"

#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace scripttest {
namespace {

std::vector<int32_t> g_Order;
// Records the calling thread and moves on to the other of two CallHosts, so each pass is one CallHost.
void Note(int32_t thread) {
    g_Order.push_back(thread);
    g_Vm->ReturnVoid(thread);
    int32_t& ip = g_Vm->Thread(thread).instructionPointer;
    ip = ip == 0 ? 1 : 0;
}

ScriptImageWriter NoteLoop() {
    ScriptImageWriter w;
    w.Function("LOOP", 0, 0);
    w.Emit(OpCallHost, {Host("NOTE")});
    w.Emit(OpCallHost, {Host("NOTE")});
    return w;
}

ScriptImageWriter CountLoop() {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("LOOP", 0, 0);
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpJmp, {Label(0)});
    return w;
}

TEST_F(ScriptVmTest, TwoThreadsAlternateInRunsOfSeventeenPasses) {
    g_Order.clear();
    vm->RegisterHostFunction(-1, "Note", Note);
    const int32_t a = LoadAndInvoke(NoteLoop(), "Loop");
    const int32_t b = LoadAndInvoke(NoteLoop(), "Loop");
    vm->Run(200);
    ASSERT_EQ(g_Order.size(), 201u); // one instruction a pass until the pass past start + 200
    std::vector<std::pair<int32_t, int>> runs;
    for (int32_t t : g_Order) {
        if (runs.empty() || runs.back().first != t) runs.push_back({t, 0});
        ++runs.back().second;
    }
    // b was started last and has the slice that began at its start; then a, b, a, ... take 17 each.
    ASSERT_GE(runs.size(), 5u);
    EXPECT_EQ(runs[0].first, b);
    EXPECT_EQ(runs[1].first, a);
    for (size_t i = 1; i + 1 < runs.size(); ++i)
        EXPECT_EQ(runs[i].second, 17) << i;
}

TEST_F(ScriptVmTest, TheBudgetEndsRunAfterThePassPastIt) {
    const int32_t t = LoadAndInvoke(CountLoop(), "LOOP");
    vm->Thread(t).stack[0].SetInt(0);
    const uint64_t before = vm->ExecutedCount();
    vm->Run(50);
    EXPECT_EQ(vm->ExecutedCount() - before, 51u);
    vm->Run(0);
    EXPECT_EQ(vm->ExecutedCount() - before, 52u);
}

TEST_F(ScriptVmTest, EveryReturnEndsTheRunWhateverTheBudget) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("INNER", 0, 0);
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpRet);
    w.Function("OUTER", 0, 0);
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpCall, {Func(0)});
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpJmp, {Label(2)});
    const int32_t t = LoadAndInvoke(w, "OUTER");
    vm->Thread(t).stack[0].SetInt(0);
    const uint64_t before = vm->ExecutedCount();
    vm->Run(200);
    EXPECT_EQ(vm->ExecutedCount() - before, 4u); // Inc, Call, Inc, Ret
    EXPECT_EQ(IntAt(t, 0), 2);
    EXPECT_TRUE(vm->Thread(t).started);
}

TEST_F(ScriptVmTest, ReturnFromTheInvokedFunctionStopsTheThread) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("F", 0, 0);
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpRet);
    const int32_t t = LoadAndInvoke(w, "F");
    const uint64_t before = vm->ExecutedCount();
    vm->Run(200);
    EXPECT_EQ(vm->ExecutedCount() - before, 3u);
    EXPECT_FALSE(vm->Thread(t).started);
    EXPECT_FALSE(vm->Thread(t).invoked);
    vm->Run(200);
    EXPECT_EQ(vm->ExecutedCount() - before, 3u);
}

TEST_F(ScriptVmTest, BlockedThreadsAreSkippedButSynchronousCallsRunThem) {
    const int32_t a = LoadAndInvoke(CountLoop(), "LOOP");
    const int32_t b = LoadAndInvoke(CountLoop(), "LOOP");
    vm->Thread(a).stack[0].SetInt(0);
    vm->Thread(b).stack[0].SetInt(0);
    vm->Block(a);
    vm->Run(100);
    EXPECT_EQ(IntAt(a, 0), 0);
    EXPECT_GT(IntAt(b, 0), 40);
    vm->Block(b);
    const uint64_t before = vm->ExecutedCount();
    vm->Run(100);
    EXPECT_EQ(vm->ExecutedCount(), before); // nothing can run: Run returns at once
    vm->Unblock(a);
    vm->Run(100);
    EXPECT_GT(IntAt(a, 0), 40);

    ScriptImageWriter w;
    w.Function("GET", 0, 0);
    w.Emit(OpMov, {RetVal(), Int(12)});
    w.Emit(OpRet);
    const int32_t c = Load(w);
    vm->Block(c);
    ASSERT_EQ(vm->CallFunction(c, "get"), 1);
    EXPECT_EQ(vm->GetReturnInt(c), 12);
}

TEST_F(ScriptVmTest, InactiveOrUnstartedThreadsDoNotRun) {
    const int32_t t = Load(CountLoop());
    vm->Thread(t).stack[0].SetInt(0);
    vm->StartThread(t); // loaded and started, but nothing invoked
    vm->Run(100);
    EXPECT_EQ(IntAt(t, 0), 0);
    EXPECT_EQ(vm->InvokeFunction(t, "MISSING"), 0);
    EXPECT_EQ(vm->InvokeFunction(t, "loop"), 1);
    vm->StopThread(t);
    vm->Run(100);
    EXPECT_EQ(IntAt(t, 0), 0);
    EXPECT_EQ(vm->RunningCount(), 0);
}

std::vector<uint32_t> g_Ticks;
void RecordTick(int32_t thread) {
    g_Ticks.push_back(g_Vm->Tick());
    g_Vm->ReturnVoid(thread);
}

TEST_F(ScriptVmTest, APauseLastsItsTicksInSchedulerPasses) {
    g_Ticks.clear();
    vm->RegisterHostFunction(-1, "Tick", RecordTick);
    ScriptImageWriter w;
    w.Function("F", 0, 0);
    w.Emit(OpCallHost, {Host("TICK")});
    w.Emit(OpPause, {Int(30)});
    w.Emit(OpCallHost, {Host("TICK")});
    w.Emit(OpRet);
    LoadAndInvoke(w, "F");
    vm->Run(200);
    ASSERT_EQ(g_Ticks.size(), 2u);
    EXPECT_EQ(g_Ticks[1] - g_Ticks[0], 31u); // the Pause ran one pass after the first call
}

TEST_F(ScriptVmTest, ALongPausePassesInOneRunAndTheBudgetEndsItAfterTheResumingInstruction) {
    // The only thread pauses for 1000 passes under a budget of 200: the passes run nothing and do not
    // test the budget, so the same Run resumes the thread at the pass whose tick reaches the pause's end,
    // and the budget test after that one instruction ends the Run.
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("F", 0, 0);
    w.Emit(OpPause, {Int(1000)});
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpRet);
    const int32_t t = LoadAndInvoke(w, "F");
    vm->Thread(t).stack[0].SetInt(0);
    const uint32_t before = vm->Tick();
    const uint64_t executed = vm->ExecutedCount();
    vm->Run(200);
    EXPECT_EQ(IntAt(t, 0), 1);
    EXPECT_EQ(vm->ExecutedCount() - executed, 2u); // the Pause and one Inc
    // The Run's start tick, the Pause's pass and the 1000 passes of the pause, the last one running Inc.
    EXPECT_EQ(vm->Tick() - before, 1002u);
    EXPECT_FALSE(vm->Thread(t).paused);
    vm->Run(200);
    EXPECT_EQ(IntAt(t, 0), 2);
    EXPECT_FALSE(vm->Thread(t).started);
}

TEST_F(ScriptVmTest, APausedThreadSharingTheMachineGivesWayAtTheEndOfItsSlice) {
    // Two threads with slices of 16 ticks: while the first is paused its slice still runs out, and the
    // second takes the next pass; the budget then ends the Run after the second's first instruction.
    ScriptImageWriter a;
    a.globals = 1;
    a.Function("F", 0, 0);
    a.Emit(OpPause, {Int(100000)});
    a.Emit(OpInc, {Var(0)});
    a.Emit(OpRet);
    const int32_t second = LoadAndInvoke(CountLoop(), "LOOP");
    const int32_t first = LoadAndInvoke(a, "F"); // started last: the current thread, its slice from now
    vm->Thread(first).stack[0].SetInt(0);
    vm->Thread(second).stack[0].SetInt(0);
    const uint32_t before = vm->Tick();
    vm->Run(5);
    EXPECT_TRUE(vm->Thread(first).paused);
    EXPECT_EQ(IntAt(first, 0), 0);
    EXPECT_EQ(IntAt(second, 0), 1);
    // The first's slice covers the 16 ticks after its start; the second runs at the one after them.
    EXPECT_EQ(vm->Tick() - before, 17u);
}

TEST_F(ScriptVmTest, APauseInsideASynchronousCallDoesNotSpin) {
    ScriptImageWriter w;
    w.Function("F", 0, 0);
    w.Emit(OpPause, {Int(2000000000)});
    w.Emit(OpMov, {RetVal(), Int(3)});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    const uint32_t before = vm->Tick();
    const uint64_t executed = vm->ExecutedCount();
    ASSERT_EQ(vm->CallFunction(t, "F"), 1);
    EXPECT_EQ(vm->GetReturnInt(t), 3);
    EXPECT_EQ(vm->ExecutedCount() - executed, 3u);
    EXPECT_GE(vm->Tick() - before, 2000000000u);
}

TEST_F(ScriptVmTest, TicksKeepWorkingWhenTheCounterWraps) {
    // Bring the tick close to the 32-bit limit through a saved machine.
    plat::BinaryWriter out;
    vm->Serialize(out);
    std::vector<uint8_t> bytes = out.Buffer();
    const size_t sliceStartAt = bytes.size() - 256 * 16 - 8;
    const uint32_t nearEnd = 0xFFFFFFF0u;
    std::memcpy(&bytes[sliceStartAt], &nearEnd, 4);
    plat::BinaryReader in(bytes);
    ASSERT_TRUE(vm->Serialize(in));
    EXPECT_EQ(vm->Tick(), nearEnd);

    g_Ticks.clear();
    vm->RegisterHostFunction(-1, "Tick", RecordTick);
    ScriptImageWriter w;
    w.Function("F", 0, 0);
    w.Emit(OpCallHost, {Host("TICK")});
    w.Emit(OpPause, {Int(40)});
    w.Emit(OpCallHost, {Host("TICK")});
    w.Emit(OpRet);
    LoadAndInvoke(w, "F");
    vm->Run(200);
    ASSERT_EQ(g_Ticks.size(), 2u);
    EXPECT_LT(g_Ticks[1], g_Ticks[0]); // wrapped
    EXPECT_EQ(uint32_t(g_Ticks[1] - g_Ticks[0]), 41u);
}

// Host calls: arguments by position, the return value and the argument removal.
struct SeenArgs {
    int32_t count = 0;
    int32_t i0 = 0, i1 = 0;
    float f1 = 0;
    std::wstring s2, s5;
} g_Args;

void Args(int32_t thread) {
    ++g_Args.count;
    g_Args.i0 = g_Vm->GetParamInt(thread, 0);
    g_Args.i1 = g_Vm->GetParamInt(thread, 1);
    g_Args.f1 = g_Vm->GetParamFloat(thread, 1);
    g_Args.s2 = g_Vm->GetParamString(thread, 2);
    g_Args.s5 = g_Vm->GetParamString(thread, 5);
    g_Vm->ReturnInt(thread, 42);
}

TEST_F(ScriptVmTest, HostFunctionsReadArgumentsByPositionAndReturnAValue) {
    g_Args = {};
    vm->RegisterHostFunction(-1, "Args", Args);
    ScriptImageWriter w;
    w.globals = 2;
    w.Function("F", 0, 0);
    w.Emit(OpPush, {Int(7)});
    w.Emit(OpPush, {Float(2.5f)});
    w.Emit(OpPush, {Str("a\\nb\\rc\\t")});
    w.Emit(OpCallHost, {Host("args")});
    w.Emit(OpMov, {Var(0), RetVal()});
    w.Emit(OpCallHost, {Host("ARGS")}); // no arguments
    w.Emit(OpRet);
    const int32_t t = Load(w);
    const int32_t base = vm->Thread(t).topIndex;
    ASSERT_EQ(vm->CallFunction(t, "F"), 1);
    EXPECT_EQ(g_Args.count, 2);
    EXPECT_EQ(IntAt(t, 0), 42);
    EXPECT_EQ(vm->Thread(t).topIndex, base);
    // The second call saw no arguments.
    EXPECT_EQ(g_Args.i0, 0);
    EXPECT_EQ(g_Args.s2, L"");

    g_Args = {};
    ScriptImageWriter once;
    once.Function("F", 0, 0);
    once.Emit(OpPush, {Int(7)});
    once.Emit(OpPush, {Float(2.5f)});
    once.Emit(OpPush, {Str("a\\nb\\rc\\t")});
    once.Emit(OpCallHost, {Host("ARGS")});
    once.Emit(OpRet);
    const int32_t u = Load(once);
    ASSERT_EQ(vm->CallFunction(u, "F"), 1);
    EXPECT_EQ(g_Args.i0, 7);
    EXPECT_EQ(g_Args.i1, 2);
    EXPECT_FLOAT_EQ(g_Args.f1, 2.5f);
    EXPECT_EQ(g_Args.s2, L"a\nb\rc\\t");
    EXPECT_EQ(g_Args.s5, g_Args.s2); // past the last argument: the last one
    EXPECT_EQ(vm->GetReturnInt(u), 42);
}

std::wstring g_Taken;
void Take(int32_t thread) {
    g_Taken = g_Vm->GetParamString(thread, 0);
    g_Vm->ReturnVoid(thread);
}

// The host's view of a script text by its definition, one byte at a time: backslash-n and backslash-r
// are line breaks, the upper half goes through the code page.
std::wstring HostViewOf(const std::string& s) {
    std::wstring w;
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t b = uint8_t(s[i]);
        if (b == '\\' && i + 1 < s.size() && (s[i + 1] == 'n' || s[i + 1] == 'r')) {
            w += s[++i] == 'n' ? L'\n' : L'\r';
        } else if (b < 0x80) {
            w += wchar_t(b);
        } else {
            const std::wstring one = plat::AnsiToWide(std::string(1, char(b)));
            w += one.size() == 1 ? one[0] : wchar_t(0xFFFD);
        }
    }
    return w;
}

TEST_F(ScriptVmTest, HostTextsOfEveryLengthWithLineBreaksAndUpperHalfBytesAnywhere) {
    // Texts are widened many bytes at a time while they are plain: a line break, a lone backslash or a
    // byte of the upper half before, inside, at the edge of or after such a block must read the same.
    vm->RegisterHostFunction(-1, "Take", Take);
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("F", 0, 0);
    w.Emit(OpPush, {Var(0)});
    w.Emit(OpCallHost, {Host("TAKE")});
    w.Emit(OpRet);
    const int32_t t = Load(w);
    for (const size_t length : {0, 1, 5, 15, 16, 17, 31, 32, 33, 47, 48, 50}) {
        std::string plain;
        for (size_t i = 0; i < length; ++i)
            plain += char('a' + i % 26);
        std::vector<std::string> texts = {plain};
        for (const size_t at : {size_t(0), size_t(3), size_t(14), size_t(15), size_t(16), size_t(17),
                                size_t(31), size_t(32), length - 1}) {
            if (at >= length) continue;
            for (const char* insert : {"\xE9", "\\n", "\\r", "\\x", "\\", "\x7F\x80\xFF"}) {
                std::string text = plain;
                text.replace(at, std::strlen(insert), insert);
                texts.push_back(text.substr(0, std::max(length, at + std::strlen(insert))));
            }
        }
        for (const std::string& text : texts) {
            vm->Thread(t).stack[0].SetString(text);
            ASSERT_EQ(vm->CallFunction(t, "F"), 1);
            EXPECT_EQ(g_Taken, HostViewOf(text)) << "length " << text.size() << ": " << text;
        }
    }
}

int g_ThreadOnlyCalls = 0;
void ThreadOnly(int32_t thread) {
    ++g_ThreadOnlyCalls;
    g_Vm->ReturnVoid(thread);
}

TEST_F(ScriptVmTest, HostFunctionsForOneThreadAndUnknownNames) {
    g_ThreadOnlyCalls = 0;
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("F", 0, 0);
    w.Emit(OpCallHost, {Host("MINE")});
    w.Emit(OpCallHost, {Host("UNKNOWN")});
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpRet);
    const int32_t a = Load(w);
    const int32_t b = Load(w);
    vm->RegisterHostFunction(b, "mine", ThreadOnly);
    vm->Thread(a).stack[0].SetInt(0);
    vm->CallFunction(a, "F");
    EXPECT_EQ(g_ThreadOnlyCalls, 0);
    EXPECT_EQ(IntAt(a, 0), 1);
    vm->CallFunction(b, "F");
    EXPECT_EQ(g_ThreadOnlyCalls, 1);
    // A registration made after the first lookup is found too.
    vm->RegisterHostFunction(-1, "MINE", ThreadOnly);
    vm->CallFunction(a, "F");
    EXPECT_EQ(g_ThreadOnlyCalls, 2);
}

void CallOther(int32_t thread) {
    // A host function that calls into another thread synchronously and hands its result back.
    const int32_t other = g_Vm->GetParamInt(thread, 0);
    g_Vm->PushInt(other, 5);
    g_Vm->CallFunction(other, "FACT");
    g_Vm->ReturnInt(thread, g_Vm->GetReturnInt(other));
}

TEST_F(ScriptVmTest, AHostFunctionMayCallAnotherThreadSynchronously) {
    ScriptImageWriter fact;
    fact.stackSize = 256;
    fact.Function("FACT", 1, 1);
    fact.Emit(OpJG, {Var(-4), Int(1), Label(3)});
    fact.Emit(OpMov, {RetVal(), Int(1)});
    fact.Emit(OpRet);
    fact.Emit(OpMov, {Var(-2), Var(-4)});
    fact.Emit(OpDec, {Var(-2)});
    fact.Emit(OpPush, {Var(-2)});
    fact.Emit(OpCall, {Func(0)});
    fact.Emit(OpMul, {RetVal(), Var(-4)});
    fact.Emit(OpRet);
    const int32_t other = Load(fact);

    vm->RegisterHostFunction(-1, "CallOther", CallOther);
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("F", 0, 0);
    w.Emit(OpPush, {Int(other)});
    w.Emit(OpCallHost, {Host("CALLOTHER")});
    w.Emit(OpMov, {Var(0), RetVal()});
    w.Emit(OpRet);
    const int32_t t = LoadAndInvoke(w, "F");
    for (int i = 0; i < 5 && vm->Thread(t).started; ++i)
        vm->Run(200);
    EXPECT_EQ(IntAt(t, 0), 120);
    EXPECT_EQ(vm->SynchronousFlag(), 0);
    EXPECT_FALSE(vm->Thread(t).started);
}

TEST_F(ScriptVmTest, InvokingAgainInterruptsTheEarlierFunction) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("WAIT", 0, 0); // never returns
    w.Emit(OpMov, {RetVal(), Int(1)});
    w.Emit(OpJmp, {Label(0)});
    w.Function("SET", 0, 0);
    w.Emit(OpMov, {Var(0), Int(5)});
    w.Emit(OpRet);
    const int32_t t = LoadAndInvoke(w, "WAIT");
    vm->Run(20);
    ASSERT_TRUE(vm->Thread(t).started);
    const int32_t waitFrame = vm->Thread(t).frameIndex;
    ASSERT_EQ(vm->InvokeFunction(t, "SET"), 1);
    vm->StartThread(t);
    vm->Run(200);
    EXPECT_EQ(IntAt(t, 0), 5);
    EXPECT_FALSE(vm->Thread(t).started);
    EXPECT_EQ(vm->Thread(t).frameIndex, waitFrame); // WAIT's frame is still beneath
}

TEST_F(ScriptVmTest, ASynchronousCallOnAnInvokedThreadLeavesTheInvokedFunctionRunning) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("LOOP", 0, 0);
    w.Emit(OpInc, {Var(0)});
    w.Emit(OpJmp, {Label(0)});
    w.Function("GET", 0, 0);
    w.Emit(OpMov, {RetVal(), Int(8)});
    w.Emit(OpRet);
    const int32_t t = LoadAndInvoke(w, "LOOP");
    vm->Thread(t).stack[0].SetInt(0);
    vm->Run(10);
    ASSERT_EQ(vm->CallFunction(t, "GET"), 1);
    EXPECT_EQ(vm->GetReturnInt(t), 8);
    EXPECT_TRUE(vm->Thread(t).started);
    EXPECT_TRUE(vm->Thread(t).invoked);
    const int32_t before = IntAt(t, 0);
    vm->Run(10);
    EXPECT_GT(IntAt(t, 0), before);
}

TEST_F(ScriptVmTest, ExitStopsTheThreadAndEndsASynchronousCall) {
    ScriptImageWriter w;
    w.globals = 1;
    w.Function("_MAIN", 0, 0);
    w.Emit(OpMov, {Var(0), Int(1)});
    w.Emit(OpExit, {Int(0)});
    w.Function("NEXT", 0, 0);
    w.Emit(OpMov, {Var(0), Int(2)});
    w.Emit(OpRet);
    const int32_t t = LoadAndInvoke(w, "_Main");
    const int32_t keepRunning = LoadAndInvoke(CountLoop(), "LOOP");
    EXPECT_EQ(vm->RunningCount(), 2);
    for (int i = 0; i < 3; ++i)
        vm->Run(200);
    EXPECT_EQ(IntAt(t, 0), 1);
    EXPECT_FALSE(vm->Thread(t).started);
    EXPECT_EQ(vm->RunningCount(), 1);

    // Synchronously, with another thread still running, Exit ends the call instead of running on.
    const int32_t u = Load(w);
    ASSERT_EQ(vm->CallFunction(u, "_MAIN"), 1);
    EXPECT_EQ(IntAt(u, 0), 1);
    EXPECT_EQ(vm->RunningCount(), 1);
    EXPECT_TRUE(vm->Thread(keepRunning).started);
}

TEST_F(ScriptVmTest, ArgumentsWithoutAFrameBelowReachTheStacksEnds) {
    // Outside any call the arguments run down to the bottom of the stack: no marker stops the count.
    ScriptImageWriter w;
    w.globals = 2;
    w.Function("F", 0, 0);
    w.Emit(OpRet);
    const int32_t t = Load(w);
    SScriptThread& thread = vm->Thread(t);
    thread.topIndex = 0;
    EXPECT_EQ(vm->GetParamInt(t, 0), 0); // none at all
    vm->PushInt(t, 5);
    vm->PushInt(t, 6);
    EXPECT_EQ(vm->GetParamInt(t, 0), 5);
    EXPECT_EQ(vm->GetParamInt(t, -3), 5);
    EXPECT_EQ(vm->GetParamInt(t, 99), 6);
    EXPECT_EQ(vm->ReturnVoid(t), 1);
    EXPECT_EQ(thread.topIndex, 0);
    // A top past the stack's end counts from the end; one below the bottom sees no arguments and
    // stays where it is.
    const int32_t size = thread.StackSize();
    thread.stack[size_t(size - 1)].SetInt(8);
    thread.topIndex = size + 3;
    EXPECT_EQ(vm->GetParamInt(t, size + 10), 8);
    EXPECT_EQ(vm->ReturnInt(t, 1), 1);
    EXPECT_EQ(thread.topIndex, 0);
    thread.topIndex = -2;
    EXPECT_EQ(vm->GetParamInt(t, 0), 0);
    EXPECT_EQ(vm->ReturnVoid(t), 1);
    EXPECT_EQ(thread.topIndex, -2);
}

TEST_F(ScriptVmTest, OperationsOnInvalidThreadsDoNothing) {
    EXPECT_EQ(vm->StartThread(-1), 0);
    EXPECT_EQ(vm->StartThread(1024), 0);
    EXPECT_EQ(vm->StartThread(3), 0); // not loaded
    EXPECT_EQ(vm->PushInt(5000, 1), 0);
    EXPECT_EQ(vm->GetParamInt(-7, 0), 0);
    EXPECT_EQ(vm->GetParamString(2000, 0), L"");
    EXPECT_EQ(vm->ReturnInt(1024, 1), 0);
    EXPECT_EQ(vm->CallFunction(1024, "F"), 0);
    EXPECT_EQ(vm->InvokeFunction(-1, "F"), 0);
    EXPECT_EQ(vm->FindFunction(3, "F"), -1);
    EXPECT_EQ(vm->Block(1024), 0);
    EXPECT_EQ(vm->GetReturnInt(9999), 0);
    EXPECT_EQ(vm->RunningCount(), 0);
}

} // namespace
} // namespace scripttest
