/*
 * Runs a drivable car as a level object, joining player input, physics, drawing and sound. Each
 * update samples keyboard and pad, smooths the result into the vehicle model's throttle, brake and
 * steering, steps the model, then copies the chassis pose back into the object. Its fields come
 * from XML, and a change to one that shapes the physics rebuilds the bodies, provided the car is
 * in a manager. The first Camera object in the manager decides whether the car obeys the player
 * and whether it is drawn. Static initialisers register the class and hook up the display's
 * reader.
 */
#include "game/Car/Car.h"

#include "Dynamics/Entity/hkpRigidBody.h"
#include "framework/Math/Matrix4.h"
#include "framework/Resources/ResourceManager.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/CarRenderer.h"
#include "game/Car/CarSounds.h"
#include "game/Core/GameGraphicsResources.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Objects/Camera.h"
#include "game/Objects/ObjectMath.h"
#include "game/Scene/GameObjectManager.h"
#include "platform/win32.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeCarAnchor = 1;

namespace Game {

// 0.2 of pi, about 0.628 rad or 36 degrees, to either side.
const float carSteerLimit = 3.14159265f * 0.2f;

namespace {

const ObjectFactory::Registration carRegistration("Car", &Car::create);

// Bounds for setGear. A shift beyond either end leaves the gear as it is, so readControls plays no
// shift sound for it.
constexpr std::int32_t lowestGear = -1;
constexpr std::int32_t highestGear = 4;

// The display reads the car through this, so that it needs no knowledge of the vehicle model.
bool readCarForHud(const GameObjectBase& object, float& engineRpm, std::int32_t& gear, Vector3& chassisVelocity) {
    // Other kinds of object, and a car without a chassis, give false with the outputs untouched.
    const auto* car = dynamic_cast<const Car*>(&object);
    if (!car || !car->dynamics || !car->dynamics->chassis)
        return false;
    const hkVector4& v = car->dynamics->chassis->getLinearVelocity();
    engineRpm = car->dynamics->engineRpm;
    gear = car->dynamics->gear;
    chassisVelocity = Vector3(v(0), v(1), v(2));
    return true;
}

// The lambda runs during static initialisation; the constant exists only to give that assignment
// an initialiser to run in.
const bool carHudReaderInstalled = [] {
    HeadsUpDisplay::vehicleReader = &readCarForHud;
    return true;
}();

// When the state cannot be read, all keys count as released, so no control sticks.
void takeCarKeyboard(std::array<std::uint8_t, 256>& keys) {
    if (!GetKeyboardState(keys.data()))
        keys.fill(0);
}

bool carKeyDown(const std::array<std::uint8_t, 256>& keys, int virtualKey) {
    // The high bit means the key is down; the low bit is the toggle state and is ignored.
    return (keys[static_cast<std::size_t>(virtualKey)] & 0x80) != 0;
}

// The twelve offset keys in order: wheel1_offset_x, wheel1_offset_y, ..., wheel4_offset_z.
std::string carOffsetKey(int wheel, int axis) {
    // The cast turns the int sum back into a letter: wheel 0 with axis 2 gives "wheel1_offset_z".
    return "wheel" + std::to_string(wheel + 1) + "_offset_" + static_cast<char>('x' + axis);
}

std::string carYRotationKey(int wheel) {
    return "wheel" + std::to_string(wheel + 1) + "_y_rot";
}

// An attribute that repeats the current value counts as unchanged, which spares the caller a
// rebuild of the bodies.
bool readChangedFloat(const TiXmlElement& element, const char* key, float& field) {
    float value = field;
    if (!readFloatAttribute(element, key, value) || value == field)
        return false;
    field = value;
    return true;
}

// A model key whose name differs from the loaded one loads that mesh; true when it did.
bool readCarModel(const TiXmlElement& element, const char* key, MeshHandle& model) {
    std::string text;
    // The normalised name is compared, so another spelling of the loaded mesh's name does not load
    // it again.
    if (!readStringAttribute(element, key, text) || normaliseResourceName(text) == model.getName())
        return false;
    const GameGraphicsResources* resources = GameGraphicsResources::instance;
    // Without graphics resources the model becomes an empty handle, and this still counts as a
    // change.
    model = resources && resources->meshes ? resources->meshes->getMesh(text.c_str()) : MeshHandle();
    return true;
}

} // namespace

Car::Car() {
    renderer = std::make_unique<CarRenderer>(this);
    dynamics = std::make_unique<CarDynamics>(this);
    sounds = std::make_unique<CarSounds>(this);
    // Seeds the previous input, so that a key or button already held when the car is made is not
    // taken for a fresh press.
    takeCarKeyboard(previousKeys);
    previousPad = pollGamePad();
}

// The parts were built with a pointer to this car, so they are destroyed here, while its own
// members are still alive.
Car::~Car() {
    renderer.reset();
    dynamics.reset();
    sounds.reset();
}

// The attribute names must match those in readXml, or a saved car would come back with default
// fields.
void Car::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeStringAttribute(element, "model_body", bodyModel.getName());
    writeStringAttribute(element, "model_wheel", wheelModel.getName());
    writeFloatAttribute(element, "wheel_scale", wheel_scale);
    for (int wheel = 0; wheel < 4; ++wheel) {
        // Indexing from x relies on x, y and z lying next to each other in Vector3; readXml does
        // the same.
        const float* offset = &wheelOffsets[static_cast<std::size_t>(wheel)].x;
        for (int axis = 0; axis < 3; ++axis)
            writeFloatAttribute(element, carOffsetKey(wheel, axis).c_str(), offset[axis]);
    }
    for (int wheel = 0; wheel < 4; ++wheel)
        writeFloatAttribute(element, carYRotationKey(wheel).c_str(), wheelYRotations[static_cast<std::size_t>(wheel)]);
    writeStringAttribute(element, "lightMapObjectName", lightMapObjectName);
    writeStringAttribute(element, "cubeMap", cubeMap.getName());
    writeStringAttribute(element, "bodyConvexes", bodyConvexes);
    writeFloatAttribute(element, "suspensionTravel", suspensionTravel);
    writeFloatAttribute(element, "suspensionStiffness", suspensionStiffness);
    writeFloatAttribute(element, "suspensionDamping", suspensionDamping);
}

