/*
 * File and folder helpers over the platform layer, plus the readers and writers of three binary
 * records. The first is a 4 x 3 matrix stored row by row as 12 floats and expanded to a row-major
 * 4 x 4 array; the others are three floats of a vector and a zero-terminated single-byte string
 * converted to and from a wide string. Each record has variants for a platform file, a binary
 * reader or writer and a C stream, all with the same byte layout. File and stream readers stop at
 * a short read and return what they have so far.
 */
#include "engine/core/FileFunctions.h"

#include "engine/core/Html.h"
#include "platform/Text.h"

#include <cstring>

void SetExtension(std::wstring& path, const std::wstring& extension) {
    // The last dot in the whole path counts: "scene.bin" with ".file" gives "scene.file", and a
    // path with no dot gets the extension appended.
    const size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) {
        path += extension;
        return;
    }
    path = path.substr(0, dot) + extension;
}

bool FolderExists(const std::wstring& folder) {
    return plat::fs::IsDirectory(folder);
}

bool CreateSubfolder(const std::wstring& parent, const std::wstring& name) {
    std::wstring full = parent;
    // A separator is added only when missing, so "a" and "a\" both give "a\name".
    if (!full.empty() && full.back() != L'\\' && full.back() != L'/') full += L'\\';
    full += name;
    // As the system call it stands for: a folder that is already there was not created.
    if (plat::fs::Exists(full)) return false;
    return plat::fs::CreateDirectory(full);
}

// For "a\b\c.txt" the prefixes "a" and "a\b" are made and "c.txt" is not.
bool CreateDirectoryTree(const std::wstring& path) {
    // Every part before a separator is a folder; what follows the last separator is a file name.
    for (size_t sep = path.find_first_of(L"\\/"); sep != std::wstring::npos;
         sep = path.find_first_of(L"\\/", sep + 1)) {
        const std::wstring prefix = path.substr(0, sep);
        if (prefix.empty() || prefix == L"." || prefix == L".." || plat::fs::IsDirectory(prefix)) continue;
        // Prefixes ending in "..", such as "a\..", are skipped as well rather than created.
        if (prefix.size() >= 2 && prefix.back() == L'.' && prefix[prefix.size() - 2] == L'.') continue;
        if (!plat::fs::CreateDirectory(prefix)) return false; // neither there nor creatable: give up
    }
    return true;
}

void DeleteFilesInFolder(const std::wstring& folder) {
    if (folder.empty()) return;
    std::wstring dir = folder;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    for (const auto& e : plat::fs::ListDirectory(dir))
        if (!e.isDirectory) plat::fs::RemoveFile(dir + e.name);
}

namespace {
// Indices 3, 7 and 11 stay 0 and index 15 is 1; the matrix readers fill only the other twelve.
Matrix4Array Identity() {
    Matrix4Array m{};
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    return m;
}
} // namespace

Matrix4Array ReadMatrixFromFile(plat::fs::File& file) {
    Matrix4Array m = Identity();
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            float v;
            // A short read logs and returns the rows read so far laid over identity; the caller
            // gets no failure flag.
            if (file.Read(&v, 4) != 4) {
                LOG_ERROR(L"chyba pri nacitani", 0);
                return m;
            }
            m[row * 4 + col] = v;
        }
    }
    return m;
}

Matrix4Array ReadMatrixFromArchive(plat::BinaryReader& ar) {
    Matrix4Array m = Identity();
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            m[row * 4 + col] = ar.F32();
    return m;
}

SVec3 ReadVec3FromArchive(plat::BinaryReader& ar) {
    SVec3 v;
    v.x = ar.F32();
    v.y = ar.F32();
    v.z = ar.F32();
    return v;
}

void WriteVec3ToArchive(plat::BinaryWriter& ar, const SVec3& v) {
    ar.F32(v.x);
    ar.F32(v.y);
    ar.F32(v.z);
}

Matrix4Array ReadMatrixFromStream(std::FILE* stream) {
    Matrix4Array m = Identity();
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            float v;
            if (!stream || std::fread(&v, 4, 1, stream) != 1) {
                LOG_ERROR(L"chyba pri nacitani", 0);
                return m;
            }
            m[row * 4 + col] = v;
        }
    }
    return m;
}

// The 48 bytes are read as one item, so anything short of all of them gives false.
bool SkipMatrixInStream(std::FILE* stream) {
    float affine[12];
    return stream && std::fread(affine, sizeof affine, 1, stream) == 1;
}

void WriteMatrixToArchive(plat::BinaryWriter& ar, const Matrix4Array& m) {
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            ar.F32(m[row * 4 + col]);
}

std::wstring ReadStringFromFile(plat::fs::File& file) {
    std::string bytes;
    char c;
    // The terminating zero is consumed but not kept; end of file ends the string the same way.
    while (file.Read(&c, 1) == 1 && c != 0)
        bytes += c;
    return plat::AnsiToWide(bytes);
}

std::wstring ReadStringFromArchive(plat::BinaryReader& ar) {
    std::string bytes;
    for (char c = static_cast<char>(ar.U8()); c != 0; c = static_cast<char>(ar.U8()))
        bytes += c;
    return plat::AnsiToWide(bytes);
}

void WriteStringToArchive(const std::wstring& s, plat::BinaryWriter& ar) {
    const std::string bytes = plat::WideToAnsi(s);
    ar.WriteBytes(bytes.data(), bytes.size());
    ar.U8(0);
}

std::wstring ReadStringFromStream(std::FILE* stream) {
    std::string bytes;
    if (!stream) return {};
    for (int c = std::fgetc(stream); c != EOF && c != 0; c = std::fgetc(stream))
        bytes += char(c);
    return plat::AnsiToWide(bytes);
}

bool WriteStringToStream(const std::wstring& s, std::FILE* stream) {
    if (!stream) return false;
    const std::string bytes = plat::WideToAnsi(s);
    // Writing size() + 1 bytes also writes the zero that c_str() puts after the text, which is
    // where ReadStringFromStream stops.
    return std::fwrite(bytes.c_str(), 1, bytes.size() + 1, stream) == bytes.size() + 1;
}
