/*
 * Game objects: each one loads a model description by name, turns its level-of-detail mesh names
 * into mesh table indices, and builds a world matrix each frame from its animation, its item's
 * ground pose, camera facing and a scale fitted to the mesh. It then picks a detail level, tests
 * visibility and rays, and draws itself with its colour constants. A record reader takes in every
 * field before it touches the object, then rebuilds the object through InitFromName. The global id
 * counter is shared by new and loaded objects. Objects come from CreateGameObj or CreateItemObject
 * as raw pointers and go back through DestroyGameObj.
 */
#include "game/world/GameObj.h"

#include "engine/core/Collision.h"
#include "engine/core/Cylinder.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "engine/core/Math.h"
#include "engine/effects/EffectInstance.h"
#include "engine/effects/LeafCards.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/ManagedResources.h"
#include "engine/gfx/Material.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "game/core/Globals.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/persons/PersonTemplates.h"
#include "game/world/Camera.h"
#include "platform/Text.h"

#include <cmath>
#include <cstdint>

int32_t g_NextObjectId = kFirstObjectId;

// Moves the counter just past a loaded id: with the counter at 300, id 500 makes it 501, while id
// 120 leaves it at 300.
void NoteLoadedObjectId(int32_t id) {
    // A hostile file can name the largest id; the counter then stays at the top instead of wrapping.
    if (id >= g_NextObjectId) g_NextObjectId = id < INT32_MAX ? id + 1 : INT32_MAX;
}

namespace {

constexpr float kDegToRad = 0.017453292f;

// Cuts from the last dot, unless that dot belongs to a folder name before the last backslash:
// "x\tree.mesh" gives "x\tree", but "a.b\c" is returned whole.
std::wstring StripExtension(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    const size_t slash = path.find_last_of(L'\\');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return path;
    return path.substr(0, dot);
}

// Only red, green and blue are offset; the fourth component passes through unchanged.
std::array<float, 4> AddRgb(std::array<float, 4> c, float r, float g, float b) {
    c[0] += r;
    c[1] += g;
    c[2] += b;
    return c;
}

// Copies of vertex-shader constants 45 and 46 as last sent by any object.
SVSConstantCopy g_ObjColorConstant45(45), g_ObjColorConstant46(46);

} // namespace

// These two copies are not in the anonymous namespace, so other files can link to them.
SVSConstantCopy g_ObjColorConstant44(44), g_ColorConstant87(87);

// The folder part keeps its trailing backslash ("a\b\c" gives "a\b\"), and it is empty when there
// is no backslash.
std::wstring PathDirectory(const std::wstring& path) {
    const size_t i = path.find_last_of(L'\\');
    return i == std::wstring::npos ? std::wstring() : path.substr(0, i + 1);
}

std::wstring PathFileName(const std::wstring& path) {
    const size_t i = path.find_last_of(L'\\');
    return i == std::wstring::npos ? path : path.substr(i + 1);
}

// ---- animation ---------------------------------------------------------------------------------------

void SObjectAnim::Evaluate(SMatrix& translation, SMatrix& rotation) {
    // Six channels: 0 to 2 are angles in degrees (pitch, yaw, roll, by their use below) and 3 to 5
    // are offsets. Each channel has its maximum at ranges[2c] and its minimum at ranges[2c+1].
    // Modes 1 and 3 wrap, mode 2 bounces, and any other mode outputs 0 without touching the stored
    // value.
    float out[6] = {};
    for (int c = 0; c < 6; ++c) {
        float& v = values[static_cast<size_t>(c)];
        const float speed = speeds[static_cast<size_t>(c)];
        const float maximum = ranges[static_cast<size_t>(2 * c)];
        const float minimum = ranges[static_cast<size_t>(2 * c + 1)];
        switch (modes[static_cast<size_t>(c)]) {
        case 1:
        case 3:
            v += g_FrameTime * speed;
            // Wraps past the maximum. With max 360, min 0 and v 358, a step of 5 gives 363 and
            // then 3. Only one span is removed per frame.
            if (v > maximum) v = v - maximum + minimum;
            if (v < minimum) v = maximum - (minimum - v);
            // Mode 3 wraps like mode 1 but sends the negated value out, so the stored value still
            // climbs.
            out[c] = modes[static_cast<size_t>(c)] == 3 ? -v : v;
            break;
        case 2: {
            float& dir = DirectionOf(c);
            v += speed * dir * g_FrameTime;
            // Bouncing: with max 10, v 9, dir 1, speed 4 and a frame of 0.5, v reaches 11, is
            // clamped to 10 and dir becomes -1.
            if (v > maximum) {
                v = maximum;
                dir = -dir;
            }
            if (v < minimum) {
                v = minimum;
                dir = -dir;
            }
            out[c] = v;
            break;
        }
        default:
            out[c] = 0.0f;
            break;
        }
    }
    translation = MatrixTranslation(out[3], out[4], out[5]);
    // Channel 1 feeds yaw, 0 pitch and 2 roll, matching the yaw-pitch-roll argument order.
    rotation = MatrixRotationYawPitchRoll(out[1] * kDegToRad, out[0] * kDegToRad, out[2] * kDegToRad);
}

