#pragma once
// A right-handed perspective camera for the scene: a position and an orientation whose rows are the camera's
// axes in world space.
#include "framework/Core/ObjectBase.h"
#include "framework/Graphics/RenderTargetBase.h"
#include "framework/Math/Matrix4.h"
#include "framework/Math/Vector3.h"

#include <cstdint>

namespace Game {

class Camera3D : public ObjectBase {
public:
    Camera3D(RenderTargetSize size, const Vector3& position);

    const char* getTypeName() const override { return "Camera3D"; }

    // A view volume width / height units wide and 1 unit high at the near plane, depth 0 at near and 1 at far.
    Matrix4 getProjection() const;
    Matrix4 getView() const;
    Matrix4 getViewProjection() const;
    // Camera to world.
    Matrix4 getWorld() const;
    Matrix4 getInverseProjection() const;
    // Screen space back to world space.
    Matrix4 getInverseViewProjection() const;

    Vector3 position;
    Matrix4 orientation = Matrix4::identity();
    std::uint32_t width;  // pixels
    std::uint32_t height; // pixels; 0 is the caller's error
    float near = 1.0f;
    float far = 32384.0f;
};

// T(v): the identity with v in the translation row.
Matrix4 translation(float x, float y, float z);

} // namespace Game
