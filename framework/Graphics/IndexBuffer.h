#pragma once
// A static buffer of 32-bit indices in the default pool, restoring its data after a device reset as the
// vertex buffer does.
#include "framework/Graphics/DisplayEvictable.h"
#include "platform/d3d9.h"

#include <cstdint>
#include <memory>

namespace Game {

class IndexBuffer : public DisplayEvictable {
public:
    IndexBuffer(Display* display, std::uint32_t indexCount);
    ~IndexBuffer() override;

    const char* getTypeName() const override { return "IndexBuffer"; }
    void evict() override;
    void create() override;

    // Copies indexCount indices (at most the buffer's count) into the buffer and the shadow copy.
    void setData(const std::uint32_t* source, std::uint32_t indexCount);
    // Makes this the display's current index buffer.
    void makeCurrent();

    IDirect3DIndexBuffer9* getBuffer() const { return buffer; }
    std::uint32_t getIndexCount() const { return indexCount; }

    IDirect3DIndexBuffer9* buffer = nullptr;
    bool needsData = true;
    std::unique_ptr<std::uint32_t[]> shadowCopy;
    std::uint32_t indexCount;
};

} // namespace Game
