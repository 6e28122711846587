#pragma once
// The inverse mass a joint leaves free along one of its soft rows. A row's own inverse mass J M^-1 J^T counts every
// way the bodies could give way to its push, turning included; where the joint's rigid rows hold those ways, the row
// meets the larger mass that remains (a box on a slider can only slide, however long the lever to the slider's
// pivot). A soft row that judges how hard it may push by its own inverse mass would push far too gently.
#include "Common/Base/Math/Matrix/hkTransform.h"

struct hkpConstraintAtom;
struct hkpSolverStepInput;

// The relative motions a joint's rigid rows hold, as directions of (relative velocity at the pivot, relative angular
// velocity) in world space: a rigid linear row gives (axis, 0), a rigid angular row (0, axis).
struct hkpJointHeldMotions {
    static constexpr int MAX = 6;
    hkVector4 linear[MAX];
    hkVector4 angular[MAX];
    int count = 0;
};

// The rigid linear and angular rows that follow `atom` in the list up to `end`, in the working frames, which no frame
// atom may change on the way (the scan stops at one). Other atoms hold nothing.
hkpJointHeldMotions hkpFindJointHeldMotions(const hkpConstraintAtom* atom, const void* end, const hkTransform& frameA,
                                            const hkTransform& frameB);

// The inverse mass the bodies of `input` show along the relative motion (linear, angular) at `pivot` once the held
// motions are kept at rest: the row's own inverse mass less what the held motions take up. Never above the row's own,
// never below 0.
hkReal hkpJointFreeInvMass(const hkVector4& linear, const hkVector4& angular, const hkVector4& pivot,
                           const hkpJointHeldMotions& held, const hkpSolverStepInput& input);
