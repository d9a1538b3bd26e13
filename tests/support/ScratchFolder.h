// A fresh folder below the system's temporary folder, removed with everything in it at destruction.
// Tests build their data trees, archives and settings files in one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The folder as a program path (wide, "/" separators) with a trailing "/".
    std::wstring Wide() const;

    // Writes a file below the folder, creating its folders; `relative` uses "/" or "\".
    void Write(std::string_view relative, std::string_view bytes) const;
    void Write(std::string_view relative, const std::vector<uint8_t>& bytes) const;
    std::string Read(std::string_view relative) const;

private:
    std::filesystem::path path_;
};
