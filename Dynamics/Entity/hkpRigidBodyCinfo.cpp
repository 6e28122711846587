/*
 * Gives a body's construction record the defaults of a dynamic body of mass 1 with unit inertia,
 * then lets two setters replace either the mass data or the pose, so they can be called in either
 * order.
 */
#include "Dynamics/Entity/hkpRigidBodyCinfo.h"

#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Dynamics/Inertia/hkpMassProperties.h"

hkpRigidBodyCinfo::hkpRigidBodyCinfo()
    : collisionFilterInfo(0), shape(nullptr), localFrame(nullptr), collisionResponse(hkpMaterial::RESPONSE_SIMPLE_CONTACT),
      processContactCallbackDelay(0xFFFF), mass(1.0f), linearDamping(0.0f), angularDamping(0.05f),
      gravityFactor(1.0f), friction(0.5f), restitution(0.4f), maxLinearVelocity(200.0f), maxAngularVelocity(200.0f),
      allowedPenetrationDepth(-1.0f), motionType(hkpMotion::MOTION_DYNAMIC), enableDeactivation(true),
      deactivationClass(2), qualityType(-1), autoRemoveLevel(0), numUserDatasInContactPointProperties(0),
      forceCollideOntoPpu(false) {
    position.setZero4();
    rotation.setIdentity();
    linearVelocity.setZero4();
    angularVelocity.setZero4();
    inertiaTensor.setIdentity();
    centerOfMass.setZero4();
}

// Taken over as one set, because the tensor holds only for this mass about this centre of mass;
// the properties' volume is not kept.
void hkpRigidBodyCinfo::setMassProperties(const hkpMassProperties& properties) {
    mass = properties.mass;
    inertiaTensor = properties.inertiaTensor;
    centerOfMass = properties.centerOfMass;
}

void hkpRigidBodyCinfo::setTransform(const hkTransform& transform) {
    position = transform.getTranslation();
    rotation.setFromRotation(transform.getRotation());
}
