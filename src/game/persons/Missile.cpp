/*
 * Loads and saves the missile table and runs the missiles in flight. CMissileList::Add launches a
 * missile at its type's speed, UpdateAll moves every missile in fixed sub-steps and deletes the
 * finished ones, and RenderAll draws them. Each missile moves through hit states: it flies, it
 * arrives and starts its hit effects, and after the hit delay its hit goes through
 * g_pfnApplyMissileHit. A split hit waits one second before its second half, and a reflecting item
 * launches a new missile back at the shooter.
 */
#include "game/persons/Missile.h"

#include "engine/core/Audio.h"
#include "engine/core/Mover.h"
#include "engine/core/Utils.h"
#include "engine/effects/EffectList.h"
#include "engine/effects/EffectTemplate.h"
#include "game/persons/ItemCatalogue.h"
#include "game/persons/Person.h"
#include "game/persons/TableIo.h"
#include "game/world/GameObj.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/Scene.h"

#include <cmath>
#include <memory>

std::array<SMissileDef, kMissileTypeCount> g_MissileDefs;
CMissileList g_Missiles;

namespace {
CGameObj* MissileCreateParticleEmitter(const std::wstring& name, float x, float y, float z, float pitch,
                                       float yaw, float roll, float size, const std::wstring& sceneName) {
    return CreateEmitter(name, x, y, z, pitch, yaw, roll, size, sceneName);
}
// The default hit: one use of the item, passing 1 as the last argument, and returning the use's
// result.
int MissileApplyHitByUse(CPerson& shooter, CItem* item, CPerson* target, SAttackInfo& record) {
    return shooter.UseItemWithRecord(item, target, record, 1);
}
} // namespace

CGameObj* (*g_pfnCreateMissileEmitter)(const std::wstring& name, float x, float y, float z, float pitch,
                                       float yaw, float roll, float size,
                                       const std::wstring& sceneName) = MissileCreateParticleEmitter;
int (*g_pfnApplyMissileHit)(CPerson& shooter, CItem* item, CPerson* target,
                            SAttackInfo& record) = MissileApplyHitByUse;

// Fields are read in record order. A record of version 3 or 4 leaves hitDelay unchanged.
void SMissileDef::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    if (version < 3) return;
    name = ar.String();
    speed = ar.F32();
    acceleration = ar.F32();
    flightEffect = ar.I32();
    hitEffect2 = ar.I32();
    hitEffect1 = ar.I32();
    hitEffect3 = ar.I32();
    if (version >= 5) hitDelay = ar.F32();
}

// Always writes the current record version, so every saved record carries the hit delay.
void SMissileDef::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kMissileRecordVersion);
    ar.String(name);
    ar.F32(speed);
    ar.F32(acceleration);
    ar.I32(flightEffect);
    ar.I32(hitEffect2);
    ar.I32(hitEffect1);
    ar.I32(hitEffect3);
    ar.F32(hitDelay);
}

bool LoadMissileTable(const std::wstring& path) {
    std::vector<uint8_t> bytes;
    if (!ReadGameDataFile(path, bytes)) return false;
    // Records are read into a copy of the current table. A read error therefore leaves
    // g_MissileDefs untouched, and entries past the file's count keep their values.
    auto table = std::make_unique<std::array<SMissileDef, kMissileTypeCount>>(g_MissileDefs);
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        ar.I32(); // not used
        if (version > 1) {
            const int32_t count = ar.I32();
            // With a count above 128, only the first 128 records are read.
            for (int32_t i = 0; i < count && i < kMissileTypeCount; ++i)
                (*table)[static_cast<size_t>(i)].Serialize(ar);
        }
    } catch (const plat::ReadError& e) {
        LogDamagedTable(path, e.what());
        return false;
    }
    // The table is committed only after every record has been read.
    g_MissileDefs = *table;
    return true;
}

bool SaveMissileTable(const std::wstring& path) {
    plat::BinaryWriter ar;
    ar.I32(kMissileFileVersion);
    ar.I32(0);
    ar.I32(kMissileTypeCount);
    for (const SMissileDef& d : g_MissileDefs)
        d.Serialize(ar);
    return WriteTableFile(path, ar);
}

