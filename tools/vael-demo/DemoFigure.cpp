#include "DemoFigure.h"
#include "WorldData.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/ManagedTextures.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/MeshAnim.h"
#include "engine/gfx/Renderer.h"
#include "game/world/ObjModel.h"
#include "platform/Binary.h"
#include "platform/Fs.h"
#include "platform/gfx/RecordingDevice.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace stdfs = std::filesystem;

// The figure's bones: name, parent, where the bone sits in the bind pose (model space) and the box of
// the body part it carries. The figure stands from y 0 to 1.8 and faces +x (a yaw of 0), so its right
// side is -z.
struct SFigureBone {
    const wchar_t* name;
    int parent; // index into this table, -1 for the scene root
    SVec3 joint;
    SVec3 lo, hi;
    float v0, v1; // band of the figure's picture
};

// Bands of figure.tga (top to bottom): skin, shirt, trousers, boots.
constexpr std::array<SFigureBone, 7> kFigureBones = {{
    {L"B01 Pelvis", -1, {0.0f, 0.9f, 0.0f}, {-0.11f, 0.8f, -0.19f}, {0.11f, 1.02f, 0.19f}, 0.5f, 0.75f},
    {L"B01 Spine", 0, {0.0f, 1.0f, 0.0f}, {-0.13f, 1.02f, -0.22f}, {0.13f, 1.47f, 0.22f}, 0.25f, 0.5f},
    {L"B01 Head", 1, {0.0f, 1.47f, 0.0f}, {-0.12f, 1.49f, -0.12f}, {0.12f, 1.8f, 0.12f}, 0.0f, 0.25f},
    {L"B01 L Arm", 1, {0.0f, 1.42f, 0.28f}, {-0.07f, 0.8f, 0.23f}, {0.07f, 1.45f, 0.35f}, 0.25f, 0.5f},
    {L"B01 R Arm", 1, {0.0f, 1.42f, -0.28f}, {-0.07f, 0.8f, -0.35f}, {0.07f, 1.45f, -0.23f}, 0.25f, 0.5f},
    {L"B01 L Leg", 0, {0.0f, 0.85f, 0.1f}, {-0.08f, 0.0f, 0.03f}, {0.08f, 0.82f, 0.17f}, 0.5f, 1.0f},
    {L"B01 R Leg", 0, {0.0f, 0.85f, -0.1f}, {-0.08f, 0.0f, -0.17f}, {0.08f, 0.82f, -0.03f}, 0.5f, 1.0f},
}};

// One box of four vertices a face (own normals and texture corners), clockwise seen from outside.
void FigureBox(SMeshSource& s, SMeshSourceBone& bone, const SFigureBone& part) {
    const SVec3 lo = part.lo, hi = part.hi;
    const SVec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 2, 3, 1}, {5, 7, 6, 4}, {4, 6, 2, 0},
                             {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 0, 1, 5}};
    for (const auto& face : faces) {
        const uint16_t b = static_cast<uint16_t>(s.positions.size());
        const SVec2 uv[4] = {{0, part.v1}, {0, part.v0}, {1, part.v0}, {1, part.v1}};
        for (int k = 0; k < 4; ++k) {
            bone.vertices.push_back(static_cast<uint32_t>(s.positions.size()));
            bone.weights.push_back(1.0f);
            s.positions.push_back(c[face[k]]);
            s.texSets[0].push_back(uv[k]);
        }
        for (uint16_t i : {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)})
            s.indices.push_back(i);
    }
}

std::vector<uint8_t> FigureMeshBytes(const std::wstring& path) {
    SMeshSource s;
    s.texSets.resize(1);
    for (const SFigureBone& part : kFigureBones) {
        SMeshSourceBone bone;
        bone.name = part.name;
        bone.parentName = part.parent < 0 ? L"Scene Root" : kFigureBones[size_t(part.parent)].name;
        // The offset matrix takes a vertex from model space into the bone's own space.
        bone.offset = MatrixTranslation(-part.joint.x, -part.joint.y, -part.joint.z);
        FigureBox(s, bone, part);
        s.bones.push_back(std::move(bone));
    }
    CMaterial m;
    m.SetColorId(1, 0, 0, 0, 1);
    m.effect = FindEffectByShortName(L"Postavy_1t");
    m.textureCount = 1;
    m.textures[0] = g_ManagedTextures.Load(L"figure.tga", TextureLoadPlain);
    s.materials.push_back(m);
    CMesh mesh;
    mesh.path = path;
    if (Failed(mesh.Build(std::move(s)))) throw std::runtime_error("cannot build the demo figure");
    plat::BinaryWriter w;
    mesh.Serialize(w);
    return w.Buffer();
}

