/*
 * Keeps per-user settings as a list of keys, each holding named dword or string entries, cached in
 * memory and mirrored in one text file. Each read or change first calls Refresh. Refresh finds the
 * file through FilePath, compares a size-and-modification-time stamp, and reparses through Parse
 * only when the file changed. A change edits keys_ and calls Write, which rebuilds the whole file
 * with Escape, except inside a batch: there dirty_ holds the change until the outermost EndBatch.
 * FindKey and FindValue search linearly and ignore case.
 */
#include "platform/SettingsStore.h"

#include "platform/Fs.h"
#include "platform/Text.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// An empty variable counts as unset, so an empty VAEL_CONFIG_DIR or HOME falls through to the next
// choice.
const char* NonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// Surrogate halves and values above U+10FFFF have no UTF-8 form, so Escape writes them as %{hex}
// instead of passing them to the converter.
bool IsEncodable(uint32_t c) {
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// Names are trimmed and split at "=" when read, and "[", "]", ";" and "#" have a meaning at the start of a
// line, so a name escapes those too. Blanks at either end are escaped in both, so that neither trimming
// nor an editor that drops trailing blanks can change a value.
std::string Escape(std::wstring_view text, bool isName) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t c = uint32_t(text[i]);
        // Any '%' must be escaped itself, or a literal "%41" in a value would read back as "A".
        bool escape = c == '%' || c < 0x20 || c == 0x7F || !IsEncodable(c);
        if (isName && (c == '=' || c == '[' || c == ']' || c == ';' || c == '#')) escape = true;
        // Example: " a " is written as "%20a%20", while the inner blank of "a b" stays as it is.
        if ((c == ' ') && (i == 0 || i + 1 == text.size())) escape = true;
        if (!escape) {
            // Characters are converted one at a time, so each kept character adds one UTF-8
            // sequence to the output.
            out += WideToUtf8(text.substr(i, 1));
            continue;
        }
        char buf[16];
        // ASCII takes the fixed two-digit form ('=' becomes "%3D"). Anything wider takes the
        // braced form with as many digits as needed, e.g. U+D800 becomes "%{D800}".
        if (c < 0x80)
            std::snprintf(buf, sizeof buf, "%%%02X", unsigned(c));
        else
            std::snprintf(buf, sizeof buf, "%%{%X}", unsigned(c));
        out += buf;
    }
    return out;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

// Reverses Escape: "%3D" gives '=' and "%{D800}" gives U+D800. A '%' that starts neither form,
// such as "%G1" or "%{}", is kept as a plain character.
std::wstring Unescape(std::wstring_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == L'%') {
            // Two hex digits must follow the '%'; i + 2 < size checks that both exist.
            if (i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
                out += wchar_t(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2]));
                i += 2;
                continue;
            }
            if (i + 1 < s.size() && s[i + 1] == L'{') {
                size_t j = i + 2;
                uint32_t v = 0;
                int digits = 0;
                // At most eight digits are read, the most a 32-bit value holds. Without the
                // closing brace, the whole sequence is kept as text.
                while (j < s.size() && digits < 8 && HexDigit(s[j]) >= 0) {
                    v = v * 16 + uint32_t(HexDigit(s[j]));
                    ++j;
                    ++digits;
                }
                if (digits > 0 && j < s.size() && s[j] == L'}') {
                    out += wchar_t(v);
                    i = j;
                    continue;
                }
            }
        }
        out += s[i];
    }
    return out;
}

