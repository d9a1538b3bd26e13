// vael: no-unity (file-local names shared with its unity neighbours)
#include "engine/script/ScriptVm.h"
#include "engine/script/ScriptVmCompare.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace script;

namespace {

// Operands each known opcode takes.
constexpr uint8_t kOperandCounts[OpcodeCount] = {
    2, 2, 2, 2, 2, 2, 2, // Mov .. Exp
    1, 1, 1,             // Neg Inc Dec
    2, 2, 2, 1, 2, 2,    // And Or XOr Not ShL ShR
    2, 3, 3,             // Concat GetChar SetChar
    1, 3, 3, 3, 3, 3, 3, // Jmp, JE .. JLE
    1, 1, 1, 0, 1, 1, 1  // Push Pop Call Ret CallHost Pause Exit
};

bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// As the C run time's atoi: leading blanks, a sign, decimal digits; saturates.
int32_t ParseIntPrefix(const char* s) {
    while (IsBlank(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + (*s++ - '0');
        if (v > int64_t(INT_MAX) + 1) v = int64_t(INT_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    return int32_t(v);
}

// As atof: leading blanks, then the longest decimal floating-point prefix, in the "C" locale.
float ParseFloatPrefix(const char* s) {
    while (IsBlank(*s))
        ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    double v = 0;
    if (*s != '+' && *s != '-') std::from_chars(s, s + std::strlen(s), v);
    return float(negative ? -v : v);
}

// Float to int truncating toward zero; what cannot be represented becomes INT_MIN, as the processor's
// conversion gives.
int32_t TruncateToInt(double f) {
    if (!(f > -2147483649.0 && f < 2147483648.0)) return INT_MIN;
    return int32_t(f);
}

// The host sees backslash-n and backslash-r written in script texts as line breaks. One pass straight
// into the wide text: the code page's upper half is looked up in a table made once from the platform's
// conversion, so a host call reading a text allocates only the result.
std::wstring WidenHostText(std::string_view text) {
    static const std::array<wchar_t, 128> s_HostUpperHalf = [] {
        std::array<wchar_t, 128> table{};
        for (size_t b = 0; b < table.size(); ++b) {
            const char byte = char(0x80 + b);
            const std::wstring wide = plat::AnsiToWide(std::string_view(&byte, 1));
            table[b] = wide.size() == 1 ? wide[0] : wchar_t(0xFFFD);
        }
        return table;
    }();
    std::wstring out(text.size(), L'\0');
    // Plain ASCII without a backslash (the usual case) widens byte for byte: eight at a time while they
    // are plain, the rest in loops without branches. Up to where the plain part ends, every byte is one
    // character, so the general loop below goes on from there.
    size_t start = 0;
    {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kTops = 0x8080808080808080ull;
        constexpr uint64_t kSlashes = 0x5C5C5C5C5C5C5C5Cull; // '\\' in every byte
        wchar_t* const to = out.data();
        for (; start + 8 <= text.size(); start += 8) {
            uint64_t word;
            std::memcpy(&word, text.data() + start, sizeof word);
            // A byte of the upper half has its top bit set; a backslash leaves a zero byte in x, which
            // (x - ones) & ~x marks with a top bit (exactly when there is one).
            const uint64_t x = word ^ kSlashes;
            if (((word | ((x - kOnes) & ~x)) & kTops) != 0) break;
#if defined(__SSE2__) && WCHAR_MAX > 0xFFFF
            // Eight bytes zero-extended to eight 32-bit characters in two stores.
            const __m128i zero = _mm_setzero_si128();
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text.data() + start));
            const __m128i halves = _mm_unpacklo_epi8(bytes, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + start), _mm_unpacklo_epi16(halves, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + start + 4), _mm_unpackhi_epi16(halves, zero));
#else
            for (size_t k = 0; k < 8; ++k)
                to[start + k] = wchar_t(uint8_t(text[start + k]));
#endif
        }
    }
    uint8_t high = 0;
    size_t slashes = 0;
    for (size_t i = start; i < text.size(); ++i) {
        high |= uint8_t(text[i]);
        slashes += text[i] == '\\';
    }
    if (high < 0x80 && slashes == 0) {
        for (size_t i = start; i < text.size(); ++i)
            out[i] = wchar_t(uint8_t(text[i]));
        return out;
    }
    size_t n = start;
    for (size_t i = start; i < text.size(); ++i) {
        const uint8_t b = uint8_t(text[i]);
        if (b == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'r')) {
            out[n++] = text[i + 1] == 'n' ? L'\n' : L'\r';
            ++i;
        } else {
            out[n++] = b < 0x80 ? wchar_t(b) : s_HostUpperHalf[b - 0x80];
        }
    }
    out.resize(n);
    return out;
}

// Text of a value without copying a string: a view of its own text, or its number formatted into
// scratch. False when the value has no text.
bool TextOf(const SScriptValue& v, std::string& scratch, std::string_view& out) {
    if (v.type == TypeString) {
        if (v.text == nullptr) return false;
        out = std::string_view(v.text, TextLength(v.text));
        return true;
    }
    if (v.type != TypeInt && v.type != TypeFloat) return false;
    char buffer[64];
    std::to_chars_result r = v.type == TypeInt ? std::to_chars(buffer, buffer + sizeof buffer, v.number)
                                               : std::to_chars(buffer, buffer + sizeof buffer, v.Float(),
                                                               std::chars_format::fixed, 6);
    scratch.assign(buffer, r.ptr);
    out = scratch;
    return true;
}

void WriteValue(plat::BinaryWriter& ar, const SScriptValue& v) {
    ar.I32(1);
    ar.I32(v.type);
    if (v.type == TypeString) {
        if (v.text == nullptr) {
            ar.I32(-1);
        } else {
            const size_t n = TextLength(v.text);
            ar.I32(int32_t(n));
            ar.WriteBytes(v.text, n);
        }
    } else {
        ar.I32(v.number);
    }
    ar.I32(v.offsetIndex);
}

void ReadValue(plat::BinaryReader& ar, SScriptValue& v) {
    ar.I32(); // version
    const int32_t type = ar.I32();
    if (type < TypeNull || type > TypeFrameMarker) ar.Fail("unknown value type");
    v.Clear();
    v.type = type;
    if (type == TypeString) {
        const int32_t length = ar.I32();
        if (length != -1) {
            const uint32_t n = ar.Count(uint32_t(length), 1, 0x7FFFFFFFu);
            std::string text(n, '\0');
            ar.ReadBytes(text.data(), n);
            v.SetText(text);
        }
    } else {
        v.number = ar.I32();
    }
    v.offsetIndex = ar.I32();
}

} // namespace

// Slots are made on first use: a machine that never loads most of its 1024 threads does not build them.
CScriptVm::CScriptVm() : threads(size_t(kThreadCount)) {
    hostEntries.resize(kHostEntryCount);
}

CScriptVm::~CScriptVm() = default;

const SScriptThread CScriptVm::s_Unmade{};

SScriptThread& CScriptVm::MakeSlot(int32_t thread) {
    threads[size_t(thread)] = std::make_unique<SScriptThread>();
    return *threads[size_t(thread)];
}

void CScriptVm::Init() {
    for (int i = 0; i < kThreadCount; ++i)
        if (Peek(i).loaded) Unload(i);
    events = {};
    for (SHostApiEntry& e : hostEntries)
        e = SHostApiEntry{};
    ++hostGeneration;
    synchronous = 0;
    syncThread = -1;
    currentThread = 0;
    runningCount = 0;
    UpdateRunContext();
}

