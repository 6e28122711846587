/*
 * Loads, checks and draws a mesh whose subsets are shared out between an opaque and a transparent
 * pass, in colour and in depth. The constructor fetches the shaders and their constants, readXml
 * fetches the mesh, and computeReady then decides whether drawing is possible at all and which
 * pixel shaders the mesh needs. The drawing methods test that result before they touch the mesh
 * data, then bind the mesh, draw the chosen ranges one by one and unbind it. The alpha states and
 * the depth bias are device or shader state shared with other objects, so each pass puts them back
 * when it has finished.
 */
#include "game/Objects/DecorObject.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameScene.h"

#include <string>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeDecorObjectAnchor = 1;

namespace Game {
namespace {

// Registered during static initialisation, under the same string that getTypeName returns.
const ObjectFactory::Registration decorObjectRegistration("DecorObject", &DecorObject::create);

// The order must match the PixelConstant enumeration, whose values index the constant arrays
// filled from these names.
const char* const decorPixelConstantNames[4] = {"LightPosition", "LightColor", "DiffuseColor", "SceneAmbient"};

Display* decorDisplay() {
    return GameCore::instance && GameCore::instance->window ? GameCore::instance->window->getDisplay() : nullptr;
}

// Computed once per pass and used for all subsets, which share the object's one world matrix.
Matrix4 decorWorldViewProjection(const GameObjectBase& object, const Camera3D& camera) {
    Matrix4 result = object.getWorldMatrix();
    Matrix4::multiplyInPlace(result, camera.getViewProjection());
    return result;
}

} // namespace

// Missing resources or shaders are no error here: the handles stay empty, computeReady later
// leaves ready false, and the object is simply not drawn.
DecorObject::DecorObject() {
    if (const GameGraphicsResources* resources = GameGraphicsResources::instance) {
        if (resources->vertexShaders)
            vertexShader = resources->vertexShaders->getShader("Shaders\\ModelTextured.vsh.bin");
        if (resources->pixelShaders) {
            texturedPixelShader = resources->pixelShaders->getShader("Shaders\\ModelTextured.psh.bin");
            shadedPixelShader = resources->pixelShaders->getShader("Shaders\\ModelShaded.psh.bin");
        }
    }
    if (!vertexShader.isLoaded() || !texturedPixelShader.isLoaded() || !shadedPixelShader.isLoaded())
        return;
    transform = ShaderConstant::fromVertexShader(vertexShader, "Transform");
    for (int i = 0; i < 4; ++i) {
        // Both shaders are asked for the same four names but get separate constants, since a
        // constant belongs to the shader it was looked up in.
        texturedConstants[i] = ShaderConstant::fromPixelShader(texturedPixelShader, decorPixelConstantNames[i]);
        shadedConstants[i] = ShaderConstant::fromPixelShader(shadedPixelShader, decorPixelConstantNames[i]);
    }
}

DecorObject::~DecorObject() {
    // Released from the dependent end: first the constants, then the shaders they were looked up
    // in, and the mesh last.
    transform = ShaderConstant();
    for (int i = 0; i < 4; ++i) {
        texturedConstants[i] = ShaderConstant();
        shadedConstants[i] = ShaderConstant();
    }
    vertexShader = VertexShaderHandle();
    texturedPixelShader = PixelShaderHandle();
    shadedPixelShader = PixelShaderHandle();
    mesh = MeshHandle();
}

void DecorObject::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeBoolAttribute(element, "alphaBlend", alphaBlend);
    writeStringAttribute(element, "model", mesh.getName());
}

void DecorObject::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    readBoolAttribute(element, "alphaBlend", alphaBlend);
    std::string model;
    // The name is normalised before the comparison because the mesh reports the name it was loaded
    // under, and a different spelling of it should not cause another load. Without a "model"
    // attribute the current mesh stays; without a mesh manager a new name leaves an empty handle.
    if (readStringAttribute(element, "model", model) && normaliseResourceName(model) != mesh.getName()) {
        const GameGraphicsResources* resources = GameGraphicsResources::instance;
        mesh = resources && resources->meshes ? resources->meshes->getMesh(model.c_str()) : MeshHandle();
    }
    // Runs even when the mesh was kept, so the flags match the current handles after any read.
    computeReady();
}

