/*
 * Holds the global list of trigger areas; each has a shape, an enabled value, an integer value and
 * a script name, and the list is loaded from and saved to a versioned binary file.
 * STrigger::Contains tests a point against a circle, box, cylinder or triangle; for a fence it
 * tests a segment against vertical quads instead. HitTest runs that test over the list and keeps
 * occupancy for each trigger, so a trigger reports once and then stays taken until its occupant
 * leaves. The Add helpers build triggers in code. Lookups by id or name take the first match in
 * list order.
 */
#include "game/story/TriggerList.h"

#include "engine/core/Collision.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "game/world/Camera.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>

CTriggerList g_TriggerList;

namespace {

// Distance in the x-z plane only. Height is ignored here, so the cylinder and triangle check y on
// their own and the circle does not check it at all.
float TriggerHorizontalDistance(float ax, float az, float x, float z) {
    const float dx = ax - x;
    const float dz = az - z;
    return std::sqrt(dx * dx + dz * dz);
}

// The point lies on the inner side of the edge from (px, pz) to (qx, qz): the side of the normal
// (dz, -dx), so the corners must run in the winding for which these normals point inward.
bool TriggerInsideEdge(float px, float pz, float qx, float qz, float x, float z) {
    // The normal (dz, -dx) of the edge, normalised. For the edge (0,0) to (1,0) it is (0,-1), so
    // points with negative z count as inside. For example, the triangle (0,0), (1,0), (0,-1)
    // contains (0.2, -0.2) on all three edges.
    float nx = qz - pz;
    float nz = -(qx - px);
    const float length = std::sqrt(nx * nx + nz * nz);
    // A zero-length edge keeps a zero normal, and the resulting dot product of 0 passes the test,
    // so such an edge accepts every point.
    if (length > 0.0f) {
        nx /= length;
        nz /= length;
    }
    return nx * (x - px) + nz * (z - pz) >= 0.0f;
}

void WriteTriggerRecord(plat::BinaryWriter& ar, const STrigger& t) {
    // The field order here is the file layout and must match the reader field for field. The
    // occupied and occupant fields are run-time state and are not written.
    ar.String(t.script);
    ar.I32(t.enabled);
    ar.I32(t.id);
    ar.String(t.name);
    ar.String(t.location);
    ar.F32(t.radiusSquared);
    ar.I32(t.kind);
    ar.I32(t.value);
    ar.F32(t.a.x);
    ar.F32(t.b.x);
    ar.F32(t.cx);
    ar.F32(t.a.y);
    ar.F32(t.b.y);
    ar.F32(t.a.z);
    ar.F32(t.b.z);
    ar.F32(t.cz);
    // The flag is written as a single byte, 1 or 0.
    ar.U8(t.flag ? 1 : 0);
    // The point list is always written, although the reader reads it only for version 2 and later.
    ar.I32(int32_t(t.points.size()));
    for (const SVec3& p : t.points) {
        ar.F32(p.x);
        ar.F32(p.y);
        ar.F32(p.z);
    }
}

} // namespace

