/*
 * Keeps the engine-wide tables of material colour records and of assembled vertex and pixel
 * shaders behind g_ManagedResources, handing out vector indices as ids. Materials are deduplicated
 * by colour when added. Shaders go from assembly text through g_pfnAssembleShader and then the
 * device, and each result line and the assembler's messages are collected into an error string.
 * Every Set call remembers the id last bound, so binding the same id again skips the device.
 * SetMaterial also keeps the c51 light constant in step with g_LightColor through lightConstant_,
 * whose epoch is compared with g_ShaderConstantEpoch; Reset restores the two built-in records and
 * empties both shader lists.
 */
#include "engine/gfx/ManagedResources.h"

#include "engine/core/FileFunctions.h"
#include "engine/core/GMegaFile.h"
#include "engine/core/Html.h"
#include "platform/Fs.h"
#include "platform/Text.h"

using namespace plat::gfx;

ShaderAssembler g_pfnAssembleShader = nullptr;
// Starts black with alpha 1, so until it is set every c51 sent by SetMaterial is (0, 0, 0, 1).
ColorValue g_LightColor{0.0f, 0.0f, 0.0f, 1.0f};
ColorValue g_ColorOffset{};

CManagedResources g_ManagedResources;

namespace {

// Every channel of a colour takes the same grey level, all four colours share one alpha, and power
// is fixed at 1.
Material GreyMaterial(float d, float a, float s, float e, float alpha) {
    Material m;
    m.diffuse = {d, d, d, alpha};
    m.ambient = {a, a, a, alpha};
    m.specular = {s, s, s, alpha};
    m.emissive = {e, e, e, alpha};
    m.power = 1.0f;
    return m;
}

// Alphas are left out, so records differing only in alpha count as equal; GreyMaterial(1, 1, 1, 1,
// 0.5) matches built-in id 1.
bool SameColours(const Material& a, const Material& b) {
    auto rgb = [](const ColorValue& x, const ColorValue& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b;
    };
    return rgb(a.diffuse, b.diffuse) && rgb(a.ambient, b.ambient) && rgb(a.specular, b.specular) &&
           rgb(a.emissive, b.emissive) && a.power == b.power;
}

} // namespace

CManagedResources::CManagedResources() {
    Reset();
}

void CManagedResources::Reset() {
    materials_.clear();
    // Id 0 is all black and id 1 all white, both with alpha 0; since alpha is not compared, any
    // all-black or all-white grey request returns one of these two ids.
    materials_.push_back(GreyMaterial(0, 0, 0, 0, 0));
    materials_.push_back(GreyMaterial(1, 1, 1, 1, 0));
    // -1 means nothing is bound, so the first SetMaterial of any id reaches the device.
    currentMaterial_ = -1;
    vertexShaders_.clear();
    pixelShaders_.clear();
    currentVertexShader_ = -1;
    currentPixelShader_ = -1;
    lightConstant_ = SVSConstantCopy(kLightColorConstant);
    // Stamping the copy with the current epoch is what SetMaterial compares against to decide
    // whether c51 must be resent.
    lightConstant_.epoch = g_ShaderConstantEpoch;
}

// A linear scan, so the first equal record wins and no two records share colours and power; ids
// are indices and stay stable because records are only removed by Reset.
int32_t CManagedResources::AddMaterial(const Material& record) {
    for (size_t i = 0; i < materials_.size(); ++i)
        if (SameColours(materials_[i], record)) return static_cast<int32_t>(i);
    materials_.push_back(record);
    return static_cast<int32_t>(materials_.size() - 1);
}

const Material* CManagedResources::GetMaterial(int32_t id) const {
    return id >= 0 && id < MaterialCount() ? &materials_[id] : nullptr;
}

