/*
 * Builds persons from the template table and keeps every constructed person in a static live list:
 * the constructor adds it and the destructor removes it. Create sets a person up from a template
 * without taking resources. Allocate and Free then take and give back cached skin textures, meshes
 * and animation slots, guarded by holdsResources_ so the caches' counts stay balanced. The two
 * Serialize overloads read and write the versioned person record in the same field order, with
 * AfterRecord around the AI block. Reading accepts older layouts field by field.
 */
#include "game/persons/Person.h"

#include "engine/core/Html.h"
#include "engine/core/Utils.h"
#include "engine/gfx/ManagedAnims.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedTextures.h"
#include "game/persons/Missile.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Scene.h"
#include "platform/Text.h"

#include <algorithm>
#include <cstdio>

// A nonzero value makes AfterRecord leave the AI's route timer, route step and position as the
// record gave them.
int32_t g_SaveLoadMode = 0;
// Changes only when holdsResources_ flips, so repeated Allocate or Free calls do not skew it.
int32_t g_AllocatedPersons = 0;
void (*g_pfnInventorySetHero)(CPerson* person) = nullptr;

namespace {

// Passed to Create as the object size; CreatePerson then replaces size with a random scale.
constexpr float kDefaultPersonSize = 1.7f;
// Written to shadowPosition after Allocate and a shadow release, standing for a shadow mesh built
// nowhere near the person.
constexpr float kShadowUnbuilt = 10000.0f;

// Every person alive, wherever it is held: the all-persons list, a battle's summoned creatures (which
// never join that list), a placeholder of the arena's layout. The device reset reaches their shadows here.
std::vector<CPerson*>& LivePersons() {
    static std::vector<CPerson*> persons;
    return persons;
}

// Strips the extension only when the last dot follows the last separator: "hero.x" gives "hero",
// but "..\\a.b\\hero" is returned unchanged.
std::wstring PersonPathStem(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L"\\/");
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// The address is cut to its low 32 bits and printed as 8 hex digits, followed by the name and the
// object id.
std::wstring PersonLogLine(const wchar_t* what, const CPerson* person) {
    wchar_t address[32];
    std::swprintf(address, 32, L"%08llx",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(person) & 0xFFFFFFFFull));
    return std::wstring(what) + address + L" " + person->GetName() + L" ID: " +
           std::to_wstring(person->objectId);
}

} // namespace

// ---- construction ------------------------------------------------------------------------------------

CPerson::CPerson() {
    kind = kObjPerson;
    // -1 marks a slot as not held, so Free releases nothing for it.
    heldAnimSlots_.fill(-1);
    skinTextures.fill(-1);
    animSet.shadowSize = 1.0f;
    SetHeadLookDefaults();
    // Registered at construction, so the device reset also reaches persons that never join
    // g_AllPersons.
    LivePersons().push_back(this);
}

CPerson::~CPerson() {
    std::vector<CPerson*>& live = LivePersons();
    // Searches from the back, then moves the last entry into the hole; the list's order is not
    // kept.
    if (const auto it = std::find(live.rbegin(), live.rend(), this); it != live.rend()) {
        *it = live.back();
        live.pop_back();
    }
    // The equipment pointers point into the inventory, which the rules block destroys after us.
    ClearEquipSlots();
    // Both are not owned; they are cleared so nothing reads them through this person afterwards.
    actionTarget = nullptr;
    actionItem = nullptr;
    // No missile may reach or act for a person that is gone.
    g_Missiles.RemoveForPerson(this);
}

void CPerson::SetHeadLookDefaults() {
    animSet.headWaitMin = 5.0f;
    animSet.headWaitMax = 10.0f;
    animSet.headYawMin = -25.0f;
    animSet.headYawMax = 25.0f;
    std::fill(std::begin(headRotation), std::end(headRotation), 0.0f);
    std::fill(std::begin(headLook), std::end(headLook), 0.0f);
    headLook[kLookTurnSpeed] = 5000.0f;
}

const SPersonDef* CPerson::GetTemplate() const {
    // Null for any index outside the table, including the -1 of a person never created.
    return templateIndex >= 0 && templateIndex < kPersonTemplateCount
               ? &g_PersonDefs[static_cast<size_t>(templateIndex)]
               : nullptr;
}

