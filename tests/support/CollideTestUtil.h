#pragma once
// Shared helpers of the collision tests: rays, a collector that records what it gets, and a body chain.
#include "support/BaseTestContext.h"
#include "support/MathTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Shape/hkpShape.h"

#include <vector>

inline hkpShapeRayInput makeRay(const hkVector4& from, const hkVector4& to) {
    hkpShapeRayInput ray;
    ray.from = from;
    ray.to = to;
    return ray;
}

// A fresh hit record that accepts hits up to the given fraction.
inline hkpRayHit hitUpTo(hkReal fraction) {
    hkpRayHit hit;
    hit.hitFraction = fraction;
    return hit;
}

class RecordingRayHitCollector : public hkpRayHitCollector {
public:
    struct Entry {
        const hkpCdBody* body;
        hkpRayHit hit;
    };
    void addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) override { entries.push_back({&cdBody, hit}); }
    std::vector<Entry> entries;
};

// A shape of any type with no geometry, for types no shape class offers yet: an empty box, never hit.
class TypedStandInShape : public hkpShape {
public:
    explicit TypedStandInShape(hkpShapeType t) : hkpShape(t) {}
    void getAabb(const hkTransform&, hkReal, hkAabb& out) const override { out = hkAabb(); }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
};
