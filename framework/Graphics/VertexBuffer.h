#pragma once
// A static vertex buffer in the default pool. It keeps a shadow copy of its data, so that after a device
// reset it fills itself again without its owner's help.
#include "framework/Graphics/DisplayEvictable.h"
#include "platform/d3d9.h"

#include <cstdint>
#include <memory>

namespace Game {

class VertexBuffer : public DisplayEvictable {
public:
    // Creates the device buffer at once; callers test valid before writing data.
    VertexBuffer(Display* display, std::uint32_t size);
    ~VertexBuffer() override;

    const char* getTypeName() const override { return "VertexBuffer"; }
    void evict() override;
    void create() override;

    // Copies byteCount bytes (at most the buffer's size) into the buffer and the shadow copy. A failed lock
    // still fills the shadow copy, so the data arrives after the next reset.
    void setData(const void* source, std::uint32_t byteCount);

    IDirect3DVertexBuffer9* getBuffer() const { return buffer; }
    std::uint32_t getSize() const { return size; }

    IDirect3DVertexBuffer9* buffer = nullptr;
    bool needsData = true;
    std::unique_ptr<unsigned char[]> shadowCopy;
    std::uint32_t size; // bytes
};

} // namespace Game
