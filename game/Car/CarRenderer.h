#pragma once
// The car's drawing part. This build never becomes ready, so the car draws nothing yet; the wheel spin angles
// are kept for when it does.
namespace Game {

class Camera3D;
class Car;
class GameSceneShader_Depth;

class CarRenderer {
public:
    explicit CarRenderer(Car* owner) : owner(owner) {}
    CarRenderer(const CarRenderer&) = delete;
    CarRenderer& operator=(const CarRenderer&) = delete;

    // Recomputed after every level element the car reads.
    void checkReady() { ready = false; }
    // Colour and depth passes: nothing unless ready.
    void render(Camera3D* camera);
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader);
    // Store fmod(angle, 2 pi) (radians).
    void setSteeredWheelSpinAngle(float angle);
    void setDrivenWheelSpinAngle(float angle);

    Car* owner;
    float steeredWheelAngle = 0.0f; // (rad) spin of wheels 1-2, within (-2 pi, 2 pi)
    float drivenWheelAngle = 0.0f;  // (rad) spin of wheels 3-4, within (-2 pi, 2 pi)
    bool ready = false;
};

} // namespace Game
