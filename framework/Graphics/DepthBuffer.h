#pragma once
// For now only what the display needs of a depth buffer: its depth-stencil surface.
// Creating and filling the device object comes with the buffers and render targets themselves.
#include "framework/Graphics/DisplayEvictable.h"
#include "platform/d3d9.h"

namespace Game {

class DepthBuffer : public DisplayEvictable {
public:
    IDirect3DSurface9* getSurface() const { return surface; }

protected:
    using DisplayEvictable::DisplayEvictable;

    IDirect3DSurface9* surface = nullptr;
};

} // namespace Game
