/*
 * Implements the effect templates: a fixed global table of roots, each the top of a tree of
 * CRohozka nodes that own child nodes and keyframe tracks. A track holds start and end times, a
 * repeat mode and raw int, byte and float slots whose meaning depends on its type; the Eval and
 * Get methods turn these into values at a time. SelectTracks picks, for one type, the tracks that
 * apply at a time, and GetTransform folds the move, scale, rotation and pivot tracks into a node
 * matrix. The rest edits trees, builds labels and rows for an editor, and reaches the game through
 * function pointers that start null.
 */
#include "engine/effects/EffectTemplate.h"

#include "engine/effects/EffectInstance.h"
#include "engine/gfx/ManagedMeshes.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {
// Built on the heap, which start-up keeps on large pages: in the program's zeroed data each of the
// table's some 13 pages would be a fault of its own when it is built, before main.
const auto g_EffectTemplatesStore = std::make_unique<std::array<CRohozka, kRohozkaTemplateCount>>();
} // namespace
std::array<CRohozka, kRohozkaTemplateCount>& g_EffectTemplates = *g_EffectTemplatesStore;

// Hooks the game sets; GetEffectView and the track destructor check theirs for null before
// calling.
SEffectView (*g_pfnEffectView)() = nullptr;
void (*g_pfnEffectColorOffset)(float r, float g, float b) = nullptr;
void (*g_pfnCreateAttachedEmitter)(CRohozkaTrack& track, const SVec3& position, bool start) = nullptr;
void (*g_pfnDestroyAttachedObject)(void* object) = nullptr;

// Indexed by track type in CRohozkaTrack::GetLabel.
const std::array<const wchar_t*, kTrackTypeCount> g_RohozkaTrackTypeNames = {
    L"Unused", L"Pivot", L"Scale", L"Unused2", L"Move",        L"Rotation", L"Alpha of Color", L"Color",
    L"Glow",   L"Trail", L"Quads", L"Emitter", L"Scene Light", L"Ciarocky", L"Acceleration"};
// Indexed by primitive number in GetMeshLabel; entries 0..4 line up with the primitive switch in
// GetMesh.
const std::array<const wchar_t*, 8> g_RohozkaMeshLabels = {
    L"Placka", L"Gula", L"Valec", L"Kocka", L"Torus", L"Particle", L"Other Rohozka", L"Forced Mesh"};
const std::array<const wchar_t*, 4> g_RohozkaRepeatLabels = {L"Hore", L"Dole", L"HoreDole", L"DoleHore"};

namespace {
constexpr float kRohozkaDegToRad = 0.017453292f;

std::wstring RohozkaFormat(const wchar_t* format, float a, float b, const std::wstring& text) {
    wchar_t buffer[64];
    // The floats go through double because variadic printing takes doubles.
    std::swprintf(buffer, 64, format, static_cast<double>(a), static_cast<double>(b));
    return buffer + text;
}
} // namespace

// ---- tracks ---------------------------------------------------------------------------------------------

CRohozkaTrack::CRohozkaTrack(int32_t type_) : type(type_) {
    // Several types start neutral: scale 1 in all nine slots, alpha 255 with intC marking it as
    // applying, and colour opaque white.
    switch (type) {
    case TrackScale:
        for (int i = 0; i < 9; ++i)
            values[static_cast<size_t>(i)] = 1.0f;
        break;
    case TrackAlpha:
        intA = intB = intC = 255;
        break;
    case TrackColor:
        intA = intB = intC = static_cast<int32_t>(0xFFFFFFFFu);
        break;
    case TrackGlow:
        effect = 55;
        break;
    case TrackTrail:
        bytes[1] = 1;
        bytes[2] = 2;
        values[0] = values[1] = values[3] = 1.0f;
        intC = 255;
        break;
    case TrackQuads:
        intC = 255;
        bytes[4] = 1;
        values[0] = values[1] = 1.0f;
        break;
    case TrackCiarocky:
        bytes[3] = 255;
        break;
    default:
        break;
    }
}

CRohozkaTrack::~CRohozkaTrack() {
    // The track owns its attached object and hands it to the game's hook on destruction; without
    // the hook the object is left alone.
    if (attachedObject && g_pfnDestroyAttachedObject) g_pfnDestroyAttachedObject(attachedObject);
}

