/*
 * Pairs each scene shader's vertex and pixel program with the constants it needs, looked up by
 * name once at construction. The base class loads both programs and finds the transform; the
 * derived classes then add their own pixel constants. Each validity test asks the base first and
 * then checks its own constants, so a pass can tell whether its shader is complete before
 * selecting it.
 */
#include "game/Render/GameSceneShader.h"

#include "framework/Settings/SettingsStore.h"
#include "game/Core/GameGraphicsResources.h"

#include <string>

namespace Game {
namespace {

// Returns an empty handle when the resources or the shader manager are absent, so construction
// still completes and isValid gives the answer.
VertexShaderHandle loadSceneVertexShader(const char* file) {
    const GameGraphicsResources* resources = GameGraphicsResources::instance;
    return resources && resources->vertexShaders ? resources->vertexShaders->getShader(file) : VertexShaderHandle();
}

PixelShaderHandle loadScenePixelShader(const char* file) {
    const GameGraphicsResources* resources = GameGraphicsResources::instance;
    return resources && resources->pixelShaders ? resources->pixelShaders->getShader(file) : PixelShaderHandle();
}

} // namespace

// Members are initialised in the order the class declares them, so vertexShader must be declared
// before transform, which is looked up in it.
GameSceneShader_Base::GameSceneShader_Base(const char* vertexShaderFile, const char* pixelShaderFile)
    : vertexShader(loadSceneVertexShader(vertexShaderFile)), pixelShader(loadScenePixelShader(pixelShaderFile)),
      transform(ShaderConstant::fromVertexShader(vertexShader, "Transform")) {}

bool GameSceneShader_Base::isValid() const {
    return vertexShader.isLoaded() && pixelShader.isLoaded() && transform.isValid();
}

// Binds both programs without testing them; check isValid beforehand.
void GameSceneShader_Base::select() const {
    bindVertexShader(vertexShader);
    bindPixelShader(pixelShader);
}

// Derived classes may call this in their initialiser lists, because the base and its pixel shader
// are complete by then.
ShaderConstant GameSceneShader_Base::pixelConstant(const char* name) const {
    return ShaderConstant::fromPixelShader(pixelShader, name);
}

GameSceneShader_Depth::GameSceneShader_Depth()
    : GameSceneShader_Base("Shaders/Depth.vsh.bin", "Shaders/Depth.psh.bin"), depthBias(pixelConstant("DepthBias")) {}

bool GameSceneShader_Depth::isValid() const {
    return GameSceneShader_Base::isValid() && depthBias.isValid();
}

GameSceneShader_DepthTransparent::GameSceneShader_DepthTransparent()
    : GameSceneShader_Base("Shaders/DepthTransparent.vsh.bin", "Shaders/DepthTransparent.psh.bin"),
      depthBias(pixelConstant("DepthBias")), texture(pixelConstant("Texture")),
      alphaCutoff(pixelConstant("AlphaCutoff")) {}

// A name that is not found in the pixel shader makes the whole shader invalid, even if both
// programs loaded.
bool GameSceneShader_DepthTransparent::isValid() const {
    return GameSceneShader_Base::isValid() && depthBias.isValid() && texture.isValid() && alphaCutoff.isValid();
}

GameSceneShader_Edge::GameSceneShader_Edge()
    : GameSceneShader_Base("Shaders/Edge.vsh.bin", "Shaders/Edge.psh.bin"), depthTexture(pixelConstant("DepthTexture")),
      screenTexture(pixelConstant("ScreenTexture")), texcoordOffset(pixelConstant("TexcoordOffset")),
      edgeSensitivity(pixelConstant("EdgeSensitivity")) {}

bool GameSceneShader_Edge::isValid() const {
    return GameSceneShader_Base::isValid() && depthTexture.isValid() && screenTexture.isValid() &&
           texcoordOffset.isValid() && edgeSensitivity.isValid();
}

GameSceneShader_DepthOfField::GameSceneShader_DepthOfField()
    : GameSceneShader_Base("Shaders/DepthOfField.vsh.bin", "Shaders/DepthOfField.psh.bin"),
      depthTexture(pixelConstant("DepthTexture")), screenTexture(pixelConstant("ScreenTexture")),
      texcoordOffset(pixelConstant("TexcoordOffset")), farPlaneDistance(pixelConstant("FarPlaneDistance")) {}

bool GameSceneShader_DepthOfField::isValid() const {
    return GameSceneShader_Base::isValid() && depthTexture.isValid() && screenTexture.isValid() &&
           texcoordOffset.isValid() && farPlaneDistance.isValid();
}

// 0 gives 512 and 1 gives 1024; any other value, negative ones included, gives 2048.
unsigned GameSceneShader_Shadow::shadowMapSizeFor(int detail) {
    return detail == 0 ? 512u : detail == 1 ? 1024u : 2048u;
}

// The setting is read at each call, and a missing one counts as 2, so 2048. The shader picks its
// file only once, in its constructor, so a changed setting needs a new shader object.
unsigned GameSceneShader_Shadow::shadowMapSize() {
    return shadowMapSizeFor(SettingsStore::getInt("ShadowDetail", 2));
}

// The size is part of the file name: detail 1 loads Shaders/ShadowMapping1024.psh.bin, so each
// size needs its own compiled file. The temporary string lives until the base constructor returns,
// which keeps the pointer valid during loading.
GameSceneShader_Shadow::GameSceneShader_Shadow()
    : GameSceneShader_Base("Shaders/ShadowMapping.vsh.bin",
                           ("Shaders/ShadowMapping" + std::to_string(shadowMapSize()) + ".psh.bin").c_str()),
      sceneDepthMap(pixelConstant("SceneDepthMap")), shadowDepthMap(pixelConstant("ShadowDepthMap")),
      screenToWorld(pixelConstant("ScreenToWorld")), worldToLight(pixelConstant("WorldToLight")) {}

bool GameSceneShader_Shadow::isValid() const {
    return GameSceneShader_Base::isValid() && sceneDepthMap.isValid() && shadowDepthMap.isValid() &&
           screenToWorld.isValid() && worldToLight.isValid();
}

} // namespace Game
