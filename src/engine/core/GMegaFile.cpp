/*
 * Serves a data file from a loose file below the data root first, and otherwise from the patch
 * archive and then the data archive. An archive is a 32-bit header and an entry count. These are
 * followed by one directory record per entry, holding a two-byte word whose byte difference gives
 * the name length, the XOR-scrambled name and a 32-bit size. The entries' data then follows back
 * to back in directory order. Open checks the whole directory against the file length before
 * merging it in; FindEntry maps a name to an index whose offset and size locate the bytes. The
 * whole-file loaders share one reading routine that fills either a new[] buffer with two trailing
 * zeros or a byte vector.
 */
#include "engine/core/GMegaFile.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/Html.h"
#include "platform/Text.h"

#include <array>
#include <limits>
#include <new>
#include <unordered_set>

// The data-file functions consult the patch archive before this one, so a name present in both is
// served from the patch archive.
GMegaFile g_DataArchive;
GMegaFile g_PatchArchive;
// Removing this root's length from a full path gives the archive entry name:
// "..\data\1Scenes\x.bin" becomes "1Scenes\x.bin".
std::wstring g_DataRoot = L"..\\data\\";
void (*g_pfnDrawLoadingScreen)(const std::wstring& path) = nullptr;

namespace {

// The scrambling key: a fixed byte sequence from a small generator, XORed by position.
constexpr std::array<uint8_t, 256> MakeKey() {
    std::array<uint8_t, 256> key {};
    uint32_t x = 0x7A3C5E91u;
    for (auto& k : key) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        k = static_cast<uint8_t>(x >> 11);
    }
    return key;
}
// Built as a constant expression; archive names and scrambled texts depend on exactly these bytes,
// so any change to the generator makes existing data unreadable.
constexpr std::array<uint8_t, 256> kKey = MakeKey();

// Only the root's length is removed and its characters are not compared, so paths are expected to
// start with g_DataRoot; a path no longer than the root gives an empty name.
std::wstring NameBelowRoot(const std::wstring& fullPath) {
    return fullPath.size() > g_DataRoot.size() ? fullPath.substr(g_DataRoot.size()) : std::wstring();
}

void ShowLoading(const std::wstring& path) {
    if (g_pfnDrawLoadingScreen) g_pfnDrawLoadingScreen(path);
}

// Null when size + 2 would not fit in 32 bits or when new fails; the two extra bytes are zeroed at
// once.
uint8_t* AllocateBuffer(uint64_t size) {
    if (size > std::numeric_limits<uint32_t>::max() - 2) return nullptr;
    auto* buffer = new (std::nothrow) uint8_t[size + 2];
    if (buffer) buffer[size] = buffer[size + 1] = 0;
    return buffer;
}

} // namespace

// The key repeats every 256 bytes, counted from the start of the span given, and XOR applied twice
// restores the bytes, which is why UnscrambleBytes is the same call; writer and reader must start
// the key at the same byte.
void ScrambleBytes(uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) bytes[i] ^= kKey[i & 255];
}

void UnscrambleBytes(uint8_t* bytes, size_t count) { ScrambleBytes(bytes, count); }

// Builds in memory the layout Open reads, with the data in entry order, so each entry's offset is
// the sum of the sizes before it.
std::vector<uint8_t> BuildArchive(const std::vector<SArchiveEntry>& entries, uint32_t header) {
    plat::BinaryWriter w;
    w.U32(header);
    w.I32(static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string name = plat::WideToAnsi(entries[i].name);
        if (name.size() > 255) name.resize(255);
        // The reader recovers the length as high minus low mod 256: with low 200 and a 100-byte
        // name, high is 44 (300 mod 256), and 44 - 200 mod 256 is 100 again.
        const uint8_t low = static_cast<uint8_t>(0x3B + i * 29);
        const uint8_t high = static_cast<uint8_t>(low + name.size());
        w.U16(static_cast<uint16_t>(low | high << 8));
        ScrambleBytes(reinterpret_cast<uint8_t*>(name.data()), name.size());
        w.WriteBytes(name.data(), name.size());
        w.U32(static_cast<uint32_t>(entries[i].data.size()));
    }
    for (const auto& e : entries) w.WriteBytes(e.data.data(), e.data.size());
    return std::move(w.Buffer());
}

// ---- GMegaFile ------------------------------------------------------------------------------

GMegaFile::~GMegaFile() = default;

// Open appends to the entries already held, so calling Clear first makes the next Open replace the
// directory rather than add to it.
void GMegaFile::Clear() {
    names.clear();
    offsets.clear();
    sizes.clear();
    count = 0;
    file.Close();
}

