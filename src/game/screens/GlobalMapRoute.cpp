// The world map's route search, the travel curve joined from the roads of a route, chance encounters on
// it and the check that a journey leaves by the trigger the party used.
#include "engine/core/Utils.h"
#include "game/story/TriggerList.h"
#include "game/ui/UI_GlobalMap.h"

#include <algorithm>
#include <cmath>

// Uniform Catmull-Rom with the factor 0.5: at t = 0 the weights are (0, 2, 0, 0) halved, giving
// p1, and at t = 1 they are (0, 0, 2, 0) halved, giving p2. Only x and y are blended, and z of the
// result is always 0.
SVec3 CatmullRomPoint(const SVec3& p0, const SVec3& p1, const SVec3& p2, const SVec3& p3, float t) {
    const float t2 = t * t, t3 = t2 * t;
    const float a = -t3 + 2.0f * t2 - t;
    const float b = 3.0f * t3 - 5.0f * t2 + 2.0f;
    const float c = -3.0f * t3 + 4.0f * t2 + t;
    const float d = t3 - t2;
    return SVec3(0.5f * (a * p0.x + b * p1.x + c * p2.x + d * p3.x),
                 0.5f * (a * p0.y + b * p1.y + c * p2.y + d * p3.y), 0.0f);
}

// The length is a chord sum starting at p1; the t = 0 evaluation returns p1 itself and adds
// nothing. z is ignored throughout.
float CatmullRomSegmentLength(const SVec3& p0, const SVec3& p1, const SVec3& p2, const SVec3& p3) {
    float previousX = p1.x, previousY = p1.y;
    float length = 0.0f;
    // Float steps of 0.1 reach just above 1.0 at the eleventh evaluation: ten chords.
    for (float t = 0.0f; t <= 1.09f; t += 0.1f) {
        const SVec3 p = CatmullRomPoint(p0, p1, p2, p3, t);
        const float dx = p.x - previousX, dy = p.y - previousY;
        length += std::sqrt(dx * dx + dy * dy);
        previousX = p.x;
        previousY = p.y;
    }
    return length;
}

namespace {

// The segment from point s to s + 1 of a list, with the end points repeated.
float GlobalMapSegmentLength(const std::vector<SVec3>& points, size_t s) {
    // Needs at least two points and s + 1 < size, otherwise last underflows. With 4 points, s = 0
    // uses (0, 0, 1, 2) and s = 2 uses (1, 2, 3, 3), so each end point stands in for its missing
    // neighbour.
    const size_t last = points.size() - 1;
    const size_t before = s == 0 ? 0 : s - 1;
    const size_t after = std::min(s + 2, last);
    return CatmullRomSegmentLength(points[before], points[s], points[s + 1], points[after]);
}

// The open list: an array heap on the priority.
void GlobalMapHeapPush(std::vector<SRouteEntry>& heap, const SRouteEntry& entry) {
    heap.push_back(entry);
    size_t i = heap.size() - 1;
    while (i > 0) {
        const size_t parent = (i + 1) / 2 - 1;
        if (!(heap[i].priority < heap[parent].priority)) break;
        std::swap(heap[i], heap[parent]);
        i = parent;
    }
}

// The heap must not be empty. The last entry is sifted down from the root through a hole. It stops
// only before a child with a strictly greater priority, so on ties it sinks past equal entries.
SRouteEntry GlobalMapHeapPop(std::vector<SRouteEntry>& heap) {
    const SRouteEntry top = heap.front();
    const SRouteEntry sinking = heap.back();
    heap.pop_back();
    if (heap.empty()) return top;
    size_t hole = 0;
    for (;;) {
        const size_t left = hole * 2 + 1, right = left + 1;
        if (left >= heap.size()) break;
        // The child with the smaller priority; the right one when both are equal.
        size_t child = left;
        if (right < heap.size() && !(heap[left].priority < heap[right].priority)) child = right;
        if (sinking.priority < heap[child].priority) break;
        heap[hole] = heap[child];
        hole = child;
    }
    heap[hole] = sinking;
    return top;
}

} // namespace

// The length comes from the global map's curve measure, so it matches the segment lengths that
// BuildTravelCurve stores.
void SMapPath::UpdateLength() {
    length = g_GlobalMap.CurveLength(points);
}

// Sums the segment lengths. With zero or one point the loop never runs and the result is 0, which
// also keeps GlobalMapSegmentLength from underflowing.
float CUI_GlobalMap::CurveLength(const std::vector<SVec3>& points) const {
    float length = 0.0f;
    for (size_t s = 0; s + 1 < points.size(); ++s)
        length += GlobalMapSegmentLength(points, s);
    return length;
}

void CUI_GlobalMap::UpdatePathLengths() {
    for (SMapPath& p : paths)
        p.UpdateLength();
}

// Straight-line xy distance. An index outside the list gives 0, so such a node adds no distance
// term to a search priority.
float CUI_GlobalMap::LocationDistance(int32_t a, int32_t b) const {
    const int32_t count = static_cast<int32_t>(locations.size());
    if (a < 0 || b < 0 || a >= count || b >= count) return 0.0f;
    const float dx = locations[size_t(a)].x - locations[size_t(b)].x;
    const float dy = locations[size_t(a)].y - locations[size_t(b)].y;
    return std::sqrt(dx * dx + dy * dy);
}