bool IsBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// Only spaces and tabs are trimmed, matching what Parse skips at the start of a line.
std::wstring_view TrimBlanks(std::wstring_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Case is ignored, so "DWORD:" and "Sz:" are accepted in hand-edited files.
bool StartsWithAscii(std::wstring_view s, std::wstring_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

} // namespace

std::filesystem::path SettingsStore::DefaultFolder() {
    // An explicit folder wins over the XDG and home choices. An empty result leaves the store
    // without a file, and every read and change then fails.
    if (const char* dir = NonEmptyEnv("VAEL_CONFIG_DIR")) return std::filesystem::path(dir);
    // A relative XDG_CONFIG_HOME is invalid and must be ignored.
    if (const char* xdg = NonEmptyEnv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        return std::filesystem::path(xdg) / "vael";
    const char* home = NonEmptyEnv("HOME");
    // With HOME unset, the password database gives the home folder of the current user.
    if (!home) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
    }
    if (home) return std::filesystem::path(home) / ".config" / "vael";
    return {};
}

SettingsStore::SettingsStore(std::filesystem::path folder) {
    SetFolder(std::move(folder));
}

// Dropping the cache and clearing loaded_ makes the next operation read the new folder's file. An
// empty folder defers to DefaultFolder at that point.
void SettingsStore::SetFolder(std::filesystem::path folder) {
    folder_ = std::move(folder);
    folderChosen_ = !folder_.empty();
    keys_.clear();
    loaded_ = false;
    dirty_ = false;
}

// The default folder is looked up once. When it is empty, the store stays without a file until
// SetFolder is called.
std::filesystem::path SettingsStore::FilePath() {
    if (!folderChosen_) {
        folder_ = DefaultFolder();
        folderChosen_ = true;
    }
    if (folder_.empty()) return {};
    return folder_ / kFileName;
}

SettingsStore::FileStamp SettingsStore::StampOf(const std::filesystem::path& path) {
    // Every read checks the file, so this is one status call rather than one per property.
    struct stat st {};
    // A missing path, a directory or any other non-regular file gives a stamp with exists false,
    // and Refresh then treats the settings as empty.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    return {true, uintmax_t(st.st_size), int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec)};
}

// Returns false only when there is no file path; a missing file gives an empty, loaded store. The
// stamp comparison means a file replaced by another process is reparsed before the next read or
// change.
bool SettingsStore::Refresh() {
    const std::filesystem::path path = FilePath();
    if (path.empty()) {
        keys_.clear();
        loaded_ = false;
        return false;
    }
    // Changes held back by a batch are newer than the file.
    if (dirty_) return true;
    FileStamp stamp = StampOf(path);
    // The same existence, size and modification time as last time means the cached keys are taken
    // as current.
    if (loaded_ && stamp == stamp_) return true;

    keys_.clear();
    if (stamp.exists) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!Parse(bytes)) {
            // Not a settings file any more (overwritten, truncated to zeros): keep it for the player to
            // look at and start again from the defaults.
            keys_.clear();
            std::filesystem::path bad = path;
            bad += ".bad";
            std::error_code ec;
            std::filesystem::rename(path, bad, ec);
            if (ec)
                std::fprintf(stderr,
                             "vael: %s cannot be read and cannot be set aside (%s); using the defaults\n",
                             path.string().c_str(), ec.message().c_str());
            else
                std::fprintf(stderr, "vael: %s cannot be read; kept as %s, using the defaults\n",
                             path.string().c_str(), bad.string().c_str());
            // Clearing the stamp makes a later Refresh reread whatever is at the path, since the
            // bad file has been moved away.
            stamp = {};
        }
    }
    loaded_ = true;
    stamp_ = stamp;
    return true;
}

bool SettingsStore::Parse(const std::string& bytes) {
    // A text file never holds a zero byte.
    if (bytes.find('\0') != std::string::npos) return false;
    // content notes any non-comment line and section any line that opened a key; together they
    // decide the result at the end.
    bool content = false, section = false;
    Key* current = nullptr;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string_view raw(bytes.data() + start, end - start);
        start = end + 1;
        // Lines ending in CR LF are read the same as LF lines.
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        const std::wstring decoded = Utf8ToWide(raw); // bytes that are not UTF-8 become U+FFFD
        std::wstring_view line = decoded;
        while (!line.empty() && IsBlank(line.front()))
            line.remove_prefix(1);
        // Comments are recognized only at the start of a line; a ';' later on belongs to the name
        // or value.
        if (line.empty() || line.front() == L';' || line.front() == L'#') continue;
        content = true;

        if (line.front() == L'[') {
            // The last ']' closes the path, and brackets inside a written path are escaped. A
            // header without ']' makes the lines under it ignored until the next header.
            const size_t close = line.rfind(L']');
            if (close == std::wstring_view::npos) {
                current = nullptr;
                continue;
            }
            section = true;
            const std::wstring path = Unescape(TrimBlanks(line.substr(1, close - 1)));
            // A section repeated in the file, in any letter case, adds its entries to the first
            // one.
            current = FindKey(path);
            if (!current) {
                keys_.push_back(Key{path, {}});
                current = &keys_.back();
            }
            continue;
        }
        // Entries before the first header, or under a broken one, are dropped but still count as
        // content.
        if (!current) continue;
        const size_t eq = line.find(L'=');
        if (eq == std::wstring_view::npos) continue;
        const std::wstring name = Unescape(TrimBlanks(line.substr(0, eq)));
        std::wstring_view rest = line.substr(eq + 1);
        while (!rest.empty() && IsBlank(rest.front()))
            rest.remove_prefix(1);

        SettingsValue value;
        // Example: "dword:00000050" gives 0x50, that is 80. More than eight digits or a non-hex
        // character makes this line ignored rather than the file rejected.
        if (StartsWithAscii(rest, L"dword:")) {
            const std::wstring_view hex = TrimBlanks(rest.substr(6));
            if (hex.empty() || hex.size() > 8) continue;
            uint32_t v = 0;
            bool ok = true;
            for (wchar_t c : hex) {
                const int d = HexDigit(c);
                if (d < 0) {
                    ok = false;
                    break;
                }
                v = v * 16 + uint32_t(d);
            }
            if (!ok) continue;
            value.kind = SettingsValue::Kind::Dword;
            value.dword = v;
        } else if (StartsWithAscii(rest, L"sz:")) {
            value.kind = SettingsValue::Kind::String;
            // Text after "sz:" is not trimmed, so blanks at the ends of a value are carried only
            // in their escaped "%20" form.
            value.text = Unescape(rest.substr(3));
        } else {
            continue;
        }
        // A name given twice (by hand): the later line holds, as it would in most such files.
        Entry* existing = nullptr;
        for (Entry& e : current->values)
            if (EqualsNoCase(e.name, name)) existing = &e;
        if (existing)
            existing->value = std::move(value);
        else
            current->values.push_back(Entry{name, std::move(value)});
    }
    // Lines edited by hand may be wrong one by one; a file with text but not one key is no settings file.
    return section || !content;
}

