#include "platform/gfx/RenderToSurface.h"

namespace plat::gfx {

HRESULT RenderToSurface::Create(Device& device, const RenderToSurfaceDesc& desc,
                                std::unique_ptr<RenderToSurface>& out) {
    out.reset();
    if (desc.width == 0 || desc.height == 0) return D3DERR_INVALIDCALL;
    std::unique_ptr<RenderToSurface> r(new RenderToSurface(device, desc));
    if (desc.depthStencil) {
        HRESULT hr =
            device.CreateDepthStencilSurface(desc.width, desc.height, desc.depthStencilFormat, r->depth_);
        if (Failed(hr)) return hr;
    }
    out = std::move(r);
    return D3D_OK;
}

HRESULT RenderToSurface::BeginScene(std::shared_ptr<Surface> surface, const Viewport* viewport) {
    if (inScene_ || !surface) return D3DERR_INVALIDCALL;
    SurfaceDesc d = surface->GetDesc();
    if (d.width != desc_.width || d.height != desc_.height || d.format != desc_.format)
        return D3DERR_INVALIDCALL;
    HRESULT hr = device_.GetRenderTarget(0, savedTarget_);
    if (Failed(hr)) return hr;
    device_.GetDepthStencilSurface(savedDepth_); // none is fine
    device_.GetViewport(savedViewport_);
    hr = device_.SetRenderTarget(0, surface);
    if (Failed(hr)) {
        savedTarget_.reset();
        savedDepth_.reset();
        return hr;
    }
    device_.SetDepthStencilSurface(depth_);
    if (viewport) device_.SetViewport(*viewport);
    // Passes that draw into a target while the frame's scene is already begun (the water passes) go on
    // inside that scene; the object then leaves the scene to its owner.
    ownsScene_ = Succeeded(device_.BeginScene());
    inScene_ = true;
    return D3D_OK;
}

HRESULT RenderToSurface::EndScene(uint32_t) {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    HRESULT hr = ownsScene_ ? device_.EndScene() : D3D_OK;
    ownsScene_ = false;
    device_.SetRenderTarget(0, savedTarget_);
    device_.SetDepthStencilSurface(savedDepth_);
    device_.SetViewport(savedViewport_);
    // Hold no surfaces between scenes, so that a device reset is not kept from happening.
    savedTarget_.reset();
    savedDepth_.reset();
    return hr;
}

} // namespace plat::gfx