// Copies settings only; attachedObject and editorHandle stay with this track, so a copy never
// shares an attached object.
void CRohozkaTrack::CopyValues(const CRohozkaTrack& o) {
    start = o.start;
    end = o.end;
    reserved = o.reserved;
    repeatMode = o.repeatMode;
    period = o.period;
    disabled = o.disabled;
    type = o.type;
    intA = o.intA;
    intB = o.intB;
    intC = o.intC;
    bytes = o.bytes;
    values = o.values;
    ranges = o.ranges;
    effect = o.effect;
    text = o.text;
}

// Gives the position 0..1 within the current period counted from start. Mode 1 runs backwards, 2
// forwards then back, 3 backwards then forwards, and any other value forwards. With start 0 and
// period 2, t 2.5 gives x 1.25, n 1 (odd) and f 0.25, so mode 2 returns 0.75 and mode 0 returns
// 0.25.
float CRohozkaTrack::GetPhase(float t) const {
    if (period == 0.0f) return 0.0f;
    const float x = (t - start) / period;
    const float n = std::trunc(x);
    const float f = x - n;
    const bool odd = std::fmod(n, 2.0f) == 1.0f; // negative odd cycles count as even
    switch (repeatMode) {
    case 1:
        return 1.0f - f;
    case 2:
        return odd ? 1.0f - f : f;
    case 3:
        return odd ? f : 1.0f - f;
    default:
        return f;
    }
}

float CRohozkaTrack::EvalFloat(int from, int to, float t) const {
    const float a = values[static_cast<size_t>(from)], b = values[static_cast<size_t>(to)];
    // A track that is inactive at t, or has start == end, holds its target slot, so a finished
    // track keeps its end value.
    if (start == end || !IsActive(t)) return b;
    return a + GetPhase(t) * (b - a);
}

SVec3 CRohozkaTrack::EvalVector(int from, int to, float t) const {
    // Three consecutive slots: (0, 3) interpolates slots 0..2 toward slots 3..5.
    return {EvalFloat(from, to, t), EvalFloat(from + 1, to + 1, t), EvalFloat(from + 2, to + 2, t)};
}

