// The script virtual machine: 1024 thread slots running loaded "XSE0" images cooperatively under one
// scheduler, the table of host functions that scripts call, the event table and the saved form of the
// whole machine (the script section of the save game).
//
// Everything runs on the game's main thread. A thread that breaks a rule of the machine (stack overflow
// or underflow, an index outside its stack, code, strings, functions or host names, a division by
// zero, a text operation without a text) is stopped with a red log entry naming the thread and the
// instruction; the rest of the machine goes on.
#pragma once

#include "engine/script/ScriptImage.h"
#include "engine/script/ScriptStream.h"

#include <array>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

// A host function: called with the index of the thread whose CallHost reached it. It reads its
// arguments by position and ends every path with exactly one Return operation.
using ScriptHostCallback = void (*)(int32_t thread);

struct SScriptEvent {
    int32_t id = 0;
    int32_t active = 0;
    int32_t state = 0;
};

struct SHostApiEntry {
    int32_t active = 0;
    int32_t thread = -1; // -1: every thread
    std::string name;    // upper case
    ScriptHostCallback callback = nullptr;
};

// The loaded code in the form the dispatch loop runs (never saved; rebuilt from the image at every
// load). Entry i starts at instruction i: operands are decoded into where they live, jump targets are
// checked once, and a run of instructions the compiler always emits together may be covered by one
// entry that does the work of all of them (length > 1) with the same effects on every variable and
// stack element. Such an entry falls back to its first instruction alone when fewer ticks are left in
// the slice or budget than it covers, or when its operands are not the plain kinds it was built for.
struct SVmArg {
    int32_t kind = -1; // where the value lives (see ScriptVmExec.cpp; -1: only Step takes it)
    int32_t index = 0; // stack index, array base or operand index
    int32_t aux = 0;   // an array's offset variable
    // A local's byte offset from the frame (its index times the value's size), and for every other kind
    // one so far below any frame that the bounds check of a local fails on it: a local is then found with
    // one test.
    int32_t local = INT32_MIN;
    // The value's address when it does not depend on the frame or the stack's contents (a global, a
    // constant, the return register), found when the code is decoded; null for every other kind.
    SScriptValue* at = nullptr;
};

struct SVmCode {
    // The dispatch loop's own: its handler's address in each copy of the loop (set by that copy before it
    // first runs the code), and the entries the jump targets below name.
    const void* go[2] = {nullptr, nullptr};
    const SVmCode* to = nullptr;
    const SVmCode* to2 = nullptr;
    int32_t self = 0;    // this entry's instruction
    uint16_t op = 0;     // the handler of this entry
    uint16_t single = 0; // the handler of its first instruction alone
    int32_t length = 1;  // instructions covered
    int32_t sub = 0;     // the opcode an arithmetic or comparison handler performs
    int32_t sub2 = 0;
    int32_t target = 0; // jump targets, already checked against the code
    int32_t target2 = 0;
    int32_t floorTop = 0;  // the lowest top of stack at which a run's own elements lie above its temporaries
    int32_t loop = 0;      // a condition heading a loop the loop runner takes: its program's index + 1
    union {
        int32_t plainLoop = 0; // a condition heading a loop of plain statements: the statements its body has
        // A computed-argument call's or a condition's that no runner takes (decoding sets it last): the tops
        // of stack at which it runs whole, from floorTop on, are those up to floorTop + topSpan.
        int32_t topSpan;
    };
    int32_t resume = 0; // an operation of a loop program the loop runner may go on from: the loop's index + 1
    int32_t resumeOp = 0; // and the operation's index in it
    uint16_t inner = 0;   // such an entry's own handler
    uint8_t mask = 0;     // a condition's comparison as a mask over less, equal and greater
    uint8_t runner = 0;   // a condition that one of the loop runners may take (loop or plainLoop set)
    int32_t pairSub = 0;  // the opcode of the operation a call's computed argument performs
    int32_t grow = 0;     // the elements a call entry adds to the stack, its frame's among them
    // A Ret's function as decoding found it (the one whose code it lies in): the frame marker a call of
    // it leaves on the stack (type and number as one word), how far below the top of stack that call's
    // return address lies, and the elements its return takes off the stack. A return that finds another
    // marker looks its function up.
    // A call entry's (PushCall and the PairCall kinds) instead: the frame marker its call leaves and the
    // return address it pushes, each as the word type and number make.
    union {
        int64_t retMarker = 0;
        int64_t callMarker;
    };
    union {
        struct {
            int32_t retAt;
            int32_t retDrop;
        } ret = {0, 0};
        int64_t callReturn;
    };
    SVmArg a, b, c, d, e;
};