// A road counts for searching only if it joins two different locations that exist and are both
// shown.
bool CUI_GlobalMap::PathUsable(const SMapPath& path) const {
    const int32_t count = static_cast<int32_t>(locations.size());
    if (path.from == path.to) return false;
    if (path.from < 0 || path.to < 0 || path.from >= count || path.to >= count) return false;
    return locations[size_t(path.from)].shown != 0 && locations[size_t(path.to)].shown != 0;
}

// Roads are taken in either direction. The first usable road, in the order of paths, that leads to
// a neighbour with the wanted depth decides the result; -1 means no neighbour has that depth.
int32_t CUI_GlobalMap::FindPredecessor(int32_t node, int32_t depth) const {
    for (const SMapPath& p : paths) {
        if (!PathUsable(p)) continue;
        if (p.from == node && locations[size_t(p.to)].searchDepth == depth) return p.to;
        if (p.to == node && locations[size_t(p.from)].searchDepth == depth) return p.from;
    }
    return -1;
}

// Best-first search over the roads. A neighbour's priority is its parent's priority plus the road
// length plus the neighbour's straight distance to the destination, so these terms add up along
// the way. A node is marked with its depth only when popped, so it can sit in the open list more
// than once.
bool CUI_GlobalMap::FindRoute(int32_t fromNode, int32_t toNode, std::vector<uint16_t>& route) {
    route.clear();
    // Start and destination equal: the route is the node twice, returned before any range check.
    if (fromNode == toNode) {
        route = {static_cast<uint16_t>(fromNode), static_cast<uint16_t>(toNode)};
        return true;
    }
    const int32_t count = static_cast<int32_t>(locations.size());
    // Nodes index the locations: a start or destination outside the list has no route.
    if (fromNode < 0 || toNode < 0 || fromNode >= count || toNode >= count) return false;
    // -1 marks an unreached location. Only the start is pushed at depth 0.
    for (SMapLocation& l : locations)
        l.searchDepth = -1;
    openList.clear();
    GlobalMapHeapPush(openList, SRouteEntry{-1, fromNode, 0, 0.0f});
    for (;;) {
        if (openList.empty()) return false;
        const SRouteEntry e = GlobalMapHeapPop(openList);
        // The depth stored here is all that the route rebuild below has to work with.
        locations[size_t(e.node)].searchDepth = e.depth;
        if (e.node == toNode) break;
        for (const SMapPath& p : paths) {
            if (!PathUsable(p)) continue;
            if (p.from == e.node && locations[size_t(p.to)].searchDepth == -1)
                GlobalMapHeapPush(openList,
                                  SRouteEntry{e.node, p.to, e.depth + 1,
                                              e.priority + (LocationDistance(p.to, toNode) + p.length)});
            if (p.to == e.node && locations[size_t(p.from)].searchDepth == -1)
                GlobalMapHeapPush(openList,
                                  SRouteEntry{e.node, p.from, e.depth + 1,
                                              e.priority + (LocationDistance(p.from, toNode) + p.length)});
        }
    }
    // The route is rebuilt backwards. From the destination at depth d, it looks for a neighbour at
    // depth d - 1, then one at d - 2, and so on down to 0. It is then reversed to run from start
    // to destination. If no neighbour is found for some depth, the chain stops there and the route
    // is shorter.
    route.push_back(static_cast<uint16_t>(toNode));
    int32_t node = toNode;
    for (int32_t k = locations[size_t(toNode)].searchDepth - 1; k >= 0 && node != -1; --k) {
        node = FindPredecessor(node, k);
        if (node != -1) route.push_back(static_cast<uint16_t>(node));
    }
    std::reverse(route.begin(), route.end());
    return true;
}

