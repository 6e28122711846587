/*
 * Keeps a copy of the indices in system memory beside the GPU buffer, because eviction loses the
 * buffer's contents. setData writes both, and create refills a new buffer from the copy.
 */
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/StaticBuffer.h"

#include <algorithm>
#include <new>

namespace Game {
namespace {

// Index counts whose byte size does not fit Direct3D's 32-bit sizes create no buffer.
UINT bytesOf(std::uint32_t indexCount) {
    // 0x3FFFFFFF indices take 4294967292 bytes, which still fits; one more would wrap to 0.
    return indexCount > 0x3FFFFFFFu ? 0 : indexCount * 4;
}

} // namespace

IndexBuffer::IndexBuffer(Display* display, std::uint32_t indexCount)
    : DisplayEvictable(display), indexCount(indexCount) {
    createUnlessReleased();
}

IndexBuffer::~IndexBuffer() {
    StaticBuffer::release(buffer);
}

void IndexBuffer::create() {
    IDirect3DDevice9* device = display->getDevice();
    if (!device || FAILED(device->CreateIndexBuffer(bytesOf(indexCount), D3DUSAGE_WRITEONLY, D3DFMT_INDEX32,
                                                    D3DPOOL_DEFAULT, &buffer, nullptr))) {
        StaticBuffer::release(buffer);
        valid = false;
        return;
    }
    valid = true;
    // There is no copy before the first setData, so the constructor's create writes nothing.
    if (shadowCopy)
        StaticBuffer::write(buffer, shadowCopy.get(), bytesOf(indexCount));
}

void IndexBuffer::evict() {
    StaticBuffer::release(buffer);
    valid = false;
}

void IndexBuffer::setData(const std::uint32_t* source, std::uint32_t count) {
    count = std::min(count, indexCount);
    StaticBuffer::write(buffer, source, bytesOf(count));
    // The copy spans the whole buffer and starts zeroed, so a shorter setData leaves defined
    // values behind it. If the allocation fails, later restores have nothing to refill from.
    if (!shadowCopy)
        shadowCopy.reset(new (std::nothrow) std::uint32_t[indexCount]());
    if (shadowCopy)
        std::memcpy(shadowCopy.get(), source, bytesOf(count));
    needsData = false;
}

void IndexBuffer::makeCurrent() {
    display->setIndexBuffer(this);
}

} // namespace Game
