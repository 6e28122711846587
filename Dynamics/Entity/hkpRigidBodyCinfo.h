#pragma once
// Everything a rigid body is built from, with the defaults of a dynamic unit-mass body.
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"
#include "Dynamics/Common/hkpMaterial.h"
#include "Dynamics/Motion/hkpMotion.h"

class hkLocalFrame;
class hkpShape;
struct hkpMassProperties;

class alignas(16) hkpRigidBodyCinfo {
public:
    hkpRigidBodyCinfo();

    // Mass, inertia tensor and centre of mass of the record.
    void setMassProperties(const hkpMassProperties& properties);
    void setTransform(const hkTransform& transform);

    hkUint32 collisionFilterInfo;
    const hkpShape* shape;    // the body takes its own reference
    hkLocalFrame* localFrame; // the body takes its own reference
    hkInt8 collisionResponse; // hkpMaterial::ResponseType
    hkUint16 processContactCallbackDelay;
    hkVector4 position; // (m)
    hkQuaternion rotation;
    hkVector4 linearVelocity;  // (m/s)
    hkVector4 angularVelocity; // (rad/s)
    hkMatrix3 inertiaTensor;   // (kg m^2), body axes; the motions read its diagonal
    hkVector4 centerOfMass;    // (m), body space
    hkReal mass;               // (kg)
    hkReal linearDamping;      // (1/s)
    hkReal angularDamping;     // (1/s)
    hkReal gravityFactor;      // kept to the upper 16 bits of the float
    hkReal friction;
    hkReal restitution;
    hkReal maxLinearVelocity;  // (m/s), kept as an 8-bit code
    hkReal maxAngularVelocity; // (rad/s), kept as an 8-bit code
    hkReal allowedPenetrationDepth; // (m); 0 or less: derived from the shape
    hkInt8 motionType;              // hkpMotion::MotionType
    bool enableDeactivation;
    hkInt8 deactivationClass; // 0..5
    hkInt8 qualityType;       // -1: derived from the motion type
    hkInt8 autoRemoveLevel;
    hkUint8 numUserDatasInContactPointProperties;
    bool forceCollideOntoPpu;
};