std::wstring CPerson::GetName() const {
    if (!customName.empty()) return customName;
    const SPersonDef* def = GetTemplate();
    return def ? def->name : std::wstring();
}

void CPerson::SetProvision(float value) {
    // Out-of-range values are pinned, e.g. 120 becomes 100 and -5 becomes 0.
    provision = std::clamp(value, 0.0f, 100.0f);
}

std::wstring CPerson::TemplateModelPath(int32_t templateId) {
    if (templateId < 0 || templateId >= kPersonTemplateCount) return std::wstring();
    return L"..\\data\\1Persons\\" + PersonPathStem(g_PersonDefs[static_cast<size_t>(templateId)].modelName);
}

void CPerson::LoadAnimSet() {
    LoadModelAnimSet(animSet, name);
}

HRESULT CPerson::SaveAnimSet() {
    return SaveModelAnimSet(animSet, name);
}

HRESULT CPerson::Create(int32_t templateId, float x, float y, float z, float yaw, float objSize) {
    // An out-of-range id silently becomes template 0 here; only CreatePerson logs it.
    if (templateId < 0 || templateId >= kPersonTemplateCount) templateId = 0;
    const SPersonDef& def = g_PersonDefs[static_cast<size_t>(templateId)];
    templateIndex = templateId;
    // The equipment pointers point into the inventory, so they are dropped before the inventory is
    // emptied.
    ClearEquipSlots();
    inventory.RemoveAllChildren();
    scriptFile = def.scriptText;
    const HRESULT hr =
        InitFromName(TemplateModelPath(templateId), x, y, z, 0.0f, yaw, 0.0f, objSize, kObjPerson);
    // On failure the template index and script text have already been changed.
    if (Failed(hr)) return hr;
    initialTransform.position = {x, y, z};
    initialTransform.yaw = yaw;
    initialTransform.UpdateMatrix();
    LoadAnimSet();
    animSet.SetAnimation(kAnimStand, false);
    stats.InitFromTemplate(def);
    RecomputeStats();
    return 0;
}

CPerson* CreatePerson(int32_t templateId, int32_t objectId, float x, float z, float yaw,
                      const std::wstring& sceneName) {
    // A template with an empty model name is also refused and replaced by template 0.
    if (templateId < 0 || templateId >= kPersonTemplateCount ||
        g_PersonDefs[static_cast<size_t>(templateId)].modelName.empty()) {
        LOG_ERROR(L"Can't create person. It have wrong template_id", E_FAIL);
        templateId = 0;
    }
    const SPersonDef& def = g_PersonDefs[static_cast<size_t>(templateId)];
    auto person = std::make_unique<CPerson>();
    // The person is created at height 0; on failure the unique_ptr deletes it and the destructor
    // takes it off the live list.
    if (Failed(person->Create(templateId, x, 0.0f, z, yaw, kDefaultPersonSize))) return nullptr;
    person->sceneName = sceneName;
    person->objectId = objectId;
    float low = def.scaleMin, high = def.scaleMax;
    // Written as !(x > 0) so zero, negative or NaN bounds fall back to the model's spare floats as
    // the scale range.
    if (!(low > 0.0f) || !(high > 0.0f)) {
        low = person->model.spareFloatA;
        high = person->model.spareFloatB;
    }
    person->size = RandomFloat(low, high);
    // The matrix is rebuilt after size changes, so the random scale shows from the first frame.
    person->UpdateWorldMatrix();
    g_AllPersons.push_back(person.get());
    // The raw pointer is already in g_AllPersons before the unique_ptr lets go of it.
    return person.release();
}

void ReleaseEveryPersonShadow() {
    for (CPerson* p : LivePersons()) {
        p->shadowTexture.reset();
        p->shadowMesh.reset();
        p->shadowPosition = {kShadowUnbuilt, kShadowUnbuilt, kShadowUnbuilt};
    }
}

const std::vector<CPerson*>& EveryLivePerson() {
    return LivePersons();
}