void ResetMissileTable() {
    for (SMissileDef& d : g_MissileDefs)
        d.Reset();
}

// ---- missiles in flight ----------------------------------------------------------------------------------

namespace {

// The type-1 shot falls from the sky along this direction.
constexpr float kSkyFireYaw = 3.3684855f;
constexpr float kSkyFirePitch = 2.3736477f;
constexpr float kSkyFireFloor = -15.0f;
constexpr float kSkyFireSpeed = 6.0f;
constexpr float kSkyFireEmitterAngles[3] = {3.9793506f, 3.3684855f, 5.480334f};
constexpr int32_t kReflectedItemType = 293;
constexpr int kCriticalSparkEffect = 171;

// Types outside the table fall back to entry 0 instead of indexing past its end.
const SMissileDef& MissileDefOf(int32_t type) {
    return g_MissileDefs[type >= 0 && type < kMissileTypeCount ? static_cast<size_t>(type) : 0];
}

CRohozka* MissileFlightTemplate(int32_t id) {
    return id >= 0 && id < kEffectTemplateCount ? &g_EffectTemplates[static_cast<size_t>(id)] : nullptr;
}

// The flight template plays once during the whole flight at the given speed (a value the template's
// instances share).
void MissileFitTemplateSpeed(int32_t flightEffect, float distanceTotal, float speed) {
    // Example: a template lasting 2 seconds, on a 10-unit flight at 5 units a second, gets a speed
    // of 1. At 2.5 units a second the flight takes 4 seconds, so the speed becomes 0.5. A zero
    // distance, speed or duration leaves the speed unchanged.
    CRohozka* root = MissileFlightTemplate(flightEffect);
    if (!root || distanceTotal <= 0.0f || speed <= 0.0f) return;
    const float duration = root->GetDuration();
    if (duration > 0.0f) root->speed = duration / (distanceTotal / speed);
}

// Types 8 to 11 hit at the aim point instead of following the target's world matrix.
bool MissileIsMelee(int32_t type) {
    return type >= kMissileMeleeCritical && type <= 11;
}

bool MissileSplitsHit(uint32_t itemType) {
    return itemType == 296 || itemType == 297;
}

bool MissileReflects(uint32_t itemType) {
    return itemType == 306 || itemType == 307;
}

} // namespace

CMissile::~CMissile() {
    DestroyGameObj(attached);
}

void CMissile::Launch(float startDelay, int32_t missileType, CItem* useItem, CPerson* from, CPerson* to,
                      const SVec3& start, const SVec3& aimPoint) {
    const SMissileDef& def = MissileDefOf(missileType);
    type = missileType;
    delay = startDelay;
    shooter = from;
    target = to;
    item = useItem;
    hitState = 0;
    // A relaunch first destroys any emitter left from an earlier flight.
    DestroyGameObj(attached);
    soundPlayed = 0;
    effect.SetTemplate(def.flightEffect);

    position = start;
    aim = aimPoint;
    const SVec3 span = aim - start;
    const float length = Length(span);
    // The velocity points from start to aim at the type's speed. A zero span gives no motion and a
    // distance of 0, so the first flying step already reaches the hit.
    velocity = length > 0.0f ? span * (def.speed / length) : SVec3{0.0f, 0.0f, 0.0f};
    hitDelayLeft = def.hitDelay;
    distanceLeft = distanceTotal = length;
    MissileFitTemplateSpeed(def.flightEffect, distanceTotal, Length(velocity));

    if (type != kMissileSkyFire || !target) return;
    // The direction keeps the length of (1, 0, 1): the start is 20 of its lengths above the target.
    const SVec3 down = TransformNormal(SVec3{1.0f, 0.0f, 1.0f},
                                       MatrixRotationYawPitchRoll(kSkyFireYaw, kSkyFirePitch, 0.0f));
    aim = target->transform.position;
    // The direction has length about 1.414, so the start is about 28.3 units from the target and
    // the distance is about 33.3. The height check in Update usually ends the flight first.
    position = aim - down * 20.0f;
    distanceLeft = distanceTotal = Length(aim - position) + 5.0f;
    // About 8.5 units a second along the fixed direction, whatever the type's speed.
    velocity = down * kSkyFireSpeed;
    if (g_pfnCreateMissileEmitter) {
        attached = g_pfnCreateMissileEmitter(L"_ohnivy luc2", position.x, position.y, position.z,
                                             kSkyFireEmitterAngles[0], kSkyFireEmitterAngles[1],
                                             kSkyFireEmitterAngles[2], 1.0f, g_CurrentSceneName);
    }
}

