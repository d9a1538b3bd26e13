// vael-pack: packs a data folder into an archive and reads archives back.
//
//   vael-pack pack DIR OUT.file        names relative to DIR, lower case, "\" separators, sorted
//   vael-pack list ARCHIVE             one line per entry: size and name
//   vael-pack extract ARCHIVE DIR      writes every entry below DIR
//   vael-pack scramble IN OUT          writes IN as a scrambled text file (first byte 3)
//   vael-pack --help                   prints the usage
//
// Packing reads links inside DIR as the files they point to, stored under the link's own name; a link
// that leads out of DIR, or to a folder, is skipped with a warning. Packing streams each file into the
// archive and extraction streams each entry out of it, a piece at a time, so memory stays small whatever
// the sizes. Both write every file under a temporary name and rename it into place (a file is there
// whole or not at all) and sync once at the end rather than once per file.
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include <fcntl.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;

constexpr const char* kUsage =
    "usage: vael-pack pack DIR OUT.file    pack the files below DIR into an archive\n"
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

// The piece of a file that is in memory at once while packing or extracting.
constexpr size_t kCopyChunk = size_t(1) << 20;

struct SFileCloser {
    void operator()(FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, SFileCloser>;

// A file written under a temporary name beside its final one and renamed into place when complete;
// dropped unfinished, the temporary file is removed.
class CPackOutput {
public:
    explicit CPackOutput(std::string path)
        : path_(std::move(path)), tmp_(path_ + ".tmp" + std::to_string(::getpid())) {}
    ~CPackOutput() {
        if (file_) {
            file_.reset();
            ::unlink(tmp_.c_str());
        }
    }
    bool Open() {
        file_.reset(std::fopen(tmp_.c_str(), "wb"));
        return file_ != nullptr;
    }
    bool Write(const void* data, size_t size) {
        return size == 0 || std::fwrite(data, 1, size, file_.get()) == size;
    }
    // Flushes, optionally syncs, closes and renames into place.
    bool Commit(bool sync) {
        bool ok = std::fflush(file_.get()) == 0;
        if (sync) ok = ::fsync(::fileno(file_.get())) == 0 && ok;
        ok = std::fclose(file_.release()) == 0 && ok;
        if (!ok || ::rename(tmp_.c_str(), path_.c_str()) != 0) {
            ::unlink(tmp_.c_str());
            return false;
        }
        return true;
    }

private:
    std::string path_, tmp_;
    FilePtr file_;
};

// Copies exactly size bytes from in to out a chunk at a time; false when in ends early or a write fails.
bool CopyBytes(FILE* in, CPackOutput& out, uint64_t size, std::vector<uint8_t>& chunk) {
    while (size > 0) {
        const size_t n = size_t(std::min<uint64_t>(size, chunk.size()));
        if (std::fread(chunk.data(), 1, n, in) != n || !out.Write(chunk.data(), n)) return false;
        size -= n;
    }
    return true;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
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
                std::fprintf(stderr, "vael-pack: skipping %s: a link to a folder\n",
                             relative.generic_string().c_str());
                continue;
            }
        } else if (!it->is_regular_file()) {
            continue;
        }
        std::wstring name = plat::ToLower(plat::Utf8ToWide(relative.generic_string()));
        std::replace(name.begin(), name.end(), L'/', L'\\');
        if (plat::WideToAnsi(name).size() > 255) {
            std::fprintf(stderr, "vael-pack: name longer than 255 characters: %s\n",
                         plat::WideToUtf8(name).c_str());
            return 1;
        }
        if (!files.emplace(name, it->path()).second) {
            std::fprintf(stderr, "vael-pack: two files differ only in case: %s\n",
                         plat::WideToUtf8(name).c_str());
            return 1;
        }
    }
    if (ec) {
        std::fprintf(stderr, "vael-pack: cannot read %s\n", dir.c_str());
        return 1;
    }
    // The directory first (names and sizes, as the archive format lays it out), then every file's bytes
    // streamed in the same order.
    std::vector<uint64_t> sizes;
    sizes.reserve(files.size());
    std::vector<uint8_t> directory;
    PutU32(directory, 0); // header
    PutU32(directory, uint32_t(files.size()));
    size_t index = 0;
    for (const auto& [name, path] : files) {
        std::error_code sizeError;
        const uint64_t size = stdfs::file_size(path, sizeError);
        if (sizeError || size > 0xFFFFFFFFu) {
            std::fprintf(stderr, "vael-pack: cannot read %s%s\n", path.c_str(),
                         sizeError ? "" : " (larger than 4 GB)");
            return 1;
        }
        sizes.push_back(size);
        std::string stored = plat::WideToAnsi(name);
        const uint8_t low = uint8_t(0x3B + index * 29);
        const uint8_t high = uint8_t(low + stored.size());
        directory.push_back(low);
        directory.push_back(high);
        ScrambleBytes(reinterpret_cast<uint8_t*>(stored.data()), stored.size());
        directory.insert(directory.end(), stored.begin(), stored.end());
        PutU32(directory, uint32_t(size));
        ++index;
    }
    CPackOutput archive(plat::fs::ToNative(plat::Utf8ToWide(out)));
    if (!archive.Open() || !archive.Write(directory.data(), directory.size())) {
        std::fprintf(stderr, "vael-pack: cannot write %s\n", out.c_str());
        return 1;
    }
    std::vector<uint8_t> chunk(kCopyChunk);
    index = 0;
    for (const auto& [name, path] : files) {
        FilePtr in(std::fopen(path.c_str(), "rb"));
        if (!in) {
            std::fprintf(stderr, "vael-pack: cannot read %s\n", path.c_str());
            return 1;
        }
        // A file that changed size since the directory was made would leave the archive inconsistent.
        if (!CopyBytes(in.get(), archive, sizes[index], chunk) || std::fgetc(in.get()) != EOF) {
            std::fprintf(stderr, "vael-pack: cannot read %s, or it changed while being packed\n",
                         path.c_str());
            return 1;
        }
        ++index;
    }
    if (!archive.Commit(true)) {
        std::fprintf(stderr, "vael-pack: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("packed %zu files into %s\n", files.size(), out.c_str());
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

// Where the entries of an extraction go: names inside the target folder matched to what is already
// there regardless of case (so an existing "Textures" takes "textures\a.dds"), each folder listed once
// and then kept up to date as files and folders are made, instead of listed again for every new file.
class CExtractTarget {
public:
    explicit CExtractTarget(std::string root) : root_(std::move(root)) {}

    // The native path for a name already checked to stay inside (components joined by "\"); its folders
    // are made. Empty when a folder cannot be made.
    std::string Place(const std::wstring& name) {
        std::string dir = root_;
        size_t pos = 0;
        for (;;) {
            const size_t next = name.find(L'\\', pos);
            const std::string component = plat::WideToUtf8(name.substr(pos, next - pos));
            std::unordered_map<std::string, std::string>& listing = Listing(dir);
            const std::string lower = Lower(component);
            auto found = listing.find(lower);
            const std::string actual = found != listing.end() ? found->second : component;
            const std::string path = dir + "/" + actual;
            if (next == std::wstring::npos) {
                if (found == listing.end()) listing.emplace(lower, actual);
                return path;
            }
            if (found == listing.end()) {
                std::error_code ec;
                stdfs::create_directory(path, ec);
                if (ec && !stdfs::is_directory(path, ec)) return {};
                listing.emplace(lower, actual);
                listings_[path]; // a new folder is empty: nothing to list
            }
            dir = path;
            pos = next + 1;
        }
    }

private:
    static std::string Lower(const std::string& s) {
        return plat::WideToUtf8(plat::ToLower(plat::Utf8ToWide(s)));
    }

    std::unordered_map<std::string, std::string>& Listing(const std::string& dir) {
        auto it = listings_.find(dir);
        if (it != listings_.end()) return it->second;
        std::unordered_map<std::string, std::string>& names = listings_[dir];
        std::error_code ec;
        for (const auto& entry : stdfs::directory_iterator(dir, ec)) {
            const std::string n = entry.path().filename().string();
            names.emplace(Lower(n), n);
        }
        return names;
    }

    std::string root_;
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

int Extract(const std::string& path, const std::string& dir) {
    GMegaFile archive;
    if (!OpenArchive(archive, path)) return 1;
    const std::wstring root = plat::Utf8ToWide(dir);
    // The directory is checked before anything is written: a bad name refuses the whole archive.
    for (const std::wstring& name : archive.Names()) {
        // Entry names come from the file: they must not leave the target folder.
        if (!plat::fs::JoinInside(root, name)) {
            std::fprintf(stderr, "vael-pack: refusing entry name %s\n", plat::WideToUtf8(name).c_str());
            return 1;
        }
    }
    std::string nativeRoot = plat::fs::ToNative(root);
    std::error_code ec;
    stdfs::create_directories(nativeRoot, ec);
    if (!stdfs::is_directory(nativeRoot, ec)) {
        std::fprintf(stderr, "vael-pack: cannot make the folder %s\n", dir.c_str());
        return 1;
    }
    FilePtr in(std::fopen(plat::fs::ToNative(plat::Utf8ToWide(path)).c_str(), "rb"));
    if (!in) {
        std::fprintf(stderr, "vael-pack: cannot open archive %s\n", path.c_str());
        return 1;
    }
    CExtractTarget target(nativeRoot);
    std::vector<uint8_t> chunk(kCopyChunk);
    for (int i = 0; i < archive.Count(); ++i) {
        const std::wstring& name = archive.Names()[size_t(i)];
        const std::string native = target.Place(*plat::fs::JoinInside(L"", name));
        if (native.empty()) {
            std::fprintf(stderr, "vael-pack: cannot make the folders of %s\n",
                         plat::WideToUtf8(name).c_str());
            return 1;
        }
        CPackOutput out(native);
        if (!out.Open()) {
            std::fprintf(stderr, "vael-pack: cannot write %s\n", native.c_str());
            return 1;
        }
        if (std::fseek(in.get(), long(archive.Offsets()[size_t(i)]), SEEK_SET) != 0 ||
            !CopyBytes(in.get(), out, archive.Sizes()[size_t(i)], chunk)) {
            std::fprintf(stderr, "vael-pack: cannot read entry %s\n", plat::WideToUtf8(name).c_str());
            return 1;
        }
        if (!out.Commit(false)) {
            std::fprintf(stderr, "vael-pack: cannot write %s\n", native.c_str());
            return 1;
        }
    }
    // One sync for everything written, instead of one per file.
    const int folder = ::open(nativeRoot.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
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
