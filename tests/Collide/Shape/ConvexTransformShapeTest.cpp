// The translate and transform wrappers must answer every query as the child placed by their offset or transform.
#include "support/CollideTestUtil.h"

#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <new>
#include <numbers>
#include <vector>

namespace {

class ConvexTransformShapeTest : public BaseTestContext {};

TEST_F(ConvexTransformShapeTest, TranslatedSphereProjectsByItsOffset) {
    const hkpSphereShape sphere(1.0f);
    const hkpConvexTranslateShape moved(&sphere, hkVector4(2, 0, 0, 7));
    // The offset contributes 2 along +x and the radius 1, giving 3; along -x it is -2 + 1 = -1.
    EXPECT_FLOAT_EQ(moved.getMaximumProjection(hkVector4(1, 0, 0)), 3.0f);
    EXPECT_FLOAT_EQ(moved.getMaximumProjection(hkVector4(-1, 0, 0)), -1.0f);
    EXPECT_EQ(moved.radius, 1.0f);
    EXPECT_EQ(moved.getType(), HK_SHAPE_CONVEX_TRANSLATE);
    // The offset's w does not reach the sphere's radius.
    hkVector4 spheres[1];
    moved.getCollisionSpheres(spheres);
    expectVectorNear(spheres[0], hkVector4(2, 0, 0, 1), 0.0f, 4);
}

TEST_F(ConvexTransformShapeTest, TransformedBoxSwapsItsExtentsWhenTurnedAboutZ) {
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.0f);
    hkTransform turn = hkTransform::getIdentity();
    // A quarter turn carries the box's x extent onto y and its y extent onto x, so (1, 2, 3)
    // becomes (2, 1, 3).
    turn.m_rotation.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    const hkpConvexTransformShape turned(&box, turn);
    hkAabb aabb;
    turned.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    expectVectorNear(aabb.max, hkVector4(2, 1, 3), 1e-6f);
    expectVectorNear(aabb.min, hkVector4(-2, -1, -3), 1e-6f);
}

TEST_F(ConvexTransformShapeTest, RayHitNamesTheChildWithKeyZero) {
    const hkpSphereShape sphere(1.0f);
    const hkpConvexTranslateShape moved(&sphere, hkVector4(0, 0, 2));
    hkTransform place = hkTransform::getIdentity();
    // The same placement as the offset above, so both wrappers must give the same results. The
    // sphere's top lies at z = 3 and the fraction is (8 - 3) / 10.
    place.getTranslation() = hkVector4(0, 0, 2);
    const hkpConvexTransformShape placed(&sphere, place);
    for (const hkpShape* shape : {static_cast<const hkpShape*>(&moved), static_cast<const hkpShape*>(&placed)}) {
        hkpRayHit hit;
        ASSERT_TRUE(shape->castRay(makeRay(hkVector4(0, 0, 8), hkVector4(0, 0, -2)), hit));
        EXPECT_FLOAT_EQ(hit.hitFraction, 0.5f);
        expectVectorNear(hit.normal, hkVector4(0, 0, 1), 1e-6f);
        // The keys form a path from the outer shape inward: 0 names the wrapper's one child, and
        // the invalid key after it ends the path. The index is back at 0 once the cast returns.
        EXPECT_EQ(hit.shapeKeys[0], 0u);
        EXPECT_EQ(hit.shapeKeys[1], HK_INVALID_SHAPE_KEY);
        EXPECT_EQ(hit.shapeKeyIndex, 0);

        hkpRayHit missed;
        // A marker: the wrapper may write the child's key only after the child reports a hit. The
        // ray passes 3 from the axis, well outside the radius of 1.
        missed.shapeKeys[0] = 5;
        EXPECT_FALSE(shape->castRay(makeRay(hkVector4(3, 0, 8), hkVector4(3, 0, -2)), missed));
        EXPECT_EQ(missed.shapeKeys[0], 5u);
    }
}

