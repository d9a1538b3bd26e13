// vael: no-unity (its "Format" meets the text formatter of its unity neighbours)
#include "platform/gl/GlDevice.h"

#include "platform/Window.h"
#include "platform/gl/FixedFunction.h"
#include "platform/gl/GlResources.h"
#include "platform/gl/ShaderGlsl.h"
#include "platform/shader/ShaderAsm.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>
#include <unordered_map>

namespace plat::gl {

using namespace gfx;

// A linked fixed-function program and where its uniforms are.
struct Program {
    // Zero until Draw's link step stores a linked program. The destructor deletes every cached
    // program's id, fixed-function and shader programs alike.
    GLuint id = 0;
    // Uniform locations, looked up by name right after linking. A location is -1 when the linked
    // program has no active uniform of that name, and Draw skips the upload then. That lets one
    // struct serve every program however few of these it uses.
    GLint world = -1, view = -1, proj = -1, texMatrix = -1, clipPlane = -1, vpOrigin = -1, vpSize = -1;
    GLint matDiffuse = -1, matAmbient = -1, matSpecular = -1, matEmissive = -1, ambient = -1;
    GLint tfactor = -1, stageConstant = -1, alphaRef = -1, fogColor = -1, fogParams = -1;
    GLint vsConst = -1, psConst = -1, bumpEnv = -1, bumpLum = -1;
};

// A vertex or pixel shader: its instruction list, translated when it is first drawn with.
template <class Base> class GlShader final : public Base {
public:
    // Takes the parsed program and the raw bytes. It records each Dcl whose destination register
    // is below kVertexShaderInputs, and pixel shaders run the same loop.
    GlShader(uint64_t id, std::vector<uint8_t> code, shader::Program program)
        : program(std::move(program)), id_(id), code_(std::move(code)) {
        // The member must be named through this->: the bare name is the constructor parameter,
        // which has already been moved from by the time the body runs.
        for (const shader::Instruction& ins : this->program.instructions)
            if (ins.op == shader::Opcode::Dcl && ins.dst.index < kVertexShaderInputs)
                inputs.push_back({uint8_t(ins.usage), ins.usageIndex, uint8_t(ins.dst.index)});
    }
    // A number from core_->NewId(), part of ShaderProgramKey, so each shader gets its own entries
    // in the program cache.
    uint64_t Id() const override { return id_; }
    // The byte code exactly as the caller passed it to CreateVertexShader or CreatePixelShader.
    const std::vector<uint8_t>& Code() const override { return code_; }

    // One declared input: Draw's locationOf matches a vertex element's usage and usage index
    // against it and feeds the element to reg.
    struct Input {
        // reg is the input register number and becomes the GL attribute location directly, so it
        // stays below kVertexShaderInputs.
        uint8_t usage, usageIndex, reg;
    };
    // Translated again at each link with the draw's key (ShaderVertexGlsl / ShaderFragmentGlsl),
    // so one shader may end up in several programs.
    shader::Program program;
    std::vector<Input> inputs; // vertex shaders: declared input registers

private:
    uint64_t id_;
    std::vector<uint8_t> code_;
};
using GlVertexShader = GlShader<VertexShader>;
using GlPixelShader = GlShader<PixelShader>;

// Programs with a shader of either kind: the fixed-function half's key and the shaders' ids.
struct ShaderProgramKey {
    // The key after Draw has cleared the parts the shaders replace, so draws that differ only in
    // those parts share a program.
    FixedFunctionKey fixed;
    // 0 where no shader of that kind is set, matching what Draw passes for a missing vs or ps.
    uint64_t vertexShader = 0, pixelShader = 0;
    // Equal only when the fixed key bytes and both shader ids match.
    bool operator==(const ShaderProgramKey& o) const {
        return fixed == o.fixed && vertexShader == o.vertexShader && pixelShader == o.pixelShader;
    }
};
struct ShaderProgramKeyHash {
    // XORs the key's hash with the two id hashes scaled by different factors, so a pair of shaders
    // and the same pair swapped between the kinds do not fall on one hash.
    size_t operator()(const ShaderProgramKey& k) const {
        return FixedFunctionKeyHash{}(k.fixed) ^ (std::hash<uint64_t>{}(k.vertexShader) * 31) ^
               (std::hash<uint64_t>{}(k.pixelShader) * 131);
    }
};

// What the sampler object of a stage was last set to, so unchanged stages cost nothing.
struct SamplerCache {
    // False forces the next Draw to send every sampler state of the stage. CreateSwapChain and the
    // gamma pass of Present clear it.
    bool valid = false;
    // The stage's sampler states as last sent to its sampler object; Draw compares the whole array
    // against the current one.
    std::array<uint32_t, kSamplerStateCount> states{};
};

struct GlDevice::Gl {
    // Objects made once in Init and deleted by the destructor. All draws use vao. fbo holds the
    // current render target. readFbo is the read side of copies. frontFbo holds the front texture.
    // The stream buffers take user-memory vertices and indices.
    GLuint vao = 0, fbo = 0, readFbo = 0, frontFbo = 0, streamVbo = 0, streamIbo = 0;
    // One sampler object per stage, bound once to texture unit i in Init; Present unbinds units 0
    // and 1 for its gamma pass and binds them again after.
    GLuint samplers[kStages] = {};
    // One cache per stage, so a stage whose sampler states did not change since the last draw
    // costs no GL calls.
    SamplerCache samplerCache[kStages];
    // Made on the first present that needs the gamma pass; 0 until then.
    GLuint gammaTex = 0;
    bool gammaTexStale = true; // the ramp changed since it was last put in gammaTex
    GLuint presentProgram = 0;
    bool presentProgramFailed = false; // linking was tried and failed: presents copy without the ramp
    GLuint flipProgram = 0;
    bool flipProgramFailed = false; // linking was tried and failed: presents blit to the window
    // The last present swapped the back and front textures: the front one holds the presented picture,
    // which the back buffer must show again before it is read or partly drawn over.
    bool backStale = false;
    // The back buffer holds one colour and nothing else (a clear of the whole target, nothing drawn into
    // it since): a present gives the window that colour by a clear instead of drawing the picture, which
    // needs no program and leaves the driver no draw to finish first.
    bool backUniform = false;
    // The ARGB colour of that clear, read only while backUniform is true.
    uint32_t backColor = 0;
    // Set in Init when GL 4.4 or one of the mirror-clamp extensions is there; without it
    // MirrorOnce addressing falls back to clamp-to-edge.
    bool mirrorOnce = false;
    bool clearTexture = false; // glClearTexSubImage (GL 4.4, ARB_clear_texture)
    // Whether the driver takes GL_SRC_ALPHA_SATURATE as a destination factor (older GL versions take it
    // for the source only and refuse the whole blend call otherwise).
    bool destSaturate = false;
    // Fixed-function programs by key. unique_ptr keeps each Program at one address while the map
    // rehashes, so Draw's raw pointer stays good for the draw.
    std::unordered_map<FixedFunctionKey, std::unique_ptr<Program>, FixedFunctionKeyHash> programs;
    // Programs with a vertex shader, a pixel shader or both, keyed by the adjusted key and the
    // shader ids.
    std::unordered_map<ShaderProgramKey, std::unique_ptr<Program>, ShaderProgramKeyHash> shaderPrograms;
    // What the draw framebuffer has attached now.
    GLuint colorTex = 0;
    // Face target (GL_TEXTURE_2D or a cube face) of the attached colour level, compared with the
    // render target's in BindTarget.
    GLenum colorTarget = 0;
    // Mip level attached, compared the same way.
    GLint colorLevel = 0;
    // Renderbuffer attached for depth, 0 when none; BindTarget only changes the attachment when
    // this differs from the bound surface's.
    GLuint depthRb = 0;
    // Whether that renderbuffer carries stencil. Clear and ApplyRasterState skip all stencil work
    // when it does not.
    bool depthHasStencil = false;
};

namespace {

// Wrap mode handed to glSamplerParameteri only when Init found mirror-clamp-to-edge support.
constexpr GLenum kMirrorClampToEdge = 0x8743;

// Render and sampler states hold floats as their bit patterns in a uint32; this reads the float
// back, e.g. 0x3F800000 gives 1.0f.
float FloatOf(uint32_t u) {
    return std::bit_cast<float>(u);
}

// Unpacks 0xAARRGGBB into RGBA floats in 0..1: 0x80FF0000 gives (1, 0, 0, 128/255 ≈ 0.502).
void Argb(uint32_t c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float((c >> 24) & 0xFF) / 255.0f;
}

// Maps the device comparison values to GL's; any value not listed, Always included, compares as
// GL_ALWAYS.
GLenum CompareOf(uint32_t f) {
    switch (f) {
    case cmp::Never:
        return GL_NEVER;
    case cmp::Less:
        return GL_LESS;
    case cmp::Equal:
        return GL_EQUAL;
    case cmp::LessEqual:
        return GL_LEQUAL;
    case cmp::Greater:
        return GL_GREATER;
    case cmp::NotEqual:
        return GL_NOTEQUAL;
    case cmp::GreaterEqual:
        return GL_GEQUAL;
    default:
        return GL_ALWAYS;
    }
}

// `destAlpha` false: the target keeps no alpha, so destination alpha reads as 1 whatever the texture
// behind it holds (DESTALPHA is one, INVDESTALPHA zero, and SRCALPHASAT's min(As, 1 - Ad) zero).
GLenum BlendOf(uint32_t b, bool destAlpha) {
    // The constants stand in for GL's destination-alpha factors, which would read whatever alpha
    // the texture behind an alpha-less format holds.
    if (!destAlpha) {
        if (b == blend::DestAlpha) return GL_ONE;
        if (b == blend::InvDestAlpha || b == blend::SrcAlphaSat) return GL_ZERO;
    }
    switch (b) {
    case blend::Zero:
        return GL_ZERO;
    case blend::One:
        return GL_ONE;
    case blend::SrcColor:
        return GL_SRC_COLOR;
    case blend::InvSrcColor:
        return GL_ONE_MINUS_SRC_COLOR;
    case blend::SrcAlpha:
        return GL_SRC_ALPHA;
    case blend::InvSrcAlpha:
        return GL_ONE_MINUS_SRC_ALPHA;
    case blend::DestAlpha:
        return GL_DST_ALPHA;
    case blend::InvDestAlpha:
        return GL_ONE_MINUS_DST_ALPHA;
    case blend::DestColor:
        return GL_DST_COLOR;
    case blend::InvDestColor:
        return GL_ONE_MINUS_DST_COLOR;
    case blend::SrcAlphaSat:
        return GL_SRC_ALPHA_SATURATE;
    case blend::BlendFactor:
        return GL_CONSTANT_COLOR;
    case blend::InvBlendFactor:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    // Unknown factors blend as one.
    default:
        return GL_ONE;
    }
}

// Add and any unknown operation map to GL_FUNC_ADD.
GLenum BlendOpOf(uint32_t op) {
    switch (op) {
    case blendop::Subtract:
        return GL_FUNC_SUBTRACT;
    case blendop::RevSubtract:
        return GL_FUNC_REVERSE_SUBTRACT;
    case blendop::Min:
        return GL_MIN;
    case blendop::Max:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

// Stencil operations arrive as raw state values; values outside 2..8 keep the stencil value.
GLenum StencilOpOf(uint32_t op) {
    switch (op) {
    case 2:
        return GL_ZERO;
    case 3:
        return GL_REPLACE;
    case 4:
        return GL_INCR;
    case 5:
        return GL_DECR;
    case 6:
        return GL_INVERT;
    case 7:
        return GL_INCR_WRAP;
    case 8:
        return GL_DECR_WRAP;
    default:
        return GL_KEEP;
    }
}

// Maps each primitive type one to one; a value outside the enum falls through the switch to
// triangles.
GLenum PrimitiveOf(PrimitiveType t) {
    switch (t) {
    case PrimitiveType::PointList:
        return GL_POINTS;
    case PrimitiveType::LineList:
        return GL_LINES;
    case PrimitiveType::LineStrip:
        return GL_LINE_STRIP;
    case PrimitiveType::TriangleList:
        return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip:
        return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan:
        return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

// Returns the shader name, or 0 with the driver's log in error; the log is cut to 2047 characters.
// A failed shader is deleted before returning.
GLuint Compile(GLenum kind, const std::string& source, std::string& error) {
    GLuint s = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(s, sizeof(log) - 1, nullptr, log);
        error = log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Compiles both stages and links them. It returns 0 with the failing stage's log in error. On
// success the caller owns the program.
GLuint Link(const std::string& vs, const std::string& fs, std::string& error) {
    GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    // The shaders can be deleted right after linking: GL keeps them while they stay attached, and
    // they go with the program.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(p, sizeof(log) - 1, nullptr, log);
        error = log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Where a vertex element goes in the generated shaders; -1 for elements they do not read.
int LocationOf(const VertexElement& e) {
    switch (e.usage) {
    case declusage::Position:
    case declusage::PositionT:
        return e.usageIndex == 0 ? int(attrib::Position) : -1;
    case declusage::Normal:
        return e.usageIndex == 0 ? int(attrib::Normal) : -1;
    case declusage::Color:
        return e.usageIndex == 0 ? int(attrib::Diffuse) : e.usageIndex == 1 ? int(attrib::Specular) : -1;
    case declusage::TexCoord:
        return e.usageIndex < kStages ? int(attrib::TexCoord0 + e.usageIndex) : -1;
    default:
        return -1;
    }
}

// `bgra`: packed colours arrive as (red, green, blue, alpha), as shaders read them.
void AttribPointer(GLuint loc, uint8_t type, GLsizei stride, size_t offset, bool bgra = false) {
    // With a buffer bound to GL_ARRAY_BUFFER, GL reads the pointer argument as a byte offset into
    // that buffer, hence the cast of a plain number.
    const void* p = reinterpret_cast<const void*>(offset);
    switch (type) {
    case decltype_::Float1:
        glVertexAttribPointer(loc, 1, GL_FLOAT, GL_FALSE, stride, p);
        break;
    case decltype_::Float2:
        glVertexAttribPointer(loc, 2, GL_FLOAT, GL_FALSE, stride, p);
        break;
    case decltype_::Float3:
        glVertexAttribPointer(loc, 3, GL_FLOAT, GL_FALSE, stride, p);
        break;
    case decltype_::Float4:
        glVertexAttribPointer(loc, 4, GL_FLOAT, GL_FALSE, stride, p);
        break;
    case decltype_::Color:
        // Colours are stored B, G, R, A in memory; the generated fixed-function shader swaps them back.
        glVertexAttribPointer(loc, bgra ? GL_BGRA : 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, p);
        break;
    case decltype_::UByte4:
        glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, p);
        break;
    case decltype_::UByte4N:
        glVertexAttribPointer(loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, p);
        break;
    case decltype_::Short2:
        glVertexAttribPointer(loc, 2, GL_SHORT, GL_FALSE, stride, p);
        break;
    case decltype_::Short4:
        glVertexAttribPointer(loc, 4, GL_SHORT, GL_FALSE, stride, p);
        break;
    // Types not listed set no pointer and leave the array disabled, so the shader reads the
    // attribute's current constant value.
    default:
        return;
    }
    // Enabled only after the pointer is set, so a location whose type was skipped stays off.
    glEnableVertexAttribArray(loc);
}

// Null when the surface belongs to another implementation; dynamic_cast on a null pointer also
// yields null.
GlSurface* AsSurface(Surface* s) {
    return dynamic_cast<GlSurface*>(s);
}

// Colour-target formats that keep an alpha channel.
bool TargetHasAlpha(Format f) {
    // X formats and any format not listed count as having no alpha, which makes BlendOf replace
    // the destination-alpha factors.
    return f == Format::A8R8G8B8 || f == Format::A8B8G8R8 || f == Format::A1R5G5B5 || f == Format::A4R4G4B4;
}

// The identity ramp maps level i to i * 257, spreading 0..255 over 0..65535: 1 gives 257, 255
// gives 65535.
bool IsIdentityGammaRamp(const gfx::GammaRamp& ramp) {
    for (int i = 0; i < 256; ++i) {
        const uint16_t v = uint16_t(i * 257);
        if (ramp.red[i] != v || ramp.green[i] != v || ramp.blue[i] != v) return false;
    }
    return true;
}

// Draws one triangle from gl_VertexID with no vertex buffer. IDs 0, 1 and 2 give p = (0,0), (2,0)
// and (0,2), so the corners are (-1,-1), (3,-1) and (-1,3), covering the whole clip square. vUv
// runs 0..1 over the visible part.
const char* kPresentVs = R"(#version 330 core
out vec2 vUv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    vUv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The front picture to the window, upside down. A draw of our own rather than a flipped blit: on Mesa's
// software rasteriser a flipped blit goes through its generic blitter, whose first use builds code for
// several times as long as this small program takes.
const char* kFlipFs = R"(#version 330 core
uniform sampler2D uImage;
out vec4 oColor;
void main() {
    ivec2 size = textureSize(uImage, 0);
    oColor = texelFetch(uImage, ivec2(int(gl_FragCoord.x), size.y - 1 - int(gl_FragCoord.y)), 0);
}
)";

// Rounds each channel to a level 0..255 and looks it up in the 256×1 ramp: red 0.5 gives
// floor(127.5 + 0.5) = 128, so it takes ramp.red[128]. Alpha comes out as one.
const char* kPresentFs = R"(#version 330 core
uniform sampler2D uImage;
uniform sampler2D uRamp;
in vec2 vUv;
out vec4 oColor;
void main() {
    vec4 c = texture(uImage, vUv);
    ivec3 i = ivec3(floor(clamp(c.rgb, 0.0, 1.0) * 255.0 + 0.5));
    oColor = vec4(texelFetch(uRamp, ivec2(i.r, 0), 0).r, texelFetch(uRamp, ivec2(i.g, 0), 0).g,
                  texelFetch(uRamp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Creation

GlDevice::GlDevice(Window& window)
    : window_(window), core_(std::make_shared<GlCore>()), gl_(std::make_unique<Gl>()) {}

// GL objects are only deleted when the context can be made current. The swap chain resources and
// the shadow state's bindings are released first, with the context current. core_ is marked not
// alive in every case.
GlDevice::~GlDevice() {
    if (window_.MakeCurrent()) {
        backBuffer_.reset();
        autoDepth_.reset();
        renderTarget_.reset();
        depthStencil_.reset();
        frontTexture_.reset();
        // Resetting the shadow state drops its textures, buffers, shaders and declaration along
        // with the values.
        shadow_.current = DeviceState{};
        for (auto& [key, p] : gl_->programs)
            glDeleteProgram(p->id);
        for (auto& [key, p] : gl_->shaderPrograms)
            glDeleteProgram(p->id);
        if (gl_->presentProgram) glDeleteProgram(gl_->presentProgram);
        if (gl_->flipProgram) glDeleteProgram(gl_->flipProgram);
        // The sampler, framebuffer, buffer and vertex array names are deleted in batches; gammaTex
        // may still be 0, which glDeleteTextures ignores.
        glDeleteSamplers(GLsizei(kStages), gl_->samplers);
        GLuint fbos[] = {gl_->fbo, gl_->readFbo, gl_->frontFbo};
        glDeleteFramebuffers(3, fbos);
        GLuint buffers[] = {gl_->streamVbo, gl_->streamIbo};
        glDeleteBuffers(2, buffers);
        glDeleteTextures(1, &gl_->gammaTex);
        glDeleteVertexArrays(1, &gl_->vao);
    }
    core_->alive = false;
}

// out is emptied first, so any failure leaves the caller with no device; it only receives one
// after Init has succeeded.
HRESULT GlDevice::Create(Window& window, const PresentParameters& params, std::unique_ptr<GlDevice>& out) {
    out.reset();
    if (!window.IsOpen() || !window.MakeCurrent()) return D3DERR_NOTAVAILABLE;
    std::unique_ptr<GlDevice> device(new GlDevice(window));
    HRESULT hr = device->Init(params);
    if (Failed(hr)) return hr;
    out = std::move(device);
    return D3D_OK;
}

// Probes what the driver offers, makes the device's GL objects, then builds the swap chain, which
// needs them (frontFbo, fbo).
HRESULT GlDevice::Init(const PresentParameters& params) {
    core_->s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
    // Mirror-once addressing is core from GL 4.4 and otherwise comes from any of three extensions.
    gl_->mirrorOnce = epoxy_gl_version() >= 44 ||
                      epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge") ||
                      epoxy_has_gl_extension("GL_EXT_texture_mirror_clamp") ||
                      epoxy_has_gl_extension("GL_ATI_texture_mirror_once");
    gl_->clearTexture = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_clear_texture");
    // Errors still pending from earlier calls are drained, so the error read after the probe
    // belongs to the probe alone.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Tries saturate as the destination factor: destSaturate records whether the driver took it.
    // The blend function is then put back to GL's default.
    glBlendFunc(GL_ONE, GL_SRC_ALPHA_SATURATE);
    gl_->destSaturate = glGetError() == GL_NO_ERROR;
    glBlendFunc(GL_ONE, GL_ZERO);
    glGenVertexArrays(1, &gl_->vao);
    glBindVertexArray(gl_->vao);
    glGenFramebuffers(1, &gl_->fbo);
    glGenFramebuffers(1, &gl_->readFbo);
    glGenFramebuffers(1, &gl_->frontFbo);
    glGenBuffers(1, &gl_->streamVbo);
    glGenBuffers(1, &gl_->streamIbo);
    // Each stage's sampler object stays bound to its unit for the device's life, so Draw only
    // changes sampler parameters and never rebinds.
    glGenSamplers(GLsizei(kStages), gl_->samplers);
    for (uint32_t i = 0; i < kStages; ++i)
        glBindSampler(i, gl_->samplers[i]);

    // The gamma pass's program is linked, and its ramp texture made, on the first present that needs
    // them (see Present).
    for (int i = 0; i < 256; ++i)
        gamma_.red[i] = gamma_.green[i] = gamma_.blue[i] = uint16_t(i * 257);
    // The ramp above starts as the identity, so Present takes the copy path until SetGammaRamp
    // gives another one.
    return CreateSwapChain(params);
}

// Validates and fills in the parameters, makes the back and front textures and the automatic depth
// buffer, and only then replaces params_. A failure part-way leaves params_ at the last working
// parameters, which Reset relies on.
HRESULT GlDevice::CreateSwapChain(const PresentParameters& requested) {
    PresentParameters p = requested;
    if (p.windowed) {
        int w = 0, h = 0;
        window_.GetDrawableSize(w, h);
        // A zero size in a window takes the drawable's, at least 1: a 0×0 drawable gives a 1×1
        // back buffer.
        if (p.backBufferWidth == 0) p.backBufferWidth = uint32_t(std::max(w, 1));
        if (p.backBufferHeight == 0) p.backBufferHeight = uint32_t(std::max(h, 1));
        // Leaving full screen: the window returns to a window of the back buffer's size.
        if (window_.IsFullscreen()) window_.SetWindowed(int(p.backBufferWidth), int(p.backBufferHeight));
    } else {
        VideoMode mode{p.backBufferWidth, p.backBufferHeight, 0, 22};
        if (!window_.SetFullscreen(mode)) {
            lastError_ = "full screen " + std::to_string(p.backBufferWidth) + "x" +
                         std::to_string(p.backBufferHeight) + ": " + window_.LastError();
            return D3DERR_NOTAVAILABLE;
        }
    }
    // Both sizes must end up within 1..16384, whatever the window gave.
    if (p.backBufferWidth == 0 || p.backBufferHeight == 0 || p.backBufferWidth > 16384 ||
        p.backBufferHeight > 16384)
        return D3DERR_INVALIDCALL;
    // An unknown back-buffer format becomes X8R8G8B8.
    if (p.backBufferFormat == Format::Unknown) p.backBufferFormat = Format::X8R8G8B8;
    if (!IsColorTargetFormat(p.backBufferFormat)) return D3DERR_INVALIDCALL;

    // Makes a one-level render-target texture with its storage allocated now; the aliasing
    // shared_ptr shares ownership with the GlTexture while pointing at its GlTextureBase part.
    auto makeTarget = [&](Format f) -> std::shared_ptr<GlTextureBase> {
        auto t = std::make_shared<GlTexture>(core_, GL_TEXTURE_2D, p.backBufferWidth, p.backBufferHeight, 1u,
                                             usage::RenderTarget, f, Pool::Default, false);
        if (!t->Allocate()) return nullptr;
        return std::shared_ptr<GlTextureBase>(t, static_cast<GlTextureBase*>(t.get()));
    };
    auto back = makeTarget(p.backBufferFormat);
    // The front picture is X8R8G8B8 whatever the back buffer's format. That makes Present's
    // texture trade possible only for a back buffer of that same format.
    auto front = makeTarget(Format::X8R8G8B8);
    // Either allocation failing fails the swap chain; the textures made so far are released with
    // their shared_ptrs.
    if (!back || !front) return D3DERR_OUTOFVIDEOMEMORY;
    backBuffer_ = std::make_shared<GlSurface>(back, 0, 0);
    frontTexture_ = front;
    frontWidth_ = p.backBufferWidth;
    frontHeight_ = p.backBufferHeight;
    // frontFbo keeps the front texture attached until Present trades textures and attaches the new
    // front.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->frontFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, front->tex, 0);
    glClearColor(0, 0, 0, 1);
    // The front picture starts black, so a capture before the first present reads black.
    glClear(GL_COLOR_BUFFER_BIT);

    autoDepth_.reset();
    if (p.enableAutoDepthStencil) {
        std::shared_ptr<Surface> depth;
        // An unknown automatic depth format becomes D24S8, which carries stencil.
        Format df = p.autoDepthStencilFormat == Format::Unknown ? Format::D24S8 : p.autoDepthStencilFormat;
        HRESULT hr = CreateDepthStencilSurface(p.backBufferWidth, p.backBufferHeight, df, depth);
        if (Failed(hr)) return hr;
        // The swap chain's own depth buffer is not one of the engine's default-pool resources.
        auto* s = AsSurface(depth.get());
        // Taken out of the default-pool count, so Reset's check for live default-pool resources
        // does not trip on the swap chain's own buffer.
        s->counted = false;
        --core_->defaultPoolLive;
        autoDepth_ = depth;
    }
    params_ = p;
    renderTarget_ = backBuffer_;
    depthStencil_ = autoDepth_;
    // Puts the state to its defaults for the new size, with depth on only when there is an
    // automatic depth buffer.
    shadow_.current.SetDefaults(p.enableAutoDepthStencil, p.backBufferWidth, p.backBufferHeight);
    // The sampler objects may hold anything from before, so every stage is sent again at the next
    // draw.
    for (auto& c : gl_->samplerCache)
        c.valid = false;
    inScene_ = false;
    // Start from black, as a new swap chain shows.
    if (BindTarget()) {
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glClearStencil(0);
        // Depth and stencil are cleared only with an automatic depth buffer, to 1.0 and 0.
        glClear(GL_COLOR_BUFFER_BIT | (autoDepth_ ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    }
    return D3D_OK;
}

// Drops the swap chain and forgets what fbo had attached. GL may hand out the same names again, so
// a stale colorTex or depthRb could otherwise match a new texture and skip its attachment.
void GlDevice::ReleaseSwapChain() {
    renderTarget_.reset();
    depthStencil_.reset();
    backBuffer_.reset();
    autoDepth_.reset();
    frontTexture_.reset();
    gl_->colorTex = 0;
    gl_->depthRb = 0;
    gl_->backStale = false;
    gl_->backUniform = false;
}

// Refused while a state block records. Bindings go first so the default-pool count holds only what
// the caller still owns; any such resource alive makes Reset fail.
HRESULT GlDevice::Reset(const PresentParameters& params) {
    if (shadow_.Recording()) return D3DERR_INVALIDCALL;
    // Bindings go first, as they would hold resources that must be gone.
    shadow_.current = DeviceState{};
    renderTarget_ = backBuffer_;
    depthStencil_ = autoDepth_;
    if (core_->defaultPoolLive > 0) return D3DERR_INVALIDCALL;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    ReleaseSwapChain();
    PresentParameters p = params;
    // params_ still holds the old parameters here, as CreateSwapChain only stores them on success.
    HRESULT hr = CreateSwapChain(p);
    if (Failed(hr)) {
        // Keep a usable device at the old size rather than none.
        CreateSwapChain(params_);
        return hr;
    }
    return D3D_OK;
}

// How many storages core_ has made, as counted by the resources themselves.
uint64_t GlDevice::StorageCount() const {
    return core_->storageMade;
}

// Fixed-function and shader programs linked so far; each stays cached for the device's life.
size_t GlDevice::ProgramCount() const {
    return gl_->programs.size() + gl_->shaderPrograms.size();
}

// ---------------------------------------------------------------------------------------------------------
// Description

HRESULT GlDevice::GetDeviceCaps(Caps& out) const {
    // Starts from an empty Caps, so anything not set here reports as absent, texture op caps
    // included.
    out = Caps{};
    // Shaders run as generated GLSL; pixel shader arithmetic keeps the range [-1, 1].
    out.vertexShaderVersion = VertexShaderVersion(1, 1);
    out.pixelShaderVersion = PixelShaderVersion(1, 4);
    out.maxVertexShaderConst = 96;
    out.maxTextureBlendStages = kStages;
    out.maxSimultaneousTextures = kStages;
    out.caps2 = caps2::FullScreenGamma | caps2::DynamicTextures | caps2::CanAutoGenMipMap;
    out.rasterCaps = rastercaps::MipMapLodBias | rastercaps::Fog | rastercaps::ZFog;
    out.textureOpCaps = 0;
    GLint maxSize = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // Capped at 8192: a driver limit of 16384 reports 8192, one of 4096 reports 4096.
    out.maxTextureWidth = out.maxTextureHeight = uint32_t(std::min(maxSize, 8192));
    return D3D_OK;
}

HRESULT GlDevice::GetDisplayMode(DisplayMode& out) const {
    out = DisplayMode{};
    // Full screen reports the swap chain's mode. A window reports the desktop's mode and refresh
    // rate.
    if (!params_.windowed) {
        out.width = params_.backBufferWidth;
        out.height = params_.backBufferHeight;
        out.format = params_.backBufferFormat;
        return D3D_OK;
    }
    VideoMode m = Window::DesktopMode();
    out.width = m.width;
    out.height = m.height;
    out.refreshRate = m.refreshRate;
    // A desktop format of 0 reports as X8R8G8B8.
    out.format = m.format ? Format(m.format) : Format::X8R8G8B8;
    return D3D_OK;
}

std::vector<DisplayMode> GlDevice::ListDisplayModes(Format format) const {
    std::vector<DisplayMode> out;
    for (const VideoMode& m : Window::ListDisplayModes())
        if (Format(m.format) == format) out.push_back(DisplayMode{m.width, m.height, m.refreshRate, format});
    return out;
}

// Reports 1 GiB always.
uint32_t GlDevice::GetAvailableTextureMem() const {
    // GL does not say; report plenty so that the texture caches never think they must trim.
    return 1024u * 1024u * 1024u;
}

HRESULT GlDevice::GetMaterial(Material& out) const {
    out = shadow_.current.material;
    return D3D_OK;
}

HRESULT GlDevice::GetViewport(Viewport& out) const {
    out = shadow_.current.viewport;
    return D3D_OK;
}

// Checked against the current target only outside recording: a target 800 wide refuses x = 700
// with width 200. The sums are taken in 64 bits so large values cannot wrap.
HRESULT GlDevice::SetViewport(const Viewport& vp) {
    if (!shadow_.Recording() && renderTarget_) {
        SurfaceDesc d = renderTarget_->GetDesc();
        if (uint64_t(vp.x) + vp.width > d.width || uint64_t(vp.y) + vp.height > d.height)
            return D3DERR_INVALIDCALL;
    }
    return shadow_.SetViewport(vp);
}

HRESULT GlDevice::GetFVF(uint32_t& out) const {
    out = shadow_.current.fvf;
    return D3D_OK;
}

// Stored only; no drawing path in this file reads it.
HRESULT GlDevice::SetSoftwareVertexProcessing(bool software) {
    shadow_.current.softwareVertexProcessing = software;
    return D3D_OK;
}

HRESULT GlDevice::SetTexture(uint32_t stage, std::shared_ptr<BaseTexture> texture) {
    // A texture made by another implementation is refused; null unbinds the stage.
    if (texture && !dynamic_cast<GlTextureBase*>(texture.get())) return D3DERR_INVALIDCALL;
    return shadow_.SetTexture(stage, std::move(texture));
}

HRESULT GlDevice::GetTexture(uint32_t stage, std::shared_ptr<BaseTexture>& out) const {
    // Stages up to kMaxSamplers can be read back, though Draw only looks at the first kStages.
    if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
    out = shadow_.current.textures[stage];
    return D3D_OK;
}

HRESULT GlDevice::SetStreamSource(uint32_t stream, std::shared_ptr<VertexBuffer> buffer, uint32_t offset,
                                  uint32_t stride) {
    // Only this implementation's vertex buffers can be bound; null unbinds the stream.
    if (buffer && !dynamic_cast<GlVertexBuffer*>(buffer.get())) return D3DERR_INVALIDCALL;
    return shadow_.SetStreamSource(stream, std::move(buffer), offset, stride);
}

HRESULT GlDevice::SetIndices(std::shared_ptr<IndexBuffer> buffer) {
    // Only this implementation's index buffers can be bound; null unbinds.
    if (buffer && !dynamic_cast<GlIndexBuffer*>(buffer.get())) return D3DERR_INVALIDCALL;
    return shadow_.SetIndices(std::move(buffer));
}

// Each element must name a stream below kMaxStreams and a type with a known size. The elements are
// copied, so the caller's span need not outlive the call.
HRESULT GlDevice::CreateVertexDeclaration(std::span<const VertexElement> elements,
                                          std::shared_ptr<VertexDeclaration>& out) {
    out.reset();
    if (elements.empty()) return D3DERR_INVALIDCALL;
    for (const VertexElement& e : elements)
        if (e.stream >= kMaxStreams || DeclTypeSize(e.type) == 0) return D3DERR_INVALIDCALL;
    out = std::make_shared<GlVertexDeclaration>(core_->NewId(),
                                                std::vector<VertexElement>(elements.begin(), elements.end()));
    return D3D_OK;
}

namespace {

// Reads and checks shader code; the GLSL of the stage is compiled once here so that a shader the
// translator cannot handle fails at creation, where the effect loader can fall back.
HRESULT PrepareShader(std::span<const uint8_t> code, bool pixel, shader::Program& program,
                      std::string& error) {
    // Deserializes, checks the kind and limits, then compiles the GLSL once. Every failure returns
    // D3DERR_INVALIDCALL with a message in error starting with the kind.
    const char* kind = pixel ? "pixel shader: " : "vertex shader: ";
    std::string why;
    if (!shader::Deserialize(code, program, why)) {
        error = kind + why;
        return D3DERR_INVALIDCALL;
    }
    if (program.pixel != pixel) {
        error = std::string(kind) + "the code is of the other kind";
        return D3DERR_INVALIDCALL;
    }
    if (!shader::CheckLimits(program, why)) {
        error = kind + why;
        return D3DERR_INVALIDCALL;
    }
    // A key with only shaderVertex set gives a translation that depends on no draw state; Draw
    // translates again with the key of each draw.
    FixedFunctionKey key;
    key.shaderVertex = 1;
    const std::string source = pixel ? ShaderFragmentGlsl(program, key) : ShaderVertexGlsl(program, key);
    GLuint compiled = Compile(pixel ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, source, why);
    if (!compiled) {
        error = kind + why;
        return D3DERR_INVALIDCALL;
    }
    // The compile only proved the translation; the shader object is not kept.
    glDeleteShader(compiled);
    return D3D_OK;
}

} // namespace

// The context must be current because PrepareShader compiles; a failure leaves its message in
// lastError_.
HRESULT GlDevice::CreateVertexShader(std::span<const uint8_t> code, std::shared_ptr<VertexShader>& out) {
    out.reset();
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    shader::Program program;
    if (HRESULT hr = PrepareShader(code, false, program, lastError_); Failed(hr)) return hr;
    // The shader keeps the parsed program for translation at draw time and a copy of the bytes for
    // Code().
    out = std::make_shared<GlVertexShader>(core_->NewId(), std::vector<uint8_t>(code.begin(), code.end()),
                                           std::move(program));
    return D3D_OK;
}

HRESULT GlDevice::CreatePixelShader(std::span<const uint8_t> code, std::shared_ptr<PixelShader>& out) {
    out.reset();
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    shader::Program program;
    if (HRESULT hr = PrepareShader(code, true, program, lastError_); Failed(hr)) return hr;
    out = std::make_shared<GlPixelShader>(core_->NewId(), std::vector<uint8_t>(code.begin(), code.end()),
                                          std::move(program));
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Resources

HRESULT GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                Format format, Pool pool, std::shared_ptr<Texture>& out) {
    // Sizes must be 1..16384 and the format one GL can hold. Render targets must be default-pool
    // colour-target formats, and dynamic textures cannot be managed.
    out.reset();
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    if (!GlFormatOf(format, core_->s3tc).ok) return D3DERR_INVALIDCALL;
    if ((usage & usage::RenderTarget) && (pool != Pool::Default || !IsColorTargetFormat(format)))
        return D3DERR_INVALIDCALL;
    if ((usage & usage::Dynamic) && pool == Pool::Managed) return D3DERR_INVALIDCALL;
    const uint32_t full = FullMipCount(width, height);
    if (usage & usage::AutoGenMipMap)
        levels = 1;
    else if (levels == 0 || levels > full)
        levels = full;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    auto t = std::make_shared<GlTexture>(core_, GL_TEXTURE_2D, width, height, levels, usage, format, pool,
                                         pool == Pool::Default);
    // The storage waits for the texture's first use: start-up makes every render target, and a run that
    // never shows water or glow never draws into theirs; it also loads the pictures of screens that are
    // not shown yet. The driver fills each new storage with zeros, fresh memory that costs its page
    // faults.
    if (!t->Allocate(true)) return D3DERR_OUTOFVIDEOMEMORY;
    out = t;
    return D3D_OK;
}

HRESULT GlDevice::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                    std::shared_ptr<CubeTexture>& out) {
    out.reset();
    // Cube edges stop at 8192, half the 2D limit.
    if (edge == 0 || edge > 8192 || !GlFormatOf(format, core_->s3tc).ok) return D3DERR_INVALIDCALL;
    // Cube render targets are refused.
    if (usage & usage::RenderTarget) return D3DERR_INVALIDCALL;
    const uint32_t full = FullMipCount(edge, edge);
    if (usage & usage::AutoGenMipMap)
        levels = 1;
    else if (levels == 0 || levels > full)
        levels = full;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    auto t = std::make_shared<GlCubeTexture>(core_, GL_TEXTURE_CUBE_MAP, edge, edge, levels, usage, format,
                                             pool, pool == Pool::Default);
    if (!t->Allocate(true)) return D3DERR_OUTOFVIDEOMEMORY; // storage on first use, as above
    out = t;
    return D3D_OK;
}

HRESULT GlDevice::CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, Pool pool,
                                     std::shared_ptr<VertexBuffer>& out) {
    out.reset();
    // A non-zero FVF must translate to a declaration. FVF 0 means the buffer is read only through
    // a declaration.
    if (size == 0 || (fvf != 0 && FvfToDeclaration(fvf).empty())) return D3DERR_INVALIDCALL;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    auto b = std::make_shared<GlVertexBuffer>(core_, size, usage, fvf, pool);
    // Storage is made now, unlike textures; a failed allocation reports out of video memory.
    if (!b->store.Allocate(GL_ARRAY_BUFFER)) return D3DERR_OUTOFVIDEOMEMORY;
    out = b;
    return D3D_OK;
}

HRESULT GlDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, Format format, Pool pool,
                                    std::shared_ptr<IndexBuffer>& out) {
    out.reset();
    if (size == 0 || (format != Format::Index16 && format != Format::Index32)) return D3DERR_INVALIDCALL;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    auto b = std::make_shared<GlIndexBuffer>(core_, size, usage, format, pool);
    // The element-array binding belongs to the vertex array object. Binding the device's vao first
    // makes the allocation's bind land in the vao that every draw uses.
    glBindVertexArray(gl_->vao);
    if (!b->store.Allocate(GL_ELEMENT_ARRAY_BUFFER)) return D3DERR_OUTOFVIDEOMEMORY;
    out = b;
    return D3D_OK;
}

HRESULT GlDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                            std::shared_ptr<Surface>& out) {
    out.reset();
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    GLenum internal;
    // D32 is held in 24 bits, and D15S1 as 24-bit depth with 8-bit stencil; formats not listed are
    // refused.
    switch (format) {
    case Format::D16:
    case Format::D16Lockable:
        internal = GL_DEPTH_COMPONENT16;
        break;
    case Format::D24X8:
    case Format::D32:
        internal = GL_DEPTH_COMPONENT24;
        break;
    case Format::D24S8:
    case Format::D15S1:
        internal = GL_DEPTH24_STENCIL8;
        break;
    default:
        return D3DERR_INVALIDCALL;
    }
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    auto s = std::make_shared<GlSurface>(core_, GlSurface::Kind::Depth, width, height, format, Pool::Default,
                                         true);
    // Only the name is made here; a surface created but never bound as a target never gets
    // storage.
    glGenRenderbuffers(1, &s->renderbuffer);
    // Its storage is made when it is first bound as a target (see BindTarget).
    s->depthInternal = internal;
    out = s;
    return D3D_OK;
}

HRESULT GlDevice::CreateRenderTarget(uint32_t width, uint32_t height, Format format, bool lockable,
                                     std::shared_ptr<Surface>& out) {
    out.reset();
    // Lockable render targets would need a read-back on every lock; nothing draws that way.
    if (lockable) return D3DERR_INVALIDCALL;
    std::shared_ptr<Texture> t;
    HRESULT hr = CreateTexture(width, height, 1, usage::RenderTarget, format, Pool::Default, t);
    if (Failed(hr)) return hr;
    // The surface is level 0 of a one-level render-target texture, so it passes SetRenderTarget's
    // checks.
    return t->GetSurfaceLevel(0, out);
}

HRESULT GlDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                              std::shared_ptr<Surface>& out) {
    out.reset();
    if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
    // Memory surfaces: colour formats with a known size only, in any pool but Managed. They are
    // what GetRenderTargetData and GetFrontBufferData write into.
    if (FormatBits(format) == 0 || IsDepthFormat(format) || pool == Pool::Managed) return D3DERR_INVALIDCALL;
    out = std::make_shared<GlSurface>(core_, GlSurface::Kind::Memory, width, height, format, pool,
                                      pool == Pool::Default);
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Render targets

HRESULT GlDevice::SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) {
    // Only target 0 exists, and it cannot be unset; it must be a level of a render-target texture.
    if (index != 0 || !surface) return D3DERR_INVALIDCALL;
    auto* s = AsSurface(surface.get());
    if (!s || s->kind != GlSurface::Kind::TextureLevel || !s->texture->IsRenderTarget())
        return D3DERR_INVALIDCALL;
    renderTarget_ = std::move(surface);
    // A new target gets a viewport covering all of it.
    Viewport vp;
    vp.width = s->width;
    vp.height = s->height;
    shadow_.current.viewport = vp;
    return D3D_OK;
}

// Empty only after ReleaseSwapChain, which returns D3DERR_NOTFOUND.
HRESULT GlDevice::GetRenderTarget(uint32_t index, std::shared_ptr<Surface>& out) const {
    if (index != 0) return D3DERR_INVALIDCALL;
    out = renderTarget_;
    return out ? D3D_OK : D3DERR_NOTFOUND;
}

// Null detaches depth; BindTarget then removes the attachment at the next draw or clear.
HRESULT GlDevice::SetDepthStencilSurface(std::shared_ptr<Surface> surface) {
    if (surface) {
        auto* s = AsSurface(surface.get());
        if (!s || s->kind != GlSurface::Kind::Depth) return D3DERR_INVALIDCALL;
    }
    depthStencil_ = std::move(surface);
    return D3D_OK;
}

HRESULT GlDevice::GetDepthStencilSurface(std::shared_ptr<Surface>& out) const {
    out = depthStencil_;
    return out ? D3D_OK : D3DERR_NOTFOUND;
}

// Empty only between ReleaseSwapChain and a successful CreateSwapChain.
HRESULT GlDevice::GetBackBuffer(std::shared_ptr<Surface>& out) const {
    out = backBuffer_;
    return out ? D3D_OK : D3DERR_INVALIDCALL;
}

// Copies the front picture back into the back texture through fbo. It also records that fbo now
// has the back buffer attached, so a following BindTarget needs no attach.
void GlDevice::RestoreBackBuffer() {
    if (!gl_->backStale) return;
    gl_->backStale = false;
    gl_->backUniform = false;
    auto* back = AsSurface(backBuffer_.get());
    // The flags are dropped even when there is nothing to copy.
    if (!back || !frontTexture_) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->frontFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back->texture->tex, 0);
    gl_->colorTex = back->texture->tex;
    gl_->colorTarget = GL_TEXTURE_2D;
    gl_->colorLevel = 0;
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, GLint(frontWidth_), GLint(frontHeight_), 0, 0, GLint(frontWidth_),
                      GLint(frontHeight_), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Both framebuffer bindings end on fbo again.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
}

// Attaches the render target and depth surface to fbo, changing only what differs from the last
// attachment. It returns false with no target, when depth storage cannot be made, or when the
// framebuffer is incomplete.
bool GlDevice::BindTarget(bool overwritesColor) {
    auto* rt = AsSurface(renderTarget_.get());
    // Any draw or clear into the back buffer ends its one-colour state; Clear decides afresh after
    // this call.
    if (renderTarget_ == backBuffer_) gl_->backUniform = false;
    if (gl_->backStale && rt && renderTarget_ == backBuffer_) {
        // A clear that overwrites every pixel makes restoring pointless; the back buffer's old
        // content is just given up.
        if (overwritesColor)
            gl_->backStale = false;
        else
            RestoreBackBuffer();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    if (!rt) return false;
    // Textures created with deferred storage get it here on first use as a target.
    if (rt->texture->StoragePending()) rt->texture->Sync();
    GLuint tex = rt->texture->tex;
    GLenum target = rt->texture->FaceTarget(rt->face);
    // Compares name, face and level, so two levels or two faces of one texture each cause an
    // attach.
    if (gl_->colorTex != tex || gl_->colorTarget != target || gl_->colorLevel != GLint(rt->level)) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, tex, GLint(rt->level));
        gl_->colorTex = tex;
        gl_->colorTarget = target;
        gl_->colorLevel = GLint(rt->level);
    }
    // A depth surface gets its renderbuffer storage on its first bind; failing that fails the
    // bind.
    auto* ds = AsSurface(depthStencil_.get());
    if (ds && !ds->MakeDepthStorage()) return false;
    GLuint rb = ds ? ds->renderbuffer : 0;
    if (gl_->depthRb != rb) {
        // Only D24S8 and D15S1 were given a stencil format at creation.
        bool stencil = ds && (ds->format == Format::D24S8 || ds->format == Format::D15S1);
        // Detaching from the depth-stencil point clears both depth and stencil, so a depth-only
        // surface never keeps an earlier surface's stencil attached.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (rb)
            glFramebufferRenderbuffer(GL_FRAMEBUFFER,
                                      stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                      GL_RENDERBUFFER, rb);
        gl_->depthRb = rb;
        gl_->depthHasStencil = stencil;
    }
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Copies between two texture levels with a blit; the destination must be a render target. Missing
// rectangles mean the whole surface.
HRESULT GlDevice::StretchRect(Surface& source, const Rect* sourceRect, Surface& dest, const Rect* destRect,
                              uint32_t filter) {
    auto* src = AsSurface(&source);
    auto* dst = AsSurface(&dest);
    if (!src || !dst || src->kind != GlSurface::Kind::TextureLevel ||
        dst->kind != GlSurface::Kind::TextureLevel)
        return D3DERR_INVALIDCALL;
    if (!dst->texture->IsRenderTarget()) return D3DERR_INVALIDCALL;
    Rect sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(src->width), int32_t(src->height)};
    Rect dr = destRect ? *destRect : Rect{0, 0, int32_t(dst->width), int32_t(dst->height)};
    // A rectangle must be non-empty and lie within the surface: on a 640×480 surface {0,0,640,480}
    // passes, {0,0,641,480} fails.
    auto inside = [](const Rect& r, const GlSurface& s) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= int32_t(s.width) && r.bottom <= int32_t(s.height);
    };
    if (!inside(sr, *src) || !inside(dr, *dst)) return D3DERR_INVALIDCALL;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    // A stale back buffer holds the older picture, so its current content is restored before it is
    // read or partly overwritten.
    if (&source == backBuffer_.get() || &dest == backBuffer_.get()) RestoreBackBuffer();
    if (&dest == backBuffer_.get()) gl_->backUniform = false;
    // Both textures need storage before they can be attached.
    src->texture->Sync();
    dst->texture->Sync();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src->texture->FaceTarget(src->face),
                           src->texture->tex, GLint(src->level));
    // The draw framebuffer borrows the destination for the copy; the render target returns at the next
    // draw or clear.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, dst->texture->FaceTarget(dst->face),
                           dst->texture->tex, GLint(dst->level));
    // fbo now holds the destination, so BindTarget must attach the render target again.
    gl_->colorTex = 0;
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Linear filtering only when asked for; anything else copies nearest texels.
    glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                      GL_COLOR_BUFFER_BIT, filter == filter::Linear ? GL_LINEAR : GL_NEAREST);
    // Binding GL_FRAMEBUFFER puts both the read and draw bindings back on fbo.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    return D3D_OK;
}

