/*
 * Checks the convex vertices shape, which keeps its points in transposed blocks of four and its
 * face planes in a separate list. Support, bounds and spheres come from the points and ray casts
 * from the planes, so the tests can give one without the other and check that changes to the shape
 * keep the two in step. Hand-worked cases fix the ids, ties, empty input and plane order. Random
 * hulls are compared with brute-force answers. Shapes made by the helpers come with one reference,
 * which each test gives back, while those built over caller storage live on the stack.
 */
#include "support/CollideTestUtil.h"
#include "support/RandomHull.h"

#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

class ConvexVerticesShapeTest : public BaseTestContext {
protected:
    // A shape over the points, with the given planes.
    static hkpConvexVerticesShape* make(const std::vector<hkVector4>& points, const hkArray<hkVector4>& planes,
                                        hkReal radius = 0.0f) {
        // The points are read as plain floats with a stride in bytes, so the w of each hkVector4
        // is stepped over.
        const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(points.data()),
                                                               int(points.size()), int(sizeof(hkVector4))};
        return new hkpConvexVerticesShape(vertices, planes, radius);
    }

    // The cube [-1, 1]^3 with its six face planes in the order +x, -x, +y, -y, +z, -z.
    static hkpConvexVerticesShape* makeCube(hkReal radius = 0.0f) {
        std::vector<hkVector4> corners;
        // Bit 0 of c picks the sign of x, bit 1 of y and bit 2 of z, so corner 5 is (1, -1, 1).
        // The face lists further down count on this numbering.
        for (int c = 0; c < 8; c++)
            corners.push_back(hkVector4((c & 1) ? 1 : -1, (c & 2) ? 1 : -1, (c & 4) ? 1 : -1));
        hkArray<hkVector4> planes;
        for (int k = 0; k < 3; k++) {
            for (hkReal s : {1.0f, -1.0f}) {
                hkVector4 n = hkVector4::getZero();
                n(k) = s;
                // A point p is on the plane when n.p + w is 0 and inside when it is negative. Each
                // face lies one unit from the origin, hence -1.
                n(3) = -1.0f;
                planes.pushBack(n);
            }
        }
        return make(corners, planes, radius);
    }

    static hkVector4 support(const hkpConvexVerticesShape& shape, const hkVector4& direction) {
        hkVector4 v;
        shape.getSupportingVertex(direction, v);
        return v;
    }
};

TEST_F(ConvexVerticesShapeTest, FiveVerticesFillTwoBlocksAndThePaddingRepeatsTheLast) {
    const std::vector<hkVector4> points = {hkVector4(1, 0, 0), hkVector4(0, 1, 0), hkVector4(0, 0, 1),
                                           hkVector4(-1, 0, 0), hkVector4(0, -2, 0)};
    hkArray<hkVector4> noPlanes;
    hkpConvexVerticesShape* shape = make(points, noPlanes, 0.1f);
    // Five points need (5 + 3) / 4 = 2 blocks. Lanes 1 to 3 of the second repeat vertex 4, while
    // the counts still say 5.
    ASSERT_EQ(shape->transposedVertices.getSize(), 2);
    EXPECT_EQ(shape->getNumVertices(), 5);
    EXPECT_EQ(shape->getNumCollisionSpheres(), 5);
    for (int lane = 1; lane < 4; lane++) {
        EXPECT_EQ(shape->transposedVertices[1].x(lane), 0.0f);
        EXPECT_EQ(shape->transposedVertices[1].y(lane), -2.0f);
    }

    // Vertex 4 is furthest down: all four lanes of block 1 tie, and the highest lane answers.
    const hkVector4 v = support(*shape, hkVector4(0, -1, 0));
    expectVectorNear(v, hkVector4(0, -2, 0), 0.0f);
    // An id is 4 * block + lane, here 4 * 1 + 3 = 7. Support can therefore return an id that is
    // not below getNumVertices().
    EXPECT_EQ(std::bit_cast<hkUint32>(v(3)), 0x3F000007u);
    const hkpVertexId ids[2] = {7, 1};
    hkVector4 converted[2];
    shape->convertVertexIdsToVertices(ids, 2, converted);
    // The padded id 7 has to convert back to the very vector that support returned, w included.
    expectVectorNear(converted[0], v, 0.0f, 4);
    expectVectorNear(converted[1], hkVector4(0, 1, 0), 0.0f);
    EXPECT_EQ(hkpGetVertexId(converted[1]), 1);

    hkVector4 spheres[5];
    shape->getCollisionSpheres(spheres);
    expectVectorNear(spheres[4], hkVector4(0, -2, 0, 0.1f), 0.0f, 4);
    hkVector4 first;
    shape->getFirstVertex(first);
    // The first vertex comes with a w of 0 and not with an id.
    expectVectorNear(first, hkVector4(1, 0, 0, 0), 0.0f, 4);
    hkVector4 centre;
    shape->getCentre(centre);
    // The middle of the bounding box and not the mean of the points: y runs from -2 to 1, so its
    // middle is -0.5.
    expectVectorNear(centre, hkVector4(0, -0.5f, 0.5f, 0), 0.0f, 4);
    // The furthest vertex gives 2 and the radius adds 0.1.
    EXPECT_FLOAT_EQ(shape->getMaximumProjection(hkVector4(0, -1, 0)), 2.1f);
    shape->removeReference();
}

