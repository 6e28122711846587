#pragma once
// Tests watch the calls made on the OpenGL device, in order, by the device's method names and the arguments
// that say what a call did: which surface became a target, what was cleared, which shader, texture and states
// were set and how much was drawn. The record lives only for the duration of the observer's call.
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform {

struct DeviceCall {
    std::string_view method; // "SetRenderTarget", "Clear", "DrawPrimitiveUP", ...
    // SetRenderTarget, SetDepthStencilSurface: the surface; SetVertexShader, SetPixelShader: the shader;
    // SetTexture: the texture; SetVertexDeclaration: the declaration; StretchRect: the source. Null otherwise.
    const void* object = nullptr;
    const void* destination = nullptr; // StretchRect's destination surface
    // SetRenderTarget: index. Clear: flags, colour, stencil. SetRenderState: state, value. SetSamplerState:
    // sampler, type, value. SetTexture: stage. Set*ShaderConstantF: first register, register count.
    // DrawPrimitiveUP: primitive type, primitive count, stride. DrawIndexedPrimitive(UP): primitive type,
    // vertex count, primitive count.
    std::array<std::uint32_t, 3> values{};
    float depth = 0.0f;             // Clear's depth
    const float* floats = nullptr;  // Set*ShaderConstantF: the register values (4 per register)
    const void* vertices = nullptr; // DrawPrimitiveUP, DrawIndexedPrimitiveUP: the caller's vertex memory
};

using DeviceCallObserver = std::function<void(const DeviceCall& call)>;

// An empty observer stops watching.
void setDeviceCallObserver(DeviceCallObserver observer);

namespace d3d9 {
bool deviceCallsObserved();
void reportDeviceCall(const DeviceCall& call);
} // namespace d3d9

} // namespace platform
