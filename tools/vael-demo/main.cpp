// vael-demo: writes the demo data set from the hand-written sources in demo/.
//
//   vael-demo [--source DIR] [--loose-to DIR] OUTDIR
//       Writes every archivable file below OUTDIR (the folder vael-pack turns into "data.file").
//       Files the game opens only on disk (sounds, music, speech, movies, the font file) go below the
//       --loose-to folder, the data root beside the archive; without it they go below OUTDIR too.
//   vael-demo [--source DIR] --loose OUT
//       Writes everything inside OUT: the data root OUT/data and an empty archive OUT/data.file (start-up
//       needs one that opens); the program then runs in OUT/bin.
//   vael-demo --help
//
// DIR is the repository folder (the one holding demo/). Without --source the sources are found in the
// source folder the program was built from, or else in the "demo" folder of the first folder above the
// program that has one. On success the program says how many files it wrote where.
#include "DemoQuests.h"
#include "UiPictures.h"
#include "DemoCamera.h"
#include "DemoEffects.h"
#include "DemoEmitters.h"
#include "DemoItems.h"
#include "DemoMedia.h"
#include "DemoDialogs.h"
#include "DemoBattleUi.h"
#include "DemoSheets.h"
#include "DemoFigure.h"
#include "DemoPersons.h"
#include "DemoScene.h"
#include "DemoTables.h"
#include "DemoTriggers.h"
#include "DemoWalkMap.h"
#include "DemoConsole.h"
#include "DemoWater.h"
#include "DemoWeather.h"
#include "DemoWorldMap.h"
#include "WorldData.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/TextTable.h"
#include "game/story/ScriptFunctions.h"
#include "platform/Fs.h"
#include "platform/Text.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;
using plat::image::Image;
using plat::image::Level;

// A failure that ends the run with a message.
struct DemoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Output {
    stdfs::path archived; // archivable files
    stdfs::path loose;    // loose-only files
};

stdfs::path Native(const stdfs::path& root, const std::string& dataPath) {
    std::string p = dataPath;
    for (char& c : p)
        if (c == '\\') c = '/';
    return root / p;
}

void WriteBytes(const stdfs::path& path, const std::vector<uint8_t>& bytes) {
    std::error_code ec;
    stdfs::create_directories(path.parent_path(), ec);
    if (bytes.empty() ||
        !plat::fs::WriteFileAtomic(plat::fs::FromNative(path.string()), bytes.data(), bytes.size()))
        throw DemoError("cannot write " + path.string());
}

std::string ReadText(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw DemoError("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// ---- game texts

// One text line's text: "\n" a line break, "\\" a backslash; any other escape is a mistake.
std::wstring Unescape(const std::string& text, int line) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == 'n')
            out += '\n';
        else if (next == '\\')
            out += '\\';
        else
            throw DemoError("texts.txt line " + std::to_string(line) + ": unknown escape");
        ++i;
    }
    for (unsigned char c : out)
        if (c >= 0x80 || (c < 0x20 && c != '\n'))
            throw DemoError("texts.txt line " + std::to_string(line) + ": texts are plain ASCII");
    return plat::AnsiToWide(out);
}