TEST_F(ConvexVerticesShapeTest, TiesGoToTheHigherLaneInABlockAndToTheEarlierBlock) {
    // Vertices 1 and 2 share block 0 and the largest x; vertex 6 in block 1 ties with them too.
    const std::vector<hkVector4> points = {hkVector4(0, 0, 0), hkVector4(3, 1, 0), hkVector4(3, -1, 0),
                                           hkVector4(0, 5, 0), hkVector4(1, 0, 0), hkVector4(2, 0, 0),
                                           hkVector4(3, 0, 7), hkVector4(0, 0, 0)};
    hkArray<hkVector4> noPlanes;
    hkpConvexVerticesShape* shape = make(points, noPlanes);
    // Vertices 1, 2 and 6 all reach x = 3. Within block 0 lane 2 beats lane 1, and block 1 would
    // need a larger value, not an equal one, to take over.
    EXPECT_EQ(hkpGetVertexId(support(*shape, hkVector4(1, 0, 0))), 2);
    EXPECT_EQ(hkpGetVertexId(support(*shape, hkVector4(0, 0, 1))), 6);
    EXPECT_EQ(hkpGetVertexId(support(*shape, hkVector4(0, 1, 0))), 3);
    shape->removeReference();
}

TEST_F(ConvexVerticesShapeTest, NoVerticesIsReportedAndLeavesAPointAtTheOrigin) {
    hkArray<hkVector4> planes;
    planes.pushBack(hkVector4(1, 0, 0, -1));
    hkpConvexVerticesShape* shape = make({}, planes, 0.5f);
    // Construction reports one error and still yields a usable shape; the queries below must work
    // on it without adding to the reports.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    EXPECT_EQ(shape->getNumVertices(), 0);
    EXPECT_EQ(shape->getNumCollisionSpheres(), 0);

    // The origin fills all four lanes of the one block; the highest lane answers, as for any padding.
    const hkVector4 v = support(*shape, hkVector4(-1, 2, 3));
    expectVectorNear(v, hkVector4(0, 0, 0), 0.0f);
    EXPECT_EQ(hkpGetVertexId(v), 3);
    const hkpVertexId id = 3;
    hkVector4 converted;
    shape->convertVertexIdsToVertices(&id, 1, &converted);
    expectVectorNear(converted, v, 0.0f, 4);
    hkVector4 first;
    shape->getFirstVertex(first);
    expectVectorNear(first, hkVector4(0, 0, 0, 0), 0.0f, 4);
    hkAabb box;
    hkTransform t = hkTransform::getIdentity();
    t.m_translation = hkVector4(1, 2, 3);
    shape->getAabb(t, 0.0f, box);
    // A single point moved to (1, 2, 3) and grown by the radius of 0.5 on each side.
    expectVectorNear(box.min, hkVector4(0.5f, 1.5f, 2.5f), 0.0f);
    expectVectorNear(box.max, hkVector4(1.5f, 2.5f, 3.5f), 0.0f);
    hkArray<hkVector4> vertices;
    shape->getVertices(vertices);
    // The origin that fills the block is not handed out as a vertex.
    EXPECT_EQ(vertices.getSize(), 0);
    shape->applyUniformScale(2.0f);
    EXPECT_EQ(reports().size(), 1u);
    shape->removeReference();

    // The same over caller storage without vertices.
    hkpConvexVerticesShape external(nullptr, 0, nullptr, 0, hkAabb(hkVector4(0, 0, 0), hkVector4(0, 0, 0)), 0.0f);
    // Reports add up within the test, so the second empty shape brings the count to 2.
    EXPECT_EQ(reports().size(), 2u);
    EXPECT_EQ(hkpGetVertexId(support(external, hkVector4(1, 0, 0))), 3);
}

