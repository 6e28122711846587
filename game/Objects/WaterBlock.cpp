/*
 * Animates a water surface and draws it in the colour and depth passes from six fixed vertices in
 * memory. The constructor gets the shaders, their constants and the vertex declaration; reading
 * the XML loads the maps and then works out the ready flag, which both draw methods test before
 * they touch the device. The update step moves three texture offsets that the colour pass later
 * hands to the pixel shader. Both passes end in the same draw call, which also keeps the display's
 * record of the bound vertex buffer true.
 */
#include "game/Objects/WaterBlock.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Graphics/Display.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Objects/LightMap.h"
#include "game/Render/GameSceneShader.h"
#include "game/Scene/GameScene.h"

#include <cmath>
#include <string>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeWaterBlockAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration waterBlockRegistration("WaterBlock", &WaterBlock::create);

// Gives null when there is no game core or no window, so callers must allow for a missing display.
Display* waterBlockDisplay() {
    const GameCore* core = GameCore::instance;
    return core && core->window ? core->window->getDisplay() : nullptr;
}

// The level file's floats, in the order they are written and read.
struct WaterFloatAttribute {
    const char* name;
    float WaterBlock::*field;
};
// One table drives both reading and writing, so a float added here is saved and loaded without
// further code. The names are part of the level format: renaming one makes older files fall back
// to the field's current value.
constexpr WaterFloatAttribute waterFloatAttributes[] = {
    {"diffuseScale", &WaterBlock::diffuseScale},
    {"normalScale", &WaterBlock::normalScale},
    {"distortionScale", &WaterBlock::distortionScale},
    {"diffuseSpeed", &WaterBlock::diffuseSpeed},
    {"normalSpeed", &WaterBlock::normalSpeed},
    {"distortionSpeed", &WaterBlock::distortionSpeed},
    {"distortionStrength", &WaterBlock::distortionStrength},
    {"specularExponent", &WaterBlock::specularExponent},
    {"flowDirection_x", &WaterBlock::flowDirectionX},
    {"flowDirection_y", &WaterBlock::flowDirectionY},
    {"diffuseMix", &WaterBlock::diffuseMix},
    {"specularMix", &WaterBlock::specularMix},
    {"opacity", &WaterBlock::opacity},
    {"cubeMix", &WaterBlock::cubeMix},
    {"opacitySpread", &WaterBlock::opacitySpread},
    {"depthShaderBias", &WaterBlock::depthShaderBias},
};

// A template so that plain and cube textures share the rule. The file name is normalised before
// the comparison, so another spelling that normalises to the handle's name does not load the map
// again.
template <class Handle, class Load>
void readWaterMap(const TiXmlElement& element, const char* attribute, Handle& handle, Load load) {
    std::string file;
    if (readStringAttribute(element, attribute, file) && normaliseResourceName(file) != handle.getName())
        handle = load(file);
}

// Speeds are per 1/60 s; fmod keeps the sign, so each coordinate stays in (-1, 1). A flow and speed from the level
// file large enough to overflow would leave NaN for good; such a step starts the offset over instead.
float wrapWaterOffset(float coordinate) {
    // For example 1.25 becomes 0.25 and -1.25 becomes -0.25. The fmod of an infinity is NaN, which
    // the finite test turns into 0.
    const float wrapped = std::fmod(coordinate, 1.0f);
    return std::isfinite(wrapped) ? wrapped : 0.0f;
}

// The factor 60 turns seconds into steps of 1/60 s, so the scroll does not depend on the frame
// rate: with direction 1 and speed 0.05, a step of 1/60 s moves the offset by 0.05 and one of 1/30
// s by 0.1. The direction is not normalised, so its length scales the speed too.
void scrollWaterOffset(WaterBlock::ScrollOffset& offset, float directionX, float directionY, float speed,
                       float timeStep) {
    offset.u = wrapWaterOffset(offset.u + directionX * speed * timeStep * 60.0f);
    offset.v = wrapWaterOffset(offset.v + directionY * speed * timeStep * 60.0f);
}

} // namespace

// The order must match the Constant enum, because the constructor looks up each name by its enum
// index.
const char* const WaterBlock::constantNames[constantCount] = {
    "camera_transform", "world_transform",  "lightmap_pos",        "lightmap_axis_x",   "lightmap_axis_z",
    "lightmap_scale_x", "lightmap_scale_z", "camera_position",     "light_position",    "tex_lightmap",
    "tex_cube",         "tex_diffuse",      "tex_normal",          "diffuse_scale",     "normal_scale",
    "distortion_scale", "diffuse_offset",   "normal_offset",       "distortion_offset", "diffuse_mix",
    "specular_mix",     "cube_mix",         "distortion_strength", "specular_exponent", "opacity",
    "opacity_spread"};

