// Effect templates: every visual effect that is more than a single particle (spell flashes, hit sparks,
// auras, fades) is a tree of nodes. Each node shows a mesh and carries keyframed tracks that move, scale,
// turn, colour and fade it over template time, or make it emit sprite particles.
//
// The game holds 210 templates in g_EffectTemplates, read once at start-up from the template library
// (RohozkaTemp.h) and addressed by index everywhere. Templates are pure data while the game runs: playing
// instances (EffectInstance.h) keep only an index and a time.
//
// Track selection at time t (SelectTracks): a track is active while start <= t < end and constant when
// start = end = 0. The tracks of one type are ordered by end time; when any is active the first active one
// is the main track and every active or constant track applies; otherwise the constant tracks apply plus
// the track that ended last (which is the main track). Move, Scale, Rotation and Pivot apply every selected
// track; the other kinds use the main track only.
//
// A node's world matrix is Q x S x S x R x P x T x parent: pivot offset, the scale twice (stored templates
// are authored for the squared scale), the rotation (yaw-pitch-roll from degrees), the pivot rotation and
// the move. A Rotation track with facing mode 1 turns the node to the camera and drops the parent's
// orientation (keeping its position).
#pragma once

#include "engine/core/Math.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMesh;

enum ERohozkaTrackType : int32_t {
    TrackUnused = 0,
    TrackPivot = 1,
    TrackScale = 2,
    TrackUnused2 = 3,
    TrackMove = 4,
    TrackRotation = 5,
    TrackAlpha = 6,
    TrackColor = 7,
    TrackGlow = 8,
    TrackTrail = 9,
    TrackQuads = 10,
    TrackEmitter = 11,
    TrackSceneLight = 12,
    TrackCiarocky = 13,
    TrackAcceleration = 14,
    kTrackTypeCount = 15,
};

// Mesh sources of a node.
enum ERohozkaMeshSource : uint8_t {
    MeshSourcePrimitive = 0,
    MeshSourceFile = 1,
    MeshSourceNone = 2,
    MeshSourceOwner = 3, // the mesh of the object playing the effect ("Forced Mesh")
};

extern const std::array<const wchar_t*, kTrackTypeCount> g_RohozkaTrackTypeNames;
extern const std::array<const wchar_t*, 8> g_RohozkaMeshLabels;
extern const std::array<const wchar_t*, 4> g_RohozkaRepeatLabels;

// What a Quads track hands out at a time.
struct SRohozkaQuadParams {
    int32_t sheet = 0;
    int32_t frame = 0;
    float halfSize = 0;
    int32_t spare = 0;
    int32_t step = 0; // 0 or 1 every vertex, n every n-th
    int32_t alpha = 255;
    bool depthTested = false;
};

// What a Trail track hands out.
struct SRohozkaTrailParams {
    int32_t sheet = 0;
    int16_t firstFrame = 0, endFrame = 0;
    float frameDuration = 0;
    float halfSize = 0, sizeRate = 0;
    float interval = 0;
    uint8_t loops = 0, spare = 0;
    int32_t step = 0;
    int32_t alpha = 255;
};

// The glow pass of a node: effect (-1 none), two code bytes, the strength, the blend byte.
struct SRohozkaGlow {
    int32_t effect = -1;
    uint8_t byteA = 0, byteB = 0;
    float value = 0;
    uint8_t byteC = 0;
};

struct SRohozkaSceneLight {
    uint32_t color = 0;
    float fadeLevel = 0;
    uint32_t fadeColor = 0;
};

class CRohozkaTrack {
public:
    float start = 0, end = 0;
    float reserved = 0;
    int32_t repeatMode = 0; // 0 up, 1 down, 2 up-down, 3 down-up
    float period = 1.0f;
    bool disabled = false;
    int32_t type = 0;
    int32_t intA = 0, intB = 0, intC = 0;
    std::array<uint8_t, 8> bytes{};
    std::array<float, 12> values{};
    std::array<float, 4> ranges{};
    int32_t effect = -1;            // Glow: render effect
    std::wstring text;              // Emitter: the emitter's name
    void* attachedObject = nullptr; // owned; released through g_pfnDestroyAttachedObject
    int32_t editorHandle = 0;

