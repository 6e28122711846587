#pragma once
// The row along which a joint's soft linear row pushes once the joint's rigid rows have taken up their share. A row's
// own Jacobian J counts every way the bodies could give way to its push, turning included; where the joint's rigid
// rows hold those ways, a push along J first spins the bodies and the rigid rows then have to take that spin out
// again, walk by walk and softly, which loses or gains the push's energy. Pushing along what the held motions leave
// free moves the bodies at once as the converged joint would (a box on a slider only slides, however long the lever
// to the slider's pivot), and the row meets the mass that really gives way to it.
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

// A linear row's Jacobian in the solver's layout: the linear part (world; A takes it, B its negative) and each
// body's angular part in its principal frame.
struct hkpJointFreeRow {
    hkVector4 linear;
    hkVector4 angularA;
    hkVector4 angularB;
    hkReal invMass; // J M^-1 J^T of this row
};

// The row along `axis` at `pivot` less its parts along the held motions in the bodies' inverse-mass metric, so a push
// along it changes no held motion: the row's relative velocity reads as the row's own wherever the held motions are
// at rest. Its inverse mass is never above the row's own; a row the held motions hold entirely comes back whole.
hkpJointFreeRow hkpJointFreeLinearRow(const hkVector4& axis, const hkVector4& pivot, const hkpJointHeldMotions& held,
                                      const hkpSolverStepInput& input);