// Keeps what it needs of each body while the body still lives: child bodies live on the caster's stack.
class BodyRecordingCollector : public hkpRayHitCollector {
public:
    struct Entry {
        const hkpShape* shape;
        hkpShapeKey shapeKey;
        const hkpCdBody* parent;
        hkpRayHit hit;
    };
    void addRayHit(const hkpCdBody& body, const hkpRayHit& hit) override {
        // The fields and the hit are copied out, since a stored pointer to the body would dangle
        // as soon as the cast returns.
        entries.push_back({body.shape, body.shapeKey, body.parent, hit});
    }
    std::vector<Entry> entries;
};

TEST_F(ConvexTransformShapeTest, CollectorSeesTheChildBodyAndAWorldNormal) {
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    hkTransform place = hkTransform::getIdentity();
    place.m_rotation.setAxisAngle(hkVector4(0, 0, 1), std::numbers::pi_v<float> / 4.0f);
    place.getTranslation() = hkVector4(5, 0, 0);
    const hkpConvexTransformShape placed(&box, place);
    const hkpConvexTranslateShape moved(&box, hkVector4(5, 0, 0));
    hkTransform bodyTransform = hkTransform::getIdentity();
    // The ray is given in the shape's space and the collector gets a world normal. The turned
    // child's normal has a y part, which this quarter turn about x carries into z, so a forgotten
    // rotation shows; the translated child's normal lies along x and is not changed by it.
    bodyTransform.m_rotation.setAxisAngle(hkVector4(1, 0, 0), 1.5707964f);
    // Along the body's x through the child's centre: the box's turned face is hit from -x.
    const hkpShapeRayInput ray = makeRay(hkVector4(0, 0, 0), hkVector4(10, 0, 0));
    for (const hkpShape* shape : {static_cast<const hkpShape*>(&placed), static_cast<const hkpShape*>(&moved)}) {
        BodyRecordingCollector collector;
        // This body outlives the cast, so its address can still be compared with the recorded
        // parent.
        const hkpCollidable root(shape, &bodyTransform);
        shape->castRayWithCollector(ray, root, collector);
        ASSERT_EQ(collector.entries.size(), 1u);
        const BodyRecordingCollector::Entry& entry = collector.entries[0];
        EXPECT_EQ(entry.shape, &box);
        EXPECT_EQ(entry.shapeKey, 0u);
        EXPECT_EQ(entry.parent, &root);
        hkpRayHit direct;
        // The direct cast supplies the expected fraction and the normal in shape space, so neither
        // has to be worked out by hand.
        ASSERT_TRUE(shape->castRay(ray, direct));
        EXPECT_FLOAT_EQ(entry.hit.hitFraction, direct.hitFraction);
        hkVector4 worldNormal;
        worldNormal.setRotatedDir(bodyTransform.getRotation(), direct.normal);
        expectVectorNear(entry.hit.normal, worldNormal, 1e-6f);
    }
}

