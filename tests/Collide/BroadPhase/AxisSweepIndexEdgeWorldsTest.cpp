// Worlds laid out to sit on the edges of the index's grid: boxes a cell wide that touch, all objects on one spot or
// one line, objects piled on the world's border, worlds far from the origin and of very small and very large scale.
// Box queries (random, degenerate, on every object's faces) must give what brute force over the stored boxes gives,
// and rays what the endpoint walk over a cache of every object gives, as built, after drifts that the tree absorbs by
// a refit, and after one object stretches its cell's branch as far as a refit allows. A ray whose end is infinite or
// too far for the world's quantisation must report, with and without the cache, the objects around its start and
// those its half-line along the end's axis meets, alone or as one of two rays; a box cast that way meets what its
// start box swept along the axis meets, and a box of no size what the ray meets; a NaN end must report the same
// objects on every path.
#include "support/AxisCacheOfEvery.h"
#include "support/BroadPhaseSweep.h"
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

struct EdgeWorld {
    const char* name;
    // The world's box: a cube of this half side around this centre.
    float centre;
    float half;
    int numObjects;
    // The object i of n, in units of the world's half side around its centre.
    void (*place)(int i, int n, std::mt19937& rng, float box[6]);
};

void cube(float x, float y, float z, float h, float box[6]) {
    box[0] = x - h, box[1] = y - h, box[2] = z - h, box[3] = x + h, box[4] = y + h, box[5] = z + h;
}

const EdgeWorld EDGE_WORLDS[] = {
    {"touching lattice", 0.0f, 100.0f, 1000,
     [](int i, int, std::mt19937&, float b[6]) {
         cube(0.05f * (i % 10), 0.05f * (i / 10 % 10), 0.05f * (i / 100), 0.025f, b);
     }},
    {"all on one spot", 0.0f, 100.0f, 300, [](int, int, std::mt19937&, float b[6]) { cube(0.3f, -0.2f, 0.1f, 0, b); }},
    {"one line of points", 0.0f, 100.0f, 800,
     [](int i, int n, std::mt19937&, float b[6]) { cube(-0.9f + 1.8f * i / n, 0.0f, 0.0f, 0.0f, b); }},
    {"piled on the upper border", 0.0f, 100.0f, 600,
     [](int i, int, std::mt19937& rng, float b[6]) {
         std::uniform_real_distribution<float> u(0.9f, 1.2f);
         cube(u(rng), u(rng), i % 2 ? u(rng) : -u(rng), 0.02f, b);
     }},
    {"far from the origin", 5e4f, 1e4f, 1500,
     [](int, int, std::mt19937& rng, float b[6]) {
         std::uniform_real_distribution<float> u(-1.0f, 1.0f), s(0.0f, 0.01f);
         cube(u(rng), u(rng), u(rng), s(rng), b);
     }},
    {"millimetre scale", 0.0f, 1e-3f, 1500,
     [](int, int, std::mt19937& rng, float b[6]) {
         std::uniform_real_distribution<float> u(-1.0f, 1.0f), s(0.0f, 0.03f);
         cube(u(rng), u(rng), u(rng), s(rng), b);
     }},
    {"kilometre scale, mixed widths", 0.0f, 1e3f, 2000,
     [](int i, int, std::mt19937& rng, float b[6]) {
         std::uniform_real_distribution<float> u(-1.0f, 1.0f), s(0.0f, i % 10 ? 0.02f : 0.6f);
         cube(u(rng), u(rng), u(rng), s(rng), b);
     }},
};

void PrintTo(const EdgeWorld& world, std::ostream* os) {
    *os << world.name;
}