uint32_t CRohozkaTrack::EvalColorOf(uint32_t from, uint32_t to, float t) const {
    if (start == end || !IsActive(t)) return to;
    const float p = GetPhase(t);
    uint32_t out = 0;
    // Each of the four bytes interpolates separately, and the step truncates toward zero: 0x00 to
    // 0xFF at phase 0.5 gives 127 (0x7F).
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((from >> shift) & 0xFF), b = static_cast<int>((to >> shift) & 0xFF);
        const int v = std::clamp(a + static_cast<int>(p * static_cast<float>(b - a)), 0, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

void CRohozkaTrack::ApplyMove(SVec3& move, float t) const {
    move += EvalVector(0, 3, t);
}

void CRohozkaTrack::ApplyScale(SVec3& scale, float t) const {
    const SVec3 s = EvalVector(0, 3, t);
    scale = {scale.x * s.x, scale.y * s.y, scale.z * s.z};
}

void CRohozkaTrack::ApplyRotation(SVec3& rotation, int32_t& facingMode, float t) const {
    // The first applied track with a nonzero intA fixes the facing mode, and later tracks cannot
    // change it.
    if (facingMode == 0) facingMode = intA;
    rotation += EvalVector(0, 3, t);
}

void CRohozkaTrack::ApplyPivot(SVec3& offset, SVec3& rotation, float t) const {
    // Slots 0..5 animate the pivot offset and slots 6..11 its rotation.
    offset += EvalVector(0, 3, t);
    rotation += EvalVector(6, 9, t);
}

int32_t CRohozkaTrack::EvalAlpha(float t, bool* applies) const {
    if (applies) *applies = intC > 0;
    // Steps from intA to intB with truncation, holding intB while inactive.
    if (start == end || !IsActive(t)) return intB;
    return intA + static_cast<int32_t>(GetPhase(t) * static_cast<float>(intB - intA));
}

uint32_t CRohozkaTrack::EvalColor(float t) const {
    return EvalColorOf(static_cast<uint32_t>(intA), static_cast<uint32_t>(intB), t);
}

SRohozkaGlow CRohozkaTrack::EvalGlow(float t) const {
    SRohozkaGlow g;
    g.effect = effect;
    // Only the float is animated; the three bytes come from the low 8 bits of the ints.
    g.byteA = static_cast<uint8_t>(intA & 0xFF);
    g.byteB = static_cast<uint8_t>(intB & 0xFF);
    g.value = EvalFloat(0, 3, t);
    g.byteC = static_cast<uint8_t>(intC & 0xFF);
    return g;
}

SRohozkaSceneLight CRohozkaTrack::EvalSceneLight(float t) const {
    return {EvalColor(t), EvalFloat(0, 3, t), static_cast<uint32_t>(intC)};
}

SRohozkaQuadParams CRohozkaTrack::GetQuadParams(float t) const {
    SRohozkaQuadParams q;
    q.sheet = bytes[0];
    // Frame numbers are the low 16 bits read as signed, so 0xFFFF is -1.
    const int32_t first = static_cast<int16_t>(intA & 0xFFFF);
    const int32_t last = static_cast<int16_t>(intB & 0xFFFF);
    const float frameTime = values[0];
    q.frame = first;
    // Animates only with a positive last frame, a nonzero frame time and distinct ends. With first
    // 2, last 5, frame time 0.1 and t - start 0.75, n is 7 and span 4, so the frame is 2 + 3 = 5.
    if (last > 0 && frameTime != 0.0f && first != last) {
        const int32_t n = static_cast<int32_t>((t - start) / frameTime);
        // first > last counts upwards past first; kept as the stored templates expect it.
        const int32_t span = last > first ? last - first + 1 : first - last + 1;
        q.frame = first + n % span;
    }
    q.halfSize = values[1];
    q.spare = bytes[2];
    q.step = bytes[3];
    q.alpha = intC;
    q.depthTested = bytes[4] != 0;
    return q;
}

SRohozkaTrailParams CRohozkaTrack::GetTrailParams() const {
    SRohozkaTrailParams p;
    p.sheet = bytes[0];
    p.firstFrame = static_cast<int16_t>(intA & 0xFFFF);
    p.endFrame = static_cast<int16_t>(intB & 0xFFFF);
    p.frameDuration = values[0];
    p.halfSize = values[1];
    p.sizeRate = values[2];
    p.interval = values[3];
    p.loops = bytes[1];
    p.spare = bytes[2];
    p.step = bytes[3];
    p.alpha = intC;
    return p;
}

std::wstring CRohozkaTrack::GetLabel() const {
    const std::wstring typeName =
        type >= 0 && type < kTrackTypeCount ? g_RohozkaTrackTypeNames[static_cast<size_t>(type)] : L"";
    return RohozkaFormat(L"[%.1f   %.1f]  ", start, end, typeName) + (disabled ? L" --D--" : L"");
}

// ---- tree operations -------------------------------------------------------------------------------------

CRohozka* CRohozka::AddChild() {
    // Children live behind unique_ptr, so their addresses, and the parent pointers they hold,
    // survive the vector growing.
    children.push_back(std::make_unique<CRohozka>());
    children.back()->parent = this;
    return children.back().get();
}

CRohozkaTrack* CRohozka::AddTrack(int32_t type) {
    // Tracks stay sorted by type; a new one goes after every track of equal or lower type, so
    // equal types keep their insertion order.
    auto it = std::find_if(tracks.begin(), tracks.end(), [type](const auto& tr) { return tr->type > type; });
    return tracks.insert(it, std::make_unique<CRohozkaTrack>(type))->get();
}

void CRohozka::AddDefaultTracks() {
    AddTrack(TrackMove);
    AddTrack(TrackScale);
    AddTrack(TrackRotation);
}

void CRohozka::RemoveTrack(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(tracks.size())) return;
    tracks.erase(tracks.begin() + index);
}

void CRohozka::RemoveTrackByPointer(const CRohozkaTrack* track) {
    // An unknown pointer yields -1, which RemoveTrack ignores.
    RemoveTrack(FindTrack(track));
}

void CRohozka::RemoveAllTracks() {
    tracks.clear();
}

void CRohozka::RemoveChild(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(children.size())) return;
    // The child's tracks are cleared first, then erasing the child destroys its whole subtree.
    children[static_cast<size_t>(index)]->RemoveAllTracks();
    children.erase(children.begin() + index);
}

void CRohozka::RemoveChildByPointer(const CRohozka* child) {
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i].get() == child) {
            RemoveChild(static_cast<int32_t>(i));
            return;
        }
}

void CRohozka::RemoveAllChildren() {
    children.clear();
}

void CRohozka::Reset() {
    // Defaults are restored, but the parent link is kept, so a root stays a root and a child stays
    // attached.
    CRohozka* keptParent = parent;
    RemoveAllChildren();
    RemoveAllTracks();
    name.clear();
    speed = 1.0f;
    depthTest = depthWrite = drawMesh = true;
    meshSource = MeshSourcePrimitive;
    primitive = 0;
    meshName.clear();
    meshSlot = 0;
    renderEffect = 0;
    texture.clear();
    flag1 = flag2 = 1;
    shaderParam1 = shaderParam2 = 1.0f;
    reservedFloat = 0;
    reservedInt = 0;
    blendMode = 9;
    sound.clear();
    cameraAttached = false;
    hidden = false;
    editorHandle = 0;
    parent = keptParent;
}