void CManagedResources::SetMaterial(int32_t id) {
    // Out-of-range ids and a missing device are ignored, and the current id is left as it was.
    if (!g_pDevice || id < 0 || id >= MaterialCount()) return;
    // The record itself survives the per-frame zeroing of the shader constants, c51 does not: after a
    // reset the same record still needs its c51 sent once.
    if (id == currentMaterial_ && lightConstant_.epoch == g_ShaderConstantEpoch) return;
    // Reaching here with the same id means the epoch has changed: the device record is kept and
    // only c51 is resent.
    if (id != currentMaterial_) {
        currentMaterial_ = id;
        g_pDevice->SetMaterial(materials_[id]);
    }
    const Material& m = materials_[id];
    // With diffuse (0.5, 0.5, 0.5) and g_LightColor (1, 0.8, 0.6), c51 becomes (0.5, 0.4, 0.3, 1).
    lightConstant_.Send(
        {m.diffuse.r * g_LightColor.r, m.diffuse.g * g_LightColor.g, m.diffuse.b * g_LightColor.b, 1.0f});
}

void CManagedResources::SetLightConstant(const std::array<float, 4>& value) {
    lightConstant_.Send(value);
}

// Shared body of both Create*Shader calls: it assembles the text, creates the device object,
// appends it and returns its index. Every outcome writes one line to `error`, followed by the
// assembler's messages after a CRLF.
int32_t CManagedResources::CreateShader(bool pixel, const std::wstring& name, std::wstring& error,
                                        const char* text, size_t length) {
    std::vector<uint8_t> code;
    std::string messages;
    HRESULT hr = E_NOTIMPL;
    if (g_pfnAssembleShader)
        hr =
            g_pfnAssembleShader(std::string_view(text ? text : "", text ? length : 0), pixel, code, messages);
    else
        messages = "No shader assembler is available.";

    int32_t id = -1;
    if (Failed(hr)) {
        const std::wstring line =
            pixel ? L"Can't assemble pixel shader: " + name : L"Can't assemble vertex shader " + name;
        // Pixel results are appended to what `error` already holds, while vertex results replace
        // it, so a vertex creation followed by a pixel creation into one string keeps both lines.
        error = pixel ? error + line : line;
        LOG_ERROR(line, hr);
    } else {
        if (!g_pDevice) {
            hr = E_FAIL;
        } else if (pixel) {
            std::shared_ptr<PixelShader> shader;
            hr = g_pDevice->CreatePixelShader(code, shader);
            if (Succeeded(hr) && shader) {
                pixelShaders_.push_back(std::move(shader));
                id = static_cast<int32_t>(pixelShaders_.size() - 1);
            }
        } else {
            std::shared_ptr<VertexShader> shader;
            hr = g_pDevice->CreateVertexShader(code, shader);
            if (Succeeded(hr) && shader) {
                vertexShaders_.push_back(std::move(shader));
                id = static_cast<int32_t>(vertexShaders_.size() - 1);
            }
        }
        // A success code that produced no shader object still counts as a failure and is logged as
        // E_FAIL.
        if (id == -1) {
            if (Succeeded(hr)) hr = E_FAIL;
            const std::wstring line =
                pixel ? L"Can't create pixel shader: " + name : L"Can't create vertex shader " + name;
            error = pixel ? error + line : line;
            LOG_ERROR(line, hr);
        } else {
            const std::wstring line = name +
                                      (pixel ? L": Pixel Shader Created" : L": Vertex shader created") +
                                      plat::Format(L" (%d)", id);
            error = pixel ? error + line : line;
            LOG_GRAY(line);
        }
    }
    if (!messages.empty()) error += L"\r\n" + plat::AnsiToWide(messages);
    return id;
}

int32_t CManagedResources::CreateVertexShader(const std::wstring& name, std::wstring& error, const char* text,
                                              size_t length) {
    return CreateShader(false, name, error, text, length);
}

int32_t CManagedResources::CreatePixelShader(const std::wstring& name, std::wstring& error, const char* text,
                                             size_t length) {
    return CreateShader(true, name, error, text, length);
}

bool CManagedResources::SetVertexShader(int32_t id) {
    if (id == -1) {
        if (currentVertexShader_ != -1) {
            currentVertexShader_ = -1;
            if (g_pDevice) g_pDevice->SetVertexShader(nullptr);
        }
        return true;
    }
    const auto shader = GetVertexShader(id);
    if (!shader) {
        // A released (or never created) shader: draw position-only rather than with a stale program.
        SetFvf(fvf::XYZ);
        SetPixelShader(-1);
        return false;
    }
    // Only a change of id reaches the device, where the old shader is cleared before the new one
    // is set.
    if (id != currentVertexShader_) {
        currentVertexShader_ = id;
        if (g_pDevice) {
            g_pDevice->SetVertexShader(nullptr);
            g_pDevice->SetVertexShader(shader);
        }
    }
    return true;
}

