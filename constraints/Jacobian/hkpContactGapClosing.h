#pragma once
// How a contact row takes an open gap: the builder writes it into the row's target and the export reads it back.
#include "Common/Base/Types/hkBaseTypes.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

// Whether a contact's open gap is taken at the gap factor below: only a contact's lone point, written under its own
// header, between a body that no other row joins to a moving body and a fixed or keyframed one. Where several rows
// share a body and a pass solves them one after the other, a target that closes the whole gap overshoots and the rows
// kick the bodies back apart: a dead box landing flat on four points would hop, a ring of spheres meeting at once
// would be thrown off its momentum.
inline bool hkpContactGapClosesFully(const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b) {
    const bool fixedA = a.invMasses(3) == 0.0f;
    const bool fixedB = b.invMasses(3) == 0.0f;
    return (fixedA && !fixedB && b.movesAlone) || (fixedB && !fixedA && a.movesAlone);
}

// The factor (1/s) that turns a point's open gap (m) into its row's target velocity. The velocity pass carries a
// share tau / damping of each sub-step's motion into the velocity the rows see, so a gap taken at the error factor
// (that share per sub-step) closes by only that share of what is left in each sub-step and the bodies stop short of
// touching: a third of the gap at tau 0.25, damping 0.95 and 4 steps. An open gap is free travel, not an error to
// ease out: the factor is raised so that the sub-steps together close it exactly, and never further.
inline hkReal hkpContactGapClosingFactor(hkReal tauOverDamping, int numSteps, hkReal subStepInvDeltaTime) {
    if (!(tauOverDamping > 0.0f && tauOverDamping < 1.0f) || numSteps < 1)
        return tauOverDamping * subStepInvDeltaTime;
    hkReal left = 1.0f;
    for (int s = 0; s < numSteps; ++s)
        left *= 1.0f - tauOverDamping;
    return subStepInvDeltaTime * tauOverDamping / (1.0f - left);
}