int32_t FindFreePersonId() {
    // An empty list has always started at 21.
    if (g_AllPersons.empty()) return kFirstFreePersonId + 1;
    // Walks of the list raise the candidate past every person holding it; ids that follow one another
    // in list order go in one walk. The walks end when one raises nothing, after at most one per person;
    // when every walk raised it, one more is added. The answer is always free, not always the smallest.
    int32_t candidate = kFirstFreePersonId;
    // Example: ids 20 and 21 in list order; the first walk raises 20 to 22, the second raises
    // nothing, so 22 is returned.
    for (size_t pass = 0; pass < g_AllPersons.size(); ++pass) {
        bool raised = false;
        for (const CPerson* p : g_AllPersons)
            if (p->objectId == candidate) {
                ++candidate;
                raised = true;
            }
        if (!raised) return candidate;
    }
    return candidate + 1;
}

// ---- resources ---------------------------------------------------------------------------------------

void CPerson::Allocate() {
    LOG_GRAY(PersonLogLine(L"ALLOCATED: ", this));
    // Makes the first pose after allocation update the whole skin.
    poseRefresh = 255;
    const SPersonDef* def = GetTemplate();
    // The cache references are taken only once; a second Allocate skips to the trails and
    // equipment.
    if (!holdsResources_) {
        holdsResources_ = true;
        // Skin textures load from the model's folder; an empty name keeps slot -1.
        const std::wstring folder = PathDirectory(name);
        for (int i = 0; i < kSkinTextureCount; ++i) {
            const std::wstring skin = def ? def->skinTexture[i] : std::wstring();
            skinTextures[static_cast<size_t>(i)] =
                skin.empty() ? -1 : g_ManagedTextures.Load(folder + skin, TextureLoadPlain);
        }
        CGameObj::Allocate();
        ++g_AllocatedPersons;
        for (size_t i = 0; i < animSet.slots.size(); ++i) {
            // The slots are recorded as they are now, so Free releases these even if the set is
            // reloaded later.
            heldAnimSlots_[i] = animSet.slots[i].cacheSlot;
            if (heldAnimSlots_[i] >= 0) g_ManagedAnims.AddRef(heldAnimSlots_[i]);
        }
    }
    // Trails, equipment and the shadow position are redone on every call, whether or not resources
    // were already held.
    if (!trail1) trail1 = std::make_unique<CTrail>();
    if (def && def->canWield && !trail2) trail2 = std::make_unique<CTrail>();
    RefreshEquipSlots();
    shadowPosition = {kShadowUnbuilt, kShadowUnbuilt, kShadowUnbuilt};
}

void CPerson::Free() {
    // Trails, the skinned copy and the shadow objects are dropped even when nothing was allocated;
    // the reference-counted parts only when something was.
    ClearEquipSlots();
    LOG_GRAY(PersonLogLine(L"FREED: ", this));
    skinnedCopy.reset();
    shadowTexture.reset();
    shadowMesh.reset();
    trail1.reset();
    trail2.reset();
    if (!holdsResources_) return;
    holdsResources_ = false;
    // The slot numbers stay: a texture slot keeps its name for the whole run.
    for (int32_t slot : skinTextures)
        if (slot >= 0) g_ManagedTextures.Release(slot);
    CGameObj::Free();
    --g_AllocatedPersons;
    for (int32_t& slot : heldAnimSlots_) {
        if (slot >= 0) g_ManagedAnims.Release(slot);
        // Reset to -1 so a later Free cannot release the slot twice.
        slot = -1;
    }
}

void CPerson::ApplyTemplate(int32_t templateId) {
    if (templateId < 0 || templateId >= kPersonTemplateCount) return;
    // The old model's cache references go back before name changes; Allocate then takes the new
    // model's.
    Free();
    templateIndex = templateId;
    name = TemplateModelPath(templateId);
    // The new model's meshes replace every slot of the old one's.
    lodMeshes.fill(-1);
    LoadModelFile();
    LoadAnimSet();
    animSet.SetAnimation(kAnimStand, false);
    stats.InitFromTemplate(g_PersonDefs[static_cast<size_t>(templateId)]);
    RecomputeStats();
    Allocate();
    g_ManagedMeshes.LoadAll();
    RefreshEquipSlots();
}

// ---- the person record -------------------------------------------------------------------------------

void CPerson::Store(plat::BinaryWriter& ar) {
    Serialize(ar);
}

void CPerson::Load(plat::BinaryReader& ar, const std::wstring& scene) {
    Serialize(ar);
    // An empty scene name keeps the current sceneName.
    if (!scene.empty()) sceneName = scene;
}

