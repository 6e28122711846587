#include "game/Scene/GameObjectBase.h"

#include "framework/Math/Vector4.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Scene/GameObjectManager.h"

#include <cmath>

namespace Game {
namespace {

// The unit quaternion (x, y, z, w) of a rotation, with w >= 0. Where w is the largest component, x, y and z come
// from the skew part divided by 4w. Towards a half turn w goes to 0 and that quotient to noise (at a half turn it
// divides by 0), so there the largest diagonal element gives its component first and the others follow from it:
// the same quaternion in exact arithmetic, finite and accurate for every rotation.
Vector4 quaternionOfRotation(const Matrix3& rotation) {
    const float* m = rotation.m; // element (row i, column j) at m[3i + j]
    const float m00 = m[0], m01 = m[1], m02 = m[2];
    const float m10 = m[3], m11 = m[4], m12 = m[5];
    const float m20 = m[6], m21 = m[7], m22 = m[8];
    const float trace = m00 + m11 + m22;
    Vector4 q;
    if (trace >= m00 && trace >= m11 && trace >= m22) {
        q.w = std::sqrt(std::fabs(trace + 1.0f)) / 2.0f;
        const float divisor = 4.0f * q.w;
        q.x = (m12 - m21) / divisor;
        q.y = (m20 - m02) / divisor;
        q.z = (m01 - m10) / divisor;
        return q;
    }
    if (m00 >= m11 && m00 >= m22) {
        q.x = std::sqrt(std::fabs(1.0f + m00 - m11 - m22)) / 2.0f;
        const float divisor = 4.0f * q.x;
        q.w = (m12 - m21) / divisor;
        q.y = (m01 + m10) / divisor;
        q.z = (m02 + m20) / divisor;
    } else if (m11 >= m22) {
        q.y = std::sqrt(std::fabs(1.0f - m00 + m11 - m22)) / 2.0f;
        const float divisor = 4.0f * q.y;
        q.w = (m20 - m02) / divisor;
        q.x = (m01 + m10) / divisor;
        q.z = (m12 + m21) / divisor;
    } else {
        q.z = std::sqrt(std::fabs(1.0f - m00 - m11 + m22)) / 2.0f;
        const float divisor = 4.0f * q.z;
        q.w = (m01 - m10) / divisor;
        q.x = (m02 + m20) / divisor;
        q.y = (m12 + m21) / divisor;
    }
    if (q.w < 0.0f)
        q = Vector4(-q.x, -q.y, -q.z, -q.w);
    return q;
}

// Replaces the components whose attributes are present and numeric; true when at least one was.
bool readVectorAttributes(const TiXmlElement& element, const char* x, const char* y, const char* z, Vector3& value) {
    // Each reader runs, present or not: no short-circuit between them.
    const bool presentX = readFloatAttribute(element, x, value.x);
    const bool presentY = readFloatAttribute(element, y, value.y);
    const bool presentZ = readFloatAttribute(element, z, value.z);
    return presentX || presentY || presentZ;
}

} // namespace

void GameObjectBase::setScale(const Vector3& value) {
    scale = value;
}

void GameObjectBase::setPosition(const Vector3& value) {
    position = value;
}

void GameObjectBase::setRotation(const Matrix3& value) {
    rotation = value;
}

void GameObjectBase::getShadowView(Camera3D*, const Vector3*, Vector3*, Matrix3*) {}

void GameObjectBase::render(Camera3D*) {}

void GameObjectBase::renderTransparent(Camera3D*) {}

void GameObjectBase::renderDepth(Camera3D*, GameSceneShader_Depth*) {}

void GameObjectBase::renderDepthTransparent(Camera3D*, GameSceneShader_DepthTransparent*) {}

void GameObjectBase::update(float) {}

void GameObjectBase::writeCommonXml(TiXmlElement& element) const {
    writeStringAttribute(element, "name", name);
    writeFloatAttribute(element, "position_x", position.x);
    writeFloatAttribute(element, "position_y", position.y);
    writeFloatAttribute(element, "position_z", position.z);
    writeFloatAttribute(element, "scale_x", scale.x);
    writeFloatAttribute(element, "scale_y", scale.y);
    writeFloatAttribute(element, "scale_z", scale.z);
    const Vector4 q = quaternionOfRotation(rotation);
    writeFloatAttribute(element, "rotation_x", q.x);
    writeFloatAttribute(element, "rotation_y", q.y);
    writeFloatAttribute(element, "rotation_z", q.z);
    writeFloatAttribute(element, "rotation_w", q.w);
}

void GameObjectBase::readCommonXml(const TiXmlElement& element) {
    std::string newName;
    if (readStringAttribute(element, "name", newName))
        setName(newName);

    Vector3 newPosition = position;
    if (readVectorAttributes(element, "position_x", "position_y", "position_z", newPosition) && newPosition.isFinite())
        setPosition(newPosition);
    Vector3 newScale = scale;
    if (readVectorAttributes(element, "scale_x", "scale_y", "scale_z", newScale) && newScale.isFinite())
        setScale(newScale);

    Vector4 q = quaternionOfRotation(rotation);
    const bool rotationX = readFloatAttribute(element, "rotation_x", q.x);
    const bool rotationY = readFloatAttribute(element, "rotation_y", q.y);
    const bool rotationZ = readFloatAttribute(element, "rotation_z", q.z);
    const bool rotationW = readFloatAttribute(element, "rotation_w", q.w);
    if (!(rotationX || rotationY || rotationZ || rotationW))
        return;
    // In double, so that components near the float range do not overflow the length.
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    const double length = std::sqrt(x * x + y * y + z * z + w * w);
    if (length == 0.0)
        q = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    else
        q = Vector4(static_cast<float>(x / length), static_cast<float>(y / length), static_cast<float>(z / length),
                    static_cast<float>(w / length));
    if (q.isFinite())
        setRotation(Matrix3::fromQuaternion(q));
}

void GameObjectBase::setName(const std::string& text) {
    if (!manager) {
        name = text;
        return;
    }
    manager->removeFromNameIndex(this);
    name = text;
    manager->addToNameIndex(this);
}

Matrix4 GameObjectBase::getWorldMatrix() const {
    const float scales[3] = {scale.x, scale.y, scale.z};
    Matrix4 world = Matrix4::identity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            world.m[4 * row + column] = scales[row] * rotation.m[3 * row + column];
    world.m[12] = position.x;
    world.m[13] = position.y;
    world.m[14] = position.z;
    return world;
}

} // namespace Game
