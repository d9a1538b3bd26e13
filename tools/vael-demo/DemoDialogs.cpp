/*
 * Copies every ".dlg" script from demo/ai/dialogs into the story folder "AI" below `root`, but
 * only after it compiles. Files are matched by a case-insensitive extension and sorted, so they
 * are handled and any error is raised in name order. Each script is compiled in memory behind the
 * game's imports header, and the compiled stream is then discarded. The first failure throws, and
 * any files written before it stay in place.
 */
#include "DemoDialogs.h"

#include "engine/script/ScriptHost.h"
#include "engine/script/ScriptStream.h"
#include "game/story/Dialogs.h"
#include "game/story/ScriptFunctions.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

std::string DemoDialogRead(const stdfs::path& path) {
    // The read is binary, so the bytes written out later are exactly those of the source.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

void WriteDemoDialogs(const stdfs::path& demoSource, const stdfs::path& root) {
    const stdfs::path source = demoSource / "ai" / "dialogs";
    if (!stdfs::is_directory(source)) throw std::runtime_error("missing source folder " + source.string());
    std::vector<stdfs::path> files;
    for (const auto& entry : stdfs::directory_iterator(source))
        if (entry.is_regular_file() &&
            plat::EndsWithNoCase(plat::AnsiToWide(entry.path().filename().string()), L".dlg"))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    // Each script must compile as the game compiles it: the header first, TABs as blanks.
    const std::wstring header = plat::AnsiToWide(BuildScriptImportsHeader());
    CScriptHost host;
    for (const stdfs::path& file : files) {
        const std::string name = file.filename().string();
        // A name that DialogFileName maps to an empty string is rejected before the file is even
        // read.
        if (CDialogs::DialogFileName(plat::AnsiToWide(name)).empty())
            throw std::runtime_error("dialog name outside the story folder: " + name);
        const std::string text = DemoDialogRead(file);
        std::wstring body = plat::AnsiToWide(text);
        // The TABs are replaced only in the copy that gets compiled; the unchanged text is what
        // gets written.
        std::replace(body.begin(), body.end(), L'\t', L' ');
        CScriptStream image;
        if (!host.CompileString(header + body, &image, 4096))
            throw std::runtime_error(name + " does not compile: " + plat::WideToUtf8(host.GetStatusText()));
        const stdfs::path out = root / "AI" / name;
        std::error_code ec;
        // Errors from creating the folder are ignored here, because a missing folder makes the
        // write below fail and throw.
        stdfs::create_directories(out.parent_path(), ec);
        if (!plat::fs::WriteFileAtomic(plat::fs::FromNative(out.string()), text.data(), text.size()))
            throw std::runtime_error("cannot write " + out.string());
    }
}
