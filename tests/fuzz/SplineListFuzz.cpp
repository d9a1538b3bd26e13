// The spline list ("all_splines.splines"). A refused file leaves the list as it was; a file that reads
// must write and read back the same, and every curve's lengths must stay consistent with its points.
#include "RecordFuzz.h"

#include "game/world/SplineList.h"

#include <vector>

namespace {

bool ReadSplineListInput(CSplineList& list, plat::BinaryReader& ar) {
    std::vector<uint8_t> bytes(ar.Data(), ar.Data() + ar.Size());
    std::wstring why;
    if (!list.ReadFrom(bytes, why)) return false;
    ar.Skip(ar.Remaining()); // trailing bytes are not part of the list
    return true;
}

void WriteSplineListRecord(CSplineList& list, plat::BinaryWriter& ar) {
    list.WriteTo(ar);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<CSplineList>(data, size, ReadSplineListInput, WriteSplineListRecord, true);

    CSplineList list;
    std::wstring why;
    if (!list.ReadFrom(std::vector<uint8_t>(data, data + size), why)) return 0;
    for (CSpline& spline : list.splines) {
        if (!spline.points.empty() && spline.points[0].cumulativeLength != 0.0f)
            fuzz::Broken("a curve's first point has a length");
        if (spline.name.size() < 64) list.FindByName(spline.name);
    }
    while (!list.splines.empty())
        if (!list.RemoveById(list.splines.back().id)) fuzz::Broken("a listed id was not found");
    return 0;
}
