/*
 * Draws one car, its body and four wheels, in a lit pass and in a depth pass. The constructor
 * fetches the shaders and looks up their constants, and checkReady must then find these and the
 * owner's models and cube map loaded before either pass draws. Both passes build their world
 * matrices from the owner's current placement, the steering angle held by its dynamics and the two
 * spin angles stored here, so the same state puts the car in the same place in each. Matrices
 * follow the row-vector convention: the factor multiplied in first acts on the mesh first.
 */
#include "game/Car/CarRenderer.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Resources/MeshManager.h"
#include "framework/Window/Window.h"
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Objects/LightMap.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameScene.h"

#include <cmath>

namespace Game {

namespace {

constexpr float carRendererTwoPi = 6.2831855f;
constexpr float carRendererDegrees = 0.017453292f; // radians per degree

// Null while there is no game core or no window; bindModel then refuses to draw.
Display* carRendererDisplay() {
    const GameCore* core = GameCore::instance;
    return core && core->window ? core->window->getDisplay() : nullptr;
}

// The car advances the stored angle by the wheel's spin, so one angle that is not a number or infinite would stay
// for good and leave the wheels undrawable even after the vehicle model has been reset; it is ignored instead.
float carRendererWrapped(float stored, float angle) {
    // The remainder keeps the angle's sign and stays within one turn, where a float is still fine
    // enough for a smooth spin: 7 is stored as about 0.717, -7 as about -0.717.
    return std::isfinite(angle) ? std::fmod(angle, carRendererTwoPi) : stored;
}

// Row-vector rotations, as the camera's.
Matrix4 carRotationX(float angle) {
    // A positive angle turns +y towards +z: at a quarter turn the row vector (0, 1, 0) becomes (0,
    // 0, 1).
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix4 m = Matrix4::identity();
    m.m[5] = c;
    m.m[6] = s;
    m.m[9] = -s;
    m.m[10] = c;
    return m;
}

Matrix4 carRotationY(float angle) {
    // A positive angle turns +z towards +x: at a quarter turn (0, 0, 1) becomes (1, 0, 0). The
    // steering in getWheelWorldMatrix relies on this sign.
    const float c = std::cos(angle), s = std::sin(angle);
    Matrix4 m = Matrix4::identity();
    m.m[0] = c;
    m.m[2] = -s;
    m.m[8] = s;
    m.m[10] = c;
    return m;
}

} // namespace

// The order is tied to the indices used in render, such as cameraTransform and worldTransform:
// entry i is looked up into vertexConstants[i], so a name moved here without its index would send
// values to the wrong constant.
const char* const CarRenderer::vertexConstantNames[vertexConstantCount] = {
    "camera_transform", "world_transform", "viewer_position",  "light_position",  "lightmap_pos",
    "lightmap_axis_x",  "lightmap_axis_z", "lightmap_scale_x", "lightmap_scale_z"};
// Looked up in both the body's and the wheels' pixel shader, so that one index, and one
// setSceneLight, serves either array.
const char* const CarRenderer::pixelConstantNames[pixelConstantCount] = {"tex_cube", "tex_lightmap", "diffuse_color",
                                                                         "light_color", "scene_ambient"};

CarRenderer::CarRenderer(Car* owner) : owner(owner) {
    if (const GameGraphicsResources* resources = GameGraphicsResources::instance) {
        if (resources->vertexShaders)
            vertexShader = resources->vertexShaders->getShader("Shaders\\CarBody.vsh.bin");
        if (resources->pixelShaders) {
            bodyPixelShader = resources->pixelShaders->getShader("Shaders\\CarBody.psh.bin");
            wheelPixelShader = resources->pixelShaders->getShader("Shaders\\CarWheel.psh.bin");
        }
    }
    // With a shader missing the constants stay unset, and checkReady keeps the car from being
    // drawn.
    if (!vertexShader.isLoaded() || !bodyPixelShader.isLoaded() || !wheelPixelShader.isLoaded())
        return;
    for (int i = 0; i < vertexConstantCount; ++i)
        vertexConstants[i] = ShaderConstant::fromVertexShader(vertexShader, vertexConstantNames[i]);
    for (int i = 0; i < pixelConstantCount; ++i) {
        bodyConstants[i] = ShaderConstant::fromPixelShader(bodyPixelShader, pixelConstantNames[i]);
        wheelConstants[i] = ShaderConstant::fromPixelShader(wheelPixelShader, pixelConstantNames[i]);
    }
}

// Constants are let go before the shaders they were looked up from, whatever order the members are
// declared in.
CarRenderer::~CarRenderer() {
    for (ShaderConstant& constant : vertexConstants)
        constant = ShaderConstant();
    for (int i = 0; i < pixelConstantCount; ++i) {
        bodyConstants[i] = ShaderConstant();
        wheelConstants[i] = ShaderConstant();
    }
    vertexShader = VertexShaderHandle();
    bodyPixelShader = PixelShaderHandle();
    wheelPixelShader = PixelShaderHandle();
}

// The result is stored and the passes do not work it out again, so this has to run again after a
// shader, model or cube map changes. Both passes read the models' data on the strength of it, with
// no further test.
void CarRenderer::checkReady() {
    bool constantsValid = true;
    for (const ShaderConstant& constant : vertexConstants)
        constantsValid = constantsValid && constant.isValid();
    // A single name that a shader lacks is enough to keep the whole car from being drawn.
    for (int i = 0; i < pixelConstantCount; ++i)
        constantsValid = constantsValid && bodyConstants[i].isValid() && wheelConstants[i].isValid();
    ready = vertexShader.isLoaded() && bodyPixelShader.isLoaded() && wheelPixelShader.isLoaded() && constantsValid &&
            owner->bodyModel.isLoaded() && owner->wheelModel.isLoaded() && owner->cubeMap.isLoaded();
}

void CarRenderer::setSteeredWheelSpinAngle(float angle) {
    steeredWheelAngle = carRendererWrapped(steeredWheelAngle, angle);
}

void CarRenderer::setDrivenWheelSpinAngle(float angle) {
    drivenWheelAngle = carRendererWrapped(drivenWheelAngle, angle);
}

// Shifts the mesh by the midpoint of its bounds before the car's world matrix applies. The shift
// is divided by the scale: bounds of 1 and 3 on an axis with scale 2 give -(1 + 3) / (2 * 2) = -1,
// which scaling by 2 brings back to the midpoint's -2.
Matrix4 CarRenderer::getBodyWorldMatrix() const {
    Matrix4 result = Matrix4::identity();
    if (owner->bodyModel.isLoaded()) {
        const std::array<float, 10>& bounds = owner->bodyModel.getData()->bounds;
        const float scales[3] = {owner->scale.x, owner->scale.y, owner->scale.z};
        // A zero scale flattens the car anyway; dividing by it would only turn the whole matrix into NaNs.
        for (int axis = 0; axis < 3; ++axis)
            result.m[12 + axis] =
                scales[axis] != 0.0f ? -(bounds[3 + axis] + bounds[6 + axis]) / (2.0f * scales[axis]) : 0.0f;
    }
    Matrix4::multiplyInPlace(result, owner->getWorldMatrix());
    return result;
}

Matrix4 CarRenderer::getWheelWorldMatrix(int wheel) const {
    const std::size_t i = static_cast<std::size_t>(wheel);
    // Wheels 1 and 3 take the negated angle. A half turn about the up axis reverses a wheel's spin
    // axis, so a wheel mounted that way needs the opposite sign to roll the same way as its
    // partner.
    const float spins[4] = {steeredWheelAngle, -steeredWheelAngle, drivenWheelAngle, -drivenWheelAngle};
    Matrix4 result = carRotationX(spins[i]);
    Matrix4::multiplyInPlace(result, carRotationY(owner->wheelYRotations[i] * carRendererDegrees));
    // Steering follows the mount rotation, so it turns the wheel about the car's up axis and not
    // about its own tilted spin axis. The minus sign makes a positive steerAngle swing +z towards
    // -x, as the vehicle model defines it.
    if (wheel < 2)
        Matrix4::multiplyInPlace(result, carRotationY(-owner->dynamics->steerAngle));
    // The car's 3x3 rotation is widened to 4x4, since its rows are three floats apart and a
    // Matrix4's are four. The car's full world matrix is not used: the wheel positions are already
    // in world space.
    Matrix4 carTurn = Matrix4::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            carTurn.m[4 * r + c] = owner->rotation.m[3 * r + c];
    Matrix4::multiplyInPlace(result, carTurn);
    Matrix4 placement = Matrix4::identity();
    // The scale is the same on each axis, so applying it after the rotations cannot skew the
    // wheel.
    placement.m[0] = placement.m[5] = placement.m[10] = owner->wheel_scale;
    const Vector3& at = owner->wheelWorldPositions[i];
    placement.m[12] = at.x;
    placement.m[13] = at.y;
    placement.m[14] = at.z;
    Matrix4::multiplyInPlace(result, placement);
    return result;
}

bool CarRenderer::bindModel(const MeshResourceData& model) const {
    Display* display = carRendererDisplay();
    IDirect3DDevice9* device = model.declaration.device;
    if (!display || !device)
        return false;
    device->SetVertexDeclaration(model.declaration.declaration);
    display->setVertexBuffer(model.vertexBuffer, static_cast<unsigned>(model.declaration.stride));
    display->setIndexBuffer(model.indexBuffer);
    return true;
}

// A null colour skips the materials, as the depth pass needs.
void CarRenderer::drawSubsets(const MeshResourceData& model, const ShaderConstant* colour) const {
    for (std::uint32_t i = 0; i < model.subsetCount; ++i) {
        const MeshSubsetRange& range = model.ranges[i];
        if (colour) {
            // The mesh reader refuses ranges that name a material beyond the subset count.
            const MeshMaterial& material = model.materials[range.materialIndex];
            colour->setVector4(material.values[0], material.values[1], material.values[2], material.values[3]);
        }
        // The base vertex is 0, so indices count from the start of the vertex buffer; firstVertex
        // and vertexCount just tell the device which span they touch.
        model.declaration.device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, range.firstVertex, range.vertexCount,
                                                       range.startIndex, range.triangleCount);
    }
}

