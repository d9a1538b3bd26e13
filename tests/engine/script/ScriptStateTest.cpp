// Loading images, the event table and the saved form of the whole machine.
#include "ScriptVmFixture.h"

#include "engine/core/Html.h"
#include "platform/Binary.h"
#include "support/TempDir.h"

#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace scripttest {
namespace {

// ---- images ----------------------------------------------------------------------------------

ScriptImageWriter Small() {
    // Two functions in eight instructions: _MAIN's four build a text in global 0 and call the
    // host, and F's four end in two returns, its jump going to instruction 7, F's last; the damage
    // cases below push one index of this image out of range.
    ScriptImageWriter w;
    w.globals = 2;
    w.stackSize = 64;
    w.Function("_MAIN", 0, 1);
    w.Emit(OpMov, {Var(0), Str("hello")});
    w.Emit(OpConcat, {Var(0), Str(" world")});
    w.Emit(OpCallHost, {Host("PRINT")});
    w.Emit(OpExit, {Int(0)});
    w.Function("F", 1, 0);
    w.Emit(OpMov, {Elem(0, -3), Int(1)});
    w.Emit(OpJmp, {Label(7)});
    w.Emit(OpRet);
    w.Emit(OpRet);
    return w;
}

TEST_F(ScriptVmTest, LoadImageReadsTheLayoutAndResetsTheThread) {
    ScriptImageWriter w = Small();
    w.priorityKind = 3;
    w.priority = 99;
    const int32_t t = Load(w, 16);
    const SScriptThread& th = vm->Thread(t);
    EXPECT_TRUE(th.loaded);
    EXPECT_EQ(th.StackSize(), 64);
    EXPECT_EQ(th.timeSlice, 16); // the host's slice wins over the image's priority
    // Four instructions in each function give eight.
    EXPECT_EQ(th.InstructionCount(), 8);
    ASSERT_EQ(th.functions.size(), 2u);
    EXPECT_STREQ(th.functions[1].name, "F");
    // F has one parameter and no locals, and its frame comes to two elements.
    EXPECT_EQ(th.functions[1].stackFrameSize, 2);
    EXPECT_EQ(th.mainPresent, 1);
    EXPECT_EQ(th.instructionPointer, 0);
    EXPECT_EQ(th.topIndex, 2 + 1 + 1); // globals, _Main's local, one more
    // No call frame is pushed yet, so the frame index stands where the top does.
    EXPECT_EQ(th.frameIndex, th.topIndex);
    EXPECT_FALSE(th.active);
    EXPECT_FALSE(th.started);
    // Operand 0 is the Var(0) of the first Mov, so the string is operand 1.
    EXPECT_STREQ(th.operands[1].text, "hello");
    EXPECT_EQ(th.image.Size(), w.Bytes().size());
    ASSERT_EQ(th.hostNames.size(), 1u);
    EXPECT_EQ(th.hostNames[0], "PRINT");
}

TEST_F(ScriptVmTest, ImageDetails) {
    // A relative stack-index operand takes nine bytes, every other five.
    ScriptImageWriter a, b;
    a.Emit(OpPush, {Elem(1, 2)});
    b.Emit(OpPush, {Var(1)});
    // The two one-instruction images differ only in their operand, 9 bytes against 5.
    EXPECT_EQ(a.Bytes().size() - b.Bytes().size(), 4u);
    // The image with a single five-byte operand comes to 48 bytes in all.
    EXPECT_EQ(b.Bytes().size(), 28u + 3 + 5 + 4 + 4 + 4);

    ScriptImageWriter zero;
    // A stack size of zero is taken as 1024 elements.
    zero.stackSize = 0;
    const int32_t t = Load(zero);
    EXPECT_EQ(vm->Thread(t).StackSize(), 1024);
}

TEST_F(ScriptVmTest, LoadImageResultCodesAndSlots) {
    int32_t slot = -1;
    // Only a null stream gives LoadNoImage; an empty one counts as a structure fault, as the
    // truncation test shows with n = 0.
    EXPECT_EQ(vm->LoadImage(nullptr, &slot, 16, -1), CScriptVm::LoadNoImage);

    ScriptImageWriter version = Small();
    version.minor = 9;
    CScriptStream s = version.Stream();
    EXPECT_EQ(vm->LoadImage(&s, &slot, 16, -1), CScriptVm::LoadBadVersion);
    EXPECT_FALSE(vm->Thread(slot).loaded);

    std::vector<uint8_t> bytes = Small().Bytes();
    // One byte changed near the start gives LoadBadStructure, not LoadBadVersion.
    bytes[3] = '1';
    s.Assign(bytes.data(), uint32_t(bytes.size()));
    EXPECT_EQ(vm->LoadImage(&s, &slot, 16, -1), CScriptVm::LoadBadStructure);

    ScriptImageWriter huge = Small();
    // A stack too large to allocate is reported apart from a damaged image.
    huge.stackSize = 0x7FFFFFFF;
    s = huge.Stream();
    EXPECT_EQ(vm->LoadImage(&s, &slot, 16, -1), CScriptVm::LoadOutOfMemory);

    EXPECT_EQ(Load(Small(), 16, 7), 7);
    EXPECT_EQ(Load(Small(), 16, 7), 0); // occupied: the first free slot instead
    // Slot 5000 is past the table, so the first free slot is taken: 1, since 0 and 7 are in use.
    EXPECT_EQ(Load(Small(), 16, 5000), 1);
    s = Small().Stream();
    // The load reads from the start of the stream wherever its position stands.
    s.SeekEnd();
    ASSERT_EQ(vm->LoadImage(&s, &slot, 16, -1), CScriptVm::LoadOk);
    EXPECT_EQ(s.Position(), 0u); // the source is rewound
    // More loads than there are slots: the last ones already fail, and afterwards no slot is free.
    for (int i = 0; i < kThreadCount; ++i) {
        s = Small().Stream();
        vm->LoadImage(&s, &slot, 16, -1);
    }
    s = Small().Stream();
    slot = -1;
    EXPECT_EQ(vm->LoadImage(&s, &slot, 16, -1), CScriptVm::LoadNoFreeSlot);
}

TEST_F(ScriptVmTest, SlotsNeverUsedReadAsFreshAndKeepWhatIsWrittenToThem) {
    // Slots are made on first use: one never touched reads as a fresh record, a flag set on an empty
    // slot stays until a load replaces the record, and a thread in a high slot is saved and loaded
    // there with every other slot still empty.
    const CScriptVm& machine = *vm;
    EXPECT_FALSE(machine.Thread(900).loaded);
    EXPECT_EQ(machine.Thread(900).generation, 0u);
    EXPECT_EQ(machine.Thread(900).StackSize(), 0);
    // Block works on a slot never loaded, returning 1 and setting its flag.
    EXPECT_EQ(vm->Block(900), 1);
    EXPECT_TRUE(machine.Thread(900).blocked);
    EXPECT_EQ(vm->StartThread(900), 0); // not loaded
    // Loading builds a new record, which drops the blocked flag set above.
    EXPECT_EQ(Load(Small(), 16, 900), 900);
    EXPECT_FALSE(machine.Thread(900).blocked);
    const uint32_t generation = machine.Thread(900).generation;
    EXPECT_NE(generation, 0u);
    // Unloading gives the slot a generation different from the one it had while loaded.
    vm->Unload(900);
    EXPECT_FALSE(machine.Thread(900).loaded);
    EXPECT_NE(machine.Thread(900).generation, generation);
    // With 900 unloaded, the saved state holds a single thread, in slot 1000.
    EXPECT_EQ(Load(Small(), 16, 1000), 1000);

    plat::BinaryWriter out;
    vm->Serialize(out);
    const std::vector<uint8_t> bytes = out.Buffer();
    auto copy = std::make_unique<CScriptVm>();
    copy->Init();
    plat::BinaryReader in(bytes.data(), bytes.size());
    ASSERT_TRUE(copy->Serialize(in));
    for (int32_t i = 0; i < kThreadCount; ++i)
        ASSERT_EQ(std::as_const(*copy).Thread(i).loaded, i == 1000) << i;
    EXPECT_EQ(copy->Thread(1000).InstructionCount(), 8);
    plat::BinaryWriter again;
    copy->Serialize(again);
    // Saving the restored copy gives the same bytes, so the round trip neither loses nor adds
    // anything.
    EXPECT_EQ(again.Buffer(), bytes);
    copy->Shutdown();
}

TEST_F(ScriptVmTest, EveryTruncatedImageIsRefusedAndLeavesTheSlotFree) {
    const std::vector<uint8_t> bytes = Small().Bytes();
    // Each prefix from zero bytes to one short of the whole image is refused with
    // LoadBadStructure, and requested slot 3 stays unloaded, so a partial read leaves no
    // half-built thread.
    for (size_t n = 0; n < bytes.size(); ++n) {
        CScriptStream s;
        s.Assign(bytes.data(), uint32_t(n));
        int32_t slot = -1;
        const int32_t code = vm->LoadImage(&s, &slot, 16, 3);
        EXPECT_EQ(code, CScriptVm::LoadBadStructure) << n;
        EXPECT_FALSE(vm->Thread(3).loaded) << n;
    }
}

// Each entry names one instance of DamagedImage and changes a copy of Small so that one rule of
// the image is broken.
struct ImageDamage {
    const char* name;
    void (*change)(ScriptImageWriter&);
};

class DamagedImage : public ScriptVmTest, public ::testing::WithParamInterface<ImageDamage> {};

// The damaged image must be refused whole: requested slot 4 stays unloaded.
TEST_P(DamagedImage, IsRefusedWhole) {
    ScriptImageWriter w = Small();
    GetParam().change(w);
    CScriptStream s = w.Stream();
    int32_t slot = -1;
    EXPECT_EQ(vm->LoadImage(&s, &slot, 16, 4), CScriptVm::LoadBadStructure);
    EXPECT_FALSE(vm->Thread(4).loaded);
}

// Small has two functions, one host name and eight instructions, so function index 2, main index
// 2, host index 1, label 100 and an entry at 8 all lie past them; Add gets one operand; 65 locals
// exceed the 64-element stack, and 63 globals plus _MAIN's local and one more element also make
// 65.
const ImageDamage kImageDamage[] = {
    {"StringIndex", [](ScriptImageWriter& w) { w.Emit(OpPush, {RawOperand(TypeString, 9)}); }},
    {"Label", [](ScriptImageWriter& w) { w.Emit(OpJmp, {RawOperand(TypeInstrIndex, 100)}); }},
    {"FunctionIndex", [](ScriptImageWriter& w) { w.Emit(OpCall, {RawOperand(TypeFuncIndex, 2)}); }},
    {"HostIndex", [](ScriptImageWriter& w) { w.Emit(OpCallHost, {RawOperand(TypeHostIndex, 1)}); }},
    {"OperandType", [](ScriptImageWriter& w) { w.Emit(OpPush, {RawOperand(9, 0)}); }},
    {"OperandCount", [](ScriptImageWriter& w) { w.Emit(OpAdd, {Var(0)}); }},
    {"FunctionEntry", [](ScriptImageWriter& w) { w.FunctionAt("G", 8, 0, 0); }},
    {"FunctionLocals", [](ScriptImageWriter& w) { w.FunctionAt("G", 0, 0, 65); }},
    {"MainIndex", [](ScriptImageWriter& w) { w.mainIndex = 2; }},
    {"GlobalsAboveTheStack", [](ScriptImageWriter& w) { w.globals = 63; }},
};

// Each instance is named after its entry, so a failure names the broken rule.
INSTANTIATE_TEST_SUITE_P(All, DamagedImage, ::testing::ValuesIn(kImageDamage),
                         [](const ::testing::TestParamInfo<ImageDamage>& info) {
                             return std::string(info.param.name);
                         });

// ---- events --------------------------------------------------------------------------------------

TEST_F(ScriptVmTest, EventsAreSetSignalledAndDeletedById) {
    EXPECT_EQ(vm->SignalEvent(7), 0);
    EXPECT_EQ(vm->SetEvent(7, 0), 1);
    EXPECT_EQ(vm->Event(1).id, 7);
    EXPECT_EQ(vm->SetEvent(7, 5), 1); // an existing id only changes its state
    EXPECT_EQ(vm->Event(1).state, 5);
    EXPECT_EQ(vm->Event(2).active, 0);
    // Reset puts the state back to 0, and Signal sets it to 1.
    EXPECT_EQ(vm->ResetEvent(7), 1);
    EXPECT_EQ(vm->Event(1).state, 0);
    EXPECT_EQ(vm->SignalEvent(7), 1);
    EXPECT_EQ(vm->Event(1).state, 1);
    EXPECT_EQ(vm->DeleteEvent(8), 0);
    EXPECT_EQ(vm->DeleteEvent(7), 1);
    // Deleting clears the entry's id and active flag, freeing it for another id.
    EXPECT_EQ(vm->Event(1).active, 0);
    EXPECT_EQ(vm->Event(1).id, 0);

    // Ids 100 to 354 are 255 events, filling entries 1 to 255 in order.
    for (int id = 100; id < 355; ++id)
        ASSERT_EQ(vm->SetEvent(id, 0), 1);
    EXPECT_EQ(vm->SetEvent(999, 0), 0); // 255 events: full
    // The table is full, but an id already in it can still change its state.
    EXPECT_EQ(vm->SetEvent(354, 3), 1);
    EXPECT_EQ(vm->Event(0).active, 0); // entry 0 is never used
    vm->DeleteEvent(150);
    // Id 150 sat in entry 150 - 100 + 1 = 51, and the next new id takes that freed entry.
    EXPECT_EQ(vm->SetEvent(999, 0), 1);
    EXPECT_EQ(vm->Event(51).id, 999);
}

TEST_F(ScriptVmTest, AwaitedEventsAreBookkeepingOnly) {
    const int32_t t = Load(Small());
    // Waiting on an id that has no event is refused.
    EXPECT_EQ(vm->WaitForEvent(t, 4), 0); // no such event
    vm->SetEvent(4, 0);
    vm->SetEvent(5, 0);
    EXPECT_EQ(vm->WaitForEvent(t, 4), 1);
    // A second wait on the same event is accepted but not counted again: waits on 4, 4 and 5 give
    // a count of 2.
    EXPECT_EQ(vm->WaitForEvent(t, 4), 1);
    EXPECT_EQ(vm->WaitForEvent(t, 5), 1);
    EXPECT_EQ(vm->Thread(t).awaitedCount, 2);
    // CheckEventWaits gives 1 only once every awaited event has been signalled; until then each
    // signalled one is dropped from the count.
    EXPECT_EQ(vm->CheckEventWaits(t), 0);
    vm->SignalEvent(5);
    EXPECT_EQ(vm->CheckEventWaits(t), 0);
    EXPECT_EQ(vm->Thread(t).awaitedCount, 1);
    vm->SignalEvent(4);
    EXPECT_EQ(vm->CheckEventWaits(t), 1);
    // The entry that event 4 held is cleared to 0 once it is checked.
    EXPECT_EQ(vm->Thread(t).awaited[0], 0);
}

// ---- saved state ---------------------------------------------------------------------------------

std::map<CScriptVm*, std::vector<std::string>> g_Output;
// Host function for the scripts below: it reads a string and an int parameter, narrows the string
// one character at a time, appends thread:text@number to the lines kept for the machine g_Vm
// points at, and returns that machine's line count, so two machines running the same state can be
// compared line by line.
void Print(int32_t thread) {
    std::string text;
    const std::wstring w = g_Vm->GetParamString(thread, 0);
    g_Output[g_Vm].push_back(std::to_string(thread) + ":" + std::string(w.begin(), w.end()) + "@" +
                             std::to_string(g_Vm->GetParamInt(thread, 1)));
    g_Vm->ReturnInt(thread, int32_t(g_Output[g_Vm].size()));
}

// Builds a text one digit at a time, pausing between steps and printing as it goes.
ScriptImageWriter Builder() {
    ScriptImageWriter w;
    w.globals = 3;
    w.stackSize = 128;
    // Global 0 holds the text, 1 the counter and 2 a float, so the saved stack carries a string,
    // an int and a float.
    w.Function("BUILD", 0, 1);
    w.Emit(OpMov, {Var(0), Str("s")});
    w.Emit(OpMov, {Var(1), Int(0)});
    w.Emit(OpMov, {Var(2), Float(0.5f)});
    // The loop head is instruction 3, where the jump below returns.
    w.Emit(OpInc, {Var(1)}); // 3
    w.Emit(OpConcat, {Var(0), Var(1)});
    w.Emit(OpAdd, {Var(2), Float(0.25f)});
    // The local, counter times 3, is the number printed with the text.
    w.Emit(OpMov, {Var(-2), Var(1)});
    w.Emit(OpMul, {Var(-2), Int(3)});
    w.Emit(OpPush, {Var(0)});
    w.Emit(OpPush, {Var(-2)});
    w.Emit(OpCallHost, {Host("PRINT")});
    // Each pass pauses for the counter's value.
    w.Emit(OpPause, {Var(1)});
    // Counters 1 to 24 jump back, so the text ends as s followed by 1 to 25 written out.
    w.Emit(OpJL, {Var(1), Int(25), Label(3)});
    w.Emit(OpMov, {RetVal(), Var(0)});
    w.Emit(OpRet);
    return w;
}

// Recursion with prints on the way back, so frames are saved mid-call.
ScriptImageWriter Recursive() {
    ScriptImageWriter w;
    w.stackSize = 256;
    // SUM(n) returns 0 for n <= 0 and otherwise SUM(n - 1) + n, printing each partial sum as the
    // calls unwind; the parameter is at -4 and the local at -2.
    w.Function("SUM", 1, 1);
    w.Emit(OpJG, {Var(-4), Int(0), Label(3)});
    w.Emit(OpMov, {RetVal(), Int(0)});
    w.Emit(OpRet);
    w.Emit(OpMov, {Var(-2), Var(-4)});
    w.Emit(OpDec, {Var(-2)});
    w.Emit(OpPush, {Var(-2)});
    w.Emit(OpCall, {Func(0)});
    w.Emit(OpAdd, {RetVal(), Var(-4)});
    w.Emit(OpMov, {Var(-2), RetVal()}); // the print returns its line count: keep the sum
    w.Emit(OpPush, {Str("sum")});
    w.Emit(OpPush, {Var(-2)});
    w.Emit(OpCallHost, {Host("PRINT")});
    w.Emit(OpMov, {RetVal(), Var(-2)});
    w.Emit(OpRet);
    // START calls SUM(20), so the final return is 20 * 21 / 2 = 210.
    w.Function("START", 0, 0);
    w.Emit(OpPush, {Int(20)});
    w.Emit(OpCall, {Func(0)});
    w.Emit(OpRet);
    return w;
}

std::vector<uint8_t> Save(CScriptVm& vm) {
    plat::BinaryWriter out;
    vm.Serialize(out);
    return out.Buffer();
}

// Strings are compared by text and by whether they are null, other types by number; the offset
// index is compared in both cases.
void ExpectSameValue(const SScriptValue& a, const SScriptValue& b, const std::string& where) {
    EXPECT_EQ(a.type, b.type) << where;
    if (a.type == TypeString) {
        ASSERT_EQ(a.text == nullptr, b.text == nullptr) << where;
        if (a.text) {
            EXPECT_STREQ(a.text, b.text) << where;
        }
    } else {
        EXPECT_EQ(a.number, b.number) << where;
    }
    EXPECT_EQ(a.offsetIndex, b.offsetIndex) << where;
}

class SavedMachine : public ScriptVmTest {
protected:
    std::unique_ptr<CScriptVm> copy = std::make_unique<CScriptVm>();
    int32_t builder = -1, recursive = -1;

