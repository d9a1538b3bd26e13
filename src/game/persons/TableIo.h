// Reading and writing the records of the game tables and item records: one field list serves both
// directions, so a writer can never drift from its reader.
#pragma once

#include "platform/Binary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tableio {

inline void Io(plat::BinaryReader& ar, int32_t& v) {
    v = ar.I32();
}
inline void Io(plat::BinaryWriter& ar, int32_t& v) {
    ar.I32(v);
}
inline void Io(plat::BinaryReader& ar, uint32_t& v) {
    v = ar.U32();
}
inline void Io(plat::BinaryWriter& ar, uint32_t& v) {
    ar.U32(v);
}
inline void Io(plat::BinaryReader& ar, int16_t& v) {
    v = ar.I16();
}
inline void Io(plat::BinaryWriter& ar, int16_t& v) {
    ar.I16(v);
}
inline void Io(plat::BinaryReader& ar, uint8_t& v) {
    v = ar.U8();
}
inline void Io(plat::BinaryWriter& ar, uint8_t& v) {
    ar.U8(v);
}
inline void Io(plat::BinaryReader& ar, bool& v) {
    v = ar.Bool();
}
inline void Io(plat::BinaryWriter& ar, bool& v) {
    ar.Bool(v);
}
inline void Io(plat::BinaryReader& ar, float& v) {
    v = ar.F32();
}
inline void Io(plat::BinaryWriter& ar, float& v) {
    ar.F32(v);
}
inline void Io(plat::BinaryReader& ar, std::wstring& v) {
    v = ar.String();
}
inline void Io(plat::BinaryWriter& ar, std::wstring& v) {
    ar.String(v);
}

template <class Ar, class T, size_t N> void IoArray(Ar& ar, T (&values)[N]) {
    for (T& v : values)
        Io(ar, v);
}

template <class Ar, class T, size_t N> void IoArray(Ar& ar, std::array<T, N>& values) {
    for (T& v : values)
        Io(ar, v);
}

constexpr bool IsReading(const plat::BinaryReader&) {
    return true;
}

constexpr bool IsReading(const plat::BinaryWriter&) {
    return false;
}

} // namespace tableio

// The whole data file (loose, patch archive or data archive) as bytes. A missing file is logged by the
// data-file access and gives false.
bool ReadGameDataFile(const std::wstring& fullPath, std::vector<uint8_t>& bytes);
// Logs that a table file is damaged and was not taken.
void LogDamagedTable(const std::wstring& fullPath, const char* why);
// Writes a table file in one piece (temporary file and rename). False when it cannot be written.
bool WriteTableFile(const std::wstring& fullPath, const plat::BinaryWriter& writer);