void CPerson::Serialize(plat::BinaryWriter& ar) {
    // The writer's order must match the reader's field for field, or every later field is misread.
    ar.I32(kPersonRecordVersion);
    ar.I32(templateIndex);
    ar.I32(objectId);
    ar.I32(partySlot);
    ar.String(customName);
    ar.F32(provision);
    ar.I32(formationRow);
    ar.I32(formationColumn);
    inventory.Serialize(ar);
    stats.Serialize(ar);
    CGameObj::Serialize(ar);
    // The set is reloaded from its model before its state is written, as the reader does before
    // reading it.
    LoadAnimSet();
    animSet.SerializeState(ar);
    trader.Serialize(ar);
    ar.String(scriptFile);
    // Runs in both directions; when writing, an unset home position is filled in before the AI
    // block is stored.
    AfterRecord(false);
    ai.Serialize(ar);
    AfterRecord(true);
}

void CPerson::Serialize(plat::BinaryReader& ar) {
    const int32_t version = ar.I32();
    if (version < kOldestPersonRecordVersion || version > kPersonRecordVersion) {
        // An old record's layout is unknown: nothing after it could be read in step.
        LOG_ERROR(L"Person record version " + std::to_wstring(version) + L" cannot be read\n", E_FAIL);
        // Fail throws plat::ReadError, so reading stops here and no later field is read.
        ar.Fail("person record version out of range");
    }
    const int32_t readTemplate = ar.I32();
    if (readTemplate < 0 || readTemplate >= kPersonTemplateCount) ar.Fail("person template out of range");
    templateIndex = readTemplate;
    // Records older than 34 carry no id, so the current objectId stays.
    if (version >= 34) objectId = ar.I32();
    partySlot = ar.I32();
    customName = ar.String();
    provision = ar.F32();
    formationRow = ar.I32();
    // Before 33 the column stays as it was; only version 31 holds one extra integer, read and
    // dropped.
    if (version >= 33) formationColumn = ar.I32();
    if (version == 31) ar.I32();
    ClearEquipSlots();
    inventory.Serialize(ar);
    stats.Serialize(ar);
    // The base object is read with the template just read.
    CGameObj::Serialize(ar, templateIndex);
    LoadAnimSet();
    // Example: a version 35 record takes the old animation state layout.
    if (version >= 36)
        animSet.SerializeState(ar);
    else
        animSet.SerializeStateOld(ar);
    trader.Serialize(ar);
    scriptFile = ar.String();
    AfterRecord(false);
    ai.Serialize(ar);
    AfterRecord(true);
    // Equipment pointers are rebuilt only after the inventory they point into has been read.
    RefreshEquipSlots();
    // Runs after scriptFile is read, since it merges into that text.
    BuildScript();
}

void CPerson::AfterRecord(bool afterAi) {
    if (!afterAi) {
        // With no home set, the current position becomes home, facing rotation zero.
        if (ai.homePosSet == 0) {
            ai.homePos = transform.position;
            ai.homeRot = {0.0f, 0.0f, 0.0f};
        }
        return;
    }
    // Only waypoint and animation modes restart, and only outside a save game read or write.
    if ((ai.mode != kAIWaypoint && ai.mode != kAIAnimation) || g_SaveLoadMode != 0) return;
    ai.elapsed = 0.0f;
    ai.routeStep = ai.routeFirst;
    if (ai.mode == kAIWaypoint && ai.routeFirst >= 0 &&
        ai.routeFirst < static_cast<int32_t>(ai.waypoints.size())) {
        const SVec3 p = ai.waypoints[static_cast<size_t>(ai.routeFirst)].pos;
        // Waypoint mode snaps to the first waypoint at ground height 0; an out-of-range first
        // index leaves the person where it is.
        SetPosition(p.x, 0.0f, p.z);
        UpdateWorldMatrix();
        transform.changed = 1;
    }
}

// ---- party slots -------------------------------------------------------------------------------------

void RenumberPartySlots() {
    // Example: after a member leaves a party of 3, the remaining two get slots 0 and 1.
    for (size_t i = 0; i < g_Party.size(); ++i)
        g_Party[i]->partySlot = static_cast<int32_t>(i);
}