void SObjectAnim::Serialize(plat::BinaryWriter& ar) const {
    ar.I32(kVersion);
    ar.U8(enabled);
    for (float f : values)
        ar.F32(f);
    for (float f : speeds)
        ar.F32(f);
    for (float f : ranges)
        ar.F32(f);
    for (int32_t m : modes)
        ar.I32(m);
    for (float f : directions)
        ar.F32(f);
}

// Records older than version 5 carry no enabled byte, so the current flag stays. The arrays follow
// in the same order the writer uses.
void SObjectAnim::Serialize(plat::BinaryReader& ar) {
    const int32_t v = ar.I32();
    if (v >= 5) enabled = ar.U8();
    for (float& f : values)
        f = ar.F32();
    for (float& f : speeds)
        f = ar.F32();
    for (float& f : ranges)
        f = ar.F32();
    for (int32_t& m : modes)
        m = ar.I32();
    for (float& f : directions)
        f = ar.F32();
}

// ---- construction ------------------------------------------------------------------------------------

CGameObj::CGameObj() {
    Reset();
}

// The effect and item are released before Reset runs.
CGameObj::~CGameObj() {
    effect.reset();
    item.reset();
    Reset();
    liveMarker = 0;
}

// Clears only the detail levels, the item and the draw links. Name, transform, model and effect
// survive. A -1 mesh slot marks it unused for SelectLod and IsVisible.
void CGameObj::Reset() {
    lodIndex = 0;
    cameraDistance = 0.0f;
    lodDistances.fill(0.0f);
    lodMeshes.fill(-1);
    lodCount = 0;
    item.reset();
    availability = spareValue = 0;
    drawLinks[0] = drawLinks[1] = nullptr;
}

// Each setter rebuilds the transform matrix straight away, so the position and the matrix never
// disagree.
void CGameObj::SetPosition(float x, float y, float z) {
    transform.position = {x, y, z};
    transform.UpdateMatrix();
}

void CGameObj::SetRotation(float pitch, float yaw, float roll) {
    transform.pitch = pitch;
    transform.yaw = yaw;
    transform.roll = roll;
    transform.UpdateMatrix();
}

bool CGameObj::IsItemObject() const {
    return kind == kObjStatic && item && item->IsLive();
}

// Only the file name's prefix is tested, without case, so folders named that way do not count.
bool CGameObj::IsTreeName() const {
    const std::wstring file = PathFileName(name);
    return plat::StartsWithNoCase(file, L"Tree") || plat::StartsWithNoCase(file, L"Strom") ||
           plat::StartsWithNoCase(file, L"Ker");
}