// A loop decoded for the loop runner (see ScriptVmExec.cpp): the entries reachable from its condition
// that work on ints only, as operations on a small set of places (variables, constants, the two
// temporaries and the two elements above the top of stack) held in registers while it runs.
struct SVmLoopRef {
    int16_t place = -1; // a place, or -1: the element at base + the int in place index (base - it when
                        // base is below 0: a local array's element, relative to the frame)
    int16_t index = -1;
    int32_t base = 0;
};

struct SVmLoopOp {
    void* go = nullptr; // the runner's code for kind, set for all of a loop's at its first run (VmRunLoop)
    uint8_t kind = 0;
    uint8_t ticks = 0;  // the ticks it takes (its longer way)
    uint8_t cost = 0;   // its ticks and those of a jump folded into it
    uint8_t seq = 0;    // the operation that follows is the next one in the array (nextAt its own + 1)
    int16_t sub = 0;    // the opcode it performs
    uint8_t mask = 0;   // a comparison's outcomes that hold
    uint8_t flip = 0;   // a comparison joined with the flag below pushes as zero what the join pushes as one
    int32_t ip = 0;     // the instruction it starts at
    int32_t next = 0;   // the operation that follows (an exit where the program ends)
    int32_t jump = 0;   // the same for a branch taken
    int32_t nextAt = 0; // next and jump as byte offsets into the loop's operations: the runner's step to
    int32_t jumpAt = 0; // the next one is then an addition, whatever an operation's size
    int32_t jumpIp = 0; // the instruction of a jump folded into it
    SVmLoopRef a, b, x, y, d;
    int16_t zero = -1, one = -1; // a condition's 0 and 1
    int16_t depth = 0;           // the elements above the loop's top of stack where it starts
    int16_t s0 = -1, s1 = -1;    // the places of the elements it pushes or pops (see VmBuildLoop)
    int16_t split = 0; // its first instruction alone, which goes on to the rest: taken when it does not fit
    // The ticks the runner takes off before running it: for the first of a straight run of operations the
    // whole run's, which it then runs without a look at the ticks; 0 for the rest of the run (and for an
    // operation that looks at the ticks itself).
    int32_t charge = 0;
    int32_t rest = 0;     // the ticks taken off for it and the run after it: given back where it stops
    int32_t refitAt = -1; // the same operation looking at the ticks itself (byte offset), or -1
    int32_t unfolded = -1; // the jump folded into it
};

// A place of a loop program that is not a constant, as the runner finds it: from (0 the loop's top of
// stack, 1 the stack's bottom, 2 the frame, 3 the return register) + offset (in bytes, so that finding it
// is an addition).
struct SVmLoopSlot {
    int16_t place = 0;
    uint8_t from = 0;
    uint8_t mustBeInt = 0; // an int where the runner enters at the condition (see VmRunLoop)
    int32_t offset = 0;
};

