/*
 * Backs Direct3D vertex and index buffers with OpenGL buffer objects. Both buffer classes activate
 * their device link before they pass Lock and Unlock to a BufferStorage, which does the OpenGL
 * work. Each store allows one lock at a time, and its lock leaves either a mapping or a staging
 * copy for the matching unlock to finish.
 */
#include "platform/d3d9/buffers.h"
#include "platform/d3d9/device.h"

#include <cstring>

namespace platform::d3d9 {

// Needs a current context. The null data pointer reserves the bytes but leaves their contents
// undefined until a lock fills them.
BufferStorage::BufferStorage(GLenum target, UINT size, DWORD usage) : target(target), bytes(size), usage(usage) {
    glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, static_cast<GLsizeiptr>(size), nullptr,
                 (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

BufferStorage::~BufferStorage() {
    if (buffer != 0)
        glDeleteBuffers(1, &buffer);
}

HRESULT BufferStorage::lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!data)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    // In a 100-byte buffer, offset 40 with size 0 locks the last 60 bytes.
    if (size == 0 && offset <= bytes)
        size = bytes - offset;
    // The test subtracts because offset + size can wrap: with 100 bytes, offset 40 and size
    // 0xFFFFFFF0 would add up to 24 and pass. Checking the offset first keeps the subtraction from
    // wrapping.
    if (locked || offset > bytes || size > bytes - offset)
        return D3DERR_INVALIDCALL;
    const bool readOnly = (flags & D3DLOCK_READONLY) != 0;
    // A write-only buffer or a discarded range promises not to be read, so its old contents are not fetched.
    const bool fetch = !(usage & D3DUSAGE_WRITEONLY) && !(flags & D3DLOCK_DISCARD);
    // The range is mapped in place: a staging copy as large as the buffer doubles the memory a big static
    // buffer touches while it is filled. The copy-write target leaves the vertex array's bindings alone.
    if (size > 0 && (fetch || !readOnly)) {
        // OpenGL refuses to map an empty range or one with neither read nor write access, so those
        // locks go straight to the staging copy.
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        const GLbitfield access = (fetch ? GL_MAP_READ_BIT : 0) | (readOnly ? 0 : GL_MAP_WRITE_BIT);
        mapped = glMapBufferRange(GL_COPY_WRITE_BUFFER, offset, size, access);
    }
    if (mapped) {
        *data = mapped;
    } else {
        // Bytes that are not fetched read as zero, and a writable lock uploads the whole range on
        // unlock, untouched zeros included.
        staging.assign(size, 0);
        if (fetch && size > 0) {
            glBindBuffer(target, buffer);
            glGetBufferSubData(target, offset, size, staging.data());
        }
        *data = staging.data();
    }
    lockedOffset = offset;
    lockedReadOnly = readOnly;
    locked = true;
    return D3D_OK;
}

HRESULT BufferStorage::unlock() {
    if (!locked)
        return D3DERR_INVALIDCALL;
    // Cleared before the unmap, so a failed unmap still lets the caller lock again and refill the
    // buffer.
    locked = false;
    if (mapped) {
        mapped = nullptr;
        glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
        // The store's contents are undefined after a failed unmap; the caller hears of it.
        return glUnmapBuffer(GL_COPY_WRITE_BUFFER) ? D3D_OK : D3DERR_INVALIDCALL;
    }
    if (!lockedReadOnly && !staging.empty()) {
        glBindBuffer(target, buffer);
        glBufferSubData(target, lockedOffset, static_cast<GLsizeiptr>(staging.size()), staging.data());
    }
    staging.clear();
    staging.shrink_to_fit();
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device& device, UINT size, DWORD usage, D3DPOOL pool)
    : DeviceResource(device, pool), store(GL_ARRAY_BUFFER, size, usage), usage(usage), pool(pool) {}

VertexBuffer::~VertexBuffer() {
    // The store's destructor runs after this body, so abandoning it here stops a delete call
    // without its context.
    if (!link.activate())
        store.abandon();
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!link.activate()) {
        if (data)
            *data = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return store.lock(offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock() {
    return link.activate() ? store.unlock() : D3DERR_INVALIDCALL;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, usage, pool, store.size(), 0};
    return D3D_OK;
}

// The size counts bytes, not indices: 300 indices of D3DFMT_INDEX16 need 600.
IndexBuffer::IndexBuffer(Device& device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : DeviceResource(device, pool), store(GL_ELEMENT_ARRAY_BUFFER, size, usage), usage(usage), indexFormat(format),
      pool(pool) {}

IndexBuffer::~IndexBuffer() {
    if (!link.activate())
        store.abandon();
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    if (!link.activate()) {
        if (data)
            *data = nullptr;
        return D3DERR_INVALIDCALL;
    }
    return store.lock(offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock() {
    return link.activate() ? store.unlock() : D3DERR_INVALIDCALL;
}

// Answers from stored fields, so it works without activating the context.
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {indexFormat, D3DRTYPE_INDEXBUFFER, usage, pool, store.size()};
    return D3D_OK;
}

UINT indexSize(D3DFORMAT format) {
    switch (format) {
    case D3DFMT_INDEX16:
        return 2;
    case D3DFMT_INDEX32:
        return 4;
    default:
        return 0;
    }
}

} // namespace platform::d3d9
