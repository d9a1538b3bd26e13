// GLSL programs that stand in for the fixed-function pipeline.
//
// The drawing code sets render and texture-stage states and expects the old fixed pipeline to combine
// them. At each draw the device reduces the states that change the program's code to a small key; the
// key is turned into a vertex and a fragment shader once and the linked program is cached by it. Values
// that only feed the program (matrices, material, fog range, alpha reference, texture factor) are
// uniforms, so they never make a new program.
#pragma once

#include "platform/gfx/Device.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace plat::gl {

inline constexpr uint32_t kStages = 8;

// Texture kinds a stage can sample.
enum class TexKind : uint8_t { None = 0, Tex2D = 1, Cube = 2 };

// Everything that changes the generated code. Only bytes, zeroed before filling, so that it can be
// compared and hashed as memory.
struct FixedFunctionKey {
    // Vertex input.
    uint8_t pretransformed = 0;
    uint8_t hasNormal = 0, hasDiffuse = 0, hasSpecular = 0;
    uint8_t texCoordSize[kStages] = {}; // floats per texture coordinate set the vertex has (0 = absent)
    // Lighting and colour.
    uint8_t lighting = 0;
    uint8_t diffuseSource = 0, ambientSource = 0, specularSource = 0, emissiveSource = 0; // mcs values
    uint8_t specularEnable = 0;
    // Fog: mode (gfx::fog values), computed per pixel from depth (table) or per vertex.
    // fogDepthZ: table fog over an affine projection (fourth column 0, 0, 0, 1) measures device depth
    // 0..1 rather than view distance.
    uint8_t fogMode = 0, fogTable = 0, fogDepthZ = 0;
    // Alpha test: the comparison, 0 when the test is off.
    uint8_t alphaFunc = 0;
    uint8_t clipPlanes = 0; // bit mask of the user clip planes in use
    struct Stage {
        uint8_t colorOp = 0, colorArg0 = 0, colorArg1 = 0, colorArg2 = 0;
        uint8_t alphaOp = 0, alphaArg0 = 0, alphaArg1 = 0, alphaArg2 = 0;
        uint8_t resultTemp = 0;
        uint8_t texCoordIndex = 0;
        uint8_t transformCount = 0; // ttff count 0..4
        uint8_t projected = 0;
        uint8_t texKind = 0; // TexKind
    };
    Stage stages[kStages] = {};
    uint8_t stageCount = 0; // stages before the first disabled colour operation

    bool operator==(const FixedFunctionKey& o) const { return std::memcmp(this, &o, sizeof(*this)) == 0; }
};
static_assert(std::is_trivially_copyable_v<FixedFunctionKey> && alignof(FixedFunctionKey) == 1,
              "the key must stay bytes without padding");

struct FixedFunctionKeyHash {
    size_t operator()(const FixedFunctionKey& k) const {
        return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&k), sizeof(k)));
    }
};

// Builds the key from the device state and the vertex layout in effect; `texKinds` says what is bound
// at each stage's sampler.
FixedFunctionKey MakeFixedFunctionKey(const gfx::DeviceState& state,
                                      std::span<const gfx::VertexElement> layout,
                                      const std::array<TexKind, kStages>& texKinds);

// The two GLSL 3.30 sources for a key. Attribute locations and uniform names are those below.
std::string FixedVertexShader(const FixedFunctionKey& key);
std::string FixedFragmentShader(const FixedFunctionKey& key);

// Attribute locations the generated vertex shaders read.
namespace attrib {
inline constexpr uint32_t Position = 0, Normal = 1, Diffuse = 2, Specular = 3, TexCoord0 = 4; // .. 11
}

} // namespace plat::gl
