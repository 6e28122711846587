// What every collection gets from the base: projection, box and ray casts over its enumerated children.
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <vector>

namespace {

// A user collection over an array of shapes whose keys count down, so that key order is not index order.
class CountdownCollection : public hkpShapeCollection {
public:
    explicit CountdownCollection(std::vector<const hkpShape*> children)
        : hkpShapeCollection(HK_SHAPE_COLLECTION, COLLECTION_USER), m_children(std::move(children)) {}
    hkpShapeKey getFirstKey() const override {
        return m_children.empty() ? HK_INVALID_SHAPE_KEY : hkpShapeKey(m_children.size() - 1);
    }
    hkpShapeKey getNextKey(hkpShapeKey key) const override { return key == 0 ? HK_INVALID_SHAPE_KEY : key - 1; }
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer&) const override { return m_children[key]; }

private:
    std::vector<const hkpShape*> m_children;
};

// Shapes made on the heap need the engine's memory system.
class ShapeCollectionTest : public BaseTestContext {};

TEST_F(ShapeCollectionTest, BoxAndProjectionCoverEveryChild) {
    const hkpSphereShape sphere(1.0f);
    const hkpBoxShape box(hkVector4(3, 0.5f, 0.5f), 0.0f);
    const CountdownCollection collection({&sphere, &box});
    EXPECT_EQ(collection.getNumChildShapes(), 2);
    EXPECT_EQ(collection.getCollisionFilterInfo(0), 0u);
    EXPECT_TRUE(collection.isWeldingEnabled());
    hkTransform t = hkTransform::getIdentity();
    t.getTranslation() = hkVector4(10, 0, 0);
    hkAabb aabb;
    collection.getAabb(t, 0.5f, aabb);
    expectVectorNear(aabb.min, hkVector4(6.5f, -1.5f, -1.5f), 1e-6f);
    expectVectorNear(aabb.max, hkVector4(13.5f, 1.5f, 1.5f), 1e-6f);
    EXPECT_FLOAT_EQ(collection.getMaximumProjection(hkVector4(0, 1, 0)), 1.0f);
    EXPECT_FLOAT_EQ(collection.getMaximumProjection(hkVector4(-1, 0, 0)), 3.0f);

    const CountdownCollection empty({});
    empty.getAabb(t, 0.0f, aabb);
    EXPECT_EQ(aabb.min(0), HK_AABB_EMPTY_BOUND);
    EXPECT_EQ(empty.getMaximumProjection(hkVector4(1, 0, 0)), -HK_AABB_EMPTY_BOUND);
}

TEST_F(ShapeCollectionTest, RayNamesTheNearestChildWhateverTheKeyOrder) {
    // Both children on the ray's path along -z; the box (key 1, enumerated first) reaches higher.
    const hkpSphereShape sphere(1.0f);
    const hkpBoxShape box(hkVector4(0.5f, 0.5f, 2), 0.0f);
    const hkpSphereShape big(3.0f);
    for (const hkpShape* nearer : {static_cast<const hkpShape*>(&box), static_cast<const hkpShape*>(&big)}) {
        const CountdownCollection collection({&sphere, nearer});
        hkpRayHit hit;
        ASSERT_TRUE(collection.castRay(makeRay(hkVector4(0, 0, 10), hkVector4(0, 0, -10)), hit));
        EXPECT_EQ(hit.shapeKeys[0], 1u);
        EXPECT_EQ(hit.shapeKeys[1], HK_INVALID_SHAPE_KEY);
    }
    const CountdownCollection reversed({&big, &sphere});
    hkpRayHit hit;
    ASSERT_TRUE(reversed.castRay(makeRay(hkVector4(0, 0, 10), hkVector4(0, 0, -10)), hit));
    EXPECT_EQ(hit.shapeKeys[0], 0u);
    EXPECT_FLOAT_EQ(hit.hitFraction, 0.35f);
}

TEST_F(ShapeCollectionTest, ChildWithAnEmptyBoxLeavesTheUnionAsItIs) {
    // A child collection without children has the empty box; the union over the siblings must ignore it.
    const hkpSphereShape sphere(1.0f);
    const CountdownCollection empty({});
    hkTransform t = hkTransform::getIdentity();
    t.getTranslation() = hkVector4(10, 0, 0);
    const CountdownCollection collection({&empty, &sphere, &empty});
    // The list takes the references of children of its own.
    const hkpShape* listChildren[3] = {new CountdownCollection({}), new hkpSphereShape(1.0f),
                                       new CountdownCollection({})};
    hkpListShape* list = new hkpListShape(listChildren, 3, hkpShapeContainer::REFERENCE_POLICY_IGNORE);
    const hkpShape* const unions[] = {&collection, list};
    for (const hkpShape* shape : unions) {
        SCOPED_TRACE(shape == list ? "list" : "collection");
        hkAabb aabb;
        shape->getAabb(t, 0.5f, aabb);
        expectVectorNear(aabb.min, hkVector4(8.5f, -1.5f, -1.5f), 1e-6f);
        expectVectorNear(aabb.max, hkVector4(11.5f, 1.5f, 1.5f), 1e-6f);
    }
    expectVectorNear(list->aabbCentre, hkVector4(0, 0, 0), 1e-6f);
    expectVectorNear(list->aabbHalfExtents, hkVector4(1, 1, 1), 1e-6f);
    list->removeReference();
}

} // namespace