TEST_F(ConvexVerticesShapeTest, RayCastsAgainstTheFacePlanes) {
    // The radius is there to show that ray casts ignore it: the first case hits at (5 - 1) / 10 =
    // 0.4, where a face moved out to 1.25 would give 0.375.
    hkpConvexVerticesShape* cube = makeCube(0.25f);
    struct Case {
        const char* name;
        hkVector4 from;
        hkVector4 to;
        bool hits;
        hkReal fraction;
        hkVector4 normal;
    };
    // Touching a face counts differently at the two ends of a ray: starting on it and going inward
    // hits at 0, while ending exactly on it misses. The normal comes back with the plane's own w,
    // so all four lanes are compared.
    const Case cases[] = {
        {"across, from +x", hkVector4(5, 0, 0), hkVector4(-5, 0, 0), true, 0.4f, hkVector4(1, 0, 0, -1)},
        {"across, from -z", hkVector4(0.5f, 0.5f, -3), hkVector4(0.5f, 0.5f, 1), true, 0.5f, hkVector4(0, 0, -1, -1)},
        {"from inside", hkVector4(0, 0, 0), hkVector4(5, 0, 0), false, 0, {}},
        {"ending on a face", hkVector4(3, 0, 0), hkVector4(1, 0, 0), false, 0, {}},
        {"from a face, inward", hkVector4(1, 0.5f, 0), hkVector4(-3, 0.5f, 0), true, 0.0f, hkVector4(1, 0, 0, -1)},
        {"passing beside", hkVector4(5, 2, 0), hkVector4(-5, 2, 0), false, 0, {}},
        {"stopping short", hkVector4(5, 0, 0), hkVector4(2, 0, 0), false, 0, {}},
    };
    for (const Case& c : cases) {
        hkpRayHit hit;
        ASSERT_EQ(cube->castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_FLOAT_EQ(hit.hitFraction, c.fraction) << c.name;
            expectVectorNear(hit.normal, c.normal, 0.0f, 4);
        }
    }
    hkpRayHit held = hitUpTo(0.3f);
    // The face is met at 0.4, beyond the 0.3 already held, so the cast must refuse it and keep the
    // held value.
    EXPECT_FALSE(cube->castRay(makeRay(hkVector4(5, 0, 0), hkVector4(-5, 0, 0)), held));
    EXPECT_EQ(held.hitFraction, 0.3f);
    cube->removeReference();

    hkArray<hkVector4> noPlanes;
    // Without planes there is nothing for a ray to enter, even when points exist on its path.
    hkpConvexVerticesShape* noFaces = make({hkVector4(1, 0, 0), hkVector4(-1, 0, 0)}, noPlanes);
    hkpRayHit hit;
    EXPECT_FALSE(noFaces->castRay(makeRay(hkVector4(5, 0, 0), hkVector4(-5, 0, 0)), hit));
    noFaces->removeReference();
}

