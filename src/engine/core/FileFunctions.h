// Small file and folder helpers, and the matrix and narrow-string records of the model, material,
// sequence and effect files.
#pragma once

#include "platform/Binary.h"
#include "platform/Fs.h"

#include <array>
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
void WriteMatrixToArchive(plat::BinaryWriter& ar, const Matrix4Array& m);
// A zero-terminated single-byte string in the data's ANSI code page (Windows-1250), so that a name
// with accented letters comes back as written.
std::wstring ReadStringFromFile(plat::fs::File& file);
std::wstring ReadStringFromArchive(plat::BinaryReader& ar);
void WriteStringToArchive(const std::wstring& s, plat::BinaryWriter& ar);