struct SVmLoop {
    std::vector<SVmLoopOp> ops;     // ops[0] is the loop's condition
    // What the runner last found the places apart for (see VmLoopPlacesApart): the stack, the loop's top
    // of stack and the frame, and the places' addresses then, per varPlaces. (The return register, the
    // one other place a loop may name, lies in the thread's record with its loops.)
    const SScriptValue* apartStack = nullptr;
    int32_t apartBase = -1;
    int32_t apartFrame = 0;
    std::unique_ptr<SScriptValue*[]> placeAt;
    // The stack indices of a local array's elements that lie apart from every place (see VmRunLoop), as
    // found for the lowest index of a local array freeLowest with the places above; freeKnown unset when
    // these changed.
    bool freeKnown = false;
    int64_t freeLowest = 0;
    int64_t freeLo = 0;
    uint64_t freeCount = 0;
    std::vector<int32_t> absPlaces; // the global places' stack indices
    std::vector<SVmLoopSlot> varPlaces; // the places that are not constants, those the loop writes first
    // Per place: a constant's number, and its offset field above (0 for the other places): the runner's
    // registers start as a copy of it.
    std::vector<uint64_t> constValues;
    int32_t absMin = INT32_MAX, absMax = INT32_MIN;     // the global places' stack indices
    int32_t localMin = INT32_MAX, localMax = INT32_MIN; // the locals' indices from the frame
    int32_t resumeRefused = 0; // the runner would not go on from inside the loop last time it was asked
    bool localArrays = false;  // an element through an index lies in a local array
    bool conditionHead = true; // ops[0] is a condition, which writes places 0-3 before anything reads them
    int16_t writtenPlaces = 0; // how many of varPlaces the loop may write: the rest it only reads
    int32_t tops = 2;          // the elements above the loop's top of stack that are places
    // Runs that stopped after a few ticks at an instruction the runner does not take (a call in the loop,
    // say), one after the other: past a few, the loop is left to the dispatch loop, which is then quicker,
    // but for one try in every so many (skipped counts them).
    uint32_t shortRuns = 0;
    uint32_t skipped = 0;
    int32_t mainOps = 0; // the operations before those made for the ticks ending inside one (see VmBuildLoop)
    int32_t fastOps = 0; // the operations before their copies that look at the ticks one by one
};

struct SScriptThread {
    int32_t loaded = 0;
    int32_t globalDataSize = 0;
    int32_t mainPresent = 0;
    int32_t mainIndex = 0;
    int32_t active = 0;
    int32_t started = 0;
    int32_t paused = 0;
    uint32_t pauseEndTick = 0;
    int32_t timeSlice = 0;
    SScriptValue returnRegister;
    std::array<int32_t, script::kAwaitedCount> awaited{};
    int32_t awaitedCount = 0;
    int32_t blocked = 0;
    std::vector<SScriptInstr> instructions;
    std::vector<SScriptValue> operands; // every instruction's operands, one after the other
    int32_t instructionPointer = 0;
    std::vector<SScriptValue> stack;
    int32_t topIndex = 0;
    int32_t frameIndex = 0;
    std::vector<SScriptFunc> functions;
    std::vector<std::string> hostNames;
    CScriptStream image; // the whole image as loaded, kept for saving
    int32_t invoked = 0;
    int32_t invokeDepth = 0;

    // Not saved.
    std::vector<SVmCode> code;            // the decoded instructions
    std::vector<SVmLoop> loops;           // the loops the loop runner takes
    uint32_t codeStackSize = 0;           // the stack size the code was decoded for
    uint32_t codeGeneration = UINT32_MAX; // the generation it was decoded for (none yet)
    uint32_t codeLinked[2] = {UINT32_MAX, UINT32_MAX}; // and per copy of the dispatch loop, that its go is set for
    uint32_t codeInstructionCount = 0;    // and the instruction and function counts then
    int32_t codeFunctionCount = 0;
    const SScriptValue* codeStack = nullptr; // and the stack whose addresses its operands hold
    int32_t faulted = 0;                     // set when the machine stopped the thread for breaking a rule
    uint32_t generation = 0;                 // changes with every load and unload of the slot
    std::vector<int32_t> hostCache;          // per host name: entry index, -1 none, -2 not looked up yet
    uint32_t hostCacheGeneration = 0;

