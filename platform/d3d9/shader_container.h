#pragma once
// Internal: the shader container, this layer's stand-in for compiled shader code (format in docs/formats.md):
// a magic, the size, the kind, the constant table and the GLSL body that the device compiles.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::d3d9 {

enum class ShaderKind : std::uint32_t { vertex = 1, pixel = 2 };

// Register sets as D3DXREGISTER_SET numbers them; the containers use the float-vector and sampler sets.
constexpr std::uint32_t registerSetFloat4 = 2;
constexpr std::uint32_t registerSetSampler = 3;

struct ShaderConstantRecord {
    std::string name;
    std::uint32_t registerSet;
    std::uint32_t registerIndex;
    std::uint32_t registerCount;
};

struct ShaderContainer {
    ShaderKind kind;
    std::vector<ShaderConstantRecord> constants;
    std::string body;
};

constexpr std::size_t shaderContainerHeaderSize = 8; // magic and size

// The size the container at data declares; 0 when its first 8 bytes are not a container header.
std::uint32_t declaredShaderContainerSize(const unsigned char* data);
// The container of exactly size bytes; nullopt when anything in it is malformed or out of range.
std::optional<ShaderContainer> parseShaderContainer(const unsigned char* data, std::size_t size);
// The same, from code handed to the device: the size comes from the header, which the caller vouches for.
std::optional<ShaderContainer> parseShaderFunction(const void* function);

// Writes a container; the shader packer and tests build their files with it.
std::vector<unsigned char> writeShaderContainer(const ShaderContainer& container);

} // namespace platform::d3d9
