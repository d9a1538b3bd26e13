// The model record of a scene object (".obj_model") and the catalogue that holds one record per model
// file of the data tree, read once at start-up so that creating objects opens no file.
#pragma once

#include "engine/core/FileCatalog.h"
#include "platform/Binary.h"
#include "platform/Result.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Red, green, blue and alpha of an ARGB colour, each 0..1; with `invert` each is 1 minus itself.
std::array<float, 4> ColorToFloats(uint32_t argb, bool invert = false);

class CObjModel {
public:
    static constexpr int32_t kVersion = 29;
    static constexpr int kLodSlots = 6;

    std::array<std::wstring, kLodSlots> lodMeshNames;
    std::array<float, kLodSlots> lodDistances{};
    uint8_t faceCamera = 0;
    uint8_t inReflection = 0;
    uint8_t inRefraction = 0;
    std::wstring spareTextA;
    uint8_t spareFlag = 0;
    float leafValue1 = 0.0f, leafValue2 = 0.0f;
    std::wstring leafTexture;
    uint32_t firstColor = 0xFF000000u, secondColor = 0xFFFFFFFFu, thirdColor = 0xFFFFFFFFu;
    float colorFactor = 0.1f;
    std::array<float, 4> firstColorF{}, secondColorF{}, thirdColorF{};
    float cylinderRadius = 0.0f;
    float viewRadius = 0.0f;
    float offsetX = 0.0f, offsetZ = 0.0f, offsetY = 1.0f;
    int32_t spareInt = 0;
    std::wstring spareTextB, spareTextC;
    int32_t meshCollision = 0;
    int32_t collisionKind = 1; // 1 cylinder, 2 own mesh, 3 separate collision mesh, else none
    int32_t walkable = 2;      // 1: the mesh counts as ground
    int32_t animated = 0;
    uint8_t drawnThisFrame = 0;
    float spareFloatA = 1.6f, spareFloatB = 1.8f;
    int32_t effectOverride = -1;

    CObjModel() { Reset(); }

    // Every stored field to its reset value; the drawn flag, the spare int and mesh collision stay.
    void Reset();
    void Assign(const CObjModel& other) { *this = other; }

    // The model file body. Reading throws plat::ReadError on a short record.
    void Serialize(plat::BinaryWriter& ar) const;
    void Serialize(plat::BinaryReader& ar);

    // Reads a model file through the data-file access; E_FAIL when it cannot be opened or is damaged.
    HRESULT LoadByName(const std::wstring& path);
    // Copies the record into the catalogue, then writes the plain file atomically; E_FAIL on failure.
    HRESULT Save(const std::wstring& path) const;

private:
    void RefreshColorFloats();
};

class CObjModelLibrary {
public:
    // Lists every ".obj_model" file and reads each into its record (a damaged or missing file keeps a
    // reset record).
    void LoadAll();
    void Unload();

    // Copies the catalogue's record of the model file into `out`; false when the path is not listed.
    bool GetModel(CObjModel* out, const std::wstring& path) const;
    bool SetModel(const CObjModel& model, const std::wstring& path);

    int Count() const { return catalog.GetFileCount(); }

private:
    CFileCatalog catalog;
    std::vector<CObjModel> records; // listed files + 10
};

extern CObjModelLibrary g_ObjModelLibrary;
