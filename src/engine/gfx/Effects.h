// The effect list and the effect files that fill the render-effect table at start-up.
//
// The effect list "effe.effe" in the effect folder is a data script: one key per effect name
// ("LoadVoda=water_ps.eff,water.eff"), each naming up to eight candidate files. With pixel shader 1.1 the
// candidates are tried from the last listed to the first, without it from the first to the last; the
// first one that loads completely fills the effect. So a list names the plain fixed-function file
// first and the shader versions after it.
//
// An effect file is text in three sections:
//
//   header: key=value lines (TextureStages, Texture0..Texture6, UseVertexShader, UsePixelShader,
//           Lighting, Specular, CullMode, Alpha, AlphaMixingType)
//   [-VS-]  vertex shader assembly; a line containing "Load" includes a fragment file from
//           "01_transformacie\", "02_texturovanie\" or "03_osvetlovanie\" below the effect folder
//   [-PS-]  pixel shader assembly
//   [-END-]
//
// An empty shader section means no shader of that kind; all three markers must be there.
#pragma once

#include "engine/gfx/Renderer.h"

#include <array>
#include <string>
#include <vector>

inline constexpr int kMaxEffectCandidates = 8;
// The largest shader text the shader cache takes, terminating zero included.
inline constexpr size_t kMaxShaderTextBytes = 10000;

// "Effect_Shaders\" below the data root.
std::wstring EffectsFolder();

// Per effect, the effect files to try, in trial order from the back (see above).
extern std::array<std::vector<std::wstring>, kEffectCount> g_EffectCandidates;

// True when some candidate of effect n loaded; otherwise the record keeps what the last one left.
bool TryLoadEffect(int32_t n);
// Reads and parses one effect file (a name below the effect folder) into g_Effects[n].
bool LoadEffectFile(int32_t n, const std::wstring& file);

// Writes the candidate lists back into the effect list, adding a key for every effect that lacks one.
bool SaveEffectList();
// The file named for effect n in the effect folder's "Effects.script", or "base_lightmap.eff".
std::wstring GetEffectFileName(int32_t n);
void SetEffectFileName(int32_t n, const std::wstring& file);
