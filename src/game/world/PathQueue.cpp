/*
 * Serves queued path requests one search at a time. Enqueue pushes a request into a max-heap on
 * priority. Process, called once a frame, either runs the current search for the budget or pops
 * the next request with a person and starts it. A finished search's waypoints are copied into that
 * person's AI block and trimmed to the exact start and goal. Requests of removed objects are
 * nulled in place through the scene hook that PathFinderStartup installs, and are thrown away when
 * they come up.
 */
#include "game/world/PathQueue.h"

#include "game/persons/Person.h"
#include "game/world/HeroCollision.h"
#include "game/world/SectorObjects.h"
#include "game/world/WalkGrid.h"

#include <cmath>

CPathQueue g_PathQueue;

namespace {

void DropPathRequestsHook(CGameObj* object) {
    g_PathQueue.DropRequestsOf(object);
}

} // namespace

CPathQueue::CPathQueue(CPathSearch* s) : search(s) {
    heap.reserve(64);
}

// A queue built without a search of its own shares the global g_PathSearch.
CPathSearch& CPathQueue::Search() const {
    return search ? *search : g_PathSearch;
}

int CPathQueue::Enqueue(CPerson* person, int32_t priority, float fromX, float fromZ, float toX, float toZ) {
    // A newcomer overtakes older requests of equal priority.
    const SPathRequest request{fromX, fromZ, toX, toZ, person, priority};
    heap.push_back(request);
    size_t i = heap.size() - 1;
    while (i > 0) {
        const size_t parent = (i - 1) / 2;
        if (heap[parent].priority > priority) break;
        heap[i] = heap[parent];
        i = parent;
    }
    heap[i] = request;
    if (person) person->ai.waitingForPath = 1;
    return -1;
}

// Called only while the heap holds at least one request, which Process checks first. The last
// element is sifted down from the root into the hole and stops above children of equal priority.
SPathRequest CPathQueue::PopRequest() {
    const SPathRequest root = heap.front();
    const SPathRequest placed = heap.back();
    heap.pop_back();
    if (heap.empty()) return root;
    const size_t count = heap.size();
    size_t i = 0;
    for (;;) {
        const size_t left = 2 * i + 1, right = left + 1;
        if (left >= count) break;
        const size_t child = (right < count && heap[right].priority > heap[left].priority) ? right : left;
        if (!(heap[child].priority > placed.priority)) break;
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = placed;
    return root;
}

void CPathQueue::Process() {
    CPathSearch& s = Search();
    if (current.person) {
        // -1 means the search needs more frames; any other result becomes hasPath.
        const int result = s.Step(budget);
        if (result == -1) return;
        CPersonAI& ai = current.person->ai;
        ai.waitingForPath = 0;
        ai.hasPath = result;
        ai.pathIndex = 0;
        s.CopyPath(ai.path);
        // A route walk with fewer than two waypoints counts as no path at all.
        if (ai.path.size() < 2 && ai.mode == kAIWalkToRoute) ai.hasPath = 0;
        TrimPath(ai.path, current.fromX, current.fromZ, current.toX, current.toZ);
        // Returning here leaves the next request for the following frame.
        current = SPathRequest();
        return;
    }
    // Requests nulled by DropRequestsOf are popped and discarded until one with a person comes up.
    while (!heap.empty()) {
        const SPathRequest next = PopRequest();
        if (next.person) {
            current = next;
            break;
        }
    }
    if (!current.person) return;
    // A request that cannot start keeps its place for one frame: its step then ends at once without a
    // path and hands the person an empty list.
    if (s.Start(current.fromX, current.fromZ, current.toX, current.toZ, true) == 0) {
        current.person->ai.hasPath = 0;
        current.person->ai.waitingForPath = 0;
    }
}

void CPathQueue::DropRequestsOf(const CGameObj* object) {
    if (!object) return;
    // A cleared request keeps its place in the heap and is skipped when it comes up.
    for (SPathRequest& r : heap)
        if (r.person && static_cast<const CGameObj*>(r.person) == object) r.person = nullptr;
    if (current.person && static_cast<const CGameObj*>(current.person) == object) current = SPathRequest();
}

void CPathQueue::Clear() {
    heap.clear();
    current = SPathRequest();
}

void CPathQueue::TrimPath(std::vector<std::pair<float, float>>& list, float fromX, float fromZ, float toX,
                          float toZ) {
    if (list.size() < 2) return;
    list.front() = {fromX, fromZ};
    list.back() = {toX, toZ};
    size_t drop = 0;
    // Example: points (0,0),(1,0),(5,0) from (0.2,0) to (5.5,0). The ends become (0.2,0) and
    // (5.5,0), and both leading points lie within 1.25 of the start, so the list shrinks to
    // (5.5,0). The loop condition never drops the last point.
    while (list.size() - drop > 1) {
        const float dx = list[drop].first - fromX, dz = list[drop].second - fromZ;
        if (!(std::sqrt(dx * dx + dz * dz) < 1.25f)) break;
        ++drop;
    }
    list.erase(list.begin(), list.begin() + std::ptrdiff_t(drop));
}

void PathFinderStartup() {
    g_pfnDropPathRequests = DropPathRequestsHook;
    g_pWalkCells = &WalkGridCells();
}

void PathFinderShutdown() {
    g_PathQueue.Clear();
    // Each hook is cleared only if it still holds what start-up put there, so a hook installed
    // since then stays.
    if (g_pfnDropPathRequests == DropPathRequestsHook) g_pfnDropPathRequests = nullptr;
    if (g_pWalkCells == &WalkGridCells()) g_pWalkCells = nullptr;
}
