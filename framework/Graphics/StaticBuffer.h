#pragma once
// The creation, eviction and filling that vertex and index buffers share: a write-only default-pool buffer
// whose contents live on in a shadow copy.
#include "platform/d3d9.h"

#include <cstring>

namespace Game::StaticBuffer {

template <class Buffer>
void release(Buffer*& buffer) {
    if (buffer)
        buffer->Release();
    buffer = nullptr;
}

// Writes bytes at the buffer's start; false when the lock fails.
template <class Buffer>
bool write(Buffer* buffer, const void* source, UINT bytes) {
    void* target = nullptr;
    if (!buffer || FAILED(buffer->Lock(0, bytes, &target, 0)) || !target)
        return false;
    std::memcpy(target, source, bytes);
    buffer->Unlock();
    return true;
}

} // namespace Game::StaticBuffer
