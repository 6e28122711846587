// Box queries and uncached casts find their candidates in a tree that is refitted or rebuilt lazily after the
// sweep changes. Whatever the sweep went through (single and batch insertions and removals, moves, a shift, a
// renumbering), box queries must give exactly the objects whose stored boxes overlap by brute force, in node order,
// and rays and box casts exactly what the endpoint walk over an axis cache of every object reports, in its order and
// with its stop rule; on worlds of several sizes and densities.
#include "support/AxisCacheOfEvery.h"
#include "support/BroadPhaseTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

struct IndexWorldCase {
    const char* name;
    int numObjects;
    // Half the side of the cube the objects' centres lie in, and the largest half size of a box.
    float spread;
    float maxHalfSize;
    int numMarkers;
    // The share of the spread the centres take up and down: small for a world laid out flat like a track.
    float heightShare = 1.0f;
};

// From a few sparse objects to thousands packed so that most boxes overlap others; one world has a few boxes that
// span most of it, one is a thin layer of small boxes, as along a track.
const IndexWorldCase INDEX_WORLD_CASES[] = {
    {"few sparse", 12, 90.0f, 3.0f, 0},
    {"sparse", 400, 90.0f, 2.0f, 7},
    {"dense", 1500, 30.0f, 2.5f, 0},
    {"crowded with wide boxes", 3000, 60.0f, 6.0f, 3},
    {"flat", 2500, 80.0f, 1.5f, 2, 0.03f},
};

void PrintTo(const IndexWorldCase& world, std::ostream* os) {
    *os << world.name;
}

class AxisSweepIndexTest : public BaseTestContext, public ::testing::WithParamInterface<IndexWorldCase> {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(GetParam().numMarkers);
    }
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }

    hkAabb randomBox(float spread, float maxHalfSize) {
        std::uniform_real_distribution<float> centre(-spread, spread), size(0.0f, maxHalfSize);
        const hkVector4 c(centre(rng), centre(rng) * GetParam().heightShare, centre(rng)),
            h(size(rng), size(rng), size(rng));
        hkAabb box;
        box.min.setSub4(c, h);
        box.max.setAdd4(c, h);
        return box;
    }
    hkAabb worldBox() { return randomBox(GetParam().spread, GetParam().maxHalfSize); }
    hkVector4 randomPoint(float spread) {
        std::uniform_real_distribution<float> c(-spread, spread);
        return hkVector4(c(rng), c(rng), c(rng));
    }

    hkpBroadPhaseHandle* newHandle() {
        objects.emplace_back(nullptr, nullptr, 1);
        return &objects.back().broadPhaseHandle;
    }
    std::vector<hkpBroadPhaseHandle*> handlesInSweep() {
        std::vector<hkpBroadPhaseHandle*> in;
        for (auto& object : objects)
            if (object.broadPhaseHandle.id != 0)
                in.push_back(&object.broadPhaseHandle);
        return in;
    }

    // Rays from inside and outside the objects' cube and the world, single and four from one start, with collectors
    // that never stop the ray, stop it halfway or stop it at its start; and box casts of small and large boxes.
    void checkAgainstReferences(const std::string& phase) {
        SCOPED_TRACE(phase);
        ASSERT_TRUE(sweepInvariantsHold(*sweep));
        const AxisCacheOfEvery cacheOfEvery(*sweep, objects);
        const hkpBroadPhaseAxisCache* cache = cacheOfEvery.get();
        const float spread = GetParam().spread;

        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE(i);
            const hkAabb box = randomBox(spread, i % 5 == 0 ? 25.0f : 3.0f);
            hkArray<hkpBroadPhasePair> pairs;
            sweep->querySingleAabb(box, pairs);
            const std::vector<const hkpBroadPhaseHandle*> queried = queriedHandles(pairs);
            EXPECT_EQ(queried, bruteForceQuery(*sweep, box)) << "box query";
            RecordingCastCollector collected;
            sweep->queryAabbToCollector(box, &collected);
            EXPECT_EQ(collected.hits, queried) << "box query to a collector";

            // Some starts lie outside the world: the walk starts from the border they are clamped onto.
            const hkVector4 from = randomPoint(i % 4 == 3 ? 130.0f : spread);
            hkVector4 ends[4];
            for (int r = 0; r < 4; ++r) {
                // Long and short rays, and one along an axis.
                ends[r] = from;
                hkVector4 d = randomPoint(1.0f);
                if (r == 2)
                    d.set(0.0f, 0.0f, d(2));
                ends[r].addMul4(r == 1 ? 3.0f : 80.0f, d);
            }
            for (const hkReal answer : {1.0f, 0.5f, 0.0f}) {
                SCOPED_TRACE(answer);
                hkp3AxisSweep::hkpCastRayInput rays;
                rays.from = from;
                rays.to = ends;
                for (const int numCasts : {1, 4}) {
                    rays.numCasts = numCasts;
                    RecordingCastCollector fan[4], walked[4];
                    for (int r = 0; r < 4; ++r)
                        fan[r].answer = walked[r].answer = answer;
                    rays.cache = nullptr;
                    sweep->castRay(rays, fan, int(sizeof(fan[0])));
                    rays.cache = cache;
                    sweep->castRay(rays, walked, int(sizeof(walked[0])));
                    for (int r = 0; r < numCasts; ++r)
                        EXPECT_EQ(fan[r].hits, walked[r].hits) << numCasts << " rays, ray " << r;
                }

                hkp3AxisSweep::hkpCastAabbInput cast;
                cast.from = from;
                cast.to = ends[i % 4];
                const float half = i % 3 == 0 ? 8.0f : 0.5f;
                cast.halfExtents.set(half, 0.5f * half, half);
                RecordingCastCollector swept, sweptWalked;
                swept.answer = sweptWalked.answer = answer;
                sweep->castAabb(cast, swept);
                cast.cache = cache;
                sweep->castAabb(cast, sweptWalked);
                EXPECT_EQ(swept.hits, sweptWalked.hits) << "box cast";
            }
        }
    }

    std::mt19937 rng{4711};
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::deque<hkpCollidable> objects;
};

