#pragma once
// One body's record in an island's solver buffer. Records lie back to back at a 128-byte stride from record 0 (the
// fixed world: every float zero), and the Jacobian records name them by index; the byte ACCUMULATOR_END at the start
// of the slot after the last record ends the solver's passes.
#include "Common/Base/Math/Matrix/hkRotation.h"

#include <cstddef>

class alignas(16) hkpVelocityAccumulator {
public:
    enum Type : hkUint8 {
        ACCUMULATOR_DYNAMIC = 0,
        ACCUMULATOR_FIXED_OR_KEYFRAMED = 1,
        ACCUMULATOR_CHARACTER = 2,
        ACCUMULATOR_END = 3,
    };

    hkUint8 type;
    // Not 0: the record's contact group gained velocity across gravity in this solver step, so none of its bodies is
    // slowed. Written as the island is solved (whole, or after a solver step's batches); 0 everywhere else.
    hkUint8 drivenTogether;
    // While the island is solved: the first record of the record's contact group (bodies that contacts alone join
    // to each other), or NO_CONTACT_GROUP.
    hkUint16 contactGroup;
    hkInt32 deactivationClass; // 0 to 5; written for dynamic and character records only
    hkReal gravityFactor;      // 0 for fixed bodies
    // 1: no constraint row joins the body to another moving body, so its slowing judges what drives it alone.
    // Written with the record; 0 for every other record, which is slowed whatever drives it.
    hkUint8 movesAlone;
    // 1: moves alone and no contact point touches it, so nothing rests on or jitters against it; only its joints to
    // fixed or keyframed bodies hold it. Written with movesAlone.
    hkUint8 swingsFree;
    // Not 0: angularVelocity is in the body's own frame (box inertias), which the joint row rebuild turns with the
    // body; 2 when a joint (any constraint but a contact) holds the body as the record is written. 0: in world axes.
    // Written with the record.
    hkUint8 bodyFrame;
    // 1: contacts alone join the body to other moving bodies (no joint, no action), so its contact group may be
    // judged as one body. Written with movesAlone.
    hkUint8 leansOnContacts;
    hkVector4 linearVelocity;  // world axes (m/s)
    hkVector4 angularVelocity; // the record's frame (rad/s)
    hkVector4 invMasses;       // x, y, z: inverse principal inertia; w: inverse mass (1/kg)
    // From the solver's gravity pass on, these two hold the summed linear and angular velocities of the solver steps,
    // the second column of worldToLocal the linear velocity the record had when the solve began, and the third, in a
    // record that moves alone, the linear velocity the slow-body check has taken from it since. In a contact group's
    // first record the third column holds the momentum the group gained by the last judgement (x, y, z; w: the mass
    // gravity pulls on, weighed by the gravity factors), and the unused w of the second the sum of the lengths of
    // the momenta its records gained across gravity.
    hkVector4 centerOfMass; // world (m)
    hkRotation worldToLocal;

    hkVector4& getSumLinearVelocity() { return centerOfMass; }
    const hkVector4& getSumLinearVelocity() const { return centerOfMass; }
    hkVector4& getSumAngularVelocity() { return worldToLocal.getColumn(0); }
    const hkVector4& getSumAngularVelocity() const { return worldToLocal.getColumn(0); }
    hkVector4& getStartLinearVelocity() { return worldToLocal.getColumn(1); }
    const hkVector4& getStartLinearVelocity() const { return worldToLocal.getColumn(1); }
    hkVector4& getSlowedLinearVelocity() { return worldToLocal.getColumn(2); }
    const hkVector4& getSlowedLinearVelocity() const { return worldToLocal.getColumn(2); }
    hkReal& getGroupSpread() { return worldToLocal.getColumn(1)(3); }
    hkReal getGroupSpread() const { return worldToLocal.getColumn(1)(3); }
    hkVector4& getGroupGain() { return worldToLocal.getColumn(2); }
    const hkVector4& getGroupGain() const { return worldToLocal.getColumn(2); }

    static constexpr hkUint16 NO_CONTACT_GROUP = 0xFFFF;
};

static_assert(sizeof(hkpVelocityAccumulator) == 128);
static_assert(offsetof(hkpVelocityAccumulator, type) == 0 && offsetof(hkpVelocityAccumulator, deactivationClass) == 4);
static_assert(offsetof(hkpVelocityAccumulator, gravityFactor) == 8);
static_assert(offsetof(hkpVelocityAccumulator, linearVelocity) == 16);
static_assert(offsetof(hkpVelocityAccumulator, angularVelocity) == 32);
static_assert(offsetof(hkpVelocityAccumulator, invMasses) == 48);
static_assert(offsetof(hkpVelocityAccumulator, centerOfMass) == 64);
static_assert(offsetof(hkpVelocityAccumulator, worldToLocal) == 80);
// In the padding before linearVelocity.
static_assert(offsetof(hkpVelocityAccumulator, movesAlone) == 12 && offsetof(hkpVelocityAccumulator, swingsFree) == 13);
static_assert(offsetof(hkpVelocityAccumulator, bodyFrame) == 14 &&
              offsetof(hkpVelocityAccumulator, leansOnContacts) == 15);
static_assert(offsetof(hkpVelocityAccumulator, drivenTogether) == 1 &&
              offsetof(hkpVelocityAccumulator, contactGroup) == 2);
