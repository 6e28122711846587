/*
 * Tests a triangle shape, optionally extruded into a prism, through its support vertices,
 * collision spheres, box, ray casts and contact welding. Ids 0 to 2 name the vertices and 3 to 5
 * their extruded copies, a numbering shared by the support, conversion and welding tests. Ray
 * results are checked by hand and against a separate reference, and the bundle cast against four
 * single casts. The welding tests depend on a table that their fixture fills before each test;
 * welding may rewrite the normal, its distance in w and the id count in place.
 */
#include "support/CollideTestUtil.h"
#include "support/RayTriangleReference.h"

#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Util/Welding/hkpWeldingSectorTable.h"

#include <bit>

namespace {

// Right triangle in the plane z = 0. Its winding gives (V1 - V0) x (V2 - V0) = (0, 0, 1), so the
// front is the +z side.
const hkVector4 V0(0, 0, 0), V1(1, 0, 0), V2(0, 1, 0);

TEST(TriangleShapeTest, WeldingWordHoldsOneCodePerEdge) {
    // The word packs five bits per edge from the low end: 0x0C41 = 1 | 2 << 5 | 3 << 10, that is 1
    // + 64 + 3072.
    EXPECT_EQ(hkpTriangleShape::getEdgeWeldingCode(0x0C41, 0), 1);
    EXPECT_EQ(hkpTriangleShape::getEdgeWeldingCode(0x0C41, 1), 2);
    EXPECT_EQ(hkpTriangleShape::getEdgeWeldingCode(0x0C41, 2), 3);
    const hkpTriangleShape triangle;
    EXPECT_EQ(triangle.radius, 0.05f);
    EXPECT_EQ(triangle.weldingInfo, 0);
    EXPECT_EQ(triangle.weldingType, hkpTriangleShape::WELDING_TYPE_NONE);
    EXPECT_EQ(triangle.getType(), HK_SHAPE_TRIANGLE);
}

TEST(TriangleShapeTest, SupportVertexTiesPreferTheFirstVertexInItsOrder) {
    struct Case {
        const char* name;
        hkVector4 extrusion;
        hkVector4 direction;
        int id;
    };
    // V1 has priority: it wins when all three tie and when it ties with V0 or V2. The extruded
    // copies keep this order, so a tie along the extrusion gives 1 + 3 = 4. For direction (0, 1,
    // 1) the copy of V2 at (0, 1, 2) projects to 3, further than the others, giving id 5.
    const Case cases[] = {
        {"all equal", hkVector4::getZero(), hkVector4(0, 0, 1), 1},
        {"V1 and V2 equal", hkVector4::getZero(), hkVector4(1, 1, 0), 1},
        {"V2 furthest", hkVector4::getZero(), hkVector4(-1, 1, 0), 2},
        {"V0 and V1 equal", hkVector4::getZero(), hkVector4(0, -1, 0), 1},
        {"V0 strictly furthest", hkVector4::getZero(), hkVector4(-1, -1, 0), 0},
        {"along the extrusion", hkVector4(0, 0, 2), hkVector4(0, 0, 1), 4},
        {"V2 along the extrusion", hkVector4(0, 0, 2), hkVector4(0, 1, 1), 5},
        {"against the extrusion", hkVector4(0, 0, 2), hkVector4(0, 1, -1), 2},
    };
    for (const Case& c : cases) {
        hkpTriangleShape triangle(V0, V1, V2);
        triangle.setExtrusion(c.extrusion);
        hkVector4 support;
        triangle.getSupportingVertex(c.direction, support);
        // The id travels in the low bits of w, on top of 0x3F000000, the bits of 0.5f: id 4 reads
        // 0x3F000004. A float comparison with a tolerance would miss a wrong id.
        EXPECT_EQ(std::bit_cast<hkUint32>(support(3)), 0x3F000000u | hkUint32(c.id)) << c.name;
        hkVector4 expected = triangle.vertices[c.id % 3];
        if (c.id >= 3)
            expected.add4(c.extrusion);
        expectVectorNear(support, expected, 0.0f);

        // Round trip: the id read from w must lead back to the same position and the same id.
        const hkpVertexId id = hkpGetVertexId(support);
        hkVector4 converted;
        triangle.convertVertexIdsToVertices(&id, 1, &converted);
        expectVectorNear(converted, support, 0.0f);
        EXPECT_EQ(hkpGetVertexId(converted), id) << c.name;
    }
}

TEST(TriangleShapeTest, CollisionSpheresIncludeTheExtrudedCopies) {
    hkpTriangleShape triangle(V0, V1, V2, 0.2f);
    hkVector4 spheres[6];
    EXPECT_EQ(triangle.getNumCollisionSpheres(), 3);
    // A non-zero extrusion doubles the sphere count from 3 to 6, so a buffer sized for the flat
    // triangle would be too small.
    triangle.setExtrusion(hkVector4(0, 0, -1));
    ASSERT_EQ(triangle.getNumCollisionSpheres(), 6);
    triangle.getCollisionSpheres(spheres);
    for (int i = 0; i < 6; i++) {
        hkVector4 expected = triangle.vertices[i % 3];
        if (i >= 3)
            expected.add4(triangle.extrusion);
        expectVectorNear(spheres[i], expected, 0.0f);
        EXPECT_EQ(spheres[i](3), 0.2f);
    }
    hkVector4 centre;
    triangle.getCentre(centre);
    // This is the mean of the three vertices; the extrusion to z = -1 does not shift it.
    expectVectorNear(centre, hkVector4(1.0f / 3, 1.0f / 3, 0), 1e-6f);
}

TEST(TriangleShapeTest, BoxHoldsTheRotatedPrism) {
    MathRandom random(11);
    for (int n = 0; n < 200; n++) {
        hkpTriangleShape triangle(random.vector(3), random.vector(3), random.vector(3), random.real(0, 0.5f));
        // Even rounds have no extrusion, so corners 3 to 5 coincide with 0 to 2 and the same loop
        // covers the flat triangle.
        triangle.setExtrusion(n % 2 ? random.vector(2) : hkVector4::getZero());
        const hkTransform t = random.transform();
        const hkReal tolerance = random.real(0, 0.1f);
        hkAabb box;
        triangle.getAabb(t, tolerance, box);
        hkAabb expected;
        expected.setEmpty();
        for (int i = 0; i < 6; i++) {
            hkVector4 corner = triangle.vertices[i % 3];
            if (i >= 3)
                corner.add4(triangle.extrusion);
            corner.setTransformedPos(t, corner);
            expected.includePoint(corner);
        }
        // Radius and tolerance add up on both sides of each axis: 0.3 and 0.05 would move a face
        // out by 0.35.
        const hkReal margin = triangle.radius + tolerance;
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(box.min(k), expected.min(k) - margin, 1e-4f) << n;
            EXPECT_NEAR(box.max(k), expected.max(k) + margin, 1e-4f) << n;
        }
    }
}

