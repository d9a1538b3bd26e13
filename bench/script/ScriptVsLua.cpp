// Runs the benchmark scripts of this folder on the script machine and, where lua5.4 is installed, their
// Lua twins, and prints the median times and the speed of our machine relative to Lua's interpreter
// (Lua's time over ours: 1.0 is as fast, above is faster).
//
//   bench_script_vs_lua [-n RUNS] [-d FOLDER] [-s] [NAME...]
//
// Each NAME.vs is compiled once, then run RUNS times on a fresh machine as the game runs a script (its
// _Main invoked and the machine run with a frame's budget until the thread ends; with -s, _Main called
// synchronously by the host instead, as a host callback calls a script function); only the runs are
// timed. NAME.lua runs RUNS times in lua5.4; the interpreter's own start-up (an empty script's median)
// is taken off. Times are processor time (user and system), not wall time. Both must print the same lines, or
// the program is reported as differing.
#include "engine/core/Html.h"
#include "engine/script/ScriptCompiler.h"
#include "engine/script/ScriptVm.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>

#ifndef VAEL_BENCH_SCRIPT_DIR
#define VAEL_BENCH_SCRIPT_DIR "bench/script"
#endif

namespace {

CScriptVm* g_BenchVm = nullptr;
std::string g_BenchOutput;
std::array<int32_t, 16> g_BenchFlags{};
int64_t g_BenchSaid = 0;
bool g_BenchSynchronous = false;

void BenchPrint(int32_t thread) {
    g_BenchOutput += plat::WideToUtf8(g_BenchVm->GetParamString(thread, 0));
    g_BenchOutput += '\n';
    g_BenchVm->ReturnVoid(thread);
}

void BenchLength(int32_t thread) {
    const int32_t n = int32_t(g_BenchVm->GetParamString(thread, 0).size());
    g_BenchVm->ReturnInt(thread, n);
}

void BenchSay(int32_t thread) {
    g_BenchSaid += int64_t(g_BenchVm->GetParamString(thread, 0).size());
    g_BenchVm->ReturnVoid(thread);
}

void BenchGetFlag(int32_t thread) {
    const int32_t k = g_BenchVm->GetParamInt(thread, 0) & 15;
    g_BenchVm->ReturnInt(thread, g_BenchFlags[size_t(k)]);
}

void BenchSetFlag(int32_t thread) {
    const int32_t k = g_BenchVm->GetParamInt(thread, 0) & 15;
    g_BenchFlags[size_t(k)] = g_BenchVm->GetParamInt(thread, 1);
    g_BenchVm->ReturnVoid(thread);
}

void BenchWait(int32_t thread) {
    const int32_t ticks = g_BenchVm->GetParamInt(thread, 0);
    g_BenchVm->ReturnVoid(thread);
    g_BenchVm->PauseThread(thread, ticks);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Processor time rather than wall time: the figures stay steady on a busy machine.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double ChildSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// One run of a compiled image; false when it does not load or the thread faults.
bool RunOurs(const CScriptStream& compiled, double& seconds, std::string& output, uint64_t& instructions) {
    auto vm = std::make_unique<CScriptVm>();
    g_BenchVm = vm.get();
    vm->Init();
    vm->RegisterHostFunction(-1, "Print", BenchPrint);
    vm->RegisterHostFunction(-1, "Length", BenchLength);
    vm->RegisterHostFunction(-1, "Say", BenchSay);
    vm->RegisterHostFunction(-1, "GetFlag", BenchGetFlag);
    vm->RegisterHostFunction(-1, "SetFlag", BenchSetFlag);
    vm->RegisterHostFunction(-1, "Wait", BenchWait);
    g_BenchOutput.clear();
    g_BenchFlags = {};
    g_BenchSaid = 0;
    CScriptStream image;
    image.Assign(compiled.Data(), compiled.Size());
    int32_t thread = -1;
    if (vm->LoadImage(&image, &thread, 16, -1) != CScriptVm::LoadOk) return false;
    const SScriptThread& t = vm->Thread(thread);
    if (g_BenchSynchronous) {
        const double start = ThreadSeconds();
        const bool called = vm->CallFunction(thread, "_Main") == 1;
        seconds = ThreadSeconds() - start;
        output = g_BenchOutput;
        instructions = vm->ExecutedCount();
        const bool ok = called && !t.faulted;
        if (!ok) std::fprintf(stderr, "%s\n", plat::WideToUtf8(vm->LastFault()).c_str());
        vm->Shutdown();
        return ok;
    }
    if (!vm->InvokeFunction(thread, "_Main")) return false;
    vm->StartThread(thread);
    const double start = ThreadSeconds();
    while (t.loaded && t.started && !t.faulted) {
        const uint64_t before = vm->ExecutedCount();
        const uint32_t tick = vm->Tick();
        vm->Run(200);
        if (vm->ExecutedCount() == before && vm->Tick() - tick <= 1) break;
    }
    seconds = ThreadSeconds() - start;
    output = g_BenchOutput;
    instructions = vm->ExecutedCount();
    const bool ok = !t.faulted;
    if (!ok) std::fprintf(stderr, "%s\n", plat::WideToUtf8(vm->LastFault()).c_str());
    vm->Shutdown();
    return ok;
}

bool RunLua(const std::string& path, double& seconds, std::string& output) {
    const std::string command = "lua5.4 '" + path + "'";
    const double start = ChildSeconds();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return false;
    output.clear();
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = pclose(pipe);
    seconds = ChildSeconds() - start;
    return status == 0;
}

bool HaveLua() {
    return std::system("lua5.4 -e '' >/dev/null 2>&1") == 0;
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::string folder = VAEL_BENCH_SCRIPT_DIR;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "-d" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "-s") {
            g_BenchSynchronous = true;
        } else if (arg == "-h" || arg == "--help") {
            std::puts("usage: bench_script_vs_lua [-n RUNS] [-d FOLDER] [-s] [NAME...]");
            return 0;
        } else {
            names.push_back(arg);
        }
    }
    if (names.empty())
        names = {"fib",    "loop",    "sieve",  "calls", "strings", "story",
                 "lsieve", "ploop",   "compare", "nested", "cond",    "joined"};
    g_Html.enabled = false;

