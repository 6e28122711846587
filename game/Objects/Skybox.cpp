/*
 * Draws a cube around the camera from arrays in memory, once with its own shaders and once for the
 * depth pass. The constructor makes the geometry and fetches the shaders, readXml fetches the cube
 * map, and computeReady then records whether everything needed is there. Both passes test that
 * flag, build the same matrix and end in drawCube. Only the object's scale shapes the result; its
 * position and rotation are not used.
 */
#include "game/Objects/Skybox.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Render/GameSceneShader.h"

#include <string>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeSkyboxAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration skyboxRegistration("Skybox", &Skybox::create);

// Six indices per face, as two triangles, in the order z = -1, z = +1, x = +1, x = -1, top,
// bottom. The numbers depend on the constructor's corner order, so change both together.
constexpr std::array<std::uint32_t, 36> skyboxIndices{0, 4, 5, 5, 1, 0, 2, 6, 7, 7, 3, 2, 1, 5, 6, 6, 2, 1,
                                                      0, 3, 7, 7, 4, 0, 4, 7, 6, 6, 5, 4, 0, 1, 2, 2, 3, 0};

Display* skyboxDisplay() {
    return GameCore::instance && GameCore::instance->window ? GameCore::instance->window->getDisplay() : nullptr;
}

} // namespace

Skybox::Skybox() : indices(skyboxIndices) {
    // Corners by bits: x from bit 0 ^ bit 1, z from bit 1, y from bit 2, as the index list expects.
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // The exclusive or makes corners 0 to 3 run around the bottom square instead of
        // zigzagging: (x, z) is (-1, -1), (1, -1), (1, 1), (-1, 1). Corners 4 to 7 repeat this at
        // the top.
        const float x = ((i & 1) != 0) != ((i & 2) != 0) ? 1.0f : -1.0f;
        const float y = (i & 4) != 0 ? 1.0f : -1.0f;
        const float z = (i & 2) != 0 ? 1.0f : -1.0f;
        vertices[i] = {8.0f * x, 8.0f * y, 8.0f * z, 1.0f, x, y, z, 1.0f, 1.0f, 1.0f, 1.0f};
    }
    if (const GameGraphicsResources* resources = GameGraphicsResources::instance) {
        if (resources->pixelShaders)
            pixelShader = resources->pixelShaders->getShader("Shaders\\Skybox.psh.bin");
        if (resources->vertexShaders)
            vertexShader = resources->vertexShaders->getShader("Shaders\\Skybox.vsh.bin");
    }
    if (vertexShader.isLoaded())
        transform = ShaderConstant::fromVertexShader(vertexShader, "Transform");
    // Must match Vertex field by field: 4 + 3 + 4 floats, 44 bytes.
    const std::uint8_t kinds[] = {VertexPosition, VertexTexCoord, VertexColor};
    const std::uint8_t types[] = {VertexFloat4, VertexFloat3, VertexFloat4};
    vertexDeclaration = VertexDeclaration(skyboxDisplay(), 3, kinds, types);
}

Skybox::~Skybox() {
    // The constant was obtained from the vertex shader, so it is let go before the shader.
    transform = ShaderConstant();
    vertexDeclaration = VertexDeclaration();
    pixelShader = PixelShaderHandle();
    vertexShader = VertexShaderHandle();
    cubeTexture = CubeTextureHandle();
}

void Skybox::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "texture", cubeTexture.getName());
}

void Skybox::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    std::string name;
    if (readStringAttribute(element, "texture", name)) {
        const GameGraphicsResources* resources = GameGraphicsResources::instance;
        cubeTexture = resources && resources->cubeTextures ? resources->cubeTextures->getCubeTexture(name.c_str())
                                                           : CubeTextureHandle();
    }
    // Run even without a "texture" attribute. The flag is not refreshed at draw time, so code that
    // replaces a handle must call this again.
    computeReady();
}

void Skybox::computeReady() {
    ready = pixelShader.isLoaded() && vertexShader.isLoaded() && cubeTexture.isLoaded() && transform.isValid() &&
            vertexDeclaration.valid;
}

Matrix4 Skybox::getSkyMatrix(const Camera3D& camera) const {
    Matrix4 sky = Matrix4::identity();
    sky.m[0] = scale.x;
    sky.m[5] = scale.y;
    sky.m[10] = scale.z;
    Matrix4 turned;
    // For a pure rotation the transpose is the inverse, which takes world directions into the
    // camera's frame. No translation is added, so with scale.x = 10 the corner x = 8 stays 80 from
    // the camera wherever it goes.
    Matrix4::transpose(turned, camera.orientation);
    Matrix4::multiplyInPlace(sky, turned);
    Matrix4::multiplyInPlace(sky, camera.getProjection());
    return sky;
}

void Skybox::render(Camera3D* camera) {
    if (!ready || !camera)
        return;
    bindPixelShader(pixelShader);
    bindVertexShader(vertexShader);
    vertexDeclaration.device->SetVertexDeclaration(vertexDeclaration.declaration);
    bindTextureToStage(cubeTexture, 0);
    transform.setMatrix(getSkyMatrix(*camera));
    drawCube();
}

void Skybox::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    // ready also covers the cube map and the sky's own shaders, so a sky that cannot be drawn in
    // colour leaves no depth either.
    if (!ready || !camera || !shader)
        return;
    vertexDeclaration.device->SetVertexDeclaration(vertexDeclaration.declaration);
    shader->transform.setMatrix(getSkyMatrix(*camera));
    drawCube();
}

void Skybox::drawCube() const {
    // A draw from memory leaves the device without stream 0 and indices; the display's record must agree, or it
    // would skip binding the same buffers again for the next object.
    if (Display* display = skyboxDisplay()) {
        display->setVertexBuffer(nullptr, 0);
        display->setIndexBuffer(nullptr);
    }
    // 8 vertices and 12 triangles, that is 36 / 3 indices; D3DFMT_INDEX32 must agree with the
    // array's 32-bit elements.
    vertexDeclaration.device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 8, 12, indices.data(), D3DFMT_INDEX32,
                                                     vertices.data(), static_cast<UINT>(vertexDeclaration.stride));
}

} // namespace Game
