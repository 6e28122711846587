// A ray or direction with NaN or infinite coordinates (a body that blew up) must miss and leave the hit untouched,
// never produce a hit at a NaN fraction.
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

#include <limits>

namespace {

class NonFiniteRayTest : public BaseTestContext {};

TEST_F(NonFiniteRayTest, RaysWithNaNOrInfinityMiss) {
    const hkReal nan = std::numeric_limits<hkReal>::quiet_NaN();
    const hkReal inf = std::numeric_limits<hkReal>::infinity();
    const std::vector<hkVector4> cubeCorners = {hkVector4(-1, -1, -1), hkVector4(1, -1, -1), hkVector4(-1, 1, -1),
                                                hkVector4(1, 1, -1),   hkVector4(-1, -1, 1), hkVector4(1, -1, 1),
                                                hkVector4(-1, 1, 1),   hkVector4(1, 1, 1)};
    // The six faces of the same cube. A plane holds its normal and an offset, so (1, 0, 0, -1) is
    // the face x = 1.
    hkArray<hkVector4> planes;
    for (const hkVector4& p : {hkVector4(1, 0, 0, -1), hkVector4(-1, 0, 0, -1), hkVector4(0, 1, 0, -1),
                               hkVector4(0, -1, 0, -1), hkVector4(0, 0, 1, -1), hkVector4(0, 0, -1, -1)})
        planes.pushBack(p);
    const hkpSphereShape sphere(1.0f);
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.1f);
    const hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(10, 10, 10));
    // The corners are passed as plain floats with a stride of one hkVector4, so the fourth
    // component of each corner is stepped over.
    const hkpConvexVerticesShape cube(
        {reinterpret_cast<const hkReal*>(cubeCorners.data()), int(cubeCorners.size()), int(sizeof(hkVector4))}, planes,
        0.0f);
    const hkpShape* shapes[] = {&sphere, &box, &plane, &cube};

    // The bad value sits in the start, in the end, in all coordinates, or is infinite at either
    // end. In the first ray y still runs properly from 5 to -5, so a test that looked at y alone
    // would find a crossing of the plane at 0.5.
    const hkpShapeRayInput rays[] = {
        makeRay(hkVector4(0, 5, nan), hkVector4(0, -5, 0)), makeRay(hkVector4(0, 5, 0), hkVector4(nan, -5, 0)),
        makeRay(hkVector4(nan, nan, nan), hkVector4(nan, nan, nan)), makeRay(hkVector4(0, inf, 0), hkVector4(0, -5, 0)),
        makeRay(hkVector4(0, 5, 0), hkVector4(0, -inf, 0))};
    for (const hkpShape* shape : shapes) {
        for (const hkpShapeRayInput& ray : rays) {
            hkpRayHit hit;
            EXPECT_FALSE(shape->castRay(ray, hit)) << hkpGetShapeTypeName(shape->getType());
            // A NaN fraction fails this comparison too, since NaN equals nothing, so the check
            // also catches a hit record spoiled by a miss.
            EXPECT_EQ(hit.hitFraction, 1.0f);
        }
    }

    hkpRayBundleInput bundle;
    // Each vector holds one coordinate of four rays, so every ray has its own fault: a NaN start,
    // an infinite start, a NaN end and an infinite end. None of the four bits may come back set.
    for (int k = 0; k < 3; k++) {
        bundle.from[k] = hkVector4(nan, inf, 0, 5);
        bundle.to[k] = hkVector4(0, 0, nan, -inf);
    }
    hkpRayHit hits[4];
    EXPECT_EQ(sphere.castRayBundle(bundle, hits, 15), 0);

    // A support search along a NaN direction still answers with a real vertex.
    hkVector4 v;
    // Comparisons with NaN are false, so a search for the largest projection could end without
    // choosing a vertex. The answer must still carry one of the ids 0 to 7 and finite coordinates.
    cube.getSupportingVertex(hkVector4(nan, 1, 0), v);
    EXPECT_LT(hkpGetVertexId(v), 8);
    EXPECT_TRUE(v.isOk3());
}

} // namespace
