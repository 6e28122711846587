// The device's shader, texture and declaration bindings and its draw calls.
#include "platform/d3d9/buffers.h"
#include "platform/d3d9/call_observer.h"
#include "platform/d3d9/device.h"

namespace platform::d3d9 {

// Returns D3D_OK whatever is passed; a null declaration goes on to the Pipeline untested.
HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    reportDeviceCall({.method = "SetVertexDeclaration", .object = declaration});
    drawing->setDeclaration(declaration);
    return D3D_OK;
}

// The stage is not range-checked here; the Pipeline's result becomes the result of the call.
HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    reportDeviceCall({.method = "SetTexture", .object = texture, .values = {stage, 0, 0}});
    return drawing->setTexture(stage, texture);
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    reportDeviceCall({.method = "SetVertexShader", .object = shader});
    drawing->setVertexShader(shader);
    return D3D_OK;
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    reportDeviceCall({.method = "SetPixelShader", .object = shader});
    drawing->setPixelShader(shader);
    return D3D_OK;
}

// Direct3D counts constants in registers of four floats, so a count of 3 means that values points
// to 12 floats. The range is left for the Pipeline to judge.
HRESULT Device::SetVertexShaderConstantF(UINT start, const float* values, UINT count) {
    reportDeviceCall({.method = "SetVertexShaderConstantF", .values = {start, count, 0}, .floats = values});
    return drawing->setVertexConstants(start, values, count);
}

HRESULT Device::SetPixelShaderConstantF(UINT start, const float* values, UINT count) {
    reportDeviceCall({.method = "SetPixelShaderConstantF", .values = {start, count, 0}, .floats = values});
    return drawing->setPixelConstants(start, values, count);
}

// The minimum index is ignored and the vertex count is only reported; the draw itself rests on
// startIndex, baseVertex and primitiveCount.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT, UINT vertexCount, UINT startIndex,
                                     UINT primitiveCount) {
    reportDeviceCall({.method = "DrawIndexedPrimitive", .values = {type, vertexCount, primitiveCount}});
    // A dynamic_cast of null gives null, so the test below covers both an unset binding and a
    // buffer of some other class.
    const auto* vertices = dynamic_cast<const VertexBuffer*>(streamSource);
    const auto* indexBuffer = dynamic_cast<const IndexBuffer*>(indices);
    if (!vertices || !indexBuffer || !makeCurrent())
        return D3DERR_INVALIDCALL;
    // CreateIndexBuffer refuses formats whose index size is 0, so this can serve as a divisor. The
    // division rounds down: with 2-byte indices, a storage of 7 bytes counts as 3 indices.
    const UINT size = indexSize(indexBuffer->format());
    // The binding belongs to the context and other methods change it, so each draw sets it anew.
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    return drawing->drawIndexed(states, type, {vertices->storage().name(), streamOffset, streamStride},
                                {indexBuffer->storage().name(), size, indexBuffer->storage().size() / size}, baseVertex,
                                startIndex, primitiveCount);
}

// As in Direct3D, the calls that draw from memory leave stream 0 (and the indices) unset.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    reportDeviceCall({.method = "DrawPrimitiveUP", .values = {type, primitiveCount, stride}, .vertices = vertices});
    if (!makeCurrent())
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    // The result is kept because the unbinding that follows also runs after a failed draw and must
    // not replace it.
    const HRESULT result = drawing->drawFromMemory(states, type, primitiveCount, vertices, stride);
    SetStreamSource(0, nullptr, 0, 0);
    return result;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount, UINT primitiveCount,
                                       const void* indexData, D3DFORMAT indexFormat, const void* vertices,
                                       UINT stride) {
    reportDeviceCall({.method = "DrawIndexedPrimitiveUP", .values = {type, vertexCount, primitiveCount}, .vertices = vertices});
    if (!makeCurrent())
        return D3DERR_INVALIDCALL;
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer);
    // The vertex memory starts at vertex 0, not at minIndex, so the number of vertices to read is
    // the sum: minIndex 4 and vertexCount 8 give 12 vertices, 0 to 11.
    const HRESULT result = drawing->drawIndexedFromMemory(states, type, minIndex + vertexCount, primitiveCount,
                                                          indexData, indexFormat, vertices, stride);
    unbindBuffers();
    return result;
}

} // namespace platform::d3d9
