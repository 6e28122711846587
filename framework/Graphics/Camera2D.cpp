/*
 * Builds the overlay's matrices from the camera's fields and the window's present size on each
 * call, so a resized window shows in the next matrix.
 */
#include "framework/Graphics/Camera2D.h"
#include "framework/Graphics/Camera3D.h"
#include "framework/Window/Window.h"

namespace Game {

Camera2D::Camera2D(Vector2 size, Vector2 position, Window* window) : position(position), size(size), window(window) {}

Vector2 Camera2D::getVisibleSize() const {
    const WindowSize client = window->getClientSize();
    if (client.width == 0 || client.height == 0)
        return size;
    const auto clientWidth = static_cast<float>(client.width);
    const auto clientHeight = static_cast<float>(client.height);
    // Size 800 x 600 in a 1920 x 1080 client area widens to about 1066.7 x 600; in a square one it
    // grows to 800 x 800.
    const float widthForHeight = size.y * clientWidth / clientHeight;
    if (size.x <= widthForHeight)
        return {widthForHeight, size.y};
    return {size.x, size.x * clientHeight / clientWidth};
}

Matrix4 Camera2D::getView() const { return translation(-position.x, -position.y, 0.0f); }

Matrix4 Camera2D::getProjection() const {
    const Vector2 visible = getVisibleSize();
    Matrix4 p;
    p.m[0] = 2.0f / visible.x;
    p.m[5] = 2.0f / visible.y;
    // Depth is 0 at z = -near and 1 at z = -far.
    p.m[10] = 1.0f / (near - far);
    p.m[14] = near / (near - far);
    p.m[15] = 1.0f;
    return p;
}

Matrix4 Camera2D::getViewProjection() const {
    Matrix4 result;
    Matrix4::multiply(result, getProjection(), getView());
    return result;
}

} // namespace Game
