// Trigger areas: circles, boxes, cylinders, triangles and fence lines of a location that carry a script
// text. All triggers of the game live in one master list (g_TriggerList), loaded for a new game from
// "newgame_triggers.dat" and kept in every save game; the trigger runtime copies the current location's
// records into an active list of the same class, and occupancy lives only there.
//
// The stream format (little-endian, archive strings) is both the file format and the body of the save
// game's trigger section: version (2; 1 is read too), count, then per record: script, enabled, id,
// name, location, radius squared, kind, value, a.x, b.x, c.x, a.y, b.y, a.z, b.z, c.z, flag (byte), and
// from version 2 on the fence points (count, then x, y, z each).
#pragma once

#include "engine/core/Math.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {
class BinaryReader;
class BinaryWriter;
} // namespace plat

enum ETriggerKind : int32_t {
    TRIGGER_CIRCLE = 0,
    TRIGGER_BOX = 1,
    TRIGGER_CYLINDER = 2,
    TRIGGER_TRIANGLE = 3,
    TRIGGER_FENCE = 4,
};

struct STrigger {
    int32_t kind = TRIGGER_CIRCLE;
    int32_t id = 0;      // not necessarily unique
    int32_t enabled = 0; // only exactly 1 is tested
    SVec3 a; // circle/cylinder centre (y bottom); box minimum; triangle corner 1 x, z and bottom y
    SVec3 b; // box maximum; cylinder y = height; triangle corner 2 x, z and y = height
    float cx = 0.0f, cz = 0.0f; // triangle corner 3
    float radiusSquared = 0.0f;
    uint8_t occupied = 0;
    int32_t occupant = -1;
    uint8_t flag = 0;          // stored and copied; no rule depends on it
    std::vector<SVec3> points; // fence line
    int32_t value = 0;
    int32_t activateOnEnter = 0; // neither saved nor copied to the active list
    std::wstring name;
    std::wstring script;
    std::wstring location;

    // The shape test for a point. A fence ignores the point and is hit when the segment segStart-segEnd
    // crosses one of its vertical quads (consecutive points, raised by 2).
    bool Contains(float x, float y, float z, const SVec3& segStart, const SVec3& segEnd) const;
};

class CTriggerList {
public:
    static constexpr int32_t kStreamVersion = 2;
    // Refuses counts beyond these while reading (a crafted count cannot make the reader allocate).
    static constexpr uint32_t kMaxRecords = 1u << 20;
    static constexpr uint32_t kMaxFencePoints = 1u << 16;

    std::vector<STrigger> items;

    size_t Size() const { return items.size(); }
    STrigger& operator[](size_t i) { return items[i]; }
    const STrigger& operator[](size_t i) const { return items[i]; }
    void Clear() { items.clear(); }

    // Replaces the list by a data file (loose, patch archive or data archive). The list is emptied first,
    // so a missing or damaged file leaves it empty (false; a damaged file is logged).
    bool Load(const std::wstring& path);
    // Writes the stream to a plain file, atomically; false (logged "UnableToOpenFile '...'") on failure.
    bool Save(const std::wstring& path) const;

    // Writes version 2 and every record.
    void Serialize(plat::BinaryWriter& ar) const;
    // Appends the records of a stream (the list is not emptied). Throws plat::ReadError on damage; the
    // list is then unchanged.
    void Serialize(plat::BinaryReader& ar);

    // The inside test with occupancy (once a frame with the player's id and position): the index of a
    // trigger just entered, else -1. While an enabled trigger is occupied no later trigger is tested.
    int32_t HitTest(int32_t key, float x, float y, float z);
    // The same with the fence segment given (HitTest takes it from the camera's eye and target).
    int32_t HitTest(int32_t key, float x, float y, float z, const SVec3& segStart, const SVec3& segEnd);

    // 1 when the first trigger with that id had enabled 0 before, else 0 (0 also when absent).
    int32_t SetEnabled(int32_t id, int32_t value);
    bool IsEnabled(int32_t id) const;
    // The old value; 0 when absent.
    int32_t SetInteger(int32_t id, int32_t value);
    int32_t GetInteger(int32_t id) const;
    int32_t IndexOfId(int32_t id) const;
    STrigger* Find(int32_t id);
    const STrigger* Find(int32_t id) const;

    // Editing, for the world editor and the data tools.
    STrigger& Add(const std::wstring& name, int32_t kind, int32_t id, int32_t enabled);
    STrigger& AddCircle(const std::wstring& location, const std::wstring& name, int32_t id, int32_t enabled,
                        float x, float y, float z, float radius, const std::wstring& script);
    STrigger& AddFence(const std::wstring& location, const std::wstring& name, int32_t id, int32_t enabled,
                       float x, float y, const std::wstring& script, int32_t value);
    STrigger& AddCylinder(const std::wstring& location, const std::wstring& name, int32_t id, int32_t enabled,
                          float x, float y, float z, float radius, float height, const std::wstring& script);
    STrigger& AddBox(const std::wstring& location, const std::wstring& name, int32_t id, int32_t enabled,
                     float x1, float y1, float z1, float x2, float y2, float z2, const std::wstring& script);
    STrigger& AddTriangle(const std::wstring& location, const std::wstring& name, int32_t id, int32_t enabled,
                          float ax, float az, float bx, float bz, float cx, float cz, float bottom,
                          float height, const std::wstring& script);
    void RemoveAllWithId(int32_t id);
    void RemoveFirstWithId(int32_t id);
    // Only when no trigger has the new id.
    void ChangeId(int32_t oldId, int32_t newId);
    // Largest id plus 1; 1 for an empty list.
    int32_t NextFreeId() const;
    void ResetOccupancy();
};

// The master list of the whole game.
extern CTriggerList g_TriggerList;

// The first master record with that id, or none.
STrigger* FindTriggerById(int32_t id);
// Point a of the first master record with that id; false when absent.
bool GetTriggerPosition(int32_t id, SVec3& out);
// The id of the first master record whose name equals the text without regard to case; 0 when none.
int32_t GetTriggerIdByName(const std::wstring& name);

// The file a new game reads the master list from.
inline constexpr const wchar_t* kNewGameTriggersPath = L"..\\data\\1Scenes\\newgame_triggers.dat";
