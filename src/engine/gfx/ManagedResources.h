// The colour records of all materials and the shaders of the effects, each referred to by an id.
//
// Colour records are shared by value: adding a record equal to an existing one returns the old id.
// Shaders keep their ids for the whole run; a released shader leaves an empty entry, and ids are never
// reused. For each list the id bound on the device is remembered, so binding it again costs nothing.
#pragma once

#include "engine/gfx/Renderer.h"
#include "platform/gfx/Device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Turns shader assembly text into the program the device takes. The platform's shader assembler sets
// this; until it does, creating a shader fails with the message below.
using ShaderAssembler = HRESULT (*)(std::string_view text, bool pixelShader, std::vector<uint8_t>& code,
                                    std::string& messages);
extern ShaderAssembler g_pfnAssembleShader;

// Tints every material's diffuse colour for the shaders (c51); set by the weather each frame.
extern plat::gfx::ColorValue g_LightColor;
// Added by scene-object drawing; set by the weather.
extern plat::gfx::ColorValue g_ColorOffset;

inline constexpr uint32_t kLightColorConstant = 51;

class CManagedResources {
public:
    CManagedResources();

    // Id of an equal record (diffuse, ambient, specular and emissive colours and the power; alphas are
    // not compared) or of the record appended now.
    int32_t AddMaterial(const plat::gfx::Material& record);
    // Sets the record on the device and c51 := its diffuse colour times g_LightColor with w = 1.
    void SetMaterial(int32_t id);
    const plat::gfx::Material* GetMaterial(int32_t id) const;
    int32_t MaterialCount() const { return static_cast<int32_t>(materials_.size()); }

    // The id of the new shader, or -1. `error` gets what went wrong (or the success line) and the
    // assembler's messages; `name` names the shader in both.
    int32_t CreateVertexShader(const std::wstring& name, std::wstring& error, const char* text,
                               size_t length);
    int32_t CreatePixelShader(const std::wstring& name, std::wstring& error, const char* text, size_t length);
    // -1 unbinds. False for a released shader: the position-only format is set instead.
    bool SetVertexShader(int32_t id);
    // Forgets the current vertex shader; always true.
    bool SetFvf(uint32_t fvf);
    void SetPixelShader(int32_t id);
    void ReleaseVertexShader(int32_t id);
    void ReleasePixelShader(int32_t id);
    // A shader assembly file; a failure leaves its messages in a ".ERROR" file beside it.
    int32_t LoadVertexShaderFile(const std::wstring& path);
    int32_t LoadPixelShaderFile(const std::wstring& path);

    // Sends c51 when it differs from what was last sent this frame. Code that writes c51 on its own
    // (the frame's scene light, person drawing) goes through here to keep the copy in step.
    void SetLightConstant(const std::array<float, 4>& value);

    int32_t CurrentMaterial() const { return currentMaterial_; }
    int32_t CurrentVertexShader() const { return currentVertexShader_; }
    int32_t CurrentPixelShader() const { return currentPixelShader_; }
    int32_t VertexShaderCount() const { return static_cast<int32_t>(vertexShaders_.size()); }
    int32_t PixelShaderCount() const { return static_cast<int32_t>(pixelShaders_.size()); }
    std::shared_ptr<plat::gfx::VertexShader> GetVertexShader(int32_t id) const;
    std::shared_ptr<plat::gfx::PixelShader> GetPixelShader(int32_t id) const;

    // Back to the state at start: the two built-in colour records, no shaders, nothing current.
    void Reset();

private:
    int32_t CreateShader(bool pixel, const std::wstring& name, std::wstring& error, const char* text,
                         size_t length);
    int32_t LoadShaderFile(bool pixel, const std::wstring& path);

    std::vector<plat::gfx::Material> materials_;
    int32_t currentMaterial_ = -1;
    std::vector<std::shared_ptr<plat::gfx::VertexShader>> vertexShaders_;
    int32_t currentVertexShader_ = -1;
    std::vector<std::shared_ptr<plat::gfx::PixelShader>> pixelShaders_;
    int32_t currentPixelShader_ = -1;
    SVSConstantCopy lightConstant_{kLightColorConstant};
};

extern CManagedResources g_ManagedResources;

// Builds the record diffuse = (d, d, d, alpha), ambient (a, ..), specular (s, ..), emissive (e, ..),
// power 1, and adds it.
int32_t AddColorMaterial(float diffuse, float ambient, float specular, float emissive, float alpha);
