// The script toolchain's growable byte stream: source text, assembly text and executable images all
// live in one.
//
// The toolchain keeps its streams apart from the rest of the program's memory in one growable heap; here
// that heap is the ordinary C allocator, which already grows on demand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CScriptStream {
public:
    CScriptStream() = default;
    ~CScriptStream() { Free(); }
    CScriptStream(const CScriptStream& other);
    CScriptStream& operator=(const CScriptStream& other);
    CScriptStream(CScriptStream&& other) noexcept;
    CScriptStream& operator=(CScriptStream&& other) noexcept;

    // size = n; grows the buffer (new bytes zero) in 4 KB steps with room for 8 more bytes. The capacity
    // never shrinks. False when the memory cannot be had (the stream is then unchanged).
    bool Resize(uint32_t n);
    bool Reset() { return Resize(0); }
    void Free();

    // Writes at the position; anything after the written bytes is cut off. False when out of memory.
    bool Write(const void* bytes, uint32_t n);
    // Copies n bytes from the position; false and nothing read when fewer remain.
    bool Read(void* buffer, uint32_t n);
    // Reads whole elements until one does not fit; returns the number read.
    uint32_t ReadArray(void* buffer, uint32_t elementSize, uint32_t count);
    // Reads the next line (up to a line feed, cut at its first carriage return) into buffer, which must
    // hold max + 1 bytes. A line longer than max is continued by the next call (the character after the
    // first max ones is passed over). False when the position is at the end.
    bool ReadLine(char* buffer, uint32_t max);
    // printf into a 4096-byte buffer (longer output is cut), written at the position; returns the length.
    int Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the n bytes count times; returns count, or 0 when any argument is 0.
    uint32_t WriteRepeated(const void* bytes, uint32_t n, uint32_t count);
    uint32_t CountByte(uint8_t value) const;

    void Rewind() { position = 0; }
    bool Seek(uint32_t n);
    void SeekEnd() { position = size; }

    // The whole data file (through the data-file access); the position is left where it was.
    bool LoadFromDataFile(const std::wstring& path);
    bool SaveToFile(const std::wstring& path) const;
    // Frees, writes the buffer and rewinds; nothing happens for an empty buffer.
    void Assign(const void* buffer, uint32_t length);

    const uint8_t* Data() const { return data; }
    uint8_t* Data() { return data; }
    uint32_t Size() const { return size; }
    uint32_t Position() const { return position; }
    uint32_t Capacity() const { return capacity; }

private:
    uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t position = 0;
    uint32_t capacity = 0;
};
