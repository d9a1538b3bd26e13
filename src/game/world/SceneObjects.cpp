/*
 * Loads, saves and edits the objects placed in a scene: static and effect objects from the scene
 * object file, the lying items of each scene slot, and particle emitters. The readers build every
 * object first. On plat::ReadError they destroy what they made and rethrow, so a damaged body adds
 * nothing. Only afterwards do the callers put the objects into the sector lists with
 * AddObjectToScene and allocate them. The writers fill a plat::BinaryWriter and store it with
 * WriteFileAtomic. The editor helpers work on the current terrain's sector lists through
 * DistinctSectorObjects, which yields each object once.
 */
#include "game/world/SceneObjects.h"

#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Xml.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/script/ScriptHost.h"
#include "game/core/GameState.h"
#include "game/persons/Item.h"
#include "game/world/CollOctree.h"
#include "game/world/GameObj.h"
#include "game/world/ParticleEmitter.h"
#include "game/world/Scene.h"
#include "game/world/SectorObjects.h"
#include "game/world/Terrain.h"
#include "platform/Fs.h"
#include "platform/Text.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_set>

namespace {

// Item-object records hold angles in degrees and transforms hold radians; these two constants
// convert between them.
constexpr float kRadToDeg = 57.29577951308232f;
constexpr float kDegToRadObj = 0.017453292519943295f;

std::wstring DataRelative(const std::wstring& name) {
    static const std::wstring kRoot = L"..\\data\\";
    return plat::StartsWithNoCase(name, kRoot) ? name.substr(kRoot.size()) : name;
}

// Destroys each object and then empties the vector, so no pointer to a destroyed object stays in
// it.
void DestroyAll(std::vector<CGameObj*>& objects) {
    for (CGameObj*& o : objects)
        DestroyGameObj(o);
    objects.clear();
}

// Rebuilds each sorted list of the current terrain from the objects that `pred` rejects and
// destroys the ones it accepts. Without a current terrain it does nothing.
template <class Pred> void DestroySectorObjectsIf(Pred pred) {
    if (!g_CurrentTerrain) return;
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists) {
        if (!list) continue;
        std::vector<CGameObj*> keep;
        for (CGameObj* o : list->objects) {
            if (pred(o))
                DestroyGameObj(o);
            else
                keep.push_back(o);
        }
        list->objects.swap(keep);
    }
}

// Every object of the current terrain's sector lists once, in list order.
std::vector<CGameObj*> DistinctSectorObjects() {
    std::vector<CGameObj*> out;
    if (!g_CurrentTerrain) return out;
    // An object found in more than one sorted list is returned only at its first place.
    std::unordered_set<const CGameObj*> seen;
    for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
        if (list)
            for (CGameObj* o : list->objects)
                if (o && seen.insert(o).second) out.push_back(o);
    return out;
}

} // namespace

// ---- static objects ----------------------------------------------------------------------------------

void SerializeSceneObjects(plat::BinaryWriter& ar) {
    // Only static and effect objects that are not lying items go in. Item objects are written per
    // slot by SerializeItemObjects, and emitters by SaveEmitters.
    std::vector<const CGameObj*> objects;
    if (g_CurrentTerrain)
        for (const CSectorObjects* list : g_CurrentTerrain->sortedLists)
            if (list)
                for (const CGameObj* o : list->objects)
                    if ((o->kind == kObjStatic || o->kind == kObjEffect) && !o->IsItemObject())
                        objects.push_back(o);
    WriteSceneObjects(ar, objects);
}

// Layout: version, the "VERSION n" string, count, then per object its kind, data-relative name,
// transform, size and the object's own record. Any kind other than effect is written as static.
void WriteSceneObjects(plat::BinaryWriter& ar, const std::vector<const CGameObj*>& objects) {
    ar.I32(kSceneObjectsVersion);
    ar.String(plat::Format(L"VERSION %d", kSceneObjectsVersion));
    ar.I32(static_cast<int32_t>(objects.size()));
    for (const CGameObj* o : objects) {
        ar.I32(o->kind == kObjEffect ? kObjEffect : kObjStatic);
        ar.String(DataRelative(o->name));
        o->transform.Serialize(ar);
        ar.F32(o->size);
        o->Serialize(ar);
    }
}