// Reads a render target into a memory surface of the same size and a 32-bit ARGB or XRGB format.
HRESULT GlDevice::GetRenderTargetData(Surface& renderTarget, Surface& dest) {
    auto* src = AsSurface(&renderTarget);
    auto* dst = AsSurface(&dest);
    if (!src || !dst || src->kind != GlSurface::Kind::TextureLevel || !src->texture->IsRenderTarget() ||
        dst->kind != GlSurface::Kind::Memory || dst->width != src->width || dst->height != src->height)
        return D3DERR_INVALIDCALL;
    if (dst->format != Format::A8R8G8B8 && dst->format != Format::X8R8G8B8) return D3DERR_INVALIDCALL;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    if (&renderTarget == backBuffer_.get()) RestoreBackBuffer();
    src->texture->Sync();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->readFbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, src->texture->FaceTarget(src->face),
                           src->texture->tex, GLint(src->level));
    // Rows are read packed with no padding, width × 4 bytes apart, as the memory surface holds
    // them.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // BGRA unsigned bytes give the B, G, R, A byte order of the engine's ARGB formats in memory.
    glReadPixels(0, 0, GLsizei(src->width), GLsizei(src->height), GL_BGRA, GL_UNSIGNED_BYTE,
                 dst->memory.data());
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    return D3D_OK;
}