TEST(TriangleShapeTest, RayCasts) {
    const hkpTriangleShape triangle(V0, V1, V2);
    struct Case {
        const char* name;
        hkVector4 from, to;
        hkReal bound;
        bool hits;
        hkReal fraction;
        hkReal normalZ;
    };
    // The fraction is the distance to z = 0 over the ray's length: from z = -3 to 1 it is 3 / 4 =
    // 0.75, and the normal turns to the side the ray came from. Edges and corners count as inside.
    // A start on the plane hits at 0 with normal -z, while an end on the plane is a miss, as is a
    // crossing at 0.5 when 0.4 is already held.
    const Case cases[] = {
        {"from the front", hkVector4(0.2f, 0.2f, 1), hkVector4(0.2f, 0.2f, -1), 1.0f, true, 0.5f, 1.0f},
        {"from the back", hkVector4(0.2f, 0.2f, -3), hkVector4(0.2f, 0.2f, 1), 1.0f, true, 0.75f, -1.0f},
        {"through an edge", hkVector4(0.5f, 0, 1), hkVector4(0.5f, 0, -1), 1.0f, true, 0.5f, 1.0f},
        {"through a corner", hkVector4(1, 0, 1), hkVector4(1, 0, -1), 1.0f, true, 0.5f, 1.0f},
        {"beside the triangle", hkVector4(0.6f, 0.6f, 1), hkVector4(0.6f, 0.6f, -1), 1.0f, false, 0, 0},
        {"lying in the plane", hkVector4(-1, 0.2f, 0), hkVector4(2, 0.2f, 0), 1.0f, false, 0, 0},
        {"starting on the plane", hkVector4(0.2f, 0.2f, 0), hkVector4(0.2f, 0.2f, -1), 1.0f, true, 0.0f, -1.0f},
        {"ending on the plane", hkVector4(0.2f, 0.2f, 1), hkVector4(0.2f, 0.2f, 0), 1.0f, false, 0, 0},
        {"stopping short", hkVector4(0.2f, 0.2f, 2), hkVector4(0.2f, 0.2f, 1), 1.0f, false, 0, 0},
        {"nearer hit held", hkVector4(0.2f, 0.2f, 1), hkVector4(0.2f, 0.2f, -1), 0.4f, false, 0, 0},
    };
    for (const Case& c : cases) {
        hkpRayHit hit = hitUpTo(c.bound);
        hit.shapeKeys[0] = 9;
        ASSERT_EQ(triangle.castRay(makeRay(c.from, c.to), hit), c.hits) << c.name;
        if (c.hits) {
            EXPECT_FLOAT_EQ(hit.hitFraction, c.fraction) << c.name;
            expectVectorNear(hit.normal, hkVector4(0, 0, c.normalZ), 0.0f);
            EXPECT_EQ(hit.shapeKeys[0], HK_INVALID_SHAPE_KEY) << c.name;
        } else {
            EXPECT_EQ(hit.hitFraction, c.bound) << c.name;
            EXPECT_EQ(hit.shapeKeys[0], 9u) << c.name;
        }
    }
}

