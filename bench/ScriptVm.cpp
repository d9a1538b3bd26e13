// The script machine running compiled programs: instructions per second for a recursive function, a
// counting loop and string building.
#include "engine/script/ScriptVm.h"
#include "engine/core/Html.h"
#include "engine/script/ScriptCompiler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

struct SLoaded {
    // The machine is kept behind a pointer, so SLoaded moves out of Load without moving the
    // machine itself.
    std::unique_ptr<CScriptVm> vm = std::make_unique<CScriptVm>();
    // This stays -1 until LoadImage writes the loaded thread's index into it.
    int32_t thread = -1;
};

// Source is compiled to assembly, assembled to an image and loaded, and all of this happens
// outside any timing.
SLoaded Load(const char* source) {
    g_Html.enabled = false;
    SLoaded l;
    l.vm->Init();
    CScriptStream src, assembly, image;
    src.Write(source, uint32_t(std::strlen(source)));
    CompileScriptMemory(&src, &assembly, 4096);
    AssembleScriptMemory(&assembly, &image);
    l.vm->LoadImage(&image, &l.thread, 16, -1);
    return l;
}

void RunFunction(benchmark::State& state, const char* source) {
    SLoaded l = Load(source);
    // Only the instructions executed after this point count, not any run during loading.
    const uint64_t start = l.vm->ExecutedCount();
    for (auto _ : state) {
        l.vm->CallFunction(l.thread, "Bench");
        benchmark::DoNotOptimize(l.vm->GetReturnInt(l.thread));
    }
    const double executed = double(l.vm->ExecutedCount() - start);
    // kIsRate divides the total by the elapsed time, which turns the count into instructions per
    // second.
    state.counters["instructions/s"] = benchmark::Counter(executed, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(executed));
}

void Recursion(benchmark::State& state) {
    // Fib(18) makes 2 * Fib(19) - 1 = 8361 calls, so call and return overhead dominates.
    RunFunction(state, "func Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\n"
                       "func Bench() { return Fib(18); }\n");
}

void CountingLoop(benchmark::State& state) {
    // The loop runs 20000 times. Because i & 7 cycles through 0 to 7, which sum to 28, the
    // function returns 2500 * 28 = 70000.
    RunFunction(state, "func Bench() { var i, s; i = 0; s = 0; while (i < 20000) { s += i & 7; i += 1; } "
                       "return s; }\n");
}

void StringBuilding(benchmark::State& state) {
    // This returns i (500) rather than s, so only the 500 builds of s are measured.
    RunFunction(
        state,
        "func Bench() { var i, s; s = \"x\"; i = 0; while (i < 500) { s $= i; i += 1; } return i; }\n");
}

// The same loop as the game runs it: asynchronously under the scheduler with the world frame's budget.
void ScheduledLoop(benchmark::State& state) {
    // The loop never ends, so every Run always has work and spends its whole budget.
    SLoaded l = Load("func Loop() { var i; i = 0; while (1) { i += 1; } }\n");
    l.vm->InvokeFunction(l.thread, "Loop");
    // The function is invoked and its thread started before timing, so the loop only measures
    // scheduled execution.
    l.vm->StartThread(l.thread);
    const uint64_t start = l.vm->ExecutedCount();
    for (auto _ : state)
        l.vm->Run(200);
    const double executed = double(l.vm->ExecutedCount() - start);
    state.counters["instructions/s"] = benchmark::Counter(executed, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(executed));
}

} // namespace

BENCHMARK(Recursion);
BENCHMARK(CountingLoop);
BENCHMARK(StringBuilding);
BENCHMARK(ScheduledLoop);
