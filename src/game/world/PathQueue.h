// The path request queue: persons ask for paths here, and the world frame serves the queue once a frame.
// One search runs at a time, a fixed number of expansions a frame, so path finding never stalls a frame;
// the finished path goes into the person's AI block, trimmed at its start and pinned to the exact goal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

class CGameObj;
class CPerson;
class CPathSearch;

struct SPathRequest {
    float fromX = 0.0f, fromZ = 0.0f;
    float toX = 0.0f, toZ = 0.0f;
    CPerson* person = nullptr; // not owned; none: the request is dropped when it comes up
    int32_t priority = 0;      // larger is served first
};

class CPathQueue {
public:
    static constexpr int32_t kStepsPerFrame = 2500;

    explicit CPathQueue(CPathSearch* search = nullptr);
    virtual ~CPathQueue() = default;

    // Queues a request and marks the person as waiting for a path; -1.
    int Enqueue(CPerson* person, int32_t priority, float fromX, float fromZ, float toX, float toZ);
    // Once per world frame: runs the current search a slice further and hands over its result, or starts
    // the next request. A frame that finishes a search starts no new one.
    void Process();
    // Forgets the waiting and running requests of an object that leaves the scene for good.
    void DropRequestsOf(const CGameObj* object);
    void Clear();

    // The waypoint list from its start point: pins its ends to the exact start and goal, then removes
    // leading points within 1.25 units of the start while more than one remains.
    static void TrimPath(std::vector<std::pair<float, float>>& list, float fromX, float fromZ, float toX,
                         float toZ);

    size_t Waiting() const { return heap.size(); }
    const SPathRequest& Current() const { return current; }

    int32_t budget = kStepsPerFrame;

private:
    CPathSearch* search;
    std::vector<SPathRequest> heap; // binary max-heap on the priority
    SPathRequest current;

    CPathSearch& Search() const;
    SPathRequest PopRequest();
};

extern CPathQueue g_PathQueue;

// Start-up and shut-down of the path service: the queue takes over the scene's hook that drops a removed
// object's requests and the party's movement reads the walk grid; shut-down gives both back empty.
void PathFinderStartup();
void PathFinderShutdown();
