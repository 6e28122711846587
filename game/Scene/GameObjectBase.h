#pragma once
// The base of every object a level file places in the world: where it stands, its size, its orientation and its
// name, the operations the scene, the object manager and the scene renderer call on it, and the attributes that
// every level-file element shares.
#include "framework/Math/Matrix3.h"
#include "framework/Math/Matrix4.h"
#include "framework/Math/Vector3.h"
#include "framework/Xml/XmlSerializeable.h"

#include <cstdint>
#include <string>

namespace Game {

class Camera3D;
class GameObjectManager;
class GameSceneShader_Depth;
class GameSceneShader_DepthTransparent;

class GameObjectBase : public XmlSerializeable {
public:
    GameObjectBase() = default;
    // An object stands in at most one manager under one id; a copy would claim both.
    GameObjectBase(const GameObjectBase&) = delete;
    GameObjectBase& operator=(const GameObjectBase&) = delete;

    // Every class returns its class name without namespace: the level-file tag and the manager's type key.
    const char* getTypeName() const override = 0;
    // Every class writes and reads the common attributes first, then its own.
    void writeXml(TiXmlElement& element) const override = 0;
    void readXml(const TiXmlElement& element) override = 0;
    // The setters are virtual so that a class that builds physics or geometry from its pose rebuilds it, also
    // while its element is read.
    virtual void setScale(const Vector3& value);
    virtual void setPosition(const Vector3& value);
    virtual void setRotation(const Matrix3& value);
    virtual bool castsShadow() const { return false; }
    virtual void getShadowView(Camera3D* camera, const Vector3* lightPosition, Vector3* lightCameraPosition,
                               Matrix3* lightCameraOrientation);
    // Opaque geometry that covers the ground (road, rails) says so: the opaque pass draws it first, so that early
    // depth rejects the costly ground and sky pixels behind it. Everything else keeps the scene's order among
    // itself; a blending object listed before the road but lying over it (water on a submerged road) now blends
    // over the road instead of hiding it.
    virtual bool coversGround() const { return false; }
    virtual void render(Camera3D* camera);
    virtual void renderTransparent(Camera3D* camera);
    virtual void renderDepth(Camera3D* camera, GameSceneShader_Depth* shader);
    virtual void renderDepthTransparent(Camera3D* camera, GameSceneShader_DepthTransparent* shader);
    // timeStep (s), always 1/60.
    virtual void update(float timeStep);
    // Called by the manager: after the object got its id and manager, and before it loses them.
    virtual void onAddedToManager() {}
    virtual void onRemovedFromManager() {}
    virtual void onLevelLoaded() {}

    // "name", "position_*", "scale_*" and the rotation as a unit quaternion "rotation_x/y/z/w", each "%f".
    void writeCommonXml(TiXmlElement& element) const;
    // The common attributes present and numeric replace the matching components; a pose that would not be
    // finite is not applied. Setters run only for the parts (position, scale, rotation) that have an attribute.
    void readCommonXml(const TiXmlElement& element);
    // Renames the object and keeps its manager's name index in step.
    void setName(const std::string& text);
    // Scale, then rotation, then translation, for row vectors: p' = ((p * scale) x rotation) + position.
    Matrix4 getWorldMatrix() const;

    std::int32_t id = -1;                 // given by the manager; -1 while unmanaged
    GameObjectManager* manager = nullptr; // holds one reference to it while managed
    Vector3 position;
    Vector3 scale{1.0f, 1.0f, 1.0f};
    // Row 0 is the object's local x (side) axis in world space, row 1 its y (up), row 2 its z (forward).
    Matrix3 rotation{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    std::string name;
};

} // namespace Game
