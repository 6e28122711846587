/*
 * Checks behaviour that shapes share, using box and plane shapes as examples: their memory and
 * reference count, projections, ray bundles and hits reported to a collector. It also covers the
 * helpers beneath them, which compute bounding boxes and write the key path of a nested body.
 * Tests that use shapes run in a fixture that provides the engine's memory, while the helper tests
 * work on storage of their own and need none. The expected values are worked out by hand, except
 * for the transformed box, which is compared with its eight corners over random placements.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Util/hkpAabbUtil.h"

#include <algorithm>
#include <bit>

namespace {

class ShapeBaseTest : public BaseTestContext {};

TEST_F(ShapeBaseTest, ShapesComeFromThreadMemoryAndTheLastReleaseFreesThem) {
    const int before = poolBytesInUse();
    auto* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.05f);
    EXPECT_EQ(box->getAllocatedSize(), int(sizeof(hkpBoxShape)));
    // A new shape starts with one reference, its creator's, so the single removeReference below
    // destroys it.
    EXPECT_EQ(box->getReferenceCount(), 1);
    EXPECT_EQ(box->userData, 0u);
    EXPECT_EQ(box->getType(), HK_SHAPE_BOX);
    box->removeReference();
    // The thread memory may keep a freed block for reuse. Its cache has to be handed back before
    // the pool's count can return to the starting value.
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), before);
}

TEST_F(ShapeBaseTest, DefaultProjectionUsesTheBoxCornerAlongTheDirection) {
    // A plane shape answers projections from its box: x in [-1, 2], y in [0, 4], z in [-3, -1].
    hkAabb box(hkVector4(-1, 0, -3), hkVector4(2, 4, -1));
    const hkpPlaneShape plane(hkVector4(0, 1, 0, 0), box);
    // A negative component picks the minimum on its axis: -1 * -1 = 1.
    EXPECT_FLOAT_EQ(plane.getMaximumProjection(hkVector4(-1, 0, 0)), 1.0f);
    EXPECT_FLOAT_EQ(plane.getMaximumProjection(hkVector4(1, 0, 0)), 2.0f);
    EXPECT_FLOAT_EQ(plane.getMaximumProjection(hkVector4(0, -1, 0)), 0.0f);
    // The box lies wholly below z = 0, so the projection is negative and must not be clamped to
    // zero.
    EXPECT_FLOAT_EQ(plane.getMaximumProjection(hkVector4(0, 0, 1)), -1.0f);
    // Picks x = 2, y = 4 and z = -3. The direction is not normalised, so the sum is 9 and is not
    // divided by its length.
    EXPECT_FLOAT_EQ(plane.getMaximumProjection(hkVector4(1, 1, -1)), 2.0f + 4.0f + 3.0f);
}

TEST_F(ShapeBaseTest, ConvexProjectionIsSupportPlusRadius) {
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.5f);
    EXPECT_FLOAT_EQ(box.getMaximumProjection(hkVector4(0, -1, 0)), 2.5f);
    // The corner gives 1 + 2 + 3 = 6 and the radius is added once, not scaled by the direction's
    // length.
    EXPECT_FLOAT_EQ(box.getMaximumProjection(hkVector4(1, 1, 1)), 6.5f);
}

// Four rays along -x at heights y = 0, 5, 0.5, -0.5 against a unit box: rays 0, 2 and 3 hit.
hkpRayBundleInput fourRays() {
    hkpRayBundleInput bundle;
    // Each vector holds one axis for the four rays, so ray 1 is the second lane: from (5, 5, 0) to
    // (-5, 5, 0), passing above the box.
    bundle.from[0] = hkVector4(5, 5, 5, 5);
    bundle.from[1] = hkVector4(0, 5, 0.5f, -0.5f);
    bundle.from[2] = hkVector4(0, 0, 0, 0);
    bundle.to[0] = hkVector4(-5, -5, -5, -5);
    bundle.to[1] = bundle.from[1];
    bundle.to[2] = bundle.from[2];
    return bundle;
}

TEST_F(ShapeBaseTest, DefaultBundleCastCastsOnlyTheActiveRays) {
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    struct Case {
        int activeMask;
        int expected;
    };
    // Ray 0 has the highest bit: 8, 4, 2 and 1 stand for rays 0 to 3. A mask of 4 therefore casts
    // only ray 1, which misses, and the full mask returns 8 + 2 + 1 = 11.
    const Case cases[] = {{0, 0}, {8, 8}, {4, 0}, {8 | 4 | 2 | 1, 8 | 2 | 1}, {1, 1}};
    for (const Case& c : cases) {
        // New records for each case, because rays that are inactive or miss must still show the
        // initial fraction of 1.
        hkpRayHit hits[4];
        EXPECT_EQ(box.castRayBundle(fourRays(), hits, c.activeMask), c.expected) << c.activeMask;
        for (int i = 0; i < 4; i++) {
            const bool hit = c.expected & hkpRayBundleInput::rayBit(i);
            // The rays run from x = 5 to x = -5 and meet the face at x = 1, so the fraction is (5
            // - 1) / 10 = 0.4.
            EXPECT_FLOAT_EQ(hits[i].hitFraction, hit ? 0.4f : 1.0f) << c.activeMask << " ray " << i;
        }
    }
}

TEST(AabbUtilTest, EmptyBoxUsesTheBoundBelowTheLargestFloat) {
    hkAabb box;
    // With a count of zero the null pointer is not read. The result is inverted, a huge positive
    // minimum and a huge negative maximum, so the first point included replaces both.
    hkpCalcVectorsAabb(nullptr, 0, box);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(std::bit_cast<hkUint32>(box.min(i)), 0x7F7FFFEEu);
        EXPECT_EQ(std::bit_cast<hkUint32>(box.max(i)), 0xFF7FFFEEu);
    }
    hkpCalcPointsAabb(nullptr, 0, 12, box);
    EXPECT_EQ(std::bit_cast<hkUint32>(box.min(0)), 0x7F7FFFEEu);
}

TEST(AabbUtilTest, PointsAreReadAtTheirStride) {
    // Five floats per point: x, y, z and two that must be skipped.
    const hkReal points[] = {1, 2, 3, 100, -100, -4, 5, 0, 100, -100, 2, -6, 9, 100, -100};
    hkAabb box;
    // The stride is in bytes, 20 here. The points are (1, 2, 3), (-4, 5, 0) and (2, -6, 9); a
    // wrong stride would bring a 100 or -100 into the box.
    hkpCalcPointsAabb(points, 3, 5 * sizeof(hkReal), box);
    expectVectorNear(box.min, hkVector4(-4, -6, 0), 0.0f, 4);
    expectVectorNear(box.max, hkVector4(2, 5, 9), 0.0f, 4);

    const hkVector4 vectors[] = {hkVector4(1, 2, 3, 4), hkVector4(-1, 5, 0, -2)};
    // Whole vectors are bounded in all four components, so w gets the range -2 to 4.
    hkpCalcVectorsAabb(vectors, 2, box);
    expectVectorNear(box.min, hkVector4(-1, 2, 0, -2), 0.0f, 4);
    expectVectorNear(box.max, hkVector4(1, 5, 3, 4), 0.0f, 4);
}

TEST(AabbUtilTest, TransformedBoxBoundsEveryTransformedCornerTightly) {
    MathRandom random(7);
    for (int n = 0; n < 200; n++) {
        const hkTransform t = random.transform();
        const hkVector4 centre = random.vector(3.0f);
        const hkVector4 h(random.real(0, 2), random.real(0, 2), random.real(0, 2));
        const hkReal tolerance = random.real(0, 0.5f);
        hkAabb box;
        hkpTransformAabb(t, h, centre, tolerance, box);
        hkAabb corners;
        corners.setEmpty();
        for (int c = 0; c < 8; c++) {
            // The bits of c choose the side on x, y and z: c = 5 gives +x, -y, +z.
            const hkVector4 local(centre(0) + ((c & 1) ? h(0) : -h(0)), centre(1) + ((c & 2) ? h(1) : -h(1)),
                                  centre(2) + ((c & 4) ? h(2) : -h(2)));
            hkVector4 world;
            world.setTransformedPos(t, local);
            corners.includePoint(world);
        }
        // The box of a rotated box touches its extreme corners.
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(box.min(k), corners.min(k) - tolerance, 1e-4f);
            EXPECT_NEAR(box.max(k), corners.max(k) + tolerance, 1e-4f);
        }
    }
}

TEST(AabbUtilTest, CentredBoxTurnedAboutZSwapsItsExtents) {
    hkTransform t;
    t.m_rotation.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    t.m_translation = hkVector4(10, 0, 0);
    hkAabb box;
    hkpTransformCentredAabb(t, hkVector4(1, 2, 3), 0.5f, box);
    // The quarter turn makes the half extents (2, 1, 3), and the tolerance makes them (2.5, 1.5,
    // 3.5). Around x = 10 that gives 7.5 to 12.5.
    expectVectorNear(box.min, hkVector4(7.5f, -1.5f, -3.5f), 1e-5f);
    expectVectorNear(box.max, hkVector4(12.5f, 1.5f, 3.5f), 1e-5f);
}

// A chain of bodies whose keys are 1, 2, 3, ... from the outermost level down.
struct BodyChain {
    explicit BodyChain(int levels) : root(nullptr, &hkTransform::getIdentity()) {
        // Bodies store the address of their parent, so the vector must not reallocate while it is
        // filled; without the reserve, earlier links would dangle.
        bodies.reserve(levels);
        const hkpCdBody* parent = &root;
        for (int i = 0; i < levels; i++) {
            bodies.emplace_back(nullptr, &hkTransform::getIdentity(), parent, hkpShapeKey(i + 1));
            parent = &bodies.back();
        }
    }
    // A chain without levels has only the root, which adds no key to the path.
    const hkpCdBody& leaf() const { return bodies.empty() ? root : bodies.back(); }
    hkpCollidable root;
    std::vector<hkpCdBody> bodies;
};

TEST(ShapeKeyPathTest, WritesTheOutermostKeysFirstAndEndsThePath) {
    struct Case {
        int levels;
        int capacity;
        std::vector<hkpShapeKey> expected;
    };
    const hkpShapeKey end = HK_INVALID_SHAPE_KEY;
    // The capacity includes the end mark, so 8 words keep at most seven keys: with nine levels the
    // innermost keys 8 and 9 are dropped. One word holds just the mark, and with none nothing is
    // written.
    const Case cases[] = {
        {0, 8, {end}},
        {1, 8, {1, end}},
        {3, 8, {1, 2, 3, end}},
        {7, 8, {1, 2, 3, 4, 5, 6, 7, end}},
        {9, 8, {1, 2, 3, 4, 5, 6, 7, end}},
        {3, 2, {1, end}},
        {3, 1, {end}},
        {3, 0, {}},
    };
    for (const Case& c : cases) {
        const BodyChain chain(c.levels);
        // Larger than the longest path of 8 words, so that the word after the path can be checked
        // for the fill pattern.
        hkpShapeKey keys[10];
        std::fill(std::begin(keys), std::end(keys), 0xABABABABu);
        const int count = hkpGetShapeKeyPath(keys, c.capacity, chain.leaf());
        // The count includes the end mark. It has to be right before it serves as an index below,
        // hence the assertion that stops the test.
        ASSERT_EQ(count, int(c.expected.size())) << c.levels << " levels, capacity " << c.capacity;
        for (int i = 0; i < count; i++)
            EXPECT_EQ(keys[i], c.expected[i]) << c.levels << " levels, word " << i;
        EXPECT_EQ(keys[count], 0xABABABABu) << "wrote past the path";
        EXPECT_EQ(chain.leaf().getRootCollidable(), &chain.root);
    }
}

TEST_F(ShapeBaseTest, CollectorGetsTheHitInWorldSpaceWithinItsEarlyOutFraction) {
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    hkTransform bodyTransform;
    bodyTransform.m_rotation.setAxisAngle(hkVector4(0, 0, 1), 1.5707964f);
    bodyTransform.m_translation = hkVector4(0, 0, 0);
    const hkpCollidable body(&box, &bodyTransform);
    // The ray is given in the shape's space, so the body's rotation does not change where it hits:
    // the face x = 1, at fraction 0.4.
    const hkpShapeRayInput ray = makeRay(hkVector4(5, 0, 0), hkVector4(-5, 0, 0));

    RecordingRayHitCollector collector;
    box.castRayWithCollector(ray, body, collector);
    ASSERT_EQ(collector.entries.size(), 1u);
    EXPECT_EQ(collector.entries[0].body, &body);
    EXPECT_FLOAT_EQ(collector.entries[0].hit.hitFraction, 0.4f);
    // The local normal +x turned a quarter about z.
    expectVectorNear(collector.entries[0].hit.normal, hkVector4(0, 1, 0, 0), 1e-6f, 4);
    // The body has no parent, so its path is the end mark alone.
    EXPECT_EQ(collector.entries[0].hit.shapeKeys[0], HK_INVALID_SHAPE_KEY);

    // The hit at 0.4 now lies beyond the limit of 0.3, so the collector keeps just the entry from
    // the first cast.
    collector.earlyOutHitFraction = 0.3f;
    box.castRayWithCollector(ray, body, collector);
    EXPECT_EQ(collector.entries.size(), 1u);
}

} // namespace