// During a batch, only the dirty flag is set and success is reported; EndBatch writes the file
// later.
bool SettingsStore::Write() {
    if (batchDepth_ > 0) {
        dirty_ = true;
        return true;
    }
    const std::filesystem::path path = FilePath();
    if (path.empty()) return false;
    // The whole file is rebuilt from keys_ each time, so comments and layout of a hand-edited file
    // are not kept.
    std::string out = "; Vael settings. Written by the game; values are dword:<hex> or sz:<text>.\n";
    for (const Key& key : keys_) {
        out += '[';
        out += Escape(key.path, true);
        out += "]\n";
        for (const Entry& e : key.values) {
            out += Escape(e.name, true);
            if (e.value.kind == SettingsValue::Kind::Dword) {
                char buf[24];
                // Eight lowercase hex digits: 80 is written as "dword:00000050", which Parse reads
                // back.
                std::snprintf(buf, sizeof buf, "=dword:%08x\n", unsigned(e.value.dword));
                out += buf;
            } else {
                out += "=sz:";
                out += Escape(e.value.text, false);
                out += '\n';
            }
        }
        out += '\n';
    }
    std::error_code ec;
    // The folder is created on demand. A failure here shows up as a failed write below, so the
    // error code is not checked.
    std::filesystem::create_directories(folder_, ec);
    const bool ok = fs::WriteFileAtomic(fs::FromNative(path.string()), out.data(), out.size());
    // The failure message is printed once per store, however many writes fail.
    if (!ok) {
        if (!reportedWriteFailure_) {
            reportedWriteFailure_ = true;
            std::fprintf(stderr,
                         "vael: cannot write the settings file %s; changed settings will not be kept\n",
                         path.string().c_str());
        }
        // Forget what could not be stored: the next operation reads the file as it is.
        loaded_ = false;
        return false;
    }
    // Taking the stamp of the file just written keeps the next Refresh from reparsing it.
    stamp_ = StampOf(path);
    loaded_ = stamp_.exists;
    return ok;
}

SettingsStore::Key* SettingsStore::FindKey(std::wstring_view key) {
    for (Key& k : keys_)
        if (EqualsNoCase(k.path, key)) return &k;
    return nullptr;
}

SettingsStore::Entry* SettingsStore::FindValue(std::wstring_view key, std::wstring_view name) {
    Key* k = FindKey(key);
    if (!k) return nullptr;
    for (Entry& e : k->values)
        if (EqualsNoCase(e.name, name)) return &e;
    return nullptr;
}

// An existing key costs no write and returns true.
bool SettingsStore::CreateKey(std::wstring_view key) {
    if (!Refresh()) return false;
    if (FindKey(key)) return true;
    keys_.push_back(Key{std::wstring(key), {}});
    return Write();
}

bool SettingsStore::KeyExists(std::wstring_view key) {
    return Refresh() && FindKey(key) != nullptr;
}