void GMegaFile::SavePosition() {
    savedPosition = file.IsOpen() ? file.Position() : 0;
}

void GMegaFile::RestorePosition() {
    if (file.IsOpen()) file.Seek(savedPosition);
}

// Each character is written as its low 8 bits and the line ends in CR LF; with no list file
// nothing is written.
void GMegaFile::WriteListLine(const std::wstring& line) {
    if (!listFile) return;
    std::string bytes;
    bytes.reserve(line.size() + 2);
    for (const wchar_t c : line)
        bytes += static_cast<char>(static_cast<uint8_t>(c & 0xFF));
    bytes += "\r\n";
    std::fwrite(bytes.data(), 1, bytes.size(), listFile);
}

// The extension is forced to .file; nothing is kept unless the whole directory reads and fits the
// file, and then its entries are appended to those already held.
HRESULT GMegaFile::Open(std::wstring fileName) {
    SetExtension(fileName, L".file");
    plat::fs::File in;
    if (!in.Open(fileName, plat::fs::File::Mode::Read)) return LOG_ERROR(L"Can't find a file:" + fileName, E_FAIL);

    // The directory is checked against the archive's length before anything is kept: a damaged archive
    // is refused whole.
    const uint64_t length = in.Length();
    std::vector<std::wstring> newNames;
    std::vector<uint32_t> newOffsets, newSizes;
    uint32_t newHeader = 0;
    int32_t newCount = 0;
    auto damaged = [&](const wchar_t* why) {
        return LOG_ERROR(L"Damaged data archive " + fileName + L": " + why, E_FAIL);
    };
    uint8_t head[8];
    if (in.Read(head, 8) != 8) return damaged(L"no directory");
    plat::BinaryReader hr(head, 8);
    newHeader = hr.U32();
    newCount = hr.I32();
    if (newCount < 0) newCount = 0;
    // Each record takes at least 6 bytes.
    if (static_cast<uint64_t>(newCount) * 6 > length - 8) return damaged(L"entry count beyond the file");
    newNames.reserve(newCount);
    newOffsets.reserve(newCount);
    newSizes.reserve(newCount);
    uint64_t running = 0;
    uint8_t nameBytes[256];
    for (int32_t i = 0; i < newCount; ++i) {
        uint8_t w[2];
        if (in.Read(w, 2) != 2) return damaged(L"directory cut short");
        // The difference of the two bytes mod 256 is the name length, 0 to 255, so it always fits
        // nameBytes.
        const size_t len = static_cast<uint8_t>(w[1] - w[0]);
        uint8_t sizeBytes[4];
        if (in.Read(nameBytes, len) != len || in.Read(sizeBytes, 4) != 4) return damaged(L"directory cut short");
        UnscrambleBytes(nameBytes, len);
        newNames.push_back(plat::AnsiToWide(std::string_view(reinterpret_cast<char*>(nameBytes), len)));
        newOffsets.push_back(static_cast<uint32_t>(running));
        const uint32_t size = plat::BinaryReader(sizeBytes, 4).U32();
        newSizes.push_back(size);
        running += size;
    }
    const uint64_t dataStart = in.Position();
    in.Close();
    // All data must end within the file, and every absolute offset must fit the 32-bit offsets;
    // otherwise nothing of this archive is merged.
    if (running > length - dataStart || dataStart + running > 0xFFFFFFFFull)
        return damaged(L"entries reach beyond the end of the file");

    header = newHeader;
    count += newCount;
    for (int32_t i = 0; i < newCount; ++i) {
        names.push_back(std::move(newNames[i]));
        offsets.push_back(static_cast<uint32_t>(newOffsets[i] + dataStart));
        sizes.push_back(newSizes[i]);
    }
    LOG_GRAY(L"Main Data File Structure Initialized Successfuly");

    // Entries are read through fresh handles on path, and the handle kept here is the one
    // SavePosition and RestorePosition use. If it fails to open, E_FAIL comes back with the
    // entries already merged.
    path = fileName;
    if (!file.Open(path, plat::fs::File::Mode::Read)) {
        LOG_ERROR(L"Unable open megafile as memory mapped file", 0);
        return E_FAIL;
    }
    return 0;
}