    // started exactly 1 and paused 0, tested at once (the two lie side by side; see CScriptVm::Run).
    bool StartedNotPaused() const {
        uint64_t word;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(this) + offsetof(SScriptThread, started),
                    sizeof word);
        return word == 1;
    }

    int32_t InstructionCount() const { return int32_t(instructions.size()); }
    int32_t StackSize() const { return int32_t(stack.size()); }
};

static_assert(std::is_standard_layout_v<SScriptThread> &&
              offsetof(SScriptThread, paused) == offsetof(SScriptThread, started) + sizeof(int32_t) &&
              std::endian::native == std::endian::little);

class CScriptVm {
public:
    // LoadImage results.
    enum LoadResult : int32_t {
        LoadOk = 0,
        LoadNoImage = 1,
        LoadBadStructure = 2,
        LoadBadVersion = 3,
        LoadOutOfMemory = 4,
        LoadNoFreeSlot = 5
    };
    // The largest stack an image may ask for, in elements (the game's images use 4096).
    static constexpr uint32_t kMaxStackSize = 1u << 20;
    // The longest text a value may hold, in bytes; an operation that would make a longer one stops
    // the thread.
    static constexpr size_t kMaxTextLength = 1u << 20;

    CScriptVm();
    ~CScriptVm();
    CScriptVm(const CScriptVm&) = delete;
    CScriptVm& operator=(const CScriptVm&) = delete;

    void Init();
    void Shutdown();

    // ---- images and threads ----
    // Loads an image into the requested slot when it is free, else into the first free one (its index is
    // stored in slot at once). A damaged image is refused whole and logged; the slot stays free.
    int32_t LoadImage(CScriptStream* image, int32_t* slot, int32_t timeSlice, int32_t requestedSlot);
    int32_t LoadImageFile(const std::wstring& path, int32_t* slot, int32_t timeSlice, int32_t requestedSlot);
    void ResetThread(int32_t thread);
    void Unload(int32_t thread);
    void UnloadAll();
    // Pushes a call frame for function f (entry 0 when f is out of range) and jumps to it. False (and
    // nothing pushed) when the frame does not fit on the stack or the thread has no functions.
    bool CallScriptFunction(int32_t thread, int32_t function);

    // ---- values ----
    static void CopyValue(SScriptValue& destination, const SScriptValue& value) {
        destination.CopyFrom(value);
    }
    static int32_t ValueToInt(const SScriptValue& value);
    static float ValueToFloat(const SScriptValue& value);
    // The value as text; false (and out empty) when it has none.
    static bool ValueToString(const SScriptValue& value, std::string& out);

    // ---- scheduler ----
    // Runs threads until a script function returns, the budget (ticks; -1 none) is spent, no thread can
    // run or none is started.
    void Run(int32_t budget);
    int32_t StartThread(int32_t thread);
    int32_t StopThread(int32_t thread);
    int32_t PauseThread(int32_t thread, int32_t ticks);
    int32_t UnpauseThread(int32_t thread);
    int32_t Block(int32_t thread);
    int32_t Unblock(int32_t thread);

    // ---- host functions ----
    void RegisterHostFunction(int32_t thread, std::string_view name, ScriptHostCallback callback);
    int32_t GetParamInt(int32_t thread, int32_t position) const;
    float GetParamFloat(int32_t thread, int32_t position) const;
    std::wstring GetParamString(int32_t thread, int32_t position) const;
    int32_t ReturnVoid(int32_t thread);
    int32_t ReturnInt(int32_t thread, int32_t value);
    int32_t ReturnFloat(int32_t thread, float value);
    int32_t ReturnString(int32_t thread, std::string_view text);

    // ---- calls from the host ----
    int32_t PushInt(int32_t thread, int32_t value);
    int32_t PushFloat(int32_t thread, float value);
    int32_t PushString(int32_t thread, std::string_view text);
    int32_t FindFunction(int32_t thread, std::string_view name) const;
    // Runs the function on this thread until it returns (the value is then in the return register).
    int32_t CallFunction(int32_t thread, std::string_view name);
    // Starts the function asynchronously; the host then starts the thread.
    int32_t InvokeFunction(int32_t thread, std::string_view name);
    int32_t GetReturnInt(int32_t thread) const;
    float GetReturnFloat(int32_t thread) const;
    std::wstring GetReturnString(int32_t thread) const;