    const bool lua = HaveLua();
    double luaStart = 0.0;
    if (lua) {
        const std::string empty = "/tmp/vael-bench-empty.lua";
        if (FILE* f = std::fopen(empty.c_str(), "w")) std::fclose(f);
        std::vector<double> times;
        for (int r = 0; r < std::max(runs, 5); ++r) {
            double s = 0;
            std::string out;
            if (RunLua(empty, s, out)) times.push_back(s);
        }
        luaStart = Median(times);
    } else {
        std::puts("note: lua5.4 is not installed (scripts/setup installs it); only our times are shown");
    }

    std::printf("%-8s %12s %12s %14s %12s\n", "program", "ours ms", "Lua ms", "ours/Lua", "Minstr/s");
    int failures = 0;
    for (const std::string& name : names) {
        const std::string base = folder + "/" + name;
        std::vector<uint8_t> bytes;
        if (!plat::fs::ReadFile(plat::fs::FromNative(base + ".vs"), bytes)) {
            std::printf("%-8s cannot read %s.vs\n", name.c_str(), base.c_str());
            ++failures;
            continue;
        }
        CScriptStream source, assembly, image;
        source.Assign(bytes.data(), uint32_t(bytes.size()));
        try {
            CompileScriptMemory(&source, &assembly, 4096);
            AssembleScriptMemory(&assembly, &image);
        } catch (const CScriptCompileError&) {
            std::printf("%-8s does not compile: %s\n", name.c_str(),
                        plat::WideToUtf8(g_ScriptCompilerError).c_str());
            ++failures;
            continue;
        }
        std::vector<double> ours;
        std::string ourOutput;
        uint64_t instructions = 0;
        bool ok = true;
        for (int r = 0; r < runs && ok; ++r) {
            double s = 0;
            ok = RunOurs(image, s, ourOutput, instructions);
            ours.push_back(s);
        }
        if (!ok) {
            std::printf("%-8s stopped by a run-time error\n", name.c_str());
            ++failures;
            continue;
        }
        const double ourMedian = Median(ours);
        const double rate = double(instructions) / ourMedian / 1e6;
        if (!lua) {
            std::printf("%-8s %12.1f %12s %14s %12.0f\n", name.c_str(), ourMedian * 1e3, "-", "-", rate);
            continue;
        }
        std::vector<double> theirs;
        std::string luaOutput;
        for (int r = 0; r < runs && ok; ++r) {
            double s = 0;
            ok = RunLua(base + ".lua", s, luaOutput);
            theirs.push_back(std::max(1e-6, s - luaStart));
        }
        if (!ok) {
            std::printf("%-8s %12.1f  lua5.4 failed on %s.lua\n", name.c_str(), ourMedian * 1e3,
                        base.c_str());
            ++failures;
            continue;
        }
        const double luaMedian = Median(theirs);
        std::printf("%-8s %12.1f %12.1f %14.2f %12.0f%s\n", name.c_str(), ourMedian * 1e3, luaMedian * 1e3,
                    luaMedian / ourMedian, rate, ourOutput == luaOutput ? "" : "  (outputs differ!)");
        if (ourOutput != luaOutput) ++failures;
    }
    return failures == 0 ? 0 : 1;
}
