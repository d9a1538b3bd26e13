// Reading game data: loose files below the data root, the patch archive and the data archive.
//
// A loose file overrides the patch archive, which overrides the data archive. These functions are the
// only way the rest of the program reads game data.
#pragma once

#include "platform/Fs.h"
#include "platform/MappedFile.h"
#include "platform/Result.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// An open data file: a loose file, or an archive entry (a handle on the whole archive positioned at the
// entry's first byte; the entry's end is not enforced).
using CDataFile = plat::fs::File;

class GMegaFile {
public:
    GMegaFile() = default;
    virtual ~GMegaFile();
    GMegaFile(const GMegaFile&) = delete;
    GMegaFile& operator=(const GMegaFile&) = delete;

    // Reads the directory of the archive (its extension is set to ".file"). 0 or E_FAIL.
    HRESULT Open(std::wstring fileName);
    // Empties the directory and closes the archive.
    void Clear();

    // Names are below the data root; the lookup lower-cases the query and needs a sorted directory.
    std::unique_ptr<CDataFile> OpenEntry(const std::wstring& name) const;
    uint32_t GetEntrySize(const std::wstring& name) const;
    // A new buffer of size + 2 bytes whose bytes at size and size + 1 are 0; null when missing.
    uint8_t* LoadEntry(const std::wstring& name, uint32_t* sizeOut = nullptr) const;
    // Reads the whole entry into a target that makes the room for it (GMegaFile.cpp: a raw buffer as
    // LoadEntry returns, or a byte vector); false when missing or cut short.
    template <class Target> bool ReadEntry(const std::wstring& name, Target& target, uint32_t& got) const;

    // Index of the entry or -1.
    int FindEntry(const std::wstring& name) const;

    // Keeps the archive's read position and seeks back to it.
    void SavePosition();
    void RestorePosition();
    // Writes the low byte of each character and a CR LF to `listFile`; nothing while it is not set.
    void WriteListLine(const std::wstring& line);
    // A listing stream for WriteListLine; the archive never opens or closes it.
    std::FILE* listFile = nullptr;

    int32_t Count() const { return count; }
    const std::vector<std::wstring>& Names() const { return names; }
    const std::vector<uint32_t>& Sizes() const { return sizes; }
    const std::vector<uint32_t>& Offsets() const { return offsets; }
    const std::wstring& Path() const { return path; }

private:
    std::vector<std::wstring> names;
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> sizes;
    uint32_t header = 0;
    int32_t count = 0;
    std::wstring path;
    CDataFile file;
    uint64_t savedPosition = 0;
};

extern GMegaFile g_DataArchive;
extern GMegaFile g_PatchArchive;

// The data root that full paths start with ("..\data\"). The application's data-folder strings point
// here; tests may change it.
extern std::wstring g_DataRoot;

// Loading feedback. The game sets it at start-up to redraw the loading bar with the loading caption and
// the given path; it stays empty in tests and tools.
extern void (*g_pfnDrawLoadingScreen)(const std::wstring& path);

// Scrambling of archive entry names and of scrambled text files (first byte 3). One key table serves
// the packer and the readers.
void ScrambleBytes(uint8_t* bytes, size_t count);
void UnscrambleBytes(uint8_t* bytes, size_t count);

// Writes an archive: entries in the given order (callers sort them), names below the data root.
struct SArchiveEntry {
    std::wstring name;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> BuildArchive(const std::vector<SArchiveEntry>& entries, uint32_t header = 0);

std::unique_ptr<CDataFile> OpenDataFile(const std::wstring& fullPath, bool quiet);
void CloseDataFile(std::unique_ptr<CDataFile>* file);
uint8_t* LoadFileToMemory(const std::wstring& fullPath, int32_t* sizeOut);
void FreeFileBuffer(uint8_t* buffer);
uint32_t GetDataFileSize(const std::wstring& fullPath);
bool DataFileExists(const std::wstring& fullPath);
bool LoadTextFile(const std::wstring& fullPath, std::wstring& out);
bool LoadTextLines(const std::wstring& fullPath, std::vector<std::wstring>& out);
bool WriteTextFile(const std::wstring& fileName, const std::wstring& text);
void ListDataFiles(const std::wstring& folder, const std::wstring& ending, std::vector<std::wstring>& out);
void ListDataFolders(const std::wstring& folder, std::vector<std::wstring>& out);

// A read-only memory view of a whole file on disk (archives are not searched). False, leaving `out`
// closed, when the file cannot be opened or mapped. UnmapFile releases the view; so does destroying it.
bool MapFileReadOnly(const std::wstring& fullPath, plat::fs::MappedFile& out);
void UnmapFile(plat::fs::MappedFile& mapped);

// Convenience for loaders: the whole file as bytes (LoadFileToMemory's rules). False when missing.
bool LoadDataFile(const std::wstring& fullPath, std::vector<uint8_t>& out);
// The same without the loading screen's status line and without a log line for a missing file: for reads
// ahead of the load that uses the bytes (that load shows the line). False when it cannot be read whole.
bool ReadDataFileQuietly(const std::wstring& fullPath, std::vector<uint8_t>& out);