void Car::readXml(const TiXmlElement& element) {
    // Kept from before readCommonXml, because refuseUnusablePosition needs the earlier position as
    // well as the new one.
    const Vector3 positionBefore = position;
    readCommonXml(element);
    refuseUnusablePosition(element, positionBefore);
    bool changed = readCarModel(element, "model_body", bodyModel);
    // The read stands left of the || on purpose: with the operands swapped, an earlier change
    // would short-circuit it and the attribute would not be read.
    changed = readCarModel(element, "model_wheel", wheelModel) || changed;
    changed = readChangedFloat(element, "wheel_scale", wheel_scale) || changed;
    // All twelve are read before any is stored, so the offsets change together.
    std::array<Vector3, 4> offsets = wheelOffsets;
    for (int wheel = 0; wheel < 4; ++wheel) {
        float* offset = &offsets[static_cast<std::size_t>(wheel)].x;
        for (int axis = 0; axis < 3; ++axis)
            readFloatAttribute(element, carOffsetKey(wheel, axis).c_str(), offset[axis]);
    }
    for (std::size_t wheel = 0; wheel < 4; ++wheel) {
        const Vector3& a = offsets[wheel];
        const Vector3& b = wheelOffsets[wheel];
        changed = changed || a.x != b.x || a.y != b.y || a.z != b.z;
    }
    wheelOffsets = offsets;
    // These angles do not set the changed flag, so altering them alone rebuilds no bodies.
    for (int wheel = 0; wheel < 4; ++wheel)
        readFloatAttribute(element, carYRotationKey(wheel).c_str(), wheelYRotations[static_cast<std::size_t>(wheel)]);
    readStringAttribute(element, "lightMapObjectName", lightMapObjectName);
    std::string text;
    if (readStringAttribute(element, "cubeMap", text) && normaliseResourceName(text) != cubeMap.getName()) {
        const GameGraphicsResources* resources = GameGraphicsResources::instance;
        cubeMap = resources && resources->cubeTextures ? resources->cubeTextures->getCubeTexture(text.c_str())
                                                       : CubeTextureHandle();
    }
    if (readStringAttribute(element, "bodyConvexes", text) && text != bodyConvexes) {
        bodyConvexes = text;
        // The hull is loaded before the rebuild further down, which is thereby made with the new
        // shape's name and data in place.
        loadCollisionHull();
        changed = true;
    }
    changed = readChangedFloat(element, "suspensionTravel", suspensionTravel) || changed;
    changed = readChangedFloat(element, "suspensionDamping", suspensionDamping) || changed;
    changed = readChangedFloat(element, "suspensionStiffness", suspensionStiffness) || changed;
    // One rebuild covers all the changes above. A car outside a manager has none to do here, as
    // onAddedToManager builds its bodies later.
    if (changed && manager)
        dynamics->rebuildBodies();
    renderer->checkReady();
}

void Car::setScale(const Vector3& value) {
    GameObjectBase::setScale(value);
    if (manager)
        dynamics->rebuildBodies();
}

// Moving the car from outside means new bodies at the new place. The same holds for scale and
// rotation, which is why update must not use these setters.
void Car::setPosition(const Vector3& value) {
    GameObjectBase::setPosition(value);
    if (manager)
        dynamics->rebuildBodies();
}

