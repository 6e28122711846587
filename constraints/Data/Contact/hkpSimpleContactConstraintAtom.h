#pragma once
// The atom of a contact constraint: a 48-byte header, then numReservedContactPoints contact points of 32 bytes, then
// one properties entry per reserved point, contactPointPropertiesStriding bytes apart. The whole block is a format
// (the contact data keeps it in one allocation and the narrow phase writes into it), so every offset is asserted.
#include "Collide/Agent/hkContactPoint.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <cstddef>

// How the solver treats one contact point: the friction and maximum impulse are codes of the 8-bit float table.
struct hkContactPointMaterial {
    enum FlagEnum : hkUint8 {
        CONTACT_IS_NEW_AND_POTENTIAL = 1,
        CONTACT_USES_SOLVER_PATH2 = 2, // solved together with the point before it
        CONTACT_BREAKOFF_OBJECT_ID = 4,
    };
    hkUint32 userData;
    hkUint8 friction;    // code of the friction coefficient
    hkUint8 restitution; // restitution x 128
    hkUint8 maxImpulse;  // code of the maximum impulse (N s); 0: no maximum
    hkUint8 flags;       // FlagEnum bits
};

// A contact point's properties entry. It starts with the point's solver result, so a contact's header names the
// entries as its results (stride: the atom's striding); numUserDatasForBodyA + numUserDatasForBodyB 32-bit user
// data words follow it.
struct hkpContactPointPropertiesEntry {
    hkpSolverResult result; // impulse applied, and the internal value of the last solve
    hkContactPointMaterial material;
    hkReal allowedPenetration; // (m) kept negative by the contact builder

    hkUint32* getUserData() { return reinterpret_cast<hkUint32*>(this + 1); }
};

// The contact's friction state, kept across steps.
struct alignas(16) hkpSimpleContactConstraintDataInfo {
    enum : hkUint16 { FLAG_MEASURE_FRICTION_RADIUS = 4 };
    hkUint16 flags;
    hkUint16 index; // the reference axis of the friction frame, 0 to 2
    // 0 friction radius (m); 1, 2 impulse and drift along the second tangent; 3, 4 along the first; 5, 6 about the
    // normal. Stored as 32-bit words in the reflection record.
    hkReal data[7];
};

struct alignas(16) hkpSimpleContactConstraintAtom : hkpConstraintAtom {
    hkpSimpleContactConstraintAtom() : hkpConstraintAtom(TYPE_CONTACT) {}

    hkUint16 sizeOfAllAtoms = 0;
    hkUint16 numContactPoints = 0; // the first points in use
    hkUint16 numReservedContactPoints = 0;
    hkUint8 numUserDatasForBodyA = 0;
    hkUint8 numUserDatasForBodyB = 0;
    hkUint8 contactPointPropertiesStriding = sizeof(hkpContactPointPropertiesEntry); // bytes between properties entries
    hkUint16 maxNumContactPoints = 0;
    hkpSimpleContactConstraintDataInfo info{};

    hkContactPoint* getContactPoints() { return reinterpret_cast<hkContactPoint*>(this + 1); }
    const hkContactPoint* getContactPoints() const { return reinterpret_cast<const hkContactPoint*>(this + 1); }
    hkUint8* getContactPointPropertiesStream() {
        return reinterpret_cast<hkUint8*>(getContactPoints() + numReservedContactPoints);
    }
    const hkUint8* getContactPointPropertiesStream() const {
        return reinterpret_cast<const hkUint8*>(getContactPoints() + numReservedContactPoints);
    }
    hkpContactPointPropertiesEntry* getContactPointProperties(int i) {
        return reinterpret_cast<hkpContactPointPropertiesEntry*>(getContactPointPropertiesStream() +
                                                                 i * contactPointPropertiesStriding);
    }
    const hkpContactPointPropertiesEntry* getContactPointProperties(int i) const {
        return reinterpret_cast<const hkpContactPointPropertiesEntry*>(getContactPointPropertiesStream() +
                                                                       i * contactPointPropertiesStriding);
    }
    // Bytes per properties entry with the given user data words.
    static constexpr int propertiesStriding(int numUserDatasA, int numUserDatasB) {
        return 4 * (numUserDatasA + numUserDatasB) + int(sizeof(hkpContactPointPropertiesEntry));
    }
};

static_assert(sizeof(hkContactPointMaterial) == 8 && offsetof(hkContactPointMaterial, friction) == 4);
static_assert(offsetof(hkContactPointMaterial, restitution) == 5 && offsetof(hkContactPointMaterial, maxImpulse) == 6);
static_assert(offsetof(hkContactPointMaterial, flags) == 7);
static_assert(sizeof(hkpContactPointPropertiesEntry) == 20 && offsetof(hkpContactPointPropertiesEntry, material) == 8);
static_assert(offsetof(hkpContactPointPropertiesEntry, allowedPenetration) == 16);
static_assert(sizeof(hkpSimpleContactConstraintDataInfo) == 32 &&
              offsetof(hkpSimpleContactConstraintDataInfo, index) == 2);
static_assert(offsetof(hkpSimpleContactConstraintDataInfo, data) == 4);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(hkpSimpleContactConstraintAtom) == 48);
static_assert(offsetof(hkpSimpleContactConstraintAtom, sizeOfAllAtoms) == 2);
static_assert(offsetof(hkpSimpleContactConstraintAtom, numContactPoints) == 4);
static_assert(offsetof(hkpSimpleContactConstraintAtom, numReservedContactPoints) == 6);
static_assert(offsetof(hkpSimpleContactConstraintAtom, numUserDatasForBodyA) == 8);
static_assert(offsetof(hkpSimpleContactConstraintAtom, numUserDatasForBodyB) == 9);
static_assert(offsetof(hkpSimpleContactConstraintAtom, contactPointPropertiesStriding) == 10);
static_assert(offsetof(hkpSimpleContactConstraintAtom, maxNumContactPoints) == 12);
static_assert(offsetof(hkpSimpleContactConstraintAtom, info) == 16);
#pragma GCC diagnostic pop