    // ---- events ----
    int32_t SetEvent(int32_t id, int32_t state);
    int32_t DeleteEvent(int32_t id);
    int32_t SignalEvent(int32_t id);
    int32_t ResetEvent(int32_t id);
    int32_t WaitForEvent(int32_t thread, int32_t id);
    int32_t CheckEventWaits(int32_t thread);

    // ---- saved state ----
    void Serialize(plat::BinaryWriter& ar);
    // Reads a saved machine over this one. A damaged state is logged and refused whole: false, and the
    // machine is left as it was.
    bool Serialize(plat::BinaryReader& ar);

    // ---- inspection ----
    const SScriptThread& Thread(int32_t thread) const { return Peek(thread); }
    // (Flags the scheduler reads, written here rather than through the calls above, go unseen by Run's
    // first pass until one of those calls.)
    SScriptThread& Thread(int32_t thread) { return Slot(thread); }
    const SScriptEvent& Event(int32_t index) const { return events[size_t(index)]; }
    const std::vector<SHostApiEntry>& HostEntries() const { return hostEntries; }
    uint32_t Tick() const { return tick; }
    int32_t RunningCount() const { return runningCount; }
    int32_t CurrentThread() const { return currentThread; }
    int32_t SynchronousFlag() const { return synchronous; }
    uint32_t SliceStart() const { return sliceStart; }
    // The message of the last thread the machine stopped for breaking a rule.
    const std::wstring& LastFault() const { return lastFault; }
    // The number of instructions executed since construction (for measurements).
    uint64_t ExecutedCount() const { return executed; }
    // Runs every instruction on its own, with the scheduler's checks around each, instead of the decoded
    // code's runs: slower, and the same in every effect (the reference the fast path is tested against).
    void SetPlainDispatch(bool on) {
        plainDispatch = on;
        UpdateRunContext();
    }

private:
    static int32_t ParseImage(const uint8_t* bytes, size_t size, SScriptThread& out, std::wstring& why);
    static void ResetThreadState(SScriptThread& t);
    bool ValidThread(int32_t thread) const { return thread >= 0 && thread < script::kThreadCount; }
    bool Loaded(int32_t thread) const { return ValidThread(thread) && Peek(thread).loaded; }
    // The slot's record, made on first use.
    SScriptThread& Slot(int32_t thread) {
        const std::unique_ptr<SScriptThread>& slot = threads[size_t(thread)];
        return slot ? *slot : MakeSlot(thread);
    }
    // The same without making it: a slot not made yet reads as a fresh record.
    const SScriptThread& Peek(int32_t thread) const {
        const std::unique_ptr<SScriptThread>& slot = threads[size_t(thread)];
        return slot ? *slot : s_Unmade;
    }
    SScriptThread& MakeSlot(int32_t thread);
    static const SScriptThread s_Unmade;
    bool Runnable(const SScriptThread& t) const { return t.loaded && !t.blocked && t.started && t.active; }
    // Whether a slot other than the thread's could run: the search at the end of a slice would find it.
    bool OtherRunnable(int32_t thread) const;
    // The start of the slice that tick at falls in, slices following one another every period ticks from
    // start; a run seldom spans more than a slice or two, so the division is kept for long ones.
    static uint32_t SliceStartAt(uint32_t start, uint32_t at, uint32_t period) {
        const uint32_t passed = at - start;
        if (passed < period) return start;
        if (uint64_t(passed) < 2 * uint64_t(period)) return start + period;
        return start + passed / period * period;
    }