void CScriptVm::Shutdown() {
    UnloadAll();
    for (SHostApiEntry& e : hostEntries)
        e = SHostApiEntry{};
    ++hostGeneration;
    runningCount = 0;
    UpdateRunContext();
}

// ---------------------------------------------------------------------------------------------------
// Images

int32_t CScriptVm::ParseImage(const uint8_t* bytes, size_t size, SScriptThread& t, std::wstring& whyText) {
    try {
        plat::BinaryReader ar(bytes, size);
        if (size < 4 || std::memcmp(bytes, kImageMagic, 4) != 0) {
            whyText = L"not a script image";
            return LoadBadStructure;
        }
        ar.Skip(4);
        const uint8_t major = ar.U8();
        const uint8_t minor = ar.U8();
        if (major != kImageMajor || minor != kImageMinor) {
            whyText = L"unsupported version " + std::to_wstring(major) + L"." + std::to_wstring(minor);
            return LoadBadVersion;
        }
        uint32_t stackSize = ar.U32();
        if (stackSize == 0) stackSize = kDefaultStackSize;
        if (stackSize > kMaxStackSize) {
            whyText = L"stack of " + std::to_wstring(stackSize) + L" elements is too large";
            return LoadOutOfMemory;
        }
        const uint32_t globals = ar.U32();
        const bool mainPresent = ar.U8() != 0;
        const uint32_t mainIndex = ar.U32();
        ar.U8();  // priority kind: the host's time slice always wins
        ar.U32(); // priority number

        // Instructions: at least 3 bytes each, operands at least 5.
        const uint32_t instructionCount = ar.ReadCount(3);
        t.instructions.resize(instructionCount);
        for (uint32_t i = 0; i < instructionCount; ++i) {
            SScriptInstr& in = t.instructions[i];
            in.opcode = ar.U16();
            in.operandCount = ar.U8();
            in.first = uint32_t(t.operands.size());
            if (in.opcode < OpcodeCount && in.operandCount != kOperandCounts[in.opcode]) {
                whyText = L"instruction " + std::to_wstring(i) + L" has a wrong operand count";
                return LoadBadStructure;
            }
            ar.Count(uint32_t(in.operandCount), 5);
            for (int32_t k = 0; k < in.operandCount; ++k) {
                SScriptValue op;
                op.type = ar.U8();
                if (op.type > TypeRegister) {
                    whyText = L"instruction " + std::to_wstring(i) + L" has an unknown operand type";
                    return LoadBadStructure;
                }
                op.number = ar.I32();
                if (op.type == TypeRelStackIndex) op.offsetIndex = ar.I32();
                t.operands.push_back(std::move(op));
            }
        }

        const uint32_t stringCount = ar.ReadCount(4);
        std::vector<std::string> strings(stringCount);
        for (std::string& s : strings) {
            const uint32_t n = ar.ReadCount(1);
            s.resize(n);
            ar.ReadBytes(s.data(), n);
        }

        const uint32_t functionCount = ar.ReadCount(10);
        t.functions.resize(functionCount);
        for (uint32_t i = 0; i < functionCount; ++i) {
            SScriptFunc& f = t.functions[i];
            const uint32_t entry = ar.U32();
            f.paramCount = ar.U8();
            const uint32_t locals = ar.U32();
            const uint8_t nameLength = ar.U8();
            ar.ReadBytes(f.name, nameLength);
            f.name[nameLength] = 0;
            if (entry >= instructionCount || locals > stackSize) {
                whyText = L"function " + std::to_wstring(i) + L" lies outside the code or the stack";
                return LoadBadStructure;
            }
            f.entryPoint = int32_t(entry);
            f.localDataSize = int32_t(locals);
            f.stackFrameSize = f.localDataSize + f.paramCount + 1;
        }

        const uint32_t hostCount = ar.ReadCount(1);
        t.hostNames.resize(hostCount);
        for (std::string& s : t.hostNames) {
            const uint8_t n = ar.U8();
            s.resize(n);
            ar.ReadBytes(s.data(), n);
        }

        // Every index an operand carries must name something that exists.
        for (SScriptValue& op : t.operands) {
            const uint32_t n = uint32_t(op.number);
            bool ok = true;
            switch (op.type) {
            case TypeString:
                ok = n < stringCount;
                if (ok) op.SetText(strings[n]);
                break;
            case TypeInstrIndex:
                ok = n < instructionCount;
                break;
            case TypeFuncIndex:
                ok = n < functionCount;
                break;
            case TypeHostIndex:
                ok = n < hostCount;
                break;
            default:
                break;
            }
            if (!ok) {
                whyText = L"an operand names a missing string, label, function or host function";
                return LoadBadStructure;
            }
        }
        if (mainPresent && mainIndex >= functionCount) {
            whyText = L"the main function is missing";
            return LoadBadStructure;
        }
        const uint64_t mainLocals =
            mainIndex < functionCount ? uint64_t(t.functions[mainIndex].localDataSize) : 0;
        if (uint64_t(globals) + mainLocals + 1 > stackSize) {
            whyText = L"the global data does not fit on the stack";
            return LoadBadStructure;
        }

        t.stack.resize(stackSize);
        t.globalDataSize = int32_t(globals);
        t.mainPresent = mainPresent ? 1 : 0;
        t.mainIndex = int32_t(mainIndex);
        t.hostCache.assign(hostCount, -2);
        DecodeCode(t);
        return LoadOk;
    } catch (const plat::ReadError&) {
        whyText = L"the image is truncated or holds an impossible count";
        return LoadBadStructure;
    } catch (const std::bad_alloc&) {
        whyText = L"out of memory";
        return LoadOutOfMemory;
    }
}

int32_t CScriptVm::LoadImage(CScriptStream* image, int32_t* slot, int32_t timeSlice, int32_t requestedSlot) {
    if (image == nullptr) return LoadNoImage;
    int32_t chosen = -1;
    if (requestedSlot >= 0 && requestedSlot < kThreadCount && !Peek(requestedSlot).loaded)
        chosen = requestedSlot;
    for (int32_t i = 0; chosen < 0 && i < kThreadCount; ++i)
        if (!Peek(i).loaded) chosen = i;
    if (chosen < 0) return LoadNoFreeSlot;
    if (slot != nullptr) *slot = chosen;

    // The image is read into a fresh record first: a damaged one leaves the slot free and untouched.
    auto fresh = std::make_unique<SScriptThread>();
    std::wstring whyText;
    const int32_t code = ParseImage(image->Data(), image->Data() ? image->Size() : 0, *fresh, whyText);
    image->Rewind();
    if (code != LoadOk) {
        LOG_ERROR(L"Script image refused: " + whyText, E_FAIL);
        return code;
    }
    fresh->image.Assign(image->Data(), image->Size());
    fresh->timeSlice = timeSlice;
    fresh->loaded = 1;
    fresh->generation = ++generationCounter;
    fresh->hostCacheGeneration = hostGeneration;
    Slot(chosen) = std::move(*fresh);
    loadedSlots.insert(std::lower_bound(loadedSlots.begin(), loadedSlots.end(), chosen), chosen);
    UpdateRunContext();
    ResetThread(chosen);
    return LoadOk;
}

