// Builds under a thread memory that runs dry after a given number of blocks: a build either gives the whole hull
// or fails cleanly with -1 and an empty hull, and the hull builds normally once memory is back.
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"

namespace {

// A main manager that hands out `budget` blocks, then none until the budget is raised.
class ExhaustionPoolMemory : public hkPoolMemory {
public:
    ExhaustionPoolMemory() : hkPoolMemory(0) {}
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        if (budget <= 0)
            return nullptr;
        --budget;
        return hkPoolMemory::allocateChunk(nbytes, memoryClass);
    }
    void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        for (int i = 0; i < nblocks; ++i)
            blocks[i] = allocateChunk(nbytes, memoryClass);
    }
    int budget = 1 << 30;
};

struct ExhaustionCase {
    const char* name;
    std::vector<hkVector4> points;
    bool allowFallback;
};

} // namespace

class HullExhaustionTest : public BaseTestContext {};

TEST_F(HullExhaustionTest, BuildWithoutMemoryFailsCleanly) {
    std::vector<hkVector4> square;
    for (int i = 0; i < 40; ++i)
        square.push_back(hkVector4(float(i % 7), float(i % 5), 0.0f, 0.0f));
    const std::vector<ExhaustionCase> cases = {
        {"sphere", hullSpherePoints(7, 300), false},
        {"planar fallback", square, true},
        {"segment", {hkVector4(0, 0, 0, 0), hkVector4(1, 1, 1, 0), hkVector4(2, 2, 2, 0)}, false},
        {"point", {hkVector4(1, 2, 3, 0)}, false},
    };
    auto* pool = new ExhaustionPoolMemory;
    {
        ThreadMemoryScope scope(pool);
        for (const ExhaustionCase& c : cases) {
            SCOPED_TRACE(c.name);
            hkgpConvexHullBuildConfig config;
            config.allowPlanarFallback = c.allowFallback;
            hkgpConvexHull hull;
            const int dimension = hull.build(c.points.data(), int(c.points.size()), config);
            ASSERT_GE(dimension, 0);
            const int vertices = hull.getNumVertices(), triangles = hull.getNumTriangles();
            bool completed = false;
            for (int budget = 0; budget < 4000 && !completed; ++budget) {
                pool->budget = budget;
                const int result = hull.build(c.points.data(), int(c.points.size()), config);
                pool->budget = 1 << 30;
                if (result == -1) {
                    EXPECT_EQ(hull.getDimension(), -1) << budget;
                    EXPECT_EQ(hull.getNumVertices(), 0) << budget;
                    EXPECT_EQ(hull.getNumTriangles(), 0) << budget;
                } else {
                    completed = true;
                    EXPECT_EQ(result, dimension) << budget;
                    EXPECT_EQ(hull.getNumVertices(), vertices) << budget;
                    EXPECT_EQ(hull.getNumTriangles(), triangles) << budget;
                }
            }
            EXPECT_TRUE(completed);
            EXPECT_EQ(hull.build(c.points.data(), int(c.points.size()), config), dimension);
            EXPECT_EQ(hull.getNumVertices(), vertices);
        }
    }
    pool->removeReference();
}

// A clone either copies the whole hull or is not made (null); the original is untouched either way.
TEST_F(HullExhaustionTest, CloneWithoutMemoryGivesNullOrAWholeCopy) {
    auto* pool = new ExhaustionPoolMemory;
    {
        ThreadMemoryScope scope(pool);
        const auto points = hullSpherePoints(11, 200);
        hkgpConvexHull hull;
        ASSERT_EQ(hull.build(points.data(), int(points.size())), 3);
        hull.userBytes().setSize(40);
        bool completed = false;
        for (int budget = 0; budget < 4000 && !completed; ++budget) {
            pool->budget = budget;
            hkgpConvexHull* copy = hull.clone();
            pool->budget = 1 << 30;
            if (copy) {
                completed = true;
                EXPECT_EQ(copy->getNumVertices(), hull.getNumVertices()) << budget;
                EXPECT_EQ(copy->getNumTriangles(), hull.getNumTriangles()) << budget;
                EXPECT_TRUE(hullMeshIsClosed(*copy->getImpl())) << budget;
                EXPECT_EQ(copy->userBytes().getSize(), 40) << budget;
                copy->removeReference();
            }
            EXPECT_TRUE(hullMeshIsClosed(*hull.getImpl())) << budget;
        }
        EXPECT_TRUE(completed);
    }
    pool->removeReference();
}