HRESULT CGameObj::InitFromName(const std::wstring& objName, float x, float y, float z, float pitch, float yaw,
                               float roll, float objSize, int32_t objKind) {
    name = objName;
    // Each new object takes the next id. Once the counter reaches INT32_MAX it stops rising and
    // later objects share that id.
    objectId = g_NextObjectId;
    if (g_NextObjectId < INT32_MAX) ++g_NextObjectId;
    size = objSize;
    kind = objKind;
    // Reset comes after kind and size are set and clears the item, so callers attach an item only
    // after this returns.
    Reset();
    SetPosition(x, y, z);
    SetRotation(pitch, yaw, roll);
    if (!plat::EqualsNoCase(name, L"camera") && !plat::EqualsNoCase(name, L"emitter")) {
        // The "camera" and "emitter" names load no model. When loading fails the function returns
        // here and skips the name flags, leaves and effect, although the id is already taken.
        const HRESULT hr = LoadModelFile();
        if (Failed(hr)) return hr;
    }
    // Name words: grass and flowers by file name (with case), water by its last folder (without case).
    const std::wstring file = PathFileName(name);
    // Grass is a case-sensitive match anywhere in the file name.
    grass = (file.find(L"trava") != std::wstring::npos || file.find(L"kvet") != std::wstring::npos) ? 1 : 0;
    const std::wstring dir = PathDirectory(name);
    std::wstring lastFolder;
    if (!dir.empty()) {
        // Drops the trailing backslash so PathFileName yields the last folder. "data\voda\lake"
        // tests "voda\lake" and becomes water, while a name with no folder tests "\lake" and never
        // matches.
        const std::wstring inner = dir.substr(0, dir.size() - 1);
        lastFolder = PathFileName(inner);
    }
    water = plat::StartsWithNoCase(lastFolder + L"\\" + file, L"voda") ? 1 : 0;
    if (IsTreeName() && DataFileExists(name + L".leaves")) {
        leaves = std::make_unique<CMeshTreeLeaves>();
        const std::wstring texture =
            model.leafTexture.empty() ? std::wstring() : PathDirectory(name) + model.leafTexture;
        // Leaves need both a tree-like name and a ".leaves" file next to the model; a failed
        // Create leaves the object without leaves.
        if (!leaves->Create(name + L".leaves", model.leafValue1, model.leafValue2, texture)) leaves.reset();
    }
    if (effectTemplate > 0 && !effect) effect = std::make_unique<CEffectInstance>();
    return 0;
}

HRESULT CGameObj::LoadModelFile() {
    const std::wstring file = name + L".obj_model";
    if (!g_ObjModelLibrary.GetModel(&model, file))
        return LOG_ERROR(L"UnableToOpenFile '" + file + L"'\n", E_FAIL);
    // Non-empty name slots are packed to the front: names in slots 0 and 2 fill lodMeshes[0] and
    // [1] with their distances. Slots past lodCount keep what they held before.
    lodCount = 0;
    const std::wstring folder = PathDirectory(name);
    for (int i = 0; i < CObjModel::kLodSlots; ++i) {
        if (model.lodMeshNames[static_cast<size_t>(i)].empty()) continue;
        lodMeshes[static_cast<size_t>(lodCount)] =
            g_ManagedMeshes.FindIndex(folder + model.lodMeshNames[static_cast<size_t>(i)] + L".mesh");
        lodDistances[static_cast<size_t>(lodCount)] = model.lodDistances[static_cast<size_t>(i)];
        ++lodCount;
    }
    return 0;
}

HRESULT CGameObj::SaveModelFile() {
    // Edits a copy, so the live model changes only after the file was written.
    CObjModel out = model;
    for (int i = 0; i < CObjModel::kLodSlots; ++i) {
        out.lodMeshNames[static_cast<size_t>(i)].clear();
        out.lodDistances[static_cast<size_t>(i)] = 0.0f;
    }
    for (int i = 0; i < lodCount; ++i) {
        out.lodMeshNames[static_cast<size_t>(i)] =
            StripExtension(g_ManagedMeshes.GetMeshName(lodMeshes[static_cast<size_t>(i)]));
        out.lodDistances[static_cast<size_t>(i)] = lodDistances[static_cast<size_t>(i)];
    }
    if (Failed(out.Save(name + L".obj_model")))
        return LOG_ERROR(L"UnableToWriteFile '" + name + L".obj_model'\n", E_FAIL);
    model = out;
    return 0;
}