// Any ReadError destroys the objects created so far and is rethrown, so the caller gets either
// every object or none.
std::vector<CGameObj*> ReadSceneObjects(plat::BinaryReader& ar) {
    std::vector<CGameObj*> created;
    try {
        const int32_t version = ar.I32();
        if (version >= 5) ar.String();
        const uint32_t count = ar.ReadCount(version >= 2 ? 12 : 40);
        for (uint32_t i = 0; i < count; ++i) {
            const int32_t type = ar.I32();
            const std::wstring path = ar.String();
            SMover t;
            float size = 0.0f;
            // Version 1 has six plain floats with the angles in degrees, then a size and a string
            // that is skipped. Versions 2 and 3 use the old transform layout and version 4 on uses
            // the current one.
            if (version >= 2) {
                if (version >= 4)
                    t.Serialize(ar);
                else
                    t.SerializeOld(ar);
                size = ar.F32();
            } else {
                t.position.x = ar.F32();
                t.position.y = ar.F32();
                t.position.z = ar.F32();
                t.pitch = ar.F32() * kDegToRadObj;
                t.yaw = ar.F32() * kDegToRadObj;
                t.roll = ar.F32() * kDegToRadObj;
                size = ar.F32();
                ar.String();
            }
            // Version 1 files accept only static objects; from version 2 on, effect objects are
            // accepted too.
            const bool known = version >= 2 ? (type == kObjStatic || type == kObjEffect) : type == kObjStatic;
            if (!known) {
                // From version 3 an object record follows whose length only its reader knows.
                if (version >= 3) ar.Fail("scene object of an unknown type");
                // Before version 3 a record ends after its transform, so reading simply goes on
                // with the next record.
                continue;
            }
            CGameObj* obj = CreateGameObj(L"..\\data\\" + path, t.position.x, t.position.y, t.position.z,
                                          t.pitch, t.yaw, t.roll, size, g_CurrentSceneName, type);
            if (!obj) {
                LOG_ERROR(L"Can't create game object (tree) named ..\\data\\1ObjectsOnScene\\" + path,
                          E_FAIL);
                // A failed create must still use up its object record. A throwaway CGameObj reads
                // it so that the next record starts at the right place.
                if (version >= 3) {
                    CGameObj dropped;
                    dropped.Serialize(ar);
                }
                continue;
            }
            created.push_back(obj);
            // The record is read only after the object is in `created`, so a damaged record
            // destroys this object along with the others.
            if (version >= 3) obj->Serialize(ar);
        }
    } catch (const plat::ReadError&) {
        DestroyAll(created);
        throw;
    }
    return created;
}

void LoadSceneObjects(const std::wstring& fileName) {
    // Item objects can have the static kind, which is why SerializeSceneObjects has to skip them.
    // They are taken out of the sectors first so that DestroyStaticObjects does not destroy
    // objects that a slot's item list still holds.
    g_ActivePerson = nullptr;
    g_FollowedPerson = nullptr;
    TakeItemObjectsOutOfSectors();
    DestroyStaticObjects();
    const std::wstring path = ScenePath(g_CurrentSceneName, fileName);
    // The old static objects are already destroyed, so a missing or unreadable file leaves the
    // scene without any.
    if (!DataFileExists(path)) return;
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return;
    std::vector<CGameObj*> objects;
    try {
        plat::BinaryReader ar(bytes);
        objects = ReadSceneObjects(ar);
    } catch (const plat::ReadError&) {
        // ReadSceneObjects has already destroyed what it created, so nothing of the damaged file
        // enters the scene.
        LOG_ERROR(L"Damaged scene object file '" + path + L"'", E_FAIL);
        return;
    }
    for (CGameObj* o : objects) {
        // An object the scene refuses is destroyed. Every other object is allocated only after it
        // has been placed.
        if (!AddObjectToScene(o)) {
            DestroyGameObj(o);
            continue;
        }
        o->Allocate();
    }
}

bool SaveSceneObjects(const std::wstring& path) {
    plat::BinaryWriter ar;
    SerializeSceneObjects(ar);
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size());
}

// ---- item objects ------------------------------------------------------------------------------------

void SItemObjectRecord::Serialize(plat::BinaryWriter& ar) const {
    // This leading byte is always written as 1; the reader reads it and ignores its value.
    ar.U8(1);
    ar.F32(x);
    ar.F32(y);
    ar.F32(z);
    for (float a : angles)
        ar.F32(a);
    // An owned item takes precedence over the borrowed one. The borrowed pointer lets
    // SerializeItemObjects write a game object's item without taking ownership of it.
    const CItem* stored = item ? item.get() : borrowedItem;
    ar.U8(stored ? 1 : 0);
    if (stored) stored->Serialize(ar);
    ar.I16(availability);
    ar.I16(spareValue);
    ar.I32(objectId);
}

