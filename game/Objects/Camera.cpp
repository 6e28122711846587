/*
 * Poses the level's camera object on each update and copies the pose into the scene's camera. An
 * update either follows a target looked up by name or, with manual control, no manager or no such
 * target, runs free flight; both branches end in writeSceneCamera. Following places the eye from
 * the target's axes, the view mode and the adjustable offset, while flight turns and moves the
 * pose it finds, so a lost target leaves the camera flying on from its last position. The flight
 * velocities carry over between flight updates and are cleared while following.
 */
#include "game/Objects/Camera.h"

#include "framework/Graphics/Camera3D.h"
#include "framework/Window/Window.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Core/GameCore.h"
#include "game/Objects/ObjectMath.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "platform/win32.h"

#include <cmath>
#include <cstring>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeCameraAnchor = 1;

namespace Game {
namespace {

// Registered during static initialisation, under the same string that getTypeName returns.
const ObjectFactory::Registration cameraRegistration("Camera", &Camera::create);

// The high bit of a key-state byte means held down; the low bit holds a toggle such as Caps Lock
// and is masked out.
bool cameraKeyDown(const BYTE* keys, int virtualKey) {
    return (keys[virtualKey] & 0x80) != 0;
}

// The offset keys are read from the device, so they count only while the game's own window is in front.
bool gameWindowInFront() {
    // The handle must be tested for null first: GetForegroundWindow can itself return null, and
    // two nulls would compare as equal.
    const GameCore* core = GameCore::instance;
    return core && core->window && core->window->getHandle() && GetForegroundWindow() == core->window->getHandle();
}

// The top bit means the key is down at this moment. The low bit, which may tell of a press since
// an earlier call, is ignored, so a key counts only while held.
bool asyncKeyDown(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

} // namespace

// The view mode and the offset as moved by the keys are not written; the saved offset is
// followOffset, so a saved level keeps its own starting view.
void Camera::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeFloatAttribute(element, "fov", fov);
    writeFloatAttribute(element, "plane_near", planeNear);
    writeFloatAttribute(element, "plane_far", planeFar);
    writeStringAttribute(element, "follow_object", followObject);
    writeFloatAttribute(element, "follow_offset_x", followOffset.x);
    writeFloatAttribute(element, "follow_offset_y", followOffset.y);
    writeFloatAttribute(element, "follow_offset_z", followOffset.z);
    writeFloatAttribute(element, "follow_rot_smooth", followRotSmooth);
    writeFloatAttribute(element, "follow_pos_smooth", followPosSmooth);
    writeBoolAttribute(element, "manual_control", manualControl);
    writeFloatAttribute(element, "first_person_height", firstPersonHeight);
}

void Camera::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    readFloatAttribute(element, "fov", fov);
    readFloatAttribute(element, "plane_near", planeNear);
    readFloatAttribute(element, "plane_far", planeFar);
    readStringAttribute(element, "follow_object", followObject);
    readFloatAttribute(element, "follow_offset_x", followOffset.x);
    readFloatAttribute(element, "follow_offset_y", followOffset.y);
    readFloatAttribute(element, "follow_offset_z", followOffset.z);
    readFloatAttribute(element, "follow_rot_smooth", followRotSmooth);
    readFloatAttribute(element, "follow_pos_smooth", followPosSmooth);
    readBoolAttribute(element, "manual_control", manualControl);
    readFloatAttribute(element, "first_person_height", firstPersonHeight);
    offset = followOffset;
}

GameObjectBase* Camera::findFollowObject() const {
    // Most level objects, the camera itself among them, have no name: an empty name follows none of them.
    return manager && !followObject.empty() ? manager->findByName(followObject) : nullptr;
}

// Must stay the same test as the one in update, which repeats it so as to look the target up only
// once.
bool Camera::isFreeCamera() const {
    return manualControl || !manager || !findFollowObject();
}

bool Camera::isFollowing() const {
    return !isFreeCamera();
}