void CRohozka::CopyFrom(const CRohozka& o) {
    // The self check keeps the clears below from emptying the source. The copy is deep: children
    // and tracks are rebuilt as new objects, while this node's parent and editorHandle are kept.
    if (&o == this) return;
    RemoveAllChildren();
    RemoveAllTracks();
    name = o.name;
    speed = o.speed;
    depthTest = o.depthTest;
    depthWrite = o.depthWrite;
    drawMesh = o.drawMesh;
    meshSource = o.meshSource;
    primitive = o.primitive;
    meshName = o.meshName;
    meshSlot = o.meshSlot;
    renderEffect = o.renderEffect;
    texture = o.texture;
    flag1 = o.flag1;
    flag2 = o.flag2;
    shaderParam1 = o.shaderParam1;
    shaderParam2 = o.shaderParam2;
    reservedFloat = o.reservedFloat;
    reservedInt = o.reservedInt;
    blendMode = o.blendMode;
    sound = o.sound;
    cameraAttached = o.cameraAttached;
    hidden = o.hidden;
    for (const auto& child : o.children)
        AddChild()->CopyFrom(*child);
    // Tracks are reinserted through AddTrack, which sorts them by type again.
    for (const auto& track : o.tracks)
        AddTrack(track->type)->CopyValues(*track);
}

CRohozka* CRohozka::FindTrackOwner(const CRohozkaTrack* track) {
    // Searches depth-first, children before this node's own tracks; returns null when the track is
    // nowhere in the subtree.
    for (auto& child : children)
        if (CRohozka* owner = child->FindTrackOwner(track)) return owner;
    return FindTrack(track) >= 0 ? this : nullptr;
}

int32_t CRohozka::FindTrack(const CRohozkaTrack* track) const {
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].get() == track) return static_cast<int32_t>(i);
    return -1;
}

// ---- queries ----------------------------------------------------------------------------------------------

float CRohozka::GetDuration() const {
    // Latest end among enabled tracks, recursing into visible children; 0 when there are none,
    // which PlayableTemplate treats as unplayable.
    float d = 0.0f;
    for (const auto& track : tracks)
        if (!track->disabled) d = std::max(d, track->end);
    for (const auto& child : children)
        if (!child->hidden) d = std::max(d, child->GetDuration());
    return d;
}

float CRohozka::GetStartTime() const {
    // Earliest start among enabled tracks and visible children, or 0 when there are none; a
    // visible child with nothing enabled contributes 0 to the minimum.
    bool any = false;
    float s = 0.0f;
    auto take = [&](float v) {
        s = any ? std::min(s, v) : v;
        any = true;
    };
    for (const auto& track : tracks)
        if (!track->disabled) take(track->start);
    for (const auto& child : children)
        if (!child->hidden) take(child->GetStartTime());
    return s;
}

CMesh* CRohozka::GetMesh() const {
    switch (meshSource) {
    case MeshSourcePrimitive:
        switch (primitive) {
        case 0:
            return g_ManagedMeshes.plane;
        case 1:
            return g_ManagedMeshes.sphere;
        case 2:
            return g_ManagedMeshes.cylinder;
        case 3:
            return g_ManagedMeshes.box;
        case 4:
            return g_ManagedMeshes.torus;
        default:
            return nullptr;
        }
    case MeshSourceOwner:
        return GetEffectOwner();
    case MeshSourceFile: {
        if (meshName.empty()) return nullptr;
        int32_t index = g_ManagedMeshes.FindIndex(meshName);
        // A name not found as given is tried again with the data folder prefix.
        if (index < 0) index = g_ManagedMeshes.FindIndex(L"..\\data\\" + meshName);
        if (index < 0) return nullptr;
        // A known mesh that is not yet loaded gets a reference and a LoadAll before it is fetched
        // again.
        if (CMesh* loaded = g_ManagedMeshes.GetModel(index)) return loaded;
        g_ManagedMeshes.AddRef(index);
        g_ManagedMeshes.LoadAll();
        return g_ManagedMeshes.GetModel(index);
    }
    default:
        return nullptr;
    }
}