TEST_P(AxisSweepIndexTest, QueriesAndCastsMatchTheReferencesThroughEveryKindOfChange) {
    const IndexWorldCase& world = GetParam();
    hkArray<hkpBroadPhasePair> added, removed;
    for (int i = 0; i < world.numObjects; ++i)
        sweep->addObject(newHandle(), worldBox(), added);
    checkAgainstReferences("inserted one by one");

    // All objects drift the same short way: the tree is refitted, not rebuilt, and its cells' branches reach out of
    // their cells.
    for (const hkVector4& drift : {hkVector4(0.7f, -0.4f, 0.2f), hkVector4(-1.9f, 0.9f, -1.3f)}) {
        std::vector<hkpBroadPhaseHandle*> drifting = handlesInSweep();
        std::vector<hkAabb> boxes(drifting.size());
        for (size_t i = 0; i < drifting.size(); ++i) {
            sweep->getAabb(drifting[i], boxes[i]);
            boxes[i].min.add4(drift);
            boxes[i].max.add4(drift);
        }
        sweep->updateAabbs(drifting.data(), boxes.data(), int(drifting.size()), added, removed);
        checkAgainstReferences("drifted");
    }

    // Queries between changes bring the tree up to date in between, so later phases refit a tree in use.
    for (int round = 0; round < 3; ++round) {
        std::vector<hkpBroadPhaseHandle*> moving;
        std::vector<hkAabb> boxes;
        for (hkpBroadPhaseHandle* h : handlesInSweep()) {
            if (std::uniform_int_distribution<int>(0, 2)(rng) != 0)
                continue;
            hkAabb box;
            sweep->getAabb(h, box);
            // Most move a little, some jump across the world, some grow wide or shrink to points.
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            if (kind < 6) {
                const hkVector4 d = randomPoint(1.5f);
                box.min.add4(d);
                box.max.add4(d);
            } else if (kind < 8) {
                box = worldBox();
            } else {
                box = randomBox(world.spread, kind == 8 ? 30.0f : 0.0f);
            }
            moving.push_back(h);
            boxes.push_back(box);
        }
        sweep->updateAabbs(moving.data(), boxes.data(), int(moving.size()), added, removed);
        checkAgainstReferences("moved, round " + std::to_string(round));
    }

    // Far moves without a query in between: the refitted tree loosens until it is rebuilt.
    for (int round = 0; round < 6; ++round)
        for (hkpBroadPhaseHandle* h : handlesInSweep()) {
            const hkAabb box = worldBox();
            sweep->updateAabbs(&h, &box, 1, added, removed);
        }
    checkAgainstReferences("moved far repeatedly");

    hkArray<hkpBroadPhasePair> lost;
    std::vector<hkpBroadPhaseHandle*> in = handlesInSweep();
    for (size_t i = 0; i < in.size(); i += 5)
        sweep->removeObject(in[i], lost);
    checkAgainstReferences("removed one by one");

    in = handlesInSweep();
    hkArray<hkpBroadPhaseHandle*> batch;
    for (size_t i = 1; i < in.size(); i += 4)
        batch.pushBack(in[i]);
    sweep->removeObjectBatch(batch, lost);
    checkAgainstReferences("removed in a batch");

    hkArray<hkpBroadPhaseHandle*> fresh;
    hkArray<hkAabb> freshBoxes;
    for (int i = 0; i < world.numObjects / 3 + 1; ++i) {
        fresh.pushBack(newHandle());
        freshBoxes.pushBack(worldBox());
    }
    sweep->addObjectBatch(fresh, freshBoxes, added);
    checkAgainstReferences("inserted in a batch");

    // An insertion and a move before the next query: the rebuild must see both.
    hkpBroadPhaseHandle* late = newHandle();
    sweep->addObject(late, worldBox(), added);
    const hkAabb lateBox = worldBox();
    sweep->updateAabbs(&late, &lateBox, 1, added, removed);
    checkAgainstReferences("inserted and moved");

    sweep->defragment();
    checkAgainstReferences("renumbered");

    hkVector4 effective;
    sweep->shiftObjects(hkVector4(40.0f, -25.0f, 15.0f), effective, added);
    checkAgainstReferences("shifted onto the border");

    for (hkpBroadPhaseHandle* h : handlesInSweep())
        sweep->removeObject(h, lost);
    checkAgainstReferences("emptied");
}