// All nine constants must be valid, the vertex transform and four in each pixel shader, even if
// the mesh would use only one of the two pixel shaders.
void DecorObject::computeReady() {
    bool constantsValid = transform.isValid();
    for (int i = 0; i < 4; ++i)
        constantsValid = constantsValid && texturedConstants[i].isValid() && shadedConstants[i].isValid();
    ready = vertexShader.isLoaded() && texturedPixelShader.isLoaded() && shadedPixelShader.isLoaded() &&
            mesh.isLoaded() && constantsValid;
    // Cleared before the early return, so that an object whose new mesh failed to load does not
    // keep the subset kinds of the old one.
    hasTexturedSubsets = false;
    hasUntexturedSubsets = false;
    if (!mesh.isLoaded())
        return;
    const MeshResourceData& data = *mesh.getData();
    // A mesh of three subsets, two with loaded textures, sets both flags, and render then uses
    // both pixel shaders. A mesh without subsets sets neither.
    for (std::uint32_t i = 0; i < data.subsetCount; ++i) {
        if (materialOf(data.ranges[i]).texture.isLoaded())
            hasTexturedSubsets = true;
        else
            hasUntexturedSubsets = true;
    }
}

const MeshMaterial& DecorObject::materialOf(const MeshSubsetRange& range) const {
    // The mesh reader refuses ranges that name a material beyond the subset count.
    return mesh.getData()->materials[range.materialIndex];
}

// Reads the mesh data without a test, so callers check ready first; their conditions rely on being
// evaluated from left to right.
bool DecorObject::bindMesh() const {
    Display* display = decorDisplay();
    const MeshResourceData& data = *mesh.getData();
    IDirect3DDevice9* device = data.declaration.device;
    if (!display || !device)
        return false;
    device->SetVertexDeclaration(data.declaration.declaration);
    display->setVertexBuffer(data.vertexBuffer, static_cast<unsigned>(data.declaration.stride));
    display->setIndexBuffer(data.indexBuffer);
    return true;
}

// Clears the two buffers but leaves the vertex declaration set.
void DecorObject::unbindMesh() const {
    if (Display* display = decorDisplay()) {
        display->setVertexBuffer(nullptr, 0);
        display->setIndexBuffer(nullptr);
    }
}

void DecorObject::drawRange(const MeshSubsetRange& range) const {
    // The base vertex is 0, so the indices count from the start of the shared vertex buffer;
    // firstVertex and vertexCount only state which vertices they span. A start index of 300 with
    // 100 triangles reads indices 300 to 599.
    mesh.getData()->declaration.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.firstVertex,
                                                             range.vertexCount, range.startIndex, range.triangleCount);
}

// Takes either constant array, as both use the PixelConstant order. The diffuse colour is left out
// because it changes with each subset. Without a scene the constants are left as they were.
void DecorObject::setSceneLight(const ShaderConstant* constants) {
    const GameScene* scene = GameScene::instance;
    if (!scene)
        return;
    constants[lightPositionConstant].setVector4(scene->lightPosition.x, scene->lightPosition.y, scene->lightPosition.z,
                                                1.0f);
    constants[lightColorConstant].setVector4(scene->lightColor.r, scene->lightColor.g, scene->lightColor.b,
                                             scene->lightColor.a);
    constants[sceneAmbientConstant].setVector4(scene->sceneAmbient.r, scene->sceneAmbient.g, scene->sceneAmbient.b,
                                               scene->sceneAmbient.a);
}

// Only switches blending and alpha testing on or off; the blend factors and the alpha reference
// value are whatever the device already holds.
void DecorObject::setAlphaStates(bool on) const {
    IDirect3DDevice9* device = mesh.getData()->declaration.device;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? TRUE : FALSE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, on ? TRUE : FALSE);
}

