/*
 * Converts shaders between their binary container form and a ShaderContainer. Parsing is all or
 * nothing: fields are read in file order and checked, and the first failure gives nullopt instead
 * of a partial result. Code that arrives as a bare pointer gets its length from its own header and
 * then goes through the same parser. The writer emits the fields in the order the parser expects,
 * so a layout change has to be made on both sides.
 */
#include "platform/d3d9/shader_container.h"
#include "platform/byte_reader.h"
#include "platform/d3d9/shader_prelude.h"

#include <algorithm>
#include <cstring>

namespace platform::d3d9 {
namespace {

constexpr char magic[4] = {'K', 'V', 'S', 'H'};
constexpr std::uint32_t maxConstants = 256;
constexpr std::uint32_t maxNameLength = 255;
constexpr std::uint32_t maxBodyLength = 1u << 20;

bool isIdentifier(std::string_view name) {
    if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

bool registersFit(const ShaderConstantRecord& constant, ShaderKind kind) {
    std::uint32_t available = 0;
    if (constant.registerSet == registerSetFloat4)
        available = kind == ShaderKind::vertex ? vertexFloatRegisters : pixelFloatRegisters;
    else if (constant.registerSet == registerSetSampler)
        available = samplerCount;
    // An unknown register set leaves available at 0 and fails here. The count is compared with
    // what remains after the index, because index + count could wrap round in 32 bits. With 16
    // samplers, index 14 and count 2 fit (2 <= 16 - 14), but count 3 does not.
    return constant.registerCount >= 1 && constant.registerIndex < available &&
           constant.registerCount <= available - constant.registerIndex;
}

// Low byte first, whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void putU32(std::vector<unsigned char>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<unsigned char>(value >> shift));
}

} // namespace

// The caller must have at least 8 readable bytes at data.
std::uint32_t declaredShaderContainerSize(const unsigned char* data) {
    if (std::memcmp(data, magic, sizeof magic) != 0)
        return 0;
    ByteReader reader(data + sizeof magic, 4);
    return reader.u32();
}

std::optional<ShaderContainer> parseShaderContainer(const unsigned char* data, std::size_t size) {
    // The length test comes first, since reading the declared size needs the whole header.
    // Demanding equality rejects truncated data as well as trailing bytes.
    if (size < shaderContainerHeaderSize || declaredShaderContainerSize(data) != size)
        return std::nullopt;
    ByteReader reader(data + shaderContainerHeaderSize, size - shaderContainerHeaderSize);
    const std::uint32_t kind = reader.u32();
    const std::uint32_t count = reader.u32();
    // The raw kind is compared before the cast below, so container.kind holds one of the two
    // enumerators.
    if (reader.failed() || count > maxConstants ||
        (kind != static_cast<std::uint32_t>(ShaderKind::vertex) &&
         kind != static_cast<std::uint32_t>(ShaderKind::pixel)))
        return std::nullopt;
    ShaderContainer container{static_cast<ShaderKind>(kind), {}, {}};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t nameLength = reader.u32();
        if (reader.failed() || nameLength > maxNameLength)
            return std::nullopt;
        const std::string_view name = reader.view(nameLength);
        ShaderConstantRecord constant{};
        constant.registerSet = reader.u32();
        constant.registerIndex = reader.u32();
        constant.registerCount = reader.u32();
        if (reader.failed() || !isIdentifier(name))
            return std::nullopt;
        constant.name = name;
        if (!registersFit(constant, container.kind))
            return std::nullopt;
        // Constant names must be unique within a container. The pairwise search stays small
        // because maxConstants bounds the table.
        for (const ShaderConstantRecord& earlier : container.constants)
            if (earlier.name == constant.name)
                return std::nullopt;
        container.constants.push_back(std::move(constant));
    }
    const std::uint32_t bodyLength = reader.u32();
    if (reader.failed() || bodyLength == 0 || bodyLength > maxBodyLength)
        return std::nullopt;
    const std::string_view body = reader.view(bodyLength);
    // The body has to end exactly where the container does. A NUL is refused because compileShader
    // passes the source as a C string, which would end there.
    if (reader.failed() || !reader.atEnd() || body.find('\0') != std::string_view::npos)
        return std::nullopt;
    container.body = body;
    return container;
}

std::optional<ShaderContainer> parseShaderFunction(const void* function) {
    if (!function)
        return std::nullopt;
    const auto* data = static_cast<const unsigned char*>(function);
    const std::uint32_t size = declaredShaderContainerSize(data);
    // A wrong magic yields 0 and is turned away here as well.
    if (size < shaderContainerHeaderSize)
        return std::nullopt;
    return parseShaderContainer(data, size);
}

std::vector<unsigned char> writeShaderContainer(const ShaderContainer& container) {
    std::vector<unsigned char> out(magic, magic + sizeof magic);
    putU32(out, 0); // the size, known at the end
    putU32(out, static_cast<std::uint32_t>(container.kind));
    putU32(out, static_cast<std::uint32_t>(container.constants.size()));
    for (const ShaderConstantRecord& constant : container.constants) {
        putU32(out, static_cast<std::uint32_t>(constant.name.size()));
        out.insert(out.end(), constant.name.begin(), constant.name.end());
        putU32(out, constant.registerSet);
        putU32(out, constant.registerIndex);
        putU32(out, constant.registerCount);
    }
    putU32(out, static_cast<std::uint32_t>(container.body.size()));
    out.insert(out.end(), container.body.begin(), container.body.end());
    const auto size = static_cast<std::uint32_t>(out.size());
    // Fills bytes 4 to 7, right after the magic, low byte first as putU32 does: a 300-byte
    // container (0x12C) gets 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<unsigned char>(size >> (8 * i));
    return out;
}

} // namespace platform::d3d9