// Brute-force ray against a hull: the nearest crossing of an entering plane whose point lies inside all the others.
TEST_F(ConvexVerticesShapeTest, AgreesWithBruteForceOverRandomHulls) {
    MathRandom random(2024);
    int rayHits = 0, raysCompared = 0;
    for (int n = 0; n < 1000; n++) {
        // n % 13 runs from 0 to 12, so hulls have 4 to 16 points and the last block is tried with
        // each amount of padding.
        const RandomHull hull = makeRandomHull(random, 4 + n % 13);
        hkArray<hkVector4> planes;
        const hkReal radius = random.real(0, 0.2f);
        hkpConvexVerticesShape* shape = make(hull.points, hull.planesInto(planes), radius);
        const int numPoints = int(hull.points.size());
        // The id of the highest lane of the last block, where the last point is repeated: 5 points
        // give 4 * 2 - 1 = 7 and 4 points give 3.
        const int lastId = 4 * ((numPoints + 3) / 4) - 1;

        // Support: the same dot products in the same order, the first of equal maxima.
        const hkVector4 direction = random.vector(1.0f);
        int best = 0;
        for (int i = 1; i < numPoints; i++) {
            if (direction.dot3(hull.points[i]) > direction.dot3(hull.points[best]))
                best = i;
        }
        const hkVector4 v = support(*shape, direction);
        expectVectorNear(v, hull.points[best], 0.0f);
        // The last point answers with the id of its highest padded copy; the others keep their own
        // index.
        EXPECT_EQ(hkpGetVertexId(v), best == numPoints - 1 ? lastId : best) << "hull " << n;

        // Box: the box of the transformed local box, bounding every transformed point by the radius.
        const hkTransform t = random.transform();
        const hkReal tolerance = random.real(0, 0.1f);
        hkAabb box;
        shape->getAabb(t, tolerance, box);
        hkAabb local;
        local.setEmpty();
        for (const hkVector4& p : hull.points)
            local.includePoint(p);
        for (int k = 0; k < 3; k++) {
            // The local box's centre goes through the whole transform. Its half extents are summed
            // through the absolute rotation, since each local axis widens the world box whichever
            // way it points; radius and tolerance then add to every side.
            double centre = t.m_translation(k), extent = radius + tolerance;
            for (int c = 0; c < 3; c++) {
                const double h = 0.5 * (double(local.max(c)) - local.min(c));
                centre += t.m_rotation(k, c) * 0.5 * (double(local.max(c)) + local.min(c));
                extent += std::fabs(t.m_rotation(k, c)) * h;
            }
            EXPECT_NEAR(box.min(k), centre - extent, 1e-4) << "hull " << n;
            EXPECT_NEAR(box.max(k), centre + extent, 1e-4) << "hull " << n;
        }

        // Rays from around the hull towards and past its middle.
        hkVector4 middle;
        middle.setAdd4(local.min, local.max);
        middle.mul4(0.5f);
        for (int r = 0; r < 4; r++) {
            hkVector4 from = random.unitVector(), to = random.vector(3.0f);
            from.mul4(random.real(0.5f, 8.0f));
            from.add4(middle);
            to.add4(middle);
            const hkpShapeRayInput ray = makeRay(from, to);
            const HullRayReference expected = bruteForceHullRay(hull, ray.from, ray.to);
            // A small margin marks a ray too close to call in single precision, so it is left out
            // of the comparison.
            if (expected.margin < 1e-3)
                continue;
            raysCompared++;
            hkpRayHit hit;
            ASSERT_EQ(shape->castRay(ray, hit), expected.fraction >= 0) << "hull " << n << " ray " << r;
            if (expected.fraction < 0)
                continue;
            rayHits++;
            EXPECT_NEAR(hit.hitFraction, expected.fraction, 1e-5) << "hull " << n << " ray " << r;
            const auto& p = hull.planes[expected.plane];
            // The reference names the plane that was entered, and the cast must return that plane
            // whole, distance in w included.
            expectVectorNear(hit.normal, hkVector4(hkReal(p[0]), hkReal(p[1]), hkReal(p[2]), hkReal(p[3])), 1e-6f, 4);
        }
        shape->removeReference();
    }
    // Of 4000 rays at least 3801 must pass the margin check, so that the agreement covers nearly
    // all of them.
    EXPECT_GT(raysCompared, 3800);
    EXPECT_GT(rayHits, 600);
}