    // Builder goes to slot 3 and Recursive to slot 1, and both are invoked and started. The
    // builder also waits on event 12, and Recursive stays blocked for the first six runs, so it
    // has run fewer passes than the builder when the test saves. Output from these runs is
    // dropped.
    void SetUp() override {
        ScriptVmTest::SetUp();
        copy->Init();
        g_Output.clear();
        vm->RegisterHostFunction(-1, "Print", Print);
        copy->RegisterHostFunction(-1, "Print", Print);
        builder = Load(Builder(), 16, 3);
        recursive = Load(Recursive(), 16, 1);
        vm->InvokeFunction(builder, "BUILD");
        vm->StartThread(builder);
        vm->InvokeFunction(recursive, "START");
        vm->StartThread(recursive);
        vm->SetEvent(11, 1);
        vm->SetEvent(12, 0);
        vm->WaitForEvent(builder, 12);
        vm->Block(recursive);
        for (int i = 0; i < 6; ++i)
            vm->Run(37);
        vm->Unblock(recursive);
        for (int i = 0; i < 9; ++i)
            vm->Run(37);
        g_Output.clear();
    }
    void TearDown() override {
        copy->Shutdown();
        ScriptVmTest::TearDown();
    }
    // Print writes through g_Vm, so g_Vm points at each machine while that one runs and is set
    // back to vm afterwards.
    void RunBoth(int runs) {
        for (CScriptVm* m : {vm.get(), copy.get()}) {
            g_Vm = m;
            for (int i = 0; i < runs; ++i)
                m->Run(37);
        }
        g_Vm = vm.get();
    }
};

TEST_F(SavedMachine, ContinuesWithIdenticalResultsAfterLoading) {
    ASSERT_TRUE(vm->Thread(builder).started);
    ASSERT_TRUE(vm->Thread(recursive).started);
    const std::vector<uint8_t> saved = Save(*vm);
    // The fresh machine has its own history of ticks.
    for (int i = 0; i < 1000; ++i)
        copy->Run(200);
    plat::BinaryReader in(saved);
    ASSERT_TRUE(copy->Serialize(in));
    // The load consumes exactly the saved bytes.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(Save(*copy), saved);

    for (int32_t t : {builder, recursive}) {
        const SScriptThread& a = vm->Thread(t);
        const SScriptThread& b = copy->Thread(t);
        ASSERT_TRUE(b.loaded);
        EXPECT_EQ(a.instructionPointer, b.instructionPointer);
        EXPECT_EQ(a.topIndex, b.topIndex);
        EXPECT_EQ(a.frameIndex, b.frameIndex);
        EXPECT_EQ(a.paused, b.paused);
        EXPECT_EQ(a.pauseEndTick, b.pauseEndTick);
        EXPECT_EQ(a.awaitedCount, b.awaitedCount);
        ExpectSameValue(a.returnRegister, b.returnRegister, "return register");
        ASSERT_EQ(a.StackSize(), b.StackSize());
        for (int32_t i = 0; i < a.StackSize(); ++i)
            ExpectSameValue(a.stack[size_t(i)], b.stack[size_t(i)], "element " + std::to_string(i));
    }
    EXPECT_EQ(copy->Event(1).id, 11);
    EXPECT_EQ(copy->Event(2).id, 12);
    EXPECT_EQ(copy->RunningCount(), vm->RunningCount());

    // After 400 runs on each machine, both must have printed the same lines and reached the same
    // ends.
    RunBoth(400);
    ASSERT_FALSE(g_Output[vm.get()].empty());
    EXPECT_EQ(g_Output[vm.get()], g_Output[copy.get()]);
    EXPECT_FALSE(vm->Thread(builder).started); // both ran to their ends
    EXPECT_FALSE(vm->Thread(recursive).started);
    EXPECT_STREQ(copy->Thread(builder).returnRegister.text, "s12345678910111213141516171819202122232425");
    EXPECT_EQ(copy->Thread(recursive).returnRegister.number, 210);
    EXPECT_EQ(Save(*vm), Save(*copy));
}

TEST_F(SavedMachine, APausedThreadResumesAfterItsRemainingTicks) {
    // Pause the builder for a known number of passes, save, and load into a machine whose tick is far on.
    vm->Block(recursive);
    vm->PauseThread(builder, 300);
    // Ticks left until the pause ends, counted on vm's clock at the save.
    const uint32_t remaining = vm->Thread(builder).pauseEndTick - vm->Tick();
    const std::vector<uint8_t> saved = Save(*vm);
    // The copy's tick moves far from vm's before the load; the passes counted below must still
    // match the ticks left at the save, within 5.
    for (int i = 0; i < 5000; ++i)
        copy->Run(200);
    plat::BinaryReader in(saved);
    ASSERT_TRUE(copy->Serialize(in));
    g_Vm = copy.get();
    ASSERT_TRUE(copy->Thread(builder).paused);
    uint32_t passes = 0;
    // Counts the copy's ticks until the builder wakes, capped at 100000 so that a pause that never
    // ends fails the test instead of hanging.
    while (copy->Thread(builder).paused && passes < 100000) {
        const uint32_t before = copy->Tick();
        copy->Run(50);
        passes += copy->Tick() - before;
    }
    EXPECT_GE(passes, remaining - 5);
    EXPECT_LE(passes, remaining + 5);
}

// Fixes the byte layout of a save holding one thread: each field is a 32-bit int, each value
// record is four of them, and a string record puts its length and then its bytes where a number
// would go.
TEST_F(ScriptVmTest, SavedLayout) {
    ScriptImageWriter w;
    w.stackSize = 4;
    w.Function("F", 0, 0);
    w.Emit(OpRet);
    const int32_t t = Load(w, 9, 5);
    SScriptThread& th = vm->Thread(t);
    th.stack[0].SetString("hey");
    th.stack[1].SetFloatValue(1.5f);
    th.returnRegister.SetInt(-3);
    th.awaited[2] = 7;
    th.awaitedCount = 1;
    vm->SetEvent(44, 2);
    const std::vector<uint8_t> image = w.Bytes();
    const std::vector<uint8_t> bytes = Save(*vm);

    plat::BinaryReader r(bytes);
    EXPECT_EQ(r.I32(), 1);
    // One thread saved, in slot 5.
    EXPECT_EQ(r.I32(), 1);
    EXPECT_EQ(r.I32(), 5);
    ASSERT_EQ(r.I32(), int32_t(image.size()));
    // The image is saved whole, byte for byte as loaded.
    EXPECT_EQ(r.Bytes(image.size()), image);
    EXPECT_EQ(r.I32(), 9); // time slice
    EXPECT_EQ(r.I32(), 0); // instruction pointer
    const int32_t state[] = {1, 0, 0, 0,
                             0, 0, 0, 9}; // version, invoked, depth, active, started, paused, end, slice
    for (int32_t v : state)
        EXPECT_EQ(r.I32(), v);
    // The return register's record carries the type int and the value -3.
    const int32_t returnRecord[] = {1, TypeInt, -3, 0};
    for (int32_t v : returnRecord)
        EXPECT_EQ(r.I32(), v);
    // Awaited count 1, then all 256 awaited entries; only entry 2 holds 7, so the entries are
    // saved as they stand, not packed.
    EXPECT_EQ(r.I32(), 1);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(r.I32(), i == 2 ? 7 : 0);
    EXPECT_EQ(r.I32(), 0);                      // blocked
    const int32_t stackHeader[] = {1, 4, 1, 1}; // version, size, top, frame
    for (int32_t v : stackHeader)
        EXPECT_EQ(r.I32(), v);
    EXPECT_EQ(r.I32(), 1);
    EXPECT_EQ(r.I32(), TypeString);
    // The string's length, then its three bytes and no terminator.
    EXPECT_EQ(r.I32(), 3);
    EXPECT_EQ(r.Bytes(3), (std::vector<uint8_t>{'h', 'e', 'y'}));
    EXPECT_EQ(r.I32(), 0);
    // 0x3FC00000 is the IEEE single-precision bit pattern of 1.5, so floats are saved bit for bit.
    const int32_t floatRecord[] = {1, TypeFloat, 0x3FC00000, 0};
    for (int32_t v : floatRecord)
        EXPECT_EQ(r.I32(), v);
    // Elements 2 and 3 were never set and save as null records.
    for (int i = 0; i < 2; ++i) {
        const int32_t nullRecord[] = {1, TypeNull, 0, 0};
        for (int32_t v : nullRecord)
            EXPECT_EQ(r.I32(), v);
    }
    EXPECT_EQ(r.I32(), 0);                    // synchronous flag
    EXPECT_EQ(r.I32(), vm->CurrentThread());  // current thread
    EXPECT_EQ(uint32_t(r.I32()), vm->Tick()); // slice start: the tick of the save
    EXPECT_EQ(r.I32(), 0);                    // running count
    // 256 event records follow; only entry 1 holds event 44, active, with state 2.
    for (int i = 0; i < 256; ++i) {
        const int32_t event[] = {1, i == 1 ? 44 : 0, i == 1 ? 1 : 0, i == 1 ? 2 : 0};
        for (int32_t v : event)
            EXPECT_EQ(r.I32(), v);
    }
    EXPECT_TRUE(r.AtEnd());
}

// ---- damaged saved states --------------------------------------------------------------------------

class DamagedState : public ScriptVmTest {
protected:
    std::vector<uint8_t> saved;
    size_t afterImage = 0; // offset of the saved time slice of the first thread
    std::unique_ptr<CScriptVm> target = std::make_unique<CScriptVm>();

