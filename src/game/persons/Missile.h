// Missiles and the missile table: the look and flight of the 128 missile types, read at start-up from
// "all_missiles.missiles", and the missiles in flight. Every hit of an action travels as a missile from a
// start point to an aim point carrying a running effect; its hit effects start when it arrives and,
// after the type's hit delay, the item's use reaches the target with the attack record that travelled
// with it.
#pragma once

#include "engine/core/Math.h"
#include "engine/effects/EffectInstance.h"
#include "game/persons/PersonStats.h"
#include "platform/Binary.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CGameObj;
class CItem;
class CPerson;

inline constexpr int kMissileTypeCount = 128;
inline constexpr int32_t kMissileFileVersion = 2;
inline constexpr int32_t kMissileRecordVersion = 5;

struct SMissileDef {
    std::wstring name;
    float speed = 1.0f;        // launch speed, units a second
    float acceleration = 0.0f; // each step of dt multiplies the velocity by 1 + dt x acceleration
    int32_t flightEffect = 0;
    int32_t hitEffect1 = 0, hitEffect2 = 0, hitEffect3 = 0; // 0 or less: none
    float hitDelay = 0.0f;

    void Reset() { *this = SMissileDef(); }
    void Copy(const SMissileDef& other) { *this = other; }
    // A record version below 3 ends the record (the entry keeps its values); below 5 there is no hit
    // delay. The second hit effect is stored before the first.
    void Serialize(plat::BinaryReader& ar);
    void Serialize(plat::BinaryWriter& ar) const;
};

extern std::array<SMissileDef, kMissileTypeCount> g_MissileDefs;

// False when the file cannot be opened or is damaged; the table then keeps what it had. A file of
// version 1 holds no records.
bool LoadMissileTable(const std::wstring& path);
// Writes version 2, 0, 128 and the 128 records.
bool SaveMissileTable(const std::wstring& path);
void ResetMissileTable();

// Missile motion runs in steps of at most this many seconds, whatever the frame time.
inline constexpr float kMissileStep = 0.005f;
// The melee types: a blow, a critical blow, a blow of no weapon class, and the critical spark.
inline constexpr int32_t kMissileMeleeCritical = 8;
inline constexpr int32_t kMissileMelee = 9;
inline constexpr int32_t kMissileMeleeOther = 10;
// Type 1 falls from the sky onto the target, carrying a particle emitter.
inline constexpr int32_t kMissileSkyFire = 1;
// The missile a reflected hit sends back to the shooter.
inline constexpr int32_t kMissileReflect = 16;

// Makes a particle emitter object (name, position, pitch, yaw, roll, size, scene name), or none: the
// particle emitters' CreateEmitter. Tests put their own in; while it is empty a falling fire shot flies
// without its emitter.
extern CGameObj* (*g_pfnCreateMissileEmitter)(const std::wstring& name, float x, float y, float z,
                                              float pitch, float yaw, float roll, float size,
                                              const std::wstring& sceneName);

// Applies a missile's hit: the shooter uses the item once on the target with the record, which the use
// may change (CPerson::UseItemWithRecord). Tests put their own in to watch the hits; while it is empty a
// hit applies nothing.
extern int (*g_pfnApplyMissileHit)(CPerson& shooter, CItem* item, CPerson* target, SAttackInfo& record);

class CMissile {
public:
    SVec3 position;
    SVec3 aim;
    SVec3 velocity;       // units a second
    uint8_t hitState = 0; // 0 flying, 1 hit reached, 2 hit effects started, 3 waiting for a second hit
    int32_t type = 0;
    CGameObj* attached = nullptr; // carried along (type 1 only), owned
    CEffectInstance effect;       // the flight effect
    float distanceLeft = 0.0f;
    float distanceTotal = 0.0f;
    float delay = 0.0f; // seconds before the missile starts to fly
    SMatrix world = MatrixIdentity();
    CPerson* shooter = nullptr; // not owned
    CPerson* target = nullptr;  // not owned
    CItem* item = nullptr;      // not owned
    SAttackInfo attack;
    float hitDelayLeft = 0.0f;
    uint8_t soundPlayed = 0;

    CMissile() = default;
    ~CMissile();
    CMissile(const CMissile&) = delete;
    CMissile& operator=(const CMissile&) = delete;

    void Launch(float startDelay, int32_t missileType, CItem* useItem, CPerson* from, CPerson* to,
                const SVec3& start, const SVec3& aimPoint);
    void SetAttackInfo(const SAttackInfo& record) { attack = record; }
    // Runs the frame in steps; true when the missile is finished (the list then deletes it).
    bool Update();
    void Render();
};

// The missiles in flight, in launch order; owns them. Missiles are not saved.
class CMissileList {
public:
    // Launches a missile; its index, or -1 (nothing added) without a target.
    int32_t Add(float delay, int32_t type, CItem* item, CPerson* shooter, CPerson* target, const SVec3& start,
                const SVec3& aim);
    // Once a world frame: updates every missile and deletes the finished ones, keeping the order.
    void UpdateAll();
    // Once a frame in the scene pass.
    void RenderAll();
    // Deletes every missile aimed at the person without its hit (the person leaves the battle).
    void RemoveForPerson(const CPerson* person);
    void Clear() { missiles_.clear(); }

    int32_t Count() const { return static_cast<int32_t>(missiles_.size()); }
    CMissile& At(int32_t i) { return *missiles_[static_cast<size_t>(i)]; }

private:
    std::vector<std::unique_ptr<CMissile>> missiles_;
};

extern CMissileList g_Missiles;
