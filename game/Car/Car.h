#pragma once
// The player's car as a level object: reads the keyboard and pad 0 while the level's camera follows it, smooths
// them into throttle, brake and steering, runs its vehicle model once per update and takes the chassis pose as
// its own. It owns the vehicle model, the drawing part and the sound part.
#include "framework/Input/GamePad.h"
#include "framework/Math/Vector3.h"
#include "framework/Resources/MeshManager.h"
#include "framework/Resources/TextureManager.h"
#include "game/Car/HullGeometry.h"
#include "game/Scene/GameObjectBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Game {

class CarDynamics;
class CarRenderer;
class CarSounds;

// The largest steering angle either way (rad): pi x 0.2, 36 degrees.
extern const float carSteerLimit;

class Car : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new Car(); }

    // Renderer, then dynamics, then sounds; the keys and pad held now become the previous snapshots, so keys held
    // at construction do not shift.
    Car();
    // Renderer, then dynamics (its bodies leave the world), then sounds.
    ~Car() override;

    const char* getTypeName() const override { return "Car"; }
    // The common attributes, then the models, "wheel_scale", the twelve offsets, the four y rotations,
    // "lightMapObjectName", "cubeMap", "bodyConvexes" and the three suspension values, floats "%f".
    void writeXml(TiXmlElement& element) const override;
    // Keys present replace their fields; a change of a model, the wheel scale, an offset, the hull file or a
    // suspension value rebuilds the bodies while managed.
    void readXml(const TiXmlElement& element) override;
    // Each stores the value and, while managed, rebuilds the bodies at once.
    void setScale(const Vector3& value) override;
    void setPosition(const Vector3& value) override;
    void setRotation(const Matrix3& value) override;
    bool castsShadow() const override;
    // Nothing is written unless the body model is loaded. The light camera stands 2.5 x the larger of the
    // chassis' y and z half extents from the car towards the light and looks at the car.
    void getShadowView(Camera3D* camera, const Vector3* lightPosition, Vector3* lightCameraPosition,
                       Matrix3* lightCameraOrientation) override;
    // Both draw nothing while the camera sits inside the car.
    void render(Camera3D* camera) override;
    void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) override;
    // timeStep (s): controls, filter, vehicle model, then the chassis pose, wheel positions and spin angles.
    void update(float timeStep) override;
    void onAddedToManager() override;
    void onRemovedFromManager() override;
    // A position the level gives that puts the car nowhere (a number that is not one, or outside the physics world)
    // is refused as it is read; once the whole level is loaded the car is placed on the track's start instead, and
    // says so.
    void onLevelLoaded() override;

    // Raw inputs from keyboard and pad, and the gear shifts; nothing but the snapshots unless followed.
    void readControls();
    // Smooths the raw inputs and hands throttle, brake and the steering angle to the vehicle model.
    void filterControls();
    // True when the manager's first camera is automatic and follows this car by name.
    bool isFollowedByCamera() const;
    // True when that camera follows this car in view mode 0 (from the driver's seat).
    bool isCameraInside() const;
    // wheel 0..3 for wheels 1..4: the wheel body's position, or the mount point while there are no bodies.
    Vector3 getWheelWorldPosition(int wheel) const;
    // gear clamped to [-1, 4] into the vehicle model.
    void setGear(std::int32_t gear);
    // Reads the hull file named by bodyConvexes into hullPieces; none when it does not load.
    void loadCollisionHull();

    std::unique_ptr<CarRenderer> renderer;
    std::unique_ptr<CarDynamics> dynamics;
    std::unique_ptr<CarSounds> sounds;
    MeshHandle bodyModel;
    MeshHandle wheelModel;
    float wheel_scale = 1.0f;
    std::array<Vector3, 4> wheelOffsets{};  // (units) mount points in car axes (side, up, forward), not scaled
    std::array<float, 4> wheelYRotations{}; // (degrees) for drawing only
    std::string bodyConvexes;               // hull file name
    std::vector<PlaneList> hullPieces;      // from the hull file, in file order
    float suspensionTravel = 0.0f;          // (units) how far a wheel hangs below its mount at most
    float suspensionStiffness = 0.0f;       // spring constant (force / unit)
    float suspensionDamping = 0.0f;
    std::string lightMapObjectName;
    CubeTextureHandle cubeMap;
    std::array<Vector3, 4> wheelWorldPositions{};
    float rawThrottle = 0.0f; // [0, 1]
    float rawBrake = 0.0f;    // [0, 1]
    float rawSteer = 0.0f;    // [-1, 1], positive to the right
    float filteredThrottle = 0.0f;
    float filteredBrake = 0.0f;
    float filteredSteer = 0.0f;
    std::array<std::uint8_t, 256> previousKeys{}; // key states as at the last update
    GamePadState previousPad;
    std::string refusedPosition; // attribute and text of a position read but refused; empty when none was

private:
    // Keeps the position from before the element was read when the element's is unusable.
    void refuseUnusablePosition(const TiXmlElement& element, const Vector3& before);
    // The middle of the first track segment's start, the car resting on it; false without a segment whose start
    // points are in the level.
    bool findTrackStart(Vector3& start) const;
};

} // namespace Game
