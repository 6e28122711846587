// Builds and hull operations under a thread memory that runs dry after a given number of blocks: a build either
// gives the whole hull or fails cleanly with -1 and an empty hull, and the hull builds normally once memory is back.
#include "tests/geometry/HullTestUtil.h"

#include "support/BaseTestContext.h"
#include "support/StarvedScratchMemory.h"

#include <functional>
#include <memory>
#include <string>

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

// The operations that make or rebuild hulls, run with memory running dry at every point: none crashes, every hull
// an operation makes either reaches the caller or goes back (the pool is back where it was once the caller has
// destroyed what it got), and a reduction that cannot rebuild says so.
TEST_F(HullExhaustionTest, OperationsWithoutMemoryLeakNothing) {
    const auto cube = hulltest::unitCubePoints();
    std::vector<hkVector4> shifted;
    for (hkVector4 p : cube) {
        p(0) += 0.5f;
        p(1) += 0.25f;
        shifted.push_back(p);
    }
    const auto ball = hullSpherePoints(5, 20);
    auto destroyAll = [](hkArray<hkgpConvexHull*>& hulls) {
        for (hkgpConvexHull* h : hulls)
            delete h;
        hulls.clear();
    };
    struct Operation {
        const char* name;
        bool onBall;
        // A short account of the result, the same for every budget that lets the operation finish.
        std::function<std::string(hkgpConvexHull&, const hkgpConvexHull&)> run;
    };
    const Operation operations[] = {
        {"reduction", true,
         [](hkgpConvexHull& h, const hkgpConvexHull&) {
             const bool done = h.decimateVertices(8, true);
             // True exactly when a solid came out: a rebuild that fails says so.
             EXPECT_EQ(done, h.getDimension() == 3);
             return std::to_string(done) + " " + std::to_string(h.getNumVertices());
         }},
        {"simplification", true,
         [](hkgpConvexHull& h, const hkgpConvexHull&) {
             hkgpConvexHullSimplifyConfig config;
             config.maxVertices = 10;
             config.minArea = 0.05f;
             config.removeUnreferencedVertices = true;
             h.simplify(config);
             return std::to_string(h.getNumVertices());
         }},
        {"split", true,
         [](hkgpConvexHull& h, const hkgpConvexHull&) {
             hkgpConvexHull *front = nullptr, *back = nullptr;
             const int side = h.split(hkVector4(1, 0, 0, -0.25f), front, back, 1e-4f);
             const std::string out = std::to_string(side) + " " + std::to_string(front ? front->getNumVertices() : 0) +
                                     " " + std::to_string(back ? back->getNumVertices() : 0);
             delete front;
             delete back;
             return out;
         }},
        {"merge", false,
         [](hkgpConvexHull& h, const hkgpConvexHull& other) {
             hkgpConvexHull* merged = hkgpConvexHull::createMerged(hkgpConvexHull::STORED_POSITIONS, &h, &other);
             const std::string out = merged ? std::to_string(merged->getNumVertices()) : "none";
             delete merged;
             return out;
         }},
        {"decomposition", false,
         [&](hkgpConvexHull& h, const hkgpConvexHull&) {
             hkArray<hkgpConvexHull*> pieces;
             h.decompose(3, pieces, 1e-4f);
             const std::string out = std::to_string(pieces.getSize());
             destroyAll(pieces);
             return out;
         }},
        {"cutting", false,
         [&](hkgpConvexHull& h, const hkgpConvexHull& other) {
             hkgpConvexHull* inside = nullptr;
             hkArray<hkgpConvexHull*> pieces;
             hkgpConvexHull::subtractAndIntersect(&h, &other, &inside, &pieces, 1e-4f);
             const std::string out = std::to_string(inside != nullptr) + " " + std::to_string(pieces.getSize());
             delete inside;
             destroyAll(pieces);
             return out;
         }},
    };
    auto* pool = new ExhaustionPoolMemory;
    {
        ThreadMemoryScope scope(pool);
        auto inUse = [&] {
            scope.memory().releaseCachedMemory();
            hkMemoryInfo info;
            pool->calcMemoryInfo(info);
            return info.m_inUse;
        };
        for (const Operation& op : operations) {
            SCOPED_TRACE(op.name);
            std::string complete;
            bool completed = false;
            for (int budget = -1; budget < 10000 && !completed; ++budget) {
                const int before = inUse();
                {
                    hkgpConvexHull hull, other;
                    if (op.onBall)
                        ASSERT_EQ(hull.build(ball.data(), int(ball.size())), 3);
                    else
                        ASSERT_EQ(hull.build(cube.data(), 8), 3);
                    ASSERT_EQ(other.build(shifted.data(), 8), 3);
                    // Caches the cut fills in its operands belong to them.
                    other.getMinimumDistanceToPlane(other.getPlane(0));
                    // Budget -1 is the unlimited run that gives the complete result.
                    pool->budget = budget < 0 ? 1 << 30 : budget;
                    const std::string result = op.run(hull, other);
                    pool->budget = 1 << 30;
                    if (budget < 0)
                        complete = result;
                    else
                        completed = result == complete;
                }
                EXPECT_EQ(inUse(), before) << budget;
            }
            EXPECT_TRUE(completed);
        }
    }
    pool->removeReference();
}

