/*
 * Maps a whole file read-only: Open drops any earlier mapping, opens and checks the file, maps its
 * bytes privately and closes the descriptor, and Close unmaps and resets. Moves hand the mapping
 * over and leave the source closed, so only one object unmaps it.
 */
#include "platform/MappedFile.h"

#include "platform/Fs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace plat::fs {

MappedFile::~MappedFile() {
    Close();
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      open_(std::exchange(other.open_, false)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    // Without this check a self-move would unmap its own data.
    if (this != &other) {
        Close();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

bool MappedFile::Open(std::wstring_view path) {
    // Closing first means a failed Open leaves the object closed rather than still holding the old
    // file.
    Close();
    const std::string native = ToNative(path);
    const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        ::close(fd);
        return false;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    void* view = nullptr;
    // mmap refuses a zero length, so an empty file opens with null data and size 0.
    if (size > 0) {
        view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view == MAP_FAILED) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd); // the mapping stays valid without the descriptor
    data_ = static_cast<const uint8_t*>(view);
    size_ = size;
    open_ = true;
    return true;
}

void MappedFile::Close() {
    // An open empty file has no mapping, hence the size check before munmap.
    if (data_ && size_ > 0) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    open_ = false;
}

} // namespace plat::fs
