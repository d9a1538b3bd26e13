// The script host: the one object through which the game uses the script toolchain and the script
// machine. It compiles script text to an image and loads it as a thread, runs the scheduler, hands host
// functions their arguments and return values, calls script functions by name, holds and releases
// threads, keeps the event table and saves the machine with the save game. Every failure becomes a
// status text (GetStatusText) and a result of 0 or -1; no toolchain exception leaves the host.
//
// Texts cross the host boundary as wide strings and are narrowed with the data's ANSI code page.
//
// Beside the host stand the script-text functions that edit story scripts by function name.
#pragma once

#include "engine/script/ScriptStream.h"
#include "engine/script/ScriptVm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

class CScriptHost {
public:
    CScriptHost();
    ~CScriptHost();
    CScriptHost(const CScriptHost&) = delete;
    CScriptHost& operator=(const CScriptHost&) = delete;

    // Once until Shutdown: initialises the machine (threads, events and the host-function table).
    int32_t Init();
    int32_t Shutdown();
    bool IsInitialised() const { return initialised_; }

    // Registers a host function for every thread; 0 when the machine's table had no room for it (or the
    // name is empty), 1 otherwise.
    int32_t RegisterHostFunction(const std::wstring& name, ScriptHostCallback callback);
    int32_t RegisterHostFunctionForThread(int32_t thread, const std::wstring& name,
                                          ScriptHostCallback callback);

    // ---- compiling and loading ----
    // Compiles, assembles, loads into the first free slot and starts; the thread index, or -1 with the
    // reason in the status text. The game passes time slice 16 and stack size 4096.
    int32_t CompileStringAndLoad(const std::wstring& text, int32_t timeSlice, int32_t stackSize);
    int32_t CompileFileAndLoad(const std::wstring& path, int32_t timeSlice, int32_t stackSize);
    int32_t CompileString(const std::wstring& text, CScriptStream* image, int32_t stackSize);
    int32_t CompileFile(const std::wstring& path, CScriptStream* image, int32_t stackSize);
    int32_t CompileMemory(CScriptStream* source, CScriptStream* assembly, int32_t stackSize);
    int32_t AssembleMemory(CScriptStream* assembly, CScriptStream* image);
    int32_t LoadImage(CScriptStream* image, int32_t timeSlice);
    int32_t UnloadThread(int32_t thread);
    int32_t UnloadAll();

    // ---- scheduling ----
    int32_t Run(int32_t budget);
    int32_t StartThread(int32_t thread);
    int32_t StopThread(int32_t thread);
    int32_t ResetThread(int32_t thread);
    int32_t Noop(int32_t thread);
    int32_t BlockThread(int32_t thread);
    int32_t UnblockThread(int32_t thread);

    // ---- host calls: arguments by position (0 is the first), exactly one Return per call ----
    int32_t GetParamInt(int32_t thread, int32_t position) const;
    float GetParamFloat(int32_t thread, int32_t position) const;
    std::wstring GetParamString(int32_t thread, int32_t position) const;
    int32_t ReturnVoid(int32_t thread);
    int32_t ReturnInt(int32_t thread, int32_t value);
    int32_t ReturnFloat(int32_t thread, float value);
    int32_t ReturnString(int32_t thread, const std::wstring& text);

    // ---- calls into a script ----
    int32_t PushIntParam(int32_t thread, int32_t value);
    int32_t PushFloatParam(int32_t thread, float value);
    int32_t PushStringParam(int32_t thread, const std::wstring& text);
    // Runs the function to its return; 0 when the thread or the function does not exist.
    int32_t CallFunction(int32_t thread, const std::wstring& name);
    // Starts the function on the thread and the thread with it; 0 (nothing started) when it does not exist.
    int32_t InvokeFunction(int32_t thread, const std::wstring& name);
    int32_t GetReturnInt(int32_t thread) const;
    float GetReturnFloat(int32_t thread) const;
    std::wstring GetReturnString(int32_t thread) const;

    // ---- events ----
    int32_t SetEvent(int32_t id, int32_t state);
    int32_t DeleteEvent(int32_t id);
    int32_t SignalEvent(int32_t id);

    // ---- saved machine ----
    int32_t SerializeVm(plat::BinaryWriter& ar);
    // Reads a saved machine over the running one; 0 (machine unchanged, status set) when it is damaged.
    int32_t SerializeVm(plat::BinaryReader& ar);
    // 0 when the file is missing or damaged.
    int32_t LoadVmFromFile(const std::wstring& path);
    // Written atomically; 0 when the file cannot be written.
    int32_t SaveVmToFile(const std::wstring& path);

    std::wstring GetStatusText() const { return status_; }

    CScriptVm& Vm() { return *vm_; }
    const CScriptVm& Vm() const { return *vm_; }

private:
    std::unique_ptr<CScriptVm> vm_;
    std::wstring status_;
    bool initialised_ = false;
};

// The game's one script host.
extern CScriptHost g_ScriptVM;

// ---- script texts ----
// A copy of the same length in which comments are blanked: "/*" to "*/" (line breaks inside too) and
// "//" up to the next carriage return or line feed. Comment marks inside string literals are text.
std::wstring StripScriptComments(const std::wstring& text);
// The function "func Name(...) { ... }" of that exact name (case counts): start is the position of its
// "func", end that of its own closing brace (nested blocks counted). Comments and string literals are
// passed over.
bool FindScriptFunction(const std::wstring& text, const std::wstring& name, size_t& start, size_t& end);
bool GetScriptFunctionText(const std::wstring& text, const std::wstring& name, std::wstring& function);
// Puts "\r\n" + function + "\r\n" in place of the named function, or at the end when there is none.
bool ReplaceScriptFunction(std::wstring& text, const std::wstring& name, const std::wstring& function);
bool HasScriptFunction(const std::wstring& text, const std::wstring& name);
// Empties names and appends the name of every function in order; returns the count.
int32_t ListScriptFunctions(const std::wstring& text, std::vector<std::wstring>& names);