// u equals x and v equals z, so the texture coordinates run from 0 to 1 over the square whatever
// size the world matrix gives it. Two corners appear twice because the draw uses no indices.
const std::array<WaterVertex, 6> WaterBlock::vertices = {{
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {1.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f},
}};

WaterBlock::WaterBlock() {
    if (const GameGraphicsResources* resources = GameGraphicsResources::instance) {
        pixelShader = resources->pixelShaders->getShader("Shaders\\Water.psh.bin");
        vertexShader = resources->vertexShaders->getShader("Shaders\\Water.vsh.bin");
    }
    // Indices 0 to 6 are looked up in the vertex shader and 7 to 25 in the pixel shader, so a new
    // enum entry must go on the correct side of cameraPosition. If either shader failed to load
    // the lookups are skipped, and checkReady keeps the block from drawing.
    if (pixelShader.isLoaded() && vertexShader.isLoaded())
        for (int i = 0; i < constantCount; ++i)
            constants[i] = i < cameraPosition ? ShaderConstant::fromVertexShader(vertexShader, constantNames[i])
                                              : ShaderConstant::fromPixelShader(pixelShader, constantNames[i]);
    // The elements follow the member order of WaterVertex: 4 + 2 + 3 floats, 36 bytes.
    const std::uint8_t kinds[3] = {VertexPosition, VertexTexCoord, VertexNormal};
    const std::uint8_t types[3] = {VertexFloat4, VertexFloat2, VertexFloat3};
    vertexDeclaration = VertexDeclaration(waterBlockDisplay(), 3, kinds, types);
}

WaterBlock::~WaterBlock() {
    // The constants are cleared first, while the shaders they were looked up from are still held.
    for (ShaderConstant& constant : constants)
        constant = ShaderConstant();
    diffuseMap = TextureHandle();
    normalMap = TextureHandle();
    cubeMap = CubeTextureHandle();
    vertexDeclaration = VertexDeclaration();
    pixelShader = PixelShaderHandle();
    vertexShader = VertexShaderHandle();
}

void WaterBlock::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    // The maps are saved under their handles' names, the same names readWaterMap compares against
    // on loading.
    writeStringAttribute(element, "cubeMap", cubeMap.getName());
    writeStringAttribute(element, "diffuseMap", diffuseMap.getName());
    writeStringAttribute(element, "normalMap", normalMap.getName());
    for (const WaterFloatAttribute& attribute : waterFloatAttributes)
        writeFloatAttribute(element, attribute.name, this->*attribute.field);
}

void WaterBlock::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    // Without graphics resources the loaders below return empty handles, and the object can still
    // be read.
    GameGraphicsResources* resources = GameGraphicsResources::instance;
    readWaterMap(element, "cubeMap", cubeMap, [&](const std::string& file) {
        return resources ? resources->cubeTextures->getCubeTexture(file.c_str()) : CubeTextureHandle();
    });
    const auto loadTexture = [&](const std::string& file) {
        return resources ? resources->textures->getTextureForString(file) : TextureHandle();
    };
    readWaterMap(element, "diffuseMap", diffuseMap, loadTexture);
    readWaterMap(element, "normalMap", normalMap, loadTexture);
    for (const WaterFloatAttribute& attribute : waterFloatAttributes)
        readFloatAttribute(element, attribute.name, this->*attribute.field);
    // Must come after the maps are read, since their load state is part of the test.
    checkReady();
}

// Works the flag out afresh from the current handles; a single constant that was not found is
// enough to stop drawing. The flag does not follow later changes by itself, so call this after
// replacing a shader or map.
void WaterBlock::checkReady() {
    bool constantsValid = true;
    for (const ShaderConstant& constant : constants)
        constantsValid = constantsValid && constant.isValid();
    ready = pixelShader.isLoaded() && vertexShader.isLoaded() && vertexDeclaration.valid && diffuseMap.isLoaded() &&
            normalMap.isLoaded() && cubeMap.isLoaded() && constantsValid;
}

