/*
 * Replaces include lines in shader source with the named snippet's text and checks that malformed,
 * nested or out-of-directory includes are refused with a line number. Snippets come from an
 * in-memory map, handed to the expander through a reader callback. The accepted source then goes
 * on to the packer, which must list the constant that only the snippet declares.
 */
#include "content/tools/ShaderPacking.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace {

const std::map<std::string, std::string> shaderSnippets = {
    {"shared.inc", "#constant vec4 tint c0\nvec4 shade() { return tint; }\n"},
    {"nested.inc", "#include \"shared.inc\"\n"},
};

// An empty optional tells the expander that the name cannot be read, which is a different answer
// from a snippet with no text.
std::optional<std::string> expandWithSnippets(const std::string& source, std::string& error) {
    return content::expandShaderIncludes(
        source,
        [](const std::string& name) -> std::optional<std::string> {
            const auto found = shaderSnippets.find(name);
            return found == shaderSnippets.end() ? std::nullopt : std::optional<std::string>(found->second);
        },
        error);
}

// A snippet's constants reach the table as if the source had named them itself.
TEST(ShaderPackingTest, IncludedSnippetIsSplicedInPlaceAndItsConstantsPacked) {
    std::string error;
    // The two blanks after the closing quote are accepted. The snippet's own final newline ends
    // the spliced text, so no empty line follows it.
    const auto expanded =
        expandWithSnippets("// top\n#include \"shared.inc\"  \nvoid main() { oC0 = shade(); }\n", error);
    ASSERT_TRUE(expanded) << error;
    EXPECT_EQ(*expanded,
              "// top\n#constant vec4 tint c0\nvec4 shade() { return tint; }\nvoid main() { oC0 = shade(); }\n");
    const auto container = content::packShaderSource(*expanded, platform::d3d9::ShaderKind::pixel, error);
    ASSERT_TRUE(container) << error;
    ASSERT_EQ(container->constants.size(), 1u);
    EXPECT_EQ(container->constants[0].name, "tint");
}

TEST(ShaderPackingTest, BadIncludesAreRefusedWithTheLine) {
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"void f();\n#include \"missing.inc\"\n", "line 2: cannot read missing.inc"},
        {"#include shared.inc\n", "line 1: expected #include \"<name>\""},
        {"#include \"\"\n", "line 1: expected #include \"<name>\""},
        {"#include \"shared.inc\" extra\n", "line 1: expected #include \"<name>\""},
        {"#include \"shared.inc\n", "line 1: expected #include \"<name>\""},
        {"#include \"nested.inc\"\n", "line 1: nested.inc includes another snippet"},
        {"#include \"../../etc/passwd\"\n", "line 1: ../../etc/passwd is not a file beside the source"},
        {"#include \"/etc/passwd\"\n", "line 1: /etc/passwd is not a file beside the source"},
        {"#include \"..\\shared.inc\"\n", "line 1: ..\\shared.inc is not a file beside the source"},
        {"#include \"..\"\n", "line 1: .. is not a file beside the source"},
    };
    // The reader knows none of the path names either, so the exact message shows that they are
    // refused as paths and not merely as unreadable.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        std::string error;
        EXPECT_FALSE(expandWithSnippets(c.source, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
