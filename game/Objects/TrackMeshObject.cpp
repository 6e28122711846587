/*
 * Carries a mesh made of vertex pairs along a path from its points to the screen and the physics
 * world: it builds the indices, uploads the buffers, creates a fixed collision body and draws the
 * strip in two passes. Positions and vertices must be filled before the upload and the body
 * creation, and checkReady must run last, because drawing tests only its flag. The body reads the
 * positions and indices in place, so it has to go before they are freed or resized.
 */
#include "game/Objects/TrackMeshObject.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/Motion/hkpMotion.h"
#include "Dynamics/World/hkpWorld.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/IndexBuffer.h"
#include "framework/Graphics/VertexBuffer.h"
#include "framework/Window/Window.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Objects/LightMap.h"
#include "game/Objects/ObjectMath.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/PhysicsScene.h"

namespace Game {
namespace {

Display* trackMeshDisplay() {
    const GameCore* core = GameCore::instance;
    return core && core->window ? core->window->getDisplay() : nullptr;
}

// An absent attribute keeps the current texture, and so does one whose normalised name equals the
// current name, which saves a lookup. Without graphics resources a new name leaves an empty
// handle.
void readTrackTexture(const TiXmlElement& element, const char* name, TextureHandle& texture) {
    std::string file;
    if (!readStringAttribute(element, name, file) || normaliseResourceName(file) == texture.getName())
        return;
    GameGraphicsResources* graphics = GameGraphicsResources::instance;
    texture = graphics ? graphics->textures->getTextureForString(file) : TextureHandle();
}

} // namespace

const char* const TrackMeshObject::constantNames[constantCount] = {
    "camera_transform",  "light_position",    "light_map_pos", "light_map_axis_x", "light_map_axis_z",
    "light_map_scale_x", "light_map_scale_z", "tex_diffuse",   "tex_normal",       "tex_specular",
    "light_color",       "scene_ambient",     "tex_lightmap"};

TrackMeshObject::TrackMeshObject() {
    const std::uint8_t kinds[5] = {VertexPosition, VertexTangent, VertexNormal, VertexBinormal, VertexTexCoord};
    const std::uint8_t types[5] = {VertexFloat3, VertexFloat3, VertexFloat3, VertexFloat3, VertexFloat2};
    vertexDeclaration = VertexDeclaration(trackMeshDisplay(), 5, kinds, types);
    GameGraphicsResources* graphics = GameGraphicsResources::instance;
    if (!graphics)
        return;
    vertexShader = graphics->vertexShaders->getShader("Shaders\\TrackSegment.vsh.bin");
    pixelShader = graphics->pixelShaders->getShader("Shaders\\TrackSegment.psh.bin");
    if (!vertexShader.isLoaded() || !pixelShader.isLoaded())
        return;
    // The index picks both the name and the shader: entries before texDiffuseSampler come from the
    // vertex shader, the rest from the pixel shader. A new constant must therefore be placed in
    // the right half of both the enum and the name list.
    for (int i = 0; i < constantCount; ++i)
        constants[i] = i < texDiffuseSampler ? ShaderConstant::fromVertexShader(vertexShader, constantNames[i])
                                             : ShaderConstant::fromPixelShader(pixelShader, constantNames[i]);
}

// The body goes first because its shape points into positions and indices, which freeMesh
// releases.
TrackMeshObject::~TrackMeshObject() {
    removeBody();
    freeMesh();
}

void TrackMeshObject::removeBody() {
    if (!body)
        return;
    if (hkpWorld* world = body->getWorld())
        world->removeEntity(body);
    body->removeReference();
    body = nullptr;
}

// Expects no existing body, since the member is overwritten, and filled positions, since the first
// one is dereferenced. Without a physics scene, or with an edge shorter than 1e-5, the object
// simply gets no body.
void TrackMeshObject::createCollisionBody(float shortestEdge, float friction, float restitution) {
    PhysicsScene* physics = PhysicsScene::instance;
    if (shortestEdge < 1e-5f || !physics)
        return;
    auto* mesh = new hkpExtendedMeshShape(0.05f, 12);
    hkpExtendedMeshShape::TrianglesSubpart part;
    part.numTriangles = static_cast<int>(indices.size() / 3);
    // Havok keeps these pointers and does not copy the arrays, so neither vector may be
    // reallocated while the body exists.
    part.vertexBase = &positions[0].x;
    part.vertexStriding = sizeof(Vector3);
    part.numVertices = static_cast<int>(positions.size());
    part.indexBase = indices.data();
    part.indexStriding = 3 * sizeof(std::uint32_t);
    part.indexType = hkpExtendedMeshShape::INDICES_INT32;
    part.materialIndexType = hkpExtendedMeshShape::MATERIAL_INDICES_INT8;
    part.numMaterials = 0;
    // Added at 0.05, then the triangles get their 0.5: the setter recomputes the mesh's cached box, which the
    // broad phase uses, so that it covers the whole collision surface.
    mesh->addTrianglesSubpart(part);
    // Set on the mesh and on the tree around it, so that code handed either shape can get back to
    // this object.
    mesh->userData = reinterpret_cast<hkUlong>(this);
    mesh->setTriangleRadius(0.5f);
    hkpMoppBuildSettings settings;
    hkpInitMoppBuildSettings(settings);
    hkpMoppCode* code = hkpBuildMoppCode(mesh->getContainer(), settings);
    auto* tree = new hkpMoppBvTreeShape(mesh, code);
    tree->userData = reinterpret_cast<hkUlong>(this);
    // The tree holds its own references to the code and the mesh, and the body holds one to the
    // tree, so the creating references are dropped once each has a new holder. The body's own is
    // kept until removeBody.
    code->removeReference();
    mesh->removeReference();
    hkpRigidBodyCinfo info;
    info.shape = tree;
    info.friction = friction;
    info.restitution = restitution;
    info.motionType = hkpMotion::MOTION_FIXED;
    body = new hkpRigidBody(info);
    physics->world->addEntity(body, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    tree->removeReference();
}

// Assigns new vectors because clear would keep the memory allocated. Call removeBody beforehand if
// there is a body.
void TrackMeshObject::freeMesh() {
    positions = std::vector<Vector3>();
    vertices = std::vector<TrackVertex>();
    indices = std::vector<std::uint32_t>();
    releaseReference(vertexBuffer);
    releaseReference(indexBuffer);
    ready = false;
}

void TrackMeshObject::checkReady() {
    bool constantsValid = true;
    for (const ShaderConstant& constant : constants)
        constantsValid = constantsValid && constant.isValid();
    ready = !positions.empty() && !indices.empty() && vertexBuffer && vertexBuffer->getBuffer() && indexBuffer &&
            indexBuffer->getBuffer() && texDiffuse.isLoaded() && texNormal.isLoaded() && texSpecular.isLoaded() &&
            vertexDeclaration.valid && numSamples != 0 && vertexShader.isLoaded() && pixelShader.isLoaded() &&
            constantsValid;
}

// Points 2j and 2j + 1 form pair j, so the strip needs 2 * intervals + 2 points. Interval 0
// becomes 1, 2, 0 and 1, 3, 2, or when reversed 0, 2, 1 and 2, 3, 1: the same two triangles with
// the opposite winding.
void TrackMeshObject::buildStripIndices(std::size_t intervals, bool reversed) {
    indices.resize(6 * intervals);
    for (std::size_t j = 0; j < intervals; ++j) {
        const auto base = static_cast<std::uint32_t>(2 * j);
        const std::uint32_t strip[6] = {base + 1, base + 2, base, base + 1, base + 3, base + 2};
        const std::uint32_t flipped[6] = {base, base + 2, base + 1, base + 2, base + 3, base + 1};
        const std::uint32_t* chosen = reversed ? flipped : strip;
        std::copy(chosen, chosen + 6, indices.begin() + static_cast<std::ptrdiff_t>(6 * j));
    }
}

// Replaces the buffer pointers without releasing them, so freeMesh must have run before the new
// mesh was filled in. Without a display no buffers are made.
void TrackMeshObject::uploadMesh() {
    Display* display = trackMeshDisplay();
    if (!display)
        return;
    // The sample limit keeps both sizes far inside 32 bits.
    const auto vertexBytes = static_cast<std::uint32_t>(vertices.size() * sizeof(TrackVertex));
    vertexBuffer = new VertexBuffer(display, vertexBytes);
    if (vertexBuffer->getBuffer())
        vertexBuffer->setData(vertices.data(), vertexBytes);
    indexBuffer = new IndexBuffer(display, static_cast<std::uint32_t>(indices.size()));
    if (indexBuffer->getBuffer())
        indexBuffer->setData(indices.data(), static_cast<std::uint32_t>(indices.size()));
}

// Running length along one edge of the strip: first is 0 or 1 and picks the edge, and the step of
// 2 stays on it. Edge points at x = 0, 3 and 7 give 0, 3 and 7. The result starts with 0 even when
// there are no points.
std::vector<float> TrackMeshObject::edgeLengths(const std::vector<Vector3>& points, std::size_t first) {
    std::vector<float> lengths(1, 0.0f);
    for (std::size_t i = first + 2; i < points.size(); i += 2)
        lengths.push_back(lengths.back() + vectorLength(subtractVectors(points[i], points[i - 2])));
    return lengths;
}

// True tells the caller that the mesh no longer matches its sampling and must be rebuilt. The
// sample count is stored as read, without a range check.
bool TrackMeshObject::readSampling(const TiXmlElement& element) {
    bool changed = false;
    unsigned samples = numSamples;
    if (readUnsignedAttribute(element, "numSamples", samples) && samples != numSamples) {
        numSamples = samples;
        changed = true;
    }
    int repeats = textureRepeats;
    if (readIntAttribute(element, "textureRepeats", repeats) && repeats != textureRepeats) {
        textureRepeats = repeats;
        changed = true;
    }
    return changed;
}

void TrackMeshObject::readTextures(const TiXmlElement& element) {
    readTrackTexture(element, "texDiffuse", texDiffuse);
    readTrackTexture(element, "texNormal", texNormal);
    readTrackTexture(element, "texSpecular", texSpecular);
}

void TrackMeshObject::writeSampling(TiXmlElement& element) const {
    writeIntAttribute(element, "numSamples", static_cast<int>(numSamples));
    writeIntAttribute(element, "textureRepeats", textureRepeats);
}

void TrackMeshObject::writeTextures(TiXmlElement& element) const {
    writeStringAttribute(element, "texDiffuse", texDiffuse.getName());
    writeStringAttribute(element, "texNormal", texNormal.getName());
    writeStringAttribute(element, "texSpecular", texSpecular.getName());
}

// The checks come before any state change, so false leaves the device as it was. After true,
// drawStrip must follow, because it turns back on the culling that is switched off here to show
// both sides of the strip.
bool TrackMeshObject::beginStrip(bool withShaders) const {
    Display* display = trackMeshDisplay();
    IDirect3DDevice9* device = vertexDeclaration.device;
    if (!ready || !display || !device)
        return false;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    if (withShaders) {
        bindVertexShader(vertexShader);
        bindPixelShader(pixelShader);
    }
    device->SetVertexDeclaration(vertexDeclaration.declaration);
    display->setVertexBuffer(vertexBuffer, sizeof(TrackVertex));
    display->setIndexBuffer(indexBuffer);
    return true;
}

// The counts come from numSamples and not from the buffers, so the mesh must have been built with
// the current value. For 10 samples this is 22 vertices and 20 triangles.
void TrackMeshObject::drawStrip() const {
    IDirect3DDevice9* device = vertexDeclaration.device;
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 2 * numSamples + 2, 0, 2 * numSamples);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void TrackMeshObject::render(Camera3D* camera) {
    if (!beginStrip(true))
        return;
    const LightMap* lightMap = findLightMapByName(manager, lightMapObjectName);
    constants[cameraTransform].setMatrix(camera->getViewProjection());
    constants[texDiffuseSampler].setTexture(texDiffuse);
    constants[texNormalSampler].setTexture(texNormal);
    constants[texSpecularSampler].setTexture(texSpecular);
    applyLightMap(lightMap,
                  LightMapConstants{&constants[texLightMap], &constants[lightMapPos], &constants[lightMapAxisX],
                                    &constants[lightMapAxisZ], &constants[lightMapScaleX], &constants[lightMapScaleZ]});
    if (const GameScene* scene = GameScene::instance) {
        constants[lightPosition].setVector4(scene->lightPosition.x, scene->lightPosition.y, scene->lightPosition.z,
                                            1.0f);
        constants[lightColor].setVector4(scene->lightColor.r, scene->lightColor.g, scene->lightColor.b,
                                         scene->lightColor.a);
        constants[sceneAmbient].setVector4(scene->sceneAmbient.r, scene->sceneAmbient.g, scene->sceneAmbient.b,
                                           scene->sceneAmbient.a);
    }
    drawStrip();
}

void TrackMeshObject::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    if (!beginStrip(false))
        return;
    shader->transform.setMatrix(camera->getViewProjection());
    // A negative bias means that the shader's value is left alone. Any other is set for this draw
    // and put back to 0, so that objects drawn later do not inherit it.
    const float bias = depthBias();
    if (bias >= 0.0f)
        shader->depthBias.setFloat(bias);
    drawStrip();
    if (bias >= 0.0f)
        shader->depthBias.setFloat(0.0f);
}

} // namespace Game
