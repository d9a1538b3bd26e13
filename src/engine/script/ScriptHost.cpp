/*
 * Puts the script machine behind one global host object that turns every outcome into 1, 0 or -1
 * plus a status text. Compiling goes from wide text, narrowed to ANSI and rewound in a source
 * stream, through the compiler to assembly, then through the assembler to an image that LoadImage
 * hands to the machine and starts. Each toolchain step runs inside RunToolchainStep, so exceptions
 * stop there and become status text. Most scheduling, host-call and event methods only forward to
 * vm_. The script-text helpers mark each character as code, string or comment, so that finding a
 * function by "func " and matching its braces passes over texts and comments.
 */
#include "engine/script/ScriptHost.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/script/ScriptCompiler.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <new>

// Built during static initialisation; the machine inside it is only initialised when Init runs.
CScriptHost g_ScriptVM;

namespace {

// Runs one toolchain step; a failure leaves the toolchain's report (or the reason) in status.
template <typename Step> int32_t RunToolchainStep(std::wstring& status, const wchar_t* success, Step&& step) {
    // The status text is overwritten on success as well as on failure, so it always reports the
    // last step that ran.
    try {
        step();
        status = success;
        return 1;
    } catch (const CScriptCompileError&) {
        status = g_ScriptCompilerError;
    } catch (const std::bad_alloc&) {
        status = L"Out of memory.";
    } catch (const std::exception& e) {
        // what() is narrow text, widened back with the same ANSI conversion used for script texts.
        status = plat::AnsiToWide(e.what());
    }
    return 0;
}

} // namespace

// vm_ is created here and never reset in this file, so Vm() and every forwarding method
// dereference it without a null check.
CScriptHost::CScriptHost() : vm_(std::make_unique<CScriptVm>()) {}

CScriptHost::~CScriptHost() = default;

int32_t CScriptHost::Init() {
    // The flag makes Init and Shutdown safe to repeat: a second call never reaches the machine.
    if (!initialised_) {
        vm_->Init();
        initialised_ = true;
    }
    return 1;
}

int32_t CScriptHost::Shutdown() {
    if (initialised_) {
        vm_->Shutdown();
        initialised_ = false;
    }
    return 1;
}

int32_t CScriptHost::RegisterHostFunction(const std::wstring& name, ScriptHostCallback callback) {
    // Thread -1 stands for every thread.
    return RegisterHostFunctionForThread(-1, name, callback);
}

