/*
 * Checks how a body's shape and motion state become a quantised integer box for the broad phase. A
 * test makes a body, edits its motion state, runs the batch recalculation and reads the result
 * back from the collidable. The box at the end of the step and the expansion towards its start are
 * stored apart, the expansion as one byte per side with a shift shared by the six sides. Child box
 * caching, invalidation and the sort behind the child order are covered as well.
 */
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "support/WorldTestContext.h"

#include <algorithm>
#include <limits>
#include <random>

namespace {

class EntityAabbUtilTest : public WorldTestContext {
protected:
    // Offset 0 and the given scale on both corners; no tolerance, so boxes are the shapes' own.
    static hkpCollisionInput inputWithScale(hkReal scale) {
        hkpCollisionInput input;
        input.tolerance = 0.0f;
        input.aabb32Info[0].setZero4();
        input.aabb32Info[1].setZero4();
        // With zero offsets a quantised value is the coordinate times this scale, so at scale 1
        // the integers in the tests read directly as metres.
        input.aabb32Info[2].setAll(scale);
        return input;
    }
    // A unit box (half extents 1) at rest at position.
    hkpRigidBody* makeBoxBody(const hkVector4& position) {
        hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.0f);
        hkpRigidBodyCinfo info;
        info.shape = box;
        info.position = position;
        m_bodies.push_back(new hkpRigidBody(info));
        // The body holds the shape from here on, so the creating reference is dropped and the box
        // goes with its body.
        box->removeReference();
        return m_bodies.back();
    }
    // Unit boxes at x 8, 4 and 6 (y and z 10) in a list, at the origin.
    hkpRigidBody* makeListBody() {
        hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.0f);
        // By minimum x these children rank 4, 6, 8, which is child 1, then 2, then 0, so the
        // sorted order differs from the order in the list.
        const hkReal xs[3] = {8, 4, 6};
        const hkpShape* children[3];
        for (int i = 0; i < 3; i++)
            children[i] = new hkpConvexTranslateShape(box, hkVector4(xs[i], 10, 10));
        hkpListShape* list = new hkpListShape(children, 3);
        hkpRigidBodyCinfo info;
        info.shape = list;
        m_bodies.push_back(new hkpRigidBody(info));
        for (const hkpShape* c : children)
            c->removeReference();
        list->removeReference();
        box->removeReference();
        return m_bodies.back();
    }
    // Gives write access to the live state. A change made here does not reach the stored box until
    // recalc runs.
    static hkMotionState& motionOf(hkpEntity* e) { return e->getMotion()->motionState; }
    static const hkpCollidableBoundingVolumeData& boxOf(hkpEntity* e) { return e->getCollidable()->boundingVolumeData; }
    static void recalc(const hkpCollisionInput& input, hkpEntity* e) { hkpRecalcEntityAabbsBatch(input, &e, 1); }

    struct Expansion {
        int min[3];
        int max[3];
    };
    // The expansion each side gets in quantised units, decoded as the broad phase does.
    static Expansion expansionOf(hkpEntity* e) {
        const hkpCollidableBoundingVolumeData& bv = boxOf(e);
        Expansion out{};
        for (int i = 0; i < 3; i++) {
            // The byte is scaled back up by the shared shift. Bits lost when it was packed stay
            // lost: 5000 packed with shift 5 is 156 and comes back as 156 * 32 = 4992.
            out.min[i] = bv.expansionMin[i] << bv.expansionShift;
            out.max[i] = bv.expansionMax[i] << bv.expansionShift;
        }
        return out;
    }
};

TEST_F(EntityAabbUtilTest, ABodyAtRestHasTheShapesBoxWidenedByHalfTheToleranceAndNoExpansion) {
    hkpRigidBody* body = makeBoxBody(hkVector4(10, 20, 30));
    hkpCollisionInput input = inputWithScale(1.0f);
    input.tolerance = 2.0f;
    recalc(input, body);
    const hkpCollidableBoundingVolumeData& bv = boxOf(body);
    // Half the tolerance of 2 adds 1 to the half extent of 1, so each side lies 2 from the centre:
    // x 10 gives 8 and 12.
    const hkUint32 mins[3] = {8, 18, 28};
    const hkUint32 maxs[3] = {12, 22, 32};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bv.min[i], mins[i]) << i;
        EXPECT_EQ(bv.max[i], maxs[i]) << i;
        EXPECT_EQ(bv.expansionMin[i], 0) << i;
        EXPECT_EQ(bv.expansionMax[i], 0) << i;
    }
    EXPECT_EQ(bv.expansionShift, 0);
}