void CarRenderer::setSceneLight(const ShaderConstant* constants) const {
    constants[texCube].setCubeTexture(owner->cubeMap);
    // Without a scene the light and ambient constants are left as they were.
    if (const GameScene* scene = GameScene::instance) {
        constants[lightColor].setVector4(scene->lightColor.r, scene->lightColor.g, scene->lightColor.b,
                                         scene->lightColor.a);
        constants[sceneAmbient].setVector4(scene->sceneAmbient.r, scene->sceneAmbient.g, scene->sceneAmbient.b,
                                           scene->sceneAmbient.a);
    }
}

void CarRenderer::render(Camera3D* camera) {
    if (!ready || !camera)
        return;
    const LightMap* lightMap = findLightMapByName(owner->manager, owner->lightMapObjectName);
    const MeshResourceData& body = *owner->bodyModel.getData();
    bindVertexShader(vertexShader);
    bindPixelShader(bodyPixelShader);
    if (!bindModel(body))
        return;
    vertexConstants[viewerPosition].setVector4(camera->position.x, camera->position.y, camera->position.z, 1.0f);
    if (const GameScene* scene = GameScene::instance)
        vertexConstants[lightPosition].setVector4(scene->lightPosition.x, scene->lightPosition.y,
                                                  scene->lightPosition.z, 1.0f);
    setSceneLight(bodyConstants);
    // The result is kept because the wheels' pixel shader has a light-map constant of its own to
    // fill.
    const bool lightMapped =
        applyLightMap(lightMap, LightMapConstants{&bodyConstants[texLightMap], &vertexConstants[lightMapPos],
                                                  &vertexConstants[lightMapAxisX], &vertexConstants[lightMapAxisZ],
                                                  &vertexConstants[lightMapScaleX], &vertexConstants[lightMapScaleZ]});
    const Matrix4 viewProjection = camera->getViewProjection();
    // The shader gets the world matrix by itself as well as combined with the view projection, so
    // both must be set again for each part drawn.
    const auto setTransforms = [&](const Matrix4& world) {
        vertexConstants[worldTransform].setMatrix(world);
        Matrix4 transform = world;
        Matrix4::multiplyInPlace(transform, viewProjection);
        vertexConstants[cameraTransform].setMatrix(transform);
    };
    setTransforms(getBodyWorldMatrix());
    drawSubsets(body, &bodyConstants[diffuseColor]);

    // The vertex shader stays, and with it the body's light-map placement.
    const MeshResourceData& wheels = *owner->wheelModel.getData();
    bindPixelShader(wheelPixelShader);
    if (!bindModel(wheels))
        return;
    setSceneLight(wheelConstants);
    if (lightMapped)
        wheelConstants[texLightMap].setTexture(lightMap->texture);
    for (int wheel = 0; wheel < 4; ++wheel) {
        setTransforms(getWheelWorldMatrix(wheel));
        drawSubsets(wheels, &wheelConstants[diffuseColor]);
    }
}

// Binds no shader and sets just the transform, so the caller must have the depth shader bound
// already.
void CarRenderer::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    if (!ready || !camera || !shader)
        return;
    const Matrix4 viewProjection = camera->getViewProjection();
    const auto setTransform = [&](const Matrix4& world) {
        Matrix4 transform = world;
        Matrix4::multiplyInPlace(transform, viewProjection);
        shader->transform.setMatrix(transform);
    };
    const MeshResourceData& body = *owner->bodyModel.getData();
    if (!bindModel(body))
        return;
    setTransform(getBodyWorldMatrix());
    drawSubsets(body, nullptr);
    const MeshResourceData& wheels = *owner->wheelModel.getData();
    if (!bindModel(wheels))
        return;
    for (int wheel = 0; wheel < 4; ++wheel) {
        setTransform(getWheelWorldMatrix(wheel));
        drawSubsets(wheels, nullptr);
    }
}

} // namespace Game
