#include "platform/d3d9/shader_prelude.h"

#include <array>

namespace platform::d3d9 {
namespace {

struct Input {
    unsigned usage;
    unsigned usageIndex;
    const char* name;
};

// Location = index in this table. Usage numbers as D3DDECLUSAGE gives them.
constexpr std::array<Input, 14> inputs{{
    {0, 0, "inPosition"},
    {3, 0, "inNormal"},
    {10, 0, "inColor0"},
    {10, 1, "inColor1"},
    {5, 0, "inTexCoord0"},
    {5, 1, "inTexCoord1"},
    {5, 2, "inTexCoord2"},
    {5, 3, "inTexCoord3"},
    {5, 4, "inTexCoord4"},
    {5, 5, "inTexCoord5"},
    {5, 6, "inTexCoord6"},
    {5, 7, "inTexCoord7"},
    {6, 0, "inTangent"},
    {7, 0, "inBinormal"},
}};

// "#line 1" keeps the compiler's line numbers those of the body.
std::string wrap(std::string prelude, std::string_view body, const char* finish) {
    prelude += "#define main korvalde_main\n#line 1\n";
    prelude += body;
    prelude += "\n#undef main\nvoid main() {\n    korvalde_main();\n";
    prelude += finish;
    prelude += "}\n";
    return prelude;
}

} // namespace

std::optional<GLuint> attributeLocation(unsigned usage, unsigned usageIndex) {
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].usage == usage && inputs[i].usageIndex == usageIndex)
            return static_cast<GLuint>(i);
    return std::nullopt;
}

std::string vertexShaderSource(std::string_view body) {
    std::string prelude = "#version 330 core\nuniform vec4 vc[" + std::to_string(vertexFloatRegisters) + "];\n";
    for (std::size_t i = 0; i < inputs.size(); ++i)
        prelude += "layout(location = " + std::to_string(i) + ") in vec4 " + inputs[i].name + ";\n";
    // Every surface stores its rows top first, the reverse of OpenGL's order, so y turns round. Direct3D keeps
    // z / w in [0, 1], OpenGL in [-1, 1].
    return wrap(std::move(prelude), body,
                "    gl_Position.y = -gl_Position.y;\n"
                "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n");
}

std::string pixelShaderSource(std::string_view body) {
    std::string prelude = "#version 330 core\nuniform vec4 pc[" + std::to_string(pixelFloatRegisters) + "];\n";
    prelude += "layout(location = 0) out vec4 oC0;\n";
    prelude += std::string("uniform int ") + alphaFunctionUniform + ";\n";
    prelude += std::string("uniform float ") + alphaReferenceUniform + ";\n";
    // Comparison numbers as D3DCMPFUNC gives them: never, less, equal, less or equal, greater, not equal,
    // greater or equal, always. The reference is a byte, so alpha is compared at byte precision.
    return wrap(std::move(prelude), body,
                "    float a = floor(clamp(oC0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
                "    float r = floor(korvalde_alphaRef * 255.0 + 0.5);\n"
                "    bool pass = true;\n"
                "    switch (korvalde_alphaFunc) {\n"
                "    case 1: pass = false; break;\n"
                "    case 2: pass = a < r; break;\n"
                "    case 3: pass = a == r; break;\n"
                "    case 4: pass = a <= r; break;\n"
                "    case 5: pass = a > r; break;\n"
                "    case 6: pass = a != r; break;\n"
                "    case 7: pass = a >= r; break;\n"
                "    }\n"
                "    if (!pass) discard;\n");
}

std::string samplerUniform(unsigned sampler) {
    return "korvalde_s" + std::to_string(sampler);
}

} // namespace platform::d3d9