int32_t CScriptVm::LoadImageFile(const std::wstring& path, int32_t* slot, int32_t timeSlice,
                                 int32_t requestedSlot) {
    CScriptStream stream;
    if (!stream.LoadFromDataFile(path)) return LoadNoImage;
    return LoadImage(&stream, slot, timeSlice, requestedSlot);
}

void CScriptVm::ResetThreadState(SScriptThread& t) {
    const bool mainValid = t.mainIndex >= 0 && t.mainIndex < int32_t(t.functions.size());
    if (mainValid && t.mainPresent) t.instructionPointer = t.functions[size_t(t.mainIndex)].entryPoint;
    for (SScriptValue& v : t.stack)
        v.Clear();
    t.paused = 0;
    // _Main's locals sit below the frame index as in any call.
    const int32_t mainLocals = mainValid ? t.functions[size_t(t.mainIndex)].localDataSize : 0;
    t.topIndex = t.frameIndex = t.globalDataSize + mainLocals + 1;
    t.active = 0;
}

void CScriptVm::ResetThread(int32_t thread) {
    if (!Loaded(thread)) return;
    ResetThreadState(Slot(thread));
    UpdateRunContext();
}

void CScriptVm::Unload(int32_t thread) {
    if (!Loaded(thread)) return;
    SScriptThread& t = Slot(thread);
    t = SScriptThread{};
    t.generation = ++generationCounter;
    loadedSlots.erase(std::lower_bound(loadedSlots.begin(), loadedSlots.end(), thread));
    UpdateRunContext();
}

void CScriptVm::RebuildLoadedList() {
    loadedSlots.clear();
    for (int32_t i = 0; i < kThreadCount; ++i)
        if (Peek(i).loaded) loadedSlots.push_back(i);
    UpdateRunContext();
}

void CScriptVm::UpdateRunContext() {
    SScriptThread* const t =
        !synchronous && !plainDispatch && runningCount != 0 && loadedSlots.size() == 1 &&
                loadedSlots[0] == currentThread
            ? threads[size_t(currentThread)].get() // a loaded slot's record is made
            : nullptr;
    // (Its code decoded for the record as it is: the frames' copy of RunSlice does not look.)
    frameReady = t != nullptr && t->loaded && t->active && !t->blocked && t->awaitedCount == 0 &&
                         t->codeGeneration == t->generation && t->codeStack == t->stack.data()
                     ? t
                     : nullptr;
    // (A thread's time slice is set only where it is loaded, each of which ends here.)
    if (frameReady != nullptr) frameSlicePeriod = t->timeSlice >= 0 ? uint32_t(t->timeSlice) + 1 : 1;
}

void CScriptVm::UnloadAll() {
    for (int32_t i = 0; i < kThreadCount; ++i)
        Unload(i);
}

// ---------------------------------------------------------------------------------------------------
// Values

int32_t CScriptVm::ValueToInt(const SScriptValue& v) {
    switch (v.type) {
    case TypeInt:
        return v.number;
    case TypeFloat:
        return TruncateToInt(v.Float());
    case TypeString:
        return v.text ? ParseIntPrefix(v.text) : 0;
    default:
        return 0;
    }
}

float CScriptVm::ValueToFloat(const SScriptValue& v) {
    switch (v.type) {
    case TypeInt:
        return float(v.number);
    case TypeFloat:
        return v.Float();
    case TypeString:
        return v.text ? ParseFloatPrefix(v.text) : 0.0f;
    default:
        return 0.0f;
    }
}