TEST(TriangleShapeTest, RayCastsAgreeWithBruteForce) {
    MathRandom random(3);
    int hits = 0, compared = 0;
    for (int n = 0; n < 4000; n++) {
        const hkpTriangleShape triangle(random.vector(4), random.vector(4), random.vector(4));
        // Aimed near the triangle's centre and on past it, so that about half of the rays hit.
        hkVector4 centre, target;
        triangle.getCentre(centre);
        target.setAdd4(centre, random.vector(2));
        const hkVector4 from = random.vector(8);
        hkVector4 to;
        // Factor 2 extrapolates beyond the target, which leaves it at half the ray's length: on
        // one axis, from 0 with target 3 the ray ends at 6.
        to.setInterpolate4(from, target, 2.0f);
        const hkpShapeRayInput ray = makeRay(from, to);
        const ReferenceRayHit expected =
            referenceRayTriangle(ray.from, ray.to, triangle.vertices[0], triangle.vertices[1], triangle.vertices[2]);
        // Crossings within a hair of an edge, or rays grazing the plane, may fall either way in float.
        if (std::fabs(expected.edgeMargin) < 1e-3 || (expected.crosses && expected.cosine < 1e-2))
            continue;
        compared++;
        hkpRayHit hit;
        // Crossing the plane is not enough; the point must also lie inside the edges, where the
        // margin is positive.
        const bool expectHit = expected.crosses && expected.edgeMargin > 0;
        ASSERT_EQ(triangle.castRay(ray, hit), expectHit) << n;
        if (!expectHit)
            continue;
        hits++;
        EXPECT_NEAR(hit.hitFraction, expected.fraction, 1e-4) << n;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(hit.normal(k), expected.normal[k], 1e-4) << n;
    }
    // Keeps the skips above from emptying the test, and the next check makes sure that hits were
    // compared and not just misses.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(hits, 1000);
}

