#pragma once
// An orthographic camera for screen overlays: it keeps an area of the given size visible, widened to the
// aspect ratio of the window's client area.
#include "framework/Core/ObjectBase.h"
#include "framework/Math/Matrix4.h"
#include "framework/Math/Vector2.h"

namespace Game {

class Window;

class Camera2D : public ObjectBase {
public:
    Camera2D(Vector2 size, Vector2 position, Window* window);

    const char* getTypeName() const override { return "Camera2D"; }

    // The smallest area of the client area's aspect ratio that contains size; size itself while the client
    // area is empty.
    Vector2 getVisibleSize() const;
    Matrix4 getView() const;
    Matrix4 getProjection() const;
    Matrix4 getViewProjection() const;

    Vector2 position;
    Vector2 size;
    float near = 1.0f;
    float far = 1000.0f;
    Window* window; // not counted
};

} // namespace Game
