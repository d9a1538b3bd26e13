#include "DemoItems.h"

#include "WorldData.h"

#include "engine/core/ImageFiles.h"
#include "engine/gfx/Mesh.h"
#include "engine/gfx/Renderer.h"
#include "game/persons/GameTables.h"
#include "game/persons/Item.h"
#include "game/screens/ItemGrid.h"
#include "game/world/ObjModel.h"
#include "game/world/SceneObjects.h"
#include "platform/Binary.h"
#include "platform/gfx/RecordingDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One band of "items.tga" a model part takes its colour from.
enum EItemBand { kBandSteel, kBandLeather, kBandGlass, kBandLeaf, kBandBread, kBandParchment, kBandCount };

struct SDemoItemPart {
    SVec3 lo, hi;
    EItemBand band;
};

struct SDemoItemModel {
    const wchar_t* name;
    std::vector<SDemoItemPart> parts; // the grip (or the bottom) at the origin, standing up along y
};

const std::vector<SDemoItemModel>& DemoItemModelList() {
    static const std::vector<SDemoItemModel> models = {
        {L"sword",
         {{{-0.025f, 0.0f, -0.025f}, {0.025f, 0.2f, 0.025f}, kBandLeather},
          {{-0.15f, 0.2f, -0.035f}, {0.15f, 0.25f, 0.035f}, kBandSteel},
          {{-0.045f, 0.25f, -0.012f}, {0.045f, 1.0f, 0.012f}, kBandSteel}}},
        {L"potion",
         {{{-0.1f, 0.0f, -0.1f}, {0.1f, 0.22f, 0.1f}, kBandGlass},
          {{-0.035f, 0.22f, -0.035f}, {0.035f, 0.3f, 0.035f}, kBandGlass},
          {{-0.045f, 0.3f, -0.045f}, {0.045f, 0.34f, 0.045f}, kBandLeather}}},
        {L"bread", {{{-0.16f, 0.0f, -0.1f}, {0.16f, 0.13f, 0.1f}, kBandBread}}},
        {L"herb",
         {{{-0.012f, 0.0f, -0.012f}, {0.012f, 0.3f, 0.012f}, kBandLeaf},
          {{-0.09f, 0.12f, -0.015f}, {0.09f, 0.2f, 0.015f}, kBandLeaf},
          {{-0.06f, 0.22f, -0.015f}, {0.06f, 0.3f, 0.015f}, kBandLeaf}}},
        {L"cap",
         {{{-0.07f, 0.0f, -0.07f}, {0.07f, 0.1f, 0.07f}, kBandLeather},
          {{-0.05f, 0.1f, -0.05f}, {0.05f, 0.22f, 0.05f}, kBandLeather}}},
        {L"crystal", {{{-0.05f, 0.0f, -0.05f}, {0.05f, 0.2f, 0.05f}, kBandGlass}}},
        {L"scroll",
         {{{-0.05f, 0.0f, -0.05f}, {0.05f, 0.3f, 0.05f}, kBandParchment},
          {{-0.06f, 0.13f, -0.06f}, {0.06f, 0.17f, 0.06f}, kBandLeather}}},
    };
    return models;
}

const SDemoItemModel* FindDemoItemModel(const wchar_t* name) {
    for (const SDemoItemModel& m : DemoItemModelList())
        if (std::wcscmp(m.name, name) == 0) return &m;
    return nullptr;
}

uint32_t ItemBandColour(int band) {
    static const uint32_t colours[kBandCount] = {0xFFC8CDD4u, 0xFF6B4226u, 0xFFC0202Cu,
                                                 0xFF3E9A3Au, 0xFFC08A48u, 0xFFE8DDB0u};
    return colours[std::clamp(band, 0, kBandCount - 1)];
}

// Six faces of four corners each, clockwise seen from outside, texture v inside the part's band.
void AddItemBox(SMeshSource& source, const SDemoItemPart& part) {
    const SVec3& lo = part.lo;
    const SVec3& hi = part.hi;
    const float v0 = (float(part.band) + 0.25f) / float(kBandCount),
                v1 = (float(part.band) + 0.75f) / float(kBandCount);
    const SVec3 c[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z},
                        {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    const int faces[6][4] = {{0, 2, 3, 1}, {5, 7, 6, 4}, {4, 6, 2, 0},
                             {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 0, 1, 5}};
    for (const auto& face : faces) {
        const uint16_t b = static_cast<uint16_t>(source.positions.size());
        const SVec2 uv[4] = {{0.25f, v1}, {0.25f, v0}, {0.75f, v0}, {0.75f, v1}};
        for (int k = 0; k < 4; ++k) {
            source.positions.push_back(c[face[k]]);
            source.texSets[0].push_back(uv[k]);
        }
        for (uint16_t i : {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)})
            source.indices.push_back(i);
    }
}

void ItemModelBox(const SDemoItemModel& model, SVec3& lo, SVec3& hi) {
    lo = {1e7f, 1e7f, 1e7f};
    hi = {-1e7f, -1e7f, -1e7f};
    for (const SDemoItemPart& p : model.parts) {
        lo = {std::min(lo.x, p.lo.x), std::min(lo.y, p.lo.y), std::min(lo.z, p.lo.z)};
        hi = {std::max(hi.x, p.hi.x), std::max(hi.y, p.hi.y), std::max(hi.z, p.hi.z)};
    }
}