TEST(TriangleShapeTest, BundleCastMatchesFourSingleCasts) {
    MathRandom random(5);
    for (int n = 0; n < 500; n++) {
        const hkpTriangleShape triangle(random.vector(3), random.vector(3), random.vector(3));
        hkpRayBundleInput bundle;
        hkpShapeRayInput rays[4];
        for (int i = 0; i < 4; i++) {
            rays[i] = makeRay(random.vector(6), random.vector(6));
            for (int k = 0; k < 3; k++) {
                bundle.from[k](i) = rays[i].from(k);
                bundle.to[k](i) = rays[i].to(k);
            }
        }
        const int activeMask = n % 16;
        // Both records of a ray start from the same random bound, so an inactive or missed ray
        // must still show that bound in both afterwards.
        hkpRayHit hits[4], single[4];
        for (int i = 0; i < 4; i++)
            hits[i].hitFraction = single[i].hitFraction = random.real(0.2f, 1.0f);
        const int mask = triangle.castRayBundle(bundle, hits, activeMask);
        for (int i = 0; i < 4; i++) {
            const int bit = hkpRayBundleInput::rayBit(i);
            const bool expected = (activeMask & bit) && triangle.castRay(rays[i], single[i]);
            ASSERT_EQ(bool(mask & bit), expected) << n << " ray " << i;
            EXPECT_EQ(hits[i].hitFraction, single[i].hitFraction) << n << " ray " << i;
            if (expected)
                expectVectorNear(hits[i].normal, single[i].normal, 0.0f);
        }
    }
}

// Welding of contacts on the triangle V0, V1, V2 (normal +z) with the table of a world's default thresholds.
class TriangleWeldingTest : public ::testing::Test {
protected:
    // The table must be filled before a test welds a contact, since the edge codes refer to its
    // sectors.
    void SetUp() override { hkpInitWeldingTable(0.524f, 0.698f); }

    struct Outcome {
        int result;
        hkVector4 normal;
        hkUint8 numIds;
    };

    // Welds a contact with the given feature ids and local separating normal (distance 0.1) under rotation
    // about z by angle, with a sphere centred at otherCentre (local space).
    Outcome weld(const hkpTriangleShape& triangle, std::initializer_list<int> featureIds, const hkVector4& normal,
                 hkReal angle = 0.0f, const hkVector4& otherCentre = hkVector4(0.3f, 0.3f, 1)) {
        hkTransform t = hkTransform::getIdentity();
        t.m_rotation.setAxisAngle(hkVector4(0, 0, 1), angle);
        hkpVertexId ids[3] = {};
        hkUint8 numIds = 0;
        for (int id : featureIds)
            ids[numIds++] = hkpVertexId(id);
        hkVector4 separating;
        separating.setRotatedDir(t.getRotation(), normal);
        // The contact distance goes into w after the rotation, which concerns the direction alone.
        separating(3) = 0.1f;
        hkVector4 position;
        position.setTransformedPos(t, hkVector4(0.3f, 0.3f, 0));
        hkTransform otherTransform = hkTransform::getIdentity();
        // The other body is turned with the triangle, so the scene is the same at each angle and
        // results can be compared in local space.
        otherTransform.getTranslation().setTransformedPos(t, otherCentre);
        const int result = triangle.weldContactPoint(ids, numIds, position, &t, &m_sphere, &otherTransform, separating);
        // For a rotation the transpose is the inverse, so this undoes the turn applied above. The
        // distance in w is copied separately because turning the frame does not change it.
        hkVector4 local(hkMatrix3Columns::mulTransposed(t.getRotation(), separating.m_quad));
        local(3) = separating(3);
        return {result, local, numIds};
    }

