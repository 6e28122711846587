// korvalde_shader_packer <source.glsl> <output.bin>: packs a GLSL source into a shader container; the kind
// comes from the output name (".vsh." vertex, ".psh." pixel).
#include "content/tools/DdsWriter.h"
#include "content/tools/ShaderPacking.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// Expansion and packing report through one error string, so a single message serves both. Wrong
// arguments or an output name without a kind give 2; failed reading, packing or writing gives 1.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source.glsl> <output.bin>\n", argv[0]);
        return 2;
    }
    const std::string output = argv[2];
    // The whole path is searched, folder names included, and .vsh. wins when both marks occur.
    const bool vertex = output.find(".vsh.") != std::string::npos;
    if (!vertex && output.find(".psh.") == std::string::npos) {
        std::fprintf(stderr, "%s: the output name must contain .vsh. or .psh.\n", argv[2]);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream source;
    source << file.rdbuf();
    // A failed open shows in the input stream's state. An empty file does not: copying nothing
    // sets failbit on the string stream alone, so it goes on as empty text.
    if (!file) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::string error;
    // Snippets are found beside the source.
    const std::filesystem::path folder = std::filesystem::path(argv[1]).parent_path();
    const auto expanded =
        content::expandShaderIncludes(source.str(), [&](const std::string& name) -> std::optional<std::string> {
            std::ifstream snippet(folder / name, std::ios::binary);
            std::stringstream text;
            text << snippet.rdbuf();
            return snippet ? std::optional<std::string>(text.str()) : std::nullopt;
        }, error);
    // When expansion fails, error already holds its reason, so packing is skipped and the empty
    // result leads to the message below.
    const auto container =
        expanded ? content::packShaderSource(*expanded,
                                             vertex ? platform::d3d9::ShaderKind::vertex
                                                    : platform::d3d9::ShaderKind::pixel,
                                             error)
                 : std::nullopt;
    if (!container) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(*container);
    if (!content::writeFile(output, std::vector<std::uint8_t>(bytes.begin(), bytes.end()))) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}