// Expects names sorted and in lower case; the result indexes names, offsets and sizes alike, or is
// -1.
int GMegaFile::FindEntry(const std::wstring& name) const {
    // One forward pass over the sorted directory; it stops as soon as the order shows that the query
    // cannot come later. The stored names are lower case, so the query is lowered first.
    const std::wstring q = plat::ToLower(name);
    if (names.empty()) return -1;
    const size_t last = names.size() - 1;
    size_t n = 0, i = 0;
    bool matched = false;
    for (;;) {
        const std::wstring& e = names[n];
        // i counts the leading query characters already matched and carries over to the next
        // entry, which is compared from i on. With names "a\b" and "a\c" and query "a\c", entry 0
        // matches two characters and stops at "b". Because next[1] equals q[1], entry 1 is then
        // compared from i = 2 and matches whole.
        while (i < q.size() && i < e.size() && q[i] == e[i]) {
            ++i;
            matched = true;
            // The characters before i were matched against earlier entries: the whole name must agree.
            if (i == q.size() && i == e.size() && e == q) return static_cast<int>(n);
        }
        if (n == last) return -1;
        if (!matched) {
            ++n;
            continue;
        }
        matched = false;
        const std::wstring& next = names[n + 1];
        // matched guarantees that i is at least 1. The next entry is taken only if it is longer
        // than i and agrees with the query at the last matched character; otherwise the search
        // ends.
        if (i < next.size() && next[i - 1] == q[i - 1])
            ++n;
        else
            return -1;
    }
}

// Null when the name is missing or the file cannot be opened or positioned. The handle is not
// limited to the entry, so reading past its size runs into the next entry's bytes.
std::unique_ptr<CDataFile> GMegaFile::OpenEntry(const std::wstring& name) const {
    const int idx = FindEntry(name);
    if (idx < 0) return nullptr;
    auto f = std::make_unique<CDataFile>();
    if (!f->Open(path, plat::fs::File::Mode::Read) || !f->Seek(offsets[idx])) return nullptr;
    return f;
}

uint32_t GMegaFile::GetEntrySize(const std::wstring& name) const {
    const int idx = FindEntry(name);
    return idx < 0 ? 0 : sizes[idx];
}