bool CMissile::Update() {
    const SMissileDef& def = MissileDefOf(type);
    // The global frame time holds each step's length while the steps run, so the effect update
    // sees the step. It is restored after the loop.
    const float frameTime = g_FrameTime;
    bool fellAway = false;

    // Fixed steps of kMissileStep and a shorter last one; the frame time is the step's meanwhile.
    const int fullSteps = frameTime > 0.0f ? static_cast<int>(frameTime / kMissileStep + 1e-3f) : 0;
    const float rest = frameTime - static_cast<float>(fullSteps) * kMissileStep;
    const int steps = fullSteps + (rest > 1e-6f ? 1 : 0);
    for (int i = 0; i < steps && !fellAway; ++i) {
        const float step = i < fullSteps ? kMissileStep : rest;
        g_FrameTime = step;
        delay -= step;
        if (delay > 0.0f) continue;
        delay = 0.0f;
        // The flight sound plays once, on the first step the missile flies. Template 0 plays no
        // sound.
        if (!soundPlayed) {
            soundPlayed = 1;
            if (def.flightEffect >= 1 && def.flightEffect < kEffectTemplateCount) {
                const std::wstring& sound = g_EffectTemplates[static_cast<size_t>(def.flightEffect)].sound;
                if (!sound.empty()) g_Audio.PlaySampleUnpositioned(sound, false);
            }
        }

        // Example: with an acceleration of 2, each 0.005-second step multiplies the speed by 1.01.
        velocity = velocity + velocity * (step * def.acceleration);
        const SVec3 move = velocity * step;
        position = position + move;
        distanceLeft -= Length(move);
        // Arrival is judged by distance travelled, not by position, so the missile may pass the
        // aim point by up to one step.
        if (distanceLeft <= 0.0f && hitState == 0) hitState = 1;
        MissileFitTemplateSpeed(def.flightEffect, distanceTotal, Length(velocity));

        float yaw = 0.0f, unused = 0.0f;
        // The facing follows the horizontal line from shooter to target, not the velocity. Without
        // both persons the yaw stays 0.
        if (shooter && target) {
            const SVec3 d = target->transform.position - shooter->transform.position;
            DirectionToAngles(d.x, 0.0f, d.z, yaw, unused);
        }
        world = MatrixRotationYawPitchRoll(yaw, 0.0f, 0.0f);
        world._41 = position.x;
        world._42 = position.y;
        world._43 = position.z;
        effect.Update(world, false);
        if (attached) attached->SetPosition(position.x, position.y, position.z);

        // A sky-fire shot finishes once it sinks to -15. It counts as arrived as soon as it drops
        // below the aim's height.
        if (type == kMissileSkyFire) {
            if (position.y <= kSkyFireFloor)
                fellAway = true;
            else if (hitState == 0 && position.y < aim.y)
                hitState = 1;
        }
    }
    g_FrameTime = frameTime;

    // Particles only once the missile flies: a waiting missile shows nothing.
    if (delay <= 0.0f && steps > 0) {
        if (const CRohozka* root = MissileFlightTemplate(effect.templateId))
            root->EmitQuads(world, effect.time);
    }
    if (attached) attached->Update();
    if (hitState == 0) return fellAway;

    SMatrix hitAt = MatrixTranslation(aim.x, aim.y, aim.z);
    // Melee types and missiles without a target use the aim point. Other missiles follow the
    // target's world matrix, raised by 0.8 times its size for types 18, 32 and 33 on a person.
    if (!MissileIsMelee(type) && target) {
        hitAt = target->transform.world;
        if ((type == 18 || type == 32 || type == 33) && target->kind == kObjPerson)
            hitAt._42 += 0.8f * target->size;
    }
    // State 1 lasts one update, so the hit effects, the critical spark for types 11 to 15 and the
    // critical melee sound each start only once.
    if (hitState == 1) {
        hitState = 2;
        for (int32_t e : {def.hitEffect1, def.hitEffect2, def.hitEffect3})
            if (e > 0) g_EffectInstances.Add(e, hitAt);
        if (attack.critical > 0.0f && type >= 11 && type <= 15)
            g_EffectInstances.Add(kCriticalSparkEffect, hitAt);
        if (type == kMissileMeleeCritical || type == 11)
            g_Audio.PlaySampleUnpositioned(L"Melee_Damage_Critical", false);
    }

    // The hit delay counts down only from the update in which the hit was reached.
    hitDelayLeft -= frameTime;
    if (hitDelayLeft > 0.0f) return fellAway;
    // A missile whose shooter RemoveForPerson cleared, or that has no target or item, finishes
    // without a hit.
    if (!target || !shooter || !item || shooter->kind != kObjPerson) return true;

    const uint32_t t = item->TypeIndex();
    // A split hit applies twice. The first application halves the record, then the missile waits
    // one second in state 3, and the second application reuses the halved record. A 10 to 20
    // attack becomes 5 to 10 each time, unless the first use changed the record.
    const bool firstOfTwo = hitState == 2 && MissileSplitsHit(t);
    if (firstOfTwo) {
        attack.minimum *= 0.5f;
        attack.maximum *= 0.5f;
    }
    if (g_pfnApplyMissileHit) g_pfnApplyMissileHit(*shooter, item, target, attack);
    // A use that empties the stack hands the shooter to g_pfnInventorySetHero, when that hook is
    // set.
    if (item->count <= 0 && g_pfnInventorySetHero) g_pfnInventorySetHero(shooter);
    if (firstOfTwo) {
        hitState = 3;
        hitDelayLeft = 1.0f;
        return false;
    }
    // A reflecting item sends a reflect missile from the aim point to the shooter's position. It
    // carries the catalogue prototype as its item and a copy of this attack record. If the
    // catalogue is not built, the item is null and that missile later finishes without a hit.
    if (MissileReflects(t)) {
        const int32_t index = g_Missiles.Add(0.0f, kMissileReflect, CataloguePrototype(kReflectedItemType),
                                             target, shooter, aim, shooter->transform.position);
        if (index >= 0) g_Missiles.At(index).SetAttackInfo(attack);
    }
    return true;
}