TEST_F(EntityAabbUtilTest, ALinearMoveExpandsOnlyTheSidesItCameFrom) {
    // Moved by (+3, 0, -2) during the step: the box reaches back towards the start.
    hkpRigidBody* body = makeBoxBody(hkVector4(10, 10, 10));
    hkMotionState& ms = motionOf(body);
    // The start of the step is moved while the end stays at (10, 10, 10). The fourth component is
    // not part of the position and is carried over unchanged.
    ms.sweptTransform.centerOfMass0 = hkVector4(7, 10, 12, ms.sweptTransform.centerOfMass0(3));
    recalc(inputWithScale(1.0f), body);
    const Expansion e = expansionOf(body);
    EXPECT_EQ(e.min[0], 3);
    EXPECT_EQ(e.max[2], 2);
    // The expansions are unsigned bytes shifted left and cannot cancel each other, so a zero sum
    // means that each of the four sides is zero.
    EXPECT_EQ(e.min[1] + e.min[2] + e.max[0] + e.max[1], 0);
    // The box itself stays at the end position, 10 - 1 = 9; the 3 units of movement appear in the
    // expansion alone.
    EXPECT_EQ(boxOf(body).min[0], 9u);
}

TEST_F(EntityAabbUtilTest, TheShiftKeepsEveryExpansionWithinAByteRoundingDown) {
    struct Case {
        hkReal moveX; // the body came from this far in -x, at 100 units per metre
        int shift;
        int byte;
    };
    // 5000 >> 4 = 312, then one halving to 156; 200 fits as it is; 300 | 200 = 492 needs one halving.
    const Case cases[] = {{50.0f, 5, 156}, {2.0f, 0, 200}, {3.0f, 1, 150}};
    for (const Case& c : cases) {
        hkpRigidBody* body = makeBoxBody(hkVector4(100, 100, 100));
        hkMotionState& ms = motionOf(body);
        // The case with shift 1 also comes from +2 m in z, which puts 200 units on the z maximum
        // side. The shift is chosen from the bits of the sides together: 300 | 200 = 492 is above
        // 255, so one halving follows and the 300 is stored as 150.
        ms.sweptTransform.centerOfMass0 = hkVector4(100 - c.moveX, 100, 100 + (c.shift == 1 ? 2.0f : 0.0f), 0);
        recalc(inputWithScale(100.0f), body);
        EXPECT_EQ(boxOf(body).expansionShift, c.shift) << c.moveX;
        EXPECT_EQ(boxOf(body).expansionMin[0], c.byte) << c.moveX;
    }
}

TEST_F(EntityAabbUtilTest, QuantisedValuesClampToTheIntegerRange) {
    hkpRigidBody* low = makeBoxBody(hkVector4(-1.0e6f, 5, 5));
    hkpRigidBody* high = makeBoxBody(hkVector4(3.0e9f, 5, 5));
    const hkpCollisionInput input = inputWithScale(1.0f);
    recalc(input, low);
    recalc(input, high);
    // Both corners, near -1,000,001 and -999,999, lie below zero and collapse onto 0, so the box
    // stays ordered but has no width in x.
    EXPECT_EQ(boxOf(low).min[0], 0u);
    EXPECT_EQ(boxOf(low).max[0], 0u);
    // 2147352576 is 2^31 - 2^17, which single precision holds exactly. It leaves 131,071 units
    // below the largest signed 32-bit integer for an expansion on the maximum side.
    EXPECT_EQ(boxOf(high).min[0], 2147352576u);
    EXPECT_EQ(boxOf(high).max[0], 2147352576u);
    // Clamping works per axis: y is in range and keeps its normal minimum, 5 - 1 = 4.
    EXPECT_EQ(boxOf(high).min[1], 4u);
}

