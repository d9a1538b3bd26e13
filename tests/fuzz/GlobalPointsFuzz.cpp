// The world map's points file ("GlobalPoints.pts"). A refused file leaves the map as it was; a file that
// reads must save and read back the same; routes, travel curves with their encounters and the fight
// switches must cope with whatever roads and nodes it holds.
#include "RecordFuzz.h"

#include "game/ui/UI_GlobalMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Setup();
    fuzz::RecordRoundTrip<SMapPoints>(
        data, size,
        [](SMapPoints& points, plat::BinaryReader& ar) {
            ReadGlobalPoints(ar, points);
            return true;
        },
        [](SMapPoints& points, plat::BinaryWriter& ar) { WriteGlobalPoints(ar, points); }, true);
    SMapPoints points;
    plat::BinaryReader ar(data, size);
    try {
        ReadGlobalPoints(ar, points);
    } catch (const plat::ReadError&) {
        return 0;
    }
    auto map = std::make_unique<CUI_GlobalMap>();
    map->locations = std::move(points.locations);
    map->paths = std::move(points.paths);
    const size_t count = std::min<size_t>(map->locations.size(), 8);
    for (size_t a = 0; a < count; ++a)
        for (size_t b = 0; b < count; ++b) {
            std::vector<uint16_t> route;
            const bool found = map->FindRoute(map->locations[a].node, map->locations[b].node, route);
            if (found && route.empty()) fuzz::Broken("a route was found but holds no node");
            if (!found && !route.empty()) fuzz::Broken("no route was found but the route holds nodes");
            map->BuildTravelCurve(route, false);
            if (map->curve.size() != map->curveInfo.size()) fuzz::Broken("the curve and its info differ in size");
            map->RouteFitsExitTrigger(-1);
        }
    if (count >= 2) map->EnableFightOnPath(map->locations[0].name, map->locations[1].name, 0);
    return 0;
}