void Car::setRotation(const Matrix3& value) {
    GameObjectBase::setRotation(value);
    if (manager)
        dynamics->rebuildBodies();
}

bool Car::castsShadow() const {
    return bodyModel.isLoaded();
}

void Car::getShadowView(Camera3D*, const Vector3* lightPosition, Vector3* lightCameraPosition,
                        Matrix3* lightCameraOrientation) {
    if (!bodyModel.isLoaded() || !lightPosition || !lightCameraPosition || !lightCameraOrientation)
        return;
    // The light camera sits on the line from the car to the light, at 2.5 times the larger of the
    // chassis's y and z extents. With extents of 0.5 and 2 it stands 5 units away, however far the
    // light is. Missing arguments or an unloaded body leave the outputs untouched.
    const Vector3 towardsLight = normaliseVector(subtractVectors(*lightPosition, position));
    const float extent = std::max(dynamics->chassisMax.y, dynamics->chassisMax.z);
    *lightCameraPosition = addVectors(position, scaleVector(towardsLight, 2.5f * extent));
    const Matrix4 view = Matrix4::lookAt(*lightCameraPosition, position, Vector3(0.0f, 1.0f, 0.0f));
    // The view's columns are the light camera's axes; as rows they are its orientation.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            lightCameraOrientation->m[3 * r + c] = view.m[4 * c + r];
}

void Car::render(Camera3D* camera) {
    if (!isCameraInside())
        renderer->render(camera);
}

// Follows the same rule as render, so a car seen from inside is left out of the depth pass too.
void Car::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    if (!isCameraInside())
        renderer->renderDepth(camera, shader);
}

// The order matters: filterControls needs this update's raw input and writes to the model before
// it steps, and the pose is read only after the step.
void Car::update(float timeStep) {
    readControls();
    filterControls();
    dynamics->step();
    const hkpRigidBody* chassis = dynamics->chassis;
    // Without a chassis there is no pose to copy, so position, rotation and wheel angles stay; the
    // sounds are updated all the same.
    if (!chassis) {
        sounds->update();
        return;
    }
    // Taken directly: the setters would rebuild the bodies.
    const hkTransform& pose = chassis->getTransform();
    position = Vector3(pose.getTranslation()(0), pose.getTranslation()(1), pose.getTranslation()(2));
    // Column k of the physics rotation becomes row k here: the rows of the rotation are the car's
    // axes, as getWheelWorldPosition expects.
    for (int k = 0; k < 3; ++k) {
        const hkVector4& axis = pose.getRotation().getColumn(k);
        for (int c = 0; c < 3; ++c)
            rotation.m[3 * k + c] = axis(c);
    }
    for (int wheel = 0; wheel < 4; ++wheel)
        wheelWorldPositions[static_cast<std::size_t>(wheel)] = getWheelWorldPosition(wheel);
    // The setters wrap with fmod, which keeps the sign.
    renderer->setDrivenWheelSpinAngle(renderer->drivenWheelAngle + dynamics->drivenSpin * timeStep);
    // With a spin of 20 and a time step of 0.016 the angle advances by 0.32 before the setter
    // wraps it.
    renderer->setSteeredWheelSpinAngle(renderer->steeredWheelAngle + dynamics->steeredSpin * timeStep);
    sounds->update();
}

void Car::onAddedToManager() {
    dynamics->rebuildBodies();
}

// Counterpart of onAddedToManager: the car takes part in the physics world only while it has a
// manager.
void Car::onRemovedFromManager() {
    dynamics->removeFromWorld();
}