TEST_F(ConvexTransformShapeTest, QueriesMatchTheChildPlacedByHand) {
    MathRandom random(8);
    const hkpBoxShape box(hkVector4(1, 2, 0.5f), 0.1f);
    for (int n = 0; n < 200; n++) {
        const hkTransform place = random.transform(3.0f);
        const hkpConvexTransformShape placed(&box, place);
        const hkVector4 d = random.unitVector();

        hkVector4 support, childSupport;
        placed.getSupportingVertex(d, support);
        // The transposed rotation is its inverse and takes the direction into the child's space.
        // The translation plays no part, because a direction has no position.
        box.getSupportingVertex(hkVector4(hkMatrix3Columns::mulTransposed(place.getRotation(), d.m_quad)),
                                childSupport);
        // The position is moved by the wrapper but the id stays the child's, so it can be
        // converted back through either shape.
        EXPECT_EQ(hkpGetVertexId(support), hkpGetVertexId(childSupport)) << n;
        hkVector4 expected;
        expected.setTransformedPos(place, childSupport);
        expectVectorNear(support, expected, 1e-5f);
        // For a unit direction the projection is that of the support vertex plus the radius, which
        // the vertex itself leaves out.
        EXPECT_NEAR(placed.getMaximumProjection(d), d.dot3(support) + box.radius, 1e-4f) << n;

        const hkTransform world = random.transform(3.0f);
        hkTransform childToWorld;
        // The placement applies first and the world transform second; the other order would turn
        // the child about the wrong origin.
        childToWorld.setMul(world, place);
        hkAabb aabb, expectedBox;
        placed.getAabb(world, 0.2f, aabb);
        box.getAabb(childToWorld, 0.2f, expectedBox);
        expectVectorNear(aabb.min, expectedBox.min, 1e-5f);
        expectVectorNear(aabb.max, expectedBox.max, 1e-5f);

        const hkpShapeRayInput ray = makeRay(random.vector(8), random.vector(1));
        hkpShapeRayInput childRay = ray;
        // Both ends go through the inverse placement. A rigid move keeps proportions along the
        // segment, so the child's fraction can be compared without conversion.
        childRay.from.setTransformedInversePos(place, ray.from);
        childRay.to.setTransformedInversePos(place, ray.to);
        hkpRayHit hit, childHit;
        const bool hits = placed.castRay(ray, hit);
        ASSERT_EQ(hits, bool(box.castRay(childRay, childHit))) << n;
        if (hits) {
            EXPECT_FLOAT_EQ(hit.hitFraction, childHit.hitFraction);
            hkVector4 normal;
            // Normals are only rotated; adding the translation would spoil them.
            normal.setRotatedDir(place.getRotation(), childHit.normal);
            expectVectorNear(hit.normal, normal, 1e-6f);
        }
    }
}

TEST_F(ConvexTransformShapeTest, VerticesAndSpheresComeBackPlaced) {
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.25f);
    const hkVector4 offset(1, -2, 4);
    hkTransform place = hkTransform::getIdentity();
    place.m_rotation.setAxisAngle(hkVector4(0, 1, 0), 0.5f);
    place.getTranslation() = offset;
    const hkpConvexTranslateShape moved(&box, offset);
    const hkpConvexTransformShape placed(&box, place);
    // Opposite corners of the box: 0 is (1, 2, 3) and 14 is (-1, -2, -3).
    const hkpVertexId ids[2] = {0, 14};
    hkVector4 childVertices[2], movedVertices[2], placedVertices[2];
    box.convertVertexIdsToVertices(ids, 2, childVertices);
    moved.convertVertexIdsToVertices(ids, 2, movedVertices);
    placed.convertVertexIdsToVertices(ids, 2, placedVertices);
    hkVector4 childSpheres[8], movedSpheres[8], placedSpheres[8];
    box.getCollisionSpheres(childSpheres);
    moved.getCollisionSpheres(movedSpheres);
    placed.getCollisionSpheres(placedSpheres);
    EXPECT_EQ(moved.getNumCollisionSpheres(), 8);
    for (int i = 0; i < 8; i++) {
        hkVector4 expected;
        expected.setAdd4(childSpheres[i], offset);
        expectVectorNear(movedSpheres[i], expected, 0.0f, 4);
        expected.setTransformedPos(place, childSpheres[i]);
        expectVectorNear(placedSpheres[i], expected, 1e-6f);
        // Checked apart from the position: the transform must move the centre and leave the radius
        // in w alone.
        EXPECT_EQ(placedSpheres[i](3), 0.25f);
    }
    for (int i = 0; i < 2; i++) {
        hkVector4 expected;
        expected.setAdd4(childVertices[i], offset);
        expectVectorNear(movedVertices[i], expected, 0.0f);
        EXPECT_EQ(hkpGetVertexId(movedVertices[i]), ids[i]);
        expected.setTransformedPos(place, childVertices[i]);
        expectVectorNear(placedVertices[i], expected, 1e-6f);
        EXPECT_EQ(hkpGetVertexId(placedVertices[i]), ids[i]);
    }
    hkVector4 centre;
    placed.getCentre(centre);
    expectVectorNear(centre, offset, 1e-6f, 4);
    moved.getFirstVertex(centre);
    // The child's first vertex (1, 2, 3) plus the offset (1, -2, 4).
    expectVectorNear(centre, hkVector4(2, 0, 7), 0.0f);
}

