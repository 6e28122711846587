#pragma once
// Internal: what every shader body compiles against. The prelude declares Direct3D's register files as
// uniform arrays (vc[] for vertex shaders, pc[] for pixel shaders), the vertex inputs at fixed attribute
// locations and the pixel output oC0, and wraps the body's main so that the device can finish each vertex
// (Direct3D's [0, 1] depth, the vertical flip into rows stored top first) and each pixel (the alpha test).
#include <epoxy/gl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::d3d9 {

constexpr std::uint32_t vertexFloatRegisters = 256;
constexpr std::uint32_t pixelFloatRegisters = 224;
constexpr std::uint32_t samplerCount = 16;

// The attribute location of a declaration element's usage and usage index; nullopt for inputs not offered.
std::optional<GLuint> attributeLocation(unsigned usage, unsigned usageIndex);

std::string vertexShaderSource(std::string_view body);
std::string pixelShaderSource(std::string_view body);

// Uniforms the device sets besides the register files.
inline constexpr const char* alphaFunctionUniform = "korvalde_alphaFunc"; // D3DCMP, 0 when the test is off
inline constexpr const char* alphaReferenceUniform = "korvalde_alphaRef"; // in [0, 1]
// Sampler s of a body is the uniform korvalde_s<s>, bound to texture unit s.
std::string samplerUniform(unsigned sampler);

} // namespace platform::d3d9
