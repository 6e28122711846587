#pragma once
// The car's drawing part: the body model once and the wheel model four times, in a colour pass (the cube map's
// reflection, the level's light map, the scene's light) and in a depth pass with the scene renderer's depth
// shader. It draws nothing until its shaders, their constants, both models and the cube map are all loaded.
#include "framework/Math/Matrix4.h"
#include "framework/Resources/ShaderConstant.h"
#include "framework/Resources/ShaderManager.h"

namespace Game {

class Camera3D;
class Car;
class GameSceneShader_Depth;
struct MeshResourceData;

class CarRenderer {
public:
    enum VertexConstant {
        cameraTransform,
        worldTransform,
        viewerPosition,
        lightPosition,
        lightMapPos,
        lightMapAxisX,
        lightMapAxisZ,
        lightMapScaleX,
        lightMapScaleZ,
        vertexConstantCount
    };
    // Each pixel shader (body, wheels) has the same five.
    enum PixelConstant { texCube, texLightMap, diffuseColor, lightColor, sceneAmbient, pixelConstantCount };
    static const char* const vertexConstantNames[vertexConstantCount];
    static const char* const pixelConstantNames[pixelConstantCount];

    // Loads the three shaders; the constants are looked up only when all three loaded. Not ready.
    explicit CarRenderer(Car* owner);
    // The constants go before the shaders they were looked up in.
    ~CarRenderer();
    CarRenderer(const CarRenderer&) = delete;
    CarRenderer& operator=(const CarRenderer&) = delete;

    // Recomputed after every level element the car reads: shaders, constants, both models and the cube map.
    void checkReady();
    // Colour pass: nothing unless ready.
    void render(Camera3D* camera);
    // Depth pass: sets only the depth shader's transform; nothing unless ready.
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader);
    // Store fmod(angle, 2 pi) (radians); an angle that is not finite leaves the stored one.
    void setSteeredWheelSpinAngle(float angle);
    void setDrivenWheelSpinAngle(float angle);

    // The body model's box centre moved to the origin (in model units), then the car's world matrix; the car's
    // world matrix alone without a loaded body model.
    Matrix4 getBodyWorldMatrix() const;
    // wheel 0..3 for wheels 1..4: spin about the model's x axis (the sign alternating between the wheels of an
    // axle, since the model is turned half round on one side), the wheel's y rotation, steering for the front
    // pair, the car's rotation, the wheel scale and the wheel's world position.
    Matrix4 getWheelWorldMatrix(int wheel) const;

    Car* owner;
    float steeredWheelAngle = 0.0f; // (rad) spin of wheels 1-2, within (-2 pi, 2 pi)
    float drivenWheelAngle = 0.0f;  // (rad) spin of wheels 3-4, within (-2 pi, 2 pi)
    bool ready = false;
    VertexShaderHandle vertexShader;
    PixelShaderHandle bodyPixelShader;
    PixelShaderHandle wheelPixelShader;
    ShaderConstant vertexConstants[vertexConstantCount];
    ShaderConstant bodyConstants[pixelConstantCount];
    ShaderConstant wheelConstants[pixelConstantCount];

private:
    // Declaration, stream 0 and indices of a model; false without a display.
    bool bindModel(const MeshResourceData& model) const;
    // Every subset's index range, each after its material colour when a constant is given.
    void drawSubsets(const MeshResourceData& model, const ShaderConstant* colour) const;
    void setSceneLight(const ShaderConstant* constants) const;
};

} // namespace Game
