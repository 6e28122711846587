// A hit records the keys of the levels it went through, outermost first, in a path of eight words. A hit nested
// deeper keeps its outermost seven keys and the end mark, and nothing is written past the path: the word after it
// is the cast's own level counter.
#include "support/CollideTestUtil.h"

#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <memory>
#include <vector>

namespace {

// depth lists, each with a decoy far away at key 0 and the next level at key 1; a unit sphere innermost.
class NestedLists {
public:
    explicit NestedLists(int depth) {
        const hkpShape* inner = &m_sphere;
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
    hkpSphereShape m_sphere{1.0f};
    hkpConvexTranslateShape m_decoy{&m_sphere, hkVector4(100, 0, 0)};
    std::vector<std::unique_ptr<hkpListShape>> m_lists;
};

class RayHitKeyPathTest : public BaseTestContext {};

TEST_F(RayHitKeyPathTest, DeepHitsKeepTheOutermostKeysAndTheEndMark) {
    struct Case {
        int depth;
        int keysKept;
    };
    const Case cases[] = {{1, 1}, {6, 6}, {7, 7}, {8, 7}, {12, 7}};
    for (const Case& c : cases) {
        const NestedLists lists(c.depth);
        hkpRayHit hit;
        ASSERT_TRUE(lists.outermost().castRay(makeRay(hkVector4(0, 5, 0), hkVector4(0, -5, 0)), hit)) << c.depth;
        EXPECT_EQ(hit.shapeKeyIndex, 0) << c.depth;
        EXPECT_FLOAT_EQ(hit.hitFraction, 0.4f) << c.depth;
        EXPECT_EQ(hit.extraInfo, -1) << c.depth;
        for (int i = 0; i < c.keysKept; i++)
            EXPECT_EQ(hit.shapeKeys[i], 1u) << c.depth << " level " << i;
        EXPECT_EQ(hit.shapeKeys[c.keysKept], HK_INVALID_SHAPE_KEY) << c.depth;
    }
}

} // namespace