// The target is looked up afresh each time and no pointer to it is kept, so a renamed or removed
// object is noticed on the next update.
void Camera::update(float timeStep) {
    BYTE snapshot[256];
    // On failure the array's contents are not usable, so it is cleared and no view key counts as
    // pressed.
    if (!GetKeyboardState(snapshot))
        std::memset(snapshot, 0, sizeof snapshot);
    GameObjectBase* target = findFollowObject();
    if (!manualControl && manager && target) {
        follow(target, timeStep);
        // Later keys in the list win; the new mode shows from the next update.
        // F1 to F6 have consecutive codes.
        for (int mode = 0; mode < 6; ++mode)
            if (cameraKeyDown(snapshot, VK_F1 + mode))
                viewMode = mode;
        // Free flight always starts at rest.
        for (float& velocity : flightVelocity)
            velocity = 0.0f;
    } else {
        fly(timeStep);
    }
    writeSceneCamera();
}

Vector3 Camera::eyePoint(const Vector3& p, const Matrix3& targetRotation) const {
    const Vector3 r0 = matrixRow(targetRotation, 0), r1 = matrixRow(targetRotation, 1),
                  r2 = matrixRow(targetRotation, 2);
    const float ox = offset.x, oy = offset.y, oz = offset.z;
    const auto sum = [&](const Vector3& a, float ka, const Vector3& b, float kb, const Vector3& c, float kc) {
        return addVectors(addVectors(addVectors(p, scaleVector(a, ka)), scaleVector(b, kb)), scaleVector(c, kc));
    };
    // With an offset of (0, 5, -20), mode 1 puts the eye 5 up and 20 behind the target, mode 2
    // puts it 5 up and 20 in front, mode 3 puts it 20 up and 5 forward, and modes 4 and 5 put it 5
    // up and 20 to the right or left. Another mode gives the target's own position.
    switch (viewMode) {
    case 1:
        return sum(r0, ox, r1, oy, r2, oz);
    case 2:
        return sum(r0, ox, r1, oy, r2, -oz);
    case 3:
        return sum(r0, ox, r2, oy, r1, -oz);
    case 4:
        return sum(r0, -oz, r1, oy, r2, ox);
    case 5:
        return sum(r0, oz, r1, oy, r2, ox);
    default:
        return p;
    }
}

void Camera::follow(GameObjectBase* target, float timeStep) {
    if (gameWindowInFront()) {
        // At 60 updates a second a held key moves the offset by 205 / 60, about 3.4 units, per
        // update. The keys also act in first person, where the change shows only after switching
        // to a chase view.
        const float step = flightSpeed * timeStep;
        if (asyncKeyDown('I'))
            offset.z += step;
        if (asyncKeyDown('K'))
            offset.z -= step;
        if (asyncKeyDown('J'))
            offset.x -= step;
        if (asyncKeyDown('L'))
            offset.x += step;
        if (asyncKeyDown('U'))
            offset.y += step;
        if (asyncKeyDown('O'))
            offset.y -= step;
        // Tested last, so that Home wins over movement keys held at the same time.
        if (asyncKeyDown(VK_HOME))
            offset = followOffset;
    }
    const Vector3 p = target->position;
    const Matrix3& targetRotation = target->rotation;
    const Vector3 r0 = matrixRow(targetRotation, 0), r1 = matrixRow(targetRotation, 1),
                  r2 = matrixRow(targetRotation, 2);
    // First person is rigid: it takes the target's pose directly, without smoothing, and ignores
    // the offset.
    if (viewMode == 0) {
        setPosition(addVectors(p, scaleVector(r1, firstPersonHeight)));
        // Half a turn about the target's up axis: the camera looks along its own -z, so along the target's +z.
        const float pi = 3.14159265f;
        // The cosine is -1 and the sine nearly 0, so the rows become about -r0, r1 and -r2: right
        // and forward are both reversed, which keeps the axes right-handed.
        const float c = std::cos(pi), s = std::sin(pi);
        setRotation(matrixFromRows(subtractVectors(scaleVector(r0, c), scaleVector(r2, s)), r1,
                                   addVectors(scaleVector(r0, s), scaleVector(r2, c))));
        return;
    }
    const Vector3 eye = eyePoint(p, targetRotation);
    // With 0.9, a tenth of the remaining gap closes per update: 10 units become 9, then 8.1. With
    // 0 the camera jumps straight to the eye point. The share is per update and does not depend on
    // timeStep.
    const float k = followPosSmooth;
    position = addVectors(scaleVector(position, k), scaleVector(eye, 1.0f - k));
    // Mode 3 looks down from above, where the world's up can be nearly parallel to the view and
    // its cross product would vanish. The camera's own previous up axis is used there instead.
    const Vector3 up = viewMode == 3 ? matrixRow(rotation, 1) : Vector3(0.0f, 1.0f, 0.0f);
    // Points from the target to the camera, because the camera looks along its own -z. It uses the
    // smoothed position, so the target stays centred while the eye lags behind.
    const Vector3 back = normaliseVector(subtractVectors(position, p));
    const Vector3 side = normaliseVector(crossVectors(up, back));
    // The up row is computed again from back and side, since the up chosen above need not be
    // perpendicular to back.
    setRotation(matrixFromRows(side, normaliseVector(crossVectors(back, side)), back));
}