// A sequence of `frames` poses: each bone's local transform is a turn about z (radians, from `swing`;
// positive swings forward, toward +x) at its joint, placed relative to its parent's joint; the pelvis carries
// the bob.
template <class Swing> CMeshAnim FigureSequence(int frames, Swing swing) {
    CMeshAnim seq;
    for (const SFigureBone& part : kFigureBones) {
        seq.boneNames.push_back(part.name);
        seq.parentNames.push_back(part.parent < 0 ? L"Scene Root" : kFigureBones[size_t(part.parent)].name);
    }
    seq.frameCount = frames;
    seq.boneCount = static_cast<int32_t>(kFigureBones.size());
    for (int f = 0; f < frames; ++f) {
        const float phase = 6.2831855f * float(f) / float(frames);
        std::vector<SMatrix> pose;
        for (size_t j = 0; j < kFigureBones.size(); ++j) {
            const SFigureBone& part = kFigureBones[j];
            const SVec3 parent = part.parent < 0 ? SVec3{0, 0, 0} : kFigureBones[size_t(part.parent)].joint;
            float angle = 0.0f, lift = 0.0f;
            swing(j, phase, angle, lift);
            pose.push_back(MatrixRotationZ(angle) * MatrixTranslation(part.joint.x - parent.x,
                                                                      part.joint.y - parent.y + lift,
                                                                      part.joint.z - parent.z));
        }
        seq.frames.push_back(std::move(pose));
        seq.rootMatrices.push_back(MatrixIdentity());
    }
    return seq;
}

// Swings of a gait: legs by `legs` radians, arms against them by `arms`, the spine leaning by `lean`
// and the pelvis bobbing by `bob` twice a stride.
auto Gait(float legs, float arms, float lean, float bob) {
    return [=](size_t bone, float phase, float& angle, float& lift) {
        const float s = std::sin(phase);
        switch (bone) {
        case 0:
            lift = bob * std::fabs(std::cos(phase));
            break;
        case 1:
            angle = -lean;
            break;
        case 3:
            angle = -arms * s;
            break;
        case 4:
            angle = arms * s;
            break;
        case 5:
            angle = legs * s;
            break;
        case 6:
            angle = -legs * s;
            break;
        default:
            break;
        }
    };
}

void FigureSequenceWrite(const stdfs::path& root, const char* file, const CMeshAnim& seq) {
    const std::string dataPath = std::string("1Persons\\demo\\") + file;
    if (!seq.Save(DemoNativePath(root, dataPath),
                  std::wstring(file, file + std::char_traits<char>::length(file))))
        throw std::runtime_error("cannot write " + dataPath);
}

uint32_t FigureTexel(uint32_t x, uint32_t y) {
    const auto argb = [](int r, int g, int b) {
        return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    };
    const uint32_t band = y / 16;
    const bool seam = x % 16 == 0;
    switch (band) {
    case 0:
        return argb(222, 178, 138);
    case 1:
        return seam ? argb(40, 60, 120) : argb(60, 90, 170);
    case 2:
        return seam ? argb(60, 40, 25) : argb(100, 70, 45);
    default:
        return argb(45, 35, 30);
    }
}

} // namespace

void WriteDemoFigure(const stdfs::path& root) {
    plat::gfx::RecordingDevice device;
    plat::gfx::Device* previous = g_pDevice;
    g_pDevice = &device;

    std::vector<uint32_t> pixels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            pixels[y * 64 + x] = FigureTexel(x, y);
    if (!CTgaImage::Save(DemoNativePath(root, "1Persons\\demo\\figure.tga"), pixels.data(), 64, 64))
        throw std::runtime_error("cannot write the figure's picture");

    DemoWriteFile(root, "1Persons\\demo\\figure.mesh",
                  FigureMeshBytes(L"..\\data\\1Persons\\demo\\figure.mesh"));
    CObjModel model;
    model.lodMeshNames[0] = L"figure";
    model.lodDistances[0] = 400.0f;
    model.collisionKind = 1;
    model.cylinderRadius = 0.3f;
    model.inReflection = 1;
    model.secondColor = model.thirdColor = 0xFFFFFFFFu;
    plat::BinaryWriter w;
    model.Serialize(w);
    DemoWriteFile(root, "1Persons\\demo\\figure.obj_model", w.Buffer());

    FigureSequenceWrite(root, "stand.anim",
                        FigureSequence(2, [](size_t bone, float phase, float& angle, float&) {
                            // Breathing: the arms move a little.
                            if (bone == 3 || bone == 4) angle = 0.03f * std::sin(phase);
                        }));
    FigureSequenceWrite(root, "walk.anim", FigureSequence(16, Gait(0.5f, 0.4f, 0.03f, 0.03f)));
    FigureSequenceWrite(root, "run.anim", FigureSequence(12, Gait(0.8f, 0.7f, 0.15f, 0.06f)));
    FigureSequenceWrite(root, "victory.anim",
                        FigureSequence(8, [](size_t bone, float phase, float& angle, float& lift) {
                            // Cheering: both arms raised above the head and pumped, the body bobbing.
                            if (bone == 3 || bone == 4) angle = 2.7f + 0.3f * std::sin(phase);
                            if (bone == 0) lift = 0.05f * std::fabs(std::sin(phase));
                        }));

    g_ManagedTextures.Clear();
    g_pDevice = previous;
}
