/*
 * Implements the little-endian reader and writer declared in the header. Every reader primitive
 * checks its length through Need before touching the buffer, and every failure goes through Fail,
 * which throws ReadError with the position and buffer size. The read position moves only after a
 * passed check. The writer appends to a growing byte vector, and its String and Length produce
 * exactly the prefixes that BinaryReader::String decodes.
 */
#include "platform/Binary.h"

#include "platform/Text.h"

#include <string>

namespace plat {

void BinaryReader::Fail(const char* what) const {
    // The message ends in " at byte P of S", with P the read position at the failed check.
    throw ReadError(std::string(what) + " at byte " + std::to_string(pos_) + " of " + std::to_string(size_));
}

void BinaryReader::Need(size_t count) const {
    // Written as count > size_ - pos_ rather than pos_ + count > size_ so a huge count cannot wrap
    // around; pos_ never exceeds size_, so the subtraction cannot underflow.
    if (count > size_ - pos_) Fail("unexpected end of data");
}

void BinaryReader::Seek(size_t position) {
    // Seeking exactly to size_ is allowed and leaves the reader at its end.
    if (position > size_) Fail("seek past the end");
    pos_ = position;
}

void BinaryReader::Skip(size_t count) {
    Need(count);
    pos_ += count;
}

void BinaryReader::ReadBytes(void* out, size_t count) {
    Need(count);
    if (count) std::memcpy(out, data_ + pos_, count);
    pos_ += count;
}

std::vector<uint8_t> BinaryReader::Bytes(size_t count) {
    Need(count);
    std::vector<uint8_t> v(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return v;
}

uint8_t BinaryReader::U8() {
    Need(1);
    return data_[pos_++];
}

uint16_t BinaryReader::U16() {
    Need(2);
    // Low byte first: bytes 34 12 give 0x1234.
    const uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
}

uint32_t BinaryReader::U32() {
    Need(4);
    const uint32_t v = uint32_t(data_[pos_]) | uint32_t(data_[pos_ + 1]) << 8 | uint32_t(data_[pos_ + 2]) << 16 |
                       uint32_t(data_[pos_ + 3]) << 24;
    pos_ += 4;
    return v;
}

uint64_t BinaryReader::U64() {
    // Low half first, matching BinaryWriter::U64.
    const uint64_t lo = U32();
    const uint64_t hi = U32();
    return lo | hi << 32;
}

float BinaryReader::F32() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double BinaryReader::F64() {
    const uint64_t bits = U64();
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

std::wstring BinaryReader::String() {
    // Length prefix: one byte; 0xFF then a u16; 0xFF 0xFFFF then a u32. A u16 of 0xFFFE in place of
    // the first length marks the Unicode form, after which the length prefix follows again.
    bool unicode = false;
    // Example: bytes FF FE FF 03 read the marker 0xFFFE, then length 3, then six bytes of
    // UTF-16LE; bytes 05 followed by five bytes give a five-character ANSI string.
    uint32_t len = U8();
    if (len == 0xFF) {
        len = U16();
        if (len == 0xFFFE) {
            unicode = true;
            len = U8();
            if (len == 0xFF) {
                len = U16();
                if (len == 0xFFFF) len = U32();
            }
        } else if (len == 0xFFFF) {
            len = U32();
        }
    }
    if (unicode) {
        // Dividing the remaining bytes by 2 keeps len * 2 from overflowing inside the check.
        if (len > Remaining() / 2) Fail("string longer than the data");
        std::wstring s = Utf16LeToWide(data_ + pos_, size_t(len) * 2);
        pos_ += size_t(len) * 2;
        return s;
    }
    if (len > Remaining()) Fail("string longer than the data");
    std::wstring s = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data_ + pos_), len));
    pos_ += len;
    return s;
}

uint32_t BinaryReader::Count(uint32_t count, size_t minElementSize, uint32_t limit) const {
    if (count > limit) Fail("count above its limit");
    // Dividing the remaining bytes keeps count * minElementSize from overflowing; a minElementSize
    // of 0 skips this check. Example: 100 bytes left at 8 per element allow at most 12.
    if (minElementSize && count > Remaining() / minElementSize) Fail("count larger than the data");
    return count;
}

uint32_t BinaryReader::ReadCount(size_t minElementSize, uint32_t limit) {
    const int32_t n = I32();
    // Read as signed so a negative count is refused before it turns into a huge unsigned one.
    if (n < 0) Fail("negative count");
    return Count(static_cast<uint32_t>(n), minElementSize, limit);
}

// ---- writer ---------------------------------------------------------------------------------

void BinaryWriter::WriteBytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    buf_.insert(buf_.end(), p, p + count);
}

void BinaryWriter::U16(uint16_t v) {
    buf_.push_back(static_cast<uint8_t>(v));
    buf_.push_back(static_cast<uint8_t>(v >> 8));
}

void BinaryWriter::U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void BinaryWriter::U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
}

void BinaryWriter::F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    U32(bits);
}

void BinaryWriter::F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    U64(bits);
}

void BinaryWriter::Length(size_t n) {
    // Lengths 0xFFFE and 0xFFFF cannot take the u16 form: after 0xFF the reader takes 0xFFFE as
    // the Unicode marker and 0xFFFF as the escape to a u32. Example: 300 is written FF 2C 01.
    if (n < 0xFF) {
        U8(static_cast<uint8_t>(n));
    } else if (n < 0xFFFE) {
        U8(0xFF);
        U16(static_cast<uint16_t>(n));
    } else {
        U8(0xFF);
        U16(0xFFFF);
        U32(static_cast<uint32_t>(n));
    }
}

void BinaryWriter::String(std::wstring_view s) {
    // Always the Unicode form; the length counts UTF-16 units, half the byte count.
    const std::string utf16 = WideToUtf16Le(s);
    U8(0xFF);
    U16(0xFFFE);
    Length(utf16.size() / 2);
    WriteBytes(utf16.data(), utf16.size());
}

void BinaryWriter::AnsiString(std::wstring_view s) {
    const std::string ansi = WideToAnsi(s);
    Length(ansi.size());
    WriteBytes(ansi.data(), ansi.size());
}

void BinaryWriter::PatchU32(size_t position, uint32_t v) {
    // A position whose four bytes do not all lie inside the buffer leaves it unchanged.
    if (position + 4 > buf_.size()) return;
    for (int i = 0; i < 4; ++i) buf_[position + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace plat
