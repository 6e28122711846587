/*
 * Computes the scene camera's matrices from its public fields on each call, so a changed field
 * takes effect at once. The inverse view-projection is put together from the camera's pose and the
 * inverse projection.
 */
#include "framework/Graphics/Camera3D.h"

namespace Game {

Matrix4 translation(float x, float y, float z) {
    Matrix4 t = Matrix4::identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    return t;
}

Camera3D::Camera3D(RenderTargetSize size, const Vector3& position)
    : position(position), width(size.width), height(size.height) {}

Matrix4 Camera3D::getProjection() const {
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    Matrix4 p;
    // At z = -near, w equals near, so y = 0.5 lands on 1 after the division.
    p.m[0] = 2.0f * near / aspect;
    p.m[5] = 2.0f * near;
    p.m[10] = far / (near - far);
    p.m[11] = -1.0f;
    p.m[14] = near * far / (near - far);
    return p;
}

Matrix4 Camera3D::getView() const {
    Matrix4 turned;
    // The transpose is the inverse only while orientation is a pure rotation; with scale in it,
    // getView would no longer undo getWorld.
    Matrix4::transpose(turned, orientation);
    Matrix4 view;
    Matrix4::multiply(view, turned, translation(-position.x, -position.y, -position.z));
    return view;
}

Matrix4 Camera3D::getViewProjection() const {
    Matrix4 result;
    Matrix4::multiply(result, getProjection(), getView());
    return result;
}

Matrix4 Camera3D::getWorld() const {
    Matrix4 result;
    Matrix4::multiply(result, translation(position.x, position.y, position.z), orientation);
    return result;
}

Matrix4 Camera3D::getInverseProjection() const {
    Matrix4 inverse;
    Matrix4::inverse(getProjection(), inverse);
    return inverse;
}

Matrix4 Camera3D::getInverseViewProjection() const {
    Matrix4 result;
    Matrix4::multiply(result, getWorld(), getInverseProjection());
    return result;
}

} // namespace Game
