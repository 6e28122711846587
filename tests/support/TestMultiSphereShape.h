#pragma once
// The multi-sphere shape a user would bring: a list of spheres (centre xyz, radius in w), nothing else. No code of
// the engine builds one, so the tests of the agents that meet it bring their own.
#include "Collide/Shape/Misc/MultiSphere/hkpMultiSphereShape.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <utility>
#include <vector>

class TestMultiSphereShape : public hkpMultiSphereShape {
public:
    explicit TestMultiSphereShape(std::vector<hkVector4> s) : spheres(std::move(s)) {}
    int getNumSpheres() const override { return int(spheres.size()); }
    const hkVector4* getSpheres() const override { return spheres.data(); }
    void getAabb(const hkTransform&, hkReal, hkAabb& out) const override {
        out.min.setAll(-100.0f);
        out.max.setAll(100.0f);
    }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}

    std::vector<hkVector4> spheres;
};