void Car::readControls() {
    std::array<std::uint8_t, 256> keys{};
    takeCarKeyboard(keys);
    const GamePadState pad = pollGamePad();
    // A car that the camera does not follow keeps these zeros, so its filtered throttle, brake and
    // steering fade out instead of stopping at once.
    rawThrottle = 0.0f;
    rawBrake = 0.0f;
    rawSteer = 0.0f;
    const std::int32_t gearBefore = dynamics->gear;
    if (isFollowedByCamera()) {
        // A pad counts only while connected: a failed poll keeps reporting the last buttons.
        const bool padOn = pad.connected;
        // Requires a connection in both samples, so a button already down when the pad connects
        // does not shift.
        const bool padWasOn = padOn && previousPad.connected;
        // True only in the update where the key goes down; holding it shifts a single gear.
        const auto pressed = [&](int key) { return carKeyDown(keys, key) && !carKeyDown(previousKeys, key); };
        if (padOn)
            rawThrottle = pad.rightTrigger;
        if (carKeyDown(keys, VK_UP))
            rawThrottle = 1.0f;
        if (padOn && pad.b)
            rawBrake = 1.0f;
        if (carKeyDown(keys, VK_SPACE))
            rawBrake = 1.0f;
        if (padOn)
            rawSteer = pad.leftStickX;
        // The arrow keys add to the stick, and left and right together cancel out. Stick 0.5 plus
        // the right key gives 1.5, which the clamp below cuts to 1.
        if (carKeyDown(keys, VK_LEFT))
            rawSteer -= 1.0f;
        if (carKeyDown(keys, VK_RIGHT))
            rawSteer += 1.0f;
        if (pressed('A'))
            setGear(dynamics->gear - 1);
        if (padWasOn && pad.a && !previousPad.a)
            setGear(dynamics->gear - 1);
        if (pressed('D'))
            setGear(dynamics->gear + 1);
        if (padWasOn && pad.x && !previousPad.x)
            setGear(dynamics->gear + 1);
    }
    // Compared once after all shifts, so pressing A and D in the same update ends in the old gear
    // and makes no sound.
    if (dynamics->gear != gearBefore && sounds->soundEnabled)
        sounds->playGearShift();
    rawThrottle = std::clamp(rawThrottle, 0.0f, 1.0f);
    rawBrake = std::clamp(rawBrake, 0.0f, 1.0f);
    rawSteer = std::clamp(rawSteer, -1.0f, 1.0f);
    // Stored even while the car is not followed; otherwise a key held when the camera returns
    // would look newly pressed.
    previousPad = pad;
    previousKeys = keys;
}

void Car::filterControls() {
    // Each filter's two weights add up to 1, so the value approaches the input without
    // overshooting. Full throttle from rest gives 0.45, then 0.6975; the brake reacts faster, with
    // 0.55, then 0.7975. The weights apply per update, not per second.
    filteredThrottle = rawThrottle * 0.45f + filteredThrottle * 0.55f;
    filteredBrake = rawBrake * 0.55f + filteredBrake * 0.45f;
    // Much slower than the pedals: full lock gives 0.05, then 0.0975, and passes one half after 14
    // updates.
    filteredSteer = rawSteer * 0.0500000119f + filteredSteer * 0.95f;
    // The size of the input blends the decay factor between 0.85 and 1. At 0.5 the factor is
    // 0.925, so an angle of 0.1 becomes (0.1 + 0.035) * 0.925, about 0.125.
    const float input = std::fabs(filteredSteer);
    // Up to 0.07 rad per update towards the input; the angle decays back by 0.85 per update with the input
    // centred and not at all at full lock.
    const float angle = (dynamics->steerAngle + 0.07f * filteredSteer) * (0.85f * (1.0f - input) + input);
    dynamics->brake = std::clamp(filteredBrake, 0.0f, 1.0f);
    dynamics->throttle = std::clamp(filteredThrottle, 0.0f, 1.0f);
    // The clamped angle is also the starting point of the next update, so holding full lock builds
    // up no excess that would delay the return.
    dynamics->steerAngle = std::clamp(angle, -carSteerLimit, carSteerLimit);
}

bool Car::isFollowedByCamera() const {
    if (!manager)
        return false;
    const auto* camera = dynamic_cast<const Camera*>(manager->findFirstByType("Camera"));
    // Only the first Camera found counts. It must be under automatic control, belong to a manager
    // and have this very car as its follow object; a failed search or cast gives null and so
    // false.
    return camera && !camera->manualControl && camera->manager && camera->findFollowObject() == this;
}

bool Car::isCameraInside() const {
    if (!manager)
        return false;
    const auto* camera = dynamic_cast<const Camera*>(manager->findFirstByType("Camera"));
    // View mode 0 hides the car only while the camera follows it; under manual control it is drawn
    // whatever the mode.
    return camera && isFollowedByCamera() && camera->viewMode == 0;
}

Vector3 Car::getWheelWorldPosition(int wheel) const {
    const std::size_t i = static_cast<std::size_t>(wheel);
    // The wheel's own body gives the place where there is one, suspension movement included. The
    // index must be 0 to 3, as it is not checked.
    if (const hkpRigidBody* body = dynamics->wheelBodies[i]) {
        const hkVector4& p = body->getTransform().getTranslation();
        return Vector3(p(0), p(1), p(2));
    }
    // Without a body the wheel sits at its offset along the car's rotated axes, with no scale
    // applied.
    const Vector3& o = wheelOffsets[i];
    return addVectors(addVectors(addVectors(position, scaleVector(matrixRow(rotation, 0), o.x)),
                                 scaleVector(matrixRow(rotation, 1), o.y)),
                      scaleVector(matrixRow(rotation, 2), o.z));
}

// Callers pass the current gear plus or minus one and rely on the clamp at both ends.
void Car::setGear(std::int32_t gear) {
    dynamics->gear = std::clamp(gear, lowestGear, highestGear);
}

} // namespace Game