void WaterBlock::update(float timeStep) {
    // The three layers share one flow direction and differ in speed. With the default values a
    // step of 1/60 s moves the diffuse and distortion offsets by 0.05 but the normal offset by
    // 0.02, so the layers slide over each other.
    scrollWaterOffset(diffuseOffset, flowDirectionX, flowDirectionY, diffuseSpeed, timeStep);
    scrollWaterOffset(normalOffset, flowDirectionX, flowDirectionY, normalSpeed, timeStep);
    scrollWaterOffset(distortionOffset, flowDirectionX, flowDirectionY, distortionSpeed, timeStep);
}

void WaterBlock::render(Camera3D* camera) {
    if (!ready || !camera)
        return;
    IDirect3DDevice9* device = vertexDeclaration.device;
    bindVertexShader(vertexShader);
    bindPixelShader(pixelShader);
    device->SetVertexDeclaration(vertexDeclaration.declaration);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The display leaves source-alpha blending in force; switching it on is enough.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

    const Matrix4 world = getWorldMatrix();
    // A copy, because multiplyInPlace changes its first argument and the shader also needs the
    // plain world matrix.
    Matrix4 transform = world;
    Matrix4::multiplyInPlace(transform, camera->getViewProjection());
    constants[cameraTransform].setMatrix(transform);
    constants[worldTransform].setMatrix(world);
    // The light map is looked up at each draw instead of being stored, so the block holds no
    // pointer that could outlive it.
    applyLightMap(findFirstLightMap(manager),
                  LightMapConstants{&constants[texLightMap], &constants[lightMapPos], &constants[lightMapAxisX],
                                    &constants[lightMapAxisZ], &constants[lightMapScaleX], &constants[lightMapScaleZ]});
    constants[cameraPosition].setVector4(camera->position.x, camera->position.y, camera->position.z, 1.0f);
    constants[texCube].setCubeTexture(cubeMap);
    constants[texNormal].setTexture(normalMap);
    constants[texDiffuse].setTexture(diffuseMap);
    constants[diffuseScaleConstant].setFloat(diffuseScale);
    constants[normalScaleConstant].setFloat(normalScale);
    constants[distortionScaleConstant].setFloat(distortionScale);
    constants[diffuseOffsetConstant].setVector4(diffuseOffset.u, diffuseOffset.v, 0.0f, 1.0f);
    constants[normalOffsetConstant].setVector4(normalOffset.u, normalOffset.v, 0.0f, 1.0f);
    constants[distortionOffsetConstant].setVector4(distortionOffset.u, distortionOffset.v, 0.0f, 1.0f);
    constants[diffuseMixConstant].setFloat(diffuseMix);
    constants[specularMixConstant].setFloat(specularMix);
    constants[cubeMixConstant].setFloat(cubeMix);
    // Without a scene this constant is simply not set, and the draw still goes ahead.
    if (const GameScene* scene = GameScene::instance)
        constants[lightPosition].setVector4(scene->lightPosition.x, scene->lightPosition.y, scene->lightPosition.z,
                                            1.0f);
    constants[distortionStrengthConstant].setFloat(distortionStrength);
    constants[specularExponentConstant].setFloat(specularExponent);
    constants[opacityConstant].setFloat(opacity);
    constants[opacitySpreadConstant].setFloat(opacitySpread);
    drawSurface();
    // These are fixed values, not the states found on entry: whatever draws next gets
    // counter-clockwise culling and no blending.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
}

void WaterBlock::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    if (!ready || !camera || !shader)
        return;
    // No shader is bound here: the caller must have selected the depth shader already, and only
    // its transform and bias are set.
    vertexDeclaration.device->SetVertexDeclaration(vertexDeclaration.declaration);
    Matrix4 transform = getWorldMatrix();
    Matrix4::multiplyInPlace(transform, camera->getViewProjection());
    shader->transform.setMatrix(transform);
    shader->depthBias.setFloat(depthPassBias);
    drawSurface();
    // The shader object is shared with other objects, and one that leaves the bias alone would
    // otherwise be pushed back by 200 units too.
    shader->depthBias.setFloat(0.0f);
}

void WaterBlock::drawSurface() const {
    // A draw from memory leaves the device without stream 0; the display's record must agree, or it would skip
    // binding the same buffer again for the next object.
    if (Display* display = waterBlockDisplay())
        display->setVertexBuffer(nullptr, 0);
    // Two triangles use up all six vertices. The vertex declaration must already be set, as both
    // callers do.
    vertexDeclaration.device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices.data(), sizeof(WaterVertex));
}

} // namespace Game