void CMissile::Render() {
    // A missile that is still waiting draws nothing.
    if (delay > 0.0f) return;
    effect.Draw(world);
    if (attached) attached->Render(1);
}

int32_t CMissileList::Add(float delay, int32_t type, CItem* item, CPerson* shooter, CPerson* target,
                          const SVec3& start, const SVec3& aim) {
    // The target is the only argument checked. A null shooter or item is accepted and only
    // prevents the hit.
    if (!target) return -1;
    auto missile = std::make_unique<CMissile>();
    missile->Launch(delay, type, item, shooter, target, start, aim);
    missiles_.push_back(std::move(missile));
    return static_cast<int32_t>(missiles_.size()) - 1;
}

void CMissileList::UpdateAll() {
    // A hit may add a missile (a reflected one); it is updated in this same pass.
    for (size_t i = 0; i < missiles_.size();) {
        if (missiles_[i]->Update())
            missiles_.erase(missiles_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void CMissileList::RenderAll() {
    for (const auto& missile : missiles_)
        missile->Render();
}

void CMissileList::RemoveForPerson(const CPerson* person) {
    if (!person) return;
    for (size_t i = 0; i < missiles_.size();) {
        // Missiles aimed at the person are deleted without a hit, and any carried emitters are
        // destroyed with them.
        if (missiles_[i]->target == person) {
            missiles_.erase(missiles_.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A missile the person shot flies on but no longer applies a hit in its name.
        if (missiles_[i]->shooter == person) missiles_[i]->shooter = nullptr;
        ++i;
    }
}