class AxisSweepIndexEdgeWorldsTest : public BaseTestContext, public ::testing::WithParamInterface<EdgeWorld> {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        const EdgeWorld& w = GetParam();
        sweep = makeWorldSweep(hkVector4(w.centre - w.half, w.centre - w.half, w.centre - w.half, 0.0f),
                               hkVector4(w.centre + w.half, w.centre + w.half, w.centre + w.half, 0.0f), 0);
    }
    void TearDown() override {
        sweep.reset();
        BaseTestContext::TearDown();
    }
    hkVector4 at(float x, float y, float z) const {
        const EdgeWorld& w = GetParam();
        return hkVector4(w.centre + w.half * x, w.centre + w.half * y, w.centre + w.half * z);
    }
    std::vector<hkpBroadPhaseHandle*> handles() {
        std::vector<hkpBroadPhaseHandle*> in;
        for (auto& object : objects)
            in.push_back(&object.broadPhaseHandle);
        return in;
    }
    void moveBy(const std::vector<hkpBroadPhaseHandle*>& which, const hkVector4& d) {
        std::vector<hkAabb> boxes(which.size());
        std::vector<hkpBroadPhaseHandle*> moving = which;
        for (size_t i = 0; i < which.size(); ++i) {
            sweep->getAabb(which[i], boxes[i]);
            boxes[i].min.add4(d);
            boxes[i].max.add4(d);
        }
        hkArray<hkpBroadPhasePair> added, removed;
        sweep->updateAabbs(moving.data(), boxes.data(), int(moving.size()), added, removed);
    }

    void expectQuery(const hkAabb& box, const char* what) {
        hkArray<hkpBroadPhasePair> pairs;
        sweep->querySingleAabb(box, pairs);
        const std::vector<const hkpBroadPhaseHandle*> queried = queriedHandles(pairs);
        const auto expected = bruteForceQuery(*sweep, box);
        EXPECT_EQ(queried, expected) << what;
        if (queried != expected)
            ++failures;
    }
    void expectRay(const hkVector4& from, const hkVector4& to, const hkpBroadPhaseAxisCache* cache, const char* what) {
        hkVector4 end = to;
        hkp3AxisSweep::hkpCastRayInput input;
        input.from = from;
        input.to = &end;
        RecordingCastCollector direct, walked;
        sweep->castRay(input, &direct, 0);
        input.cache = cache;
        sweep->castRay(input, &walked, 0);
        EXPECT_EQ(direct.hits, walked.hits) << what;
        if (direct.hits != walked.hits)
            ++failures;
        lastHits = direct.hits;
    }
    // The ray as the second of two from one start, with and without the cache: the same objects as alone.
    void expectRayOfTwo(const hkVector4& from, const hkVector4& to, const hkpBroadPhaseAxisCache* cache) {
        hkVector4 ends[2] = {from, to};
        ends[0](0) += GetParam().half * 0.01f;
        hkp3AxisSweep::hkpCastRayInput input;
        input.from = from;
        input.numCasts = 2;
        input.to = ends;
        input.toStriding = sizeof(hkVector4);
        std::vector<const hkpBroadPhaseHandle*> alone = lastHits;
        std::sort(alone.begin(), alone.end());
        for (const hkpBroadPhaseAxisCache* c : {static_cast<const hkpBroadPhaseAxisCache*>(nullptr), cache}) {
            RecordingCastCollector collectors[2];
            input.cache = c;
            sweep->castRay(input, collectors, sizeof(RecordingCastCollector));
            std::sort(collectors[1].hits.begin(), collectors[1].hits.end());
            EXPECT_EQ(collectors[1].hits, alone) << (c ? "two rays, cached" : "two rays");
            if (collectors[1].hits != alone)
                ++failures;
        }
    }
    // A box cast with and without the cache; the objects reported, sorted.
    std::vector<const hkpBroadPhaseHandle*> expectBoxCast(const hkVector4& from, const hkVector4& to,
                                                          const hkVector4& halfExtents,
                                                          const hkpBroadPhaseAxisCache* cache) {
        hkp3AxisSweep::hkpCastAabbInput input;
        input.from = from;
        input.to = to;
        input.halfExtents = halfExtents;
        RecordingCastCollector direct, walked;
        sweep->castAabb(input, direct);
        input.cache = cache;
        sweep->castAabb(input, walked);
        EXPECT_EQ(direct.hits, walked.hits) << "box cast";
        if (direct.hits != walked.hits)
            ++failures;
        std::sort(direct.hits.begin(), direct.hits.end());
        return direct.hits;
    }
    // The start value of a coordinate, in double precision, rounded to 1/128 as the sweep rounds it.
    int startValue(hkReal coordinate, int k) const {
        const double q = (double(coordinate) + double(sweep->quantOffset(k))) * double(sweep->quantScale(k));
        return int(std::floor(std::nearbyint(std::clamp(q, 0.0, 65532.0) * 128.0) / 128.0));
    }
    // Brute force over the stored boxes for a ray running off to the far end of axis `a` (sign `up`): the start's
    // value on each axis computed in double precision, rounded to 1/128 as the sweep does; an object is met when it
    // holds the start on the two other axes and reaches past the start on `a` in the ray's direction.
    // A box swept the same way meets the objects that overlap its start box on the two other axes (minimum at or
    // below the start's maximum, maximum above its minimum) and reach past its start on `a`; a ray is a point box.
    std::vector<const hkpBroadPhaseHandle*>
    bruteForceHalfLine(const hkVector4& from, int a, bool up,
                       const hkVector4& halfExtents = hkVector4(0.0f, 0.0f, 0.0f)) const {
        int lo[3], hi[3];
        for (int k = 0; k < 3; ++k) {
            lo[k] = startValue(from(k) - halfExtents(k), k);
            hi[k] = startValue(from(k) + halfExtents(k), k);
        }
        std::vector<const hkpBroadPhaseHandle*> met;
        for (int i = 1; i < sweep->nodes.getSize(); ++i) {
            const QuantBox b = storedBox(*sweep, i);
            bool in = !sweep->nodes[i].isMarker();
            for (int k = 0; k < 3; ++k)
                if (k != a)
                    in = in && b.lo[k] <= hi[k] && lo[k] < b.hi[k];
            in = in && (up ? lo[a] < b.hi[a] : b.lo[a] <= hi[a]);
            if (in)
                met.push_back(sweep->nodes[i].handle());
        }
        std::sort(met.begin(), met.end());
        return met;
    }

    void check(const std::string& phase) {
        SCOPED_TRACE(phase);
        const AxisCacheOfEvery cacheOfEvery(*sweep, objects);
        const hkpBroadPhaseAxisCache* cache = cacheOfEvery.get();
        std::uniform_real_distribution<float> u(-1.3f, 1.3f), s(0.0f, 0.05f);
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        for (int i = 0; i < 300 && failures < 20; ++i) {
            SCOPED_TRACE(i);
            const hkVector4 c = at(u(rng), u(rng), u(rng));
            hkVector4 h;
            h.setMul4(GetParam().half * s(rng), hkVector4(1.0f, 1.0f, 1.0f));
            hkAabb box;
            box.min.setSub4(c, h);
            box.max.setAdd4(c, h);
            expectQuery(box, "random box");
            box.min = box.max = c;
            expectQuery(box, "point");
            box.min.setAdd4(c, h);
            box.max.setSub4(c, h);
            expectQuery(box, "inverted box");
            hkVector4 to = at(u(rng), u(rng), u(rng));
            expectRay(c, to, cache, "random ray");
            to.setInterpolate4(c, to, 0.02f);
            expectRay(c, to, cache, "short ray");
        }
        for (hkReal bad : {nan, inf, -inf}) {
            hkAabb box;
            box.min = at(-0.1f, -0.1f, -0.1f);
            box.max = at(0.1f, 0.1f, 0.1f);
            box.min(1) = bad;
            expectQuery(box, "min not finite");
            box.max(2) = bad;
            expectQuery(box, "both not finite");
        }
        // Ends whose length on one or more axes has no finite quantised size. Two infinite axes give no direction
        // between them (inf / inf): such a ray or box runs along the first of them in the walk's order, z before y
        // before x.
        struct FarEnd {
            const char* what;
            hkReal value[3];
        };
        const hkReal keep = 0.0f;
        const FarEnd farEnds[] = {
            {"x +inf", {inf, keep, keep}},      {"x -inf", {-inf, keep, keep}},   {"y +inf", {keep, inf, keep}},
            {"y -inf", {keep, -inf, keep}},     {"z +inf", {keep, keep, inf}},    {"z -inf", {keep, keep, -inf}},
            {"x 1e38", {1e38f, keep, keep}},    {"y -3e38", {keep, -3e38f, keep}}, {"z 3e38", {keep, keep, 3e38f}},
            {"x NaN", {nan, keep, keep}},       {"y NaN", {keep, nan, keep}},     {"z NaN", {keep, keep, nan}},
            {"x +inf y -inf", {inf, -inf, keep}}, {"x -inf z +inf", {-inf, keep, inf}},
            {"all +inf", {inf, inf, inf}},      {"x +inf y NaN", {inf, nan, keep}},
        };
        for (const FarEnd& end : farEnds) {
            SCOPED_TRACE(end.what);
            const hkVector4 from = at(0.0f, 0.0f, 0.0f);
            hkVector4 to = at(0.2f, 0.1f, -0.1f);
            int axis = -1;
            for (int k = 0; k < 3; ++k) {
                if (end.value[k] == keep)
                    continue;
                to(k) = end.value[k];
                if (!std::isnan(end.value[k]))
                    axis = k;
            }
            expectRay(from, to, cache, "far ray end");
            expectRayOfTwo(from, to, cache);
            hkVector4 halfExtents;
            halfExtents.setMul4(GetParam().half * 0.05f, hkVector4(1.0f, 1.0f, 1.0f));
            const auto swept = expectBoxCast(from, to, halfExtents, cache);
            // A box of no size swept to the same end is the ray: it meets the same objects.
            std::vector<const hkpBroadPhaseHandle*> rayHits = lastHits;
            std::sort(rayHits.begin(), rayHits.end());
            EXPECT_EQ(expectBoxCast(from, to, hkVector4(0.0f, 0.0f, 0.0f), cache), rayHits)
                << "point box against the ray";
            if (axis < 0)
                continue;
            std::vector<const hkpBroadPhaseHandle*> got = lastHits;
            std::sort(got.begin(), got.end());
            EXPECT_EQ(got, bruteForceHalfLine(from, axis, to(axis) > 0)) << "far ray end against its half-line";
            EXPECT_EQ(swept, bruteForceHalfLine(from, axis, to(axis) > 0, halfExtents)) << "box swept that way";
            if (got != bruteForceHalfLine(from, axis, to(axis) > 0))
                ++failures;
        }
        // Every object's faces, from just inside and just outside.
        const std::vector<hkpBroadPhaseHandle*> in = handles();
        for (size_t i = 0; i < in.size() && failures < 20; i += 1 + in.size() / 200) {
            SCOPED_TRACE(i);
            hkAabb b;
            sweep->getAabb(in[i], b);
            for (const hkVector4& corner : {b.max, b.min}) {
                hkAabb point;
                point.min = point.max = corner;
                expectQuery(point, "corner");
            }
            hkAabb above;
            above.min = b.max;
            above.max.setAdd4(b.max,
                              hkVector4(GetParam().half * 1e-3f, GetParam().half * 1e-3f, GetParam().half * 1e-3f));
            expectQuery(above, "box on the upper corner");
            hkVector4 from = b.max, to = b.max;
            to(0) += GetParam().half * 0.01f;
            expectRay(from, to, cache, "ray off the upper corner");
            to = b.max;
            from.setAdd4(b.max, hkVector4(GetParam().half * 0.01f, GetParam().half * 0.01f, GetParam().half * 0.01f));
            expectRay(from, to, cache, "ray into the upper corner");
        }
    }

    std::mt19937 rng{91};
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    std::deque<hkpCollidable> objects;
    int failures = 0;
    std::vector<const hkpBroadPhaseHandle*> lastHits;
};