// Copies the last presented picture into an A8R8G8B8 memory surface; alpha comes out as 255
// everywhere.
HRESULT GlDevice::GetFrontBufferData(Surface& dest) {
    auto* dst = AsSurface(&dest);
    if (!dst || dst->kind != GlSurface::Kind::Memory || dst->format != Format::A8R8G8B8 || !frontTexture_)
        return D3DERR_INVALIDCALL;
    if (!window_.MakeCurrent()) return D3DERR_DEVICELOST;
    // The picture sits at the top-left of the capture; what lies beyond it is black.
    std::fill(dst->memory.begin(), dst->memory.end(), 0);
    for (size_t i = 3; i < dst->memory.size(); i += 4)
        dst->memory[i] = 0xFF;
    // A 1024×768 capture of an 800×600 picture copies 800×600 into the top-left, and the rest
    // stays opaque black.
    const uint32_t w = std::min(dst->width, frontWidth_), h = std::min(dst->height, frontHeight_);
    std::vector<uint8_t> rows(size_t(w) * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->frontFbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    // Each row is copied at the destination's own stride, then its alpha bytes are forced opaque,
    // since the front texture's format keeps no alpha.
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* d = dst->memory.data() + size_t(y) * dst->width * 4;
        std::memcpy(d, rows.data() + size_t(y) * w * 4, size_t(w) * 4);
        for (uint32_t x = 0; x < w; ++x)
            d[x * 4 + 3] = 0xFF;
    }
    return D3D_OK;
}

