/*
 * Numbers every data file with one ending below the three roots, folder by folder, drawing on both
 * loose files and archive entries through ListDataFolders and ListDataFiles. Build first records
 * each root's folder tree depth first, then lists each folder's files, so every folder owns the
 * half-open range [first, last) of indices in files. A number finds its folder by scanning those
 * ranges, and FindFile goes the other way, from a path to a number. Numbers hold only until the
 * next Build or Clear.
 */
#include "engine/core/FileCatalog.h"

#include "engine/core/GMegaFile.h"
#include "platform/Text.h"

const wchar_t* const CFileCatalog::kRoots[3] = {L"1ObjectsOnScene\\", L"1Persons\\", L"1Scenes\\"};

namespace {
// Archive folders are names and cannot loop, but a loose tree can (a link to a parent folder). No data
// tree is anywhere near this deep.
constexpr int kMaxFolderDepth = 64;
} // namespace

CFileCatalog::CFileCatalog() {
    Clear();
}

CFileCatalog::~CFileCatalog() {
    Clear();
}

void CFileCatalog::Clear() {
    folders.clear();
    files.clear();
}

void CFileCatalog::AddFolderTree(const std::wstring& path, int depth) {
    // A folder is recorded before its subfolders, so folders lists each tree in pre-order; its
    // file range is filled in later by Build.
    folders.push_back(SCatalogFolder{plat::ToLower(path), 0, 0});
    if (depth >= kMaxFolderDepth) return;
    std::vector<std::wstring> subFolders;
    ListDataFolders(path, subFolders);
    for (const std::wstring& sub : subFolders)
        AddFolderTree(path + sub, depth + 1);
}

void CFileCatalog::Build(const std::wstring& ending) {
    Clear();
    for (const wchar_t* root : kRoots)
        AddFolderTree(g_DataRoot + root, 0);
    std::vector<std::wstring> names;
    for (SCatalogFolder& folder : folders) {
        ListDataFiles(folder.path, ending, names);
        // Ranges follow one another without gaps, so a folder without files gets first equal to
        // last.
        folder.first = static_cast<int32_t>(files.size());
        for (std::wstring& name : names)
            files.push_back(plat::ToLower(name));
        folder.last = static_cast<int32_t>(files.size());
    }
}

std::wstring CFileCatalog::GetPath(int file) const {
    return GetFolderOfFile(file) + GetFileName(file);
}

std::wstring CFileCatalog::GetFolderOfFile(int file) const {
    if (file < 0) return {};
    for (const SCatalogFolder& folder : folders)
        if (folder.first <= file && file < folder.last) return folder.path;
    return {};
}

std::wstring CFileCatalog::GetFileName(int file) const {
    if (file < 0 || static_cast<size_t>(file) >= files.size()) return {};
    return files[static_cast<size_t>(file)];
}

int CFileCatalog::FindFile(const std::wstring& fullPath) const {
    const size_t slash = fullPath.rfind(L'\\');
    // Without a backslash the folder part is empty, and no catalogued folder path is empty, so
    // such a path gives -1.
    const std::wstring folderPart = plat::ToLower(
        slash == std::wstring::npos ? std::wstring_view() : std::wstring_view(fullPath).substr(0, slash + 1));
    const std::wstring name =
        plat::ToLower(slash == std::wstring::npos ? std::wstring_view(fullPath)
                                                  : std::wstring_view(fullPath).substr(slash + 1));
    for (const SCatalogFolder& folder : folders) {
        if (folder.path != folderPart) continue;
        for (int i = folder.first; i < folder.last; ++i)
            if (files[static_cast<size_t>(i)] == name) return i;
        // The first folder with that path decides; a miss in its range does not look at later
        // folders.
        return -1;
    }
    return -1;
}
