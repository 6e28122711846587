// A hit records the keys of the levels it went through, outermost first, in a path of eight words. A hit nested
// deeper keeps its outermost seven keys and the end mark, and nothing is written past the path: the word after it
// is the cast's own level counter, and the words after the record belong to its owner.
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"

#include <functional>
#include <memory>
#include <vector>

namespace {

// depth lists, each with a decoy far away at key 0 and the next level at key 1; the given leaf innermost.
class NestedLists {
public:
    NestedLists(const hkpShape& leaf, int depth) {
        const hkpShape* inner = &leaf;
        for (int i = 0; i < depth; i++) {
            const hkpShape* children[] = {&m_decoy, inner};
            m_lists.push_back(std::make_unique<hkpListShape>(children, 2));
            inner = m_lists.back().get();
        }
    }
    // Outer lists first: each holds a reference on the next.
    ~NestedLists() {
        while (!m_lists.empty())
            m_lists.pop_back();
    }
    NestedLists(const NestedLists&) = delete;
    NestedLists& operator=(const NestedLists&) = delete;
    const hkpShape& outermost() const { return *m_lists.back(); }

private:
    hkpSphereShape m_decoySphere{1.0f};
    hkpConvexTranslateShape m_decoy{&m_decoySphere, hkVector4(100, 0, 0)};
    std::vector<std::unique_ptr<hkpListShape>> m_lists;
};

// A unit cube of vertices and face planes, no convex radius.
std::unique_ptr<hkpShape> rayHitKeyPathCube() {
    std::vector<hkReal> corners;
    for (int i = 0; i < 8; i++)
        for (int axis = 0; axis < 3; axis++)
            corners.push_back((i >> axis) & 1 ? 1.0f : -1.0f);
    hkArray<hkVector4> planes;
    for (int axis = 0; axis < 3; axis++)
        for (const hkReal sign : {1.0f, -1.0f}) {
            hkVector4 plane(0, 0, 0, -1.0f);
            plane(axis) = sign;
            planes.pushBack(plane);
        }
    const hkpConvexVerticesShape::StridedVertices vertices{corners.data(), 8, 3 * int(sizeof(hkReal))};
    return std::make_unique<hkpConvexVerticesShape>(vertices, planes, 0.0f);
}

// Every leaf kind that reports ray hits, each placed so the ray from y = 5 down the y axis meets it at y = 1.
struct RayHitKeyPathLeaf {
    const char* name;
    std::function<std::unique_ptr<hkpShape>()> make;
};

const RayHitKeyPathLeaf rayHitKeyPathLeaves[] = {
    {"sphere", [] { return std::make_unique<hkpSphereShape>(1.0f); }},
    {"box", [] { return std::make_unique<hkpBoxShape>(hkVector4(1, 1, 1), 0.0f); }},
    {"capsule side", [] { return std::make_unique<hkpCapsuleShape>(hkVector4(-1, 0, 0), hkVector4(1, 0, 0), 1.0f); }},
    {"capsule cap", [] { return std::make_unique<hkpCapsuleShape>(hkVector4(0, -1, 0), hkVector4(0, 0.5f, 0), 0.5f); }},
    {"cylinder",
     [] { return std::make_unique<hkpCylinderShape>(hkVector4(-1, 0, 0), hkVector4(1, 0, 0), 1.0f, 0.0f); }},
    {"triangle",
     [] {
         return std::make_unique<hkpTriangleShape>(hkVector4(-1, 1, -1), hkVector4(0, 1, 2), hkVector4(1, 1, -1), 0.0f);
     }},
    {"convex vertices", rayHitKeyPathCube},
    {"plane",
     [] { return std::make_unique<hkpPlaneShape>(hkVector4(0, 1, 0), hkVector4(0, 1, 0), hkVector4(2, 2, 2)); }},
};

// The record with words after it that no cast may touch.
struct GuardedRayHit {
    static constexpr hkUint32 GUARD = 0xA5C3E1F7u;
    hkpRayHit hit;
    hkUint32 guard[16];
    GuardedRayHit() {
        for (hkUint32& word : guard)
            word = GUARD;
    }
};

class RayHitKeyPathTest : public BaseTestContext {};

TEST_F(RayHitKeyPathTest, DeepHitsOfEveryLeafKindKeepTheOutermostKeysAndTheEndMark) {
    struct Case {
        int depth;
        int keysKept;
    };
    const Case cases[] = {{1, 1}, {6, 6}, {7, 7}, {8, 7}, {9, 7}, {10, 7}, {11, 7}, {12, 7}};
    for (const RayHitKeyPathLeaf& leafKind : rayHitKeyPathLeaves) {
        const std::unique_ptr<hkpShape> leaf = leafKind.make();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(leafKind.name) + " at depth " + std::to_string(c.depth));
            const NestedLists lists(*leaf, c.depth);
            // On the heap, so that AddressSanitizer also sees a write past the guard words.
            const auto guarded = std::make_unique<GuardedRayHit>();
            hkpRayHit& hit = guarded->hit;
            ASSERT_TRUE(lists.outermost().castRay(makeRay(hkVector4(0, 5, 0), hkVector4(0, -5, 0)), hit));
            EXPECT_EQ(hit.shapeKeyIndex, 0);
            EXPECT_FLOAT_EQ(hit.hitFraction, 0.4f);
            for (int i = 0; i < c.keysKept; i++)
                EXPECT_EQ(hit.shapeKeys[i], 1u) << "level " << i;
            EXPECT_EQ(hit.shapeKeys[c.keysKept], HK_INVALID_SHAPE_KEY);
            for (const hkUint32 word : guarded->guard)
                EXPECT_EQ(word, GuardedRayHit::GUARD);
        }
    }
}

} // namespace
