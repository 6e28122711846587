#pragma once
// GLSL sources to shader containers. A source names its constants on lines of their own,
//   #constant <type> <Name> <register>
// with a type of float, vec2, vec3, vec4 or mat4 and a register c<n>, or sampler2D or samplerCube and s<n>.
// Each line becomes the constant's table entry and, in the body, the definition that reads it from the
// register file (a mat4 from four registers, row i of the caller's matrix in register n + i).
#include "platform/d3d9/shader_container.h"

#include <functional>
#include <optional>
#include <string>

namespace content {

// Splices into a source the snippets it names on lines of their own, #include "<name>", each read by
// readSnippet (nullopt when it cannot be read), so that shaders share code. A snippet includes nothing itself.
// Nullopt with the reason in error for a snippet that cannot be read, a name with a path in it, a malformed
// line or a nested include.
std::optional<std::string> expandShaderIncludes(
    const std::string& source, const std::function<std::optional<std::string>(const std::string&)>& readSnippet,
    std::string& error);

// Nullopt with the reason in error for a malformed #constant line or a constant that does not fit.
std::optional<platform::d3d9::ShaderContainer> packShaderSource(const std::string& source,
                                                                platform::d3d9::ShaderKind kind, std::string& error);

} // namespace content
