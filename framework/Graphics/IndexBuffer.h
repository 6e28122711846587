#pragma once
// For now only what the display needs of an index buffer: the device buffer that indexed draws read.
// Creating and filling the device object comes with the buffers and render targets themselves.
#include "framework/Graphics/DisplayEvictable.h"
#include "platform/d3d9.h"

namespace Game {

class IndexBuffer : public DisplayEvictable {
public:
    IDirect3DIndexBuffer9* getBuffer() const { return buffer; }

protected:
    using DisplayEvictable::DisplayEvictable;

    IDirect3DIndexBuffer9* buffer = nullptr;
};

} // namespace Game