// Draws what renderTransparent leaves out: untextured subsets, textured ones without alpha, and,
// when alphaBlend is off, textured ones with alpha too. When both passes run, each subset is
// therefore drawn exactly once.
void DecorObject::render(Camera3D* camera) {
    if (!ready || !camera || !bindMesh())
        return;
    // Blending also applies to the subsets drawn here, not only to those left for the transparent
    // pass.
    if (alphaBlend)
        setAlphaStates(true);
    const MeshResourceData& data = *mesh.getData();
    const Matrix4 worldViewProjection = decorWorldViewProjection(*this, *camera);
    if (hasTexturedSubsets) {
        bindPixelShader(texturedPixelShader);
        bindVertexShader(vertexShader);
        transform.setMatrix(worldViewProjection);
        setSceneLight(texturedConstants);
        for (std::uint32_t i = 0; i < data.subsetCount; ++i) {
            const MeshMaterial& material = materialOf(data.ranges[i]);
            // Only an alpha-blended object puts off its alpha textures. Without alphaBlend
            // renderTransparent returns at once, so skipping them here would lose them.
            if ((alphaBlend && material.hasAlpha) || !material.texture.isLoaded())
                continue;
            texturedConstants[diffuseColorConstant].setVector4(material.values[0], material.values[1],
                                                               material.values[2], material.values[3]);
            bindTextureToStage(material.texture, 0);
            drawRange(data.ranges[i]);
        }
    }
    if (hasUntexturedSubsets) {
        bindPixelShader(shadedPixelShader);
        // When the textured part has run, the vertex shader and its transform are still in place
        // and need not be set again.
        if (!hasTexturedSubsets) {
            bindVertexShader(vertexShader);
            transform.setMatrix(worldViewProjection);
        }
        // The light is set a second time because the shaded pixel shader has constants of its own.
        setSceneLight(shadedConstants);
        for (std::uint32_t i = 0; i < data.subsetCount; ++i) {
            // hasAlpha is not tested here: the transparent pass skips untextured subsets, so this
            // is their only chance to be drawn.
            const MeshMaterial& material = materialOf(data.ranges[i]);
            if (material.texture.isLoaded())
                continue;
            shadedConstants[diffuseColorConstant].setVector4(material.values[0], material.values[1], material.values[2],
                                                             material.values[3]);
            drawRange(data.ranges[i]);
        }
    }
    unbindMesh();
    if (alphaBlend)
        setAlphaStates(false);
}

// An object without textured subsets has nothing for this pass, so it returns before binding
// anything.
void DecorObject::renderTransparent(Camera3D* camera) {
    if (!ready || !alphaBlend || !hasTexturedSubsets || !camera || !bindMesh())
        return;
    setAlphaStates(true);
    const MeshResourceData& data = *mesh.getData();
    bindPixelShader(texturedPixelShader);
    bindVertexShader(vertexShader);
    transform.setMatrix(decorWorldViewProjection(*this, *camera));
    setSceneLight(texturedConstants);
    // The subsets are drawn in the mesh's order and are not sorted by distance.
    for (std::uint32_t i = 0; i < data.subsetCount; ++i) {
        const MeshMaterial& material = materialOf(data.ranges[i]);
        if (!material.hasAlpha || !material.texture.isLoaded())
            continue;
        texturedConstants[diffuseColorConstant].setVector4(material.values[0], material.values[1], material.values[2],
                                                           material.values[3]);
        bindTextureToStage(material.texture, 0);
        drawRange(data.ranges[i]);
    }
    unbindMesh();
    setAlphaStates(false);
}

// Needs no material colours, light or textures: it sets only the shader's bias and transform and
// draws the geometry. For an alpha-blended object the subsets with alpha are skipped; otherwise
// all are drawn.
void DecorObject::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    if (!ready || !camera || !shader)
        return;
    shader->depthBias.setFloat(500.0f);
    if (bindMesh()) {
        shader->transform.setMatrix(decorWorldViewProjection(*this, *camera));
        const MeshResourceData& data = *mesh.getData();
        for (std::uint32_t i = 0; i < data.subsetCount; ++i)
            if (!alphaBlend || !materialOf(data.ranges[i]).hasAlpha)
                drawRange(data.ranges[i]);
        unbindMesh();
    }
    // Stands outside the binding test, so the bias goes back to 0 even when the mesh could not be
    // bound. Otherwise objects drawn later with this shader would inherit the 500.
    shader->depthBias.setFloat(0.0f);
}

// Chooses subsets by the same test as renderTransparent, so the same geometry goes into the
// transparent depth and colour passes.
void DecorObject::renderDepthTransparent(Camera3D* camera, GameSceneShader_DepthTransparent* shader) {
    if (!ready || !alphaBlend || !camera || !shader)
        return;
    shader->depthBias.setFloat(500.0f);
    if (bindMesh()) {
        shader->transform.setMatrix(decorWorldViewProjection(*this, *camera));
        const MeshResourceData& data = *mesh.getData();
        for (std::uint32_t i = 0; i < data.subsetCount; ++i) {
            const MeshMaterial& material = materialOf(data.ranges[i]);
            if (!material.hasAlpha || !material.texture.isLoaded())
                continue;
            // The texture goes through the shader's own constant, not through stage 0 by number as
            // in the colour passes, and must be set before the range is drawn.
            shader->texture.setTexture(material.texture);
            drawRange(data.ranges[i]);
        }
        unbindMesh();
    }
    shader->depthBias.setFloat(0.0f);
}

} // namespace Game
