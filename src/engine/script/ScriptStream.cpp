/*
 * A growable byte buffer with a read/write position, holding data up to its size inside a larger
 * zeroed allocation. Resize sets the size and grows the allocation in whole 4 KB pages, and each
 * writing method goes through it via Write or directly. Writes put bytes at the position and end
 * the size there, while reads, lines and seeks stay within the size. Copies duplicate only the
 * used bytes and the position; moves hand the allocation over and leave the source empty.
 */
#include "engine/script/ScriptStream.h"

#include "engine/core/GMegaFile.h"
#include "platform/Fs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

// When the source is empty or Resize fails, the copy stays an empty stream with position 0.
CScriptStream::CScriptStream(const CScriptStream& other) {
    if (other.size != 0 && Resize(other.size)) {
        std::memcpy(data, other.data, other.size);
        position = other.position;
    }
}

CScriptStream& CScriptStream::operator=(const CScriptStream& other) {
    if (this != &other) {
        // The copy is built before this stream's buffer is freed by the move; a copy that could
        // not allocate leaves this stream empty.
        CScriptStream copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CScriptStream::CScriptStream(CScriptStream&& other) noexcept
    : data(std::exchange(other.data, nullptr)), size(std::exchange(other.size, 0)),
      position(std::exchange(other.position, 0)), capacity(std::exchange(other.capacity, 0)) {}

CScriptStream& CScriptStream::operator=(CScriptStream&& other) noexcept {
    if (this != &other) {
        Free();
        data = std::exchange(other.data, nullptr);
        size = std::exchange(other.size, 0);
        position = std::exchange(other.position, 0);
        capacity = std::exchange(other.capacity, 0);
    }
    return *this;
}

bool CScriptStream::Resize(uint32_t n) {
    // Whole 4 KB pages with room for n bytes plus at least 8 spare ones.
    const uint64_t needed = (uint64_t(n) + 8) / 4096 * 4096 + 4096;
    // For n = 4087 the result is 4096 (9 spare bytes); for n = 4088 it is 8192, so at least 8
    // bytes past the size always remain.
    if (data == nullptr || capacity < needed) {
        if (needed > 0xFFFFFFFFull) return false;
        auto* grown = static_cast<uint8_t*>(std::realloc(data, size_t(needed)));
        if (grown == nullptr) return false;
        // Only bytes from the old capacity onward are zeroed; the existing contents are kept as
        // realloc moved them.
        std::memset(grown + capacity, 0, size_t(needed - capacity));
        data = grown;
        capacity = uint32_t(needed);
    }
    size = n;
    return true;
}

void CScriptStream::Free() {
    std::free(data);
    data = nullptr;
    size = position = capacity = 0;
}

bool CScriptStream::Write(const void* bytes, uint32_t n) {
    // Done in 64 bits so that position + n cannot wrap before the limit check.
    if (uint64_t(position) + n > 0xFFFFFFF0ull) return false;
    const uint32_t at = position;
    // Resize sets the size to at + n even when the old size was larger, which is what cuts off any
    // later bytes.
    if (!Resize(at + n)) return false;
    if (n != 0) std::memmove(data + at, bytes, n);
    position = at + n;
    return true;
}

bool CScriptStream::Read(void* buffer, uint32_t n) {
    // The 64-bit sum keeps a huge n from wrapping past the check.
    if (uint64_t(position) + n > size) return false;
    if (n != 0) std::memcpy(buffer, data + position, n);
    position += n;
    return true;
}

uint32_t CScriptStream::ReadArray(void* buffer, uint32_t elementSize, uint32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    uint32_t read = 0;
    // Element k is read into offset k * elementSize, so the array is filled in order up to the
    // first short read.
    while (read < count && Read(out + size_t(read) * elementSize, elementSize))
        ++read;
    return read;
}

bool CScriptStream::ReadLine(char* buffer, uint32_t max) {
    std::memset(buffer, 0, max);
    if (position >= size) return false;
    const uint8_t* start = data + position;
    const uint32_t left = size - position;
    const void* lf = std::memchr(start, '\n', left);
    // Without a line feed, everything left is one line.
    const uint32_t lineLength = lf ? uint32_t(static_cast<const uint8_t*>(lf) - start) : left;
    const uint32_t taken = lineLength < max ? lineLength : max;
    std::memcpy(buffer, start, taken);
    buffer[taken] = 0;
    // The byte after the taken characters (the line feed, or the first character that did not fit) is
    // passed over; at the end of the data there is none.
    position += taken < left ? taken + 1 : taken;
    // A line such as "ab\r\n" comes back as "ab" because the buffer is cut at its first carriage
    // return.
    if (char* cr = static_cast<char*>(std::memchr(buffer, '\r', taken))) *cr = 0;
    return true;
}

int CScriptStream::Printf(const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    // vsnprintf reports the full untruncated length, so it is clamped to the 4095 characters
    // actually in text.
    if (n >= int(sizeof text)) n = int(sizeof text) - 1;
    Write(text, uint32_t(n));
    return n;
}

uint32_t CScriptStream::WriteRepeated(const void* bytes, uint32_t n, uint32_t count) {
    if (bytes == nullptr || n == 0 || count == 0) return 0;
    // Copies written before a failing Write stay in the stream, even though 0 is returned.
    for (uint32_t i = 0; i < count; ++i)
        if (!Write(bytes, n)) return 0;
    return count;
}

uint32_t CScriptStream::CountByte(uint8_t value) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < size; ++i)
        n += data[i] == value;
    return n;
}

bool CScriptStream::Seek(uint32_t n) {
    if (n > size) return false;
    position = n;
    return true;
}

bool CScriptStream::LoadFromDataFile(const std::wstring& path) {
    int32_t length = 0;
    uint8_t* buffer = LoadFileToMemory(path, &length);
    // A negative length is treated like a missing file.
    if (buffer == nullptr || length < 0) return false;
    bool ok = Resize(uint32_t(length));
    if (ok && length > 0) std::memcpy(data, buffer, size_t(length));
    FreeFileBuffer(buffer);
    return ok;
}

bool CScriptStream::SaveToFile(const std::wstring& path) const {
    // A stream that never allocated is saved as zero bytes.
    return plat::fs::WriteFileAtomic(path, data, data ? size : 0);
}

void CScriptStream::Assign(const void* buffer, uint32_t length) {
    // Empty input leaves the old contents and position untouched instead of clearing them.
    if (buffer == nullptr || length == 0) return;
    Free();
    Write(buffer, length);
    Rewind();
}
