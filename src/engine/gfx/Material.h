// The surface of one model subset, quad, line or icon: which render effect draws it, its colour record,
// alpha blending, culling, the vertex format and ten texture slots.
//
// Materials come from model files in two layouts: the raw layout of older models and the archive
// layout (version 3 is written; 1..3 are read). A material without an effect draws with
// "LoadPostavy_1t" (19); one read without an effect may get one chosen from the model's data folder.
//
// Archive layout: version (int32), alpha, two-sided, hidden (version 3), a kept float (version 2 on),
// texture count (int32); ten times: texture file name without folder (archive string), two slot bytes
// and, after a non-empty name, the effect's short name; 17 colour floats (the four alphas, then diffuse,
// ambient, specular and emissive red, green, blue, then the power); the vertex format (int32).
//
// Raw layout: 13 colour floats (diffuse, ambient, specular, emissive red, green, blue and the power),
// two-sided (int32, 1 = yes), then up to ten slots: a first byte (255 ends the list, 160 is skipped),
// a second byte and a zero-terminated texture file name.
#pragma once

#include "platform/Binary.h"
#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int kMaterialTextures = 10;
// The effect of a material that names none.
inline constexpr int32_t kDefaultMaterialEffect = 19;
// The effect that marks a model as water.
inline constexpr int32_t kWaterEffect = 34;
inline constexpr int32_t kMaterialVersion = 3;

// What the glow pass of an object draws with: its effect (53..57) and, for 54..57, the texture
// addressing, a pattern texture, a strength for the shader and a blend pair.
struct SGlowParams {
    int32_t effect = 53;
    uint8_t addressCode = 0;
    uint8_t patternCode = 0;
    float strength = 0.0f;
    uint8_t blendCode = 0;
};

extern SGlowParams g_GlowParams;
void SetGlowParams(const SGlowParams& params);
// Byte version 3, the effect's short name, address code, pattern code, strength, blend code.
void SerializeGlowParams(plat::BinaryWriter& ar, const SGlowParams& params);
void SerializeGlowParams(plat::BinaryReader& ar, SGlowParams& params);

// The model editor's material list: one row per material.
class IMaterialListView {
public:
    virtual ~IMaterialListView() = default;
    virtual void SetItemText(int row, int column, const std::wstring& text) = 0;
};

class CMaterial {
public:
    int32_t effect = -1;
    int32_t previousEffect = -1; // kept while mesh drawing overrides the effect
    int32_t color = -1;          // colour record in the material cache
    bool alpha = false;
    bool twoSided = false;
    uint32_t fvf = 0; // used when the effect has no vertex shader
    // Texture slots the model file defined; the model's texture-coordinate sets follow from it.
    int32_t textureCount = 0;
    bool hidden = false;
    std::array<int32_t, kMaterialTextures> textures;
    float keptFloat = 4.0f; // carried through model files; drawing does not read it
    std::array<uint8_t, kMaterialTextures> slotByte1;
    std::array<uint8_t, kMaterialTextures> slotByte2;

    CMaterial();

    // Colour, alpha and cull states, then the effect with this material's texture slots.
    void Apply();
    // The same with another effect; the glow effects 53..57 get their extras from g_GlowParams.
    void ApplyWithEffect(int32_t effect);

    // Configures a material in code. A material without a colour record gets the white one; a name
    // (nullptr for none) loads the texture into slot 0.
    void SetColor(int32_t effect, uint32_t fvf, const wchar_t* textureName, bool alpha, bool twoSided);
    int32_t SetColorId(float diffuse, float ambient, float specular, float emissive, float alpha);
    void SetTexture(int slot, const std::wstring& name);
    std::shared_ptr<plat::gfx::BaseTexture> GetTexture(int slot) const;
    // The texture cache's name of the slot ("" for none), and that name without its folder.
    std::wstring GetTextureName(int slot) const;
    std::wstring GetTextureNameShort(int slot) const;
    void ReleaseTextures();
    void ReleaseTexture(int slot);
    void UnloadTexture(int slot);

    // Every field except the effect and the previous effect.
    void CopyFrom(const CMaterial& other);
    // Same texture slots, same effect and the same colours (by id or by value).
    bool IsEqual(const CMaterial& other) const;

    // The layouts above. The readers read the whole record before they change anything, so a damaged
    // record (plat::ReadError) leaves the material as it was and loads no texture. `folder` is the
    // model's texture folder, the names are taken below it.
    void ReadRaw(plat::BinaryReader& ar, const std::wstring& folder);
    void Serialize(plat::BinaryWriter& ar, const std::wstring& folder) const;
    void Serialize(plat::BinaryReader& ar, const std::wstring& folder);
    // One record of either layout read by the same rules, changing nothing and logging nothing: the
    // texture files its loading would ask the texture cache for, in slot order, appended to `out`.
    static void ReadRawTexturePaths(plat::BinaryReader& ar, const std::wstring& folder,
                                    std::vector<std::wstring>& out);
    static void ReadArchiveTexturePaths(plat::BinaryReader& ar, const std::wstring& folder,
                                        std::vector<std::wstring>& out);

    // For a material without an effect (-1 or 0): the effect its model's data folder calls for.
    void SelectEffect(const std::wstring& folder, const std::wstring& subfolder, const std::wstring& file,
                      int32_t limit);

    // Effect in capitals, colour id, "A"/"D" flags and the first five texture names.
    void FillListRow(IMaterialListView& list, int row) const;
};

using CMaterialArray = std::vector<CMaterial>;

// The colour reduced to what an 8-bit-per-channel colour can hold, as stored model colours are.
plat::gfx::ColorValue QuantizeColor(const plat::gfx::ColorValue& c);