// ---------------------------------------------------------------------------------------------------------
// Frame

HRESULT GlDevice::Clear(std::span<const Rect> rects, uint32_t flags, uint32_t color, float z,
                        uint32_t stencil) {
    // flags must be non-zero and hold only the three known bits; depth or stencil clears need a
    // depth surface.
    if (flags == 0 || (flags & ~(clear::Target | clear::ZBuffer | clear::Stencil))) return D3DERR_INVALIDCALL;
    if ((flags & (clear::ZBuffer | clear::Stencil)) && !depthStencil_) return D3DERR_INVALIDCALL;
    if (!renderTarget_) return D3DERR_INVALIDCALL;
    // Whether the colour clear leaves nothing of what the target held: the viewport covers the target,
    // and so does one of the rectangles when there are any.
    const SurfaceDesc target = renderTarget_->GetDesc();
    const Viewport& vp = shadow_.current.viewport;
    // The viewport as a rectangle; every clear below is cut to it.
    Rect v{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
    auto coversTarget = [&](const Rect& r) {
        return r.left <= 0 && r.top <= 0 && r.right >= int32_t(target.width) &&
               r.bottom >= int32_t(target.height);
    };
    // With an 800×600 target and full viewport: no rectangles, or a rectangle {0,0,800,600},
    // overwrite all colour; a rectangle {0,0,400,600} does not.
    bool overwritesColor = (flags & clear::Target) && coversTarget(v) && rects.empty();
    for (const Rect& r : rects)
        overwritesColor = overwritesColor || ((flags & clear::Target) && coversTarget(v) && coversTarget(r));
    // Read before BindTarget, which clears backUniform for any bind of the back buffer.
    const bool wasUniform = gl_->backUniform;
    if (!window_.MakeCurrent() || !BindTarget(overwritesColor)) return D3DERR_INVALIDCALL;
    if (renderTarget_ == backBuffer_) {
        // A clear that leaves the colours alone leaves them as one colour if they were.
        gl_->backUniform = overwritesColor || (wasUniform && !(flags & clear::Target));
        if (overwritesColor) gl_->backColor = color;
    }
    GLbitfield mask = 0;
    if (flags & clear::Target) {
        float c[4];
        Argb(color, c);
        glClearColor(c[0], c[1], c[2], c[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (flags & clear::ZBuffer) {
        glDepthMask(GL_TRUE);
        // The clear depth is held to 0..1: z = 1.5 clears to 1.
        glClearDepth(std::clamp(z, 0.0f, 1.0f));
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    // A stencil clear on a surface without stencil is dropped and the call still succeeds.
    if ((flags & clear::Stencil) && gl_->depthHasStencil) {
        glStencilMask(0xFF);
        glClearStencil(GLint(stencil & 0xFF));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear covers the viewport (v), cut further by the rectangles when there are any.
    // The colour of a part of an 8-bit-per-channel target goes straight into the texture: a scissored
    // clear is drawn by the driver as a quad (Mesa's software rasteriser builds code for it on first use,
    // as for any new draw), while a texture clear writes the bytes. The bytes are the same: each 8-bit
    // channel of the colour is stored as it is either way.
    const auto* rt = AsSurface(renderTarget_.get());
    // Only whole-level 2D textures in one of the four 8-bit-per-channel formats, on a driver with
    // texture clears, take the texture path.
    const bool colorThroughTexture = (mask & GL_COLOR_BUFFER_BIT) && gl_->clearTexture && rt->texture &&
                                     rt->texture->target == GL_TEXTURE_2D &&
                                     (rt->format == Format::A8R8G8B8 || rt->format == Format::X8R8G8B8 ||
                                      rt->format == Format::A8B8G8R8 || rt->format == Format::X8B8G8R8);
    // Scissoring limits each glClear to its rectangle; it is turned off again at the end.
    glEnable(GL_SCISSOR_TEST);
    auto clearRect = [&](const Rect& r) {
        // Cuts the rectangle to the viewport: {-10,-10,100,100} inside a viewport {0,0,800,600}
        // becomes {0,0,100,100}; an empty result clears nothing.
        Rect c{std::max(r.left, v.left), std::max(r.top, v.top), std::min(r.right, v.right),
               std::min(r.bottom, v.bottom)};
        if (c.left >= c.right || c.top >= c.bottom) return;
        GLbitfield rest = mask;
        // A clear of the whole target still goes through glClear, which needs no byte write.
        const bool whole = c.left == 0 && c.top == 0 && c.right == int32_t(target.width) &&
                           c.bottom == int32_t(target.height);
        if (colorThroughTexture && !whole) {
            // With GL_BGRA and the reversed 8_8_8_8 type, the uint32 is read as 0xAARRGGBB, so the
            // colour goes in unchanged.
            glClearTexSubImage(rt->texture->tex, GLint(rt->level), c.left, c.top, 0, c.right - c.left,
                               c.bottom - c.top, 1, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &color);
            rest &= ~GLbitfield(GL_COLOR_BUFFER_BIT);
            // When depth and stencil are not cleared too, the texture write was all this rectangle
            // needed.
            if (!rest) return;
        }
        glScissor(c.left, c.top, c.right - c.left, c.bottom - c.top);
        glClear(rest);
    };
    if (rects.empty())
        clearRect(v);
    else
        for (const Rect& r : rects)
            clearRect(r);
    // Clear leaves scissoring off, as ApplyRasterState also does.
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

// Only the pairing is checked; neither drawing nor presenting looks at inScene_.
HRESULT GlDevice::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT GlDevice::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// The ramp is stored and its texture marked stale; the upload waits for the next gamma pass.
void GlDevice::SetGammaRamp(uint32_t, const GammaRamp& ramp) {
    gamma_ = ramp;
    gl_->gammaTexStale = true;
}

// Puts the ramp in the gamma pass's texture, bound on the active unit.
void GlDevice::UploadGammaRamp() {
    // One RGB16 texel per input level, 256×1, read with texelFetch by the present program.
    const GammaRamp& ramp = gamma_;
    uint16_t texels[256 * 3];
    for (int i = 0; i < 256; ++i) {
        texels[i * 3] = ramp.red[i];
        texels[i * 3 + 1] = ramp.green[i];
        texels[i * 3 + 2] = ramp.blue[i];
    }
    // A single level with nearest filters makes the texture complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    // Fills whatever texture is bound on the active unit; Present binds gammaTex to unit 1 first.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB16, 256, 1, 0, GL_RGB, GL_UNSIGNED_SHORT, texels);
}

// Puts the back buffer into the front picture and that onto the window. It either trades textures
// (one colour cleared, or drawn by the flip program), copies, or runs the gamma pass, then flips
// to the window.
HRESULT GlDevice::Present() {
    if (!window_.MakeCurrent() || !backBuffer_) return D3DERR_INVALIDCALL;
    auto* back = AsSurface(backBuffer_.get());
    // Nothing was drawn since the last present: the picture to show is the front one.
    RestoreBackBuffer();
    // The gamma ramp applies on the way to the front picture, which is what a screen capture reads.
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->frontFbo);
    // Every present draw covers the picture, whatever viewport the drawing left.
    glViewport(0, 0, GLsizei(frontWidth_), GLsizei(frontHeight_));
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_STENCIL_TEST);
    // User clip planes would cut the full-screen triangle.
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i)
        glDisable(GL_CLIP_DISTANCE0 + i);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A non-identity ramp or any back format other than the two 32-bit ones takes the gamma pass:
    // an R5G6B5 back buffer needs it even with the identity ramp.
    const bool needPass = !IsIdentityGammaRamp(gamma_) ||
                          (back->format != Format::X8R8G8B8 && back->format != Format::A8R8G8B8);
    // The present's own programs are linked on first need (a link costs a shader compile at start-up),
    // their samplers on units 0, 1, ... in the order named; a failed link is not tried again.
    auto linkOnce = [&](GLuint& program, bool& failed, const char* fs,
                        std::initializer_list<const char*> samplers) {
        // Runs at most once per program until it succeeds: a failure is kept in the flag and in
        // lastError_, and the caller takes a fallback path.
        if (program || failed) return;
        std::string error;
        program = Link(kPresentVs, fs, error);
        if (!program) {
            failed = true;
            lastError_ = "present program: " + error;
            return;
        }
        // The sampler uniforms are set once, right after linking; they stay with the program.
        glUseProgram(program);
        GLint unit = 0;
        for (const char* name : samplers)
            glUniform1i(glGetUniformLocation(program, name), unit++);
    };
    int dw = 0, dh = 0;
    window_.GetDrawableSize(dw, dh);
    // The flip program and the trade need a window exactly the picture's size.
    const bool sameSize = dw == int(frontWidth_) && dh == int(frontHeight_);
    // Trading needs a picture that needs no pass, has the front's format, and is level 0 of a 2D
    // texture, so it can serve as the front texture.
    const bool tradable = !needPass && sameSize && back->format == frontTexture_->format &&
                          back->texture->target == GL_TEXTURE_2D && back->level == 0;
    // A picture of one colour reaches the window by a clear (see Gl::backUniform); any other needs the
    // flip program.
    const bool byClear = tradable && gl_->backUniform;
    // A clear needs no program, so a one-colour picture never causes the flip program's link.
    if (sameSize && !byClear) linkOnce(gl_->flipProgram, gl_->flipProgramFailed, kFlipFs, {"uImage"});
    if (tradable && (byClear || gl_->flipProgram)) {
        // The back buffer as it is becomes the front picture: the window gets it straight from the back
        // buffer's texture, and the two textures trade places instead of the picture being copied (on
        // Mesa's software rasteriser a copy waits for the drawing to finish, then moves every byte on this
        // thread). The back buffer holds the older picture until RestoreBackBuffer; a frame that starts
        // with a clear of the whole target never needs it.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (byClear) {
            // The colour as the flip program would read it from the texture: 8 bits a channel, and
            // opaque, as the front picture's format reads alpha.
            float c[4];
            Argb(gl_->backColor, c);
            glClearColor(c[0], c[1], c[2], 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        } else {
            glUseProgram(gl_->flipProgram);
            glBindVertexArray(gl_->vao);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, back->texture->tex);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        // The two texture objects trade GL names. The back texture now holds the old front
        // picture, and BindTarget sees its new name and attaches it again.
        std::swap(back->texture->tex, frontTexture_->tex);
        glBindFramebuffer(GL_FRAMEBUFFER, gl_->frontFbo);
        // frontFbo follows the front texture's new name.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frontTexture_->tex, 0);
        // RestoreBackBuffer copies the presented picture back before the back buffer is read or
        // partly drawn over.
        gl_->backStale = true;
        gl_->backUniform = false;
        window_.Swap();
        glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
        return D3D_OK;
    }
    // Most runs never change the ramp, so the gamma pass's program is only linked once one does.
    if (needPass) linkOnce(gl_->presentProgram, gl_->presentProgramFailed, kPresentFs, {"uImage", "uRamp"});
    // Also taken when the gamma program failed to link, which shows the picture without the ramp.
    if (!needPass || !gl_->presentProgram) {
        // An identity ramp changes no texel: a straight copy gives the same front picture for much
        // less work than a pass over every pixel (start-up presents once per file it reads). Captures
        // read the front picture as opaque, whatever alpha the copy brings along.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back->texture->tex,
                               0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl_->frontFbo);
        glBlitFramebuffer(0, 0, GLint(frontWidth_), GLint(frontHeight_), 0, 0, GLint(frontWidth_),
                          GLint(frontHeight_), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    } else {
        glUseProgram(gl_->presentProgram);
        glBindVertexArray(gl_->vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, back->texture->tex);
        // A bound sampler object overrides the texture's own sampling state, so it is unbound for
        // the parameters set below to apply.
        glBindSampler(0, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glActiveTexture(GL_TEXTURE1);
        // Made on the first gamma pass.
        if (!gl_->gammaTex) glGenTextures(1, &gl_->gammaTex);
        glBindTexture(GL_TEXTURE_2D, gl_->gammaTex);
        if (gl_->gammaTexStale) {
            UploadGammaRamp();
            gl_->gammaTexStale = false;
        }
        glBindSampler(1, 0);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The stages' samplers go back on their units, and both caches are marked invalid, so the
        // next Draw sends their states again.
        glBindSampler(0, gl_->samplers[0]);
        glBindSampler(1, gl_->samplers[1]);
        gl_->samplerCache[0].valid = gl_->samplerCache[1].valid = false;
    }

    // To the window: our rows run top-down, the window's bottom-up. The front texture holds opaque
    // colours (its format reads alpha as one), and the window receives them as they are.
    if (sameSize && gl_->flipProgram) {
        // The states that reach a draw were set for the first pass, the viewport covering the picture.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // The front picture reaches the window turned over by kFlipFs's texelFetch.
        glUseProgram(gl_->flipProgram);
        glBindVertexArray(gl_->vao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, frontTexture_->tex);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    } else {
        // A window of another size than the picture stretches it with filtering.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_->frontFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The destination's y runs from dh down to 0, which turns the picture over; an 800×600
        // picture in a 1600×1200 window is stretched with linear filtering.
        glBlitFramebuffer(0, 0, GLint(frontWidth_), GLint(frontHeight_), 0, dh, dw, 0, GL_COLOR_BUFFER_BIT,
                          sameSize ? GL_NEAREST : GL_LINEAR);
    }
    // The window gets the frame; drawing then goes on into fbo.
    window_.Swap();
    glBindFramebuffer(GL_FRAMEBUFFER, gl_->fbo);
    return D3D_OK;
}

// State blocks are made and filled by the shadow state, which is given the device.
HRESULT GlDevice::CreateStateBlock(StateBlockType type, std::shared_ptr<StateBlock>& out) {
    return shadow_.CreateBlock(type, *this, out);
}

// ---------------------------------------------------------------------------------------------------------
// Drawing

namespace {

// Bound textures as the key needs them.
std::array<TexKind, kStages> TextureKinds(const DeviceState& st) {
    // Empty slots stay None. Any bound texture other than a cube counts as 2D.
    std::array<TexKind, kStages> kinds{};
    for (uint32_t s = 0; s < kStages; ++s) {
        const auto& t = st.textures[s];
        if (!t) continue;
        kinds[s] = t->Type() == ResourceType::CubeTexture ? TexKind::Cube : TexKind::Tex2D;
    }
    return kinds;
}

// Sends one stage's sampler states to its sampler object; Draw calls it only when they changed
// since the last draw.
void ApplySampler(GLuint sampler, const std::array<uint32_t, kSamplerStateCount>& s, bool mirrorOnce) {
    auto wrap = [&](uint32_t a) -> GLint {
        switch (a) {
        case address::Mirror:
            return GL_MIRRORED_REPEAT;
        case address::Clamp:
            return GL_CLAMP_TO_EDGE;
        case address::Border:
            return GL_CLAMP_TO_BORDER;
        case address::MirrorOnce:
            // Without support, mirror-once addressing clamps instead of mirroring once.
            return mirrorOnce ? GLint(kMirrorClampToEdge) : GL_CLAMP_TO_EDGE;
        default:
            return GL_REPEAT;
        }
    };
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, wrap(s[uint32_t(SS::AddressU)]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, wrap(s[uint32_t(SS::AddressV)]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, wrap(s[uint32_t(SS::AddressW)]));
    // Filter values at or above Linear all count as linear.
    const bool magLinear = s[uint32_t(SS::MagFilter)] >= filter::Linear;
    const bool minLinear = s[uint32_t(SS::MinFilter)] >= filter::Linear;
    const uint32_t mip = s[uint32_t(SS::MipFilter)];
    GLint minFilter;
    // For example, MinFilter Linear with MipFilter Point gives GL_LINEAR_MIPMAP_NEAREST; MipFilter
    // None uses no mipmaps.
    if (mip == filter::None)
        minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
    else if (mip == filter::Point)
        minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else
        minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, minFilter);
    // The bias is stored as float bits in the state.
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatOf(s[uint32_t(SS::MipMapLodBias)]));
    // MaxMipLevel 2 makes GL's minimum LOD 2, so levels 0 and 1 are never sampled.
    glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[uint32_t(SS::MaxMipLevel)]));
    float border[4];
    Argb(s[uint32_t(SS::BorderColor)], border);
    // The border colour is unpacked from ARGB like any colour.
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
}

} // namespace

// Sets every raster state from the shadow state at each draw; nothing is compared with what GL
// already has.
void GlDevice::ApplyRasterState() {
    const DeviceState& st = shadow_.current;
    // Culling: our framebuffers keep the engine's top-down rows, so its clockwise triangles arrive
    // counter-clockwise in GL's window coordinates.
    const uint32_t cullMode = st.Rs(RS::CullMode);
    // For example, cull::CW culls the engine's clockwise triangles, which arrive counter-clockwise
    // and so are GL's front faces.
    if (cullMode == cull::CW || cullMode == cull::CCW) {
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(cullMode == cull::CW ? GL_FRONT : GL_BACK);
    } else {
        glDisable(GL_CULL_FACE);
    }
    // A depth test needs a bound depth surface; without one, depth is off whatever ZEnable says.
    if (st.Rs(RS::ZEnable) != zb::False && depthStencil_) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareOf(st.Rs(RS::ZFunc)));
        glDepthMask(st.Rs(RS::ZWriteEnable) ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    if (st.Rs(RS::AlphaBlendEnable)) {
        glEnable(GL_BLEND);
        const auto* rt = AsSurface(renderTarget_.get());
        // No render target, or one of a format without alpha, makes BlendOf replace the
        // destination-alpha factors.
        const bool destAlpha = rt && TargetHasAlpha(rt->format);
        const bool destSaturate = gl_->destSaturate;
        auto factors = [destAlpha, destSaturate](uint32_t src, uint32_t dst, bool alpha, GLenum& s,
                                                 GLenum& d) {
            // The Both modes set both factors from the source value, ignoring the destination
            // blend state.
            if (src == blend::BothSrcAlpha) {
                s = GL_SRC_ALPHA;
                d = GL_ONE_MINUS_SRC_ALPHA;
            } else if (src == blend::BothInvSrcAlpha) {
                s = GL_ONE_MINUS_SRC_ALPHA;
                d = GL_SRC_ALPHA;
            } else {
                s = BlendOf(src, destAlpha);
                d = BlendOf(dst, destAlpha);
                // SRCALPHASAT is 1 on the alpha channel.
                if (alpha && src == blend::SrcAlphaSat) s = GL_ONE;
                if (alpha && dst == blend::SrcAlphaSat) d = GL_ONE;
                // Where the driver refuses saturate on the destination side, source alpha is the
                // nearest factor: min(As, 1 - Ad) is As wherever the target still has room.
                if (d == GL_SRC_ALPHA_SATURATE && !destSaturate) d = GL_SRC_ALPHA;
            }
        };
        GLenum s, d, sa, da;
        // The colour factors are worked out with alpha false. Without separate alpha blending, the
        // alpha channel uses the same pair with alpha true, so saturate still becomes one there.
        factors(st.Rs(RS::SrcBlend), st.Rs(RS::DestBlend), false, s, d);
        if (st.Rs(RS::SeparateAlphaBlendEnable)) {
            factors(st.Rs(RS::SrcBlendAlpha), st.Rs(RS::DestBlendAlpha), true, sa, da);
            glBlendEquationSeparate(BlendOpOf(st.Rs(RS::BlendOp)), BlendOpOf(st.Rs(RS::BlendOpAlpha)));
        } else {
            factors(st.Rs(RS::SrcBlend), st.Rs(RS::DestBlend), true, sa, da);
            glBlendEquation(BlendOpOf(st.Rs(RS::BlendOp)));
        }
        glBlendFuncSeparate(s, d, sa, da);
        // The blend factor feeds GL_CONSTANT_COLOR and its inverse.
        float bf[4];
        Argb(st.Rs(RS::BlendFactor), bf);
        glBlendColor(bf[0], bf[1], bf[2], bf[3]);
    } else {
        glDisable(GL_BLEND);
    }
    // Bit 0 enables red, 1 green, 2 blue and 3 alpha: 0x7 writes colour and keeps alpha.
    const uint32_t cw = st.Rs(RS::ColorWriteEnable);
    glColorMask(cw & 1 ? GL_TRUE : GL_FALSE, cw & 2 ? GL_TRUE : GL_FALSE, cw & 4 ? GL_TRUE : GL_FALSE,
                cw & 8 ? GL_TRUE : GL_FALSE);
    if (st.Rs(RS::StencilEnable) && gl_->depthHasStencil) {
        glEnable(GL_STENCIL_TEST);
        // The reference is cut to 8 bits, the stencil depth of the buffer.
        glStencilFunc(CompareOf(st.Rs(RS::StencilFunc)), GLint(st.Rs(RS::StencilRef) & 0xFF),
                      st.Rs(RS::StencilMask));
        glStencilOp(StencilOpOf(st.Rs(RS::StencilFail)), StencilOpOf(st.Rs(RS::StencilZFail)),
                    StencilOpOf(st.Rs(RS::StencilPass)));
        glStencilMask(st.Rs(RS::StencilWriteMask));
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const uint32_t fillMode = st.Rs(RS::FillMode);
    glPolygonMode(GL_FRONT_AND_BACK, fillMode == fill::Point       ? GL_POINT
                                     : fillMode == fill::Wireframe ? GL_LINE
                                                                   : GL_FILL);
    // The constant bias is scaled by 2^24 - 1: a bias of 0.0001 gives about 1677.7 GL units.
    const float bias = FloatOf(st.Rs(RS::DepthBias)), slope = FloatOf(st.Rs(RS::SlopeScaleDepthBias));
    if (bias != 0 || slope != 0) {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The bias is in depth units; GL counts in steps of the 24-bit buffer.
        glPolygonOffset(slope, bias * 16777215.0f);
    } else {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    // Draws are never scissored here.
    glDisable(GL_SCISSOR_TEST);
    const Viewport& vp = st.viewport;
    // The viewport goes to GL unchanged in y, since the framebuffers keep the engine's top-down
    // rows.
    glViewport(GLint(vp.x), GLint(vp.y), GLsizei(vp.width), GLsizei(vp.height));
    // The viewport's depth range maps to GL's directly.
    glDepthRange(vp.minZ, vp.maxZ);
}

// mode 0 draws from streams, 1 indexed from streams, 2 from user memory, 3 indexed from user
// memory. Each call binds the target, finds or links the program, uploads uniforms, binds textures
// and vertex input, and draws.
HRESULT GlDevice::Draw(PrimitiveType type, uint32_t primitiveCount, int mode, const void* upVertices,
                       uint32_t upStride, uint32_t upVertexCount, uint32_t startVertex,
                       const uint16_t* upIndices, int32_t baseVertex, uint32_t startIndex) {
    const DeviceState& st = shadow_.current;
    // A zero count succeeds without doing anything; a draw while recording is refused.
    if (shadow_.Recording() || primitiveCount == 0) return primitiveCount == 0 ? D3D_OK : D3DERR_INVALIDCALL;
    auto* vs = dynamic_cast<GlVertexShader*>(st.vertexShader.get());
    auto* ps = dynamic_cast<GlPixelShader*>(st.pixelShader.get());
    if ((st.vertexShader && !vs) || (st.pixelShader && !ps)) return D3DERR_INVALIDCALL;
    // An empty layout, from no declaration and no FVF, cannot draw.
    const std::vector<VertexElement> layout = st.VertexLayout();
    if (layout.empty()) return D3DERR_INVALIDCALL;
    const uint32_t vertexCount = PrimitiveVertexCount(type, primitiveCount);
    if (!window_.MakeCurrent() || !BindTarget()) return D3DERR_INVALIDCALL;

    // The program for the current state.
    const std::array<TexKind, kStages> kinds = TextureKinds(st);
    // The key is built from the full state, then cut down below for the shaders in use.
    FixedFunctionKey key = MakeFixedFunctionKey(st, layout, kinds);
    if (vs) {
        // The shader does the vertex work: nothing of the fixed transform, lighting or inputs stays.
        key.pretransformed = key.hasNormal = key.hasDiffuse = key.hasSpecular = key.lighting = 0;
        key.diffuseSource = key.ambientSource = key.specularSource = key.emissiveSource = 0;
        std::memset(key.texCoordSize, 0, sizeof(key.texCoordSize));
        key.shaderVertex = 1;
        // With a vertex shader, fog that is on and not table fog becomes linear vertex fog in the
        // key, whatever vertex fog mode is set.
        if (st.Rs(RS::FogEnable) && !key.fogTable) key.fogMode = fog::Linear;
    }
    if (ps) {
        // The shader replaces the stages; every stage's coordinates and texture stay available to it.
        key.specularEnable = 0;
        for (uint32_t s = 0; s < kStages; ++s) {
            FixedFunctionKey::Stage stage;
            stage.texCoordIndex = uint8_t(st.Tss(s, TSS::TexCoordIndex) & 0x7);
            const uint32_t flags = st.Tss(s, TSS::TextureTransformFlags);
            // TextureTransformFlags 2 gives a count of 2; a low byte above 4 gives 0. The
            // projected bit is kept apart.
            stage.transformCount = uint8_t(flags & 0xFF) <= 4 ? uint8_t(flags & 0xFF) : 0;
            stage.projected = (flags & ttff::Projected) != 0;
            stage.texKind = uint8_t(kinds[s]);
            key.stages[s] = stage;
        }
        // With a pixel shader all eight stages count as active.
        key.stageCount = kStages;
    }
    if (vs) {
        // With a vertex shader, stage n reads the shader's oTn: the stage's coordinate index chooses
        // among the vertex's own sets, which only the fixed transform reads.
        for (auto& stage : key.stages)
            stage.texCoordIndex = 0;
    }
    Program* program;
    // Links the translated sources, looks up the uniforms, and caches the program under the
    // adjusted key. key is captured by reference, so it is the key as changed above that is
    // stored.
    auto link = [&](const std::string& vsSource, const std::string& fsSource) -> Program* {
        std::string error;
        GLuint id = Link(vsSource, fsSource, error);
        if (!id) {
            lastError_ = (vs || ps ? "shader program: " : "fixed-function program: ") + error;
            return nullptr;
        }
        auto p = std::make_unique<Program>();
        p->id = id;
        auto loc = [&](const char* name) { return glGetUniformLocation(id, name); };
        p->world = loc("uWorld");
        p->view = loc("uView");
        p->proj = loc("uProj");
        p->texMatrix = loc("uTexMatrix");
        p->clipPlane = loc("uClipPlane");
        p->vpOrigin = loc("uViewportOrigin");
        p->vpSize = loc("uViewportSize");
        p->matDiffuse = loc("uMatDiffuse");
        p->matAmbient = loc("uMatAmbient");
        p->matSpecular = loc("uMatSpecular");
        p->matEmissive = loc("uMatEmissive");
        p->ambient = loc("uAmbient");
        p->tfactor = loc("uTFactor");
        p->stageConstant = loc("uStageConstant");
        p->alphaRef = loc("uAlphaRef");
        p->fogColor = loc("uFogColor");
        p->fogParams = loc("uFogParams");
        p->vsConst = loc("uC");
        p->psConst = loc("uPC");
        p->bumpEnv = loc("uBumpEnv");
        p->bumpLum = loc("uBumpLum");
        glUseProgram(id);
        // Sampler uniform uTexN reads unit N, matching the stage numbers the textures are bound to
        // below.
        for (uint32_t s = 0; s < kStages; ++s) {
            std::string name = "uTex" + std::to_string(s);
            GLint l = loc(name.c_str());
            if (l >= 0) glUniform1i(l, GLint(s));
        }
        // The pointer is taken before the unique_ptr moves into the map.
        Program* raw = p.get();
        if (vs || ps)
            gl_->shaderPrograms.emplace(ShaderProgramKey{key, vs ? vs->Id() : 0, ps ? ps->Id() : 0},
                                        std::move(p));
        else
            gl_->programs.emplace(key, std::move(p));
        return raw;
    };
    if (vs || ps) {
        // Shader programs are found by the adjusted key and both shader ids.
        auto it = gl_->shaderPrograms.find(ShaderProgramKey{key, vs ? vs->Id() : 0, ps ? ps->Id() : 0});
        program = it != gl_->shaderPrograms.end()
                      ? it->second.get()
                      : link(vs ? ShaderVertexGlsl(vs->program, key) : FixedVertexShader(key),
                             ps ? ShaderFragmentGlsl(ps->program, key) : FixedFragmentShader(key));
    } else {
        auto it = gl_->programs.find(key);
        program = it != gl_->programs.end() ? it->second.get()
                                            : link(FixedVertexShader(key), FixedFragmentShader(key));
    }
    // A failed link leaves the reason in lastError_ and draws nothing.
    if (!program) return D3DERR_DRIVERINVALIDCALL;
    glUseProgram(program->id);

    // Uniforms. Matrices go up as stored: the engine's row-vector matrix read column-major is the
    // transposed matrix that multiplies a column vector.
    auto matrix = [](GLint l, const Matrix& m) {
        if (l >= 0) glUniformMatrix4fv(l, 1, GL_FALSE, &m.m[0][0]);
    };
    auto color = [](GLint l, const ColorValue& c) {
        if (l >= 0) glUniform4f(l, c.r, c.g, c.b, c.a);
    };
    auto argb = [](GLint l, uint32_t c) {
        float f[4];
        Argb(c, f);
        if (l >= 0) glUniform4fv(l, 1, f);
    };
    matrix(program->world, st.Transform(TransformState::World));
    matrix(program->view, st.Transform(TransformState::View));
    matrix(program->proj, st.Transform(TransformState::Projection));
    // Eight texture matrices go up as one array, Texture0 to Texture7 in order.
    if (program->texMatrix >= 0) {
        Matrix tm[kStages];
        for (uint32_t s = 0; s < kStages; ++s)
            tm[s] = st.Transform(TransformState(uint32_t(TransformState::Texture0) + s));
        glUniformMatrix4fv(program->texMatrix, GLsizei(kStages), GL_FALSE, &tm[0].m[0][0]);
    }
    // The clip planes go up as kMaxClipPlanes vec4s from contiguous storage.
    if (program->clipPlane >= 0)
        glUniform4fv(program->clipPlane, GLsizei(kMaxClipPlanes), st.clipPlanes[0].data());
    if (program->vpOrigin >= 0) glUniform2f(program->vpOrigin, float(st.viewport.x), float(st.viewport.y));
    if (program->vpSize >= 0)
        glUniform2f(program->vpSize, float(st.viewport.width), float(st.viewport.height));
    color(program->matDiffuse, st.material.diffuse);
    color(program->matAmbient, st.material.ambient);
    color(program->matSpecular, st.material.specular);
    color(program->matEmissive, st.material.emissive);
    argb(program->ambient, st.Rs(RS::Ambient));
    argb(program->tfactor, st.Rs(RS::TextureFactor));
    if (program->stageConstant >= 0) {
        float c[kStages * 4];
        for (uint32_t s = 0; s < kStages; ++s)
            Argb(st.Tss(s, TSS::Constant), c + s * 4);
        glUniform4fv(program->stageConstant, GLsizei(kStages), c);
    }
    // The alpha reference is its low byte as a float in 0..255: 0x180 gives 128.
    if (program->alphaRef >= 0) glUniform1f(program->alphaRef, float(st.Rs(RS::AlphaRef) & 0xFF));
    argb(program->fogColor, st.Rs(RS::FogColor));
    // Fog start, end and density in that order.
    if (program->fogParams >= 0)
        glUniform3f(program->fogParams, st.RsFloat(RS::FogStart), st.RsFloat(RS::FogEnd),
                    st.RsFloat(RS::FogDensity));
    // 96 vertex-shader and 8 pixel-shader constant vectors, as read from the state arrays.
    if (program->vsConst >= 0) glUniform4fv(program->vsConst, 96, st.vsConstants[0].data());
    if (program->psConst >= 0) glUniform4fv(program->psConst, 8, st.psConstants[0].data());
    // Each stage's 2×2 bump matrix goes up as one vec4, and its luminance scale and offset as one
    // vec2.
    if (program->bumpEnv >= 0) {
        float m[kStages * 4], l[kStages * 2];
        for (uint32_t s = 0; s < kStages; ++s) {
            m[s * 4] = FloatOf(st.Tss(s, TSS::BumpEnvMat00));
            m[s * 4 + 1] = FloatOf(st.Tss(s, TSS::BumpEnvMat01));
            m[s * 4 + 2] = FloatOf(st.Tss(s, TSS::BumpEnvMat10));
            m[s * 4 + 3] = FloatOf(st.Tss(s, TSS::BumpEnvMat11));
            l[s * 2] = FloatOf(st.Tss(s, TSS::BumpEnvLScale));
            l[s * 2 + 1] = FloatOf(st.Tss(s, TSS::BumpEnvLOffset));
        }
        glUniform4fv(program->bumpEnv, GLsizei(kStages), m);
        if (program->bumpLum >= 0) glUniform2fv(program->bumpLum, GLsizei(kStages), l);
    }

    // Textures and samplers of the stages that sample.
    for (uint32_t s = 0; s < key.stageCount; ++s) {
        if (key.stages[s].texKind == uint8_t(TexKind::None)) continue;
        // A stage with a texture kind had a texture when its kind was taken, and SetTexture admits
        // only GlTextureBase textures.
        auto* t = dynamic_cast<GlTextureBase*>(st.textures[s].get());
        // The upload binds the texture on the active unit, so that unit must be this stage's.
        glActiveTexture(GL_TEXTURE0 + s);
        t->Sync();
        glBindTexture(t->target, t->tex);
        SamplerCache& cache = gl_->samplerCache[s];
        // The sampler object is only touched when this stage's states differ from those last sent.
        if (!cache.valid || cache.states != st.samplerStates[s]) {
            ApplySampler(gl_->samplers[s], st.samplerStates[s], gl_->mirrorOnce);
            cache.states = st.samplerStates[s];
            cache.valid = true;
        }
    }
    // After the stages, so the raster states are those of this draw.
    ApplyRasterState();
    // Each bit of the key's clip mask turns on one GL clip distance; the others are turned off.
    for (uint32_t i = 0; i < kMaxClipPlanes; ++i) {
        if (key.clipPlanes & (1u << i))
            glEnable(GL_CLIP_DISTANCE0 + i);
        else
            glDisable(GL_CLIP_DISTANCE0 + i);
    }

    // Vertex input.
    glBindVertexArray(gl_->vao);
    // Arrays left on by the last draw are disabled first, so an input this draw does not feed
    // reads a constant.
    for (GLuint l = 0; l < kVertexShaderInputs; ++l)
        glDisableVertexAttribArray(l);
    // Where an element goes: its declared input register with a vertex shader; a declared register
    // that no element feeds reads (0, 0, 0, 1).
    auto locationOf = [vs](const VertexElement& e) -> int {
        if (!vs) return LocationOf(e);
        for (const auto& in : vs->inputs)
            if (in.usageIndex == e.usageIndex &&
                (in.usage == e.usage || (in.usage == declusage::Position && e.usage == declusage::PositionT)))
                return in.reg;
        return -1;
    };
    if (vs)
        for (const auto& in : vs->inputs)
            glVertexAttrib4f(in.reg, 0.0f, 0.0f, 0.0f, 1.0f);
    const GLenum prim = PrimitiveOf(type);
    // User-memory draws copy their vertices into the stream buffer and read only stream 0.
    if (mode >= 2) {
        // User memory: copy what the draw reads into the stream buffer.
        const size_t bytes = size_t(upVertexCount) * upStride;
        glBindBuffer(GL_ARRAY_BUFFER, gl_->streamVbo);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), upVertices, GL_STREAM_DRAW);
        for (const VertexElement& e : layout) {
            int l = locationOf(e);
            if (l < 0 || e.stream != 0) continue;
            // An element reaching past the stride is refused.
            if (e.offset + DeclTypeSize(e.type) > upStride) return D3DERR_INVALIDCALL;
            AttribPointer(GLuint(l), e.type, GLsizei(upStride), e.offset, vs != nullptr);
        }
        if (mode == 2) {
            glDrawArrays(prim, 0, GLsizei(vertexCount));
        } else {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl_->streamIbo);
            // The indices are copied into the stream index buffer, vertexCount 16-bit values.
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(vertexCount * sizeof(uint16_t)), upIndices,
                         GL_STREAM_DRAW);
            glDrawElements(prim, GLsizei(vertexCount), GL_UNSIGNED_SHORT, nullptr);
        }
        return D3D_OK;
    }

    // Buffers: every stream the layout reads must hold the vertices the draw reaches.
    uint64_t firstVertex = 0, lastVertex = 0; // [first, last) in vertex numbers
    if (mode == 0) {
        firstVertex = startVertex;
        lastVertex = uint64_t(startVertex) + vertexCount;
    } else {
        auto* ib = dynamic_cast<GlIndexBuffer*>(st.indices.get());
        if (!ib) return D3DERR_INVALIDCALL;
        const uint32_t isz = ib->format == Format::Index32 ? 4 : 2;
        // 16-bit indices starting at index 100, 300 of them, need 400 × 2 = 800 bytes in the
        // buffer.
        if (uint64_t(startIndex + uint64_t(vertexCount)) * isz > ib->store.size) return D3DERR_INVALIDCALL;
        // The indices are scanned in the CPU copy for their smallest and largest value: {5, 9, 7}
        // with base vertex 10 gives vertices 15 to 19, last 20.
        uint32_t lo = UINT32_MAX, hi = 0;
        for (uint32_t i = 0; i < vertexCount; ++i) {
            uint32_t v;
            if (isz == 2) {
                uint16_t x;
                std::memcpy(&x, ib->store.data.data() + size_t(startIndex + i) * 2, 2);
                v = x;
            } else {
                std::memcpy(&v, ib->store.data.data() + size_t(startIndex + i) * 4, 4);
            }
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const int64_t first = int64_t(baseVertex) + lo, last = int64_t(baseVertex) + hi + 1;
        // A negative base vertex that reaches below vertex 0 is refused.
        if (first < 0) return D3DERR_INVALIDCALL;
        firstVertex = uint64_t(first);
        lastVertex = uint64_t(last);
    }
    for (const VertexElement& e : layout) {
        int l = locationOf(e);
        if (l < 0) continue;
        // Each element reads its own stream, which must have a buffer and a non-zero stride.
        const StreamSource& src = st.streams[e.stream];
        auto* vb = dynamic_cast<GlVertexBuffer*>(src.buffer.get());
        if (!vb || src.stride == 0) return D3DERR_INVALIDCALL;
        if (e.offset + DeclTypeSize(e.type) > src.stride) return D3DERR_INVALIDCALL;
        // With offset 0, last 20 and stride 32, the buffer must hold 640 bytes.
        if (src.offset + lastVertex * src.stride > vb->store.size) return D3DERR_INVALIDCALL;
        // The buffer's data reaches GL before its pointers are set.
        vb->store.Sync(GL_ARRAY_BUFFER);
        AttribPointer(GLuint(l), e.type, GLsizei(src.stride), size_t(src.offset) + e.offset, vs != nullptr);
    }
    (void)firstVertex;
    if (mode == 0) {
        // The drawn range was checked above against every stream.
        glDrawArrays(prim, GLint(startVertex), GLsizei(vertexCount));
    } else {
        auto* ib = dynamic_cast<GlIndexBuffer*>(st.indices.get());
        // The index data reaches GL before the draw.
        ib->store.Sync(GL_ELEMENT_ARRAY_BUFFER);
        const bool wide = ib->format == Format::Index32;
        // The index offset is in bytes, startIndex times the index size; the base vertex is added
        // by GL.
        glDrawElementsBaseVertex(prim, GLsizei(vertexCount), wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(size_t(startIndex) * (wide ? 4 : 2)),
                                 baseVertex);
    }
    return D3D_OK;
}

// Mode 0: vertices from the bound streams, startVertex on.
HRESULT GlDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    return Draw(type, primitiveCount, 0, nullptr, 0, 0, startVertex, nullptr, 0, 0);
}

