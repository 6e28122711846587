#pragma once
// The simulated body of the world: an entity whose inline motion holds its pose, velocities and mass, built from
// a construction info. Setters that reach the world are queued while the world's critical operations are locked.
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"

// Reported when a moving body is given no, a negative or an unbounded mass (or inverse mass), any body a pose, an
// inverse mass, an inertia (or inverse inertia), a centre of mass, a friction or a restitution that is not finite or
// is negative, or a mass or inertia whose inverse would not be finite; the body keeps what it had.
inline constexpr int HK_RIGID_BODY_INVALID_VALUE_ERROR = 0x2E7C9B41;

class alignas(16) hkpRigidBody : public hkpEntity {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_RIGID_BODY)

    explicit hkpRigidBody(const hkpRigidBodyCinfo& info);
    // A loaded body; a finishing load points its collidable at the rebuilt motion.
    explicit hkpRigidBody(hkFinishLoadedObjectFlag flag);

    // false when deferred. A null shape keeps the object radius.
    bool setShape(const hkpShape* shape) override;
    hkMotionState* getMotionState() override { return &getMotion()->motionState; }
    const hkMotionState* getMotionState() const { return &getMotion()->motionState; }
    // A new body, outside any world, with a copy of this one's motion (of its own class) and properties.
    virtual hkpRigidBody* clone() const;

    void getCinfo(hkpRigidBodyCinfo& info) const;
    // activation and filterUpdate are the world's hkpEntityActivation and filter-update modes.
    void setMotionType(int motionType, int activation = 0, int filterUpdate = 0);

    void setMass(hkReal mass);
    void setMassInv(hkReal massInv);
    void setInertiaLocal(const hkMatrix3& inertia);
    void setInertiaInvLocal(const hkMatrix3& inertiaInv);
    // Recomputes the object radius when there is a shape.
    void setCenterOfMassLocal(const hkVector4& centerOfMass);
    void setFriction(hkReal friction);
    void setRestitution(hkReal restitution);

    void setLinearVelocity(const hkVector4& velocity);
    void setAngularVelocity(const hkVector4& velocity);
    void applyLinearImpulse(const hkVector4& impulse);
    void applyAngularImpulse(const hkVector4& impulse);
    void applyPointImpulse(const hkVector4& impulse, const hkVector4& point);

    void setPosition(const hkVector4& position);
    void setRotation(const hkQuaternion& rotation);
    void setPositionAndRotationNow(const hkVector4& position, const hkQuaternion& rotation);
    void setTransform(const hkTransform& transform);
    void setPositionAndRotation(const hkVector4& position, const hkQuaternion& rotation);
    // The world's reaction to a changed pose; nothing outside a world. A fixed body whose pose did not change
    // wakes nothing.
    void updateAfterMove(bool poseChanged = true);

    void enableDeactivation(bool enable);
    bool isDeactivationEnabled() const { return getMotion()->deactivationIntegrateCounter != 255; }
    hkpMotion* getStoredDynamicMotion();
    const hkpMotion* getStoredDynamicMotion() const;
    bool isFixedOrKeyframed() const;
    bool checkShapePerformance() const;

    // The shape's extents under the identity (4 components) and the radius round the local centre of mass.
    void updateObjectRadius(const hkpShape* shape, hkVector4& extentsOut);
    void calcDefaultAllowedPenetrationDepth(const hkVector4& extents);

    const hkVector4& getLinearVelocity() const { return getMotion()->linearVelocity; }
    const hkVector4& getAngularVelocity() const { return getMotion()->angularVelocity; }
    const hkTransform& getTransform() const { return getMotion()->motionState.transform; }
    hkReal getMass() const { return getMotion()->getMass(); }

private:
    // Rebuilds the inline motion in place, as another class.
    friend bool hkpWorldOperationUtil::replaceMotionObject(hkpRigidBody*, int, bool, bool, hkpWorld*, void*);

    bool isInLockedWorld() const;
    void queueVectorOperation(int type, const hkVector4& v);
    void queueTwoVectorOperation(int type, const hkVector4& a, const hkVector4& b);
};

// Builds the motion of a type in storage (an entity's inline motion): the class the type and the inertia ask for,
// its inertia, centre of mass and mass, and both velocity limits as codes. Keyframed motions take the largest
// limits; unknown types give a fixed motion.
hkpMotion* hkpCreateMotionInPlace(int motionType, const hkVector4& position, const hkQuaternion& rotation, hkReal mass,
                                  const hkMatrix3& inertiaLocal, const hkVector4& centerOfMassLocal,
                                  hkReal maxLinearVelocity, hkReal maxAngularVelocity, void* storage);
