// A file that cannot be used is reported once, with its name and the reason, however often it is asked for.
#include "content/tools/MeshWriter.h"
#include "content/tools/ShaderPacking.h"
#include "framework/Fonts/BitmapFontManager.h"
#include "framework/Resources/MeshManager.h"
#include "framework/Resources/ShaderManager.h"
#include "framework/Resources/TextureManager.h"
#include "support/GpuFixture.h"
#include "support/MeshFixtures.h"
#include "support/RecordedMessages.h"
#include "support/TemporaryFolder.h"

#include <filesystem>
#include <functional>
#include <string>

namespace {

using Game::Testing::GpuFixture;

// Packs the source and returns the file's bytes as a string, zero bytes included. Packing has to
// succeed even for a body that does not compile: the broken shader below goes through here too and
// must fail only when it is loaded.
std::string shaderFileBytes(const std::string& source, platform::d3d9::ShaderKind kind) {
    std::string error;
    const auto container = content::packShaderSource(source, kind, error);
    EXPECT_TRUE(container) << error;
    const std::vector<unsigned char> bytes = platform::d3d9::writeShaderContainer(*container);
    return {bytes.begin(), bytes.end()};
}

std::string meshFileBytes() {
    const std::vector<std::uint8_t> bytes = content::writeMesh(Game::Testing::squareMesh());
    return {bytes.begin(), bytes.end()};
}

// Declared early because LoadReportCase names it in the signature of load.
class LoadReportGpuTest;

struct LoadReportCase {
    const char* name;
    const char* file;   // written into the scratch folder unless contents is null
    const char* reason; // the start of the reported reason
    // Called inside the loop of the test, so a failure while building the bytes is traced to its
    // case.
    std::function<std::string()> contents;
    // Asks for the file through the fixture's managers; true when it loaded.
    std::function<bool(const std::string& path, LoadReportGpuTest& test)> load;
};

class LoadReportGpuTest : public GpuFixture {
public:
    // Public, since the loader lambdas reach the managers through a LoadReportGpuTest reference.
    Game::TextureManager& textureManager() const { return *textures; }
    Game::VertexShaderManager& vertexShaderManager() const { return *vertexShaders; }
    // Made on first use and then kept, so both loads of a case, and later cases of the same kind,
    // share one manager.
    Game::MeshManager& meshes() {
        if (!meshManager)
            meshManager = new Game::MeshManager(display, textures);
        return *meshManager;
    }
    // Also made on first use. It is built on the fixture's texture manager and both of its shader
    // managers.
    Game::BitmapFontManager& fonts() {
        if (!fontManager)
            fontManager = new Game::BitmapFontManager(textures, display, vertexShaders, pixelShaders);
        return *fontManager;
    }

protected:
    // These two managers were built on the fixture's display and managers, so they are released
    // before the base class tears down. A test that never asked for one of them passes null here.
    void TearDown() override {
        Game::releaseReference(meshManager);
        Game::releaseReference(fontManager);
        GpuFixture::TearDown();
    }
    Game::MeshManager* meshManager = nullptr;
    Game::BitmapFontManager* fontManager = nullptr;
};

// How many times the text occurs in the log.
std::size_t loadReportCount(const std::string& log, const std::string& text) {
    std::size_t count = 0;
    // Moving on by one character also counts overlapping matches: "aa" occurs twice in "aaa".
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++count;
    return count;
}

TEST_F(LoadReportGpuTest, EachUnusableFileIsReportedOnceWithItsReason) {
    using platform::d3d9::ShaderKind;
    // There is one loader for each kind of resource, all with the same signature, so that one
    // table can mix the kinds.
    const auto texture = [](const std::string& path, LoadReportGpuTest& test) {
        return test.textureManager().getTexture(path.c_str()).isLoaded();
    };
    const auto vertexShader = [](const std::string& path, LoadReportGpuTest& test) {
        return test.vertexShaderManager().getShader(path.c_str()).isLoaded();
    };
    const auto mesh = [](const std::string& path, LoadReportGpuTest& test) {
        return test.meshes().getMesh(path.c_str()).isLoaded();
    };
    const auto font = [](const std::string& path, LoadReportGpuTest& test) {
        return test.fonts().getFont(path.c_str()).isLoaded();
    };
    const LoadReportCase cases[] = {
        {"missing texture", "Nowhere.dds", "the file is missing", nullptr, texture},
        {"texture of text", "Text.dds", "not a readable texture", [] { return std::string("not an image"); }, texture},
        {"shader that does not compile", "Broken.vsh.bin", "the shader does not compile",
         [] {
             return shaderFileBytes("#constant mat4 Transform c0\nvoid main() { this is not GLSL; }\n",
                                    ShaderKind::vertex);
         },
         vertexShader},
        {"shader cut short", "Short.vsh.bin", "the file is shorter than its shader",
         [] {
             // The body here is valid GLSL, so the cut is the reason that has to be reported.
             const std::string whole = shaderFileBytes(
                 "#constant mat4 Transform c0\nvoid main() { gl_Position = vec4(0.0); }\n", ShaderKind::vertex);
             return whole.substr(0, whole.size() / 2);
         },
         vertexShader},
        {"mesh cut short", "Short.x", "not a complete mesh file",
         [] {
             const std::string whole = meshFileBytes();
             // Seven bytes are enough, as a mesh file cut at any length is refused.
             return whole.substr(0, whole.size() - 7);
         },
         mesh},
        {"missing mesh", "Nowhere.x", "the file is missing", nullptr, mesh},
        {"font cut short", "Short.xml", "not a well-formed font description",
         [] { return std::string("<Font><FontSize>24</FontSize"); }, font},
    };
    for (const LoadReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (scratchFolder() / c.file).string();
        if (c.contents)
            testing_support::writeFile(path, c.contents());
        // Each case gets a new recorder, started after the file is written, so the counts below
        // concern this file's two loads alone.
        const testing_support::RecordedMessages messages;
        // Twice, each handle going with its call, so that the second reads the file anew.
        EXPECT_FALSE(c.load(path, *this));
        // The first handle has let its entry go, so the memory of having reported this file must
        // outlast the entry.
        EXPECT_FALSE(c.load(path, *this));
        const std::string log = messages.text();
        // The report names the file in its normalised spelling, with ASCII capitals lowered, not
        // as the path was passed.
        const std::string reported = "Could not load " + Game::normaliseResourceName(path) + ": ";
        EXPECT_EQ(loadReportCount(log, reported), 1u) << log;
        // The shorter text also matches reports under other names, so this rules out a second
        // report about another file.
        EXPECT_EQ(loadReportCount(log, "Could not load "), 1u) << log;
        // The reason is matched right after the name and only by its start, so a report may add
        // details behind it.
        EXPECT_NE(log.find(reported + c.reason), std::string::npos) << log;
    }
}

// A file that loads says nothing.
TEST_F(LoadReportGpuTest, AFileThatLoadsIsNotReported) {
    // In place before either load, so that it catches what they say.
    const testing_support::RecordedMessages messages;
    const std::string path = (scratchFolder() / "square.x").string();
    testing_support::writeFile(path, meshFileBytes());
    EXPECT_TRUE(meshes().getMesh(path.c_str()).isLoaded());
    EXPECT_TRUE(textures->getTexture("Fonts\\Game24.dds").isLoaded());
    // The whole log has to be empty, so a message of another kind fails the test too.
    EXPECT_EQ(messages.text(), "");
}

} // namespace