bool STrigger::Contains(float x, float y, float z, const SVec3& segStart, const SVec3& segEnd) const {
    switch (kind) {
    case TRIGGER_CIRCLE:
        // Half the stored square: trigger data is placed against this reach.
        return TriggerHorizontalDistance(a.x, a.z, x, z) <= std::sqrt(0.5f * radiusSquared);
    case TRIGGER_BOX:
        // Inclusive on every face. AddBox orders the corners so that a is the lower corner and b
        // the upper one.
        return a.x <= x && x <= b.x && a.y <= y && y <= b.y && a.z <= z && z <= b.z;
    case TRIGGER_CYLINDER:
        // Here a.y is the bottom and b.y the height, not a top coordinate.
        return a.y <= y && y <= a.y + b.y &&
               TriggerHorizontalDistance(a.x, a.z, x, z) <= std::sqrt(radiusSquared);
    case TRIGGER_TRIANGLE:
        // Same height rule as the cylinder, a.y bottom and b.y height; the corners are a, b and
        // (cx, cz).
        return a.y <= y && y <= a.y + b.y && TriggerInsideEdge(a.x, a.z, b.x, b.z, x, z) &&
               TriggerInsideEdge(b.x, b.z, cx, cz, x, z) && TriggerInsideEdge(cx, cz, a.x, a.z, x, z);
    case TRIGGER_FENCE:
        // The point position is not used here. The segment is tested against a wall 2 units high
        // over each pair of neighbouring points, so a fence with fewer than two points never hits.
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            const SVec3& p = points[k];
            const SVec3& q = points[k + 1];
            const SVec3 pUp(p.x, p.y + 2.0f, p.z);
            const SVec3 qUp(q.x, q.y + 2.0f, q.z);
            if (SegmentHitsQuad(segStart, segEnd, p, q, pUp, qUp)) return true;
        }
        return false;
    default:
        // Any other kind contains nothing.
        return false;
    }
}

bool CTriggerList::Load(const std::wstring& path) {
    // Emptied first: a new game without the file starts with no triggers, never the last game's.
    items.clear();
    std::vector<uint8_t> bytes;
    // A missing file leaves the list empty and returns false.
    if (!LoadDataFile(path, bytes)) return false;
    try {
        plat::BinaryReader ar(bytes);
        // Serialize only appends, so the clear above is what makes this a replacement.
        Serialize(ar);
    } catch (const plat::ReadError& e) {
        LOG_ERROR(L"Damaged trigger list " + path + L": " + plat::AnsiToWide(e.what()), E_FAIL);
        // A damaged file leaves no triggers at all.
        items.clear();
        return false;
    }
    return true;
}

bool CTriggerList::Save(const std::wstring& path) const {
    plat::BinaryWriter ar;
    Serialize(ar);
    // The whole buffer goes out in one atomic write; a failure is logged and reported as false.
    if (!plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Size())) {
        LOG_ERROR(L"UnableToOpenFile '" + path + L"'\n", E_FAIL);
        return false;
    }
    return true;
}

void CTriggerList::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kStreamVersion);
    // The count comes before the records, and nothing is written after them.
    ar.I32(int32_t(items.size()));
    for (const STrigger& t : items)
        WriteTriggerRecord(ar, t);
}

void CTriggerList::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    // Versions 1 and 2 are read; version 1 records carry no point list.
    if (version != 1 && version != 2) ar.Fail("unknown trigger list version");
    // A record takes at least three one-byte string lengths, thirteen 4-byte numbers and the flag byte.
    const uint32_t count = ar.ReadCount(3 + 13 * 4 + 1, kMaxRecords);
    // Records are gathered in a local vector, so a read error thrown partway through leaves items
    // as it was.
    std::vector<STrigger> read;
    read.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        STrigger t;
        t.script = ar.String();
        t.enabled = ar.I32();
        t.id = ar.I32();
        t.name = ar.String();
        t.location = ar.String();
        t.radiusSquared = ar.F32();
        t.kind = ar.I32();
        t.value = ar.I32();
        t.a.x = ar.F32();
        t.b.x = ar.F32();
        t.cx = ar.F32();
        t.a.y = ar.F32();
        t.b.y = ar.F32();
        t.a.z = ar.F32();
        t.b.z = ar.F32();
        t.cz = ar.F32();
        // Any non-zero byte reads as 1.
        t.flag = ar.U8() != 0 ? 1 : 0;
        if (version >= 2) {
            // Each point is three 4-byte floats, which is why 12 is the size of one point.
            const uint32_t points = ar.ReadCount(12, kMaxFencePoints);
            t.points.resize(points);
            for (SVec3& p : t.points) {
                p.x = ar.F32();
                p.y = ar.F32();
                p.z = ar.F32();
            }
        }
        read.push_back(std::move(t));
    }
    // The records are appended to whatever items already holds; Load empties it first.
    items.insert(items.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
}

