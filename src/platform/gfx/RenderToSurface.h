// Drawing into a texture's surface: the scene, glow, water and shadow passes.
//
// The object owns a depth buffer of its size (when asked for one). BeginScene points the device at the
// given surface and that depth buffer with a viewport over the surface, and begins a scene; EndScene
// ends it and puts back the render target, depth buffer and viewport that were there before. Its depth
// buffer lives in the default pool, so the object is released before a device reset and made again
// after it, as the render targets are.
#pragma once

#include "platform/gfx/Device.h"

#include <memory>

namespace plat::gfx {

struct RenderToSurfaceDesc {
    uint32_t width = 0, height = 0;
    Format format = Format::Unknown;
    bool depthStencil = false;
    Format depthStencilFormat = Format::Unknown;
};

class RenderToSurface {
public:
    static HRESULT Create(Device& device, const RenderToSurfaceDesc& desc,
                          std::unique_ptr<RenderToSurface>& out);

    const RenderToSurfaceDesc& GetDesc() const { return desc_; }
    // The surface must have the object's size and format. viewport null: the whole surface.
    HRESULT BeginScene(std::shared_ptr<Surface> surface, const Viewport* viewport);
    // mipFilter: how levels below the top would be remade for textures that generate them (ignored:
    // every target here has one level).
    HRESULT EndScene(uint32_t mipFilter);
    bool InScene() const { return inScene_; }

private:
    RenderToSurface(Device& device, const RenderToSurfaceDesc& desc) : device_(device), desc_(desc) {}

    Device& device_;
    RenderToSurfaceDesc desc_;
    std::shared_ptr<Surface> depth_;
    bool inScene_ = false, ownsScene_ = false;
    std::shared_ptr<Surface> savedTarget_, savedDepth_;
    Viewport savedViewport_;
};

} // namespace plat::gfx