bool CScriptVm::ValueToString(const SScriptValue& v, std::string& out) {
    std::string scratch;
    std::string_view view;
    if (!TextOf(v, scratch, view)) {
        out.clear();
        return false;
    }
    out.assign(view);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Execution

bool CScriptVm::Fault(int32_t thread, int32_t instruction, const wchar_t* reason) {
    SScriptThread& t = Slot(thread);
    std::wstring op = L"?";
    if (instruction >= 0 && instruction < t.InstructionCount()) {
        const std::string_view name = OpcodeName(t.instructions[size_t(instruction)].opcode);
        op.assign(name.begin(), name.end());
    }
    lastFault = L"Script thread " + std::to_wstring(thread) + L" stopped at instruction " +
                std::to_wstring(instruction) + L" (" + op + L"): " + reason;
    LOG_ERROR(lastFault, E_FAIL);
    t.faulted = 1;
    if (t.started) {
        t.started = 0;
        --runningCount;
    }
    t.active = 0;
    t.invoked = 0;
    t.invokeDepth = 0;
    t.paused = 0;
    UpdateRunContext();
    return true;
}

SScriptValue* CScriptVm::Element(SScriptThread& t, int64_t index) {
    if (index < 0) index += t.frameIndex;
    if (index < 0 || index >= int64_t(t.stack.size())) {
        why = L"stack index out of range";
        return nullptr;
    }
    return &t.stack[size_t(index)];
}

SScriptValue* CScriptVm::Resolve(SScriptThread& t, const SScriptValue& op) {
    switch (op.type) {
    case TypeStackIndex:
        return Element(t, op.number);
    case TypeRelStackIndex: {
        const SScriptValue* offsetElement = Element(t, op.offsetIndex);
        if (offsetElement == nullptr) return nullptr;
        const int64_t offset = offsetElement->number;
        if (op.number >= 0) return Element(t, int64_t(op.number) + offset);
        // A local array: its elements run downward from the base, through the slots its declaration
        // reserved, and never reach the frame marker above or the return address below the locals.
        const int64_t index = int64_t(op.number) - offset;
        int64_t lowest = INT64_MIN;
        const int64_t markerIndex = int64_t(t.frameIndex) - 1;
        if (markerIndex >= 0 && markerIndex < int64_t(t.stack.size())) {
            const SScriptValue& marker = t.stack[size_t(markerIndex)];
            if (marker.type == TypeFrameMarker && marker.number >= 0 &&
                marker.number < int32_t(t.functions.size()))
                lowest = -int64_t(t.functions[size_t(marker.number)].localDataSize) - 1;
        }
        if (index > -2 || index < lowest) {
            why = L"local array index out of range";
            return nullptr;
        }
        return Element(t, index);
    }
    case TypeRegister:
        return &t.returnRegister;
    default:
        return const_cast<SScriptValue*>(&op);
    }
}

SScriptValue* CScriptVm::Target(SScriptThread& t, const SScriptValue& op) {
    if (op.type != TypeStackIndex && op.type != TypeRelStackIndex && op.type != TypeRegister) {
        why = L"the target is not a variable";
        return nullptr;
    }
    return Resolve(t, op);
}

int32_t CScriptVm::FindHost(SScriptThread& t, int32_t thread, int32_t hostIndex) {
    if (t.hostCacheGeneration != hostGeneration || t.hostCache.size() != t.hostNames.size()) {
        t.hostCache.assign(t.hostNames.size(), -2);
        t.hostCacheGeneration = hostGeneration;
    }
    int32_t& cached = t.hostCache[size_t(hostIndex)];
    if (cached == -2) {
        cached = -1;
        const std::string& wanted = t.hostNames[size_t(hostIndex)];
        for (size_t i = 0; i < hostEntries.size(); ++i) {
            const SHostApiEntry& e = hostEntries[i];
            if (e.name.empty()) break;
            if ((e.thread == thread || e.thread == -1) && plat::EqualsNoCaseAscii(e.name, wanted)) {
                cached = int32_t(i);
                break;
            }
        }
    }
    return cached;
}

bool CScriptVm::CallScriptFunction(int32_t thread, int32_t function) {
    if (!Loaded(thread)) return false;
    SScriptThread& t = Slot(thread);
    if (t.functions.empty()) {
        why = L"the script has no functions";
        return false;
    }
    const SScriptFunc& f =
        t.functions[function >= 0 && function < int32_t(t.functions.size()) ? size_t(function) : 0];
    const int64_t newTop = int64_t(t.topIndex) + f.localDataSize + 2;
    if (t.topIndex < 0 || newTop > int64_t(t.stack.size())) {
        why = L"stack overflow";
        return false;
    }
    SScriptValue& returnAddress = t.stack[size_t(t.topIndex)];
    returnAddress.ReleaseText();
    returnAddress.type = TypeInstrIndex;
    returnAddress.number = t.instructionPointer;
    returnAddress.offsetIndex = 0;
    SScriptValue& marker = t.stack[size_t(newTop - 1)];
    marker.ReleaseText();
    marker.type = TypeFrameMarker;
    marker.number = function;
    marker.offsetIndex = t.frameIndex;
    t.topIndex = t.frameIndex = int32_t(newTop);
    t.instructionPointer = f.entryPoint;
    return true;
}

bool CScriptVm::Step(int32_t thread) {
    SScriptThread& t = Slot(thread);
    const int32_t ip = t.instructionPointer;
    if (ip < 0 || ip >= t.InstructionCount())
        return Fault(thread, ip, L"the instruction pointer left the code");
    const SScriptInstr& in = t.instructions[size_t(ip)];
    const SScriptValue* ops = t.operands.data() + in.first;
    ++executed;
    bool endRun = false;

#define VM_TARGET(name, k)                                                                                   \
    SScriptValue* name = Target(t, ops[k]);                                                                  \
    if (name == nullptr) return Fault(thread, ip, why)
#define VM_READ(name, k)                                                                                     \
    const SScriptValue* name = Resolve(t, ops[k]);                                                           \
    if (name == nullptr) return Fault(thread, ip, why)

    switch (in.opcode) {
    case OpMov: {
        VM_TARGET(dst, 0);
        VM_READ(src, 1);
        if (dst != src) dst->CopyFrom(*src);
        break;
    }
    case OpAdd:
    case OpSub:
    case OpMul:
    case OpDiv: {
        VM_TARGET(dst, 0);
        VM_READ(src, 1);
        if (dst->type == TypeInt) {
            const int32_t b = ValueToInt(*src);
            const uint32_t a = uint32_t(dst->number);
            switch (in.opcode) {
            case OpAdd:
                dst->number = int32_t(a + uint32_t(b));
                break;
            case OpSub:
                dst->number = int32_t(a - uint32_t(b));
                break;
            case OpMul:
                dst->number = int32_t(a * uint32_t(b));
                break;
            default:
                if (b == 0) return Fault(thread, ip, L"integer division by zero");
                if (dst->number == INT_MIN && b == -1) return Fault(thread, ip, L"integer division overflow");
                dst->number /= b;
                break;
            }
        } else {
            const float b = ValueToFloat(*src);
            const float a = dst->Float();
            dst->SetFloat(in.opcode == OpAdd   ? a + b
                          : in.opcode == OpSub ? a - b
                          : in.opcode == OpMul ? a * b
                                               : a / b);
        }
        break;
    }
    case OpExp: {
        VM_TARGET(dst, 0);
        VM_READ(src, 1);
        if (dst->type == TypeInt)
            dst->number = TruncateToInt(std::pow(double(dst->number), double(ValueToInt(*src))));
        else
            dst->SetFloat(std::pow(dst->Float(), ValueToFloat(*src)));
        break;
    }
    case OpMod:
    case OpAnd:
    case OpOr:
    case OpXOr:
    case OpShL:
    case OpShR: {
        VM_TARGET(dst, 0);
        VM_READ(src, 1);
        if (dst->type != TypeInt) break;
        const int32_t b = ValueToInt(*src);
        const int32_t a = dst->number;
        switch (in.opcode) {
        case OpMod:
            if (b == 0) return Fault(thread, ip, L"integer division by zero");
            dst->number = (a == INT_MIN && b == -1) ? 0 : a % b;
            break;
        case OpAnd:
            dst->number = a & b;
            break;
        case OpOr:
            dst->number = a | b;
            break;
        case OpXOr:
            dst->number = a ^ b;
            break;
        case OpShL:
            dst->number = int32_t(uint32_t(a) << (b & 31));
            break;
        default:
            dst->number = a >> (b & 31);
            break;
        }
        break;
    }
    case OpNeg:
    case OpInc:
    case OpDec: {
        VM_TARGET(dst, 0);
        if (dst->type == TypeInt) {
            const uint32_t a = uint32_t(dst->number);
            dst->number = int32_t(in.opcode == OpNeg ? 0u - a : in.opcode == OpInc ? a + 1 : a - 1);
        } else {
            const float a = dst->Float();
            dst->SetFloat(in.opcode == OpNeg ? -a : in.opcode == OpInc ? a + 1.0f : a - 1.0f);
        }
        break;
    }
    case OpNot: {
        VM_TARGET(dst, 0);
        if (dst->type == TypeInt) dst->number = ~dst->number;
        break;
    }
    case OpConcat: {
        VM_TARGET(dst, 0);
        VM_READ(src, 1);
        if (dst->type != TypeString) break;
        std::string scratch;
        std::string_view tail;
        if (dst->text == nullptr || !TextOf(*src, scratch, tail))
            return Fault(thread, ip, L"text operation on a value without text");
        // The text grows in place, its block doubling when full; the tail may be the target's own text.
        if (TextLength(dst->text) + tail.size() > kMaxTextLength)
            return Fault(thread, ip, L"text longer than the limit");
        dst->AppendText(tail);
        break;
    }
    case OpGetChar: {
        VM_TARGET(dst, 0);
        VM_READ(src, 1);
        VM_READ(pos, 2);
        std::string scratch;
        std::string_view text;
        if (!TextOf(*src, scratch, text)) return Fault(thread, ip, L"text operation on a value without text");
        const int32_t n = ValueToInt(*pos);
        // The position just past the last character reads the terminator: an empty text, which scripts
        // may use to find the end.
        if (n < 0 || size_t(n) > text.size())
            return Fault(thread, ip, L"character position outside the text");
        const char c = size_t(n) < text.size() ? text[size_t(n)] : '\0';
        dst->type = TypeString;
        dst->SetText(std::string_view(&c, c ? 1 : 0));
        break;
    }
    case OpSetChar: {
        VM_TARGET(dst, 0);
        VM_READ(pos, 1);
        VM_READ(src, 2);
        if (dst->type != TypeString) break;
        std::string scratch;
        std::string_view text;
        if (dst->text == nullptr || !TextOf(*src, scratch, text))
            return Fault(thread, ip, L"text operation on a value without text");
        const int32_t n = ValueToInt(*pos);
        if (n < 0 || size_t(n) >= TextLength(dst->text))
            return Fault(thread, ip, L"character position outside the text");
        // An empty source writes the terminator and so shortens the text.
        if (text.empty())
            dst->TruncateText(size_t(n));
        else
            dst->OwnText(0)[n] = text[0];
        break;
    }
    case OpJmp: {
        VM_READ(label, 0);
        if (label->number < 0 || label->number >= t.InstructionCount())
            return Fault(thread, ip, L"jump target outside the code");
        t.instructionPointer = label->number;
        break;
    }
    case OpJE:
    case OpJNE:
    case OpJG:
    case OpJL:
    case OpJGE:
    case OpJLE: {
        VM_READ(a, 0);
        VM_READ(b, 1);
        VM_READ(label, 2);
        const bool jump = VmCompare(in.opcode, a, b);
        if (jump) {
            if (label->number < 0 || label->number >= t.InstructionCount())
                return Fault(thread, ip, L"jump target outside the code");
            t.instructionPointer = label->number;
        }
        break;
    }
    case OpPush: {
        VM_READ(src, 0);
        if (t.topIndex < 0 || t.topIndex >= t.StackSize()) return Fault(thread, ip, L"stack overflow");
        SScriptValue& slot = t.stack[size_t(t.topIndex)];
        if (&slot != src) slot.CopyFrom(*src);
        ++t.topIndex;
        break;
    }
    case OpPop: {
        VM_TARGET(dst, 0);
        if (t.topIndex <= 0 || t.topIndex > t.StackSize()) return Fault(thread, ip, L"stack underflow");
        --t.topIndex;
        SScriptValue& slot = t.stack[size_t(t.topIndex)];
        // The text moves to the target; the element keeps its type and number without a text.
        if (&slot != dst) *dst = std::move(slot);
        break;
    }
    case OpCall: {
        VM_READ(function, 0);
        const int32_t f = function->number;
        t.instructionPointer = ip + 1;
        if (!CallScriptFunction(thread, f)) return Fault(thread, ip, why);
        if (t.invoked) ++t.invokeDepth;
        break;
    }
    case OpRet: {
        if (t.topIndex <= 0 || t.topIndex > t.StackSize()) return Fault(thread, ip, L"stack underflow");
        --t.topIndex;
        const SScriptValue popped = std::move(t.stack[size_t(t.topIndex)]);
        endRun = popped.type == TypeFrameMarker;
        if (t.functions.empty()) return Fault(thread, ip, L"the script has no functions");
        const SScriptFunc& f = t.functions[popped.number >= 0 && popped.number < int32_t(t.functions.size())
                                               ? size_t(popped.number)
                                               : 0];
        SScriptValue* returnAddress = Element(t, int64_t(t.topIndex) - f.localDataSize - 1);
        if (returnAddress == nullptr) return Fault(thread, ip, L"stack underflow");
        const int64_t newTop = int64_t(t.topIndex) - f.stackFrameSize;
        if (newTop < 0) return Fault(thread, ip, L"stack underflow");
        if (popped.offsetIndex < 0 || popped.offsetIndex > t.StackSize())
            return Fault(thread, ip, L"damaged call frame");
        // The return address is an element the script may have written over: one that names no place in
        // the code (an instruction, or its end) stops the thread here rather than leaving the instruction
        // pointer outside the code, where the thread could not be saved and loaded again.
        if (returnAddress->number < 0 || returnAddress->number > t.InstructionCount())
            return Fault(thread, ip, L"return address outside the code");
        t.topIndex = int32_t(newTop);
        t.frameIndex = popped.offsetIndex;
        t.instructionPointer = returnAddress->number;
        if (t.invoked && --t.invokeDepth <= 0) {
            t.invokeDepth = 0;
            t.invoked = 0;
            t.started = 0; // the running count stays as it is
        }
        break;
    }
    case OpCallHost: {
        VM_READ(host, 0);
        const int32_t h = host->number;
        if (h < 0 || h >= int32_t(t.hostNames.size()))
            return Fault(thread, ip, L"host-function index outside the image's names");
        const int32_t entry = FindHost(t, thread, h);
        if (entry >= 0 && hostEntries[size_t(entry)].callback != nullptr) {
            const uint32_t generation = t.generation;
            hostEntries[size_t(entry)].callback(thread);
            // The callback may have unloaded or replaced the thread; its code is then gone.
            if (!t.loaded || t.generation != generation) return true;
        }
        break;
    }
    case OpPause: {
        VM_READ(ticks, 0);
        t.paused = 1;
        t.pauseEndTick = tick + uint32_t(ValueToInt(*ticks));
        break;
    }
    case OpExit: {
        VM_READ(ignored, 0);
        (void)ignored;
        if (t.started) {
            t.started = 0;
            --runningCount;
            UpdateRunContext();
        }
        // A synchronous call ends here rather than running on into whatever code follows.
        endRun = synchronous != 0;
        break;
    }
    default:
        break; // unknown opcodes only advance
    }
#undef VM_TARGET
#undef VM_READ

    if (t.instructionPointer == ip) ++t.instructionPointer;
    return endRun;
}

// ---------------------------------------------------------------------------------------------------
// Scheduler

namespace {
// What Run hands the frames' copy of RunSlice for the result that copy keeps to itself.
bool s_UnusedEnd = false;
} // namespace

void CScriptVm::Run(int32_t budget) {
    // The usual frame of a game whose script returns often: the current thread is the only one loaded
    // and can run at once (no awaited events, no pause). The search in RunPasses would choose it again
    // (and start a new slice when its slice is over); this first pass does the same without the search,
    // in the frames' copy of RunSlice, which then ends the Run as the passes would: the call is the
    // last thing done here, so that a frame whose script returns often pays for one function's entry and
    // exit per return. (Without a budget, or with one below zero, the passes are as quick.)
    // frameReady holds all that this pass asks of the machine and the thread but the thread's started
    // and paused flags, which change often (a pause, or a return that ends an invoked function, clears
    // started in the dispatch loop): read here as one word, started exactly 1 and paused 0.
    SScriptThread* const ready = frameReady;
    if (ready != nullptr && budget >= 0 && ready->StartedNotPaused()) {
        SScriptThread& t = *ready;
        ++runDepth;
        const uint32_t now = tick + 2; // the Run's start tick is now - 1
        tick = now;
        if (!(int32_t(now - sliceStart) <= t.timeSlice)) sliceStart = now;
        // As in RunPasses: the first tick past the budget runs in this slice too (the budget less the
        // one tick already passed, plus that one).
        RunSlice<false>(currentThread, now, int64_t(budget) + 1, frameSlicePeriod, s_UnusedEnd);
        return;
    }
    RunAllPasses(budget);
}

// (Out of line: Run's first pass then needs no register of its own across its call.)
__attribute__((noinline)) void CScriptVm::RunAllPasses(int32_t budget) {
    ++runDepth;
    RunPasses(budget, ++tick);
    --runDepth;
}

void CScriptVm::RunPasses(int32_t budget, uint32_t start) {
    // Tick differences are taken in 32 bits so that the counter may wrap around.
    auto budgetSpent = [&](uint32_t now) { return budget != -1 && int32_t(now - start) > budget; };
    while (runningCount != 0) {
        uint32_t now = ++tick;
        // Set when the search below finds no other thread that can run: the current one's following
        // slices then go to it again, and nothing but a host call could change that.
        bool alone = false;
        if (!synchronous) {
            if (Peek(currentThread).awaitedCount != 0) CheckEventWaits(currentThread);
            const SScriptThread& current = Peek(currentThread);
            if (Runnable(current) && int32_t(now - sliceStart) <= current.timeSlice) {
                // The only loaded thread: every search at the end of its slices would find it again.
                alone = loadedSlots.size() == 1 && loadedSlots[0] == currentThread;
            } else {
                // The loaded slots after the current one in index order, wrapping, the current one last.
                int32_t found = -1;
                const size_t n = loadedSlots.size();
                const size_t first =
                    size_t(std::upper_bound(loadedSlots.begin(), loadedSlots.end(), currentThread) -
                           loadedSlots.begin());
                for (size_t k = 0; k < n; ++k) {
                    const size_t at = first + k; // below 2n: a subtraction wraps it, no division
                    const int32_t i = loadedSlots[at < n ? at : at - n];
                    if (Runnable(Peek(i))) {
                        found = i;
                        break;
                    }
                }
                if (found < 0) return;
                alone = found == currentThread;
                currentThread = found;
                UpdateRunContext();
                sliceStart = now;
            }
        } else if (!Peek(currentThread).loaded) {
            return;
        }
        SScriptThread& t = Slot(currentThread);
        if (t.paused) {
            if (int32_t(now - t.pauseEndTick) < 0) {
                if (synchronous) {
                    // Nothing else can run meanwhile: skip to the end of the pause instead of spinning.
                    now = tick = t.pauseEndTick;
                } else {
                    // The passes of a pause run nothing and leave the budget alone (it is looked at only
                    // after an instruction): they count ticks and, at the end of each slice, look for
                    // another thread. Nothing they look at changes meanwhile, so they are skipped: to the
                    // last tick of this slice when another thread would take the next one, else to the
                    // tick before the pause ends, the thread's own slices following one another.
                    const uint32_t period = t.timeSlice >= 0 ? uint32_t(t.timeSlice) + 1 : 1;
                    uint32_t last = t.pauseEndTick - 1;
                    if (OtherRunnable(currentThread)) {
                        const uint32_t sliceLast = sliceStart + period - 1;
                        if (int32_t(sliceLast - last) < 0) last = sliceLast;
                    } else {
                        sliceStart = SliceStartAt(sliceStart, last, period);
                    }
                    if (int32_t(last - now) > 0) tick = last;
                    continue;
                }
            }
            t.paused = 0;
        }
        // The thread runs on without the checks above for as many ticks as they would let it: to the end
        // of its slice (asynchronous runs) and to the first tick past the budget, at least one.
        if (plainDispatch) {
            const bool end = Step(currentThread);
            if (budgetSpent(now) || end) return;
            continue;
        }
        // A thread alone runs on through its following slices, each starting where the last one ended.
        int64_t allowed = int64_t(1) << 30;
        uint32_t slicePeriod = 0;
        if (alone)
            slicePeriod = t.timeSlice >= 0 ? uint32_t(t.timeSlice) + 1 : 1;
        else if (!synchronous)
            allowed =
                std::min(allowed, std::max<int64_t>(1, int64_t(t.timeSlice) - int32_t(now - sliceStart) + 1));
        // The budget's last tick is start + budget; the first tick past it (start + budget + 1) still
        // runs, so the slice takes it too instead of leaving it to another pass.
        if (budget != -1)
            allowed = std::min(allowed, std::max<int64_t>(1, int64_t(budget) - int32_t(now - start) + 2));
        bool end = false;
        const uint32_t last = RunSlice<true>(currentThread, now, allowed, slicePeriod, end);
        if (budgetSpent(last) || end) return;
    }
}

bool CScriptVm::OtherRunnable(int32_t thread) const {
    for (const int32_t i : loadedSlots)
        if (i != thread && Runnable(Peek(i))) return true;
    return false;
}

int32_t CScriptVm::StartThread(int32_t thread) {
    if (!Loaded(thread)) return 0;
    SScriptThread& t = Slot(thread);
    if (!t.started) {
        t.started = 1;
        currentThread = thread;
        sliceStart = ++tick;
        ++runningCount;
        UpdateRunContext();
    }
    return 1;
}

int32_t CScriptVm::StopThread(int32_t thread) {
    if (!Loaded(thread)) return 0;
    SScriptThread& t = Slot(thread);
    if (t.started) {
        t.started = 0;
        --runningCount;
        UpdateRunContext();
    }
    return 1;
}

int32_t CScriptVm::PauseThread(int32_t thread, int32_t ticks) {
    if (!Loaded(thread)) return 0;
    SScriptThread& t = Slot(thread);
    t.paused = 1;
    ++tick;
    t.pauseEndTick = tick + uint32_t(ticks);
    return 1;
}

int32_t CScriptVm::UnpauseThread(int32_t thread) {
    if (!Loaded(thread)) return 0;
    Slot(thread).paused = 0;
    return 1;
}

int32_t CScriptVm::Block(int32_t thread) {
    if (!ValidThread(thread)) return 0;
    SScriptThread& t = Slot(thread);
    t.blocked = 1;
    HoldBack(t);
    return 1;
}

int32_t CScriptVm::Unblock(int32_t thread) {
    if (!ValidThread(thread)) return 0;
    Slot(thread).blocked = 0;
    UpdateRunContext();
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Host functions

void CScriptVm::RegisterHostFunction(int32_t thread, std::string_view name, ScriptHostCallback callback) {
    if (name.empty()) return; // an entry without a name would end the table for every lookup
    for (SHostApiEntry& e : hostEntries) {
        if (e.active) continue;
        e.active = 1;
        e.thread = thread;
        e.name.assign(name);
        for (char& c : e.name)
            if (c >= 'a' && c <= 'z') c = char(c - 32);
        e.callback = callback;
        ++hostGeneration;
        return;
    }
}

// Past the call's last argument: the top of stack, within the stack.
const SScriptValue* CScriptVm::ArgumentsEnd(const SScriptThread& t) {
    const int32_t top = std::clamp(t.topIndex, 0, t.StackSize());
    return t.stack.data() + top;
}

// The call's first argument: the element just above the nearest call-frame marker below the top (the
// top itself when there are no arguments).
const SScriptValue* CScriptVm::FirstArgument(const SScriptThread& t) {
    const SScriptValue* const bottom = t.stack.data();
    const SScriptValue* v = ArgumentsEnd(t);
    while (v != bottom && v[-1].type != TypeFrameMarker)
        --v;
    return v;
}

const SScriptValue* CScriptVm::Param(int32_t thread, int32_t position) const {
    if (!ValidThread(thread)) return nullptr;
    const SScriptThread* t = threads[size_t(thread)].get();
    if (t == nullptr || !t->loaded || t->stack.empty()) return nullptr;
    const SScriptValue* const first = FirstArgument(*t);
    const int32_t count = int32_t(ArgumentsEnd(*t) - first);
    if (count == 0) return nullptr;
    // A position past the last argument reads the last one.
    return first + std::clamp(position, 0, count - 1);
}

int32_t CScriptVm::GetParamInt(int32_t thread, int32_t position) const {
    const SScriptValue* v = Param(thread, position);
    return v ? ValueToInt(*v) : 0;
}

float CScriptVm::GetParamFloat(int32_t thread, int32_t position) const {
    const SScriptValue* v = Param(thread, position);
    return v ? ValueToFloat(*v) : 0.0f;
}

std::wstring CScriptVm::GetParamString(int32_t thread, int32_t position) const {
    const SScriptValue* v = Param(thread, position);
    std::string scratch;
    std::string_view text;
    if (v == nullptr || !TextOf(*v, scratch, text)) return {};
    return WidenHostText(text);
}

int32_t CScriptVm::TakeArguments(int32_t thread) {
    if (!ValidThread(thread)) return 0;
    SScriptThread* t = threads[size_t(thread)].get();
    if (t == nullptr || !t->loaded) return 0;
    // The arguments leave the stack: the top comes down to the first of them (a top below the bottom
    // has none and stays).
    if (t->topIndex >= 0) t->topIndex = int32_t(FirstArgument(*t) - t->stack.data());
    return 1;
}

int32_t CScriptVm::ReturnVoid(int32_t thread) {
    return TakeArguments(thread);
}

int32_t CScriptVm::ReturnInt(int32_t thread, int32_t value) {
    if (!TakeArguments(thread)) return 0;
    Slot(thread).returnRegister.SetInt(value);
    return 1;
}

int32_t CScriptVm::ReturnFloat(int32_t thread, float value) {
    if (!TakeArguments(thread)) return 0;
    Slot(thread).returnRegister.SetFloatValue(value);
    return 1;
}

int32_t CScriptVm::ReturnString(int32_t thread, std::string_view text) {
    if (!TakeArguments(thread)) return 0;
    Slot(thread).returnRegister.SetString(text);
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Calls from the host

SScriptValue* CScriptVm::PushSlot(int32_t thread) {
    if (!Loaded(thread)) return nullptr;
    SScriptThread& t = Slot(thread);
    if (t.topIndex < 0 || t.topIndex >= t.StackSize()) {
        LOG_ERROR(L"Script thread " + std::to_wstring(thread) + L": no room on the stack for an argument",
                  E_FAIL);
        return nullptr;
    }
    return &t.stack[size_t(t.topIndex++)];
}

int32_t CScriptVm::PushInt(int32_t thread, int32_t value) {
    SScriptValue* v = PushSlot(thread);
    if (v == nullptr) return 0;
    v->SetInt(value);
    return 1;
}

int32_t CScriptVm::PushFloat(int32_t thread, float value) {
    SScriptValue* v = PushSlot(thread);
    if (v == nullptr) return 0;
    v->SetFloatValue(value);
    return 1;
}

int32_t CScriptVm::PushString(int32_t thread, std::string_view text) {
    SScriptValue* v = PushSlot(thread);
    if (v == nullptr) return 0;
    v->SetString(text);
    return 1;
}

int32_t CScriptVm::FindFunction(int32_t thread, std::string_view name) const {
    if (!Loaded(thread)) return -1;
    const SScriptThread& t = Peek(thread);
    for (size_t i = 0; i < t.functions.size(); ++i)
        if (plat::EqualsNoCaseAscii(t.functions[i].name, name)) return int32_t(i);
    return -1;
}

int32_t CScriptVm::CallFunction(int32_t thread, std::string_view name) {
    const int32_t f = FindFunction(thread, name);
    if (f < 0) return 0;
    SScriptThread& t = Slot(thread);
    const int32_t savedSynchronous = synchronous;
    const int32_t savedCurrent = currentThread;
    const int32_t savedSyncThread = syncThread, savedSyncFrame = syncFrame, savedSyncRunDepth = syncRunDepth;
    synchronous = 1;
    currentThread = thread;
    UpdateRunContext();
    t.faulted = 0;
    const int32_t ip = t.instructionPointer;
    if (!CallScriptFunction(thread, f)) {
        Fault(thread, ip, why);
        synchronous = savedSynchronous;
        currentThread = savedCurrent;
        UpdateRunContext();
        return 0;
    }
    // Counted like a Call, so that its return does not end an invoked function beneath it.
    if (t.invoked) ++t.invokeDepth;
    const int32_t calledFrame = t.frameIndex;
    const uint32_t generation = t.generation;
    syncThread = thread;
    syncFrame = calledFrame;
    syncRunDepth = runDepth + 1;
    StartThread(thread);
    // Each return of a function ends a Run; the call is over when its own frame is gone. (The decoded
    // code runs the returns of the functions it calls on in place, with the ticks a new Run would take.)
    do {
        currentThread = thread;
        UpdateRunContext();
        Run(-1);
    } while (t.loaded && t.generation == generation && !t.faulted && t.started && runningCount != 0 &&
             t.topIndex >= calledFrame);
    synchronous = savedSynchronous;
    currentThread = savedCurrent;
    UpdateRunContext();
    syncThread = savedSyncThread;
    syncFrame = savedSyncFrame;
    syncRunDepth = savedSyncRunDepth;
    return 1;
}

int32_t CScriptVm::InvokeFunction(int32_t thread, std::string_view name) {
    const int32_t f = FindFunction(thread, name);
    if (f < 0) return 0;
    SScriptThread& t = Slot(thread);
    const int32_t ip = t.instructionPointer;
    t.faulted = 0;
    t.active = 1;
    t.invoked = 1;
    t.invokeDepth = 1;
    UpdateRunContext();
    if (!CallScriptFunction(thread, f)) {
        Fault(thread, ip, why);
        return 0;
    }
    return 1;
}

int32_t CScriptVm::GetReturnInt(int32_t thread) const {
    return Loaded(thread) ? Peek(thread).returnRegister.number : 0;
}

float CScriptVm::GetReturnFloat(int32_t thread) const {
    return Loaded(thread) ? Peek(thread).returnRegister.Float() : 0.0f;
}

std::wstring CScriptVm::GetReturnString(int32_t thread) const {
    if (!Loaded(thread)) return {};
    const SScriptValue& r = Peek(thread).returnRegister;
    return r.text ? WidenHostText(r.text) : std::wstring();
}

// ---------------------------------------------------------------------------------------------------
// Events: entries 1 to 255; entry 0 is never used.

int32_t CScriptVm::SetEvent(int32_t id, int32_t state) {
    for (int i = 1; i < kEventCount; ++i)
        if (events[size_t(i)].active && events[size_t(i)].id == id) {
            events[size_t(i)].state = state;
            return 1;
        }
    for (int i = 1; i < kEventCount; ++i)
        if (!events[size_t(i)].active) {
            events[size_t(i)] = SScriptEvent{id, 1, state};
            return 1;
        }
    return 0;
}

int32_t CScriptVm::DeleteEvent(int32_t id) {
    for (int i = 1; i < kEventCount; ++i)
        if (events[size_t(i)].active && events[size_t(i)].id == id) {
            events[size_t(i)] = SScriptEvent{};
            return 1;
        }
    return 0;
}

int32_t CScriptVm::SignalEvent(int32_t id) {
    for (int i = 1; i < kEventCount; ++i)
        if (events[size_t(i)].active && events[size_t(i)].id == id) {
            events[size_t(i)].state = 1;
            return 1;
        }
    return 0;
}

int32_t CScriptVm::ResetEvent(int32_t id) {
    for (int i = 1; i < kEventCount; ++i)
        if (events[size_t(i)].active && events[size_t(i)].id == id) {
            events[size_t(i)].state = 0;
            return 1;
        }
    return 0;
}

int32_t CScriptVm::WaitForEvent(int32_t thread, int32_t id) {
    if (!ValidThread(thread)) return 0;
    int32_t entry = 0;
    for (int i = 1; i < kEventCount && entry == 0; ++i)
        if (events[size_t(i)].active && events[size_t(i)].id == id) entry = i;
    if (entry == 0) return 0;
    SScriptThread& t = Slot(thread);
    for (int32_t a : t.awaited)
        if (a == entry) return 1;
    for (int32_t& a : t.awaited)
        if (a == 0) {
            a = entry;
            ++t.awaitedCount;
            HoldBack(t);
            return 1;
        }
    return 0;
}

int32_t CScriptVm::CheckEventWaits(int32_t thread) {
    if (!ValidThread(thread)) return 0;
    SScriptThread& t = Slot(thread);
    if (t.awaitedCount != 0) {
        for (int32_t& a : t.awaited)
            if (a > 0 && a < kEventCount && events[size_t(a)].state != 0) {
                a = 0;
                --t.awaitedCount;
            }
        if (t.awaitedCount == 0) UpdateRunContext();
    }
    return t.awaitedCount == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Saved state

void CScriptVm::Serialize(plat::BinaryWriter& ar) {
    ar.I32(1);
    int32_t loadedCount = 0;
    for (int32_t i = 0; i < kThreadCount; ++i)
        loadedCount += Peek(i).loaded ? 1 : 0;
    ar.I32(loadedCount);
    for (int32_t i = 0; i < kThreadCount; ++i) {
        const SScriptThread& t = Peek(i);
        if (!t.loaded) continue;
        ar.I32(i);
        ar.I32(int32_t(t.image.Size()));
        if (t.image.Size() != 0) ar.WriteBytes(t.image.Data(), t.image.Size());
        ar.I32(t.timeSlice);
        ar.I32(t.instructionPointer);

        ar.I32(1);
        ar.I32(t.invoked);
        ar.I32(t.invokeDepth);
        ar.I32(t.active);
        ar.I32(t.started);
        ar.I32(t.paused);
        ar.I32(int32_t(t.pauseEndTick));
        ar.I32(t.timeSlice);
        WriteValue(ar, t.returnRegister);
        ar.I32(t.awaitedCount);
        for (int32_t a : t.awaited)
            ar.I32(a);
        ar.I32(t.blocked);

        ar.I32(1);
        ar.I32(t.StackSize());
        ar.I32(t.topIndex);
        ar.I32(t.frameIndex);
        for (const SScriptValue& v : t.stack)
            WriteValue(ar, v);
    }
    ar.I32(synchronous);
    ar.I32(currentThread);
    // Saving restarts the current thread's slice, so the slice start is the tick of the save: the loader
    // puts its tick counter back to it, and saved pause ends keep their meaning in the loading game.
    sliceStart = tick;
    ar.I32(int32_t(sliceStart));
    ar.I32(runningCount);
    for (const SScriptEvent& e : events) {
        ar.I32(1);
        ar.I32(e.id);
        ar.I32(e.active);
        ar.I32(e.state);
    }
}

bool CScriptVm::Serialize(plat::BinaryReader& ar) {
    struct SSaved {
        int32_t index;
        std::unique_ptr<SScriptThread> thread;
    };
    std::vector<SSaved> saved;
    std::array<SScriptEvent, kEventCount> savedEvents{};
    int32_t savedCurrent = 0, savedRunning = 0;
    uint32_t savedSliceStart = 0;
    std::wstring whyText;
    try {
        ar.I32(); // version
        const int32_t count = ar.I32();
        if (count < 0 || count > kThreadCount) ar.Fail("thread count");
        std::vector<bool> seen(kThreadCount, false);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t index = ar.I32();
            if (index < 0 || index >= kThreadCount || seen[size_t(index)]) ar.Fail("thread index");
            seen[size_t(index)] = true;
            const uint32_t imageLength = ar.ReadCount(1);
            const size_t imageAt = ar.Position();
            ar.Skip(imageLength);
            auto t = std::make_unique<SScriptThread>();
            const int32_t code = ParseImage(ar.Data() + imageAt, imageLength, *t, whyText);
            if (code != LoadOk) {
                whyText = L"the image of thread " + std::to_wstring(index) + L" does not load: " + whyText;
                throw plat::ReadError("image");
            }
            t->image.Assign(ar.Data() + imageAt, imageLength);
            t->loaded = 1;
            t->timeSlice = ar.I32();
            ResetThreadState(*t);

            const int32_t ip = ar.I32();
            if (ip < 0 || ip > t->InstructionCount()) ar.Fail("instruction pointer");
            t->instructionPointer = ip;

            ar.I32(); // version
            t->invoked = ar.I32();
            t->invokeDepth = ar.I32();
            t->active = ar.I32();
            t->started = ar.I32();
            t->paused = ar.I32();
            t->pauseEndTick = uint32_t(ar.I32());
            t->timeSlice = ar.I32();
            ReadValue(ar, t->returnRegister);
            t->awaitedCount = ar.I32();
            if (t->awaitedCount < 0 || t->awaitedCount > kAwaitedCount) ar.Fail("awaited count");
            int32_t awaiting = 0;
            for (int32_t& a : t->awaited) {
                a = ar.I32();
                if (a < 0 || a >= kEventCount) ar.Fail("awaited event");
                awaiting += a != 0 ? 1 : 0;
            }
            // The count is that of the entries awaited, which the event checks take off one by one as
            // their events are signalled: any other count would run below zero or never reach it.
            if (awaiting != t->awaitedCount) ar.Fail("awaited count against its entries");
            t->blocked = ar.I32();

            ar.I32(); // version
            const int32_t stackSize = ar.I32();
            const int32_t top = ar.I32();
            const int32_t frame = ar.I32();
            if (stackSize <= 0 || uint32_t(stackSize) > kMaxStackSize) ar.Fail("stack size");
            ar.Count(uint32_t(stackSize), 16);
            if (top < 0 || top > stackSize || frame < 0 || frame > stackSize) ar.Fail("stack index");
            std::vector<SScriptValue> stack(static_cast<size_t>(stackSize));
            for (SScriptValue& v : stack)
                ReadValue(ar, v);
            t->stack = std::move(stack);
            t->topIndex = top;
            t->frameIndex = frame;
            saved.push_back({index, std::move(t)});
        }
        ar.I32(); // synchronous flag: no host call survives a save
        savedCurrent = ar.I32();
        if (savedCurrent < 0 || savedCurrent >= kThreadCount) ar.Fail("current thread");
        savedSliceStart = uint32_t(ar.I32());
        savedRunning = ar.I32();
        for (SScriptEvent& e : savedEvents) {
            ar.I32(); // version
            e.id = ar.I32();
            e.active = ar.I32();
            e.state = ar.I32();
        }
    } catch (const plat::ReadError& e) {
        if (whyText.empty()) whyText = L"damaged or truncated (" + plat::AnsiToWide(e.what()) + L")";
        LOG_ERROR(L"Saved script machine refused: " + whyText, E_FAIL);
        return false;
    } catch (const std::bad_alloc&) {
        LOG_ERROR(L"Saved script machine refused: out of memory", E_FAIL);
        return false;
    }

    UnloadAll();
    for (SSaved& s : saved) {
        SScriptThread& t = Slot(s.index);
        t = std::move(*s.thread);
        t.generation = ++generationCounter;
        t.hostCacheGeneration = hostGeneration;
        t.hostCache.assign(t.hostNames.size(), -2);
    }
    RebuildLoadedList();
    // A synchronous call belongs to the host's running code, which a load has left behind.
    synchronous = 0;
    syncThread = -1;
    currentThread = savedCurrent;
    sliceStart = savedSliceStart;
    tick = savedSliceStart;
    runningCount = savedRunning;
    UpdateRunContext();
    events = savedEvents;
    return true;
}
