/*
 * Keeps the program's named curves in g_SplineList, reads and writes them as one binary file, and
 * measures each curve as it is read. ReadFrom parses a whole byte image into a temporary list
 * through CSpline::Serialize. That reads its points through SSplinePoint::Serialize and then calls
 * ComputeLengths, and only a fully read file replaces the list. Lookups return pointers into the
 * list's vector, so they hold only until the next AddNew, RemoveById, Clear or successful read.
 * FilePrintWideArgs, a formatted wide-text writer for C streams, shares the file but none of its
 * state.
 */
#include "game/world/SplineList.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"

#include <algorithm>
#include <cstdint>
#include <limits>

// The list that Load and Save fill and write and that FindSplineListPoints searches.
CSplineList g_SplineList;

namespace {

// Smallest records a count in the file can stand for: a point's version and position; a curve's version,
// empty name, id, empty text, int and point count.
constexpr size_t kSplinePointMinBytes = 4 + 3 * 4;
// Worked out: a point takes at least 16 bytes and a curve at least 18.
constexpr size_t kSplineMinBytes = 4 + 1 + 4 + 1 + 4 + 4;
// One piece of a curve is measured by chords between samples 0.1 apart.
constexpr float kSplineSampleStep = 0.1f;
// Ten additions of 0.1 in float can land a hair off 1.0, so an end of exactly 1.0 could drop the
// last sample. With 1.1, each piece gets samples at 0, 0.1, and so on up to about 1.0, which is
// ten chords.
constexpr float kSplineSampleEnd = 1.1f;
// Room in wide characters: a text of 512 or more is cut to 511.
constexpr size_t kFilePrintWideChars = 512;

} // namespace

// ---- points and curves -------------------------------------------------------------------------------

void SSplinePoint::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    position = ReadVec3FromArchive(ar);
    // Fields a version-1 record lacks start as the position, and the reads below overwrite them
    // for later versions. The others it lacks (extraFirst, value, name) keep what the point held,
    // which is the default because CSpline::Serialize resizes a cleared vector.
    second = position;
    extraThird = position;
    if (version >= 2) {
        extraFirst = ReadVec3FromArchive(ar);
        second = ReadVec3FromArchive(ar);
        value = ar.I32();
        // Stored but replaced: CSpline::Serialize calls ComputeLengths after all points are read.
        cumulativeLength = ar.F32();
        name = ar.String();
    }
    if (version >= 3) extraThird = ReadVec3FromArchive(ar);
}

void SSplinePoint::Serialize(plat::BinaryWriter& ar) const {
    // Always the full current layout, so reading and writing again turns older records into
    // version 3.
    ar.I32(kSplinePointFileVersion);
    WriteVec3ToArchive(ar, position);
    WriteVec3ToArchive(ar, extraFirst);
    WriteVec3ToArchive(ar, second);
    ar.I32(value);
    ar.F32(cumulativeLength);
    ar.String(name);
    WriteVec3ToArchive(ar, extraThird);
}

// Piece b runs from point b to point b+1 and is recorded on point b+1: its segmentLength gets the
// piece's chords and its cumulativeLength the running total after them. Example, three points on
// an open curve: pieces 0-1 and 1-2 are measured; the wrapped piece 2-0 is sampled but adds to
// nothing, and with closed set it adds to totalLength only. One point gives four equal control
// points and zero length.
void CSpline::ComputeLengths() {
    totalLength = 0.0f;
    const size_t n = points.size();
    if (n == 0) return;
    points[0].cumulativeLength = 0.0f;
    points[0].segmentLength = 0.0f;
    for (size_t b = 0; b < n; ++b) {
        const SVec3& p0 = points[(b + n - 1) % n].position;
        const SVec3& p1 = points[b].position;
        const SVec3& p2 = points[(b + 1) % n].position;
        const SVec3& p3 = points[(b + 2) % n].position;
        const bool hasNext = b + 1 < n;
        SSplinePoint* next = hasNext ? &points[b + 1] : nullptr;
        if (next) next->segmentLength = 0.0f;
        SVec3 previous = CatmullRom(p0, p1, p2, p3, 0.0f);
        for (float t = kSplineSampleStep; t < kSplineSampleEnd; t += kSplineSampleStep) {
            const SVec3 sample = CatmullRom(p0, p1, p2, p3, t);
            const float chord = Length(sample - previous);
            previous = sample;
            if (closed || hasNext) totalLength += chord;
            if (next) {
                next->segmentLength += chord;
                next->cumulativeLength = totalLength;
            }
        }
    }
}

void CSpline::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    name = ar.String();
    id = ar.I32();
    text = ar.String();
    value = ar.I32();
    // A version-1 curve has no flag byte and is open.
    closed = version > 1 ? ar.Bool() : false;
    const uint32_t count = ar.ReadCount(kSplinePointMinBytes);
    points.clear();
    // Cleared before resizing so every point starts default-built, since an old point record
    // leaves some fields untouched.
    points.resize(count);
    for (SSplinePoint& point : points)
        point.Serialize(ar);
    ComputeLengths();
}