bool CGameObj::Update() {
    // A positive period runs the timer: while it is at or under the period the value grows by the
    // frame time times 1000; once above, it drops by one period and does not advance that frame.
    // With period 500 and value 510 it goes to 10. The function always returns false.
    if (timerPeriod > 0.0f) {
        if (timerValue > timerPeriod)
            timerValue -= timerPeriod;
        else
            timerValue += g_FrameTime * 1000.0f;
    }
    return false;
}

// Reference counts go to all six slots, unused -1 slots included, and Free mirrors this exactly.
void CGameObj::Allocate() {
    for (int32_t m : lodMeshes)
        g_ManagedMeshes.AddRef(m);
}

void CGameObj::Free() {
    for (int32_t m : lodMeshes)
        g_ManagedMeshes.Release(m);
}

// ---- record ------------------------------------------------------------------------------------------

void CGameObj::Serialize(plat::BinaryWriter& ar) const {
    // The field order mirrors the reader's path for its newest versions. The id is written twice:
    // the reader discards the first copy and keeps the second.
    ar.I32(kRecordVersion);
    transform.Serialize(ar);
    ar.I32(objectId);
    ar.String(name);
    ar.F32(size);
    ar.I32(kind);
    ar.I32(objectId);
    ar.String(sceneName);
    ar.F32(timerPeriod);
    ar.F32(timerValue);
    ar.String(scriptFile);
    ar.String(spareText);
    ar.I16(effectTemplate);
    anim.Serialize(ar);
    ar.I32(triggerId);
    ar.U8(grass);
    ar.U8(water);
}

void CGameObj::Serialize(plat::BinaryReader& ar, int32_t personTemplate) {
    const int32_t v = ar.I32();
    SObjectTransform t;
    // Versions above 7 use the current transform layout, older ones the old one.
    if (v > 7)
        t.Serialize(ar);
    else
        t.SerializeOld(ar);
    if (v >= 7) ar.I32();
    std::wstring readName = ar.String();
    const float readSize = ar.F32();
    const int32_t readKind = ar.I32();
    // The kind says which class the object is (persons are taken as CPerson by it, emitters free their
    // particle buffers by it): a person reads only a person's record, any other object only what a
    // scene object file holds.
    const bool kindFits =
        kind == kObjPerson ? readKind == kObjPerson : readKind == kObjStatic || readKind == kObjEffect;
    if (!kindFits) ar.Fail("object record of a kind its object cannot be");
    const int32_t readId = ar.I32();
    // The skips step over fields that only older record versions contain, each by its version
    // range.
    if (v <= 13) ar.Skip(8);
    if (v >= 2 && v <= 13) ar.Skip(8);
    std::wstring readScene = ar.String();
    if (v >= 4 && v <= 10) ar.Skip(12);
    if (v == 10) ar.Skip(8);
    if (v >= 7 && v <= 10) ar.Skip(4);
    // Fields that an older record lacks keep the object's current values.
    float period = timerPeriod, value = timerValue;
    std::wstring script = scriptFile, spare = spareText;
    if (v >= 5) {
        period = ar.F32();
        value = ar.F32();
        script = ar.String();
        spare = ar.String();
    }
    int32_t effectId = v >= 8 ? ar.I16() : effectTemplate;
    SObjectAnim readAnim = anim;
    if (v >= 6) readAnim.Serialize(ar);
    const int32_t trigger = v >= 9 ? ar.I32() : triggerId;
    // Records up to version 6 end their common part with one byte that is discarded.
    if (v <= 6) ar.U8();
    const uint8_t readGrass = v >= 12 ? ar.U8() : grass;
    const uint8_t readWater = v >= 13 ? ar.U8() : water;

    // The whole record is read: only now does the object change.
    if (personTemplate >= 0 && personTemplate < kPersonTemplateCount &&
        !g_PersonDefs[static_cast<size_t>(personTemplate)].modelName.empty())
        readName = L"..\\data\\1Persons\\" +
                   StripExtension(g_PersonDefs[static_cast<size_t>(personTemplate)].modelName);
    InitFromName(readName, t.position.x, t.position.y, t.position.z, t.pitch, t.yaw, t.roll, readSize,
                 readKind);
    // InitFromName drew a fresh id from the counter; the record's id replaces it here, and the
    // counter stays advanced.
    objectId = readId;
    // New objects never share an id with a loaded one.
    NoteLoadedObjectId(readId);
    sceneName = readScene;
    timerPeriod = period;
    timerValue = value;
    scriptFile = script;
    spareText = spare;
    anim = readAnim;
    triggerId = trigger;
    // Older records keep the grass and water flags that InitFromName derived from the name.
    if (v >= 12) grass = readGrass;
    if (v >= 13) water = readWater;
    // Out-of-range template ids become 0, and SetEffectTemplate then removes any attached effect.
    if (effectId < 0 || effectId >= kEffectTemplateCount) effectId = 0;
    SetEffectTemplate(effectId);
}