int32_t CScriptHost::RegisterHostFunctionForThread(int32_t thread, const std::wstring& name,
                                                   ScriptHostCallback callback) {
    // The machine drops a registration without notice when its table is full; counting the active
    // entries tells the caller, so that start-up does not go on with a function missing.
    const auto activeCount = [this] {
        int32_t n = 0;
        for (const SHostApiEntry& e : vm_->HostEntries())
            n += e.active != 0;
        return n;
    };
    // The counts are taken before and after registering, so any registration that adds no active
    // entry, whatever the reason, is reported as a failure.
    const int32_t before = activeCount();
    vm_->RegisterHostFunction(thread, plat::WideToAnsi(name), callback);
    if (activeCount() == before) {
        status_ = L"Unable to register host function " + name + L".";
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Compiling and loading

int32_t CScriptHost::CompileStringAndLoad(const std::wstring& text, int32_t timeSlice, int32_t stackSize) {
    CScriptStream image;
    // Both a failed compile and a failed load return -1, so only the status text tells them apart.
    if (!CompileString(text, &image, stackSize)) return -1;
    return LoadImage(&image, timeSlice);
}

int32_t CScriptHost::CompileFileAndLoad(const std::wstring& path, int32_t timeSlice, int32_t stackSize) {
    CScriptStream image;
    if (!CompileFile(path, &image, stackSize)) return -1;
    return LoadImage(&image, timeSlice);
}

int32_t CScriptHost::CompileString(const std::wstring& text, CScriptStream* image, int32_t stackSize) {
    // An empty text is refused before any stream is touched, and the image is left as it was.
    if (text.empty()) {
        status_ = L"Invalid string passed ( size 0 ).";
        return 0;
    }
    const std::string narrow = plat::WideToAnsi(text);
    CScriptStream source, assembly;
    // A failed write to the stream is reported as running out of memory.
    if (!source.Write(narrow.data(), uint32_t(narrow.size()))) {
        status_ = L"Out of memory.";
        return 0;
    }
    // Rewound so that the compiler reads from the first byte just written.
    source.Rewind();
    // On success the status ends as the assembler's message, because that is the last step to run.
    if (!CompileMemory(&source, &assembly, stackSize)) return 0;
    return AssembleMemory(&assembly, image);
}

int32_t CScriptHost::CompileFile(const std::wstring& path, CScriptStream* image, int32_t stackSize) {
    const std::wstring success = path + L" compiled cuccesfully.";
    return RunToolchainStep(status_, success.c_str(), [&] { CompileScriptFile(path, stackSize, image); });
}

int32_t CScriptHost::CompileMemory(CScriptStream* source, CScriptStream* assembly, int32_t stackSize) {
    return RunToolchainStep(status_, L"Memory compilation succesfully completed.",
                            [&] { CompileScriptMemory(source, assembly, stackSize); });
}

int32_t CScriptHost::AssembleMemory(CScriptStream* assembly, CScriptStream* image) {
    return RunToolchainStep(status_, L"Memory assembler compilation succesfully completed.",
                            [&] { AssembleScriptMemory(assembly, image); });
}

int32_t CScriptHost::LoadImage(CScriptStream* image, int32_t timeSlice) {
    // Indexed by the machine's load code; entry 0, the success case, is never shown.
    static const wchar_t* const kLoadStatus[] = {L"",
                                                 L"Unable load script from memory.",
                                                 L"Invalid .XSE structure.",
                                                 L"Unsupported version.",
                                                 L"Out of memory.",
                                                 L"Out of threads."};
    if (image == nullptr) {
        // A null image is reported with the machine's code for a missing image, without calling
        // the machine.
        status_ = kLoadStatus[CScriptVm::LoadNoImage];
        return -1;
    }
    image->Rewind();
    int32_t thread = -1;
    // Passing thread -1 lets the machine choose the slot and write its index back into thread.
    const int32_t code = vm_->LoadImage(image, &thread, timeSlice, -1);
    if (code != CScriptVm::LoadOk) {
        // Codes outside 1..LoadNoFreeSlot, negative ones for example, fall back to entry 1 instead
        // of indexing past the table.
        status_ = code > 0 && code <= CScriptVm::LoadNoFreeSlot ? kLoadStatus[code] : kLoadStatus[1];
        return -1;
    }
    // Started at once, so the new thread runs on the next Run.
    vm_->StartThread(thread);
    return thread;
}

int32_t CScriptHost::UnloadThread(int32_t thread) {
    vm_->Unload(thread);
    return 1;
}

int32_t CScriptHost::UnloadAll() {
    vm_->UnloadAll();
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Scheduling

int32_t CScriptHost::Run(int32_t budget) {
    vm_->Run(budget);
    return 1;
}

int32_t CScriptHost::StartThread(int32_t thread) {
    vm_->StartThread(thread);
    return 1;
}

int32_t CScriptHost::StopThread(int32_t thread) {
    vm_->StopThread(thread);
    return 1;
}

int32_t CScriptHost::ResetThread(int32_t thread) {
    vm_->ResetThread(thread);
    return 1;
}

// Accepts a thread index, does nothing and reports success.
int32_t CScriptHost::Noop(int32_t) {
    return 1;
}

int32_t CScriptHost::BlockThread(int32_t thread) {
    vm_->Block(thread);
    return 1;
}

int32_t CScriptHost::UnblockThread(int32_t thread) {
    vm_->Unblock(thread);
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Host calls

int32_t CScriptHost::GetParamInt(int32_t thread, int32_t position) const {
    return vm_->GetParamInt(thread, position);
}

float CScriptHost::GetParamFloat(int32_t thread, int32_t position) const {
    return vm_->GetParamFloat(thread, position);
}

std::wstring CScriptHost::GetParamString(int32_t thread, int32_t position) const {
    return vm_->GetParamString(thread, position);
}

int32_t CScriptHost::ReturnVoid(int32_t thread) {
    vm_->ReturnVoid(thread);
    return 1;
}

int32_t CScriptHost::ReturnInt(int32_t thread, int32_t value) {
    vm_->ReturnInt(thread, value);
    return 1;
}

int32_t CScriptHost::ReturnFloat(int32_t thread, float value) {
    vm_->ReturnFloat(thread, value);
    return 1;
}

int32_t CScriptHost::ReturnString(int32_t thread, const std::wstring& text) {
    vm_->ReturnString(thread, plat::WideToAnsi(text));
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Calls into a script

int32_t CScriptHost::PushIntParam(int32_t thread, int32_t value) {
    vm_->PushInt(thread, value);
    return 1;
}

int32_t CScriptHost::PushFloatParam(int32_t thread, float value) {
    vm_->PushFloat(thread, value);
    return 1;
}

int32_t CScriptHost::PushStringParam(int32_t thread, const std::wstring& text) {
    vm_->PushString(thread, plat::WideToAnsi(text));
    return 1;
}

int32_t CScriptHost::CallFunction(int32_t thread, const std::wstring& name) {
    // Unlike registration, a failure here leaves the status text unchanged.
    return vm_->CallFunction(thread, plat::WideToAnsi(name)) ? 1 : 0;
}

int32_t CScriptHost::InvokeFunction(int32_t thread, const std::wstring& name) {
    // The thread is started only when the machine has found the function; otherwise nothing runs.
    if (!vm_->InvokeFunction(thread, plat::WideToAnsi(name))) return 0;
    vm_->StartThread(thread);
    return 1;
}

int32_t CScriptHost::GetReturnInt(int32_t thread) const {
    return vm_->GetReturnInt(thread);
}

float CScriptHost::GetReturnFloat(int32_t thread) const {
    return vm_->GetReturnFloat(thread);
}

std::wstring CScriptHost::GetReturnString(int32_t thread) const {
    return vm_->GetReturnString(thread);
}

// ---------------------------------------------------------------------------------------------------
// Events

int32_t CScriptHost::SetEvent(int32_t id, int32_t state) {
    // The event methods pass the machine's result through unchanged instead of returning 1.
    return vm_->SetEvent(id, state);
}

int32_t CScriptHost::DeleteEvent(int32_t id) {
    return vm_->DeleteEvent(id);
}

int32_t CScriptHost::SignalEvent(int32_t id) {
    return vm_->SignalEvent(id);
}

// ---------------------------------------------------------------------------------------------------
// Saved machine

int32_t CScriptHost::SerializeVm(plat::BinaryWriter& ar) {
    vm_->Serialize(ar);
    return 1;
}

int32_t CScriptHost::SerializeVm(plat::BinaryReader& ar) {
    // Only the reading overload can fail; the writing one always returns 1.
    if (vm_->Serialize(ar)) return 1;
    status_ = L"Invalid script machine state.";
    return 0;
}

int32_t CScriptHost::LoadVmFromFile(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    // The whole file is read into memory before the machine parses it.
    if (!LoadDataFile(path, bytes)) {
        status_ = L"Unable to open file " + path + L".";
        return 0;
    }
    plat::BinaryReader ar(bytes);
    return SerializeVm(ar);
}

int32_t CScriptHost::SaveVmToFile(const std::wstring& path) {
    plat::BinaryWriter ar;
    vm_->Serialize(ar);
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Size())) {
        status_ = L"Unable to create file " + path + L".";
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------------
// Script texts

namespace {

// What the scanner has found a character to be.
enum class ScriptTextPart { Code, String, Comment };

// Classifies every character of a script text as the compiler's preprocessor and lexer see it: block
// and line comments, and string literals (which end at their closing quote or the end of the line; a
// backslash takes the next character into the string).
std::vector<ScriptTextPart> ClassifyScriptText(const std::wstring& text) {
    // One entry per character, so positions in the result match positions in the text; every
    // character starts as Code.
    std::vector<ScriptTextPart> parts(text.size(), ScriptTextPart::Code);
    enum { Normal, InString, InLineComment, InBlockComment } state = Normal;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = text[i];
        // Past the end next is L'\0', so a final "/" or a final backslash inside a string takes no
        // further character.
        const wchar_t next = i + 1 < n ? text[i + 1] : L'\0';
        switch (state) {
        case Normal:
            if (c == L'"') {
                parts[i] = ScriptTextPart::String;
                state = InString;
            } else if (c == L'/' && (next == L'/' || next == L'*')) {
                parts[i] = parts[i + 1] = ScriptTextPart::Comment;
                state = next == L'/' ? InLineComment : InBlockComment;
                ++i;
            }
            break;
        case InString:
            // The line break itself stays Code, just as in a line comment.
            if (c == L'\r' || c == L'\n') {
                state = Normal; // an unclosed string ends with its line
                break;
            }
            parts[i] = ScriptTextPart::String;
            if (c == L'"') {
                state = Normal;
            } else if (c == L'\\' && next != L'\0' && next != L'\r' && next != L'\n') {
                parts[++i] = ScriptTextPart::String;
            }
            break;
        case InLineComment:
            if (c == L'\r' || c == L'\n')
                state = Normal;
            else
                parts[i] = ScriptTextPart::Comment;
            break;
        // A block comment that is never closed runs to the end of the text.
        case InBlockComment:
            parts[i] = ScriptTextPart::Comment;
            if (c == L'*' && next == L'/') {
                parts[++i] = ScriptTextPart::Comment;
                state = Normal;
            }
            break;
        }
    }
    return parts;
}

// The text with comments and the contents of string literals blanked: what is left is code, so that
// "func", braces and names inside texts and comments are not taken for code.
std::wstring CodeOnly(const std::wstring& text) {
    const std::vector<ScriptTextPart> parts = ClassifyScriptText(text);
    // Blanking instead of removing keeps every position the same, so positions found in the code
    // copy also hold in the original text; quote characters survive as markers.
    std::wstring out = text;
    for (size_t i = 0; i < out.size(); ++i)
        if (parts[i] != ScriptTextPart::Code && out[i] != L'"') out[i] = L' ';
    return out;
}

// The name of the function whose "func " starts at position at: up to the first "(" or blank. False
// when no "(" follows at all.
bool ScriptFunctionNameAt(const std::wstring& code, size_t at, std::wstring& name) {
    // Skips the five characters of "func ". Example: "func Go (a)" at 0 gives from 5, blank 7 and
    // paren 8, so the name is "Go"; a second blank after "func" gives an empty name.
    const size_t from = at + 5;
    const size_t paren = code.find(L'(', from);
    if (paren == std::wstring::npos) return false;
    const size_t blank = code.find(L' ', from);
    const size_t stop = std::min(paren, blank);
    name = code.substr(from, stop - from);
    return true;
}

} // namespace

std::wstring StripScriptComments(const std::wstring& text) {
    const std::vector<ScriptTextPart> parts = ClassifyScriptText(text);
    std::wstring out = text;
    for (size_t i = 0; i < out.size(); ++i)
        if (parts[i] == ScriptTextPart::Comment) out[i] = L' ';
    return out;
}

bool FindScriptFunction(const std::wstring& text, const std::wstring& name, size_t& start, size_t& end) {
    const std::wstring code = CodeOnly(text);
    std::wstring found;
    for (size_t at = code.find(L"func "); at != std::wstring::npos; at = code.find(L"func ", at + 1)) {
        // The first function with a matching name decides the result: if its body cannot be found,
        // false is returned and later functions are not searched.
        if (!ScriptFunctionNameAt(code, at, found) || found != name) continue;
        // The body runs from the first "{" after the name to the brace that closes it.
        size_t i = code.find(L'{', at + 5 + found.size());
        if (i == std::wstring::npos) return false;
        // Example: "{ if(x){y} }" moves the depth 1, 2, 1, 0, and the match ends at the last
        // brace; braces in strings and comments were already blanked.
        int depth = 0;
        for (; i < code.size(); ++i) {
            if (code[i] == L'{') {
                ++depth;
            } else if (code[i] == L'}' && --depth == 0) {
                start = at;
                end = i;
                return true;
            }
        }
        // Braces that never balance mean there is no complete body, so false.
        return false;
    }
    return false;
}

bool GetScriptFunctionText(const std::wstring& text, const std::wstring& name, std::wstring& function) {
    size_t start = 0, end = 0;
    if (!FindScriptFunction(text, name, start, end)) return false;
    // Runs from the "f" of "func" up to and including the closing brace.
    function = text.substr(start, end - start + 1);
    return true;
}

bool ReplaceScriptFunction(std::wstring& text, const std::wstring& name, const std::wstring& function) {
    // Each replacement adds a line break on both sides, so repeated replacements keep adding blank
    // lines around the function.
    const std::wstring framed = L"\r\n" + function + L"\r\n";
    size_t start = 0, end = 0;
    if (FindScriptFunction(text, name, start, end))
        text.replace(start, end - start + 1, framed);
    else
        text += framed;
    // Always true: a missing function is appended instead of being reported.
    return true;
}

bool HasScriptFunction(const std::wstring& text, const std::wstring& name) {
    size_t start = 0, end = 0;
    return FindScriptFunction(text, name, start, end);
}

int32_t ListScriptFunctions(const std::wstring& text, std::vector<std::wstring>& names) {
    names.clear();
    const std::wstring code = CodeOnly(text);
    std::wstring name;
    // Every "func " followed somewhere by a "(" is listed, duplicate names included, in the order
    // they appear in the text.
    for (size_t at = code.find(L"func "); at != std::wstring::npos; at = code.find(L"func ", at + 1))
        if (ScriptFunctionNameAt(code, at, name)) names.push_back(name);
    return int32_t(names.size());
}