// A hull made without memory for its state is an empty hull: every call answers as for an empty hull and changes
// nothing, builds fail with -1, and the same hull builds normally once memory is back.
TEST_F(HullExhaustionTest, HullMadeWithoutMemoryIsEmptyAndBuildsLater) {
    const auto cube = hulltest::unitCubePoints();
    const hkVector4 cubePlanes[6] = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {0, 1, 0, -1},
                                     {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, 0}};
    auto starved = std::make_unique<StarvedScratchMemory>();
    hkgpConvexHull hull;
    EXPECT_EQ(hull.getImpl(), nullptr);
    EXPECT_EQ(hull.getDimension(), -1);
    EXPECT_EQ(hull.getNumVertices(), 0);
    EXPECT_EQ(hull.getNumTriangles(), 0);
    EXPECT_EQ(hull.build(cube.data(), 8), -1);
    EXPECT_EQ(hull.buildPlanar(cube.data(), 8, hkVector4(0, 0, 1, 0)), -1);
    EXPECT_EQ(hull.buildFromPlanes(cubePlanes, 6), -1);
    EXPECT_FALSE(hull.isPointInside(hkVector4(0.5f, 0.5f, 0.5f, 0.0f), false));
    hull.reset();
    hull.buildIndex(0.9999f, true);
    EXPECT_EQ(hull.computeMassProperties(), 0);
    hkArray<hkVector4> grow;
    grow.pushBack(hkVector4(2, 2, 2, 0));
    hull.growToContain(grow);
    EXPECT_FALSE(hull.decimateVertices(4, true));
    EXPECT_FALSE(hull.expandByDistance(0.1f));
    hkgpConvexHullSimplifyConfig simplify;
    hull.simplify(simplify);
    hkAabb box;
    hull.getBoundingBox(hkgpConvexHull::STORED_POSITIONS, 1.0f, 0.0f, box);
    hkgpConvexHull* copy = hull.clone();
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(hull.getNumVertices(), 0);
    EXPECT_EQ(hull.getDimension(), -1);
    {
        // A second hull without memory shares nothing with the first that either could change.
        hkgpConvexHull other;
        EXPECT_EQ(other.getDimension(), -1);
    }
    starved.reset();

    EXPECT_EQ(hull.build(cube.data(), 8), 3);
    ASSERT_NE(hull.getImpl(), nullptr);
    EXPECT_EQ(hull.getNumVertices(), 8);
    EXPECT_TRUE(hullMeshIsClosed(*hull.getImpl()));
    hkgpConvexHull fresh;
    EXPECT_EQ(fresh.buildFromPlanes(cubePlanes, 6), 3);
    EXPECT_EQ(fresh.getNumVertices(), 8);
}