// ---- per frame ---------------------------------------------------------------------------------------

CMesh* CGameObj::GetLodMesh() const {
    // Indexes outside the six slots give no mesh instead of reading past the array.
    if (lodIndex < 0 || lodIndex > 5) return nullptr;
    return g_ManagedMeshes.GetModel(lodMeshes[static_cast<size_t>(lodIndex)]);
}

const plat::mesh::Mesh* CGameObj::GetLodMeshInfo() const {
    const CMesh* m = GetLodMesh();
    return m ? m->systemMesh.get() : nullptr;
}

const CBoundingBox* CGameObj::GetLodBounds() const {
    const CMesh* m = GetLodMesh();
    return m ? &m->box : nullptr;
}

SMatrix CGameObj::PassWorldMatrix() const {
    // Render pass 2 draws the mirror image, so the world matrix is multiplied by the reflection
    // matrix there.
    return g_RenderPass == 2 ? worldMatrix * g_ReflectionMatrix : worldMatrix;
}

bool CGameObj::GetWorldBounds(CBoundingBox& box) const {
    const CBoundingBox* b = GetLodBounds();
    if (!b) return false;
    box = *b;
    box.Transform(PassWorldMatrix());
    return true;
}

// Uniform scale that makes the mesh height equal size times SizeFactor. Size 2, factor 1 and mesh
// height 4 give k = 0.5. A zero product or a zero mesh height gives no scaling.
SMatrix CGameObj::GetScaleMatrix() const {
    const CMesh* m = GetLodMesh();
    if (!m) return MatrixIdentity();
    const float s = size * SizeFactor();
    if (s == 0.0f || m->height == 0.0f) return MatrixIdentity();
    const float k = s / m->height;
    return MatrixScaling(k, k, k);
}

void CGameObj::UpdateWorldMatrix() {
    // In the product, animation rotation, item rotation, tilt, camera turn and scale stand before
    // transform.world; animation translation and item offset stand after it.
    SMatrix animTranslation = MatrixIdentity(), animRotation = MatrixIdentity();
    if (anim.enabled) anim.Evaluate(animTranslation, animRotation);
    SMatrix itemRotation = MatrixIdentity(), itemOffset = MatrixIdentity();
    if (IsItemObject()) {
        const SItemDef& def = g_ItemDefs[item->TypeIndex()];
        float p = def.groundRotation[0], y = def.groundRotation[1], r = def.groundRotation[2];
        if (def.groundSpin) {
            p += g_SpinAngle * def.groundSpinRate[0];
            y += g_SpinAngle * def.groundSpinRate[1];
            r += g_SpinAngle * def.groundSpinRate[2];
        }
        itemRotation = MatrixRotationYawPitchRoll(y * kDegToRad, p * kDegToRad, r * kDegToRad);
        itemOffset = MatrixTranslation(def.groundOffset[0], def.groundOffset[1], def.groundOffset[2]);
        // Item objects overwrite size with the item's ground scale every time the matrix is
        // rebuilt.
        size = def.groundScale;
    }
    SMatrix cameraTurn = MatrixIdentity();
    if (model.faceCamera) cameraTurn = MatrixRotationY(g_Camera.turnAngle);
    worldMatrix = animRotation * itemRotation * Tilt() * cameraTurn * GetScaleMatrix() * transform.world *
                  animTranslation * itemOffset;
}

