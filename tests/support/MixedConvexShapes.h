#pragma once
// Random convex shapes for query tests: spheres, boxes and hulls in turn.
#include "support/MathTestUtil.h"
#include "support/RandomHull.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

// Shape i of a mixed set: a sphere, a box or a hull of 6 to 12 points, by i modulo 3; sizes up to about 3 m.
inline hkpShape* makeMixedConvexShape(MathRandom& random, int i) {
    switch (i % 3) {
    case 0:
        return new hkpSphereShape(random.real(0.3f, 3.0f));
    case 1:
        return new hkpBoxShape(hkVector4(random.real(0.2f, 3.0f), random.real(0.2f, 3.0f), random.real(0.2f, 3.0f)),
                               0.0f);
    default: {
        const RandomHull hull = makeRandomHull(random, 6 + i % 7);
        hkArray<hkVector4> planes;
        const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(hull.points.data()),
                                                               int(hull.points.size()), int(sizeof(hkVector4))};
        return new hkpConvexVerticesShape(vertices, hull.planesInto(planes), 0.0f);
    }
    }
}