std::vector<uint8_t> ItemObjModelBytes(const std::wstring& mesh) {
    CObjModel m;
    m.lodMeshNames[0] = mesh;
    m.lodDistances[0] = 60.0f;
    m.secondColor = m.thirdColor = 0xFFFFFFFFu;
    plat::BinaryWriter w;
    m.Serialize(w);
    return w.Buffer();
}

// One stack lying on the ground where a scene starts.
struct SDemoLyingItem {
    uint32_t type;
    int count;
    SVec3 at;
    int32_t objectId;
};

// "00.Items.bin": the list's version and count, then one item-object record per stack. Each is a plain
// item (availability 0) that the first click takes away whole; a positive value would make the object a
// source that stays and hands out one more unit at every click.
std::vector<uint8_t> LyingItemsFile(const std::vector<SDemoLyingItem>& items) {
    plat::BinaryWriter w;
    w.I32(1);
    w.I32(static_cast<int32_t>(items.size()));
    for (const SDemoLyingItem& lying : items) {
        SItemObjectRecord r;
        r.x = lying.at.x;
        r.y = lying.at.y;
        r.z = lying.at.z;
        r.item = std::make_unique<CItem>(lying.type, lying.count);
        r.availability = 0;
        r.objectId = lying.objectId;
        r.Serialize(w);
    }
    return w.Buffer();
}

} // namespace

void WriteDemoItemModels(const std::filesystem::path& root) {
    // The mesh writer and the texture names go through the engine's device.
    plat::gfx::RecordingDevice device;
    plat::gfx::Device* previous = g_pDevice;
    g_pDevice = &device;
    try {
        constexpr uint32_t kSize = 64;
        std::vector<uint32_t> texels(kSize * kSize);
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x) {
                const uint32_t c = ItemBandColour(int(y * kBandCount / kSize));
                // A faint grain so that the faces do not read as flat paint.
                const uint32_t shade = ((x / 4 + y / 4) & 1) ? 0x00080808u : 0u;
                texels[y * kSize + x] = c - shade;
            }
        if (!CTgaImage::Save(DemoNativePath(root, "1ObjectsOnScene\\items\\items.tga"), texels.data(), kSize,
                             kSize))
            throw std::runtime_error("cannot write 1ObjectsOnScene\\items\\items.tga");
        for (const SDemoItemModel& model : DemoItemModelList()) {
            const std::wstring name = model.name;
            const std::string file(name.begin(), name.end());
            SMeshSource source;
            source.texSets.resize(1);
            for (const SDemoItemPart& part : model.parts)
                AddItemBox(source, part);
            const std::wstring meshPath = L"..\\data\\1ObjectsOnScene\\items\\" + name + L".mesh";
            DemoWriteFile(root, "1ObjectsOnScene\\items\\" + file + ".mesh",
                          DemoTexturedMeshBytes(std::move(source), meshPath, L"Weapon2", L"items.tga", file));
            DemoWriteFile(root, "1ObjectsOnScene\\items\\" + file + ".obj_model", ItemObjModelBytes(name));
        }
    } catch (...) {
        g_pDevice = previous;
        throw;
    }
    g_pDevice = previous;
}

void SetDemoItemPictureViews(SItemDef& def, const wchar_t* model) {
    const SDemoItemModel* m = FindDemoItemModel(model);
    if (!m) return;
    SVec3 lo, hi;
    ItemModelBox(*m, lo, hi);
    int w = 1, h = 1;
    GetSizeClassCells(def.cellSize >= 1 && def.cellSize <= 17 ? def.cellSize : 1, w, h);
    // The picture is drawn at a fixed small depth in front of a narrow camera: one unit of the
    // picture's scale makes a model unit about 3100 design units tall there. The model's height (or
    // its width turned by the view) takes about four fifths of the shorter side of its cells.
    constexpr float kDesignUnitsPerModelUnit = 3127.0f;
    const float height = hi.y - lo.y, extent = std::max({height, hi.x - lo.x, hi.z - lo.z});
    // A model standing taller than wide runs along the cells' height, any other across the shorter side.
    const int cells = extent == height ? h : std::min(w, h);
    const float room = 0.8f * float(kInventoryCellSize * cells);
    const float scale = room / (extent * kDesignUnitsPerModelUnit);
    // Lifted so that the model's middle, not its grip, sits on the cells' middle.
    const float lift = -(lo.y + hi.y) * 0.5f;
    const float dx = 0.5f * float(w * kInventoryCellSize), dy = 0.5f * float(h * kInventoryCellSize);
    // A three-quarter view in the backpack; the equipment slots show the item upright.
    const float viewA[7] = {20.0f, 30.0f, 0.0f, scale, lift, dx, dy};
    const float viewB[7] = {0.0f, 30.0f, 0.0f, scale, lift, dx, dy};
    std::copy(std::begin(viewA), std::end(viewA), def.iconViewA);
    std::copy(std::begin(viewB), std::end(viewB), def.iconViewB);
}

void WriteDemoLyingItems(const std::filesystem::path& root) {
    // Ids below the first one the game hands out (1000), apart from the persons' ids.
    DemoWriteFile(root, "1Scenes\\ludia05 town\\00.Items.bin",
                  LyingItemsFile({{100, 3, {-3.0f, 0.0f, 12.0f}, 900}, {101, 1, {2.0f, 0.0f, 14.0f}, 901}}));
    // Beside the walk from the tannery's gate to its yard, on the flat ground around the middle.
    DemoWriteFile(root, "1Scenes\\ludia07 garbiar\\00.Items.bin",
                  LyingItemsFile({{7, 1, {kDemoTanneryPotionX, 0.0f, kDemoTanneryPotionZ}, 902}}));
}
