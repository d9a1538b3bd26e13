// A read-only memory mapping of a whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace plat::fs {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;

    // Maps the file at the program path (see ToNative). An empty file opens with no bytes. False, and
    // closed, when it is missing, not a regular file or cannot be mapped.
    bool Open(std::wstring_view path);
    void Close();
    bool IsOpen() const { return open_; }
    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool open_ = false;
};

} // namespace plat::fs
