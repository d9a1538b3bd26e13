// Named curves for routes: each a list of named control points that a Catmull-Rom curve runs through.
// Scripts copy a curve's points into a person's waypoints by the curve's name.
//
// The list has a file of its own, "all_splines.splines" in the data root, as little-endian records:
// the list version (1), the curve count and the curves. A curve is its version (2), name, id, second
// text, an int, the closed flag (a byte, from version 2 on), the point count and the points. A point is
// its version (3), position; from version 2 on the first extra vector, the second point, an int, the
// cumulative length (recomputed when read) and the name; from version 3 on the third extra vector. Older
// points take their position for the fields they lack: the second point before version 2, the third
// extra vector before version 3.
#pragma once

#include "engine/core/Math.h"
#include "platform/Binary.h"
#include "platform/Text.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One control point of a named spline: its position and its second (look) point.
struct SSplineControlPoint {
    SVec3 position;
    SVec3 second;
};

inline constexpr wchar_t kSplineListFileName[] = L"all_splines.splines";
inline constexpr int32_t kSplineListFileVersion = 1;
inline constexpr int32_t kSplineFileVersion = 2;
inline constexpr int32_t kSplinePointFileVersion = 3;

struct SSplinePoint {
    SVec3 position{};
    int32_t runtimeValue = 0; // kept in memory only
    std::wstring name;
    SVec3 extraFirst{};
    SVec3 extraThird{};
    // The point a person on the route faces while it differs from the position.
    SVec3 second{};
    int32_t value = 0;
    float cumulativeLength = 0.0f; // arc length from the curve's first point
    float segmentLength = 0.0f;    // arc length from the previous point (memory only)

    // Reads one point record of any version; throws plat::ReadError on a short record.
    void Serialize(plat::BinaryReader& ar);
    // Writes the current point version.
    void Serialize(plat::BinaryWriter& ar) const;
};

class CSpline {
public:
    std::wstring name;
    int32_t id = 0;
    std::wstring text;
    int32_t value = 0;
    bool closed = false; // the curve runs on from the last point back to the first
    float totalLength = 0.0f;
    int32_t runtimeValue = 0; // kept in memory only
    std::vector<SSplinePoint> points;

    float GetLength() const { return totalLength; }
    // Measures the curve: eleven samples a piece between consecutive points (neighbours wrap around,
    // for open curves too). A closed curve's total includes the piece from the last point back to the
    // first, which no point records; an open curve leaves that piece out.
    void ComputeLengths();
    // Reads one curve record and measures it; throws plat::ReadError on damage.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

class CSplineList {
public:
    std::vector<CSpline> splines; // in the order read or added

    // Names are compared without regard to case; the first match wins.
    CSpline* FindByName(std::wstring_view name);
    SSplinePoint* FindPoint(std::wstring_view splineName, std::wstring_view pointName);
    CSpline* FindById(int32_t id);
    // Destroys the curve of that id; the later ones move up. False when there is none.
    bool RemoveById(int32_t id);
    // Appends an empty curve whose id is one above the largest in the list (1 for an empty list).
    CSpline& AddNew();
    void Clear() { splines.clear(); }

    // Replaces the list with the curves of a whole file. A damaged file is refused (false, with the
    // reason) and the list stays as it was.
    bool ReadFrom(const std::vector<uint8_t>& bytes, std::wstring& why);
    void WriteTo(plat::BinaryWriter& ar) const;

    // "all_splines.splines" in the data root. Load is false when the file is missing or damaged (logged;
    // the list is then unchanged); Save is false when the file cannot be written, and never leaves a
    // half-written file in place of the old one.
    bool Load();
    bool Save() const;
    static std::wstring FilePath();
};

extern CSplineList g_SplineList;

// The persons' route lookup: the control points (position, second point) of the named curve in
// g_SplineList; false when there is none.
bool FindSplineListPoints(const std::wstring& name, std::vector<SSplineControlPoint>& points);

// Formats a wide text (plat::Format's conversions), cut to 511 characters, and writes it to the stream
// in the data's ANSI code page. The number of bytes written, or -1 when the stream refused them.
int FilePrintWideArgs(std::FILE* stream, std::wstring_view format, const plat::FormatArg* args, size_t count);
template <class... A> int FilePrintWide(std::FILE* stream, std::wstring_view format, const A&... args) {
    if constexpr (sizeof...(A) == 0) {
        return FilePrintWideArgs(stream, format, nullptr, 0);
    } else {
        const plat::FormatArg list[] = {plat::FormatArg(args)...};
        return FilePrintWideArgs(stream, format, list, sizeof...(A));
    }
}