// Returns the main track of one type at t and fills `out` with the tracks to apply. Enabled tracks
// of the type (at most 64) are ordered by end, the first active one is main, and out gets every
// active or constant track. With none active, out holds the constant tracks plus the latest-ending
// track already finished, which is returned. With ends 1, 3 and 5 at t 4 and none active, the
// track ending at 3 is main; when nothing has finished yet, the result is null.
const CRohozkaTrack* CRohozka::SelectTracks(float t, int32_t type,
                                            std::vector<const CRohozkaTrack*>& out) const {
    out.clear();
    // Small per node; a fixed buffer keeps the per-frame evaluation free of allocations.
    std::array<const CRohozkaTrack*, 64> sorted{};
    size_t n = 0;
    for (const auto& track : tracks)
        if (track->type == type && !track->disabled && n < sorted.size()) sorted[n++] = track.get();
    // Bubble sort by end time; equal ends keep node order.
    for (size_t i = 0; i + 1 < n; ++i)
        for (size_t j = 0; j + 1 < n - i; ++j)
            if (sorted[j]->end > sorted[j + 1]->end) std::swap(sorted[j], sorted[j + 1]);
    const CRohozkaTrack* main = nullptr;
    for (size_t i = 0; i < n; ++i)
        if (sorted[i]->IsActive(t)) {
            main = sorted[i];
            break;
        }
    if (main) {
        for (size_t i = 0; i < n; ++i)
            if (sorted[i]->IsActive(t) || sorted[i]->IsConstant()) out.push_back(sorted[i]);
        return main;
    }
    for (size_t i = 0; i < n; ++i)
        if (sorted[i]->IsConstant()) out.push_back(sorted[i]);
    for (size_t i = n; i-- > 0;)
        if (sorted[i]->end <= t) {
            if (!sorted[i]->IsConstant()) out.push_back(sorted[i]);
            return sorted[i];
        }
    return nullptr;
}

const CRohozkaTrack* CRohozka::MainTrack(float t, int32_t type) const {
    // thread_local keeps one scratch vector per thread, reused across calls without new allocation
    // once grown.
    thread_local std::vector<const CRohozkaTrack*> scratch;
    return SelectTracks(t, type, scratch);
}

void CRohozka::GetTransform(float t, SMatrix& parentMatrix, SMatrix& result) const {
    // Moves and rotations (degrees) add up, scales multiply, and pivots add, over each type's
    // selected tracks.
    SVec3 move, scale{1, 1, 1}, rotation, pivotOffset, pivotRotation;
    int32_t facing = 0;
    thread_local std::vector<const CRohozkaTrack*> selected;
    SelectTracks(t, TrackMove, selected);
    for (const CRohozkaTrack* tr : selected)
        tr->ApplyMove(move, t);
    SelectTracks(t, TrackScale, selected);
    for (const CRohozkaTrack* tr : selected)
        tr->ApplyScale(scale, t);
    SelectTracks(t, TrackRotation, selected);
    for (const CRohozkaTrack* tr : selected)
        tr->ApplyRotation(rotation, facing, t);
    SelectTracks(t, TrackPivot, selected);
    for (const CRohozkaTrack* tr : selected)
        tr->ApplyPivot(pivotOffset, pivotRotation, t);

    const SMatrix T = MatrixTranslation(move.x, move.y, move.z);
    SMatrix R = MatrixRotationYawPitchRoll(rotation.y * kRohozkaDegToRad, rotation.x * kRohozkaDegToRad,
                                           rotation.z * kRohozkaDegToRad);
    const SMatrix S = MatrixScaling(scale.x, scale.y, scale.z);
    // Facing mode 1 clears the parent's rotation and scale, keeping its translation, and turns the
    // node with the inverse view rotation; the caller's parentMatrix is changed too.
    if (facing == 1) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                parentMatrix.m[r][c] = r == c ? 1.0f : 0.0f;
        R = R * MatrixRotationY(1.5707964f) * EffectBillboardMatrix();
    }
    const SMatrix P = MatrixRotationYawPitchRoll(pivotRotation.y, pivotRotation.x, pivotRotation.z);
    const SMatrix Q = MatrixTranslation(pivotOffset.x, pivotOffset.y, pivotOffset.z);
    // Applied left to right to row vectors, from the pivot offset first to the parent last.
    result = Q * S * S * R * P * T * parentMatrix;
}

// ---- labels -----------------------------------------------------------------------------------------------

