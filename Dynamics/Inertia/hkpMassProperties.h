#pragma once
// The result record of the inertia routines and the placed element they combine.
#include "Common/Base/Math/Matrix/hkTransform.h"

struct alignas(16) hkpMassProperties {
    hkReal volume;           // (m^3)
    hkReal mass;             // (kg)
    hkVector4 centerOfMass;  // (m) in the caller's frame; w carried along, normally 0
    hkMatrix3 inertiaTensor; // (kg m^2) about the centre of mass, in the caller's frame; symmetric

    // Mass and every element of the inertia times factor; the volume stays.
    void scale(hkReal factor) {
        mass *= factor;
        inertiaTensor.mulScalar(factor);
    }
    // Keeps the shape of the inertia and rescales it to the new mass (kg). A massless record (zeroed, never
    // filled) has no shape to rescale and keeps its inertia.
    void setMass(hkReal newMass) {
        if (mass != 0.0f)
            inertiaTensor.mulScalar(newMass / mass);
        mass = newMass;
    }
    // density (kg/m^3)
    void setMassFromDensity(hkReal density) { setMass(volume * density); }
};

// A record and the rigid transform that places its frame in the common frame of a combination. Arrays of
// these are contiguous and read in index order.
struct alignas(16) hkpPlacedMassProperties {
    hkpMassProperties massProperties;
    hkTransform transform;
};

// Volume, mass, centre and inertia all 0: callers start from this before a routine fills the record.
inline void hkpZeroMassProperties(hkpMassProperties& properties) {
    properties.volume = 0.0f;
    properties.mass = 0.0f;
    properties.centerOfMass.setZero4();
    properties.inertiaTensor.setZero();
}
