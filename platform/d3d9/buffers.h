#pragma once
// Internal: vertex and index buffers, each an OpenGL buffer object. Lock maps the locked range (or, where
// mapping fails, hands out a staging copy of it); Unlock unmaps it (or writes the copy into the buffer).
#include "platform/d3d9/device_resource.h"

#include <epoxy/gl.h>

#include <vector>

namespace platform::d3d9 {

class BufferStorage {
public:
    BufferStorage(GLenum target, UINT size, DWORD usage);
    ~BufferStorage();
    BufferStorage(const BufferStorage&) = delete;
    BufferStorage& operator=(const BufferStorage&) = delete;

    HRESULT lock(UINT offset, UINT size, void** data, DWORD flags);
    HRESULT unlock();
    GLuint name() const { return buffer; }
    // Once the context is gone with its window, the buffer object went with it: nothing is left to delete.
    void abandon() { buffer = 0; }
    UINT size() const { return bytes; }

private:
    GLenum target;
    GLuint buffer = 0;
    UINT bytes;
    DWORD usage;
    std::vector<unsigned char> staging;
    void* mapped = nullptr;
    UINT lockedOffset = 0;
    bool locked = false;
    bool lockedReadOnly = false;
};

class VertexBuffer final : public DeviceResource<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(Device& device, UINT size, DWORD usage, D3DPOOL pool);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    const BufferStorage& storage() const { return store; }

private:
    ~VertexBuffer() override;

    BufferStorage store;
    DWORD usage;
    D3DPOOL pool;
};

class IndexBuffer final : public DeviceResource<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(Device& device, UINT size, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    const BufferStorage& storage() const { return store; }
    D3DFORMAT format() const { return indexFormat; }

private:
    ~IndexBuffer() override;

    BufferStorage store;
    DWORD usage;
    D3DFORMAT indexFormat;
    D3DPOOL pool;
};

// Bytes of one index of the format: 2, 4, or 0 for anything but the two index formats.
UINT indexSize(D3DFORMAT format);

} // namespace platform::d3d9