std::wstring CRohozka::GetMeshLabel() const {
    std::wstring description;
    // A primitive beyond the label table, or an unknown source, gives empty text in the brackets.
    if (meshSource == MeshSourcePrimitive && primitive < g_RohozkaMeshLabels.size())
        description = g_RohozkaMeshLabels[primitive];
    else if (meshSource == MeshSourceFile) {
        description = meshName;
        // File meshes show the bare file name without folder or extension: ..\data\rock.x gives
        // rock.
        const size_t slash = description.find_last_of(L"\\/");
        if (slash != std::wstring::npos) description.erase(0, slash + 1);
        const size_t dot = description.rfind(L'.');
        if (dot != std::wstring::npos) description.erase(dot);
    } else if (meshSource == MeshSourceOwner)
        description = L"(Forced Mesh)";
    return name + L" (" + description + L")";
}

std::wstring CRohozka::GetLabel() const {
    std::wstring label;
    // Roots show their table index, duration and name; children show their start, duration and
    // mesh label.
    if (!parent) {
        wchar_t buffer[48];
        std::swprintf(buffer, 48, L"%2d: [%.1f]  ", GetTemplateIndex(this),
                      static_cast<double>(GetDuration()));
        label = buffer + (name.empty() ? std::wstring(L"Unnamed") : name);
    } else
        label = RohozkaFormat(L"[%.1f   %.1f]  ", GetStartTime(), GetDuration(), GetMeshLabel());
    if (hidden) label += L" --D--";
    return label;
}

// Walks up to the root and accepts it only if it lies inside the global table; a detached tree
// gives -1.
int32_t GetTemplateIndex(const CRohozka* node) {
    if (!node) return -1;
    while (node->parent)
        node = node->parent;
    const CRohozka* first = g_EffectTemplates.data();
    // Compares addresses against the table, so only the table's own roots match.
    if (node < first || node >= first + kRohozkaTemplateCount) return -1;
    return static_cast<int32_t>(node - first);
}

CRohozka* FindTrackOwnerInTemplates(const CRohozkaTrack* track) {
    for (CRohozka& root : g_EffectTemplates)
        if (CRohozka* owner = root.FindTrackOwner(track)) return owner;
    return nullptr;
}

// Appends editor rows depth-first: each child, then its subtree, then this node's tracks, all
// under parentRow. Handles are the row index + 1, so 0 means no row. Track types 0 and 2 use image
// 2, type 1 uses 14, and types 4..14 use the type less one; any other type gets no row.
void CRohozka::FillTree(std::vector<SEffectTreeRow>& tree, int32_t parentRow) {
    for (const auto& child : children) {
        const int32_t row = static_cast<int32_t>(tree.size());
        tree.push_back({parentRow, child->GetLabel(), 1, child.get(), nullptr});
        child->editorHandle = row + 1;
        child->FillTree(tree, row);
    }
    for (const auto& track : tracks) {
        int32_t image = -1;
        if (track->type == 0 || track->type == 2)
            image = 2;
        else if (track->type == 1)
            image = 14;
        else if (track->type >= 4 && track->type <= 14)
            image = track->type - 1;
        if (image < 0) continue;
        track->editorHandle = static_cast<int32_t>(tree.size()) + 1;
        tree.push_back({parentRow, track->GetLabel(), image, nullptr, track.get()});
    }
}

void ListTemplateLabels(std::vector<std::wstring>& out) {
    out.clear();
    // One label per table entry, empty templates included.
    for (const CRohozka& root : g_EffectTemplates)
        out.push_back(root.GetLabel());
}

// ---- the game's side
// ----------------------------------------------------------------------------------------

SEffectView GetEffectView() {
    // Without the game's hook every view field has its default value.
    return g_pfnEffectView ? g_pfnEffectView() : SEffectView{};
}

SMatrix EffectCameraMatrix() {
    const SEffectView v = GetEffectView();
    // The camera's rotation, with its eye written into the translation row.
    SMatrix m = MatrixRotationYawPitchRoll(v.cameraYaw, 0.0f, v.cameraPitch);
    m._41 = v.cameraEye.x;
    m._42 = v.cameraEye.y;
    m._43 = v.cameraEye.z;
    return m;
}

SMatrix EffectBillboardMatrix() {
    SMatrix inverse = MatrixIdentity();
    // The inverse view with its translation cleared is the camera's rotation alone; a view that
    // cannot be inverted falls back to identity.
    if (!MatrixInverse(inverse, g_matView)) return MatrixIdentity();
    inverse._41 = inverse._42 = inverse._43 = 0.0f;
    return inverse;
}