int32_t CTriggerList::HitTest(int32_t key, float x, float y, float z) {
    // For fences, the default segment runs from the camera's eye to its target.
    return HitTest(key, x, y, z, g_Camera.eye, g_Camera.target);
}

int32_t CTriggerList::HitTest(int32_t key, float x, float y, float z, const SVec3& segStart,
                              const SVec3& segEnd) {
    for (size_t i = 0; i < items.size(); ++i) {
        STrigger& t = items[i];
        // Only enabled == 1 takes part; any other value stored through SetEnabled counts as off.
        if (t.enabled != 1) continue;
        const bool inside = t.Contains(x, y, z, segStart, segEnd);
        if (t.occupied) {
            // Only the key that entered can release a trigger, and only by being outside it. For
            // example, while trigger 0 is held by key 5, key 7 keeps getting -1 even when it
            // stands in trigger 1.
            if (!inside && t.occupant == key) {
                t.occupied = 0;
                t.occupant = -1;
            }
            // An occupied trigger ends the walk: the triggers after it wait until it is left.
            return -1;
        }
        if (inside) {
            t.occupied = 1;
            t.occupant = key;
            // The result is the index in the list, not the trigger id.
            return int32_t(i);
        }
    }
    return -1;
}

int32_t CTriggerList::SetEnabled(int32_t id, int32_t value) {
    STrigger* t = Find(id);
    if (!t) return 0;
    // Returns 1 when the trigger was off before the call, else 0; an unknown id also gives 0.
    const int32_t wasOff = t->enabled == 0 ? 1 : 0;
    t->enabled = value;
    return wasOff;
}

bool CTriggerList::IsEnabled(int32_t id) const {
    const STrigger* t = Find(id);
    return t && t->enabled == 1;
}

int32_t CTriggerList::SetInteger(int32_t id, int32_t value) {
    STrigger* t = Find(id);
    // An unknown id gives 0, which cannot be told apart from a stored 0.
    if (!t) return 0;
    const int32_t old = t->value;
    t->value = value;
    return old;
}

int32_t CTriggerList::GetInteger(int32_t id) const {
    const STrigger* t = Find(id);
    return t ? t->value : 0;
}

int32_t CTriggerList::IndexOfId(int32_t id) const {
    // A linear search that stops at the first match, so when ids repeat, the later triggers are
    // never found here.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id) return int32_t(i);
    return -1;
}

STrigger* CTriggerList::Find(int32_t id) {
    const int32_t i = IndexOfId(id);
    return i < 0 ? nullptr : &items[size_t(i)];
}

const STrigger* CTriggerList::Find(int32_t id) const {
    const int32_t i = IndexOfId(id);
    return i < 0 ? nullptr : &items[size_t(i)];
}

STrigger& CTriggerList::Add(const std::wstring& name, int32_t kind, int32_t id, int32_t enabled) {
    // The returned reference points into the vector and stays valid only until the next insertion
    // or removal.
    STrigger& t = items.emplace_back();
    t.name = name;
    t.kind = kind;
    t.id = id;
    t.enabled = enabled;
    return t;
}

STrigger& CTriggerList::AddCircle(const std::wstring& location, const std::wstring& name, int32_t id,
                                  int32_t enabled, float x, float y, float z, float radius,
                                  const std::wstring& script) {
    STrigger& t = Add(name, TRIGGER_CIRCLE, id, enabled);
    t.location = location;
    t.a = SVec3(x, y, z);
    t.radiusSquared = radius * radius;
    t.script = script;
    return t;
}

STrigger& CTriggerList::AddFence(const std::wstring& location, const std::wstring& name, int32_t id,
                                 int32_t enabled, float x, float y, const std::wstring& script,
                                 int32_t value) {
    STrigger& t = Add(name, TRIGGER_FENCE, id, enabled);
    t.location = location;
    t.a.x = x;
    // Only x and y of a are set here. Fence points are not added, so until some are, Contains
    // never reports a hit for this fence.
    t.a.y = y;
    // The fence keeps the value in the radius field.
    t.radiusSquared = float(value);
    t.script = script;
    return t;
}