    // The word follows the packing read by getEdgeWeldingCode, so EDGE_0_FLAT is 15 + 992 + 31744
    // = 0x7FEF.
    static hkpTriangleShape weldedTriangle(hkUint8 type, hkUint16 word) {
        hkpTriangleShape triangle(V0, V1, V2);
        triangle.weldingType = type;
        triangle.weldingInfo = word;
        return triangle;
    }

    // Edge 0 flat (sector 15); edges 1 and 2 carry code 31, which has no sector record.
    static constexpr hkUint16 EDGE_0_FLAT = 15 | (31 << 5) | (31 << 10);
    hkpSphereShape m_sphere{0.5f};
};

TEST_F(TriangleWeldingTest, WithoutWeldingTheContactIsKept) {
    const hkpTriangleShape triangle = weldedTriangle(hkpTriangleShape::WELDING_TYPE_NONE, EDGE_0_FLAT);
    // A unit normal (0.36 + 0.64 = 1) leaning out over edge 0. The word has a sector for that
    // edge, yet this type leaves the normal as it came.
    const hkVector4 normal(0, -0.6f, 0.8f);
    const Outcome o = weld(triangle, {0, 1}, normal);
    EXPECT_EQ(o.result, hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED);
    expectVectorNear(o.normal, normal, 1e-6f);
}

TEST_F(TriangleWeldingTest, TwoSidedSectors) {
    const hkpTriangleShape triangle = weldedTriangle(hkpTriangleShape::WELDING_TYPE_TWO_SIDED, EDGE_0_FLAT);
    const int UNMODIFIED = hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
    const int MODIFIED = hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED;
    const int REJECT = hkpConvexShape::WELD_RESULT_REJECT_CONTACT_POINT;
    struct Case {
        const char* name;
        // The braces in the table below keep these ids alive as long as cases itself; a list
        // copied into a longer-lived Case would dangle.
        std::initializer_list<int> ids;
        hkVector4 normal;
        int result;
        hkVector4 welded;
    };
    // A weld projects the distance onto the face normal: 0.1 * 0.9539392 = 0.0953939. The
    // two-sided type turns the normal to the face direction it leans towards, +z or -z. A normal
    // square to the face's own and a tilted one at a lone vertex are rejected, while the three-id
    // face and edges 1 and 2 pass unmodified. Ids 3 and 4 are taken as the edge between 0 and 1.
    const Case cases[] = {
        {"along the face", {0, 1}, hkVector4(0, 0, 1), UNMODIFIED, {}},
        {"tilted over the flat edge",
         {0, 1},
         hkVector4(0, -0.3f, 0.9539392f),
         MODIFIED,
         hkVector4(0, 0, 1, 0.0953939f)},
        {"on the edge's side", {0, 1}, hkVector4(0, -1, 0), REJECT, {}},
        {"from below, tilted", {0, 1}, hkVector4(0, -0.3f, -0.9539392f), MODIFIED, hkVector4(0, 0, -1, 0.0953939f)},
        {"tilted at a vertex", {0}, hkVector4(0, -0.3f, 0.9539392f), REJECT, {}},
        {"extruded ids name the same edge",
         {3, 4},
         hkVector4(0, -0.3f, 0.9539392f),
         MODIFIED,
         hkVector4(0, 0, 1, 0.0953939f)},
        {"the face itself", {0, 1, 2}, hkVector4(0, -0.3f, 0.9539392f), UNMODIFIED, {}},
        {"edge 1 has no sector record", {1, 2}, hkVector4(0.3f, 0.3f, 0.9055386f), UNMODIFIED, {}},
        {"edge 2 has no sector record", {0, 2}, hkVector4(-0.3f, 0, 0.9539392f), UNMODIFIED, {}},
    };
    for (const Case& c : cases) {
        // The second angle checks that the outcome does not change when the whole scene turns.
        for (hkReal angle : {0.0f, 1.1f}) {
            const Outcome o = weld(triangle, c.ids, c.normal, angle);
            EXPECT_EQ(o.result, c.result) << c.name << " angle " << angle;
            // A modified contact is compared in four components, since its distance changes as
            // well; otherwise the direction must still match the input, even when the contact is
            // rejected.
            expectVectorNear(o.normal, c.result == MODIFIED ? c.welded : c.normal, 1e-5f, c.result == MODIFIED ? 4 : 3);
        }
    }
}