    void SetUp() override {
        ScriptVmTest::SetUp();
        ScriptImageWriter w = Small();
        w.stackSize = 8;
        Load(w, 16, 2);
        vm->Thread(2).stack[0].SetString("abc");
        saved = Save(*vm);
        // The image starts 16 bytes in, after the four ints at offsets 0, 4, 8 and 12.
        afterImage = 16 + w.Bytes().size();
        // target gets its own thread in slot 9 first, so each refusal can be seen to leave that
        // thread loaded and slot 2 empty.
        target->Init();
        // The machine that refuses the state keeps what it had.
        CScriptStream s = Small().Stream();
        int32_t slot = -1;
        ASSERT_EQ(target->LoadImage(&s, &slot, 16, 9), 0);
    }
    void TearDown() override {
        target->Shutdown();
        ScriptVmTest::TearDown();
    }
    // A refusal must leave target as it was: Serialize fails, slot 9 stays loaded and slot 2 from
    // the state does not appear.
    void ExpectRefused(const std::vector<uint8_t>& bytes, const std::string& what) {
        plat::BinaryReader in(bytes);
        EXPECT_FALSE(target->Serialize(in)) << what;
        EXPECT_TRUE(target->Thread(9).loaded) << what;
        EXPECT_FALSE(target->Thread(2).loaded) << what;
    }
    // Overwrites four bytes at the offset with v in native byte order.
    void Put(std::vector<uint8_t>& bytes, size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

TEST_F(DamagedState, EveryTruncationIsRefused) {
    // Cuts fall on every third byte up to 1200 bytes past the image, so many land inside fields
    // there, then on every 61st byte through the rest.
    for (size_t n = 0; n < saved.size(); n += (n < afterImage + 1200 ? 3 : 61)) {
        std::vector<uint8_t> cut(saved.begin(), saved.begin() + std::ptrdiff_t(n));
        ExpectRefused(cut, "cut at " + std::to_string(n));
    }
    std::vector<uint8_t> cut(saved.begin(), saved.end() - 1);
    ExpectRefused(cut, "last byte missing");
    plat::BinaryReader whole(saved);
    // The whole state loads and replaces target's table, so slot 9 is gone.
    EXPECT_TRUE(target->Serialize(whole));
    EXPECT_TRUE(target->Thread(2).loaded);
    EXPECT_FALSE(target->Thread(9).loaded);
}

TEST_F(DamagedState, BadCountsAndIndicesAreRefused) {
    // Offsets follow SavedLayout: 8 bytes of time slice and instruction pointer, eight state ints
    // (32), a four-int return record (16) and the awaited count (4) lead to the first awaited
    // entry; 256 entries (1024) and the blocked flag (4) lead to the stack; its four-int header
    // (16) leads to element 0, the string abc.
    const size_t state = afterImage + 8;           // thread state version
    const size_t awaited = state + 4 * 8 + 16 + 4; // first awaited entry
    const size_t stack = awaited + 1024 + 4;       // stack version
    const size_t firstValue = stack + 16;
    // Each change breaks one count, index or length: state + 36 is the type in the return record,
    // awaited + 8 is awaited entry 2, and firstValue + 8 is abc's length.
    const std::vector<std::pair<size_t, int32_t>> damage = {
        {4, 2000},               // thread count
        {4, -1},                 // thread count
        {8, 1024},               // slot index
        {8, -2},                 // slot index
        {12, 0x7FFFFFF0},        // image length
        {12, 10},                // image length: a truncated image
        {16, 0x30455359},        // image magic
        {afterImage + 4, 1000},  // instruction pointer
        {afterImage + 4, -1},    // instruction pointer
        {state + 36, 0x7FFF},    // return register type
        {awaited - 4, 257},      // awaited count
        {awaited + 8, 256},      // awaited entry
        {awaited + 8, -1},       // awaited entry
        {stack + 4, -1},         // stack size
        {stack + 4, 0x7FFFFFFF}, // stack size
        {stack + 4, 100000},     // stack size beyond the data
        {stack + 8, 9},          // top index
        {stack + 12, -1},        // frame index
        {firstValue + 4, 12},    // value type
        {firstValue + 8, -5},    // text length
        {firstValue + 8, 4000},  // text length
    };
    for (const auto& [at, value] : damage) {
        std::vector<uint8_t> bytes = saved;
        Put(bytes, at, value);
        ExpectRefused(bytes, "offset " + std::to_string(at) + " = " + std::to_string(value));
    }
    std::vector<uint8_t> current = saved;
    // The trailer is the sync flag, current thread, slice start and running count, then 256 events
    // of 16 bytes each, so 12 bytes before the events lies the current thread, here set past the
    // table.
    Put(current, saved.size() - 256 * 16 - 12, 1024);
    ExpectRefused(current, "current thread");

    // The same slot twice.
    std::vector<uint8_t> twice = saved;
    // Thread records end at the sync flag, 16 bytes before the events.
    const size_t threadEnd = saved.size() - 256 * 16 - 16;
    ASSERT_GT(threadEnd, 8u);
    // Appends a copy of the single thread record and raises the count to 2, so both records claim
    // slot 2.
    twice.insert(twice.begin() + std::ptrdiff_t(threadEnd), saved.begin() + 8,
                 saved.begin() + std::ptrdiff_t(threadEnd));
    Put(twice, 4, 2);
    ExpectRefused(twice, "duplicate slot");
    // Moving the copy to slot 6 makes the state valid again.
    Put(twice, threadEnd + 0, 6);
    plat::BinaryReader in(twice);
    EXPECT_TRUE(target->Serialize(in));
    EXPECT_TRUE(target->Thread(6).loaded);
}

TEST_F(DamagedState, AnAwaitedCountOtherThanTheEntriesAwaitedIsRefused) {
    // The thread waits for two events and the first has come: its entry is free again, the other's
    // stays behind it.
    vm->SetEvent(4, 0);
    vm->SetEvent(5, 0);
    ASSERT_EQ(vm->WaitForEvent(2, 4), 1);
    ASSERT_EQ(vm->WaitForEvent(2, 5), 1);
    // The awaited entry taken by event 4, used again below as a second entry.
    const int32_t first = vm->Thread(2).awaited[0];
    vm->SignalEvent(4);
    ASSERT_EQ(vm->CheckEventWaits(2), 0);
    ASSERT_EQ(vm->Thread(2).awaited[0], 0);
    ASSERT_EQ(vm->Thread(2).awaitedCount, 1);
    const std::vector<uint8_t> waiting = Save(*vm);
    const size_t count = afterImage + 8 + 4 * 8 + 16;
    const size_t entries = count + 4;
    // Waiting changes no sizes, so the fixed layout keeps the count where it is in saved.
    ASSERT_EQ(waiting.size(), saved.size());

    const std::vector<std::pair<size_t, int32_t>> damage = {
        {count, 2}, // more than it awaits: the thread would wait for good
        {count, 0}, // an entry nobody counts
        // A second entry, on the event already signalled, under a count of one: the event checks take
        // the count below zero once the other comes, and the state saved then would be refused.
        {entries, first},
    };
    for (const auto& [at, value] : damage) {
        std::vector<uint8_t> bytes = waiting;
        Put(bytes, at, value);
        ExpectRefused(bytes, "offset " + std::to_string(at) + " = " + std::to_string(value));
    }

    plat::BinaryReader in(waiting);
    ASSERT_TRUE(target->Serialize(in));
    EXPECT_EQ(target->Thread(2).awaitedCount, 1);
    // The undamaged state loads and saves back byte for byte.
    EXPECT_EQ(Save(*target), waiting);
}

TEST_F(DamagedState, RefusalsAreLogged) {
    testsupport::TempDir dir;
    dir.Mkdir("bin");
    // The page is read from the temporary folder, one level above the bin folder that is the
    // working directory.
    testsupport::ScopedCwd cwd(dir.Path() + "/bin");
    g_Html = CHtml();
    ASSERT_EQ(g_Html.Create(L"gamelog.htm", L"t", L"s"), 0);
    std::vector<uint8_t> bytes = saved;
    Put(bytes, 8, 5000);
    ExpectRefused(bytes, "slot");
    std::vector<uint8_t> image = Small().Bytes();
    // Forty bytes of the image are too few; LoadImage refuses them and logs the refusal.
    image.resize(40);
    CScriptStream s;
    s.Assign(image.data(), uint32_t(image.size()));
    int32_t slot = -1;
    EXPECT_EQ(vm->LoadImage(&s, &slot, 16, -1), CScriptVm::LoadBadStructure);
    const std::string page = dir.Read("gamelog.htm");
    g_Html = CHtml();
    EXPECT_NE(page.find("Saved script machine refused"), std::string::npos);
    EXPECT_NE(page.find("Script image refused"), std::string::npos);
}

// ---- states the machine itself leaves ------------------------------------------------------------

// A script may write over the return address of its own frame. A return to a place outside the code
// stops the thread at the return, with its instruction pointer still inside the code, whether the
// scheduler or a synchronous call from the host runs it and whether or not the return ends an invoked
// call: the machine's saved state then reads back.
TEST_F(ScriptVmTest, AReturnOutsideTheCodeStopsTheThreadAndTheStateReadsBack) {
    ScriptImageWriter w;
    w.globals = 1;
    w.stackSize = 32;
    w.Function("OUTER", 0, 0);
    w.Emit(OpCall, {Func(1)});
    w.Emit(OpRet);
    // OUTER calls INNER, which overwrites its return address with global 0, set for each case.
    w.Function("INNER", 0, 1); // its local at -2, the return address at -3
    w.Emit(OpMov, {Var(-3), Var(0)});
    w.Emit(OpRet); // 3
    struct Case {
        int32_t address;
        const char* function;
        bool synchronous;
        bool plain;
    };
    // The code has four instructions, 0 to 3, so 1000, -7 and 5 all lie outside it.
    const Case cases[] = {
        {1000, "OUTER", false, false}, {-7, "OUTER", false, false},  {5, "OUTER", false, false},
        {1000, "INNER", false, false}, {1000, "OUTER", true, false}, {-7, "OUTER", true, false},
        {1000, "OUTER", false, true},  {1000, "INNER", false, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.address) + " " + c.function +
                                 (c.synchronous ? " called" : " invoked") + (c.plain ? " plain" : "");
        vm->SetPlainDispatch(c.plain);
        const int32_t t = Load(w);
        // Global 0 takes the return address that INNER copies into its frame.
        vm->Thread(t).stack[0].SetInt(c.address);
        if (c.synchronous) {
            vm->CallFunction(t, c.function);
        } else {
            ASSERT_EQ(vm->InvokeFunction(t, c.function), 1) << what;
            vm->StartThread(t);
            for (int i = 0; i < 4; ++i)
                vm->Run(100);
        }
        const SScriptThread& th = vm->Thread(t);
        EXPECT_TRUE(th.faulted) << what;
        // The pointer stays on INNER's Ret, instruction 3, rather than taking the bad address.
        EXPECT_EQ(th.instructionPointer, 3) << what;
        const std::wstring& msg = vm->LastFault();
        EXPECT_NE(msg.find(L"stopped at instruction 3 (Ret): return address outside the code"),
                  std::wstring::npos)
            << what << ": " << std::string(msg.begin(), msg.end());

        // The faulted state must save, load into a fresh machine and save again unchanged.
        const std::vector<uint8_t> saved = Save(*vm);
        CScriptVm copy;
        copy.Init();
        plat::BinaryReader in(saved);
        EXPECT_TRUE(copy.Serialize(in)) << what;
        EXPECT_EQ(Save(copy), saved) << what;
        copy.Shutdown();
        vm->Unload(t);
    }
}

} // namespace
} // namespace scripttest