TEST_P(AxisSweepIndexEdgeWorldsTest, QueriesAndRaysMatchTheReferencesBuiltDriftedAndStretched) {
    const EdgeWorld& w = GetParam();
    hkArray<hkpBroadPhasePair> added;
    for (int i = 0; i < w.numObjects; ++i) {
        float b[6];
        w.place(i, w.numObjects, rng, b);
        objects.emplace_back(nullptr, nullptr, 1);
        sweep->addObject(&objects.back().broadPhaseHandle, hkAabb(at(b[0], b[1], b[2]), at(b[3], b[4], b[5])), added);
    }
    check("built");
    for (float d : {0.004f, -0.011f, 0.0007f}) {
        moveBy(handles(), hkVector4(d * w.half, -0.5f * d * w.half, 2.0f * d * w.half));
        check("drifted " + std::to_string(d));
    }
    // One object moves up alone, by more each round: its cell's branch reaches further until a rebuild.
    std::vector<hkpBroadPhaseHandle*> one = {handles()[w.numObjects / 2]};
    for (float d : {0.002f, 0.005f, 0.01f, 0.03f, 0.1f}) {
        moveBy(one, hkVector4(d * w.half, d * w.half, d * w.half));
        check("one stretched " + std::to_string(d));
        moveBy(one, hkVector4(-2.0f * d * w.half, -2.0f * d * w.half, -2.0f * d * w.half));
        check("one stretched down " + std::to_string(d));
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, AxisSweepIndexEdgeWorldsTest, ::testing::ValuesIn(EDGE_WORLDS),
                         [](const ::testing::TestParamInfo<EdgeWorld>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