// Faces of the cube by corner index (bit 0 x, bit 1 y, bit 2 z), each wound outward.
hkpConvexFaceConnectivity* cubeFaces(const std::vector<std::vector<hkUint16>>& faces) {
    // Faces are stored flat: one list of sizes and one running list of indices, so a face's first
    // index is the sum of the sizes before it. The caller owns the one reference and has to remove
    // it.
    auto* connectivity = new hkpConvexFaceConnectivity;
    for (const auto& face : faces) {
        connectivity->numVerticesPerFace.pushBack(hkUint8(face.size()));
        for (hkUint16 index : face)
            connectivity->vertexIndices.pushBack(index);
    }
    return connectivity;
}
// The order of the corners gives the normal. For 0, 2, 3 the edges are (0, 2, 0) and (2, 0, 0),
// whose cross product points along -z; the reverse order would give +z.
const std::vector<hkUint16> faceMinusZ = {0, 2, 3, 1}, facePlusY = {2, 6, 7, 3}, facePlusX = {1, 3, 7, 5},
                            faceMinusX = {0, 4, 6, 2}, facePlusZ = {4, 5, 7, 6}, faceMinusY = {0, 1, 5, 4};

// The axis and sign of each plane, as +1..+3 or -1..-3.
std::vector<int> planeAxes(const hkpConvexVerticesShape& shape) {
    std::vector<int> axes;
    for (const hkVector4& p : shape.getPlaneEquations()) {
        for (int k = 0; k < 3; k++) {
            // A cube plane has one nonzero component, so each plane adds one entry: (0, 0, -1, -1)
            // becomes -3.
            if (p(k) != 0.0f)
                axes.push_back(p(k) > 0 ? k + 1 : -(k + 1));
        }
    }
    return axes;
}

TEST_F(ConvexVerticesShapeTest, PlanesFollowTheFacesOfTheConnectivity) {
    struct Case {
        const char* name;
        std::vector<std::vector<hkUint16>> faces;
        std::vector<int> expected;
    };
    // Each face takes its plane from the remaining ones, the last of which fills the gap, and what
    // is left follows at the end. In the second case 1, -1, 2, -2, 3, -3 loses 3 and becomes 1,
    // -1, 2, -2, -3, then loses -1 and becomes 1, -3, 2, -2, which gives 3, -1, 1, -3, 2, -2. A
    // face without area leaves its plane in the list, so that plane appears twice and the cube
    // ends with seven.
    const Case cases[] = {
        {"all faces", {faceMinusZ, facePlusY, facePlusX, faceMinusX, facePlusZ, faceMinusY}, {-3, 2, 1, -1, 3, -2}},
        {"fewer faces than planes", {facePlusZ, faceMinusX}, {3, -1, 1, -3, 2, -2}},
        // A face without area takes the first remaining plane and leaves it for the faces after it.
        {"zero-area face first", {{0, 0, 1}, facePlusY, faceMinusX}, {1, 2, -1, 1, 3, -3, -2}},
        // Face sizes of 0 are skipped; a face naming a vertex that does not exist counts as having no area.
        {"empty and broken faces", {{}, {0, 1, 99}, facePlusZ}, {1, 3, 1, -1, 2, -2, -3}},
        {"a face list cut short", {facePlusZ, {5, 7}}, {3, 1, 1, -1, 2, -2, -3}},
    };
    for (const Case& c : cases) {
        hkpConvexVerticesShape* cube = makeCube();
        hkpConvexFaceConnectivity* connectivity = cubeFaces(c.faces);
        if (c.faces.back().size() == 2)
            connectivity->numVerticesPerFace.back() = 4; // claims more indices than the list holds
        cube->setConnectivity(connectivity);
        // The shape holds its own reference by now, so the test's can go at once and the count
        // checked below is 1.
        connectivity->removeReference();
        EXPECT_EQ(planeAxes(*cube), c.expected) << c.name;
        EXPECT_EQ(cube->getConnectivity()->getReferenceCount(), 1);
        cube->removeReference();
    }
}