void SItemObjectRecord::Serialize(plat::BinaryReader& ar) {
    ar.U8();
    x = ar.F32();
    y = ar.F32();
    z = ar.F32();
    for (float& a : angles)
        a = ar.F32();
    item.reset();
    // A nonzero flag byte means an item record follows. Without it the record's item stays empty.
    if (ar.U8() != 0) {
        item = std::make_unique<CItem>();
        item->Serialize(ar);
    }
    availability = ar.I16();
    spareValue = ar.I16();
    objectId = ar.I32();
}

// Layout: version 1, count, then one SItemObjectRecord per item object, with the transform's
// radians turned into degrees.
void SSceneSlot::SerializeItemObjects(plat::BinaryWriter& ar) const {
    ar.I32(1);
    ar.I32(static_cast<int32_t>(itemObjects.size()));
    for (const CGameObj* o : itemObjects) {
        SItemObjectRecord r;
        r.x = o->transform.position.x;
        r.y = o->transform.position.y;
        r.z = o->transform.position.z;
        r.angles[0] = o->transform.pitch * kRadToDeg;
        r.angles[1] = o->transform.yaw * kRadToDeg;
        r.angles[2] = o->transform.roll * kRadToDeg;
        r.availability = static_cast<int16_t>(o->availability);
        r.spareValue = static_cast<int16_t>(o->spareValue);
        r.objectId = o->objectId;
        // Only a live item is stored.
        if (o->item && o->item->IsLive()) r.borrowedItem = o->item.get();
        r.Serialize(ar);
    }
}

// A record that CreateItemObject refuses is skipped without failing the read. Its item has been
// moved into the call either way.
void SSceneSlot::SerializeItemObjects(plat::BinaryReader& ar) {
    std::vector<CGameObj*> loaded;
    try {
        ar.I32();
        const uint32_t count = ar.ReadCount(38);
        for (uint32_t i = 0; i < count; ++i) {
            SItemObjectRecord r;
            r.Serialize(ar);
            CGameObj* obj =
                CreateItemObject(r.x, r.y, r.z, r.angles[0] * kDegToRadObj, r.angles[1] * kDegToRadObj,
                                 r.angles[2] * kDegToRadObj, std::move(r.item), name);
            if (!obj) continue;
            obj->availability = r.availability;
            obj->spareValue = r.spareValue;
            obj->objectId = r.objectId;
            NoteLoadedObjectId(r.objectId);
            loaded.push_back(obj);
        }
    } catch (const plat::ReadError&) {
        DestroyAll(loaded);
        throw;
    }
    itemObjects = std::move(loaded);
}

void SSceneSlot::LoadItemObjects() {
    // The path is built from the current scene's name, not this slot's `name`, which
    // SaveItemObjects uses.
    const std::wstring path = ScenePath(g_CurrentSceneName, L"00.Items.bin");
    if (!DataFileExists(path)) return;
    std::vector<uint8_t> bytes;
    if (!LoadDataFile(path, bytes)) return;
    try {
        plat::BinaryReader ar(bytes);
        SerializeItemObjects(ar);
    } catch (const plat::ReadError&) {
        // On damage the slot keeps its earlier list, and only the log records the failure.
        LOG_ERROR(L"Damaged item file '" + path + L"'", E_FAIL);
    }
}

bool SSceneSlot::SaveItemObjects() const {
    plat::BinaryWriter ar;
    SerializeItemObjects(ar);
    const std::wstring path = ScenePath(name, L"00.Items.bin");
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size());
}

void SSceneSlot::PlaceItemObjects() {
    // Puts each item object back into the sector lists. The slot's list keeps holding them.
    for (CGameObj* o : itemObjects)
        AddObjectToScene(o);
}

void SSceneSlot::RemoveItemObject(CGameObj* object) {
    // Removes the object from the list only; it is not destroyed here.
    std::erase(itemObjects, object);
}

// itemObjects is emptied before the objects go through RemoveObjectFromScene, so the slot no
// longer lists any of them.
void SSceneSlot::ClearItemObjects() {
    std::vector<CGameObj*> objects;
    objects.swap(itemObjects);
    for (CGameObj* o : objects)
        RemoveObjectFromScene(o, true);
}

namespace {
// The objects are only erased from the lists, not destroyed: the slots' item lists hold them.
void TakeItemObjectsOutOf(CTerrain* terrain) {
    if (!terrain) return;
    for (CSectorObjects* list : terrain->sortedLists)
        if (list) std::erase_if(list->objects, [](CGameObj* o) { return o->IsItemObject(); });
}
} // namespace