bool CManagedResources::SetFvf(uint32_t fvf) {
    // An FVF replaces any vertex shader, so the cached id is forgotten and the next
    // SetVertexShader of any id rebinds.
    currentVertexShader_ = -1;
    if (g_pDevice) {
        g_pDevice->SetVertexShader(nullptr);
        g_pDevice->SetFVF(fvf);
    }
    return true;
}

void CManagedResources::SetPixelShader(int32_t id) {
    if (id == -1) {
        if (currentPixelShader_ != -1) {
            currentPixelShader_ = -1;
            if (g_pDevice) g_pDevice->SetPixelShader(nullptr);
        }
        return;
    }
    const auto shader = GetPixelShader(id);
    if (!shader) {
        if (g_pDevice) g_pDevice->SetPixelShader(nullptr);
        currentPixelShader_ = -1;
        return;
    }
    if (id != currentPixelShader_) {
        currentPixelShader_ = id;
        if (g_pDevice) g_pDevice->SetPixelShader(shader);
    }
}

std::shared_ptr<VertexShader> CManagedResources::GetVertexShader(int32_t id) const {
    return id >= 0 && id < VertexShaderCount() ? vertexShaders_[id] : nullptr;
}

std::shared_ptr<PixelShader> CManagedResources::GetPixelShader(int32_t id) const {
    return id >= 0 && id < PixelShaderCount() ? pixelShaders_[id] : nullptr;
}

// The entry is emptied, not erased, so later ids keep their positions; binding this id afterwards
// takes the position-only path in SetVertexShader.
void CManagedResources::ReleaseVertexShader(int32_t id) {
    if (id >= 0 && id < VertexShaderCount()) vertexShaders_[id].reset();
}

void CManagedResources::ReleasePixelShader(int32_t id) {
    if (id >= 0 && id < PixelShaderCount()) pixelShaders_[id].reset();
}

int32_t CManagedResources::LoadShaderFile(bool pixel, const std::wstring& path) {
    // Pixel shaders need device support of at least version 1.1; otherwise -1 returns with no log
    // and no .ERROR file.
    if (pixel && g_DeviceCaps.pixelShaderVersion < PixelShaderVersion(1, 1)) return -1;
    int32_t size = 0;
    uint8_t* buffer = LoadFileToMemory(path, &size);
    if (!buffer) {
        LOG_ERROR((pixel ? L"Can't read pixel shader: " : L"Can't open file from vertex shader: ") + path,
                  E_FAIL);
        return -1;
    }
    std::wstring error;
    const int32_t id =
        CreateShader(pixel, path, error, reinterpret_cast<const char*>(buffer), static_cast<size_t>(size));
    FreeFileBuffer(buffer);

    // The assembler's complaint goes beside the source, where whoever edits the shader will look.
    std::wstring errorPath = path;
    SetExtension(errorPath, L".ERROR");
    // A success removes a .ERROR file left behind by an earlier failed load.
    if (id != -1) {
        plat::fs::RemoveFile(errorPath);
    } else {
        // The messages are written as UTF-16 little-endian text and replaced atomically.
        const std::string bytes = plat::WideToUtf16Le(error);
        plat::fs::WriteFileAtomic(errorPath, bytes.data(), bytes.size());
    }
    return id;
}

int32_t CManagedResources::LoadVertexShaderFile(const std::wstring& path) {
    return LoadShaderFile(false, path);
}
int32_t CManagedResources::LoadPixelShaderFile(const std::wstring& path) {
    return LoadShaderFile(true, path);
}

int32_t AddColorMaterial(float diffuse, float ambient, float specular, float emissive, float alpha) {
    return g_ManagedResources.AddMaterial(GreyMaterial(diffuse, ambient, specular, emissive, alpha));
}
