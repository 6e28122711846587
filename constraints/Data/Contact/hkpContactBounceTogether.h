#pragma once
// The bounce of a body that meets another at several points at once (a box landing flat on its face). One impulse per
// point, one point after the other, gives the first point all of the bounce and tips the body, which then leaves
// spinning and slower than its restitution; these impulses are solved together instead.
#include "Collide/Agent/hkContactPoint.h"

class hkpEntity;
class hkpVelocityAccumulator;

struct hkpContactBounce {
    const hkContactPoint* point;
    hkReal separatingVelocity; // (m/s) the speed along the normal the point is to part at, at least
    hkReal maxImpulse;         // (N s)
    bool maxImpulseReached;    // out: the point's impulse was held to maxImpulse
};

// Normal impulses alone, none pulling, at every point of one pair until each parts at its speed or pushes no more;
// friction stays with the solver's rows. A few points are solved exactly, many by passes that stop at a tolerance. Both
// solver records, and the motions of bodies that are not fixed, take the new velocities.
void hkpBounceContactPointsTogether(hkpContactBounce* bounces, int count, hkpEntity* entityA, hkpEntity* entityB,
                                    hkpVelocityAccumulator& recordA, hkpVelocityAccumulator& recordB);