STrigger& CTriggerList::AddCylinder(const std::wstring& location, const std::wstring& name, int32_t id,
                                    int32_t enabled, float x, float y, float z, float radius, float height,
                                    const std::wstring& script) {
    STrigger& t = Add(name, TRIGGER_CYLINDER, id, enabled);
    t.location = location;
    t.a = SVec3(x, y, z);
    // This is a height, not a top coordinate, as Contains reads it.
    t.b.y = height;
    t.radiusSquared = radius * radius;
    t.script = script;
    return t;
}

STrigger& CTriggerList::AddBox(const std::wstring& location, const std::wstring& name, int32_t id,
                               int32_t enabled, float x1, float y1, float z1, float x2, float y2, float z2,
                               const std::wstring& script) {
    STrigger& t = Add(name, TRIGGER_BOX, id, enabled);
    t.location = location;
    // Corners are sorted on each axis, so either pair of opposite corners gives the same box.
    t.a = SVec3(std::min(x1, x2), std::min(y1, y2), std::min(z1, z2));
    t.b = SVec3(std::max(x1, x2), std::max(y1, y2), std::max(z1, z2));
    t.script = script;
    return t;
}

STrigger& CTriggerList::AddTriangle(const std::wstring& location, const std::wstring& name, int32_t id,
                                    int32_t enabled, float ax, float az, float bx, float bz, float cx,
                                    float cz, float bottom, float height, const std::wstring& script) {
    STrigger& t = Add(name, TRIGGER_TRIANGLE, id, enabled);
    t.location = location;
    // The y of a holds the bottom and the y of b the height.
    t.a = SVec3(ax, bottom, az);
    t.b = SVec3(bx, height, bz);
    t.cx = cx;
    t.cz = cz;
    t.script = script;
    return t;
}

void CTriggerList::RemoveAllWithId(int32_t id) {
    // Removes every trigger with that id; RemoveFirstWithId removes only the first one in list
    // order.
    std::erase_if(items, [id](const STrigger& t) { return t.id == id; });
}

void CTriggerList::RemoveFirstWithId(int32_t id) {
    const int32_t i = IndexOfId(id);
    if (i >= 0) items.erase(items.begin() + i);
}

void CTriggerList::ChangeId(int32_t oldId, int32_t newId) {
    // Does nothing when newId is already in use or oldId is missing, so a change never creates a
    // duplicate id. Only the first trigger with oldId gets the new id.
    if (IndexOfId(newId) >= 0) return;
    if (STrigger* t = Find(oldId)) t->id = newId;
}

int32_t CTriggerList::NextFreeId() const {
    // For example, ids 3, 7 and 5 give 8, and an empty list gives 1. Gaps below the largest id are
    // not reused.
    if (items.empty()) return 1;
    int32_t largest = items.front().id;
    for (const STrigger& t : items)
        largest = std::max(largest, t.id);
    return largest + 1;
}

void CTriggerList::ResetOccupancy() {
    // Frees every trigger, so the next HitTest calls can report each of them again.
    for (STrigger& t : items) {
        t.occupied = 0;
        t.occupant = -1;
    }
}

STrigger* FindTriggerById(int32_t id) {
    return g_TriggerList.Find(id);
}

bool GetTriggerPosition(int32_t id, SVec3& out) {
    const STrigger* t = g_TriggerList.Find(id);
    if (!t) return false;
    // Here a is the centre for circles and cylinders, the lower corner for boxes and the first
    // corner for triangles.
    out = t->a;
    return true;
}

int32_t GetTriggerIdByName(const std::wstring& name) {
    for (const STrigger& t : g_TriggerList.items)
        if (plat::EqualsNoCase(t.name, name)) return t.id;
    return 0;
}
