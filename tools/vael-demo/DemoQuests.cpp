/*
 * Reads the hand-written quest file and hint dialogs from the demo source's ai folder, checks them
 * and copies them unchanged below the data root's AI folder. WriteDemoQuests parses the quest text
 * with CQuests before writing it. It then compiles each hint in kDemoGameHints order with one
 * shared script host, prefixed by the script imports header, and writes only a hint that compiles.
 * The first failure throws std::runtime_error and stops the run, so files written before it stay
 * in place.
 */
#include "DemoQuests.h"

#include "engine/script/ScriptHost.h"
#include "engine/script/ScriptStream.h"
#include "game/story/Quests.h"
#include "game/story/ScriptFunctions.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The hint dialogs the game queues by itself.
constexpr std::array<const char*, 12> kDemoGameHints = {
    "_hint_lowhp",     "_hint_lowfood",  "_hint_overload",    "_hint_rest",
    "_hint_reward",    "_hint_equip",    "_hint_newjob",      "_hint_newmagejob",
    "_hint_newpoints", "_hint_newquest", "_hint_newlocation", "_hint_lowfoodcamp",
};

std::string DemoQuestsRead(const stdfs::path& path) {
    // Binary mode keeps the bytes as they are on disk, with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void DemoQuestsWrite(const stdfs::path& path, const std::string& text) {
    std::error_code ec;
    // A failure to create the folders is ignored here; the write below then fails and throws.
    stdfs::create_directories(path.parent_path(), ec);
    if (!plat::fs::WriteFileAtomic(plat::fs::FromNative(path.string()), text.data(), text.size()))
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

void WriteDemoQuests(const stdfs::path& demoSource, const stdfs::path& root) {
    const stdfs::path source = demoSource / "ai";
    const std::string quests = DemoQuestsRead(source / "Quests.ini");
    CQuests check;
    // An empty quest list counts as a failure even when the text parses.
    if (!check.ParseText(plat::AnsiToWide(quests)) || check.Quests().empty())
        throw std::runtime_error("demo Quests.ini does not read completely");
    DemoQuestsWrite(root / "AI" / "Quests.ini", quests);
    // Each hint must compile as the game compiles a dialog: the script header first, TABs as blanks.
    const std::wstring header = plat::AnsiToWide(BuildScriptImportsHeader());
    CScriptHost host;
    for (const char* hint : kDemoGameHints) {
        const std::string name = std::string(hint) + ".dlg";
        const std::string text = DemoQuestsRead(source / "hints" / name);
        std::wstring body = plat::AnsiToWide(text);
        // Only the compiled copy loses its TABs; the file written below keeps them.
        std::replace(body.begin(), body.end(), L'\t', L' ');
        CScriptStream image;
        // The compiled image is thrown away: compiling serves only as a check.
        if (!host.CompileString(header + body, &image, 4096))
            throw std::runtime_error(name + " does not compile: " + plat::WideToUtf8(host.GetStatusText()));
        // The original ANSI bytes are written, not the converted wide text.
        DemoQuestsWrite(root / "AI" / name, text);
    }
}
