#pragma once
// The shaders of the scene renderer's passes: each loads its vertex and pixel shader files at construction and
// looks up the constants the pass sets. The depth shaders are also handed to the level objects, which set
// "Transform" (and may move "DepthBias") for their own draws.
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"

namespace Game {

class GameSceneShader_Base {
public:
    GameSceneShader_Base(const GameSceneShader_Base&) = delete;
    GameSceneShader_Base& operator=(const GameSceneShader_Base&) = delete;

    // Both shaders loaded and every constant found.
    virtual bool isValid() const;
    // Makes the vertex and the pixel shader current, each only when it loaded.
    void select() const;

    VertexShaderHandle vertexShader;
    PixelShaderHandle pixelShader;
    ShaderConstant transform; // "Transform" of the vertex shader

protected:
    // Loads through the game's shader managers; without them both handles stay unloaded.
    GameSceneShader_Base(const char* vertexShaderFile, const char* pixelShaderFile);
    // Not virtual: each shader is destroyed through its own class.
    ~GameSceneShader_Base() = default;
    ShaderConstant pixelConstant(const char* name) const;
};

class GameSceneShader_Depth final : public GameSceneShader_Base {
public:
    GameSceneShader_Depth();
    bool isValid() const override;

    ShaderConstant depthBias; // units away from the camera; 0 between draws
};

class GameSceneShader_DepthTransparent final : public GameSceneShader_Base {
public:
    GameSceneShader_DepthTransparent();
    bool isValid() const override;

    ShaderConstant depthBias;
    ShaderConstant texture;
    ShaderConstant alphaCutoff; // texels with less alpha leave no depth
};

class GameSceneShader_Edge final : public GameSceneShader_Base {
public:
    GameSceneShader_Edge();
    bool isValid() const override;

    ShaderConstant depthTexture;
    ShaderConstant screenTexture;
    ShaderConstant texcoordOffset;
    ShaderConstant edgeSensitivity;
};

class GameSceneShader_DepthOfField final : public GameSceneShader_Base {
public:
    GameSceneShader_DepthOfField();
    bool isValid() const override;

    ShaderConstant depthTexture;
    ShaderConstant screenTexture;
    ShaderConstant texcoordOffset;
    ShaderConstant farPlaneDistance;
};

class GameSceneShader_Shadow final : public GameSceneShader_Base {
public:
    // The pixel shader made for the shadow-map size that "ShadowDetail" chooses.
    GameSceneShader_Shadow();
    bool isValid() const override;

    // Edge of the square shadow map for a "ShadowDetail" value: 0 gives 512, 1 gives 1024, anything else 2048.
    static unsigned shadowMapSizeFor(int detail);
    // The same for the setting, 2 when it is missing.
    static unsigned shadowMapSize();

    ShaderConstant sceneDepthMap;
    ShaderConstant shadowDepthMap;
    ShaderConstant screenToWorld;
    ShaderConstant worldToLight;
};

} // namespace Game