TEST_F(ConvexVerticesShapeTest, NewPlanesAreAlignedWhenFacesAreKnown) {
    hkpConvexVerticesShape* cube = makeCube();
    hkpConvexFaceConnectivity* connectivity = cubeFaces({facePlusX, faceMinusX});
    // With false the faces are stored but the planes keep their order; the new planes set below
    // are then sorted by those faces.
    cube->setConnectivity(connectivity, false);
    EXPECT_EQ(planeAxes(*cube), (std::vector<int>{1, -1, 2, -2, 3, -3}));
    hkArray<hkVector4> planes;
    planes.pushBack(hkVector4(0, 0, 1, -1));
    planes.pushBack(hkVector4(-1, 0, 0, -1));
    planes.pushBack(hkVector4(1, 0, 0, -1));
    cube->setPlaneEquations(planes);
    // The faces claim +x and -x in that order, and +z, which no face names, comes last.
    EXPECT_EQ(planeAxes(*cube), (std::vector<int>{1, -1, 3}));
    EXPECT_EQ(cube->getPlaneEquations().getCapacity(), 3);
    cube->setConnectivity(nullptr);
    // Passing null lets go of the old faces, leaving only the test's own reference.
    EXPECT_EQ(connectivity->getReferenceCount(), 1);
    connectivity->removeReference();
    cube->removeReference();
}

TEST_F(ConvexVerticesShapeTest, TransformKeepsEveryVertexOnOrInsideEveryPlane) {
    MathRandom random(5);
    for (int n = 0; n < 50; n++) {
        const RandomHull hull = makeRandomHull(random, 10);
        hkArray<hkVector4> planes;
        hkpConvexVerticesShape* shape = make(hull.points, hull.planesInto(planes));
        const hkTransform t = random.transform();
        shape->applyTransform(t);
        hkArray<hkVector4> vertices;
        shape->getVertices(vertices);
        ASSERT_EQ(vertices.getSize(), 10);
        for (int i = 0; i < 10; i++) {
            hkVector4 expected;
            expected.setTransformedPos(t, hull.points[i]);
            // The tolerance is zero, so the stored points must equal setTransformedPos of the
            // originals to the last bit, w included.
            expectVectorNear(vertices[i], expected, 0.0f, 4);
        }
        for (const hkVector4& plane : shape->getPlaneEquations()) {
            // The largest signed distance of a vertex from the plane. Close to 0 it says two
            // things: no vertex lies outside, and at least one still touches.
            hkReal highest = -1e9f;
            for (const hkVector4& v : vertices)
                highest = std::max(highest, plane.dot3(v) + plane(3));
            EXPECT_NEAR(highest, 0.0f, 2e-4f) << "hull " << n;
        }
        // The box follows the moved vertices.
        hkVector4 centre;
        shape->getCentre(centre);
        hkAabb box;
        box.setEmpty();
        for (const hkVector4& v : vertices)
            box.includePoint(v);
        // The box has to be rebuilt from the moved points. Turning the old box and bounding it
        // again could give a different centre.
        expectVectorNear(centre,
                         hkVector4((box.min(0) + box.max(0)) * 0.5f, (box.min(1) + box.max(1)) * 0.5f,
                                   (box.min(2) + box.max(2)) * 0.5f),
                         1e-6f);
        shape->removeReference();
    }
}

