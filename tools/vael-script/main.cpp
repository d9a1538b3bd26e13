// vael-script: compiles a story script with the game's own compiler and assembler and runs it.
//
//   vael-script [-S] [-o IMAGE] FILE
//   vael-script --help
//
// Runs the script's _Main on the game's script machine, scheduling it as the game does until the thread
// ends. The host function Print(value) writes the value as a line to standard output; a script declares
// it before use with "host Print(v);". "#include" names are looked up next to FILE.
//   -S        print the assembly text instead of running
//   -o IMAGE  write the executable image to IMAGE (and still run unless -S is given)
// Exit status: 0 done, 1 compile error, 2 usage or file error, 3 the thread was stopped by a run-time
// error (the machine's message goes to standard error).
#include "engine/core/Html.h"
#include "engine/script/ScriptCompiler.h"
#include "engine/script/ScriptVm.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

CScriptVm* g_Machine = nullptr;

void Print(int32_t thread) {
    const std::string text = plat::WideToUtf8(g_Machine->GetParamString(thread, 0));
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    g_Machine->ReturnVoid(thread);
}

constexpr const char* kUsage =
    "usage: vael-script [-S] [-o IMAGE] FILE\n"
    "       vael-script --help\n"
    "  compiles FILE and runs its _Main; the script declares \"host Print(v);\" to print lines\n"
    "  -S        print the assembly text instead of running\n"
    "  -o IMAGE  also write the compiled image to IMAGE\n"
    "  exit status: 0 done, 1 compile error, 2 usage or file error, 3 run-time error\n";

// The usage on standard error after a refusal that names what was refused (status 2).
int Usage(const std::string& refused) {
    std::fprintf(stderr, "vael-script: %s\n%s", refused.c_str(), kUsage);
    return 2;
}

// The compiler's message, which names no file when compiling from memory, names the script.
void PrintError(const std::string& sourcePath, const std::vector<uint8_t>& source) {
    std::string text = plat::WideToUtf8(g_ScriptCompilerError);
    const std::string nameless = "Could not compile .";
    const size_t at = text.rfind(nameless);
    if (at != std::string::npos) text.replace(at, nameless.size(), "Could not compile " + sourcePath + ".");
    std::fprintf(stderr, "%s\n", text.c_str());
    // The usual first stumble: calling Print without declaring it as a host function.
    const std::string code(source.begin(), source.end());
    static const std::regex declared(R"(\bhost\s+Print\s*\()");
    static const std::regex called(R"(\bPrint\s*\()");
    if (std::regex_search(code, called) && !std::regex_search(code, declared))
        std::fprintf(stderr, "vael-script: %s calls Print but does not declare it; add \"host Print(v);\" "
                             "before its first use\n",
                     sourcePath.c_str());
}

} // namespace

int main(int argc, char** argv) {
    bool assemblyOnly = false;
    std::string imagePath, sourcePath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-S") {
            assemblyOnly = true;
        } else if (arg == "-o") {
            if (i + 1 >= argc) return Usage("-o needs a file name");
            imagePath = argv[++i];
        } else if (arg.empty() || arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (sourcePath.empty()) {
            sourcePath = arg;
        } else {
            return Usage("one script only; " + arg + " is a second one");
        }
    }
    if (sourcePath.empty()) return Usage("no script given");
    g_Html.enabled = false; // messages go to the terminal

    std::vector<uint8_t> bytes;
    if (!plat::fs::ReadFile(plat::fs::FromNative(sourcePath), bytes)) {
        std::fprintf(stderr, "vael-script: cannot read %s (missing, a folder or unreadable)\n", sourcePath.c_str());
        return 2;
    }
    const size_t slash = sourcePath.find_last_of('/');
    g_ScriptIncludeFolder =
        plat::fs::FromNative(slash == std::string::npos ? "." : sourcePath.substr(0, slash));

    CScriptStream source, assembly, image;
    source.Assign(bytes.data(), uint32_t(bytes.size()));
    try {
        CompileScriptMemory(&source, &assembly, 4096);
        if (assemblyOnly) {
            std::fwrite(assembly.Data(), 1, assembly.Size(), stdout);
            std::fputc('\n', stdout);
            return 0;
        }
        AssembleScriptMemory(&assembly, &image);
    } catch (const CScriptCompileError&) {
        PrintError(sourcePath, bytes);
        std::fprintf(stderr, "vael-script: %s does not compile\n", sourcePath.c_str());
        return 1;
    }
    if (!imagePath.empty() && !image.SaveToFile(plat::fs::FromNative(imagePath))) {
        std::fprintf(stderr, "vael-script: cannot write %s\n", imagePath.c_str());
        return 2;
    }

    auto machine = std::make_unique<CScriptVm>();
    g_Machine = machine.get();
    machine->Init();
    machine->RegisterHostFunction(-1, "Print", Print);
    int32_t thread = -1;
    if (machine->LoadImage(&image, &thread, 16, -1) != CScriptVm::LoadOk) {
        std::fprintf(stderr, "vael-script: the compiled image of %s does not load\n", sourcePath.c_str());
        return 2;
    }
    if (!machine->InvokeFunction(thread, "_Main")) {
        std::fprintf(stderr, "vael-script: %s has no _Main function\n", sourcePath.c_str());
        return 2;
    }
    machine->StartThread(thread);
    // As the game's frames do: run with a budget until the thread has ended.
    const SScriptThread& t = machine->Thread(thread);
    while (t.loaded && t.started && !t.faulted) {
        const uint64_t before = machine->ExecutedCount();
        const uint32_t tick = machine->Tick();
        machine->Run(200);
        if (machine->ExecutedCount() == before && machine->Tick() - tick <= 1)
            break; // nothing can run any more
    }
    std::fflush(stdout);
    if (t.faulted) {
        std::fprintf(stderr, "%s\n", plat::WideToUtf8(machine->LastFault()).c_str());
        return 3;
    }
    machine->Shutdown();
    return 0;
}