void CGameObj::SelectLod() {
    // A camera distance of exactly -1 forces the first slot.
    if (cameraDistance == -1.0f) {
        lodIndex = 0;
        return;
    }
    // Each used slot covers the band from the previous used slot's distance up to its own,
    // including the top. With 50 and 150, a distance of 80 picks slot 1; 200 matches none and
    // lodIndex keeps its last value.
    float lower = 0.0f;
    for (int i = 0; i < 6; ++i) {
        if (lodMeshes[static_cast<size_t>(i)] == -1) continue;
        const float upper = lodDistances[static_cast<size_t>(i)];
        if (lower < cameraDistance && cameraDistance <= upper) {
            lodIndex = i;
            return;
        }
        lower = upper;
    }
}

bool CGameObj::IsVisible() {
    if (kind == kObjEmitter || kind == kObjEffect) {
        // Emitters and effects pass on a small sphere test, 14 units for template 89 and 1.5
        // otherwise. A miss falls through to the mesh test.
        const float radius = effectTemplate == 89 ? 14.0f : 1.5f;
        if (g_Camera.frustum.TestSphere(transform.position, radius)) return visible = 1, true;
    }
    visible = 0;
    if (lodIndex < 0 || lodIndex > 5 || lodMeshes[static_cast<size_t>(lodIndex)] == -1) return false;
    // Beyond the chosen slot's far distance the object is hidden.
    if (cameraDistance > lodDistances[static_cast<size_t>(lodIndex)]) return false;
    CBoundingBox box;
    // Without bounds the object counts as visible, whereas IsInFrustum counts it as outside.
    if (!GetWorldBounds(box)) {
        visible = 1;
        return true;
    }
    visible = g_Camera.frustum.TestCorners(box.worldCorners) ? 1 : 0;
    return visible != 0;
}

bool CGameObj::IsInFrustum() const {
    CBoundingBox box;
    if (!GetWorldBounds(box)) return false;
    return g_Camera.frustum.TestSphere(box.position, box.radius);
}

bool CGameObj::RayHit(const SVec3& origin, const SVec3& direction) const {
    CBoundingBox box;
    const bool haveBox = GetWorldBounds(box);
    // Persons are hit-tested as an upright cylinder centred on the box centre, with radius size
    // times the model's cylinder radius and height size.
    if (kind == kObjPerson) {
        if (!haveBox) return false;
        const SVec3 lo = Minimize(box.worldMin, box.worldMax), hi = Maximize(box.worldMin, box.worldMax);
        const SVec3 centre = (lo + hi) * 0.5f;
        return RayHitsCylinder(origin.x, origin.y, origin.z, direction.x, direction.y, direction.z, centre.x,
                               centre.y, centre.z, size * model.cylinderRadius, size);
    }
    if (!haveBox) return false;
    // Cheap tests come first: the bounding sphere, then the box. Item objects and meshes without
    // index or vertex data accept a box hit.
    if (!SphereBoundProbe(box.position, box.radius, origin, direction)) return false;
    if (!box.IntersectRay(origin, direction)) return false;
    if (IsItemObject()) return true;
    const CMesh* mesh = GetLodMesh();
    const SMeshView view = mesh ? mesh->GetMeshView() : SMeshView();
    if (!view.indices || !view.vertices) return true;
    SMatrix inverse;
    // The ray moves into model space: its origin as a point, its direction as a normal without
    // translation. A singular matrix counts as a miss.
    if (!MatrixInverse(inverse, PassWorldMatrix())) return false;
    const SVec3 o = TransformCoord(origin, inverse);
    const SVec3 d = TransformNormal(direction, inverse);
    return IntersectMesh(view, o, d);
}

void CGameObj::SetEffectTemplate(int32_t id) {
    if (id > 0) {
        if (!effect) effect = std::make_unique<CEffectInstance>();
        // Setting template 0 first makes SetTemplate(id) start from a reset template even when the
        // id is unchanged.
        effect->SetTemplate(0);
        effect->SetTemplate(id);
    } else {
        effect.reset();
    }
    // Stored in 16 bits; the record reader only passes ids below kEffectTemplateCount.
    effectTemplate = static_cast<int16_t>(id);
}