void WriteTexts(const stdfs::path& source, const Output& out) {
    std::istringstream in(ReadText(source / "texts" / "texts.txt"));
    std::array<std::wstring, kGameTextCount> texts;
    std::array<bool, kGameTextCount> listed{};
    std::array<uint32_t, kTextColorCount> colours{};
    std::wstring fontFile, fontFace;
    bool haveColours = false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            throw DemoError("texts.txt line " + std::to_string(number) + ": no tab after the key");
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        const auto where = [&](const std::string& why) {
            return DemoError("texts.txt line " + std::to_string(number) + ": " + why);
        };
        if (key == "colours") {
            std::istringstream values(value);
            std::string word;
            size_t n = 0;
            while (values >> word) {
                if (n >= colours.size() || word.size() != 10 || word.compare(0, 2, "0x") != 0)
                    throw where("nine colours 0xAARRGGBB expected");
                colours[n++] = static_cast<uint32_t>(std::stoul(word.substr(2), nullptr, 16));
            }
            if (n != colours.size()) throw where("nine colours 0xAARRGGBB expected");
            haveColours = true;
        } else if (key == "fontfile") {
            fontFile = Unescape(value, number);
        } else if (key == "fontface") {
            fontFace = Unescape(value, number);
        } else {
            if (key.empty() || key.size() > 3 || key.find_first_not_of("0123456789") != std::string::npos)
                throw where("unknown key \"" + key + "\"");
            const int index = std::stoi(key);
            if (index >= kGameTextCount) throw where("text number out of range");
            if (listed[static_cast<size_t>(index)]) throw where("text " + key + " is listed twice");
            listed[static_cast<size_t>(index)] = true;
            texts[static_cast<size_t>(index)] = Unescape(value, number);
        }
    }
    if (!haveColours || fontFile.empty() || fontFace.empty())
        throw DemoError("texts.txt: the header needs colours, fontfile and fontface");
    // Unlisted entries show their number, so a missing text is easy to spot on screen.
    for (int i = 0; i < kGameTextCount; ++i)
        if (!listed[static_cast<size_t>(i)]) texts[static_cast<size_t>(i)] = L"[" + std::to_wstring(i) + L"]";

    g_GameTexts[0] = texts;
    g_TextColors = colours;
    g_FontFile = fontFile;
    g_FontFace = fontFace;
    const stdfs::path target = out.archived / "all_texts.texts";
    std::error_code ec;
    stdfs::create_directories(out.archived, ec);
    if (!SaveTextTable(plat::fs::FromNative(target.string()), false))
        throw DemoError("cannot write " + target.string());
}

// ---- hand-written files copied unchanged

void CopyFolder(const stdfs::path& from, const stdfs::path& to, const std::vector<std::string>& endings) {
    if (!stdfs::is_directory(from)) throw DemoError("missing source folder " + from.string());
    std::vector<stdfs::path> files;
    for (const auto& entry : stdfs::directory_iterator(from))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        bool wanted = false;
        for (const auto& end : endings)
            wanted = wanted || plat::EndsWithNoCase(plat::AnsiToWide(name), plat::AnsiToWide(end));
        if (!wanted) continue;
        const std::string text = ReadText(file);
        WriteBytes(to / name, std::vector<uint8_t>(text.begin(), text.end()));
    }
}

// ---- the font

// The file fontconfig picks for the family; refused when it substitutes another family.
std::string FindFontFile(const std::string& family) {
    const std::string command = "fc-match -f '%{family[0]}\\n%{file}' '" + family + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) throw DemoError("cannot run fc-match");
    std::string output;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = pclose(pipe);
    const size_t newline = output.find('\n');
    if (status != 0 || newline == std::string::npos) throw DemoError("fc-match found no font for " + family);
    const std::string found = output.substr(0, newline), file = output.substr(newline + 1);
    if (found != family)
        throw DemoError("fc-match offers " + found + " for " + family + " (install fonts-liberation2)");
    return file;
}

void CopyFont(const Output& out) {
    const std::string text = ReadText(FindFontFile("Liberation Serif"));
    WriteBytes(out.loose / "Liberation Serif.ttf", std::vector<uint8_t>(text.begin(), text.end()));
}

// ---- pictures

