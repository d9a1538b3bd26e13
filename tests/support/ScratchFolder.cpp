/*
 * Creates a uniquely named folder under the system temporary folder, writes and reads files below
 * it by relative path, and removes the whole tree on destruction. Every relative path goes through
 * Native, so names with backslashes work.
 */
#include "support/ScratchFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {
std::filesystem::path Native(const std::filesystem::path& base, std::string_view relative) {
    std::string r(relative);
    // Backslashes become forward slashes, so "data\x.bin" resolves to "data/x.bin" below the base.
    for (char& c : r)
        if (c == '\\') c = '/';
    return base / r;
}
} // namespace

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vael-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place; if it fails, the constructor throws rather
    // than keeping an empty path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
}

std::wstring ScratchFolder::Wide() const {
    const std::string s = path_.string() + "/";
    return std::wstring(s.begin(), s.end()); // mkdtemp names are ASCII below an ASCII temp folder
}

void ScratchFolder::Write(std::string_view relative, std::string_view bytes) const {
    const std::filesystem::path file = Native(path_, relative);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void ScratchFolder::Write(std::string_view relative, const std::vector<uint8_t>& bytes) const {
    Write(relative, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ScratchFolder::Read(std::string_view relative) const {
    std::ifstream in(Native(path_, relative), std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