void CGameObj::UpdateAttachedEffect() {
    if (!effect) return;
    // The mesh is the effect owner only during this update and is cleared afterwards, so no later
    // effect sees this object's mesh.
    SetEffectOwner(GetLodMesh());
    effect->SetTemplate(effectTemplate);
    effect->Update(PassWorldMatrix(), true);
    SetEffectOwner(nullptr);
}

void CGameObj::FitSizeToMesh() {
    // Takes the height of the first detail level whose model is loaded. With none loaded, size
    // stays as it was.
    for (int i = 0; i < lodCount; ++i) {
        const CMesh* m = g_ManagedMeshes.GetModel(lodMeshes[static_cast<size_t>(i)]);
        if (m) {
            size = m->height;
            return;
        }
    }
}

void CGameObj::ApplyToLodMeshes(int32_t effectId) {
    for (int32_t idx : lodMeshes)
        if (CMesh* m = g_ManagedMeshes.GetModel(idx)) m->OverrideEffect(effectId);
}

void CGameObj::SetModelEffect(int32_t effectId) {
    // A value of -1 is only recorded: the meshes keep whatever override they already carry.
    model.effectOverride = effectId;
    if (effectId != -1) ApplyToLodMeshes(effectId);
}

HRESULT CGameObj::Render(int32_t pass) {
    // Marked as drawn even when the pass skips it or the mesh is missing.
    model.drawnThisFrame = 1;
    // The water passes draw only what the model lets them; their clip planes come with the water passes.
    if (g_RenderPass == 1 && !model.inRefraction) return 0;
    if (g_RenderPass == 2 && !model.inReflection) return 0;
    CMesh* mesh = GetLodMesh();
    if (!mesh) return E_FAIL;
    if (!g_pDevice) return E_FAIL;
    const SMatrix world = PassWorldMatrix();
    g_pDevice->SetTransform(plat::gfx::TransformState::World, ToDeviceMatrix(world));
    g_matWorld = world;
    // The transposed world-view-projection fills vertex constants 0 to 3.
    const SMatrix wvp = MatrixMultiplyTranspose(world, g_matView * g_matProj);
    g_pDevice->SetVertexShaderConstantF(0, &wvp.m[0][0], 4);

    // A hovered object is brightened by 0.15 on each colour channel, on top of the global colour
    // offset.
    const float hover = hovered ? 0.15f : 0.0f;
    std::array<float, 4> c44 =
        AddRgb(model.firstColorF, hover + g_ColorOffset.r, hover + g_ColorOffset.g, hover + g_ColorOffset.b);
    g_ObjColorConstant44.Send(c44);
    g_ObjColorConstant45.Send(
        {model.thirdColorF[0], model.thirdColorF[1], model.thirdColorF[2], model.colorFactor});
    g_ObjColorConstant46.Send({model.secondColorF[0], model.secondColorF[1], model.secondColorF[2], 1.0f});

    // Water seen in camera mode 5 is drawn with the local map effect, which is restored after
    // drawing.
    const bool mapWater = water && g_Camera.mode == 5;
    if (mapWater) mesh->OverrideEffect(FindEffectByShortName(L"Voda_VLocalMap"));

    // Item objects draw the item's model and only while availability is at most 1. Objects with
    // zero size and an effect draw no mesh, only their effect.
    if (item) {
        if (availability <= 1) DrawItemModel(pass);
    } else if (!(size == 0.0f && effect)) {
        mesh->Draw(pass);
    }
    // Leaves are drawn only in pass 1 of the main, non-water render pass.
    if (pass == 1 && g_RenderPass == 0 && leaves && leaves->IsCreated()) leaves->Draw(transform.position);
    if (pass == 1 && effect) {
        SetEffectOwner(mesh);
        effect->Draw(world);
        SetEffectOwner(nullptr);
    }
    // Constant 44 goes back to the model's plain colour, so hover and offset are not carried to
    // the next object.
    g_ObjColorConstant44.Send(model.firstColorF);
    if (mapWater) mesh->RestoreEffect();
    return 0;
}

