// Entering the demo's start scene ("ludia05 town" with its resident battle forest) on a recording device,
// against reading the very files that entry opens (the collision cache included) into memory. The
// counter entry_over_read is how many times longer the entry takes than reading its bytes: what the
// parsing, object building and placing cost on top of the disk.
//
// The demo data is written once by the vael-demo program of this build into a temporary folder.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/GameTables.h"
#include "game/shell/Game.h"
#include "game/shell/World.h"
#include "game/world/CollOctree.h"
#include "game/world/ObjModel.h"
#include "game/world/Scene.h"
#include "game/world/SceneObjects.h"
#include "platform/Fs.h"
#include "platform/gfx/RecordingDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

struct SDemoWorld {
    bool ready = false;
    stdfs::path folder;
    std::unique_ptr<plat::gfx::RecordingDevice> device;
    std::vector<std::wstring> dataFiles; // opened through the data-file access by one entry
    std::wstring cacheFile;              // read directly by the entry
    size_t bytes = 0;

    // Unloads the world before its device goes, then removes the data folder.
    ~SDemoWorld() {
        if (device) {
            g_World.UnloadScene();
            RemoveAllPersons();
            ClearAllItemObjects();
            g_ManagedMeshes.Clear();
            g_ObjModelLibrary.Unload();
            g_ManagedTextures.Clear();
            g_pDevice = nullptr;
            device.reset();
        }
        std::error_code ec;
        if (!folder.empty()) {
            stdfs::current_path("/", ec);
            stdfs::remove_all(folder, ec);
        }
    }
};

std::set<std::wstring>* g_BenchOpened = nullptr;

SDemoWorld& DemoWorld() {
    static SDemoWorld w;
    static bool tried = false;
    if (tried) return w;
    tried = true;
    char pattern[] = "/tmp/vael-scene-bench-XXXXXX";
    if (!mkdtemp(pattern)) return w;
    w.folder = pattern;
    stdfs::create_directories(w.folder / "bin");
    const std::string command =
        std::string("\"") + VAEL_BENCH_DEMO_TOOL + "\" --loose \"" + w.folder.string() + "\" > /dev/null";
    if (std::system(command.c_str()) != 0) return w;
    if (chdir((w.folder / "bin").c_str()) != 0) return w;

    g_Html.enabled = false;
    w.device = std::make_unique<plat::gfx::RecordingDevice>();
    g_pDevice = w.device.get();
    w.device->GetDeviceCaps(g_DeviceCaps);
    g_ScreenWidth = 640;
    g_ScreenHeight = 480;
    if (!LoadGameTables()) return w;
    g_ObjModelLibrary.LoadAll();
    g_ManagedMeshes.BuildList(0, false);
    g_World.NewGame();
    // The first entry writes the collision cache; the second one, recorded, is what every later entry
    // does.
    if (Failed(g_World.EnterScene(kStartScene))) return w;
    std::set<std::wstring> opened;
    g_BenchOpened = &opened;
    g_pfnDrawLoadingScreen = [](const std::wstring& path) { g_BenchOpened->insert(path); };
    g_World.EnterScene(kStartScene);
    g_pfnDrawLoadingScreen = nullptr;
    g_BenchOpened = nullptr;
    w.dataFiles.assign(opened.begin(), opened.end());
    w.cacheFile = CollisionCachePath(kStartScene);
    w.ready = true;
    return w;
}

// Reads every file the entry opened; the byte count.
size_t ReadEntryFiles(const SDemoWorld& w) {
    size_t total = 0;
    std::vector<uint8_t> bytes;
    for (const std::wstring& path : w.dataFiles) {
        bytes.clear();
        if (LoadDataFile(path, bytes)) total += bytes.size();
    }
    bytes.clear();
    if (plat::fs::ReadFile(w.cacheFile, bytes)) total += bytes.size();
    return total;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

void EnterDemoScene(benchmark::State& state) {
    SDemoWorld& w = DemoWorld();
    if (!w.ready) {
        state.SkipWithError("the demo data could not be made or entered");
        return;
    }
    double entrySeconds = 0;
    int64_t entries = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g_World.EnterScene(kStartScene);
        entrySeconds += Seconds(std::chrono::steady_clock::now() - start);
        ++entries;
    }
    // The same bytes, read the same number of times (the median of five passes of one read each).
    std::vector<double> reads;
    size_t bytes = 0;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bytes = ReadEntryFiles(w);
        reads.push_back(Seconds(std::chrono::steady_clock::now() - start));
    }
    std::sort(reads.begin(), reads.end());
    const double entry = entrySeconds / double(std::max<int64_t>(entries, 1));
    state.counters["files"] = double(w.dataFiles.size() + 1);
    state.counters["bytes"] = double(bytes);
    state.counters["read_ms"] = reads[2] * 1000.0;
    state.counters["entry_over_read"] = reads[2] > 0 ? entry / reads[2] : 0.0;
}
BENCHMARK(EnterDemoScene)->Unit(benchmark::kMillisecond);

void ReadSceneBytes(benchmark::State& state) {
    SDemoWorld& w = DemoWorld();
    if (!w.ready) {
        state.SkipWithError("the demo data could not be made or entered");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bytes = ReadEntryFiles(w));
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
}
BENCHMARK(ReadSceneBytes)->Unit(benchmark::kMillisecond);

} // namespace
