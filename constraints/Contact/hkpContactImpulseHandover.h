#pragma once
// A body's corner that slides from one triangle of a mesh onto the next leaves the first triangle's point and is
// held by a new point of the next one, at the same place. The pair's friction is bounded by the last step's normal
// impulses of its points, and a new point has none: without a handover the friction would lapse for a step at every
// crossing. The manager records the points its pair loses and gains in one collide pass; at the end of the pass a
// gained point where a lost one has come to, along the same normal, takes that point's impulse, and the penetration
// the lost point was allowed with the error the solver left it: a new point would start by allowing whatever depth
// the corner has, and a body crossing triangles at every few steps would sink and tip by its leading corners.
// A rounded body rolling or sliding onto the next triangle keeps the first triangle's point for a while, moved to the
// shared edge and leaning off: the new point under the body takes its impulse over in the same way.
#include "Collide/Agent/hkpContactMgr.h"

class hkpEntity;
struct hkpContactPointPropertiesEntry;
class hkpSimpleContactConstraintData;

class hkpContactImpulseHandover {
public:
    // Lists kept from another pass (one that ended with no points to process) are dropped first.
    void pointAdded(hkReal passStamp, hkContactPointId id);
    // Call before the point leaves the data; points gained in this same pass hand nothing on. The point was last
    // placed at the step's start, and has since moved with the body whose feature it is, a or b.
    void pointRemoved(hkReal passStamp, hkContactPointId id, hkpSimpleContactConstraintData& data, const hkpEntity& a,
                      const hkpEntity& b);
    // Call before the pass's records are written over the held points: a held point that has come off its place
    // (apart now, along another normal) is offered to the points the pass gained.
    void pointsWritten(hkReal passStamp, const hkpProcessCollisionOutput& output, hkpSimpleContactConstraintData& data,
                       const hkpEntity& a, const hkpEntity& b);
    // The end of the pair's pass: hands the impulses on and empties the lists.
    void endPass(hkpSimpleContactConstraintData& data);

private:
    static constexpr int MAX_POINTS = 4;
    struct Lost {
        hkContactPointId heldId; // a held point that came off gives its impulse up; invalid for a removed point
        hkReal positionWithA[3];
        hkReal positionWithCentreOfA[3];
        hkReal positionWithCentreOfB[3];
        hkReal positionWithB[3];
        hkReal normal[3];
        hkReal impulse;
        hkReal allowedPenetration;
        hkReal solverError;
    };
    void startPass(hkReal passStamp);
    void keep(hkContactPointId heldId, const hkContactPoint& point, const hkpContactPointPropertiesEntry& properties,
              const hkpEntity& a, const hkpEntity& b);

    Lost m_lost[MAX_POINTS];
    hkContactPointId m_gained[MAX_POINTS];
    hkUint8 m_numLost = 0;
    hkUint8 m_numGained = 0;
    hkReal m_passStamp = -1.0f;
};