TEST_F(EntityAabbUtilTest, ASpinningBodyStopsAtItsBoundingSphereButNeverShrinksBelowItsShape) {
    struct Case {
        hkReal objectRadius;
        int grow; // on every side, in quantised units
    };
    // Radius 2 around the centre is one unit beyond the unit box; radius 0.5 lies inside the box.
    const Case cases[] = {{2.0f, 1}, {0.5f, 0}};
    for (const Case& c : cases) {
        hkpRigidBody* body = makeBoxBody(hkVector4(10, 10, 10));
        hkMotionState& ms = motionOf(body);
        ms.deltaAngle = hkVector4(0, 0, 10, 10);
        ms.objectRadius = c.objectRadius;
        recalc(inputWithScale(1.0f), body);
        const Expansion e = expansionOf(body);
        // The turn is about z, yet the z sides are expected to grow like the others: the limit is
        // a sphere and does not depend on the axis.
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(e.min[i], c.grow) << c.objectRadius << " axis " << i;
            EXPECT_EQ(e.max[i], c.grow) << c.objectRadius << " axis " << i;
        }
        EXPECT_EQ(boxOf(body).min[0], 9u);
    }
}

TEST_F(EntityAabbUtilTest, ChildBoxesAreCachedSortedByMinimumXWithTheirKeys) {
    hkpRigidBody* body = makeListBody();
    hkpCollidableBoundingVolumeData& bv = body->getCollidableRw()->boundingVolumeData;
    // The cache needs its room before the recalculation, which then fills it along with the body's
    // own box.
    ASSERT_EQ(bv.allocateChildCachedAabbs(3), HK_SUCCESS);
    recalc(inputWithScale(1.0f), body);
    ASSERT_EQ(bv.numChildShapeAabbs, 3);
    // Centres 4, 6 and 8 less the half extent of 1. The keys are the positions in the list and
    // must travel with their boxes through the sort.
    const hkUint32 mins[3] = {3, 5, 7};
    const hkpShapeKey keys[3] = {1, 2, 0};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(bv.childShapeAabbs[i].min[0], mins[i]) << i;
        EXPECT_EQ(bv.childShapeKeys[i], keys[i]) << i;
        EXPECT_EQ(bv.childShapeAabbs[i].shapeKeyByte, keys[i]) << i;
    }
    // The body's own box spans its children and its centre of mass at the origin.
    EXPECT_EQ(bv.min[0], 0u);
    EXPECT_EQ(bv.max[0], 9u);
    bv.deallocateChildCachedAabbs();
}

TEST_F(EntityAabbUtilTest, InvalidationMarksEveryBoxEmptyAndAnEmptyBatchChangesNothing) {
    hkpEntity* bodies[2] = {makeBoxBody(hkVector4(5, 5, 5)), makeBoxBody(hkVector4(9, 9, 9))};
    const hkpCollisionInput input = inputWithScale(1.0f);
    hkpRecalcEntityAabbsBatch(input, bodies, 2);
    // A count of 0 must leave the boxes from the call above as they are, even though the array
    // holds two bodies.
    hkpRecalcEntityAabbsBatch(input, bodies, 0);
    EXPECT_TRUE(boxOf(bodies[1]).isValid());
    hkpInvalidateEntityAabbs(bodies, 2);
    for (hkpEntity* e : bodies) {
        // An empty box is marked by a minimum of 1 above a maximum of 0, an order that a
        // calculated box does not have.
        EXPECT_EQ(boxOf(e).min[0], 1u);
        EXPECT_EQ(boxOf(e).max[0], 0u);
    }
}