TEST_F(ConvexTransformShapeTest, WrappersHoldTheirChild) {
    auto* sphere = new hkpSphereShape(1.0f);
    auto* moved = new hkpConvexTranslateShape(sphere, hkVector4(1, 0, 0));
    auto* placed = new hkpConvexTransformShape(sphere, hkTransform::getIdentity());
    // One reference from new and one held by each wrapper.
    EXPECT_EQ(sphere->getReferenceCount(), 3);
    ASSERT_NE(moved->getContainer(), nullptr);
    hkpShapeBuffer buffer;
    // The child is returned by its own address and not as a copy in the buffer.
    EXPECT_EQ(moved->getContainer()->getChildShape(moved->getContainer()->getFirstKey(), buffer), sphere);
    EXPECT_EQ(moved->getContainer()->getNumChildShapes(), 1);
    // The wrappers go first, each giving back its reference. The count is read while the test's
    // own reference still keeps the sphere alive.
    moved->removeReference();
    placed->removeReference();
    EXPECT_EQ(sphere->getReferenceCount(), 1);
    sphere->removeReference();
}

TEST_F(ConvexTransformShapeTest, SizeInACompactCopyCountsAChildStoredBehind) {
    const hkpBoxShape elsewhere(hkVector4(1, 1, 1), 0.0f);
    const hkpShape::CalcSizeOnSpuInput input;
    const hkpConvexTranslateShape moved(&elsewhere, hkVector4(1, 0, 0));
    // With the child elsewhere the result is the wrapper's own 48 bytes, and the child's 48 are
    // kept in childShapeSize. The room given must still hold both: 96 fit in 256 but not in 90,
    // which yields -1.
    EXPECT_EQ(moved.calcSizeOnSpu(input, 256), 48);
    EXPECT_EQ(moved.childShapeSize, 48);
    EXPECT_EQ(moved.calcSizeOnSpu(input, 90), -1);
    const hkpConvexTransformShape placed(&elsewhere, hkTransform::getIdentity());
    EXPECT_EQ(placed.calcSizeOnSpu(input, 256), 96);
    // Here the wrapper takes 96 and the child 48, 144 together, so 143 is one byte too few.
    EXPECT_EQ(placed.calcSizeOnSpu(input, 143), -1);

    // A child stored right behind its wrapper travels with it.
    struct alignas(16) Stored {
        // Raw bytes, so both shapes are constructed in place and the child's address follows the
        // wrapper's last byte.
        unsigned char wrapper[sizeof(hkpConvexTranslateShape)];
        unsigned char child[sizeof(hkpBoxShape)];
    } stored;
    // With a size that is a multiple of 16, the child behind the wrapper stays on a 16-byte
    // boundary without padding between them.
    static_assert(sizeof(hkpConvexTranslateShape) % 16 == 0);
    auto* child = new (stored.child) hkpBoxShape(hkVector4(1, 1, 1), 0.0f);
    // The child has to be constructed before the wrapper that is built on it. The policy makes the
    // wrapper take no reference, as the child lives in this buffer and not on the heap.
    auto* wrapper = new (stored.wrapper)
        hkpConvexTranslateShape(child, hkVector4(1, 0, 0), hkpShapeContainer::REFERENCE_POLICY_IGNORE);
    // Now the result counts both, 48 + 48, and childShapeSize is 0 because nothing is left to
    // fetch separately.
    EXPECT_EQ(wrapper->calcSizeOnSpu(input, 256), 96);
    EXPECT_EQ(wrapper->childShapeSize, 0);
}

} // namespace
