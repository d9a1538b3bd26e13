// vael: no-unity (its "Format" meets the text formatter of its unity neighbours)
#include "platform/gl/FixedFunction.h"

#include <cstdio>

namespace plat::gl {

using namespace gfx;

namespace {

// Gives how many components a vertex element type supplies as a texture coordinate. Unknown types
// give 0, which FixedVertexShader turns into (0,0,0,1).
uint8_t FloatCount(uint8_t declType) {
    switch (declType) {
    case decltype_::Float1:
        return 1;
    case decltype_::Float2:
    case decltype_::Short2:
        return 2;
    case decltype_::Float3:
        return 3;
    case decltype_::Float4:
    case decltype_::Short4:
    case decltype_::UByte4:
    case decltype_::UByte4N:
    case decltype_::Color:
        return 4;
    default:
        return 0;
    }
}

// Tells whether an operation reads argument 0, 1 or 2. Ops not listed read arguments 1 and 2 only,
// Disable reads none, and only MultiplyAdd and Lerp read argument 0.
bool UsesArg(uint8_t op, int argIndex) {
    switch (op) {
    case top::Disable:
        return false;
    case top::SelectArg1:
        return argIndex == 1;
    case top::SelectArg2:
        return argIndex == 2;
    case top::MultiplyAdd:
    case top::Lerp:
        return true;
    default:
        return argIndex != 0;
    }
}

// Masking with SelectMask ignores the complement and alpha-replicate modifiers, so a complemented
// texture argument still counts as sampling.
bool StageSamples(const FixedFunctionKey::Stage& s) {
    auto tex = [](uint8_t a) { return (a & ta::SelectMask) == ta::Texture; };
    for (int i = 0; i < 3; ++i) {
        uint8_t c = i == 0 ? s.colorArg0 : i == 1 ? s.colorArg1 : s.colorArg2;
        uint8_t a = i == 0 ? s.alphaArg0 : i == 1 ? s.alphaArg1 : s.alphaArg2;
        if (UsesArg(s.colorOp, i) && tex(c)) return true;
        if (UsesArg(s.alphaOp, i) && tex(a)) return true;
    }
    // Blending by the texture's alpha reads the texture even when no argument names it.
    return s.colorOp == top::BlendTextureAlpha || s.colorOp == top::BlendTextureAlphaPM ||
           s.alphaOp == top::BlendTextureAlpha || s.alphaOp == top::BlendTextureAlphaPM;
}

// Gives the GLSL expression for a stage argument, and unknown selectors read as white. Replicate
// is applied before complement, so with both flags every channel becomes one minus the alpha.
std::string Arg(uint8_t arg, uint32_t stage) {
    std::string base;
    switch (arg & ta::SelectMask) {
    case ta::Diffuse:
        base = "vDiffuse";
        break;
    case ta::Current:
        base = "cur";
        break;
    case ta::Texture:
        base = "tex" + std::to_string(stage);
        break;
    case ta::TFactor:
        base = "uTFactor";
        break;
    case ta::Specular:
        base = "vSpecular";
        break;
    case ta::Temp:
        base = "tmp";
        break;
    case ta::Constant:
        base = "uStageConstant[" + std::to_string(stage) + "]";
        break;
    default:
        base = "vec4(1.0)";
        break;
    }
    if (arg & ta::AlphaReplicate) base = "vec4((" + base + ").a)";
    if (arg & ta::Complement) base = "(vec4(1.0) - " + base + ")";
    return base;
}

// One operation on the arguments b0, b1, b2 for the channels `sw` (".rgb" or ".a").
std::string Op(uint8_t op, const std::string& b0, const std::string& b1, const std::string& b2,
               const std::string& sw, uint32_t stage) {
    // Each argument is parenthesised and swizzled: Modulate on ".rgb" with b1 "tex0" and b2 "cur"
    // yields "(tex0).rgb * (cur).rgb".
    const std::string t = "tex" + std::to_string(stage);
    const std::string a0 = "(" + b0 + ")" + sw, a1 = "(" + b1 + ")" + sw, a2 = "(" + b2 + ")" + sw;
    // Weights arg1 by the given alpha and arg2 by the rest.
    auto blend = [&](const std::string& alpha) {
        return a1 + " * " + alpha + " + " + a2 + " * (1.0 - " + alpha + ")";
    };
    const bool rgb = sw == ".rgb";
    switch (op) {
    case top::SelectArg1:
        return a1;
    case top::SelectArg2:
        return a2;
    case top::Modulate:
        return a1 + " * " + a2;
    case top::Modulate2x:
        return "2.0 * " + a1 + " * " + a2;
    case top::Modulate4x:
        return "4.0 * " + a1 + " * " + a2;
    case top::Add:
        return a1 + " + " + a2;
    case top::AddSigned:
        return a1 + " + " + a2 + " - 0.5";
    case top::AddSigned2x:
        return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case top::Subtract:
        return a1 + " - " + a2;
    case top::AddSmooth:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case top::BlendDiffuseAlpha:
        return blend("vDiffuse.a");
    case top::BlendTextureAlpha:
        return blend(t + ".a");
    case top::BlendFactorAlpha:
        return blend("uTFactor.a");
    case top::BlendCurrentAlpha:
        return blend("cur.a");
    case top::BlendTextureAlphaPM:
        return a1 + " + " + a2 + " * (1.0 - " + t + ".a)";
    case top::DotProduct3:
        // The dot product goes to every channel, alpha included.
        return "vec4(4.0 * dot((" + b1 + ").rgb - 0.5, (" + b2 + ").rgb - 0.5))" + sw;
    // For these four modulate-add variants the alpha channel passes arg1 through.
    case top::ModulateAlphaAddColor:
        return rgb ? a1 + " + (" + b1 + ").a * " + a2 : a1;
    case top::ModulateColorAddAlpha:
        return rgb ? a1 + " * " + a2 + " + (" + b1 + ").a" : a1;
    case top::ModulateInvAlphaAddColor:
        return rgb ? "(1.0 - (" + b1 + ").a) * " + a2 + " + " + a1 : a1;
    case top::ModulateInvColorAddAlpha:
        return rgb ? "(vec3(1.0) - " + a1 + ") * " + a2 + " + (" + b1 + ").a" : a1;
    case top::MultiplyAdd:
        return a0 + " + " + a1 + " * " + a2;
    case top::Lerp:
        return a0 + " * " + a1 + " + (1.0 - " + a0 + ") * " + a2;
    default:
        // Premodulate and the bump-mapping operations have no effect of their own on the colour here.
        return a1;
    }
}

} // namespace

// Condenses the device state and the vertex layout into the key that selects the generated
// shaders.
FixedFunctionKey MakeFixedFunctionKey(const DeviceState& state, std::span<const VertexElement> layout,
                                      const std::array<TexKind, kStages>& texKinds) {
    FixedFunctionKey k; // every member a zeroed byte, so no padding can differ between equal keys
    // Only the first normal counts, and only diffuse (index 0) and specular (index 1) colours
    // count.
    for (const VertexElement& e : layout) {
        switch (e.usage) {
        case declusage::PositionT:
            k.pretransformed = 1;
            break;
        case declusage::Normal:
            if (e.usageIndex == 0) k.hasNormal = 1;
            break;
        case declusage::Color:
            // 1: a packed colour (B, G, R, A bytes), 2: any other type, read as it is.
            if (e.usageIndex == 0) k.hasDiffuse = e.type == decltype_::Color ? 1 : 2;
            if (e.usageIndex == 1) k.hasSpecular = e.type == decltype_::Color ? 1 : 2;
            break;
        case declusage::TexCoord:
            // Coordinate sets with an index of kStages or more are ignored.
            if (e.usageIndex < kStages) k.texCoordSize[e.usageIndex] = FloatCount(e.type);
            break;
        default:
            break;
        }
    }
    // Pre-transformed vertices are never lit, whatever RS::Lighting holds.
    k.lighting = !k.pretransformed && state.Rs(RS::Lighting) != 0;
    if (k.lighting) {
        const bool colorVertex = state.Rs(RS::ColorVertex) != 0;
        // A source falls back to the material when ColorVertex is off, the value is out of range,
        // or the vertex colour it names is absent; DiffuseMaterialSource Color1 without a diffuse
        // element gives Material.
        auto source = [&](RS s) -> uint8_t {
            uint32_t v = state.Rs(s);
            if (!colorVertex || v > mcs::Color2) return mcs::Material;
            if (v == mcs::Color1 && !k.hasDiffuse) return mcs::Material;
            if (v == mcs::Color2 && !k.hasSpecular) return mcs::Material;
            return uint8_t(v);
        };
        k.diffuseSource = source(RS::DiffuseMaterialSource);
        k.ambientSource = source(RS::AmbientMaterialSource);
        k.specularSource = source(RS::SpecularMaterialSource);
        k.emissiveSource = source(RS::EmissiveMaterialSource);
    }
    k.specularEnable = state.Rs(RS::SpecularEnable) != 0;
    if (state.Rs(RS::FogEnable)) {
        uint32_t table = state.Rs(RS::FogTableMode), vertex = state.Rs(RS::FogVertexMode);
        // Table fog wins over vertex fog. When the projection's fourth column is (0,0,0,1),
        // fogDepthZ makes the shaders feed fog the projected z instead of the view distance.
        if (table >= fog::Exp && table <= fog::Linear) {
            k.fogMode = uint8_t(table);
            k.fogTable = 1;
            const Matrix& proj = state.Transform(TransformState::Projection);
            k.fogDepthZ =
                proj.m[0][3] == 0.0f && proj.m[1][3] == 0.0f && proj.m[2][3] == 0.0f && proj.m[3][3] == 1.0f;
        } else if (vertex >= fog::Exp && vertex <= fog::Linear) {
            k.fogMode = uint8_t(vertex);
        } else if (k.pretransformed && k.hasSpecular) {
            // Pre-transformed vertices carry their own fog factor in the specular alpha.
            k.fogMode = fog::Linear;
        }
    }
    // Always stays 0 (no test) because it passes every fragment, and values outside Never..Always
    // are ignored.
    if (state.Rs(RS::AlphaTestEnable)) {
        uint32_t f = state.Rs(RS::AlphaFunc);
        if (f >= cmp::Never && f <= cmp::Always && f != cmp::Always) k.alphaFunc = uint8_t(f);
    }
    // Clip bits at or above kMaxClipPlanes are dropped, and pre-transformed vertices get no clip
    // planes.
    if (!k.pretransformed)
        k.clipPlanes = uint8_t(state.Rs(RS::ClipPlaneEnable) & ((1u << kMaxClipPlanes) - 1));

    // The stage list stops at the first disabled or out-of-range colour op. Later stages are
    // ignored even if enabled, and stageCount is one past the last stage accepted.
    for (uint32_t s = 0; s < kStages; ++s) {
        uint32_t colorOp = state.Tss(s, TSS::ColorOp);
        if (colorOp == top::Disable || colorOp == 0 || colorOp > top::Lerp) break;
        FixedFunctionKey::Stage& st = k.stages[s];
        st.colorOp = uint8_t(colorOp);
        st.colorArg0 = uint8_t(state.Tss(s, TSS::ColorArg0));
        st.colorArg1 = uint8_t(state.Tss(s, TSS::ColorArg1));
        st.colorArg2 = uint8_t(state.Tss(s, TSS::ColorArg2));
        uint32_t alphaOp = state.Tss(s, TSS::AlphaOp);
        // A zero or out-of-range alpha op becomes Disable, which the fragment shader treats as
        // keeping the current alpha.
        st.alphaOp = uint8_t(alphaOp == 0 || alphaOp > top::Lerp ? top::Disable : alphaOp);
        st.alphaArg0 = uint8_t(state.Tss(s, TSS::AlphaArg0));
        st.alphaArg1 = uint8_t(state.Tss(s, TSS::AlphaArg1));
        st.alphaArg2 = uint8_t(state.Tss(s, TSS::AlphaArg2));
        // A Temp result routes this stage's output to tmp instead of cur.
        st.resultTemp = (state.Tss(s, TSS::ResultArg) & ta::SelectMask) == ta::Temp;
        // Only the low three bits of TexCoordIndex are used.
        st.texCoordIndex = uint8_t(state.Tss(s, TSS::TexCoordIndex) & 0x7);
        uint32_t flags = state.Tss(s, TSS::TextureTransformFlags);
        // The low byte is the component count, and a count above 4 means no texture matrix.
        st.transformCount = uint8_t(flags & 0xFF) <= 4 ? uint8_t(flags & 0xFF) : 0;
        st.projected = (flags & ttff::Projected) != 0;
        // A texture kind is kept only when the stage reads it, so an unread texture adds no
        // sampler to the key.
        st.texKind = StageSamples(st) ? uint8_t(texKinds[s]) : uint8_t(TexKind::None);
        // A stage without a texture reads opaque white, which leaves colours as they are; alpha that
        // would only be picked from the missing texture is the current alpha instead, so untextured
        // vertex colours keep their alpha for blending.
        if (texKinds[s] == TexKind::None && ((st.alphaOp == top::SelectArg1 && st.alphaArg1 == ta::Texture) ||
                                             (st.alphaOp == top::SelectArg2 && st.alphaArg2 == ta::Texture)))
            st.alphaOp = top::Disable;
        k.stageCount = uint8_t(s + 1);
    }
    return k;
}

// Attribute locations are 0 position, 1 normal, 2 diffuse, 3 specular and 4+i for coordinate set
// i. One vTex output is written per active stage.
std::string FixedVertexShader(const FixedFunctionKey& k) {
    std::string s = "#version 330 core\n";
    s += "layout(location = 0) in vec4 aPosition;\n";
    if (k.hasNormal) s += "layout(location = 1) in vec3 aNormal;\n";
    if (k.hasDiffuse) s += "layout(location = 2) in vec4 aDiffuse;\n";
    if (k.hasSpecular) s += "layout(location = 3) in vec4 aSpecular;\n";
    for (uint32_t i = 0; i < kStages; ++i)
        if (k.texCoordSize[i])
            s += "layout(location = " + std::to_string(4 + i) + ") in vec4 aTex" + std::to_string(i) + ";\n";
    s += "uniform mat4 uWorld, uView, uProj;\n"
         "uniform mat4 uTexMatrix[8];\n"
         "uniform vec4 uClipPlane[6];\n"
         "uniform vec2 uViewportOrigin, uViewportSize;\n"
         "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive, uAmbient;\n"
         "out vec4 vDiffuse;\nout vec4 vSpecular;\nout float vFogDepth;\n";
    for (uint32_t i = 0; i < k.stageCount; ++i)
        s += "out vec4 vTex" + std::to_string(i) + ";\n";
    s += "void main() {\n";
    // Packed colours arrive as their bytes B, G, R, A.
    auto colour = [](uint8_t has, const char* name, const char* none) -> std::string {
        // has 1 means packed bytes, swizzled with .bgra, 2 means the attribute is used as it is,
        // and 0 means the default.
        return has == 1 ? std::string(name) + ".bgra" : has == 2 ? std::string(name) : std::string(none);
    };
    s += "    vec4 diffuse = " + colour(k.hasDiffuse, "aDiffuse", "vec4(1.0)") + ";\n";
    s += "    vec4 specular = " + colour(k.hasSpecular, "aSpecular", "vec4(0.0)") + ";\n";
    if (k.pretransformed) {
        // Screen pixels to clip space. rhw 0 (which some callers write) counts as 1. Pixel centres sit
        // on integers, so every position moves half a pixel; rows run top-down in our framebuffers.
        s += "    float w = aPosition.w == 0.0 ? 1.0 : 1.0 / aPosition.w;\n"
             "    vec2 ndc = (aPosition.xy + 0.5 - uViewportOrigin) / uViewportSize * 2.0 - 1.0;\n"
             "    gl_Position = vec4(ndc * w, (2.0 * aPosition.z - 1.0) * w, w);\n";
        // The fog depth is z with fogDepthZ, otherwise w, which is 1/rhw.
        s += k.fogDepthZ ? "    vFogDepth = aPosition.z;\n" : "    vFogDepth = w;\n";
    } else {
        s += "    vec4 world = uWorld * vec4(aPosition.xyz, 1.0);\n"
             "    vec4 view = uView * world;\n"
             "    vec4 clip = uProj * view;\n";
        // The fog depth is taken before z is remapped below.
        s += k.fogDepthZ ? "    vFogDepth = clip.z / clip.w;\n" : "    vFogDepth = abs(view.z);\n";
        // This maps z from [0,w] to [-w,w] and flips y. Since one pixel is 2/size in normalised
        // coordinates, adding w/size moves by half a pixel: for an 800-wide viewport that is
        // 1/800.
        s += "    clip.z = 2.0 * clip.z - clip.w;\n"
             "    clip.y = -clip.y;\n"
             "    clip.xy += clip.w / uViewportSize;\n"
             "    gl_Position = clip;\n";
        // Clip distances are measured against the world-space position, and only for enabled
        // planes.
        for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
            if (k.clipPlanes & (1u << i))
                s += "    gl_ClipDistance[" + std::to_string(i) + "] = dot(uClipPlane[" + std::to_string(i) +
                     "], world);\n";
    }
    if (k.lighting) {
        auto src = [](uint8_t v, const char* material) -> std::string {
            return v == mcs::Color1 ? "diffuse" : v == mcs::Color2 ? "specular" : material;
        };
        // No lights exist: what remains of the lighting equation is emission plus the global ambient.
        s += "    vec4 dsrc = " + src(k.diffuseSource, "uMatDiffuse") + ";\n";
        s += "    vec4 asrc = " + src(k.ambientSource, "uMatAmbient") + ";\n";
        s += "    vec4 esrc = " + src(k.emissiveSource, "uMatEmissive") + ";\n";
        s += "    vDiffuse = vec4(clamp(esrc.rgb + uAmbient.rgb * asrc.rgb, 0.0, 1.0), clamp(dsrc.a, 0.0, "
             "1.0));\n";
        // Specular colour is zero with no lights, and the vertex's specular alpha is kept.
        s += "    vSpecular = vec4(0.0, 0.0, 0.0, specular.a);\n";
    } else {
        s += "    vDiffuse = diffuse;\n    vSpecular = specular;\n";
    }
    // Each stage reads the coordinate set its texCoordIndex names, and a set of size 0 gives
    // (0,0,0,1).
    for (uint32_t i = 0; i < k.stageCount; ++i) {
        const auto& st = k.stages[i];
        const std::string out = "vTex" + std::to_string(i);
        uint8_t size = k.texCoordSize[st.texCoordIndex];
        std::string in = "aTex" + std::to_string(st.texCoordIndex);
        std::string tc;
        // A missing component takes the value that lets a texture matrix translate: 1 after the last
        // coordinate given.
        switch (size) {
        case 1:
            tc = "vec4(" + in + ".x, 1.0, 0.0, 0.0)";
            break;
        case 2:
            tc = "vec4(" + in + ".xy, 1.0, 0.0)";
            break;
        case 3:
            tc = "vec4(" + in + ".xyz, 1.0)";
            break;
        case 4:
            tc = in;
            break;
        default:
            tc = "vec4(0.0, 0.0, 0.0, 1.0)";
            break;
        }
        // The texture matrix is indexed by stage, not by coordinate set.
        if (st.transformCount) tc = "uTexMatrix[" + std::to_string(i) + "] * " + tc;
        s += "    " + out + " = " + tc + ";\n";
    }
    s += "}\n";
    return s;
}

// Samplers are declared only for stages that sample, as uTex<stage>. cur starts as the vertex
// diffuse and tmp as zero. Each stage computes a clamped rgb and alpha and writes them to cur or
// tmp, so the next stage's "cur" sees the clamped value.
std::string FixedFragmentShader(const FixedFunctionKey& k) {
    std::string s = "#version 330 core\n";
    for (uint32_t i = 0; i < k.stageCount; ++i) {
        if (k.stages[i].texKind == uint8_t(TexKind::Tex2D))
            s += "uniform sampler2D uTex" + std::to_string(i) + ";\n";
        else if (k.stages[i].texKind == uint8_t(TexKind::Cube))
            s += "uniform samplerCube uTex" + std::to_string(i) + ";\n";
    }
    s += "uniform vec4 uTFactor;\nuniform vec4 uStageConstant[8];\nuniform float uAlphaRef;\n"
         "uniform vec4 uFogColor;\nuniform vec3 uFogParams;\n"
         "in vec4 vDiffuse;\nin vec4 vSpecular;\nin float vFogDepth;\n";
    if (k.shaderVertex) s += "in float vFog;\n";
    for (uint32_t i = 0; i < k.stageCount; ++i)
        s += "in vec4 vTex" + std::to_string(i) + ";\n";
    s += "out vec4 oColor;\nvoid main() {\n    vec4 cur = vDiffuse;\n    vec4 tmp = vec4(0.0);\n";
    for (uint32_t i = 0; i < k.stageCount; ++i) {
        const auto& st = k.stages[i];
        const std::string n = std::to_string(i);
        const std::string t = "tex" + n, tc = "vTex" + n;
        if (st.texKind == uint8_t(TexKind::None)) {
            // A stage without a texture reads opaque white, so modulating by it changes nothing.
            s += "    vec4 " + t + " = vec4(1.0);\n";
        } else {
            std::string coord;
            uint8_t count = st.transformCount ? st.transformCount : 0;
            if (st.texKind == uint8_t(TexKind::Cube)) {
                coord = tc + ".xyz";
            } else if (st.projected && count >= 2) {
                const char* last = count == 2 ? "y" : count == 3 ? "z" : "w";
                coord = tc + ".xy / " + tc + "." + last;
            } else {
                coord = tc + ".xy";
            }
            s += "    vec4 " + t + " = texture(uTex" + n + ", " + coord + ");\n";
        }
        s += "    {\n";
        s += "        vec3 rgb = clamp(" +
             Op(st.colorOp, Arg(st.colorArg0, i), Arg(st.colorArg1, i), Arg(st.colorArg2, i), ".rgb", i) +
             ", 0.0, 1.0);\n";
        // A disabled alpha op keeps cur.a, even when the stage writes to tmp.
        if (st.alphaOp == top::Disable) {
            s += "        float a = cur.a;\n";
        } else {
            s += "        float a = clamp(" +
                 Op(st.alphaOp, Arg(st.alphaArg0, i), Arg(st.alphaArg1, i), Arg(st.alphaArg2, i), ".a", i) +
                 ", 0.0, 1.0);\n";
        }
        s += st.resultTemp ? "        tmp" : "        cur";
        s += " = vec4(rgb, a);\n    }\n";
    }
    // Specular is added after every stage and before the alpha test and fog.
    if (k.specularEnable) s += "    cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    return s + FragmentEpilogue(k);
}

// Appends the alpha test, then fog, then the final write of cur to oColor. It is shared by
// FixedFragmentShader and needs cur already defined.
std::string FragmentEpilogue(const FixedFunctionKey& k) {
    std::string s;
    if (k.alphaFunc) {
        // The array is indexed by the comparison value itself; Never gets its own branch below.
        static const char* ops[] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
        // The test compares 8-bit alpha with the 8-bit reference.
        s += "    float a8 = floor(clamp(cur.a, 0.0, 1.0) * 255.0 + 0.5);\n";
        if (k.alphaFunc == cmp::Never)
            s += "    discard;\n";
        else
            s += std::string("    if (!(a8 ") + ops[k.alphaFunc] + " uAlphaRef)) discard;\n";
    }
    // The fog factor comes from the shader's vFog or the specular alpha when fog is not per table,
    // otherwise from vFogDepth by mode. For linear fog with start 10 (x), end 50 (y) and depth 30,
    // f = 20/40 = 0.5.
    if (k.fogMode) {
        if (k.shaderVertex && !k.fogTable)
            s += "    float f = vFog;\n";
        else if (k.pretransformed && !k.fogTable)
            s += "    float f = vSpecular.a;\n";
        else if (k.fogMode == fog::Linear)
            s += "    float f = (uFogParams.y - vFogDepth) / (uFogParams.y - uFogParams.x);\n";
        else if (k.fogMode == fog::Exp)
            s += "    float f = exp(-uFogParams.z * vFogDepth);\n";
        else
            s += "    float f = exp(-(uFogParams.z * vFogDepth) * (uFogParams.z * vFogDepth));\n";
        // f of 1 leaves the colour as it is, and 0 gives pure fog colour.
        s += "    cur.rgb = mix(uFogColor.rgb, cur.rgb, clamp(f, 0.0, 1.0));\n";
    }
    s += "    oColor = cur;\n}\n";
    return s;
}

} // namespace plat::gl