// A missing key is created along with the value. New names are appended, so ValueNames lists them
// in the order they were first stored.
bool SettingsStore::SetValue(std::wstring_view key, std::wstring_view name, SettingsValue value) {
    if (!Refresh()) return false;
    if (Entry* e = FindValue(key, name)) {
        // Storing what is already there costs no write: the savers store every value each time.
        if (e->value.kind == value.kind && e->value.dword == value.dword && e->value.text == value.text)
            return true;
        e->value = std::move(value);
    } else {
        Key* k = FindKey(key);
        if (!k) {
            keys_.push_back(Key{std::wstring(key), {}});
            k = &keys_.back();
        }
        k->values.push_back(Entry{std::wstring(name), std::move(value)});
    }
    return Write();
}

bool SettingsStore::SetDword(std::wstring_view key, std::wstring_view name, uint32_t value) {
    SettingsValue v;
    v.kind = SettingsValue::Kind::Dword;
    v.dword = value;
    return SetValue(key, name, std::move(v));
}

bool SettingsStore::SetString(std::wstring_view key, std::wstring_view name, std::wstring_view value) {
    SettingsValue v;
    v.kind = SettingsValue::Kind::String;
    v.text = std::wstring(value);
    return SetValue(key, name, std::move(v));
}

void SettingsStore::BeginBatch() {
    ++batchDepth_;
}

bool SettingsStore::EndBatch() {
    // Nested batches write only when the outermost one ends. An EndBatch without a BeginBatch, or
    // a batch with no change, returns true without writing.
    if (batchDepth_ == 0 || --batchDepth_ > 0 || !dirty_) return true;
    // dirty_ is cleared first so that Refresh in later operations goes back to checking the file.
    dirty_ = false;
    return Write();
}

// False when the key or name is missing or the write fails. The key itself stays, even when it has
// no value left.
bool SettingsStore::DeleteValue(std::wstring_view key, std::wstring_view name) {
    if (!Refresh()) return false;
    Key* k = FindKey(key);
    if (!k) return false;
    for (size_t i = 0; i < k->values.size(); ++i) {
        if (EqualsNoCase(k->values[i].name, name)) {
            k->values.erase(k->values.begin() + long(i));
            return Write();
        }
    }
    return false;
}

std::optional<SettingsValue> SettingsStore::Get(std::wstring_view key, std::wstring_view name) {
    if (!Refresh()) return std::nullopt;
    if (const Entry* e = FindValue(key, name)) return e->value;
    return std::nullopt;
}

bool SettingsStore::QueryDword(std::wstring_view key, std::wstring_view name, uint32_t& out) {
    const std::optional<SettingsValue> v = Get(key, name);
    if (!v) return false;
    if (v->kind == SettingsValue::Kind::Dword) {
        out = v->dword;
        return true;
    }
    // As UTF-16 with its terminator the string must fit in 4 bytes: empty, or one unit.
    size_t units = 0;
    for (wchar_t c : v->text)
        units += uint32_t(c) > 0xFFFF ? 2 : 1;
    // Examples: "A" is one unit, (1 + 1) * 2 = 4 bytes, giving 0x41, and "" gives 0. "AB" needs 6
    // bytes, and a character above U+FFFF counts as two units, so both fail.
    if ((units + 1) * 2 > 4) return false;
    out = units == 1 ? (uint32_t(v->text[0]) & 0xFFFF) : 0;
    return true;
}

bool SettingsStore::QueryString(std::wstring_view key, std::wstring_view name, std::wstring& out) {
    const std::optional<SettingsValue> v = Get(key, name);
    if (!v) return false;
    if (v->kind == SettingsValue::Kind::String) {
        out = v->text;
        return true;
    }
    out.clear();
    // Example: 0x00420041 gives "AB" and 0x00000041 gives "A"; any value whose low half is zero
    // gives an empty string.
    const wchar_t low = wchar_t(v->dword & 0xFFFF), high = wchar_t(v->dword >> 16);
    if (low != 0) {
        out += low;
        if (high != 0) out += high;
    }
    return true;
}

// Empty when there is no file path or no such key.
std::vector<std::wstring> SettingsStore::ValueNames(std::wstring_view key) {
    std::vector<std::wstring> names;
    if (!Refresh()) return names;
    if (const Key* k = FindKey(key))
        for (const Entry& e : k->values)
            names.push_back(e.name);
    return names;
}

} // namespace plat