TEST_F(TriangleWeldingTest, AThreeIdFeatureIsNarrowedToItsEdge) {
    const hkpTriangleShape triangle = weldedTriangle(hkpTriangleShape::WELDING_TYPE_TWO_SIDED, EDGE_0_FLAT);
    // Three ids with a repeat: 0, 0, 1 name two distinct vertices, so the feature is an edge and
    // not the face. The call must compact the array, lower numIds to 2 and still weld.
    hkpVertexId ids[3] = {0, 0, 1};
    hkUint8 numIds = 3;
    hkVector4 position(0.3f, 0, 0), normal(0, -0.3f, 0.9539392f, 0.1f);
    const hkTransform& identity = hkTransform::getIdentity();
    EXPECT_EQ(triangle.weldContactPoint(ids, numIds, position, &identity, &m_sphere, &identity, normal),
              hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED);
    EXPECT_EQ(numIds, 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
}

TEST_F(TriangleWeldingTest, OneSidedTurnsTheNormalToTheFaceUnlessTheOtherBodyIsBehind) {
    // Type 0 gives the one-sided behaviour: a correction goes to +z, and the other body's side of
    // the face decides whether the contact may stay.
    const hkpTriangleShape triangle = weldedTriangle(0, EDGE_0_FLAT);
    const hkVector4 tilted(0, -0.3f, 0.9539392f);
    Outcome o = weld(triangle, {0, 1}, tilted, 0.7f);
    EXPECT_EQ(o.result, hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED);
    expectVectorNear(o.normal, hkVector4(0, 0, 1, 0.0953939f), 1e-5f, 4);

    // Same contact, but the sphere's centre is now at z = -1, behind the face, instead of the
    // default z = 1.
    o = weld(triangle, {0, 1}, tilted, 0.7f, hkVector4(0.3f, 0.3f, -1));
    EXPECT_EQ(o.result, hkpConvexShape::WELD_RESULT_REJECT_CONTACT_POINT);

    // Already along the face: nothing to correct.
    o = weld(triangle, {0, 1}, hkVector4(0, 0, 1));
    EXPECT_EQ(o.result, hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED);
}

TEST_F(TriangleWeldingTest, OneSidedOnAPrismKeepsTheNearerDistance) {
    hkpTriangleShape triangle = weldedTriangle(0, EDGE_0_FLAT);
    triangle.setExtrusion(hkVector4(0, 0, -1));
    // The contact lies 0.02 below the face: its depth along N is nearer than the scaled distance.
    hkpVertexId ids[2] = {0, 1};
    hkUint8 numIds = 2;
    // There are two candidate distances: the scaled 0.1 * 0.9539392 = 0.0954 and the contact's
    // depth along the face normal, -0.02. The smaller is kept, so w ends as -0.02.
    hkVector4 position(0.3f, 0, -0.02f), normal(0, -0.3f, 0.9539392f, 0.1f);
    const hkTransform& identity = hkTransform::getIdentity();
    // Puts the sphere on the side of the face where the flat triangle refuses the contact; the
    // prism must still accept it.
    const hkTransform below(identity.getRotation(), hkVector4(0, 0, -5));
    EXPECT_EQ(triangle.weldContactPoint(ids, numIds, position, &identity, &m_sphere, &below, normal),
              hkpConvexShape::WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED);
    expectVectorNear(normal, hkVector4(0, 0, 1, -0.02f), 1e-6f, 4);
}

} // namespace
