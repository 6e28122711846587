#pragma once
// The level object that steers the view: it follows a named object (the car) in one of six view modes, or flies
// freely on the keyboard when there is nothing to follow, and copies its pose into the scene's camera.
#include "game/Scene/GameObjectBase.h"

#include <cstdint>
#include <string>

namespace Game {

class Camera : public GameObjectBase {
public:
    static XmlSerializeable* create() { return new Camera(); }

    const char* getTypeName() const override { return "Camera"; }
    // The common attributes, then "fov", "plane_near", "plane_far", "follow_object", "follow_offset_x/y/z",
    // "follow_rot_smooth", "follow_pos_smooth", "manual_control", "first_person_height".
    void writeXml(TiXmlElement& element) const override;
    // Reading puts the offset in use back to the level's offset.
    void readXml(const TiXmlElement& element) override;
    // timeStep (s): follows or flies, then writes the scene camera.
    void update(float timeStep) override;

    // The object named by followObject in the camera's manager, or null (always null for an empty name).
    GameObjectBase* findFollowObject() const;
    bool isFreeCamera() const;
    bool isFollowing() const;

    // The eye point of the current view mode for a target at position with axes rows (right, up, forward).
    Vector3 eyePoint(const Vector3& targetPosition, const Matrix3& targetRotation) const;

    static constexpr float flightSpeed = 205.0f; // units per second that a held key approaches
    static constexpr float turnSpeed = 1.5f;     // radians per second that a held key approaches

    std::string followObject;
    Vector3 followOffset;           // as the level gives it (units, along the target's axes)
    float firstPersonHeight = 0.0f; // above the target's origin in view mode 0 (units)
    Vector3 offset;                 // in use; the offset keys move it
    float followRotSmooth = 0.0f;   // kept for the level file
    float followPosSmooth = 0.0f;   // share of the old position kept per update, [0, 1)
    float fov = 90.0f;              // kept for the level file; the scene camera has its own projection
    float planeNear = 1.0f;
    float planeFar = 1000.0f;
    std::int32_t viewMode = 1; // 0 first person, 1 to 5 chase views
    bool manualControl = false;
    // Sideways, vertical, forward (units per update), pitch, yaw, roll (radians per update).
    float flightVelocity[6] = {};

private:
    void follow(GameObjectBase* target, float timeStep);
    void fly(float timeStep);
    void writeSceneCamera() const;
};

} // namespace Game
