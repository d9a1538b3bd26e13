// vael-pack: packs a data folder into an archive and reads archives back.
//
//   vael-pack pack DIR OUT.file        names relative to DIR, lower case, "\" separators, sorted
//   vael-pack list ARCHIVE             one line per entry: size and name
//   vael-pack extract ARCHIVE DIR      writes every entry below DIR
//   vael-pack scramble IN OUT          writes IN as a scrambled text file (first byte 3)
//   vael-pack --help                   prints the usage
//
// Packing reads links inside DIR as the files they point to, stored under the link's own name; a link
// that leads out of DIR, or to a folder, is skipped with a warning.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kUsage = "usage: vael-pack pack DIR OUT.file    pack the files below DIR into an archive\n"
                               "       vael-pack list ARCHIVE         list the entries: size and name\n"
                               "       vael-pack extract ARCHIVE DIR  write every entry below DIR\n"
                               "       vael-pack scramble IN OUT      write IN as a scrambled text file\n"
                               "       vael-pack --help               print this text\n";

// The usage on standard error after a refusal (status 2), or on standard output when asked for (0).
int Usage(const std::string& refused = {}) {
    if (!refused.empty()) std::fprintf(stderr, "vael-pack: %s\n", refused.c_str());
    std::fputs(kUsage, stderr);
    return 2;
}

bool ReadNative(const stdfs::path& p, std::vector<uint8_t>& out) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteNative(const std::string& path, const std::vector<uint8_t>& bytes) {
    return plat::fs::WriteFileAtomic(plat::Utf8ToWide(path), bytes.data(), bytes.size());
}

int Pack(const std::string& dir, const std::string& out) {
    std::error_code ec;
    if (!stdfs::is_directory(dir, ec)) {
        std::fprintf(stderr, "vael-pack: %s is not a folder\n", dir.c_str());
        return 1;
    }
    // Sorted by character code of the lower-case name: the reader's lookup depends on it.
    std::map<std::wstring, stdfs::path> files;
    const stdfs::path top = stdfs::canonical(dir, ec);
    for (auto it = stdfs::recursive_directory_iterator(dir, ec); it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        // The name inside the folder is the entry's own path, never where a link leads.
        const stdfs::path relative =
            (stdfs::relative(it->path().parent_path(), dir, ec) / it->path().filename()).lexically_normal();
        if (ec) break;
        if (it->is_symlink()) {
            std::error_code linkError;
            const stdfs::path target = stdfs::canonical(it->path(), linkError);
            const stdfs::path inside = linkError ? stdfs::path() : target.lexically_relative(top);
            if (linkError || inside.empty() || *inside.begin() == "..") {
                std::fprintf(stderr, "vael-pack: skipping %s: a link that leads out of %s\n",
                             relative.generic_string().c_str(), dir.c_str());
                continue;
            }
            if (!stdfs::is_regular_file(target, linkError)) {
                std::fprintf(stderr, "vael-pack: skipping %s: a link to a folder\n", relative.generic_string().c_str());
                continue;
            }
        } else if (!it->is_regular_file()) {
            continue;
        }
        std::wstring name = plat::ToLower(plat::Utf8ToWide(relative.generic_string()));
        std::replace(name.begin(), name.end(), L'/', L'\\');
        if (plat::WideToAnsi(name).size() > 255) {
            std::fprintf(stderr, "vael-pack: name longer than 255 characters: %s\n", plat::WideToUtf8(name).c_str());
            return 1;
        }
        if (!files.emplace(name, it->path()).second) {
            std::fprintf(stderr, "vael-pack: two files differ only in case: %s\n", plat::WideToUtf8(name).c_str());
            return 1;
        }
    }
    if (ec) {
        std::fprintf(stderr, "vael-pack: cannot read %s\n", dir.c_str());
        return 1;
    }
    std::vector<SArchiveEntry> entries;
    entries.reserve(files.size());
    for (const auto& [name, path] : files) {
        SArchiveEntry e;
        e.name = name;
        if (!ReadNative(path, e.data)) {
            std::fprintf(stderr, "vael-pack: cannot read %s\n", path.c_str());
            return 1;
        }
        entries.push_back(std::move(e));
    }
    if (!WriteNative(out, BuildArchive(entries))) {
        std::fprintf(stderr, "vael-pack: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("packed %zu files into %s\n", entries.size(), out.c_str());
    return 0;
}

bool OpenArchive(GMegaFile& archive, const std::string& path) {
    // The reader logs through the game's log; a tool has none, so failures are reported here.
    g_Html.enabled = false;
    if (archive.Open(plat::Utf8ToWide(path)) < 0) {
        std::fprintf(stderr, "vael-pack: cannot open archive %s (missing or damaged)\n", path.c_str());
        return false;
    }
    return true;
}

int List(const std::string& path) {
    GMegaFile archive;
    if (!OpenArchive(archive, path)) return 1;
    for (int i = 0; i < archive.Count(); ++i)
        std::printf("%10u  %s\n", archive.Sizes()[i], plat::WideToUtf8(archive.Names()[i]).c_str());
    return 0;
}

int Extract(const std::string& path, const std::string& dir) {
    GMegaFile archive;
    if (!OpenArchive(archive, path)) return 1;
    const std::wstring root = plat::Utf8ToWide(dir);
    for (int i = 0; i < archive.Count(); ++i) {
        const std::wstring& name = archive.Names()[i];
        // Entry names come from the file: they must not leave the target folder.
        const auto target = plat::fs::JoinInside(root, name);
        if (!target) {
            std::fprintf(stderr, "vael-pack: refusing entry name %s\n", plat::WideToUtf8(name).c_str());
            return 1;
        }
        uint32_t size = 0;
        uint8_t* data = archive.LoadEntry(name, &size);
        if (!data && archive.Sizes()[i] != 0) {
            std::fprintf(stderr, "vael-pack: cannot read entry %s\n", plat::WideToUtf8(name).c_str());
            return 1;
        }
        std::string native = plat::fs::ToNative(*target);
        std::error_code ec;
        stdfs::create_directories(stdfs::path(native).parent_path(), ec);
        std::vector<uint8_t> bytes(data, data + (data ? size : 0));
        FreeFileBuffer(data);
        if (!WriteNative(native, bytes)) {
            std::fprintf(stderr, "vael-pack: cannot write %s\n", native.c_str());
            return 1;
        }
    }
    return 0;
}

int Scramble(const std::string& in, const std::string& out) {
    std::vector<uint8_t> bytes;
    if (!ReadNative(in, bytes)) {
        std::fprintf(stderr, "vael-pack: cannot read %s\n", in.c_str());
        return 1;
    }
    ScrambleBytes(bytes.data(), bytes.size());
    bytes.insert(bytes.begin(), uint8_t(3));
    if (!WriteNative(out, bytes)) {
        std::fprintf(stderr, "vael-pack: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage("no command given");
    const std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const struct {
        const char* name;
        int args;
    } commands[] = {{"pack", 2}, {"list", 1}, {"extract", 2}, {"scramble", 2}};
    for (const auto& c : commands) {
        if (cmd != c.name) continue;
        for (int i = 2; i < argc; ++i)
            if (argv[i][0] == '-') return Usage("unknown option " + std::string(argv[i]));
        if (argc - 2 != c.args) return Usage(cmd + " takes " + std::to_string(c.args) + " argument(s)");
        if (cmd == "pack") return Pack(argv[2], argv[3]);
        if (cmd == "list") return List(argv[2]);
        if (cmd == "extract") return Extract(argv[2], argv[3]);
        return Scramble(argv[2], argv[3]);
    }
    return Usage("unknown command " + cmd);
}