    explicit CRohozkaTrack(int32_t type);
    ~CRohozkaTrack();
    CRohozkaTrack(const CRohozkaTrack&) = delete;
    CRohozkaTrack& operator=(const CRohozkaTrack&) = delete;

    // Every stored value (not the handle or the attached object).
    void CopyValues(const CRohozkaTrack& other);

    bool IsConstant() const { return start == 0.0f && end == 0.0f; }
    bool IsActive(float t) const { return start <= t && t < end; }
    // 0..1 within the current cycle.
    float GetPhase(float t) const;
    // From + phase x (to - from) while interpolating, else the to-value.
    float EvalFloat(int from, int to, float t) const;
    SVec3 EvalVector(int from, int to, float t) const;
    uint32_t EvalColorOf(uint32_t from, uint32_t to, float t) const;

    void ApplyMove(SVec3& move, float t) const;
    void ApplyScale(SVec3& scale, float t) const;
    void ApplyRotation(SVec3& rotation, int32_t& facingMode, float t) const;
    void ApplyPivot(SVec3& offset, SVec3& rotation, float t) const;
    // Alpha of Color: the alpha, and whether it applies to quads (int C > 0).
    int32_t EvalAlpha(float t, bool* applies = nullptr) const;
    uint32_t EvalColor(float t) const;
    SRohozkaGlow EvalGlow(float t) const;
    SRohozkaSceneLight EvalSceneLight(float t) const;
    SRohozkaQuadParams GetQuadParams(float t) const;
    SRohozkaTrailParams GetTrailParams() const;

    // "[start   end]  type", with " --D--" for a disabled track.
    std::wstring GetLabel() const;
};

struct SEffectTreeRow;

class CRohozka {
public:
    std::wstring name;
    std::vector<std::unique_ptr<CRohozka>> children;
    std::vector<std::unique_ptr<CRohozkaTrack>> tracks; // ordered by type
    CRohozka* parent = nullptr;
    float speed = 1.0f;
    bool depthTest = true;
    bool depthWrite = true;
    bool drawMesh = true;
    uint8_t meshSource = MeshSourcePrimitive;
    uint8_t primitive = 0; // 0 plane, 1 sphere, 2 cylinder, 3 box, 4 torus, 5 and up none
    std::wstring meshName;
    int16_t meshSlot = 0;
    int32_t renderEffect = 0;
    std::wstring texture; // below "Rohozky\" in the textures folder; primitives only
    uint8_t flag1 = 1, flag2 = 1;
    float shaderParam1 = 1.0f, shaderParam2 = 1.0f;
    float reservedFloat = 0;
    int32_t reservedInt = 0;
    uint8_t blendMode = 9;
    std::wstring sound; // root: played when a one-shot instance starts
    bool cameraAttached = false;
    bool hidden = false;
    int32_t editorHandle = 0;

    CRohozka() = default;
    CRohozka(const CRohozka&) = delete;
    CRohozka& operator=(const CRohozka&) = delete;

    // ---- tree operations
    CRohozka* AddChild();
    // Inserted after the existing tracks of its type, before the first of a greater type.
    CRohozkaTrack* AddTrack(int32_t type);
    void AddDefaultTracks();
    void RemoveTrack(int32_t index);
    void RemoveTrackByPointer(const CRohozkaTrack* track);
    void RemoveAllTracks();
    void RemoveChild(int32_t index);
    void RemoveChildByPointer(const CRohozka* child);
    void RemoveAllChildren();
    // Replaces this node's content with a deep copy of `other` (the parent link stays).
    void CopyFrom(const CRohozka& other);
    // Every field back to the defaults, children and tracks deleted.
    void Reset();
    CRohozka* FindTrackOwner(const CRohozkaTrack* track);
    int32_t FindTrack(const CRohozkaTrack* track) const;