TEST_F(ConvexVerticesShapeTest, UniformScaleKeepsEveryPlaneOnTheScaledVertices) {
    // The planes bound the vertices themselves (rays ignore the radius), so each must still touch the scaled ones
    // whatever the radius; the radius itself is not scaled.
    MathRandom random(77);
    for (const hkReal radius : {0.0f, 0.05f, 0.3f}) {
        for (const hkReal scale : {2.0f, 0.5f, 3.7f}) {
            SCOPED_TRACE(testing::Message() << "radius " << radius << ", scale " << scale);
            const RandomHull hull = makeRandomHull(random, 12);
            hkArray<hkVector4> planes;
            hkpConvexVerticesShape* shape = make(hull.points, hull.planesInto(planes), radius);
            shape->applyUniformScale(scale);
            // If the radius were scaled along with the points, this exact comparison would fail
            // for the two nonzero radii.
            EXPECT_EQ(shape->radius, radius);
            hkArray<hkVector4> vertices;
            shape->getVertices(vertices);
            ASSERT_EQ(vertices.getSize(), 12);
            hkReal size = 0.0f;
            for (int i = 0; i < 12; i++) {
                hkVector4 expected = hull.points[i];
                expected.mul4(scale);
                expectVectorNear(vertices[i], expected, 0.0f);
                // The distance of the furthest vertex from the origin, which sets the tolerance
                // below.
                size = std::max(size, std::sqrt(vertices[i].lengthSquared3()));
            }
            ASSERT_EQ(shape->getPlaneEquations().getSize(), planes.getSize());
            for (int p = 0; p < planes.getSize(); p++) {
                const hkVector4& plane = shape->getPlaneEquations()[p];
                // Scaling leaves the normals and their order as they were; only the distance in w
                // has to follow, and the touch test below covers that.
                expectVectorNear(plane, planes[p], 0.0f);
                hkReal highest = -1e30f;
                for (const hkVector4& v : vertices)
                    highest = std::max(highest, plane.dot3(v) + plane(3));
                // Rounding in the dot product grows with the size of the coordinates, so the
                // allowance grows with it.
                EXPECT_NEAR(highest, 0.0f, 1e-5f * size) << "plane " << p;
            }
            shape->removeReference();
        }
    }
}

TEST_F(ConvexVerticesShapeTest, ExternalStorageIsReadInPlaceAndNeverFreed) {
    // Each block holds four x, then four y, then four z. The first is (1, 0, 0), (0, 1, 0), (0, 0,
    // 1), (-1, 0, 0), and the second repeats (0, -1, 0) in all lanes, padding that the caller
    // provides here.
    hkpConvexVerticesShape::FourVectors blocks[2] = {
        {hkVector4(1, 0, 0, -1), hkVector4(0, 1, 0, 0), hkVector4(0, 0, 1, 0)},
        {hkVector4(0, 0, 0, 0), hkVector4(-1, -1, -1, -1), hkVector4(0, 0, 0, 0)},
    };
    hkVector4 planes[1] = {hkVector4(0, -1, 0, -1)};
    {
        // The bounds are handed in along with the points, and the centre checked below, (0, 0,
        // 0.5), is their middle. The arrays must outlive the shape, which points into them.
        hkpConvexVerticesShape shape(blocks, 5, planes, 1, hkAabb(hkVector4(-1, -1, 0), hkVector4(1, 1, 1)), 0.0f);
        EXPECT_FALSE(shape.transposedVertices.ownsStorage());
        EXPECT_EQ(shape.transposedVertices.begin(), blocks);
        EXPECT_EQ(shape.getPlaneEquations().begin(), planes);
        EXPECT_EQ(hkpGetVertexId(support(shape, hkVector4(0, -1, 0))), 7);
        expectVectorNear(shape.aabbCentre, hkVector4(0, 0, 0.5f), 0.0f);
        hkpRayHit hit;
        EXPECT_TRUE(shape.castRay(makeRay(hkVector4(0, -3, 0), hkVector4(0, 1, 0)), hit));
        // The plane y = -1 lies halfway between y = -3 and y = 1.
        EXPECT_FLOAT_EQ(hit.hitFraction, 0.5f);
    }
    // The shape is gone and the caller's storage is untouched.
    EXPECT_EQ(blocks[1].y(0), -1.0f);
    EXPECT_EQ(planes[0](3), -1.0f);
}

} // namespace