void Camera::fly(float timeStep) {
    static const BYTE noKeys[256] = {};
    // Without a game core no key is down, but the velocities left over still fade out below.
    const BYTE* keys = GameCore::instance ? GameCore::instance->keys.data() : noKeys;
    const float l = flightSpeed * timeStep, w = turnSpeed * timeStep;
    // Opposite keys held together cancel to 0.
    const auto input = [keys](int plus, int minus, float amount) {
        return (cameraKeyDown(keys, plus) ? amount : 0.0f) - (cameraKeyDown(keys, minus) ? amount : 0.0f);
    };
    const float inputs[6] = {input('D', 'A', l),       input('Q', 'E', l),          input('W', 'S', l),
                             input(VK_UP, VK_DOWN, w), input(VK_LEFT, VK_RIGHT, w), input(VK_PRIOR, VK_NEXT, w)};
    // 0.019999981 is 1 - 0.98 in single precision.
    for (int i = 0; i < 6; ++i)
        flightVelocity[i] = 0.98f * flightVelocity[i] + 0.019999981f * inputs[i];

    // Each turn is about the camera's own current axis: new rotation = R(a) x rotation.
    const auto turn = [this](const Matrix3& local) {
        Matrix3 turned;
        Matrix3::multiply(turned, rotation, local);
        setRotation(turned);
    };
    // Pitch, yaw and roll are applied in this order, each about the axes the previous turn left
    // behind. A positive pitch raises the view and a positive yaw turns it left.
    float c = std::cos(flightVelocity[3]), s = std::sin(flightVelocity[3]);
    turn(Matrix3{{1.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, -s, c}});
    c = std::cos(flightVelocity[4]), s = std::sin(flightVelocity[4]);
    turn(Matrix3{{c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c}});
    c = std::cos(flightVelocity[5]), s = std::sin(flightVelocity[5]);
    turn(Matrix3{{c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f}});
    // Comes after the turns so that it overrides them. Only the orientation is levelled; position
    // and velocities stay, so a turn in progress goes on at the next update.
    if (cameraKeyDown(keys, VK_END))
        setRotation(Matrix3{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}});
    // W moves along the view direction, the camera's -z.
    Vector3 moved = addVectors(position, scaleVector(matrixRow(rotation, 0), flightVelocity[0]));
    moved = addVectors(moved, scaleVector(matrixRow(rotation, 1), flightVelocity[1]));
    moved = subtractVectors(moved, scaleVector(matrixRow(rotation, 2), flightVelocity[2]));
    setPosition(moved);
}

void Camera::writeSceneCamera() const {
    GameScene* scene = GameScene::instance;
    if (!scene || !scene->camera)
        return;
    // The orientation's translation part stays zero, as the position is handed over separately.
    scene->camera->position = position;
    // The rows are 4 floats apart in the target and 3 in the source, so row 1, column 2 goes from
    // element 5 to element 6.
    Matrix4 orientation = Matrix4::identity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            orientation.m[4 * row + column] = rotation.m[3 * row + column];
    scene->camera->orientation = orientation;
}

} // namespace Game
