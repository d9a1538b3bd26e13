// Small file and folder helpers, and the matrix, point and narrow-string records of the model, material,
// sequence and effect files.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"
#include "platform/Fs.h"

#include <array>
#include <cstdio>
#include <string>

using Matrix4Array = std::array<float, 16>; // row-major 4 x 4

void SetExtension(std::wstring& path, const std::wstring& extension);
bool FolderExists(const std::wstring& folder);
bool CreateSubfolder(const std::wstring& parent, const std::wstring& name);
// Creates every folder of the path; a last part without a following "\" is a file name. False when a
// folder could be neither found nor created.
bool CreateDirectoryTree(const std::wstring& path);
void DeleteFilesInFolder(const std::wstring& folder);

// 12 floats: the first three columns of the four rows; the fourth column reads as 0, 0, 0, 1.
Matrix4Array ReadMatrixFromFile(plat::fs::File& file);
Matrix4Array ReadMatrixFromArchive(plat::BinaryReader& ar);
// The same on a C stream: a short read is logged and gives the matrix as far as it was read.
Matrix4Array ReadMatrixFromStream(std::FILE* stream);
// Reads past a 4 x 3 affine matrix (48 bytes) on a C stream and keeps nothing of it; false when the
// stream ended first.
bool SkipMatrixInStream(std::FILE* stream);
void WriteMatrixToArchive(plat::BinaryWriter& ar, const Matrix4Array& m);
// A point or direction as three floats, x, y, z.
SVec3 ReadVec3FromArchive(plat::BinaryReader& ar);
void WriteVec3ToArchive(plat::BinaryWriter& ar, const SVec3& v);
// A zero-terminated single-byte string in the data's ANSI code page (Windows-1250), so that a name
// with accented letters comes back as written.
std::wstring ReadStringFromFile(plat::fs::File& file);
std::wstring ReadStringFromArchive(plat::BinaryReader& ar);
void WriteStringToArchive(const std::wstring& s, plat::BinaryWriter& ar);
// The same string on a C stream: read up to the terminating zero or the end of the stream.
std::wstring ReadStringFromStream(std::FILE* stream);
// False when the stream refused the bytes.
bool WriteStringToStream(const std::wstring& s, std::FILE* stream);