namespace {

// The two kinds of buffer a whole-file read fills: a new[] buffer with two 0 bytes after the data (the
// loaders' text parsers rely on them), or a byte vector of exactly the file's size.
struct RawBufferTarget {
    uint8_t* buffer = nullptr;
    uint8_t* Make(uint64_t size) { return buffer = AllocateBuffer(size); }
    // The zeros go after the bytes actually read; got never exceeds the size asked for, so they
    // stay inside the size + 2 allocation.
    void Keep(uint32_t got) { buffer[got] = buffer[got + 1] = 0; }
    void Drop() {
        delete[] buffer;
        buffer = nullptr;
    }
};

struct VectorTarget {
    std::vector<uint8_t>& out;
    uint8_t* Make(uint64_t size) {
        try {
            out.resize(size);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        return out.data();
    }
    void Keep(uint32_t got) { out.resize(got); }
    void Drop() { out.clear(); }
};

} // namespace

// Finds the entry, asks the target for exactly its size and fills it in one read; on a short read
// got stays 0 and the target is freed or cleared.
template <class Target>
bool GMegaFile::ReadEntry(const std::wstring& name, Target& target, uint32_t& got) const {
    got = 0;
    const int idx = FindEntry(name);
    if (idx < 0) return false;
    auto f = OpenEntry(name);
    if (!f) return false;
    const uint32_t size = sizes[idx];
    uint8_t* buffer = target.Make(size);
    // A zero-size entry may get a null buffer (an empty vector); it then reads nothing and
    // succeeds.
    if (!buffer && size > 0) {
        LOG_ERROR(L"Not enought memory to run the game!", 0);
        return false;
    }
    if (f->Read(buffer, size) != size) {
        // The archive changed under us since its directory was read.
        target.Drop();
        LOG_ERROR(L"Damaged data archive " + path + L": entry " + name + L" cut short", E_FAIL);
        return false;
    }
    target.Keep(size);
    got = size;
    return true;
}

// The caller owns the buffer, which holds *sizeOut bytes plus two zeros, and releases it with
// FreeFileBuffer.
uint8_t* GMegaFile::LoadEntry(const std::wstring& name, uint32_t* sizeOut) const {
    RawBufferTarget target;
    uint32_t got = 0;
    const bool ok = ReadEntry(name, target, got);
    if (sizeOut) *sizeOut = got;
    return ok ? target.buffer : nullptr;
}

// ---- data-file access -----------------------------------------------------------------------

std::unique_ptr<CDataFile> OpenDataFile(const std::wstring& fullPath, bool quiet) {
    // A loose file at the full path comes first; otherwise the name below the data root is looked
    // up in the patch archive, then in the data archive.
    auto f = std::make_unique<CDataFile>();
    if (f->Open(fullPath, plat::fs::File::Mode::Read)) {
        if (!quiet) ShowLoading(fullPath);
        return f;
    }
    const std::wstring name = NameBelowRoot(fullPath);
    f = g_PatchArchive.OpenEntry(name);
    if (!f) f = g_DataArchive.OpenEntry(name);
    if (!f) {
        LOG_ERROR(L"UnableToOpenFile '" + g_DataRoot + name + L"'\n", E_FAIL);
        return nullptr;
    }
    if (!quiet) ShowLoading(name);
    return f;
}

void CloseDataFile(std::unique_ptr<CDataFile>* file) {
    if (file && *file) {
        (*file)->Close();
        file->reset();
    }
}

namespace {

// A whole data file (loose file first, then the patch archive, then the data archive) into the target;
// the loading screen shows its path first.
template <class Target> bool ReadWholeDataFile(const std::wstring& fullPath, Target& target, int32_t& size) {
    size = 0;
    ShowLoading(fullPath);

    // A loose file counts only when it exists with at least one byte; otherwise the archives are
    // tried.
    const auto looseSize = plat::fs::FileSize(fullPath);
    if (looseSize && *looseSize > 0) {
        if (*looseSize > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            LOG_ERROR(L"Unnable to alocate " + plat::IntToString(static_cast<int64_t>(*looseSize)) +
                          L" bytes of memory.",
                      E_FAIL);
            return false;
        }
        plat::fs::File f;
        if (f.Open(fullPath, plat::fs::File::Mode::Read)) {
            const uint32_t n = static_cast<uint32_t>(*looseSize);
            uint8_t* buffer = target.Make(n);
            if (!buffer) {
                LOG_ERROR(plat::Format(L"Unnable to alocate %d bytes of memory.", n), E_FAIL);
                return false;
            }
            // A short read is accepted: size and the trailing zeros follow the bytes actually
            // read.
            const size_t got = f.Read(buffer, n);
            target.Keep(static_cast<uint32_t>(got));
            size = static_cast<int32_t>(got);
            return true;
        }
        LOG_ERROR(L"Unable to open file: " + fullPath + L" ;UNKNOWN ERROR... ACCESING MEGAFILE to repair problem.",
                  E_FAIL);
    }

    const std::wstring name = NameBelowRoot(fullPath);
    const GMegaFile* source = &g_PatchArchive;
    // A patch entry of size 0 counts as absent, leaving the data archive to decide.
    if (g_PatchArchive.GetEntrySize(name) == 0) {
        source = &g_DataArchive;
        if (g_DataArchive.GetEntrySize(name) == 0) return false;
    }
    uint32_t got = 0;
    if (!source->ReadEntry(name, target, got)) return false;
    size = static_cast<int32_t>(got);
    return true;
}

} // namespace

uint8_t* LoadFileToMemory(const std::wstring& fullPath, int32_t* sizeOut) {
    int32_t dummy = 0;
    int32_t& size = sizeOut ? *sizeOut : dummy;
    RawBufferTarget target;
    return ReadWholeDataFile(fullPath, target, size) ? target.buffer : nullptr;
}

void FreeFileBuffer(uint8_t* buffer) { delete[] buffer; }

bool LoadDataFile(const std::wstring& fullPath, std::vector<uint8_t>& out) {
    VectorTarget target{out};
    int32_t size = 0;
    return ReadWholeDataFile(fullPath, target, size);
}

// Opens with the loading screen suppressed. Unlike LoadDataFile, a short read is a failure, and
// out is left sized but only partly filled.
bool ReadDataFileQuietly(const std::wstring& fullPath, std::vector<uint8_t>& out) {
    const uint32_t size = GetDataFileSize(fullPath);
    if (size == 0) return false;
    std::unique_ptr<CDataFile> file = OpenDataFile(fullPath, true);
    if (!file) return false;
    out.resize(size);
    return file->Read(out.data(), size) == size;
}

uint32_t GetDataFileSize(const std::wstring& fullPath) {
    const auto looseSize = plat::fs::FileSize(fullPath);
    if (looseSize && *looseSize > 0) return static_cast<uint32_t>(std::min<uint64_t>(*looseSize, 0xFFFFFFFFu));
    const std::wstring name = NameBelowRoot(fullPath);
    const uint32_t patch = g_PatchArchive.GetEntrySize(name);
    return patch ? patch : g_DataArchive.GetEntrySize(name);
}

// A loose file counts even when empty, an archive entry only with at least one byte.
bool DataFileExists(const std::wstring& fullPath) {
    if (plat::fs::IsFile(fullPath)) return true;
    const std::wstring name = NameBelowRoot(fullPath);
    return g_PatchArchive.GetEntrySize(name) >= 1 || g_DataArchive.GetEntrySize(name) >= 1;
}

bool LoadTextFile(const std::wstring& fullPath, std::wstring& out) {
    out.clear();
    int32_t size = 0;
    uint8_t* buffer = LoadFileToMemory(fullPath, &size);
    if (!buffer) return false;
    const char* text = reinterpret_cast<const char*>(buffer);
    size_t length = static_cast<size_t>(size);
    // A first byte of 3 marks scrambled text: the marker is dropped and the key starts at the
    // second byte, so bytes 3, x, y give x ^ key[0], y ^ key[1]. strnlen then ends the text at its
    // first zero byte.
    if (length > 0 && buffer[0] == 3) {
        UnscrambleBytes(buffer + 1, length - 1);
        ++text;
        --length;
    }
    out = plat::AnsiToWide(std::string_view(text, strnlen(text, length)));
    FreeFileBuffer(buffer);
    return true;
}

bool LoadTextLines(const std::wstring& fullPath, std::vector<std::wstring>& out) {
    std::wstring text;
    if (!LoadTextFile(fullPath, text)) return false;
    out.clear();
    if (text.empty()) return false;
    // Every CR is removed and the text is split at LF, so "a\r\nb" and "a\nb" both give "a" and
    // "b"; the added LF lets the last line count.
    if (text.back() != L'\n') text += L'\n';
    size_t start = 0;
    for (size_t nl = text.find(L'\n'); nl != std::wstring::npos; nl = text.find(L'\n', start)) {
        std::wstring piece = text.substr(start, nl - start);
        std::erase(piece, L'\r');
        out.push_back(std::move(piece));
        start = nl + 1;
    }
    return true;
}

bool WriteTextFile(const std::wstring& fileName, const std::wstring& text) {
    const std::string ansi = plat::WideToAnsi(text);
    return plat::fs::WriteFileAtomic(fileName, ansi.data(), ansi.size());
}

// Lists files directly in folder whose names end with ending, in lower case: loose ones first,
// then archive entries not yet listed, patch archive before data archive. folder must hold the
// data root and end in a backslash, since entry names are compared only after g_DataRoot is put in
// front of them.
void ListDataFiles(const std::wstring& folder, const std::wstring& ending, std::vector<std::wstring>& out) {
    out.clear();
    std::unordered_set<std::wstring> seen;
    for (const auto& e : plat::fs::ListDirectory(folder)) {
        if (e.isDirectory || !plat::EndsWithNoCase(e.name, ending)) continue;
        std::wstring lower = plat::ToLower(e.name);
        seen.insert(lower);
        out.push_back(std::move(lower));
    }
    for (const GMegaFile* archive : {&g_PatchArchive, &g_DataArchive}) {
        for (const auto& entry : archive->Names()) {
            const std::wstring full = g_DataRoot + entry;
            if (!plat::StartsWithNoCase(full, folder)) continue;
            const std::wstring rest = full.substr(folder.size());
            if (rest.find(L'\\') != std::wstring::npos || !plat::EndsWithNoCase(rest, ending)) continue;
            std::wstring lower = plat::ToLower(rest);
            if (seen.insert(lower).second) out.push_back(std::move(lower));
        }
    }
}

// Lists immediate subfolders in lower case with a trailing backslash, taken from disk and from the
// folder parts of archive entry names; cvs is skipped in both sources, empty only on disk.
void ListDataFolders(const std::wstring& folder, std::vector<std::wstring>& out) {
    out.clear();
    std::unordered_set<std::wstring> seen;
    for (const auto& e : plat::fs::ListDirectory(folder)) {
        if (!e.isDirectory) continue;
        std::wstring lower = plat::ToLower(e.name);
        if (lower == L"cvs" || lower == L"empty") continue;
        seen.insert(lower);
        out.push_back(lower + L"\\");
    }
    for (const GMegaFile* archive : {&g_PatchArchive, &g_DataArchive}) {
        for (const auto& entry : archive->Names()) {
            const std::wstring full = g_DataRoot + entry;
            if (!plat::StartsWithNoCase(full, folder)) continue;
            const std::wstring rest = full.substr(folder.size());
            const size_t slash = rest.find(L'\\');
            if (slash == std::wstring::npos) continue;
            std::wstring lower = plat::ToLower(rest.substr(0, slash));
            if (lower == L"cvs") continue;
            if (seen.insert(lower).second) out.push_back(lower + L"\\");
        }
    }
}

bool MapFileReadOnly(const std::wstring& fullPath, plat::fs::MappedFile& out) {
    return out.Open(fullPath);
}

void UnmapFile(plat::fs::MappedFile& mapped) {
    mapped.Close();
}
