#pragma once
// Internal: what a draw call needs beyond the render targets: the vertex declaration, the shader pair and
// their register files, the textures of the samplers, and the programs linked from shader pairs.
#include "platform/d3d9.h"
#include "platform/d3d9/render_states.h"
#include "platform/d3d9/shader_prelude.h"

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <vector>

namespace platform::d3d9 {

class VertexDeclaration;

struct VertexStream {
    GLuint buffer;
    UINT offset; // bytes
    UINT stride; // bytes
};

struct IndexStream {
    GLuint buffer;
    UINT indexSize; // 2 or 4
    UINT count;     // indices in the buffer
};

class Pipeline {
public:
    // The device's context must be current.
    Pipeline();
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    void setDeclaration(IDirect3DVertexDeclaration9* declaration);
    void setVertexShader(IDirect3DVertexShader9* shader);
    void setPixelShader(IDirect3DPixelShader9* shader);
    HRESULT setTexture(DWORD stage, IDirect3DBaseTexture9* texture);
    HRESULT setVertexConstants(UINT start, const float* values, UINT count);
    HRESULT setPixelConstants(UINT start, const float* values, UINT count);
    // Drops the programs linked with a shader that is going away.
    void forgetShader(GLuint shader);
    // Back to a new device's state: no declaration, shaders or textures; the registers keep their values.
    void clearBindings();

    // Draws from a vertex buffer, or from memory for the UP calls. The buffer's size in bytes bounds what may
    // be read.
    HRESULT draw(const DeviceStates& states, D3DPRIMITIVETYPE type, const VertexStream& stream, UINT bufferSize,
                 UINT startVertex, UINT primitiveCount);
    HRESULT drawIndexed(const DeviceStates& states, D3DPRIMITIVETYPE type, const VertexStream& stream,
                        const IndexStream& indices, INT baseVertex, UINT startIndex, UINT primitiveCount);
    HRESULT drawFromMemory(const DeviceStates& states, D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                           UINT stride);
    HRESULT drawIndexedFromMemory(const DeviceStates& states, D3DPRIMITIVETYPE type, UINT vertexCount,
                                  UINT primitiveCount, const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                  UINT stride);

private:
    struct Program {
        GLuint vertexShader;
        GLuint pixelShader;
        GLuint name;
        GLint vertexRegisters;
        GLint vertexRegisterCount;
        GLint pixelRegisters;
        GLint pixelRegisterCount;
        GLint alphaFunction;
        GLint alphaReference;
        std::uint64_t vertexVersion; // of the registers last uploaded
        std::uint64_t pixelVersion;
    };

    Program* programFor(GLuint vertexShader, GLuint pixelShader);
    // Everything but the vertex data; false when the pair cannot draw.
    bool prepare(const DeviceStates& states);
    void bindVertices(const VertexStream& stream);
    void bindSamplers(const DeviceStates& states);

    IDirect3DVertexDeclaration9* declaration = nullptr;
    IDirect3DVertexShader9* vertexShader = nullptr;
    IDirect3DPixelShader9* pixelShader = nullptr;
    std::array<IDirect3DBaseTexture9*, samplerCount> textures{};
    std::array<float, vertexFloatRegisters * 4> vertexRegisters{};
    std::array<float, pixelFloatRegisters * 4> pixelRegisters{};
    std::uint64_t vertexVersion = 1;
    std::uint64_t pixelVersion = 1;
    std::vector<Program> programs;
    GLuint vertexArray = 0;
    GLuint memoryVertices = 0; // the UP calls' data
    GLuint memoryIndices = 0;
    std::array<GLuint, samplerCount> samplers{};
    bool anisotropic = false;
};

} // namespace platform::d3d9
