// A numbered catalogue of every data file with one ending below the three scene-content trees, from
// loose folders and both archives alike. A file's number is its index in `files`; the object-model
// catalogue loads one model per number and turns a model's path back into its number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SCatalogFolder {
    std::wstring path; // full path, lower case, ending in "\"
    int32_t first = 0; // index in `files` of the folder's first file
    int32_t last = 0;  // one past its last file (equal to `first` when it has none)
};

class CFileCatalog {
public:
    CFileCatalog();
    virtual ~CFileCatalog();

    // Empties the catalogue and fills it from the three roots below the data root, depth first.
    void Build(const std::wstring& ending);
    void Clear();

    // The folder path followed by the file name; each part is empty when the number is out of range.
    std::wstring GetPath(int file) const;
    std::wstring GetFolderOfFile(int file) const;
    std::wstring GetFileName(int file) const;
    // The number of the file with that full path ("\" separators, any case), or -1.
    int FindFile(const std::wstring& fullPath) const;

    int GetFileCount() const { return static_cast<int>(files.size()); }
    const std::vector<SCatalogFolder>& Folders() const { return folders; }
    const std::vector<std::wstring>& Files() const { return files; }

    // The roots below the data root, in catalogue order.
    static const wchar_t* const kRoots[3];

private:
    void AddFolderTree(const std::wstring& path, int depth);

    std::vector<SCatalogFolder> folders;
    std::vector<std::wstring> files;
};
