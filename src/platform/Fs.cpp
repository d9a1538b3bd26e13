/*
 * Maps the program's backslash-separated, case-blind paths onto the POSIX file system and wraps
 * stat, folder listing, folder creation and stdio files. Functions that touch the disk convert
 * paths through ToNative. ToNative walks the path a component at a time and asks CaseCache for the
 * stored spelling only when the exact name is missing. CaseCache keeps one lower-cased listing per
 * folder behind a mutex and rebuilds it when the folder's change time moves. File owns one FILE*,
 * can be moved but not copied, and closes it on destruction, reopen or Close.
 */
#include "platform/Fs.h"

#include "platform/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

namespace plat::fs {
namespace {

namespace stdfs = std::filesystem;

std::string Lower8(const std::string& s) { return WideToUtf8(ToLower(Utf8ToWide(s))); }

// Case-insensitive name lookup per folder. A folder's listing is cached with the folder's change time,
// and consulted only when the exact name does not exist, so the common path costs one stat.
class CaseCache {
public:
    // The stored name in `dir` that equals `name` ignoring case, or empty.
    std::string Find(const std::string& dir, const std::string& name) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        std::lock_guard<std::mutex> lock(mutex_);
        Entry& e = folders_[dir];
        // Seconds and nanoseconds must both match; adding, removing or renaming an entry moves a
        // folder's change time and so brings a fresh listing.
        if (!e.valid || e.mtime != st.st_mtim.tv_sec || e.mtimeNs != st.st_mtim.tv_nsec) {
            e.names.clear();
            std::error_code ec;
            // On error the loop sees no entries, so an unreadable folder is cached as empty until
            // its change time moves.
            for (const auto& de : stdfs::directory_iterator(dir, ec)) {
                std::string n = de.path().filename().string();
                // emplace keeps the first of names that are equal but for case; which one comes
                // first follows the folder's iteration order.
                e.names.emplace(Lower8(n), n);
            }
            e.valid = true;
            e.mtime = st.st_mtim.tv_sec;
            e.mtimeNs = st.st_mtim.tv_nsec;
        }
        // A stored "1Scenes" has the key "1scenes", so looking up "1SCENES" returns "1Scenes"; no
        // match gives an empty string.
        auto it = e.names.find(Lower8(name));
        return it == e.names.end() ? std::string() : it->second;
    }

private:
    struct Entry {
        bool valid = false;
        time_t mtime = 0;
        long mtimeNs = 0;
        std::unordered_map<std::string, std::string> names;
    };
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> folders_;
};

CaseCache& Cache() {
    static CaseCache cache;
    return cache;
}

// lstat is used, so a symbolic link counts as present even when its target is missing, and it is
// then kept as spelt.
bool LExists(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

} // namespace

// With ../data/X.bin on disk, "..\Data\x.bin" first becomes "../Data/x.bin". ".." is copied
// without lookup; "Data" fails the exact test and the cache gives "data"; "x.bin" likewise gives
// "X.bin". The result is "../data/X.bin". Empty components vanish, so "a//b" gives "a/b", but a
// trailing "/" stays.
std::string ToNative(std::wstring_view path) {
    std::wstring w(path);
    for (auto& c : w)
        if (c == L'\\') c = L'/';
    const std::string raw = WideToUtf8(w);
    if (raw.empty()) return raw;

    std::string out;
    size_t pos = 0;
    if (raw[0] == '/') {
        out = "/";
        pos = 1;
    }
    // Cleared at the first component found neither exactly nor ignoring case; every later
    // component is copied unchecked.
    bool resolving = true;
    while (pos <= raw.size()) {
        size_t next = raw.find('/', pos);
        if (next == std::string::npos) next = raw.size();
        std::string comp = raw.substr(pos, next - pos);
        const bool last = next >= raw.size();
        if (!comp.empty()) {
            std::string base = out.empty() ? std::string(".") : out;
            if (!out.empty() && out.back() != '/') out += '/';
            if (resolving && comp != "." && comp != "..") {
                if (!LExists(base + "/" + comp)) {
                    std::string found = Cache().Find(base, comp);
                    if (!found.empty())
                        comp = found;
                    else
                        resolving = false;
                }
            }
            out += comp;
        }
        if (!last && !out.empty() && out.back() != '/') out += '/';
        if (last) break;
        pos = next + 1;
    }
    return out;
}

std::wstring FromNative(const std::string& path) { return Utf8ToWide(path); }

bool Exists(std::wstring_view path) {
    struct stat st {};
    return ::stat(ToNative(path).c_str(), &st) == 0;
}

bool IsDirectory(std::wstring_view path) {
    struct stat st {};
    return ::stat(ToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(std::wstring_view path) {
    struct stat st {};
    return ::stat(ToNative(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<uint64_t> FileSize(std::wstring_view path) {
    struct stat st {};
    if (::stat(ToNative(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

std::optional<int64_t> ModifiedTime(std::wstring_view path) {
    struct stat st {};
    if (::stat(ToNative(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // Nanoseconds since the epoch: 12 s and 5 ns give 12000000005.
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + static_cast<int64_t>(st.st_mtim.tv_nsec);
}

bool SameFile(std::wstring_view a, std::wstring_view b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(ToNative(a).c_str(), &sa) != 0 || ::stat(ToNative(b).c_str(), &sb) != 0) return false;
    return S_ISREG(sa.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::vector<DirEntry> ListDirectory(std::wstring_view folder) {
    std::vector<DirEntry> out;
    std::string native = ToNative(folder);
    if (native.empty()) native = ".";
    std::error_code ec;
    for (const auto& de : stdfs::directory_iterator(native, ec)) {
        DirEntry e;
        e.name = Utf8ToWide(de.path().filename().string());
        std::error_code ec2;
        e.isDirectory = de.is_directory(ec2);
        // Sizes are read only for regular files, with links followed; folders, other kinds and
        // entries whose check fails keep size 0.
        if (!e.isDirectory && de.is_regular_file(ec2)) e.size = de.file_size(ec2);
        out.push_back(std::move(e));
    }
    // Ordered as the data's home file system lists a folder: by the upper-case form of the names, so
    // "a.wav", "B.wav", "_z.wav"; names equal but for case keep a fixed order between them.
    std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) {
        // When the upper-case prefixes are equal, the shorter name comes first, then code-unit
        // order decides, so "A" sorts before "a".
        const size_t n = std::min(a.name.size(), b.name.size());
        for (size_t i = 0; i < n; ++i) {
            const wchar_t ua = ToUpperChar(a.name[i]), ub = ToUpperChar(b.name[i]);
            if (ua != ub) return ua < ub;
        }
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        return a.name < b.name;
    });
    return out;
}

bool WildcardMatch(std::wstring_view pattern, std::wstring_view name) {
    if (pattern == L"*.*" || pattern == L"*") return true;
    // Iterative matcher with backtracking on the last "*".
    size_t p = 0, n = 0, starP = std::wstring_view::npos, starN = 0;
    // Matching "a*c" against "abcc": 'a' matches and "*" is noted. 'c' fails on 'b', so the star
    // takes 'b', and 'c' matches the first 'c'. The pattern is then spent with one 'c' left, so
    // the star takes one more and 'c' matches the last: true.
    while (n < name.size()) {
        if (p < pattern.size() &&
            (pattern[p] == L'?' || ToLowerChar(pattern[p]) == ToLowerChar(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == L'*') {
            starP = p++;
            starN = n;
        } else if (starP != std::wstring_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*') ++p;
    // Trailing stars match nothing, so "ab*" matches "ab"; an empty pattern matches only an empty
    // name.
    return p == pattern.size();
}

bool CreateDirectory(std::wstring_view path) {
    const std::string native = ToNative(path);
    if (::mkdir(native.c_str(), 0777) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CreateDirectories(std::wstring_view path) {
    const std::string native = ToNative(path);
    std::error_code ec;
    // The error is ignored; success is judged by the folder existing afterwards, however it came
    // to be.
    stdfs::create_directories(native, ec);
    return stdfs::is_directory(native, ec);
}

bool RemoveFile(std::wstring_view path) { return ::unlink(ToNative(path).c_str()) == 0; }

bool RenameFile(std::wstring_view from, std::wstring_view to) {
    return ::rename(ToNative(from).c_str(), ToNative(to).c_str()) == 0;
}

std::string CurrentDirectory() {
    std::error_code ec;
    return stdfs::current_path(ec).string();
}

std::string ExecutableFolder() {
    std::error_code ec;
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty()) return {};
    return self.parent_path().string();
}

bool EnterExecutableFolder(std::string* error) {
    const std::string folder = ExecutableFolder();
    if (folder.empty()) {
        if (error) *error = "the program's own folder cannot be found";
        return false;
    }
    if (::chdir(folder.c_str()) != 0) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Folder "Save" with name "a/./b" gives "Save\a\b". "x\..\y" is refused for its "..", "c:x" for
// the drive, and "./" because nothing remains.
std::optional<std::wstring> JoinInside(std::wstring_view folder, std::wstring_view name) {
    if (name.empty()) return std::nullopt;
    if (name[0] == L'\\' || name[0] == L'/') return std::nullopt;
    if (name.size() >= 2 && name[1] == L':') return std::nullopt;
    std::wstring joined;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t next = name.find_first_of(L"\\/", pos);
        if (next == std::wstring_view::npos) next = name.size();
        std::wstring_view comp = name.substr(pos, next - pos);
        if (comp == L"..") return std::nullopt;
        if (comp.find(L':') != std::wstring_view::npos) return std::nullopt;
        if (!comp.empty() && comp != L".") {
            if (!joined.empty()) joined += L'\\';
            joined += comp;
        }
        if (next >= name.size()) break;
        pos = next + 1;
    }
    if (joined.empty()) return std::nullopt;
    std::wstring out(folder);
    if (!out.empty() && out.back() != L'\\' && out.back() != L'/') out += L'\\';
    return out + joined;
}

// out changes only when the whole file was read; reading fewer bytes than the stat length gives
// false.
bool ReadFile(std::wstring_view path, std::vector<uint8_t>& out) {
    File f;
    if (!IsFile(path) || !f.Open(path, File::Mode::Read)) return false;
    const uint64_t len = f.Length();
    std::vector<uint8_t> data(static_cast<size_t>(len));
    if (f.Read(data.data(), data.size()) != data.size()) return false;
    out = std::move(data);
    return true;
}

bool WriteFileAtomic(std::wstring_view path, const void* data, size_t size) {
    const std::string native = ToNative(path);
    // The process id keeps writers in different processes apart. Placed beside the target, the
    // temporary stays on the same file system, so the rename can replace the target in one step.
    const std::string tmp = native + ".tmp" + std::to_string(::getpid());
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // Each call runs before ok is tested, so the file is flushed, synced and closed even after an
    // earlier failure; fsync puts the bytes on disk before the rename publishes them.
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(::fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), native.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

// ---- File -----------------------------------------------------------------------------------

File::~File() { Close(); }

File::File(File&& other) noexcept : handle_(other.handle_), writable_(other.writable_) { other.handle_ = nullptr; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.handle_;
        writable_ = other.writable_;
        other.handle_ = nullptr;
    }
    return *this;
}

bool File::Open(std::wstring_view path, Mode mode) {
    Close();
    const std::string native = ToNative(path);
    const char* m = "rb";
    switch (mode) {
    case Mode::Read: m = "rb"; break;
    case Mode::WriteTruncate: m = "wb"; break;
    // In "ab" mode every write goes to the end of the file, whatever Seek set.
    case Mode::WriteAppend: m = "ab"; break;
    case Mode::ReadWrite: m = "r+b"; break;
    }
    if (mode == Mode::Read || mode == Mode::ReadWrite) {
        // fopen succeeds on folders; a data file is always a regular file.
        struct stat st {};
        if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    }
    FILE* f = std::fopen(native.c_str(), m);
    if (!f) return false;
    handle_ = f;
    writable_ = mode != Mode::Read;
    return true;
}

void File::Close() {
    if (handle_) {
        std::fclose(static_cast<FILE*>(handle_));
        handle_ = nullptr;
    }
}

size_t File::Read(void* buffer, size_t size) {
    // Short counts come at end of file or on an error; a closed file gives 0.
    if (!handle_ || size == 0) return 0;
    return std::fread(buffer, 1, size, static_cast<FILE*>(handle_));
}

bool File::Write(const void* buffer, size_t size) {
    if (!handle_) return false;
    return size == 0 || std::fwrite(buffer, 1, size, static_cast<FILE*>(handle_)) == size;
}

bool File::Seek(uint64_t position) {
    return handle_ && ::fseeko(static_cast<FILE*>(handle_), static_cast<off_t>(position), SEEK_SET) == 0;
}

bool File::SeekToEnd() { return handle_ && ::fseeko(static_cast<FILE*>(handle_), 0, SEEK_END) == 0; }

uint64_t File::Position() const {
    if (!handle_) return 0;
    const off_t p = ::ftello(static_cast<FILE*>(handle_));
    return p < 0 ? 0 : static_cast<uint64_t>(p);
}

uint64_t File::Length() const {
    if (!handle_) return 0;
    struct stat st {};
    FILE* f = static_cast<FILE*>(handle_);
    // Buffered writes are flushed first so that fstat counts them: 10 bytes on disk plus 5
    // buffered give 15.
    if (writable_) std::fflush(f);
    if (::fstat(::fileno(f), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

bool File::Flush() { return handle_ && std::fflush(static_cast<FILE*>(handle_)) == 0; }

} // namespace plat::fs
