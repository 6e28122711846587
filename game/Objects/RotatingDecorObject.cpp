#include "game/Objects/RotatingDecorObject.h"

#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeRotatingDecorObjectAnchor = 1;

namespace Game {
namespace {

const ObjectFactory::Registration rotatingDecorObjectRegistration("RotatingDecorObject", &RotatingDecorObject::create);

} // namespace

void RotatingDecorObject::writeXml(TiXmlElement& element) const {
    DecorObject::writeXml(element);
    writeFloatAttribute(element, "rotate_speed", rotateSpeed);
    writeFloatAttribute(element, "rotate_axis_x", rotateAxis.x);
    writeFloatAttribute(element, "rotate_axis_y", rotateAxis.y);
    writeFloatAttribute(element, "rotate_axis_z", rotateAxis.z);
}

void RotatingDecorObject::readXml(const TiXmlElement& element) {
    DecorObject::readXml(element);
    readFloatAttribute(element, "rotate_axis_x", rotateAxis.x);
    readFloatAttribute(element, "rotate_axis_y", rotateAxis.y);
    readFloatAttribute(element, "rotate_axis_z", rotateAxis.z);
    readFloatAttribute(element, "rotate_speed", rotateSpeed);
}

void RotatingDecorObject::update(float timeStep) {
    // fmod keeps the sign of the angle, so a negative speed turns the other way without a jump.
    angle = std::fmod(angle + rotateSpeed * timeStep * 60.0f, 2.0f * std::numbers::pi_v<float>);
}

template <class Slot> void RotatingDecorObject::spun(Slot slot) {
    const Matrix3 stored = rotation;
    // The axis brought near unit length first: squaring a very long or very short one overflows or underflows,
    // and the rotation would then shrink the model instead of turning it. Only a zero axis stays zero.
    const float longest = std::max({std::fabs(rotateAxis.x), std::fabs(rotateAxis.y), std::fabs(rotateAxis.z)});
    Vector3 axis = rotateAxis;
    if (longest > 0.0f && std::isfinite(longest))
        axis = Vector3(rotateAxis.x / longest, rotateAxis.y / longest, rotateAxis.z / longest);
    Matrix3 turned;
    // The spin first, in the object's own frame, then its placed rotation.
    Matrix3::multiply(turned, stored, Matrix3::fromAxisAngle(axis, angle));
    setRotation(turned);
    slot();
    setRotation(stored);
}

void RotatingDecorObject::render(Camera3D* camera) {
    spun([&] { DecorObject::render(camera); });
}

void RotatingDecorObject::renderTransparent(Camera3D* camera) {
    if (alphaBlend)
        spun([&] { DecorObject::renderTransparent(camera); });
}

void RotatingDecorObject::renderDepth(Camera3D* camera, GameSceneShader_Depth* shader) {
    spun([&] { DecorObject::renderDepth(camera, shader); });
}

void RotatingDecorObject::renderDepthTransparent(Camera3D* camera, GameSceneShader_DepthTransparent* shader) {
    if (alphaBlend)
        spun([&] { DecorObject::renderDepthTransparent(camera, shader); });
}

} // namespace Game