// A query skips the grid cells whose branches cannot reach it: objects whose faces just touch a query or a ray, at
// the edge of that reach, must still be found, before and after the objects drift (the branches then reach out of
// their cells). Box queries against brute force; rays against the endpoint walk over a cache of every object.
TEST_P(AxisSweepIndexTest, QueriesAndRaysTouchingAnObjectsFacesFindIt) {
    hkArray<hkpBroadPhasePair> added, removed;
    for (int i = 0; i < GetParam().numObjects; ++i)
        sweep->addObject(newHandle(), worldBox(), added);
    struct TouchingRay {
        const char* name;
        // The ray from the object's stored box.
        void (*make)(const hkAabb& box, hkVector4& from, hkVector4& to);
        // Whether the ray surely meets the object; a ray along its faces may or may not, as its rounding falls.
        bool meets = false;
    };
    const TouchingRay rays[] = {
        {"zero length on the upper corner", [](const hkAabb& b, hkVector4& f, hkVector4& t) { f = t = b.max; }},
        {"from the upper corner outwards",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f = b.max;
             t.setAdd4(b.max, hkVector4(2.0f, 1.0f, 0.5f));
         }},
        {"ending on the upper corner",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f.setAdd4(b.max, hkVector4(0.5f, 1.5f, 1.0f));
             t = b.max;
         }},
        {"along x over the upper edge",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f.set(b.min(0) - 1.0f, b.max(1), b.max(2));
             t.set(b.max(0) + 1.0f, b.max(1), b.max(2));
         }},
        {"down along y over the lower edge",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f.set(b.min(0), b.max(1) + 1.0f, b.min(2));
             t.set(b.min(0), b.min(1) - 1.0f, b.min(2));
         }},
        {"from inside out through the upper corner",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f.setInterpolate4(b.min, b.max, 0.5f);
             t.setInterpolate4(b.min, b.max, 1.5f);
         },
         true},
        // An end that is not a number leaves no path to walk: the objects around the start, as the walk finds them.
        {"from inside to an end that is not a number",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f.setInterpolate4(b.min, b.max, 0.5f);
             t = f;
             t(1) = std::numeric_limits<hkReal>::quiet_NaN();
         },
         true},
        {"short, into the lower corner from below",
         [](const hkAabb& b, hkVector4& f, hkVector4& t) {
             f.setSub4(b.min, hkVector4(0.3f, 0.2f, 0.1f));
             t = b.min;
         }},
    };
    for (const char* phase : {"built", "drifted"}) {
        SCOPED_TRACE(phase);
        if (std::string(phase) == "drifted") {
            std::vector<hkpBroadPhaseHandle*> drifting = handlesInSweep();
            std::vector<hkAabb> boxes(drifting.size());
            for (size_t i = 0; i < drifting.size(); ++i) {
                sweep->getAabb(drifting[i], boxes[i]);
                boxes[i].min.add4(hkVector4(1.3f, -0.6f, 0.9f));
                boxes[i].max.add4(hkVector4(1.3f, -0.6f, 0.9f));
            }
            sweep->updateAabbs(drifting.data(), boxes.data(), int(drifting.size()), added, removed);
        }
        const AxisCacheOfEvery cacheOfEvery(*sweep, objects);
        const hkpBroadPhaseAxisCache* cache = cacheOfEvery.get();
        const std::vector<hkpBroadPhaseHandle*> in = handlesInSweep();
        for (size_t i = 0; i < in.size(); i += 1 + in.size() / 150) {
            SCOPED_TRACE(i);
            hkAabb box;
            sweep->getAabb(in[i], box);
            for (const hkVector4& corner : {box.max, box.min}) {
                hkAabb point;
                point.min = point.max = corner;
                hkArray<hkpBroadPhasePair> pairs;
                sweep->querySingleAabb(point, pairs);
                const std::vector<const hkpBroadPhaseHandle*> queried = queriedHandles(pairs);
                const auto expected = bruteForceQuery(*sweep, point);
                EXPECT_EQ(queried, expected) << "point query on a corner";
                EXPECT_NE(std::find(expected.begin(), expected.end(), in[i]), expected.end());
            }
            for (const TouchingRay& r : rays) {
                SCOPED_TRACE(r.name);
                hkVector4 to;
                hkp3AxisSweep::hkpCastRayInput input;
                r.make(box, input.from, to);
                input.to = &to;
                RecordingCastCollector direct, walked;
                sweep->castRay(input, &direct, 0);
                input.cache = cache;
                sweep->castRay(input, &walked, 0);
                EXPECT_EQ(direct.hits, walked.hits);
                if (r.meets) {
                    EXPECT_NE(std::find(direct.hits.begin(), direct.hits.end(), in[i]), direct.hits.end());
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, AxisSweepIndexTest, ::testing::ValuesIn(INDEX_WORLD_CASES),
                         [](const ::testing::TestParamInfo<IndexWorldCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

} // namespace