TEST_F(EntityAabbUtilTest, TheChildOrderSortPutsAnyKeysInAscendingOrderKeepingEveryIndex) {
    // The fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int n : {2, 3, 17, 200}) {
        // Range 4 gives keys 0 to 4, so 17 or 200 items must contain duplicates; the other range
        // covers the full 32 bits.
        for (const hkUint32 range : {4u, 0xFFFFFFFFu}) {
            std::vector<hkpChildShapeAabbOrder> items(n);
            // The sum is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits and the
            // remainder would divide by zero.
            for (int i = 0; i < n; i++)
                items[i] = {static_cast<hkUint32>(random() % (hkUint64(range) + 1)), static_cast<hkUint32>(i)};
            std::vector<hkpChildShapeAabbOrder> expected = items;
            hkpQuickSortChildShapeAabbOrder(items.data(), n);
            // Equal keys may come out in a different order from the two sorts, so only the keys
            // are compared with this reference. The indices are checked through the seen flags: n
            // flags set by n items means that none was lost or repeated.
            std::sort(expected.begin(), expected.end(), [](auto a, auto b) { return a.key < b.key; });
            std::vector<bool> seen(n, false);
            for (int i = 0; i < n; i++) {
                EXPECT_EQ(items[i].key, expected[i].key) << n << " " << i;
                seen[items[i].index] = true;
            }
            EXPECT_EQ(std::count(seen.begin(), seen.end(), true), n);
        }
    }
}

} // namespace

namespace {

// A motion state broken by NaN or infinity gives a box the broad phase can hold: corners in range, minimum not
// above maximum.
TEST_F(EntityAabbUtilTest, ABrokenMotionStateStillGivesAnOrderedBoxInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const hkpCollisionInput input = inputWithScale(1.0f);
    enum Field { POSITION, CENTER0, CENTER1, RADIUS, ANGLE };
    // Five fields, three bad values and two shapes make 30 bodies, each with one kind of damage.
    // The centres of mass are broken in x alone, the position and the angle in each component.
    for (Field field : {POSITION, CENTER0, CENTER1, RADIUS, ANGLE}) {
        for (float bad : {nan, inf, -inf})
            for (bool list : {false, true}) {
                SCOPED_TRACE(testing::Message() << field << " " << bad << " " << list);
                hkpRigidBody* body = list ? makeListBody() : makeBoxBody(hkVector4(100, 100, 100));
                if (list) {
                    ASSERT_EQ(body->getCollidableRw()->boundingVolumeData.allocateChildCachedAabbs(3), HK_SUCCESS);
                }
                hkMotionState& ms = motionOf(body);
                switch (field) {
                case POSITION:
                    ms.transform.getTranslation().setAll(bad);
                    break;
                case CENTER0:
                    ms.sweptTransform.centerOfMass0(0) = bad;
                    break;
                case CENTER1:
                    ms.sweptTransform.centerOfMass1(0) = bad;
                    break;
                case RADIUS:
                    ms.objectRadius = bad;
                    break;
                case ANGLE:
                    ms.deltaAngle.setAll(bad);
                    break;
                }
                recalc(input, body);
                const hkpCollidableBoundingVolumeData& bv = boxOf(body);
                const Expansion e = expansionOf(body);
                for (int i = 0; i < 3; i++) {
                    EXPECT_LE(bv.min[i], bv.max[i]);
                    EXPECT_LE(bv.max[i], 2147352576u);
                    // Signed 64-bit arithmetic lets an expansion larger than the minimum show up
                    // as a negative number; in unsigned 32 bits it would wrap to a huge value and
                    // pass.
                    const hkInt64 lo = hkInt64(bv.min[i]) - e.min[i];
                    const hkInt64 hi = hkInt64(bv.max[i]) + e.max[i];
                    EXPECT_GE(lo, 0);
                    EXPECT_LE(hi, 2147483647);
                }
                for (int c = 0; c < bv.numChildShapeAabbs; c++) {
                    const hkAabbUint32& child = bv.childShapeAabbs[c];
                    for (int i = 0; i < 3; i++) {
                        EXPECT_LE(child.min[i], child.max[i]);
                        // Each child box carries its own expansion and shift, so it is decoded
                        // separately from the body's.
                        EXPECT_GE(hkInt64(child.min[i]) - (child.expansionMin[i] << child.expansionShift), 0);
                    }
                }
                if (list)
                    body->getCollidableRw()->boundingVolumeData.deallocateChildCachedAabbs();
            }
    }
}

} // namespace
