// Saving and loading the demo game against moving the same bytes: SaveGame against writing the file it
// writes (atomically, as the save does), LoadGame against reading that file. The game is the demo's new
// game (every demo scene's persons and lying items, the clock, flags and script machine) standing in
// "ludia05 town"; the scene entry a load makes is left out here (only the scene is made current), so the
// times are those of the save file itself.
#include "game/shell/SaveGame.h"
#include "engine/core/Html.h"
#include "game/persons/GameTables.h"
#include "game/shell/World.h"
#include "game/world/Scene.h"
#include "platform/Fs.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::wstring kBenchSave = L"..\\saves\\bench.save";

// Builds the demo data once and starts its new game; false when the demo cannot be made.
bool PrepareDemoGame() {
    static int ready = -1;
    if (ready >= 0) return ready == 1;
    ready = 0;
#ifdef VAEL_BENCH_DEMO_TOOL
    g_Html.enabled = false;
    char folder[] = "/tmp/vael-bench-save-XXXXXX";
    if (!mkdtemp(folder)) return false;
    static const std::string root = folder;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    const std::string command = std::string(VAEL_BENCH_DEMO_TOOL) + " --loose " + root + " >/dev/null";
    if (std::system(command.c_str()) != 0) return false;
    if (!plat::fs::CreateDirectories(plat::fs::FromNative(root + "/bin"))) return false;
    if (chdir((root + "/bin").c_str()) != 0) return false;
    if (!LoadGameTables()) return false;
    g_World.NewGame();
    SetCurrentScene(kStartScene);
    g_pfnSaveEnterScene = [](const std::wstring& name) { SetCurrentScene(name); };
    ready = SaveGame(kBenchSave, false) ? 1 : 0;
#endif
    return ready == 1;
}

std::vector<uint8_t> SaveFileBytes() {
    std::vector<uint8_t> bytes;
    plat::fs::ReadFile(kBenchSave, bytes);
    return bytes;
}

void SaveDemoGame(benchmark::State& state) {
    if (!PrepareDemoGame()) return state.SkipWithError("the demo game cannot be made");
    for (auto _ : state)
        benchmark::DoNotOptimize(SaveGame(kBenchSave, false));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SaveFileBytes().size()));
}

void WriteSameBytes(benchmark::State& state) {
    if (!PrepareDemoGame()) return state.SkipWithError("the demo game cannot be made");
    const std::vector<uint8_t> bytes = SaveFileBytes();
    const std::wstring path = L"..\\saves\\copy.save";
    for (auto _ : state)
        benchmark::DoNotOptimize(plat::fs::WriteFileAtomic(path, bytes.data(), bytes.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void LoadDemoGame(benchmark::State& state) {
    if (!PrepareDemoGame()) return state.SkipWithError("the demo game cannot be made");
    for (auto _ : state)
        if (!LoadGame(kBenchSave)) return state.SkipWithError("the save does not load");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(SaveFileBytes().size()));
    state.counters["persons"] = double(g_AllPersons.size());
}

void ReadSameBytes(benchmark::State& state) {
    if (!PrepareDemoGame()) return state.SkipWithError("the demo game cannot be made");
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        plat::fs::ReadFile(kBenchSave, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

} // namespace

BENCHMARK(SaveDemoGame)->Unit(benchmark::kMicrosecond);
BENCHMARK(WriteSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadDemoGame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadSameBytes)->Unit(benchmark::kMicrosecond);