// Every road joining a pair of consecutive route nodes is appended, in the order of paths. A road
// stored as b to a is appended in reverse, so the curve always runs along the route. Each point
// records its road index in curveInfo, kept parallel to curve, with no encounter (-1).
void CUI_GlobalMap::BuildTravelCurve(const std::vector<uint16_t>& route, bool skipEncounters) {
    curve.clear();
    curveInfo.clear();
    for (size_t r = 0; r + 1 < route.size(); ++r) {
        const int32_t a = route[r], b = route[r + 1];
        for (size_t i = 0; i < paths.size(); ++i) {
            const SMapPath& p = paths[i];
            const SCurvePointInfo info{static_cast<float>(i), 0.0f, -1.0f};
            if (p.from == a && p.to == b) {
                for (const SVec3& v : p.points) {
                    curve.push_back(v);
                    curveInfo.push_back(info);
                }
            } else if (p.from == b && p.to == a) {
                for (auto it = p.points.rbegin(); it != p.points.rend(); ++it) {
                    curve.push_back(*it);
                    curveInfo.push_back(info);
                }
            }
        }
    }
    // Joints: of two equal neighbours the first goes, so the joint carries the next road.
    for (size_t i = 0; i + 1 < curve.size();) {
        if (curve[i].x == curve[i + 1].x && curve[i].y == curve[i + 1].y) {
            curve.erase(curve.begin() + static_cast<std::ptrdiff_t>(i));
            curveInfo.erase(curveInfo.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Each point's z becomes the length of the segment to the next point; the last point keeps the
    // z copied from its road.
    for (size_t s = 0; s + 1 < curve.size(); ++s)
        curve[s].z = GlobalMapSegmentLength(curve, s);
    // Skipping leaves the curve and segment lengths built but every encounter at -1.
    if (skipEncounters) return;
    // Consecutive points with the same road index form one run, and each run rolls its road's
    // encounters once. For example, road indices 3,3,3,5,5 give the runs 0..2 and 3..4.
    size_t first = 0;
    while (first < curve.size()) {
        size_t last = first;
        while (last + 1 < curve.size() && curveInfo[last + 1].path == curveInfo[first].path)
            ++last;
        const int32_t pathIndex = static_cast<int32_t>(curveInfo[first].path);
        if (pathIndex != -1) RollEncounters(first, last, pathIndex);
        first = last + 1;
    }
}

// An encounter fires when the draw is at most its chance, or when the chance is exactly 100. With
// chance 30, a draw of 30 fires and 31 does not. Each fired encounter claims one still-free point
// of the run, so a point holds at most one encounter index.
void CUI_GlobalMap::RollEncounters(size_t first, size_t last, int32_t pathIndex) {
    if (pathIndex < 0 || size_t(pathIndex) >= paths.size()) return;
    const SMapPath& p = paths[size_t(pathIndex)];
    for (size_t e = 0; e < p.encounters.size(); ++e) {
        // Drawn for every encounter, also with fights off, so the sequence of numbers does not depend on it.
        const int32_t r = RandomInt(0, 100);
        const float chance = p.encounters[e].chance;
        if (!p.fights || !(static_cast<float>(r) <= chance || chance == 100.0f)) continue;
        const int32_t point = PickEncounterPoint(first, last);
        if (point >= 0) curveInfo[size_t(point)].encounter = static_cast<float>(e);
    }
}

// Collects the points of the run, bounded by the curve size, that have no encounter yet.
int32_t CUI_GlobalMap::PickEncounterPoint(size_t first, size_t last) {
    std::vector<int32_t> free;
    for (size_t i = first; i <= last && i < curveInfo.size(); ++i)
        if (curveInfo[i].encounter == -1.0f) free.push_back(static_cast<int32_t>(i));
    const int32_t n = static_cast<int32_t>(free.size());
    if (n == 0) return -1;
    // 1 .. n - 1 (1 when n is 1): the first free point of a run never holds an encounter.
    const int32_t i = RandomInt(1, static_cast<uint16_t>(std::min(n, 0xFFFF)));
    // A draw of n or more places nothing, as always happens when n is 1, and that encounter is
    // dropped.
    if (i >= n) return -1;
    return free[size_t(i)];
}

namespace {

// Two of the ids name different triggers in one location.
bool GlobalMapTriggersConflict(const int32_t (&ids)[4]) {
    const STrigger* seen[4] = {};
    int count = 0;
    for (int32_t id : ids) {
        if (id == -1) continue;
        const STrigger* t = FindTriggerById(id);
        if (!t) continue;
        for (int k = 0; k < count; ++k)
            if (seen[k]->location == t->location && seen[k]->id != t->id) return true;
        seen[count++] = t;
    }
    return false;
}

} // namespace

// Two checks, either of which clears the result. First, the road the curve starts on must not
// carry a trigger in the used trigger's location other than the used one. Second, at every joint
// where the road index changes, the two roads' triggers must not contain two different triggers of
// one location. An empty curve, or an unknown used trigger, skips the first check only.
bool CUI_GlobalMap::RouteFitsExitTrigger(int32_t triggerId) const {
    bool fits = true;
    const STrigger* used = FindTriggerById(triggerId);
    if (!curve.empty() && used) {
        const int32_t first = static_cast<int32_t>(curveInfo.front().path);
        if (first >= 0 && size_t(first) < paths.size()) {
            for (int32_t id : {paths[size_t(first)].triggerA, paths[size_t(first)].triggerB}) {
                if (id == -1) continue;
                const STrigger* t = FindTriggerById(id);
                if (t && t->location == used->location && t->id != used->id) fits = false;
            }
        }
    }
    for (size_t i = 0; i + 1 < curveInfo.size(); ++i) {
        const int32_t p = static_cast<int32_t>(curveInfo[i].path);
        const int32_t q = static_cast<int32_t>(curveInfo[i + 1].path);
        if (p == q || p < 0 || q < 0 || size_t(p) >= paths.size() || size_t(q) >= paths.size()) continue;
        const SMapPath& pp = paths[size_t(p)];
        const SMapPath& qq = paths[size_t(q)];
        const int32_t ids[4] = {qq.triggerA, qq.triggerB, pp.triggerA, pp.triggerB};
        if (GlobalMapTriggersConflict(ids)) fits = false;
    }
    return fits;
}