    // Run's passes from the Run's start tick (Run counts its depth around them).
    void RunPasses(int32_t budget, uint32_t start);
    // Run without its first pass: the start tick, the passes and the depth around them.
    void RunAllPasses(int32_t budget);
    // One instruction of the thread; true when the running Run call ends after it.
    bool Step(int32_t thread);
    // Runs the current thread's instructions from tick now, one tick each, until allowed ticks are spent
    // or an instruction changes what the scheduler decides (a host call, a return, a pause, an exit or
    // a stopped thread). With a slice period, the thread is the only one that can run and its slices
    // follow one another every period ticks from sliceStart. Returns the tick of the last instruction
    // run; end as Step's result. Each of the two copies of the dispatch loop keeps its registers to
    // itself: Sync, the one RunPasses runs (a synchronous call from the host, or threads taking turns);
    // else Run's first pass in a frame whose only loaded thread is the current one, which ends the Run
    // as Run would after that pass (end is then not written).
    template <bool Sync>
    uint32_t RunSlice(int32_t thread, uint32_t now, int64_t allowed, uint32_t slicePeriod, bool& end);
    bool HostCallKeepsSlice(const SScriptThread& t, int32_t thread, uint32_t at, uint32_t sliceBefore,
                            int32_t runningBefore, int64_t left, uint32_t slicePeriod) const;
    static void DecodeCode(SScriptThread& t);
    bool Fault(int32_t thread, int32_t instruction, const wchar_t* why);
    SScriptValue* Element(SScriptThread& t, int64_t index);
    SScriptValue* Resolve(SScriptThread& t, const SScriptValue& operand);
    SScriptValue* Target(SScriptThread& t, const SScriptValue& operand);
    int32_t FindHost(SScriptThread& t, int32_t thread, int32_t hostIndex);
    static const SScriptValue* ArgumentsEnd(const SScriptThread& t);
    static const SScriptValue* FirstArgument(const SScriptThread& t);
    const SScriptValue* Param(int32_t thread, int32_t position) const;
    int32_t TakeArguments(int32_t thread);
    SScriptValue* PushSlot(int32_t thread);

    void RebuildLoadedList();
    // Sets frameReady from what it depends on: called wherever the current thread, the loaded slots, the
    // synchronous flag, the plain dispatch, the running count, a thread's loaded, active, blocked or
    // awaited state, or the code decoded for it change.
    void UpdateRunContext();
    // The same where a thread can no longer run at once (blocked, waiting for an event).
    void HoldBack(const SScriptThread& t) {
        if (frameReady == &t) frameReady = nullptr;
    }

    std::vector<std::unique_ptr<SScriptThread>> threads; // per slot, made on first use
    std::vector<int32_t> loadedSlots; // indices of the loaded slots, ascending: what the scheduler scans
    std::vector<SHostApiEntry> hostEntries;
    std::array<SScriptEvent, script::kEventCount> events{};
    int32_t currentThread = 0;
    uint32_t tick = 0;
    uint32_t sliceStart = 0;
    int32_t runningCount = 0;
    int32_t synchronous = 0;
    // The thread, call frame and Run depth of the innermost synchronous call from the host: a return on
    // that thread that leaves the frame standing, in the Run the call itself started (not one a host
    // function starts inside it), continues in place (-1: none).
    int32_t syncThread = -1;
    int32_t syncFrame = 0;
    int32_t syncRunDepth = 0;
    int32_t runDepth = 0; // Run calls under way

    uint32_t hostGeneration = 1;
    uint32_t generationCounter = 0;
    const wchar_t* why = L"";
    std::wstring lastFault;
    uint64_t executed = 0;
    bool plainDispatch = false;
    // The current thread's record while it is the only loaded slot, a thread is started, no synchronous
    // call or plain dispatch is under way, and the thread is active, neither blocked nor waiting for an
    // event, and its code is decoded for it (else null): all that Run's first pass asks but the thread's
    // started and paused flags (see Run), so that a frame whose script returns often reaches the dispatch
    // loop after two tests.
    SScriptThread* frameReady = nullptr;
    uint32_t frameSlicePeriod = 1; // and the period of its slices (see RunSlice), while it is set
};
