// Little-endian binary records: the layout of the game's persistent files and save games.
//
// BinaryReader never reads outside its buffer: a short read or an impossible count throws ReadError.
// The file-level loader catches it, logs the file as damaged and keeps nothing of what it half-read.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BinaryReader {
public:
    BinaryReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit BinaryReader(const std::vector<uint8_t>& bytes) : BinaryReader(bytes.data(), bytes.size()) {}

    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    bool AtEnd() const { return pos_ >= size_; }
    const uint8_t* Data() const { return data_; }

    void Seek(size_t position);
    void Skip(size_t count);
    void ReadBytes(void* out, size_t count);
    std::vector<uint8_t> Bytes(size_t count);

    uint8_t U8();
    int8_t I8() { return static_cast<int8_t>(U8()); }
    uint16_t U16();
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32();
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    int64_t I64() { return static_cast<int64_t>(U64()); }
    bool Bool() { return U8() != 0; } // one byte
    float F32();
    double F64();

    // An archive string: 0xFF 0xFFFE then the length (1 byte; 0xFF + u16; 0xFF 0xFFFF + u32) and UTF-16LE
    // characters; or the plain form, the same length prefix followed by single-byte ANSI characters.
    std::wstring String();

    // A count read from the file, checked against what the rest of the buffer can hold when each element
    // takes at least `minElementSize` bytes, and against `limit`. Throws ReadError otherwise.
    uint32_t Count(uint32_t count, size_t minElementSize, uint32_t limit = 0xFFFFFFFFu) const;
    // Reads a 32-bit count and checks it like Count; negative values are refused.
    uint32_t ReadCount(size_t minElementSize, uint32_t limit = 0x7FFFFFFFu);

    [[noreturn]] void Fail(const char* what) const;

private:
    void Need(size_t count) const;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

class BinaryWriter {
public:
    const std::vector<uint8_t>& Buffer() const { return buf_; }
    std::vector<uint8_t>& Buffer() { return buf_; }
    size_t Size() const { return buf_.size(); }

    void WriteBytes(const void* data, size_t count);
    void U8(uint8_t v) { buf_.push_back(v); }
    void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
    void U16(uint16_t v);
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
    void Bool(bool v) { U8(v ? 1 : 0); }
    void F32(float v);
    void F64(double v);
    // Archive string in the Unicode form (see BinaryReader::String).
    void String(std::wstring_view s);
    // Archive string in the plain single-byte ANSI form.
    void AnsiString(std::wstring_view s);
    // Overwrites 4 bytes at an earlier position (for sizes known only later).
    void PatchU32(size_t position, uint32_t v);

private:
    void Length(size_t n);
    std::vector<uint8_t> buf_;
};

} // namespace plat
