// Vertex shader 1.1 and pixel shader 1.1-1.4 instruction lists as GLSL 3.30.
//
// The generated stages talk to each other and to the fixed-function stages through the same varyings
// (vDiffuse, vSpecular, vFogDepth, vFog, vTex0..vTex7), so a shader of one kind pairs with the generated
// fixed-function stage of the other. A vertex shader reads input register vN from attribute location N
// (the device binds the vertex element of the register's declared usage there) and its constants from
// uC[96]; a pixel shader reads uPC[8], the bump-environment matrices uBumpEnv[8] (00, 01, 10, 11) and
// luminance terms uBumpLum[8] (scale, offset), and stage N's texture from uTexN.
//
// As the old hardware does, pixel shaders 1.x clamp what their arithmetic writes (and their constants)
// to [-1, 1], and the vertex shader's colour outputs to [0, 1]; a stage with no texture samples
// (0, 0, 0, 1); temporaries of pixel shader 1.4 lose their alpha at the phase marker. Fog, the alpha
// test and the clip planes (in clip space) still apply.
#pragma once

#include "platform/gl/FixedFunction.h"
#include "platform/shader/ShaderAsm.h"

#include <string>

namespace plat::gl {

inline constexpr uint32_t kVertexShaderInputs = 16;

std::string ShaderVertexGlsl(const shader::Program& program, const FixedFunctionKey& key);
std::string ShaderFragmentGlsl(const shader::Program& program, const FixedFunctionKey& key);

} // namespace plat::gl
