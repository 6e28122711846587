#pragma once
// Casts one ray through a MOPP code front to back and against each child whose terminal it reaches; a hit found
// early shortens the ray for everything after it. Children are cast with the caller's ray in the collection's
// space.
#include "Collide/Mopp/Machine/hkpMoppSegmentVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppVisitedKeys.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

class hkpCdBody;
class hkpRayHitCollector;
class hkpShapeContainer;
struct hkpRayHit;

class hkpMoppLongRayVirtualMachine : public hkpMoppSegmentVirtualMachine {
public:
    hkpMoppLongRayVirtualMachine();

    // The nearest hit into hit, its collection key at hit.shapeKeyIndex; true when some child was hit. A null
    // container casts nothing.
    hkBool castRayForHit(const hkpShapeContainer* container, const hkpMoppCodeRecord& code,
                         const hkpShapeRayInput& input, hkpRayHit& hit);
    // Every child the ray reaches is cast into the collector, as a body under parent, once however many leaves hold
    // it.
    void castRayToCollector(const hkpShapeContainer* container, const hkpMoppCodeRecord& code,
                            const hkpShapeRayInput& input, const hkpCdBody& parent, hkpRayHitCollector& collector);

private:
    bool shorten(const PathState& state, Segment& segment) override;
    void hitChild(hkpShapeKey key) override;

    hkpShapeRayInput rayInput;
    bool hit = false;
    // The early-out fraction: the best hit so far, or the collector's bound.
    hkReal hitFraction = 1.0f;
    hkpRayHit* result = nullptr;
    hkpRayHitCollector* collector = nullptr;
    const hkpCdBody* parentBody = nullptr;
    const hkpShapeContainer* container = nullptr;
    // The children cast into the collector so far; the nearest hit needs none (a repeat cannot beat itself).
    hkpMoppVisitedKeys* castKeys = nullptr;
};
