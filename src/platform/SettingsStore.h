// Per-user settings: named 32-bit and string values under key paths, kept in one text file.
//
// The file lives in $VAEL_CONFIG_DIR when that is set, else in $XDG_CONFIG_HOME/vael, else in
// ~/.config/vael, and is called "settings.ini". It looks like this:
//
//     [Software\Malvek Studios\Vael]
//     MusicVolume=dword:00000050
//     EditorLoadScene=sz:Village
//
// Key paths and value names compare ignoring ASCII case, as the values always have. Characters that the
// line format cannot hold as they are ("%", line breaks and other control characters, "=" and brackets
// in names, blanks at either end, code points UTF-8 cannot carry) are written as "%XX" or "%{hex}", so
// every string of every length comes back exactly as it was stored.
//
// Every operation looks at the file on its own (it is re-read when it changed on disk), and every change
// rewrites the whole file through a temporary file and a rename, so a crash never leaves a half-written
// settings file. A value that cannot be stored is simply not there next time; the first failed write is
// reported on standard error. A file that is not a settings file at all (no key among its text, or zero
// bytes) is renamed to "settings.ini.bad", reported on standard error, and the defaults take its place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct SettingsValue {
    enum class Kind { Dword, String };
    Kind kind = Kind::Dword;
    uint32_t dword = 0;
    std::wstring text;
};

class SettingsStore {
public:
    static constexpr const char* kFileName = "settings.ini";

    // The folder the environment selects ($VAEL_CONFIG_DIR, $XDG_CONFIG_HOME/vael, ~/.config/vael);
    // empty when none of them is available.
    static std::filesystem::path DefaultFolder();

    // Uses the folder that the environment selects at the first operation.
    SettingsStore() = default;
    explicit SettingsStore(std::filesystem::path folder);

    // Changes the folder (tests use a temporary one); an empty path goes back to the environment's.
    void SetFolder(std::filesystem::path folder);
    // The settings file in use; empty when no folder is available.
    std::filesystem::path FilePath();

    // Creates the key when it is missing (this writes the file). False when the file cannot be written.
    bool CreateKey(std::wstring_view key);
    bool KeyExists(std::wstring_view key);

    bool SetDword(std::wstring_view key, std::wstring_view name, uint32_t value);
    bool SetString(std::wstring_view key, std::wstring_view name, std::wstring_view value);
    bool DeleteValue(std::wstring_view key, std::wstring_view name);

    // The value as stored, whatever its kind.
    std::optional<SettingsValue> Get(std::wstring_view key, std::wstring_view name);

    // Reads with the rules of a 4-byte buffer: a string value counts only when it fits in 4 bytes as
    // UTF-16 with its terminator (empty or one character), and then gives those bytes as the number.
    bool QueryDword(std::wstring_view key, std::wstring_view name, uint32_t& out);
    // Reads a value as text: a string as it is; a 32-bit value gives its two 16-bit halves as characters,
    // up to the first zero.
    bool QueryString(std::wstring_view key, std::wstring_view name, std::wstring& out);

    // Between BeginBatch and the matching EndBatch, changes are kept in memory and written once at the
    // end (a reader that stores dozens of defaults at first start would otherwise write the file for each
    // one). EndBatch returns whether that write succeeded.
    void BeginBatch();
    bool EndBatch();

    // Value names of a key, in file order.
    std::vector<std::wstring> ValueNames(std::wstring_view key);

private:
    struct Entry {
        std::wstring name;
        SettingsValue value;
    };
    struct Key {
        std::wstring path;
        std::vector<Entry> values;
    };

    bool Refresh();
    bool SetValue(std::wstring_view key, std::wstring_view name, SettingsValue value);
    bool Write();
    Key* FindKey(std::wstring_view key);
    Entry* FindValue(std::wstring_view key, std::wstring_view name);
    // False when the bytes are no settings file at all (see Refresh).
    bool Parse(const std::string& bytes);

    std::filesystem::path folder_;
    bool folderChosen_ = false;
    // What was last read or written, and the file's state then, so that a file changed by someone else
    // is read again.
    std::vector<Key> keys_;
    bool loaded_ = false;
    // The file's state when last read or written: whether it is there, its size and its modification
    // time (seconds and nanoseconds), taken with one status call.
    struct FileStamp {
        bool exists = false;
        uintmax_t size = 0;
        int64_t seconds = 0;
        int64_t nanoseconds = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp StampOf(const std::filesystem::path& path);
    FileStamp stamp_{};
    int batchDepth_ = 0;
    bool dirty_ = false; // changes of a batch not yet written
    bool reportedWriteFailure_ = false;
};

} // namespace plat
