/*
 * Keeps a vertex buffer and a memory copy of its bytes in step: setData writes both, evict drops
 * only the device buffer, and create makes a new one and refills it from the copy.
 */
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/StaticBuffer.h"

#include <algorithm>
#include <new>

namespace Game {

VertexBuffer::VertexBuffer(Display* display, std::uint32_t size) : DisplayEvictable(display), size(size) {
    createUnlessReleased();
}

VertexBuffer::~VertexBuffer() {
    StaticBuffer::release(buffer);
}

void VertexBuffer::create() {
    IDirect3DDevice9* device = display->getDevice();
    if (!device || FAILED(device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr))) {
        StaticBuffer::release(buffer);
        valid = false;
        return;
    }
    valid = true;
    if (shadowCopy)
        StaticBuffer::write(buffer, shadowCopy.get(), size);
}

void VertexBuffer::evict() {
    StaticBuffer::release(buffer);
    valid = false;
}

void VertexBuffer::setData(const void* source, std::uint32_t byteCount) {
    // Bytes past the end are dropped: 100 bytes given to a 64-byte buffer store 64.
    byteCount = std::min(byteCount, size);
    StaticBuffer::write(buffer, source, byteCount);
    // Allocated at full size and zeroed, because create writes size bytes from it even after a
    // shorter setData.
    if (!shadowCopy)
        shadowCopy.reset(new (std::nothrow) unsigned char[size]());
    if (shadowCopy)
        std::memcpy(shadowCopy.get(), source, byteCount);
    needsData = false;
}

} // namespace Game
