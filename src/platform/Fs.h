// File system access with the program's Windows-style paths.
//
// Paths arrive as the game builds them: relative to the working folder, with "\" separators, and with
// names whose case may differ from the files on disk. Every function here maps "\" to "/" and resolves
// each path component ignoring ASCII case, so "..\Data\1SCENES\x.bin" finds "../data/1Scenes/X.bin".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::fs {

// The native (UTF-8, "/"-separated) path for a program path. Existing components are matched ignoring
// case; the first component that does not exist and everything after it are kept as given.
std::string ToNative(std::wstring_view path);
// A native path back to a program-style wide path (keeps "/" separators).
std::wstring FromNative(const std::string& path);

bool Exists(std::wstring_view path);
bool IsDirectory(std::wstring_view path);
bool IsFile(std::wstring_view path);
// Size of a regular file, or nullopt when there is none.
std::optional<uint64_t> FileSize(std::wstring_view path);
// Last modification time of a regular file in nanoseconds (comparable between files only), or nullopt
// when there is no such file.
std::optional<int64_t> ModifiedTime(std::wstring_view path);
// True when both paths name the same existing regular file, however each is spelt (case, separators, "."
// and ".." components, links).
bool SameFile(std::wstring_view a, std::wstring_view b);

struct DirEntry {
    std::wstring name; // the name as stored on disk, without folder
    bool isDirectory = false;
    uint64_t size = 0;
};
// The entries of a folder, without "." and "..", sorted by name ignoring case (names that differ only in
// case: code-point order between them). Empty when the folder does not exist.
std::vector<DirEntry> ListDirectory(std::wstring_view folder);

// Windows-style wildcard match ("*" and "?"), ignoring ASCII case. As on Windows, "*.*" matches every
// name, including names without a dot.
bool WildcardMatch(std::wstring_view pattern, std::wstring_view name);

// Creates one folder (its parent must exist). True when it was created or already existed as a folder.
bool CreateDirectory(std::wstring_view path);
// Creates every missing folder of the path. True when the whole path exists as a folder afterwards.
bool CreateDirectories(std::wstring_view path);
bool RemoveFile(std::wstring_view path);
bool RenameFile(std::wstring_view from, std::wstring_view to);

// The process's working folder as a native path.
std::string CurrentDirectory();

// The folder that holds the running program (symbolic links resolved); empty when it cannot be found.
std::string ExecutableFolder();
// Makes that folder the working folder, so that the program finds its data beside it wherever it was
// started from. False (with the reason) when it cannot.
bool EnterExecutableFolder(std::string* error);

// Joins a folder and a name that came from data, a save game, a script or the player. Refuses (nullopt)
// names that would leave the folder: empty names, absolute paths ("/x", "\x"), drive letters ("c:"),
// and any ".." component. "." components are dropped. Both "\" and "/" separate components; the result
// uses "\" between folder and name as the program's paths do.
std::optional<std::wstring> JoinInside(std::wstring_view folder, std::wstring_view name);

// Whole-file helpers.
bool ReadFile(std::wstring_view path, std::vector<uint8_t>& out);
// Writes through a temporary file in the same folder and renames it into place, so a crash never leaves
// a half-written file where a good one was.
bool WriteFileAtomic(std::wstring_view path, const void* data, size_t size);

// An open file with the read/seek/length behaviour the loaders use. Reads return short counts at the end.
class File {
public:
    enum class Mode {
        Read,           // existing file, read only
        WriteTruncate,  // created or truncated
        WriteAppend,    // created when missing, not truncated, positioned at the end
        ReadWrite,      // existing file
    };
    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool Open(std::wstring_view path, Mode mode);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    size_t Read(void* buffer, size_t size);
    bool Write(const void* buffer, size_t size);
    bool Seek(uint64_t position); // from the start
    bool SeekToEnd();
    uint64_t Position() const;
    uint64_t Length() const;
    bool Flush();

private:
    void* handle_ = nullptr; // FILE*
    bool writable_ = false;
};

} // namespace plat::fs