    // ---- queries
    float GetDuration() const;
    float GetStartTime() const;
    CMesh* GetMesh() const;
    // The main track of `type` at t (null when none applies), with every applying track in `out`.
    const CRohozkaTrack* SelectTracks(float t, int32_t type, std::vector<const CRohozkaTrack*>& out) const;
    const CRohozkaTrack* MainTrack(float t, int32_t type) const;
    // The node's world matrix at t under `parent` (which facing mode 1 changes).
    void GetTransform(float t, SMatrix& parentMatrix, SMatrix& result) const;

    // ---- playing (EffectTemplateDraw.cpp)
    void Draw(const SMatrix& matrix, float t) const;
    void Update(const SMatrix& matrix, float previous, float current) const;
    void EmitQuads(const SMatrix& matrix, float t) const;
    void EmitTrailPuffs(const SMatrix& rootWorld, float previous, float current) const;
    void EmitTrailPuffsAt(float t, const SMatrix& rootWorld) const;
    void UpdateBursts(const SMatrix& rootWorld, float previous, float current) const;
    void EmitBurst(const CRohozkaTrack& track, const SMatrix& matrix) const;
    void UpdateEmitters(const SMatrix& rootWorld, float previous, float current) const;

    // ---- labels for tools
    std::wstring GetMeshLabel() const;
    std::wstring GetLabel() const;
    // Appends this node's subtree to a listing that a tool shows as a tree: under the row `parentRow`
    // (-1 for the top), each child (its label, image 1, then its own children and tracks) and then each
    // track (its label, the image of its type; tracks of type 3 and unknown types are left out). Every
    // listed node and track keeps its row + 1 as its editor handle.
    void FillTree(std::vector<SEffectTreeRow>& tree, int32_t parentRow);
};

// A row of an effect template's tree listing: the item under `parentRow` (-1 at the top) with its label
// and image, for a node or a track of the template.
struct SEffectTreeRow {
    int32_t parentRow = -1;
    std::wstring label;
    int32_t image = 0;
    CRohozka* node = nullptr;
    CRohozkaTrack* track = nullptr;
};

inline constexpr int32_t kRohozkaTemplateCount = 210;
extern std::array<CRohozka, kRohozkaTemplateCount>& g_EffectTemplates;

// The template index of the root above `node`; -1 for null or a root outside the table.
int32_t GetTemplateIndex(const CRohozka* node);
CRohozka* FindTrackOwnerInTemplates(const CRohozkaTrack* track);
void ListTemplateLabels(std::vector<std::wstring>& out);

// ---- what the effects need of the game ---------------------------------------------------------------

// The camera as effects see it: yaw and pitch in radians, the applied eye, and the matrix offered to
// camera-facing drawing while the water reflection is drawn.
struct SEffectView {
    float cameraYaw = 0, cameraPitch = 0;
    SVec3 cameraEye;
    SMatrix reflection = MatrixIdentity();
};
// Set by the game; without it the camera sits at the origin looking along +x.
extern SEffectView (*g_pfnEffectView)();
SEffectView GetEffectView();
// The camera matrix of camera-attached templates.
SMatrix EffectCameraMatrix();
// The camera-facing rotation: the view's inverse without translation.
SMatrix EffectBillboardMatrix();

// Scene Light tracks shift the weather's colours.
extern void (*g_pfnEffectColorOffset)(float r, float g, float b);
// Emitter tracks: starts the emitter named by the track at a point (start false starts nothing).
extern void (*g_pfnCreateAttachedEmitter)(CRohozkaTrack& track, const SVec3& position, bool start);
// Releases a track's attached object.
extern void (*g_pfnDestroyAttachedObject)(void* object);
// Called after an effect changed the colour constants c86 and c87, so that other drawers' copies of
// those constants are sent again.
extern void (*g_pfnEffectConstantsTouched)();