// The minimum index and vertex count are not used: the range comes from scanning the indices.
HRESULT GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertexIndex, uint32_t, uint32_t,
                                       uint32_t startIndex, uint32_t primitiveCount) {
    return Draw(type, primitiveCount, 1, nullptr, 0, 0, 0, nullptr, baseVertexIndex, startIndex);
}

HRESULT GlDevice::DrawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const void* vertices,
                                  uint32_t stride) {
    // User vertices need a pointer and a stride.
    if (!vertices || stride == 0) return D3DERR_INVALIDCALL;
    return Draw(type, primitiveCount, 2, vertices, stride, PrimitiveVertexCount(type, primitiveCount), 0,
                nullptr, 0, 0);
}

HRESULT GlDevice::DrawIndexedPrimitiveUP(PrimitiveType type, uint32_t minIndex, uint32_t numVertices,
                                         uint32_t primitiveCount, const uint16_t* indices,
                                         const void* vertices, uint32_t stride) {
    // All four inputs are needed; zero vertices is refused.
    if (!vertices || !indices || stride == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
    // The indices may only reach the vertices the caller says it gave.
    const uint32_t count = PrimitiveVertexCount(type, primitiveCount);
    // The indices may only reach vertices below minIndex + numVertices: minIndex 10 with 20
    // vertices refuses any index of 30 or more.
    const uint64_t limit = uint64_t(minIndex) + numVertices;
    for (uint32_t i = 0; i < count; ++i)
        if (indices[i] >= limit) return D3DERR_INVALIDCALL;
    // limit becomes the vertex count, so the copy covers vertices 0 to limit - 1, the same range
    // the check allowed.
    return Draw(type, primitiveCount, 3, vertices, stride, uint32_t(limit), 0, indices, 0, 0);
}

} // namespace plat::gl
