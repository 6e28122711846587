/*
 * Turns GLSL text into a shader container in two passes over its lines. The first replaces include
 * lines with the snippet's text, fetched through the caller's callback, so no file is opened here.
 * The second records each #constant line in the container's table and puts a GLSL definition in
 * its place, while other lines go into the body as they are. Expansion has to run first: packing
 * does not look for includes and would miss constants declared in a snippet.
 */
#include "content/tools/ShaderPacking.h"

#include <array>
#include <sstream>

namespace content {
namespace {

using platform::d3d9::ShaderConstantRecord;
using platform::d3d9::ShaderKind;

struct ConstantType {
    const char* name;
    char registerLetter;
    unsigned registers;
    const char* swizzle; // of the first register, for types narrower than a vector
};

// A new type takes a row here, but definition() handles only samplers, four-register types and
// one-register types, so another register count needs a case there too.
constexpr std::array<ConstantType, 7> types{{
    {"float", 'c', 1, ".x"},
    {"vec2", 'c', 1, ".xy"},
    {"vec3", 'c', 1, ".xyz"},
    {"vec4", 'c', 1, ""},
    {"mat4", 'c', 4, ""},
    {"sampler2D", 's', 1, ""},
    {"samplerCube", 's', 1, ""},
}};

const ConstantType* findType(const std::string& name) {
    for (const ConstantType& type : types)
        if (name == type.name)
            return &type;
    return nullptr;
}

// The body's definition of a constant.
std::string definition(const ConstantType& type, const std::string& name, unsigned index, ShaderKind kind) {
    // A vec3 Light at index 5 in a vertex shader gives "#define Light vc[5].xyz". For mat4, GLSL
    // takes the four vectors as columns, so the caller's row i becomes column i, and matrix *
    // vector in the shader equals the caller's row vector times its matrix.
    const std::string file = kind == ShaderKind::vertex ? "vc" : "pc";
    const auto reg = [&](unsigned i) { return file + "[" + std::to_string(index + i) + "]"; };
    if (type.registerLetter == 's') {
        const std::string sampler = "korvalde_s" + std::to_string(index);
        return "uniform " + std::string(type.name) + " " + sampler + ";\n#define " + name + " " + sampler;
    }
    if (type.registers == 4)
        return "#define " + name + " mat4(" + reg(0) + ", " + reg(1) + ", " + reg(2) + ", " + reg(3) + ")";
    return "#define " + name + " " + reg(0) + type.swizzle;
}

// The name of an include line, or nullopt when the line is no include; empty when it is one but malformed.
std::optional<std::string> includedName(const std::string& line) {
    if (line.rfind("#include", 0) != 0)
        return std::nullopt;
    const std::size_t open = line.find('"', 8);
    const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    // Only blanks may stand before the opening quote or after the closing one. A carriage return
    // may end the line, since getline strips just the newline of a CRLF pair.
    if (close == std::string::npos || close == open + 1 ||
        line.find_first_not_of(" \t\r", close + 1) != std::string::npos ||
        line.find_first_not_of(" \t", 8) != open)
        return std::string();
    return line.substr(open + 1, close - open - 1);
}

} // namespace

std::optional<std::string> expandShaderIncludes(
    const std::string& source, const std::function<std::optional<std::string>(const std::string&)>& readSnippet,
    std::string& error) {
    std::string expanded;
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::optional<std::string> name = includedName(line);
        if (!name) {
            expanded += line + "\n";
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        if (name->empty()) {
            error = where + "expected #include \"<name>\"";
            return std::nullopt;
        }
        // Snippets lie beside the source: a path could reach any file the packer may read.
        if (name->find_first_of("/\\") != std::string::npos || *name == "." || *name == "..") {
            error = where + *name + " is not a file beside the source";
            return std::nullopt;
        }
        const std::optional<std::string> snippet = readSnippet(*name);
        if (!snippet) {
            error = where + "cannot read " + *name;
            return std::nullopt;
        }
        std::istringstream snippetLines(*snippet);
        for (std::string inner; std::getline(snippetLines, inner);) {
            // A malformed include yields an empty name, which still counts as nested.
            if (includedName(inner)) {
                error = where + *name + " includes another snippet";
                return std::nullopt;
            }
            // getline drops the newline, so adding it back also ends a last line that had none,
            // and the source resumes on a line of its own.
            expanded += inner + "\n";
        }
    }
    return expanded;
}

std::optional<platform::d3d9::ShaderContainer> packShaderSource(const std::string& source, ShaderKind kind,
                                                                std::string& error) {
    platform::d3d9::ShaderContainer container{kind, {}, {}};
    std::istringstream lines(source);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (line.rfind("#constant", 0) != 0) {
            container.body += line + "\n";
            continue;
        }
        std::istringstream words(line.substr(9));
        std::string typeName, name, reg, extra;
        words >> typeName >> name >> reg;
        const ConstantType* type = findType(typeName);
        unsigned index = 0;
        std::size_t used = 0;
        try {
            index = reg.size() > 1 ? static_cast<unsigned>(std::stoul(reg.substr(1), &used)) : 0;
        } catch (const std::exception&) {
            // stoul throws when no number leads or it is too large. Zero cannot equal reg.size() -
            // 1 once there are two characters, so the check below rejects the line.
            used = 0;
        }
        // The number must fill the rest of the word: c12 uses 2 of 2 characters and passes, c4x
        // uses 1 of 2 and fails.
        if (!type || name.empty() || reg.size() < 2 || reg[0] != type->registerLetter || used != reg.size() - 1 ||
            (words >> extra)) {
            error = "line " + std::to_string(number) + ": expected #constant <type> <Name> <register>";
            return std::nullopt;
        }
        container.constants.push_back(
            {name, type->registerLetter == 's' ? platform::d3d9::registerSetSampler : platform::d3d9::registerSetFloat4,
             index, type->registers});
        container.body += definition(*type, name, index, kind) + "\n";
    }
    // The reader's checks decide what fits: names, register ranges, duplicates.
    const std::vector<unsigned char> packed = platform::d3d9::writeShaderContainer(container);
    if (!platform::d3d9::parseShaderContainer(packed.data(), packed.size())) {
        error = "a constant's name or registers do not fit, or a name is used twice";
        return std::nullopt;
    }
    return container;
}

} // namespace content