HRESULT CGameObj::DrawItemModel(int32_t pass) {
    // Only passes 0 and 1 draw items.
    if ((pass != 0 && pass != 1) || !item) return 0;
    const SItemDef& def = g_ItemDefs[item->TypeIndex()];
    CMesh* mesh = g_ManagedMeshes.GetMesh(def.modelName);
    if (!mesh) return 0;
    if (def.effect != -1) {
        int32_t e = def.effect;
        // Inventory forms of the model effects have world forms.
        static const std::pair<const wchar_t*, const wchar_t*> kWorldForms[] = {
            {L"Inventory1", L"Weapon1"},
            {L"Inventory2", L"Weapon2"},
            {L"InventorySpecular", L"WeaponSpecular"},
            {L"InventoryTrava", L"WeaponTrava"}};
        const std::wstring shortName = GetEffectShortName(e);
        // Names are compared without case; a match switches to the world form before drawing.
        for (const auto& [from, to] : kWorldForms)
            if (plat::EqualsNoCase(shortName, from)) e = FindEffectByShortName(to);
        mesh->OverrideEffect(e);
        mesh->Draw(pass);
        mesh->RestoreEffect();
    } else {
        mesh->Draw(pass);
    }
    // A glowing item glows on the ground as in the hand: a blended second draw with its overlay effect.
    if (def.overlayEffect != -1 && g_pDevice) {
        using namespace plat::gfx;
        SetGlowParams({def.overlayEffect, static_cast<uint8_t>(def.overlayByteA),
                       static_cast<uint8_t>(def.overlayByteB), def.overlayValue,
                       static_cast<uint8_t>(def.overlayFlag)});
        g_pDevice->SetRenderState(RS::AlphaBlendEnable, 1);
        g_pDevice->SetRenderState(RS::SrcBlend, blend::SrcAlpha);
        g_pDevice->SetRenderState(RS::DestBlend, blend::InvSrcAlpha);
        g_pDevice->SetRenderState(RS::AlphaTestEnable, 1);
        // The glow pass alpha-tests at 8 above the global reference, with blending on, then draws
        // with pass 3.
        g_pDevice->SetRenderState(RS::AlphaRef, static_cast<uint32_t>(g_AlphaRef + 8));
        g_pDevice->SetRenderState(RS::AlphaFunc, cmp::GreaterEqual);
        mesh->Draw(3);
    }
    return 0;
}

// ---- creation ----------------------------------------------------------------------------------------

CGameObj* CreateGameObj(const std::wstring& name, float x, float y, float z, float pitch, float yaw,
                        float roll, float size, const std::wstring& sceneName, int32_t kind) {
    // The caller owns the returned pointer and gives it back through DestroyGameObj. When the
    // model fails to load the object is freed and null is returned.
    auto obj = std::make_unique<CGameObj>();
    if (Failed(obj->InitFromName(name, x, y, z, pitch, yaw, roll, size, kind))) return nullptr;
    obj->sceneName = sceneName;
    return obj.release();
}

CGameObj* CreateItemObject(float x, float y, float z, float pitch, float yaw, float roll,
                           std::unique_ptr<CItem> item, const std::wstring& sceneName) {
    // The item is attached only after InitFromName, whose Reset would clear it. On failure the
    // item is destroyed with the function's parameter.
    if (!item) return nullptr;
    const SItemDef& def = g_ItemDefs[item->TypeIndex()];
    auto obj = std::make_unique<CGameObj>();
    if (Failed(obj->InitFromName(StripExtension(def.modelName), x, y, z, pitch, yaw, roll, def.groundScale,
                                 kObjStatic)))
        return nullptr;
    obj->sceneName = sceneName;
    obj->item = std::move(item);
    return obj.release();
}

void DestroyGameObj(CGameObj*& slot) {
    if (!slot) return;
    // Emitters release their particle buffers in their own destructor.
    slot->Free();
    delete slot;
    slot = nullptr;
}