uint32_t Argb(int r, int g, int b, int a = 255) {
    auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

uint32_t Mix(uint32_t x, uint32_t y, double t) {
    auto ch = [&](int shift) {
        const double a = (x >> shift) & 0xFF, b = (y >> shift) & 0xFF;
        return static_cast<uint32_t>(std::lround(a + (b - a) * t)) << shift;
    };
    return ch(24) | ch(16) | ch(8) | ch(0);
}

Level Paint(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
    Level level = Level::MakeArgb(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            level.SetArgb(x, y, texel(x, y));
    return level;
}

void WriteJpeg(const Output& out, const std::string& path, const Level& level) {
    WriteBytes(Native(out.archived, path), plat::image::EncodeJpeg(level, 90));
}

// The start picture: a dusk sky over dark hills.
Level StartPicture() {
    return Paint(1024, 768, [](uint32_t x, uint32_t y) {
        const double hill = 520 + 60 * std::sin(x / 150.0) + 25 * std::sin(x / 41.0 + 1.3);
        if (y > hill) return Mix(Argb(40, 52, 30), Argb(12, 18, 10), (y - hill) / (768 - hill));
        return Mix(Argb(34, 40, 92), Argb(214, 128, 70), y / hill);
    });
}

// A logo picture: a flat field with a ringed disc, colours per logo.
Level LogoPicture(uint32_t field, uint32_t disc, uint32_t ring) {
    return Paint(1024, 768, [=](uint32_t x, uint32_t y) {
        const double r = std::hypot(double(x) - 512, double(y) - 384);
        if (r < 150) return Mix(disc, Argb(255, 255, 255), std::max(0.0, (60 - r) / 200));
        if (r < 180) return ring;
        return Mix(field, Argb(0, 0, 0), std::min(1.0, r / 900));
    });
}

// The loading bar: the bar the loading screen cuts from the left lives in rows 0-45.
Level LoadingBar() {
    return Paint(1024, 64, [](uint32_t x, uint32_t y) {
        if (y >= 46) return Argb(0, 0, 0);
        if (y < 3 || y > 42) return Argb(120, 92, 40);
        const double shine = 1.0 - std::abs(double(y) - 16) / 30;
        return Mix(Argb(90, 60, 20), Argb(236, 196, 96),
                   std::clamp(shine, 0.0, 1.0) * (0.8 + 0.2 * (x % 64) / 64.0));
    });
}

void WritePictures(const Output& out) {
    WriteJpeg(out, "textures\\Obrazovky\\_loading.jpg", StartPicture());
    WriteJpeg(out, "textures\\Obrazovky\\Publisher.jpg",
              LogoPicture(Argb(24, 40, 70), Argb(200, 160, 60), Argb(240, 230, 200)));
    WriteJpeg(out, "textures\\Obrazovky\\Malvek.jpg",
              LogoPicture(Argb(60, 24, 24), Argb(70, 140, 90), Argb(220, 220, 220)));
    WriteJpeg(out, "textures\\Obrazovky\\Loading Bar.jpg", LoadingBar());
}

// ---- fixed DDS textures

// ---- scripts

// The header every story script is compiled behind, made from the game's own registration table.
void WriteScriptHeader(const Output& out) {
    const std::string text = BuildScriptImportsHeader();
    WriteBytes(Native(out.archived, "AI\\AI_Imports.h"), std::vector<uint8_t>(text.begin(), text.end()));
}

void WriteDds(const Output& out, const std::string& path, Image image) {
    WriteBytes(Native(out.archived, path), plat::image::EncodeDds(image));
}

Image Plain(Level level) {
    Image image;
    image.levelCount = 1;
    image.levels.push_back(std::move(level));
    return image;
}

// Glow patterns: grey levels the glow effects scroll over a surface. "aniso" are streaks of rising
// density, "prechod" soft transitions, "cyklus" rings.
Level Streaks(int density) {
    return Paint(128, 128, [=](uint32_t x, uint32_t y) {
        const double v = 0.5 + 0.5 * std::sin((x + y / 4.0) * density * 3.14159265 / 64);
        const int g = static_cast<int>(255 * v * v);
        return Argb(g, g, g, g);
    });
}

Level Transition(int kind) {
    return Paint(128, 128, [=](uint32_t x, uint32_t y) {
        double t = 0;
        switch (kind) {
        case 1:
            t = x / 127.0;
            break;
        case 2:
            t = y / 127.0;
            break;
        case 3:
            t = (x + y) / 254.0;
            break;
        default:
            t = std::min(1.0, std::hypot(double(x) - 64, double(y) - 64) / 90);
            break;
        }
        const int g = static_cast<int>(255 * (1 - t));
        return Argb(g, g, g, g);
    });
}

Level Rings(int count) {
    return Paint(128, 128, [=](uint32_t x, uint32_t y) {
        const double r = std::hypot(double(x) - 64, double(y) - 64);
        const double v = 0.5 + 0.5 * std::cos(r * count * 3.14159265 / 64);
        const int g = static_cast<int>(255 * v);
        return Argb(g, g, g, g);
    });
}

// The environment cube: sky above, ground below, a horizon band around.
Image EnvironmentCube() {
    Image cube;
    cube.cube = true;
    cube.levelCount = 1;
    for (int face = 0; face < 6; ++face) {
        cube.levels.push_back(Paint(64, 64, [face](uint32_t, uint32_t y) {
            if (face == 2) return Argb(150, 180, 230); // +Y
            if (face == 3) return Argb(60, 70, 50);    // -Y
            return y < 32 ? Mix(Argb(150, 180, 230), Argb(220, 220, 210), y / 32.0)
                          : Mix(Argb(110, 110, 90), Argb(60, 70, 50), (y - 32) / 32.0);
        }));
    }
    return cube;
}

// The body-armour texture: leather plates with dark seams.
Level ArmourTexture() {
    return Paint(256, 256, [](uint32_t x, uint32_t y) {
        if (x % 64 < 2 || y % 32 < 2) return Argb(40, 28, 18);
        const double shade = 0.85 + 0.15 * std::sin(x / 9.0) * std::cos(y / 13.0);
        return Mix(Argb(0, 0, 0), Argb(130, 96, 60), shade);
    });
}

void WriteFixedTextures(const Output& out) {
    const std::string folder = "textures\\256x256\\";
    const int streaks[] = {2, 4, 5, 6, 7, 8, 9};
    for (int n : streaks)
        WriteDds(out, folder + "aniso" + std::to_string(n) + ".dds", Plain(Streaks(n)));
    for (int n = 1; n <= 4; ++n)
        WriteDds(out, folder + "prechod" + std::to_string(n) + ".dds", Plain(Transition(n)));
    for (int n = 1; n <= 3; ++n)
        WriteDds(out, folder + "cyklus" + std::to_string(n) + ".dds", Plain(Rings(n * 2)));
    WriteDds(out, folder + "Enviromental.dds", EnvironmentCube());
    WriteDds(out, "1Persons\\Ridado3\\Ridado brnenie telo.dds", Plain(ArmourTexture()));
}

// ---- the run

stdfs::path FindSource(const std::string& given, const char* argv0) {
    if (!given.empty()) return stdfs::path(given) / "demo";
    std::error_code ec;
#ifdef VAEL_DEMO_SOURCE_DIR
    // The source folder the program was configured from, so that a build folder anywhere finds it.
    const stdfs::path configured = stdfs::path(VAEL_DEMO_SOURCE_DIR) / "demo";
    if (stdfs::exists(configured / "texts" / "texts.txt", ec)) return configured;
#endif
    stdfs::path dir = stdfs::canonical("/proc/self/exe", ec);
    if (ec) dir = stdfs::absolute(argv0, ec);
    for (dir = dir.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (stdfs::exists(dir / "demo" / "texts" / "texts.txt")) return dir / "demo";
        if (dir == dir.root_path()) break;
    }
    throw DemoError("cannot find the demo sources; give --source with the repository folder");
}

constexpr const char* kUsage =
    "usage: vael-demo [--source DIR] [--loose-to DIR] OUTDIR\n"
    "           the archivable files below OUTDIR (for vael-pack), the loose-only ones below --loose-to\n"
    "       vael-demo [--source DIR] --loose OUT\n"
    "           everything inside OUT: the data tree OUT/data and an empty archive OUT/data.file\n"
    "       vael-demo --help\n"
    "  --source DIR   the repository folder, which holds demo/ (default: the one the program was built from)\n";

// The usage on standard error after a refusal that names what was refused (status 2).
int Usage(const std::string& refused) {
    std::cerr << "vael-demo: " << refused << "\n" << kUsage;
    return 2;
}

// Files below `folder` written since `since`, and their bytes.
void CountWritten(const stdfs::path& folder, stdfs::file_time_type since, size_t& files, uintmax_t& bytes) {
    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(folder, ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        std::error_code fileError;
        if (!it->is_regular_file(fileError) || it->last_write_time(fileError) < since) continue;
        ++files;
        bytes += it->file_size(fileError);
    }
}

std::string Megabytes(uintmax_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return text;
}

} // namespace

int main(int argc, char** argv) {
    std::string source, looseTo, outDir;
    bool loose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (arg == "--loose") {
            loose = true;
        } else if (arg == "--source" || arg == "--loose-to") {
            if (i + 1 >= argc) return Usage(arg + " needs a folder");
            (arg == "--source" ? source : looseTo) = argv[++i];
        } else if (arg.empty() || arg[0] == '-') {
            return Usage("unknown option " + arg);
        } else if (!outDir.empty()) {
            return Usage("one output folder only; " + arg + " is a second one");
        } else if (arg == "help" || arg == "usage" || arg == "version") {
            // A word a user types for help, not a folder to fill (give ./help for a folder of that name).
            return Usage("unknown word " + arg + " (an output folder of that name is written ./" + arg + ")");
        } else {
            outDir = arg;
        }
    }
    if (outDir.empty()) return Usage("no output folder given");
    if (loose && !looseTo.empty()) return Usage("--loose writes everything inside OUT; it takes no --loose-to");

    try {
        const stdfs::path demo = FindSource(source, argv[0]);
        Output out;
        auto folder = [](const std::string& given) {
            stdfs::path p = stdfs::absolute(given).lexically_normal();
            return p.filename().empty() ? p.parent_path() : p;
        };
        // (a second of slack: file times come from a coarser clock)
        const auto started = stdfs::file_time_type::clock::now() - std::chrono::seconds(1);
        const stdfs::path base = folder(outDir);
        out.archived = loose ? base / "data" : base;
        out.loose = looseTo.empty() ? out.archived : folder(looseTo);
        stdfs::create_directories(out.archived);
        stdfs::create_directories(out.loose);

        WriteTexts(demo, out);
        CopyFolder(demo / "gui", out.archived / "gui", {".gop", ".gui"});
        CopyFolder(demo / "effects", out.archived / "Effect_Shaders", {".effe", ".eff"});
        CopyFolder(demo / "effects/01_transformacie", out.archived / "Effect_Shaders/01_transformacie", {".vsh"});
        CopyFolder(demo / "ai", out.archived / "AI", {".txt"});
        CopyFont(out);
        WritePictures(out);
        WriteUiPictures(demo / "gui", out.archived);
        WriteFixedTextures(out);
        WriteScriptHeader(out);
        WriteDemoTables(out.archived);
        WriteDemoBattleUi(out.archived);
        WriteDemoBattleFighters(out.archived);
        WriteWorldData(out.archived);
        WriteDemoItemModels(out.archived);
        WriteDemoLyingItems(out.archived);
        WriteDemoWater(out.archived);
        WriteDemoWalkMap(out.archived);
        WriteDemoFigure(out.archived);
        WriteDemoSceneSettingsAndWeather(out.archived);
        WriteDemoPersons(out.archived);
        WriteDemoSceneExtras(out.archived);
        WriteDemoDialogs(demo, out.archived);
        WriteDemoQuests(demo, out.archived);
        WriteDemoTriggers(out.archived);
        WriteDemoCamera(out.archived);
        WriteDemoWorldMap(out.archived);
        WriteDemoEffects(out.archived);
        WriteDemoSheets(out.archived);
        WriteDemoEmitters(out.archived);
        WriteDemoConsolePicture(out.archived);
        WriteDemoMedia(out.archived, out.loose);

        if (loose) {
            // An archive without entries beside the data root: start-up insists on opening one.
            const stdfs::path archive = base / "data.file";
            const std::vector<uint8_t> empty = BuildArchive({});
            if (!plat::fs::WriteFileAtomic(plat::fs::FromNative(archive.string()), empty.data(),
                                           empty.size()))
                throw DemoError("cannot write " + archive.string());
        }

        size_t files = 0;
        uintmax_t bytes = 0;
        CountWritten(loose ? base : out.archived, started, files, bytes);
        std::cout << "vael-demo: wrote " << files << " files (" << Megabytes(bytes) << ") from " << demo.string()
                  << " into " << (loose ? base : out.archived).string();
        if (out.loose != out.archived) {
            size_t looseFiles = 0;
            uintmax_t looseBytes = 0;
            CountWritten(out.loose, started, looseFiles, looseBytes);
            std::cout << ", and " << looseFiles << " loose-only files (" << Megabytes(looseBytes) << ") into "
                      << out.loose.string();
        }
        std::cout << "\n";
    } catch (const std::exception& e) {
        std::cerr << "vael-demo: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
