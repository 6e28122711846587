#pragma once
// A ragdoll joint about `down` (twist) and `x` (planes) with its cone, twist and plane limits all set and friction
// on, so that every limit row it can build is built.
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"

inline hkpRagdollConstraintData* makeLimitedRagdoll(const hkTransform& a, const hkTransform& b, const hkVector4& pivot,
                                                    const hkVector4& down, const hkVector4& x) {
    auto* d = new hkpRagdollConstraintData();
    d->setInWorldSpace(a, b, pivot, down, x);
    d->atoms.coneLimit.maxAngle = 0.5f;
    d->atoms.twistLimit.minAngle = -0.3f;
    d->atoms.twistLimit.maxAngle = 0.2f;
    d->atoms.planesLimit.minAngle = -0.4f;
    d->atoms.planesLimit.maxAngle = 0.3f;
    d->setMaxFrictionTorque(0.5f);
    return d;
}