void ClearAllItemObjects() {
    // Every loaded scene's lists, not only the current one's: a scene kept loaded beside it (the town
    // during a battle elsewhere) has its lying items in its own sectors, which would keep them after
    // they are destroyed here.
    TakeItemObjectsOutOfSectors();
    for (SSceneSlot& slot : g_SceneSlots) {
        // Slots are used from the front, so the first free name ends the loop, as it does in
        // FindSceneSlot.
        if (slot.name.empty()) break;
        TakeItemObjectsOutOf(slot.terrain.get());
        slot.ClearItemObjects();
    }
}

void TakeItemObjectsOutOfSectors() {
    TakeItemObjectsOutOf(g_CurrentTerrain);
}

void DestroyStaticObjects() {
    // The collision octree is emptied as a whole and the animated list is cleared, because both
    // can still point at the destroyed objects.
    DestroySectorObjectsIf([](CGameObj* o) { return o->kind == kObjStatic || o->kind == kObjEffect; });
    g_CollOctree.ClearAll();
    g_AnimatedObjects.clear();
    g_AnimatedObjects.shrink_to_fit();
}

void DestroySectorObjects() {
    // Destroys everything except persons, then trims each list and resets its drawRoot now that
    // the objects are gone.
    DestroySectorObjectsIf([](CGameObj* o) { return o->kind != kObjPerson; });
    if (g_CurrentTerrain)
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            if (list) {
                list->objects.shrink_to_fit();
                list->drawRoot = nullptr;
            }
    g_CollOctree.ClearAll();
}

// ---- emitters ----------------------------------------------------------------------------------------

bool SSceneSlot::LoadEmitters(const std::wstring& fileName) {
    ClearEmitters();
    const std::wstring path = ScenePath(name, fileName);
    std::vector<uint8_t> bytes;
    // ClearEmitters has already run, so a missing file leaves the slot without emitters and
    // returns false.
    if (!DataFileExists(path) || !LoadDataFile(path, bytes)) return false;
    // Every record is read before any emitter enters the scene: a damaged file adds none.
    std::vector<CGameObj*> loaded;
    try {
        plat::BinaryReader ar(bytes);
        const int32_t version = ar.I32();
        const uint32_t count = ar.ReadCount(version <= 1 ? 28 : 32);
        for (uint32_t i = 0; i < count; ++i) {
            SMover t;
            if (version <= 1)
                t.SerializeOld(ar);
            else
                t.Serialize(ar);
            const float objSize = ar.F32();
            CParticleEmitter* emitter = CreateEmitter(L"", t.position.x, t.position.y, t.position.z, t.pitch,
                                                      t.yaw, t.roll, objSize, g_CurrentSceneName);
            // A failed create throws, which destroys every emitter read so far and rejects the
            // whole file.
            if (!emitter) ar.Fail("emitter not created");
            // The emitter is listed before its record is read, so a damaged record destroys it
            // together with the rest.
            loaded.push_back(emitter);
            emitter->Serialize(ar);
        }
    } catch (const plat::ReadError&) {
        DestroyAll(loaded);
        LOG_ERROR(L"Damaged emitter file '" + path + L"'", E_FAIL);
        return false;
    }
    for (CGameObj*& o : loaded)
        if (!AddObjectToScene(o)) DestroyGameObj(o);
    return true;
}

void SSceneSlot::ClearEmitters() {
    if (g_CurrentTerrain)
        for (CSectorObjects* list : g_CurrentTerrain->sortedLists)
            if (list) std::erase_if(list->objects, [](CGameObj* o) { return o->kind == kObjEmitter; });
    DestroyAll(emitters);
    emitters.shrink_to_fit();
}

bool SSceneSlot::SaveEmitters(const std::wstring& fileName) const {
    std::vector<const CParticleEmitter*> stored;
    for (const CGameObj* o : emitters)
        if (const auto* e = dynamic_cast<const CParticleEmitter*>(o)) stored.push_back(e);
    plat::BinaryWriter ar;
    ar.I32(kEmitterFileVersion);
    ar.I32(static_cast<int32_t>(stored.size()));
    for (const CParticleEmitter* e : stored) {
        e->transform.Serialize(ar);
        ar.F32(e->size);
        e->Serialize(ar);
    }
    const std::wstring path = ScenePath(name, fileName);
    return plat::fs::WriteFileAtomic(path, ar.Buffer().data(), ar.Buffer().size());
}

// ---- editor operations -------------------------------------------------------------------------------