void CSpline::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kSplineFileVersion);
    ar.String(name);
    ar.I32(id);
    ar.String(text);
    ar.I32(value);
    ar.Bool(closed);
    ar.I32(int32_t(points.size()));
    for (const SSplinePoint& point : points)
        point.Serialize(ar);
}

// ---- the list ----------------------------------------------------------------------------------------

CSpline* CSplineList::FindByName(std::wstring_view name) {
    for (CSpline& spline : splines)
        if (plat::EqualsNoCase(spline.name, name)) return &spline;
    return nullptr;
}

SSplinePoint* CSplineList::FindPoint(std::wstring_view splineName, std::wstring_view pointName) {
    // Only the first curve of that name is searched; a later curve with the same name is never
    // reached, even if it holds the point.
    CSpline* spline = FindByName(splineName);
    if (!spline) return nullptr;
    for (SSplinePoint& point : spline->points)
        if (plat::EqualsNoCase(point.name, pointName)) return &point;
    return nullptr;
}

CSpline* CSplineList::FindById(int32_t id) {
    // Ids read from a file are not checked for repeats; the first curve with the id wins.
    for (CSpline& spline : splines)
        if (spline.id == id) return &spline;
    return nullptr;
}

bool CSplineList::RemoveById(int32_t id) {
    // Removes only the first curve with the id.
    const auto it =
        std::find_if(splines.begin(), splines.end(), [id](const CSpline& s) { return s.id == id; });
    if (it == splines.end()) return false;
    splines.erase(it);
    return true;
}

CSpline& CSplineList::AddNew() {
    // Starting at 0 ignores negative ids: ids 3 and 7 give 8, and an id of -4 alone gives 1.
    int32_t largest = 0;
    for (const CSpline& spline : splines)
        largest = std::max(largest, spline.id);
    CSpline& added = splines.emplace_back();
    // Ids stay positive even after a file with the largest int as an id.
    added.id = largest < std::numeric_limits<int32_t>::max() ? largest + 1 : largest;
    return added;
}

bool CSplineList::ReadFrom(const std::vector<uint8_t>& bytes, std::wstring& why) {
    try {
        plat::BinaryReader ar(bytes);
        ar.I32(); // the list version: every version reads the same
        const uint32_t count = ar.ReadCount(kSplineMinBytes);
        // Read into a temporary so that a throw part way leaves splines as it was. Bytes after the
        // last curve are not looked at.
        std::vector<CSpline> read(count);
        for (CSpline& spline : read)
            spline.Serialize(ar);
        splines = std::move(read);
        return true;
    } catch (const plat::ReadError& e) {
        // Only plat::ReadError becomes false; any other exception passes to the caller.
        why = L"is damaged (" + plat::Utf8ToWide(e.what()) + L")";
        return false;
    }
}

void CSplineList::WriteTo(plat::BinaryWriter& ar) const {
    ar.I32(kSplineListFileVersion);
    ar.I32(int32_t(splines.size()));
    for (const CSpline& spline : splines)
        spline.Serialize(ar);
}

std::wstring CSplineList::FilePath() {
    return g_DataRoot + kSplineListFileName;
}

bool CSplineList::Load() {
    std::vector<uint8_t> bytes;
    // A missing or unreadable file returns false here without the log line below.
    if (!LoadDataFile(FilePath(), bytes)) return false;
    std::wstring why;
    if (ReadFrom(bytes, why)) return true;
    LOG_ERROR(L"Spline file: >" + FilePath() + L"< " + why, E_FAIL);
    return false;
}

bool CSplineList::Save() const {
    plat::BinaryWriter ar;
    WriteTo(ar);
    return plat::fs::WriteFileAtomic(FilePath(), ar.Buffer().data(), ar.Buffer().size());
}

bool FindSplineListPoints(const std::wstring& name, std::vector<SSplineControlPoint>& points) {
    const CSpline* spline = g_SplineList.FindByName(name);
    if (!spline) return false;
    // Cleared only on a match: when no curve has the name, the caller's vector is left as it was.
    points.clear();
    points.reserve(spline->points.size());
    for (const SSplinePoint& point : spline->points)
        points.push_back({point.position, point.second});
    return true;
}

int FilePrintWideArgs(std::FILE* stream, std::wstring_view format, const plat::FormatArg* args,
                      size_t count) {
    if (!stream) return -1;
    std::wstring text = plat::FormatArgs(format, args, count);
    // Example: 600 characters keep the first 511.
    if (text.size() >= kFilePrintWideChars) text.resize(kFilePrintWideChars - 1);
    const std::string bytes = plat::WideToAnsi(text);
    // Zero when the converted text is empty, and nothing is written. The count returned is in
    // bytes, which can differ from the character count.
    if (bytes.empty()) return 0;
    // -1 on a short write, as on a null stream.
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? int(bytes.size()) : -1;
}
