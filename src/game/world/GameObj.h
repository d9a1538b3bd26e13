// The base of every object that stands in a scene: persons, emitters, static objects, items lying on the
// ground and the sky. It owns a copy of its model record, its placement, up to six level-of-detail
// meshes from the mesh cache, an optional attached effect and, for an item on the ground, the item.
#pragma once

#include "engine/core/Math.h"
#include "engine/core/Mover.h"
#include "game/world/ObjModel.h"
#include "platform/Binary.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CItem;
class CMesh;
namespace plat::mesh {
class Mesh;
}
class CBoundingBox;
class CEffectInstance;
class CMeshTreeLeaves;

// An object's placement: the movement record's layout and operations.
using SObjectTransform = SMover;

// Object kinds.
enum : int32_t {
    kObjPerson = 1,
    kObjSky = 3,
    kObjStatic = 5,
    kObjEmitter = 6,
    kObjEffect = 12,
};

inline constexpr uint32_t kLiveMarker = 0x19181716u;
inline constexpr int32_t kFirstObjectId = 1000;

// The object's own looping motion: rotation about x, y, z (degrees) and translation along x, y, z.
struct SObjectAnim {
    static constexpr int32_t kVersion = 5;
    uint8_t enabled = 0;
    std::array<float, 6> values{}; // rotation x, y, z, then translation x, y, z
    std::array<float, 6> speeds{};
    std::array<float, 12> ranges{};                    // per channel a maximum, then a minimum
    std::array<int32_t, 6> modes{};                    // 0 off, 1 wrap, 2 back and forth, 3 wrap negated
    std::array<float, 6> directions{1, 1, 1, 1, 1, 1}; // translation x, y, z first, then rotation x, y, z

    // Advances every channel by the frame time and gives the translation and rotation they make.
    void Evaluate(SMatrix& translation, SMatrix& rotation);
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar);

private:
    float& DirectionOf(int channel) { return directions[channel < 3 ? channel + 3 : channel - 3]; }
};

// The path up to and including its last backslash (empty without one); what follows it (the whole path
// without one).
std::wstring PathDirectory(const std::wstring& path);
std::wstring PathFileName(const std::wstring& path);

class CGameObj {
public:
    static constexpr int32_t kRecordVersion = 14;

    CObjModel model;
    std::wstring name;
    int32_t objectId = 0;
    int32_t kind = 0;
    float size = 0.0f;
    SObjectTransform transform;
    SMatrix worldMatrix = MatrixIdentity();
    CGameObj* drawLinks[2] = {nullptr, nullptr};
    SPlane drawPlane;
    std::unique_ptr<CEffectInstance> effect;
    std::unique_ptr<CMeshTreeLeaves> leaves; // leaf cards of a tree model with a ".leaves" file
    int16_t effectTemplate = 0;
    uint8_t hovered = 0;
    float cameraDistance = 0.0f;
    std::unique_ptr<CItem> item;
    int32_t availability = 0;
    int32_t spareValue = 0;
    float timerPeriod = 0.0f;
    std::wstring spareText;
    float timerValue = 0.0f;
    std::wstring scriptFile;
    int32_t triggerId = -1;
    std::array<float, 6> lodDistances{};
    std::array<int32_t, 6> lodMeshes{-1, -1, -1, -1, -1, -1};
    int32_t lodCount = 0;
    int32_t lodIndex = 0;
    uint8_t visible = 0;
    SObjectAnim anim;
    uint32_t liveMarker = kLiveMarker;
    std::wstring sceneName;
    uint8_t grass = 0;
    uint8_t water = 0;
    uint8_t marked = 0; // editor selection

    CGameObj();
    virtual ~CGameObj();
    CGameObj(const CGameObj&) = delete;
    CGameObj& operator=(const CGameObj&) = delete;

    virtual HRESULT InitFromName(const std::wstring& objName, float x, float y, float z, float pitch,
                                 float yaw, float roll, float objSize, int32_t objKind);
    virtual bool Update();
    virtual HRESULT Render(int32_t pass);
    virtual void Allocate();
    virtual void Free();

    void Reset();
    // The object record. Loading with a person template of 0 or more takes the template's model as the
    // name. Reading throws plat::ReadError on a short record, and on a kind the object cannot take (a
    // person takes only kind 1, other objects only 5 and 12).
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar, int32_t personTemplate = -1);

    HRESULT LoadModelFile();
    HRESULT SaveModelFile();
    std::wstring GetName() const { return name; }
    std::wstring GetSceneName() const { return sceneName; }

    void UpdateWorldMatrix();
    void SelectLod();
    bool IsVisible();
    bool IsInFrustum() const;
    bool RayHit(const SVec3& origin, const SVec3& direction) const;
    void UpdateAttachedEffect();
    HRESULT DrawItemModel(int32_t pass);

    CMesh* GetLodMesh() const;
    // The geometry of the current level-of-detail mesh (its system copy), or none.
    const plat::mesh::Mesh* GetLodMeshInfo() const;
    const CBoundingBox* GetLodBounds() const;
    // The current mesh's box placed by the world matrix (times the reflection matrix in the reflection
    // pass); false without a loaded mesh.
    bool GetWorldBounds(CBoundingBox& box) const;
    SMatrix GetScaleMatrix() const;
    bool HasLodMesh(int i) const { return i >= 0 && i < 6 && lodMeshes[static_cast<size_t>(i)] != -1; }
    void FitSizeToMesh();
    void ApplyToLodMeshes(int32_t effectId);
    int32_t GetModelEffect() const { return model.effectOverride; }
    void SetModelEffect(int32_t effectId);
    void SetEffectTemplate(int32_t id);

    void SetPosition(float x, float y, float z);
    void SetRotation(float pitch, float yaw, float roll);
    // An item object: a kind-5 object that owns a live item.
    bool IsItemObject() const;
    bool IsTreeName() const;

protected:
    // The world matrix of drawing and bounds: times the reflection matrix in the reflection pass.
    SMatrix PassWorldMatrix() const;
    // What a person's animation file adds to its placement: a factor on the size it is scaled to and a
    // rotation of the model (the tilt). Other objects keep their size and have no tilt.
    virtual float SizeFactor() const { return 1.0f; }
    virtual SMatrix Tilt() const { return MatrixIdentity(); }
};

// The next id that InitFromName hands out (starts at 1000); a loaded record moves it past its own id.
extern int32_t g_NextObjectId;
// Moves the id counter past an id read from a file, so new objects never take a loaded object's id.
void NoteLoadedObjectId(int32_t id);

// The last values sent to vertex-shader constants 44 (the colour offset: objects' first colour, the
// terrain's weather offset) and 87 (the terrain colour), shared by every drawer that sets them.
struct SVSConstantCopy;
extern SVSConstantCopy g_ObjColorConstant44, g_ColorConstant87;

CGameObj* CreateGameObj(const std::wstring& name, float x, float y, float z, float pitch, float yaw,
                        float roll, float size, const std::wstring& sceneName, int32_t kind);
// Takes ownership of the item (also when no object could be made, the item is then deleted).
CGameObj* CreateItemObject(float x, float y, float z, float pitch, float yaw, float roll,
                           std::unique_ptr<CItem> item, const std::wstring& sceneName);
// Frees the object's meshes, destroys it and clears the slot; nothing for an empty slot.
void DestroyGameObj(CGameObj*& slot);
