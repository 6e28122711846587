#pragma once
// What the response modifiers of a constraint do around a single-contact response outside the solver: the begin
// hooks change the bodies or velocities the response sees (head of the chain first), the end hooks undo or blend
// (tail first). What a begin hook keeps for its end hook lives in the caller's scratch, one per response, so
// responses on several threads never share it.
#include "constraints/Response/hkpSingleContactResponse.h"

struct hkpConstraintAtom;
class hkContactPoint;

struct hkpResponseModifierScratch {
    // Soft contacts of one chain that keep their velocities; a chain the set-utilities build holds one.
    static constexpr int MAX_SOFT_CONTACTS = 4;
    hkpSingleContactVelocity savedVelocities[MAX_SOFT_CONTACTS][2]; // body A's, then body B's
};

// `chain` is the head of the instance's modifier chain (null or a non-modifier: no hooks).
void hkpResponseModifierBeginHooks(const hkpConstraintAtom* chain, const hkContactPoint& point,
                                   hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
                                   hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB,
                                   hkpResponseModifierScratch& scratch);
void hkpResponseModifierEndHooks(const hkpConstraintAtom* chain, const hkContactPoint& point, hkReal impulse,
                                 hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
                                 hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB,
                                 const hkpResponseModifierScratch& scratch);
