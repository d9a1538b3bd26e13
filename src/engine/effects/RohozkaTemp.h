// The effect-template library "all_rohozky2.rohozky2" and single-template files (".exp_rohozka2").
//
// Library: int32 version (1), int32 count (210), then count node records, template 0 first. A single
// template file: int32 version (1), then one node record.
//
// Node record (version 6 written; older versions keep the defaults of the fields they lack): version, then
// from version 4 an int16 child count, the child records and the speed; int32 track count and per track an
// int32 type and the track record; hidden, name, mesh source, primitive, mesh name, mesh slot (int16), draw
// mesh, depth test, depth write, texture, flag 1, flag 2, two shader parameters, reserved float, reserved
// int32, blend mode; from version 5 the sound; the render effect by name; from version 6 camera attached.
//
// Track record (version 9 written): version, start, end, reserved, repeat mode (a byte from version 9, an
// int32 before), period, int A, B, C, values 0..8, bytes 0..7, ranges 0..3, value 9 and 10 (version 6 on),
// value 11 (version 8 on), disabled; a Glow track ends with its effect's name, an Emitter track with the
// emitter's name. Tracks are inserted by type, whatever order the file lists them in.
//
// Strings are archive strings; bools one byte. A damaged file (short, a count that cannot fit, an unknown
// record version, children nested beyond reason) is refused whole: nothing of it is loaded.
#pragma once

#include "engine/effects/EffectTemplate.h"
#include "platform/Binary.h"

#include <string>

inline constexpr int32_t kRohozkaNodeVersion = 6;
inline constexpr int32_t kRohozkaTrackVersion = 9;
inline constexpr int32_t kRohozkaLibraryVersion = 1;

void SerializeRohozka(plat::BinaryWriter& ar, const CRohozka& node);
// Throws plat::ReadError on damage; the node's previous content is gone by then (callers read into a
// node of their own).
void SerializeRohozka(plat::BinaryReader& ar, CRohozka& node);
void SerializeRohozkaTrack(plat::BinaryWriter& ar, const CRohozkaTrack& track);
void SerializeRohozkaTrack(plat::BinaryReader& ar, CRohozkaTrack& track);

// Reads the library into g_EffectTemplates. False (logged, the table unchanged) when the file is missing
// or damaged.
bool LoadEffectTemplates(const std::wstring& path);
// Writes version 1, count 210 and every template. False (logged) when the file cannot be written.
bool SaveEffectTemplates(const std::wstring& path);
// The library's bytes, as SaveEffectTemplates writes them.
std::vector<uint8_t> EncodeEffectTemplates();
// Reads library bytes into the table; false when damaged (nothing changed).
bool DecodeEffectTemplates(const std::vector<uint8_t>& bytes);

// One template to or from a file of its own; indices above 209 do nothing. The caller picks the file.
bool ExportEffectTemplate(int32_t index, const std::wstring& path);
bool ImportEffectTemplate(int32_t index, const std::wstring& path);
