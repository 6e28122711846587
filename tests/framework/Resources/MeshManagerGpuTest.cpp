/*
 * Takes mesh files from disk through MeshManager, in one test as far as a drawn pixel. The tests
 * write their files into a folder under the scratch folder, ask for a mesh by its path and look at
 * the handle and its data. Texture names inside a mesh are looked up in the manager's own folder,
 * which the fixture points at that same place.
 */
#include "content/tools/DdsWriter.h"
#include "support/GpuFixture.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "framework/Graphics/VertexBuffer.h"
#include "support/MeshFixtures.h"
#include "framework/Resources/MeshManager.h"

#include <filesystem>

namespace {

using Game::Testing::GpuFixture;
using Game::Testing::Pixel;

class MeshManagerTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        // The base set-up can skip or fail the test, and then nothing more is built. TearDown
        // still runs, with meshes null and folder empty.
        if (IsSkipped() || HasFatalFailure())
            return;
        folder = scratchFolder() / "korvalde-meshes";
        std::filesystem::create_directories(folder);
        meshes = new Game::MeshManager(display, textures);
        meshes->folder = folder.string();
    }
    void TearDown() override {
        // The manager was built on the fixture's display and textures, so it is released before
        // the base class tears down.
        Game::releaseReference(meshes);
        std::filesystem::remove_all(folder);
        GpuFixture::TearDown();
    }
    std::string write(const std::string& name, const content::MeshRecord& mesh) {
        const std::string path = (folder / name).string();
        content::writeFile(path, content::writeMesh(mesh));
        return path;
    }
    std::filesystem::path folder;
    Game::MeshManager* meshes = nullptr;
};

TEST_F(MeshManagerTest, AValidMeshLoadsAndDraws) {
    const Game::MeshHandle mesh = meshes->getMesh(write("square.x", Game::Testing::squareMesh(0xFFFF0000)).c_str());
    ASSERT_TRUE(mesh.isLoaded());
    const Game::MeshResourceData& data = *mesh.getData();
    // The same stride, 60 bytes per vertex, is given to setVertexBuffer below.
    EXPECT_EQ(data.declaration.stride, 60);
    EXPECT_FALSE(data.materials[0].texture.isLoaded());
    EXPECT_FALSE(data.materials[0].hasAlpha);

    Game::PrimitivesRenderer renderer(vertexShaders, display, pixelShaders); // the coloured shaders
    ASSERT_TRUE(renderer.isReady());
    clear();
    display->setVertexBuffer(data.vertexBuffer, 60);
    display->setIndexBuffer(data.indexBuffer);
    // The draw is set up by hand: the mesh supplies the buffers, declaration and range, the
    // renderer only its coloured shaders and their transform.
    device->SetVertexDeclaration(data.declaration.declaration);
    Game::bindVertexShader(*renderer.coloredVertexShader);
    Game::bindPixelShader(*renderer.coloredPixelShader);
    // The identity leaves the square's positions as they are, and it then covers the centre pixel
    // read below.
    renderer.coloredTransform->setMatrix(Game::Matrix4::identity());
    const Game::MeshSubsetRange& range = data.ranges[0];
    EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.firstVertex, range.vertexCount,
                                           range.startIndex, range.triangleCount),
              D3D_OK);
    // The mesh was written with colour 0xFFFF0000, opaque red with alpha in the top byte.
    EXPECT_EQ(at(readPixels(), width / 2, height / 2), (Pixel{255, 0, 0, 255}));
    // Unbound while the mesh handle still holds the buffers.
    display->setVertexBuffer(nullptr, 0);
    display->setIndexBuffer(nullptr);
}

TEST_F(MeshManagerTest, SubsetTexturesComeFromTheFolderAndAMissingOneDoesNotFailTheMesh) {
    // 4 x 4 pixels of 4 bytes make the 64. All are 255, fully opaque, so hasAlpha being true below
    // comes from the DXT5 format and not from the pixels.
    content::DdsLevel level{4, 4, std::vector<std::uint8_t>(64, 255)};
    content::writeFile((folder / "paint.dds").string(), content::writeDds(content::DdsFormat::dxt5, {level}));
    content::MeshRecord record = Game::Testing::withSubsets(Game::Testing::squareMesh(), 2);
    // The file on disk is paint.dds; the capital does not matter because the lookup goes by the
    // normalised, lower-case name.
    record.materials[0].textureName = "Paint.dds";
    record.materials[1].textureName = "Missing.dds";
    const Game::MeshHandle mesh = meshes->getMesh(write("painted.x", record).c_str());
    ASSERT_TRUE(mesh.isLoaded());
    const Game::MeshMaterial& painted = mesh.getData()->materials[0];
    EXPECT_TRUE(painted.texture.isLoaded());
    EXPECT_TRUE(painted.hasAlpha);
    EXPECT_EQ(painted.texture.getName(), Game::normaliseResourceName(folder.string() + "\\Paint.dds"));
    EXPECT_FALSE(mesh.getData()->materials[1].texture.isLoaded());
}

TEST_F(MeshManagerTest, RefusedFilesLeaveNothingBehind) {
    content::MeshRecord record = Game::Testing::squareMesh();
    // The square has vertices 0 to 3, so 4 is the first index out of range.
    record.indices[2] = 4;
    const Game::MeshHandle badIndex = meshes->getMesh(write("bad-index.x", record).c_str());
    EXPECT_FALSE(badIndex.isLoaded());
    // The handle still has an entry after a refusal, but the entry holds no data.
    EXPECT_EQ(badIndex.getEntry()->data, nullptr);
    EXPECT_FALSE(meshes->getMesh((folder / "absent.x").string().c_str()).isLoaded());
    // No buffer of a refused mesh is left on the display.
    EXPECT_EQ(textures->names.size(), 0u);
}

} // namespace
