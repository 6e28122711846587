/*
 * Builds hkpListShape objects over small groups of spheres and checks child enumeration,
 * disabling, ray casts, ray filtering, bounding boxes, reference counts and size calculation. The
 * fixture supplies the usual list, a row of translated spheres, and turns the list's
 * first-key/next-key walk into a vector that can be compared at once. Lists live on the heap and
 * are reference counted, so a test ends by dropping the reference it got from new. Ray tests go
 * through both the single-hit cast and the collector cast, since the two report key paths in
 * different ways.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Filter/hkpRayShapeCollectionFilter.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"

#include <vector>

namespace {

// The wrappers made here point at the fixture's m_sphere, which is a plain member and not a heap
// object. A test therefore has to release its list before the fixture is destroyed.
class ListShapeTest : public BaseTestContext {
protected:
    // count unit spheres along x at 0, 3, 6, ..., handed to the list that takes them.
    hkpListShape* makeRow(int count) {
        std::vector<const hkpShape*> children;
        for (int i = 0; i < count; i++)
            children.push_back(new hkpConvexTranslateShape(&m_sphere, hkVector4(3.0f * hkReal(i), 0, 0)));
        // The wrappers are born with one reference, and the IGNORE policy lets the list take that
        // one over instead of adding its own. Releasing the list is then enough to free the
        // children. The local vector dies on return, so the list cannot go on using its storage.
        return new hkpListShape(children.data(), count, hkpShapeContainer::REFERENCE_POLICY_IGNORE);
    }
    static std::vector<hkpShapeKey> keysOf(const hkpShapeContainer& list) {
        std::vector<hkpShapeKey> keys;
        for (hkpShapeKey key = list.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = list.getNextKey(key))
            keys.push_back(key);
        return keys;
    }
    // Rays along -z through the centre of child i.
    static hkpShapeRayInput rayDownThrough(int i) {
        // With unit spheres the ray enters at z = 1, which is 4 of its 10 metres, so a hit has
        // fraction 0.4.
        return makeRay(hkVector4(3.0f * hkReal(i), 0, 5), hkVector4(3.0f * hkReal(i), 0, -5));
    }

    hkpSphereShape m_sphere{1.0f};
};

TEST_F(ListShapeTest, DisabledChildrenDropOutOfEnumerationOnce) {
    hkpListShape* list = makeRow(3);
    EXPECT_EQ(list->getType(), HK_SHAPE_LIST);
    EXPECT_EQ(list->collectionType, hkpShapeCollection::COLLECTION_LIST);
    EXPECT_EQ(list->getContainer(), list);
    EXPECT_EQ(keysOf(*list), (std::vector<hkpShapeKey>{0, 1, 2}));
    // Disabling the same child twice must count once: the child count goes from 3 to 2, not to 1,
    // and numDisabledChildren stays at 1. The keys of the others do not shift, so child 2 keeps
    // key 2.
    list->disableChild(1);
    list->disableChild(1);
    EXPECT_EQ(keysOf(*list), (std::vector<hkpShapeKey>{0, 2}));
    EXPECT_EQ(list->getNumChildShapes(), 2);
    EXPECT_EQ(list->numDisabledChildren, 1);
    // The same holds the other way round: a second enable must not push the count above 3.
    list->enableChild(1);
    list->enableChild(1);
    EXPECT_EQ(list->getNumChildShapes(), 3);
    EXPECT_EQ(keysOf(*list), (std::vector<hkpShapeKey>{0, 1, 2}));
    list->removeReference();
}

TEST_F(ListShapeTest, ChildrenFrom256OnCannotBeDisabled) {
    hkpListShape* list = makeRow(300);
    // Indices 0 to 255 can be disabled without a report, which leaves 300 - 256 = 44 children,
    // with keys 256 to 299.
    for (int i = 0; i < 256; i++)
        list->disableChild(i);
    std::vector<hkpShapeKey> expected;
    for (hkpShapeKey key = 256; key < 300; key++)
        expected.push_back(key);
    EXPECT_EQ(keysOf(*list), expected);
    EXPECT_EQ(list->getNumChildShapes(), 44);
    EXPECT_TRUE(reports().empty());
    // Both indices lie outside the range that can be disabled, one just past its end and one below
    // zero. Each call adds one error report and leaves the count at 44.
    list->disableChild(256);
    list->disableChild(-1);
    EXPECT_EQ(list->getNumChildShapes(), 44);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    list->removeReference();
}

TEST_F(ListShapeTest, RayKeepsTheNearerChildAndNamesIt) {
    // Child 2 is raised above child 0, so a slanted ray meets it first.
    const hkpShape* children[3] = {new hkpSphereShape(1.0f), new hkpSphereShape(1.0f),
                                   new hkpConvexTranslateShape(&m_sphere, hkVector4(4, 0, 4))};
    hkpListShape* list = new hkpListShape(children, 3, hkpShapeContainer::REFERENCE_POLICY_IGNORE);
    // Child 1 sits exactly on child 0. If disabling had no effect on casts, the collector further
    // down would receive three hits instead of two.
    list->disableChild(1);
    // The ray runs through both centres at position 8 - 10t on x and z. It passes the centre of
    // child 2 at t = 0.4 and that of child 0 at t = 0.8, and enters each sphere about 0.07
    // earlier.
    const hkpShapeRayInput ray = makeRay(hkVector4(8, 0, 8), hkVector4(-2, 0, -2));
    hkpRayHit hit;
    ASSERT_TRUE(list->castRay(ray, hit));
    // The list's key, then the wrapper's key of its one child.
    EXPECT_EQ(hit.shapeKeys[0], 2u);
    EXPECT_EQ(hit.shapeKeys[1], 0u);
    EXPECT_EQ(hit.shapeKeys[2], HK_INVALID_SHAPE_KEY);
    // The wrapper wrote its key one level deeper, so the list has to bring the level back to where
    // the caller had it.
    EXPECT_EQ(hit.shapeKeyIndex, 0);
    hkpRayHit nearer;
    // Casting against the child alone must give exactly the same fraction, because the list passes
    // on the child's result without rescaling it.
    ASSERT_TRUE(children[2]->castRay(ray, nearer));
    EXPECT_EQ(hit.hitFraction, nearer.hitFraction);

    // Through the collector: both enabled children, each with its own key path.
    hkpAllRayHitCollector collector;
    const hkpCollidable body(list, &hkTransform::getIdentity());
    list->castRayWithCollector(ray, body, collector);
    // Sorting puts the nearest hit first, so the checks below do not depend on the order in which
    // the list visits its children.
    collector.sortHits();
    ASSERT_EQ(collector.getHits().getSize(), 2);
    EXPECT_EQ(collector.getHits()[0].shapeKeys[0], 2u);
    EXPECT_EQ(collector.getHits()[0].shapeKeys[1], 0u);
    EXPECT_EQ(collector.getHits()[0].shapeKeys[2], HK_INVALID_SHAPE_KEY);
    // Child 0 is a bare sphere without a wrapper, so its path ends after the list's key.
    EXPECT_EQ(collector.getHits()[1].shapeKeys[0], 0u);
    EXPECT_EQ(collector.getHits()[1].shapeKeys[1], HK_INVALID_SHAPE_KEY);
    EXPECT_EQ(collector.getHits()[0].rootCollidable, &body);

    hkpRayHit missed;
    // 7 is no key of this list and marks the slot. The ray at y = 5 passes well clear of the unit
    // spheres, and a miss must not write to the key path.
    missed.shapeKeys[0] = 7;
    EXPECT_FALSE(list->castRay(makeRay(hkVector4(0, 5, 5), hkVector4(0, 5, -5)), missed));
    EXPECT_EQ(missed.shapeKeys[0], 7u);
    list->removeReference();
}

// Turns down one chosen key and records every key it is asked about, in order, so a test can see
// which children the list offered to it.
class RefusingFilter : public hkpRayShapeCollectionFilter {
public:
    explicit RefusingFilter(hkpShapeKey refused) : m_refused(refused) {}
    hkBool isCollisionEnabled(const hkpShapeRayInput&, const hkpShape&, const hkpShapeContainer&,
                              hkpShapeKey key) const override {
        asked.push_back(key);
        return key != m_refused;
    }
    // Mutable because isCollisionEnabled is const but has to record its calls. It is never
    // cleared, so it keeps growing from cast to cast.
    mutable std::vector<hkpShapeKey> asked;

private:
    hkpShapeKey m_refused;
};

TEST_F(ListShapeTest, FilterCanSkipAChild) {
    hkpListShape* list = makeRow(2);
    RefusingFilter filter(0);
    // This ray can only meet child 0, since child 1 is 3 m away. Refusing key 0 must therefore
    // turn the hit into a miss.
    hkpShapeRayInput ray = rayDownThrough(0);
    ray.rayShapeCollectionFilter = &filter;
    hkpRayHit hit;
    EXPECT_FALSE(list->castRay(ray, hit));
    // Child 1 is asked about although the ray passes it by, so the question comes before the
    // child's own ray test. The check has to stand before the collector cast, which may add more
    // keys.
    EXPECT_EQ(filter.asked, (std::vector<hkpShapeKey>{0, 1}));
    RecordingRayHitCollector collector;
    const hkpCollidable body(list, &hkTransform::getIdentity());
    list->castRayWithCollector(ray, body, collector);
    EXPECT_TRUE(collector.entries.empty());
    // The same ray hits once the filter is gone, which proves that the filter caused the misses
    // above.
    ray.rayShapeCollectionFilter = nullptr;
    EXPECT_TRUE(list->castRay(ray, hit));
    list->removeReference();
}

TEST_F(ListShapeTest, BoxCoversEveryChildEvenDisabledOnes) {
    hkpListShape* list = makeRow(3);
    // Child 2 reaches from x = 5 to x = 7. The box still ends at 7 plus the tolerance of 0.5, so
    // disabling a child does not shrink it.
    list->disableChild(2);
    hkAabb box;
    list->getAabb(hkTransform::getIdentity(), 0.5f, box);
    expectVectorNear(box.min, hkVector4(-1.5f, -1.5f, -1.5f), 1e-6f);
    expectVectorNear(box.max, hkVector4(7.5f, 1.5f, 1.5f), 1e-6f);
    // The stored box has no tolerance in it: x from -1 to 7 gives centre 3 and half extent 4.
    expectVectorNear(list->aabbCentre, hkVector4(3, 0, 0), 1e-6f);
    expectVectorNear(list->aabbHalfExtents, hkVector4(4, 1, 1), 1e-6f);
    // The largest projection over the enabled children.
    EXPECT_FLOAT_EQ(list->getMaximumProjection(hkVector4(1, 0, 0)), 4.0f);
    list->removeReference();
}

TEST_F(ListShapeTest, ListWithoutChildrenIsRefusedAndStaysSafe) {
    const hkpShape* none[1] = {nullptr};
    struct Case {
        const char* name;
        const hkpShape* const* children;
        int count;
    };
    const Case cases[] = {{"no children", nullptr, 0}, {"a null child", none, 1}, {"a negative count", none, -3}};
    for (const Case& c : cases) {
        // Reports add up over the loop, so they are cleared to let each case find exactly its own
        // one.
        m_error.reports.clear();
        hkpListShape* list = new hkpListShape(c.children, c.count);
        ASSERT_EQ(reports().size(), 1u) << c.name;
        EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR) << c.name;
        EXPECT_EQ(list->getFirstKey(), HK_INVALID_SHAPE_KEY) << c.name;
        EXPECT_EQ(list->getNumChildShapes(), 0) << c.name;
        hkpRayHit hit;
        EXPECT_FALSE(list->castRay(rayDownThrough(0), hit)) << c.name;
        hkAabb box;
        list->getAabb(hkTransform::getIdentity(), 0.0f, box);
        // A box with min above max is empty, which is what a list without usable children has to
        // return.
        EXPECT_GT(box.min(0), box.max(0)) << c.name;
        list->removeReference();
    }
}

TEST_F(ListShapeTest, HoldsAReferenceOnEachChildUnderTheIncrementPolicy) {
    auto* sphere = new hkpSphereShape(1.0f);
    const hkpShape* children[2] = {sphere, sphere};
    auto* list = new hkpListShape(children, 2);
    // One reference from new and one for each of the two slots, even though both slots hold the
    // same sphere.
    EXPECT_EQ(sphere->getReferenceCount(), 3);
    const hkUint32 infos[2] = {11, 22};
    // Setting the children again takes two new references and gives back the two old ones, so the
    // count stays at 3. The filter infos go to the children by index, so child 1 gets 22.
    list->setChildShapes(children, 2, infos, hkpShapeContainer::REFERENCE_POLICY_INCREMENT);
    EXPECT_EQ(sphere->getReferenceCount(), 3);
    EXPECT_EQ(list->getCollisionFilterInfo(1), 22u);
    list->setCollisionFilterInfo(1, 33);
    EXPECT_EQ(list->getCollisionFilterInfo(1), 33u);
    list->removeReference();
    EXPECT_EQ(sphere->getReferenceCount(), 1);
    sphere->removeReference();
}

TEST_F(ListShapeTest, ResettingTheSameChildrenKeepsThemAlive) {
    // The list holds the only references; handing it the same children again must not destroy them on the way.
    hkpListShape* list = makeRow(2);
    // These are plain copies of the pointers and hold no reference. If the list released its old
    // children before taking the new ones, the counts would drop from 1 to 0 and the pointers
    // would dangle.
    const hkpShape* children[2] = {list->childInfo[0].shape, list->childInfo[1].shape};
    list->setChildShapes(children, 2, nullptr, hkpShapeContainer::REFERENCE_POLICY_INCREMENT);
    ASSERT_EQ(list->getNumChildren(), 2);
    for (const hkpShape* child : children)
        EXPECT_EQ(child->getReferenceCount(), 1);
    hkAabb box;
    list->getAabb(hkTransform::getIdentity(), 0.0f, box);
    // The second child sits at x = 3 with radius 1, so the box still ends at 4 after the reset.
    expectVectorNear(box.max, hkVector4(4, 1, 1), 1e-6f);
    list->removeReference();
}

TEST_F(ListShapeTest, SizeInACompactCopy) {
    // 253 children are too many when limitListShapeChildren is set, yet accepted without it, so
    // the same list shows both answers.
    hkpListShape* list = makeRow(253);
    hkpShape::CalcSizeOnSpuInput limited;
    limited.limitListShapeChildren = true;
    EXPECT_EQ(list->calcSizeOnSpu(limited, 256), -1);
    // 112 bytes cannot hold 253 child records, so the result does not grow with the number of
    // children.
    EXPECT_EQ(list->calcSizeOnSpu({}, 256), 112);
    EXPECT_EQ(list->childInfo[7].shapeSize, 48);
    EXPECT_EQ(list->childInfo[7].numChildShapes, 253);
    list->removeReference();

    // A child that does not fit makes the list not fit.
    const hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4::getZero(), hkVector4(5, 1, 5));
    const hkpShape* children[2] = {&m_sphere, &plane};
    hkpListShape* mixed = new hkpListShape(children, 2);
    EXPECT_EQ(mixed->calcSizeOnSpu({}, 256), -1);
    // The list holds references on two objects it does not own, a fixture member and a local, so
    // it has to go before the plane leaves scope.
    mixed->removeReference();
}

} // namespace
