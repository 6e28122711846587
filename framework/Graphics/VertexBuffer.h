#pragma once
// For now only what the display needs of a vertex buffer: the device buffer that stream 0 binds.
// Creating and filling the device object comes with the buffers and render targets themselves.
#include "framework/Graphics/DisplayEvictable.h"
#include "platform/d3d9.h"

namespace Game {

class VertexBuffer : public DisplayEvictable {
public:
    IDirect3DVertexBuffer9* getBuffer() const { return buffer; }

protected:
    using DisplayEvictable::DisplayEvictable;

    IDirect3DVertexBuffer9* buffer = nullptr;
};

} // namespace Game