int32_t MarkObjectsInRect(float x1, float z1, float x2, float z2) {
    // Orders the corners. For example, (10, 5) and (2, 8) give x from 2 to 10 and z from 5 to 8;
    // height is not tested.
    if (x1 > x2) std::swap(x1, x2);
    if (z1 > z2) std::swap(z1, z2);
    int32_t marked = 0;
    for (CGameObj* o : DistinctSectorObjects()) {
        const SVec3& p = o->transform.position;
        // Each object's mark is overwritten, so objects outside the rectangle lose an earlier
        // mark.
        o->marked = p.x >= x1 && p.x <= x2 && p.z >= z1 && p.z <= z2 ? 1 : 0;
        marked += o->marked;
    }
    return marked;
}

int32_t RemoveMarkedObjects() {
    int32_t removed = 0;
    // The snapshot is taken before any removal, so removing objects does not disturb the walk over
    // the sector lists.
    for (CGameObj* o : DistinctSectorObjects())
        if (o->marked) {
            RemoveObjectFromScene(o, false);
            ++removed;
        }
    return removed;
}

void MoveAllSceneObjects(float dx, float dy, float dz) {
    for (CGameObj* o : DistinctSectorObjects()) {
        const SVec3& p = o->transform.position;
        o->SetPosition(p.x + dx, p.y + dy, p.z + dz);
        o->UpdateWorldMatrix();
    }
}

namespace {

// Depth-first search that collects gameobj elements at any depth, including ones nested inside
// another gameobj.
void CollectXmlGameObjects(CXmlElement& element, std::vector<CXmlElement*>& out) {
    for (CXmlElement* child : element.children) {
        if (!child) continue;
        if (child->name == L"gameobj") out.push_back(child);
        CollectXmlGameObjects(*child, out);
    }
}

// Scene scripts run as the game's other one-off scripts do.
constexpr int32_t kSceneScriptTimeSlice = 16;
constexpr int32_t kSceneScriptStack = 4096;

// Gives the fallback when the attribute is missing or GetAttributeInt does not return S_OK.
int32_t XmlIntOr(const CXmlElement& element, const wchar_t* attribute, int32_t fallback) {
    int32_t value = fallback;
    return element.GetAttributeInt(attribute, value) == S_OK ? value : fallback;
}

} // namespace

int32_t ImportObjectsFromXml(const std::wstring& path) {
    CXmlElement root;
    std::wstring error;
    if (!root.LoadFile(path, error)) {
        LOG_ERROR(L"Unable to import objects from '" + path + L"': " + error, E_FAIL);
        return -1;
    }
    std::vector<CXmlElement*> records;
    CollectXmlGameObjects(root, records);
    constexpr float kImportDegToRad = 0.017453292f;
    int32_t placed = 0;
    for (const CXmlElement* e : records) {
        std::wstring name;
        e->GetAttribute(L"name", name);
        // A name that would lead out of kImportedObjectFolder is logged and skipped.
        const std::optional<std::wstring> model = plat::fs::JoinInside(kImportedObjectFolder, name);
        if (!model) {
            LOG_ERROR(L"Imported object name leaves its folder: '" + name + L"'", E_FAIL);
            continue;
        }
        // Position, angles and height are read as whole numbers. The angles are in degrees and the
        // height defaults to 1.
        CGameObj* o =
            CreateGameObj(*model, float(XmlIntOr(*e, L"x", 0)), float(XmlIntOr(*e, L"y", 0)),
                          float(XmlIntOr(*e, L"z", 0)), float(XmlIntOr(*e, L"rotx", 0)) * kImportDegToRad,
                          float(XmlIntOr(*e, L"roty", 0)) * kImportDegToRad,
                          float(XmlIntOr(*e, L"rotz", 0)) * kImportDegToRad,
                          float(XmlIntOr(*e, L"height", 1)), g_CurrentSceneName, kObjStatic);
        if (!o) continue;
        if (!AddObjectToScene(o)) {
            DestroyGameObj(o);
            continue;
        }
        o->Allocate();
        ++placed;
    }
    // The managed meshes are loaded once, after all records are placed. -1 is returned only when
    // the file itself fails to load.
    g_ManagedMeshes.LoadAll();
    return placed;
}

bool RunSceneScriptFunction(const std::wstring& file, const std::wstring& function) {
    // The script file must lie inside the current scene's folder; any other path returns false
    // without compiling.
    const std::optional<std::wstring> path = plat::fs::JoinInside(ScenePath(g_CurrentSceneName, L""), file);
    if (!path) return false;
    const int32_t thread = g_ScriptVM.CompileFileAndLoad(*path, kSceneScriptTimeSlice, kSceneScriptStack);
    if (thread < 0) return false;
    const bool called = g_ScriptVM.CallFunction(thread, function) != 0;
    // The thread is unloaded whether or not the call succeeded, and only a nonzero result from
    // CallFunction gives true.
    g_ScriptVM.UnloadThread(thread);
    return called;
}
