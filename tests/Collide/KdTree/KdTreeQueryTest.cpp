// Kd-tree box queries and casts against brute force over the same dequantised boxes: random trees of 10,000
// boxes with random boxes and segments (inside, crossing, parallel to an axis next to a node plane, ending just
// before a box), plus the edge cases of the walks on small hand-made trees.
#include "support/BaseTestContext.h"
#include "support/KdTreeTestUtil.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/KdTree/hkKdTreeCast.h"

#include <cmath>
#include <functional>
#include <map>
#include <set>

namespace {

// The slab test of a segment against a primitive's box widened by `widen`, with the casts' float conversions:
// per non-parallel axis the distances of the two box planes along the unit direction, strictly overlapping
// [0, min(length, limit)]; on a parallel axis the origin inside the box.
struct KdReferenceSegment {
    // dir is a unit direction, so the distances worked out from it are in world units along the
    // segment. A parallel axis holds 0 in both dir and inv, and dir is the one to test, since an
    // inv of 0 is no usable distance factor.
    hkReal from[3], dir[3], inv[3], length;

    // Divides the difference by its length and then inverts each component. From (0, 0, 0) to (3,
    // 0, 4) the length is 5, dir is (0.6, 0, 0.8) and inv[1] stays 0. A segment of length 0 gets
    // dir 0 on all three axes, which avoids the division and makes each axis a parallel one.
    KdReferenceSegment(const hkVector4& a, const hkVector4& b) {
        hkVector4 d;
        d.setSub4(b, a);
        length = d.length3();
        for (int k = 0; k < 3; ++k) {
            from[k] = a(k);
            dir[k] = length > 0.0f ? d(k) / length : 0.0f;
            inv[k] = dir[k] == 0.0f ? 0.0f : 1.0f / dir[k];
        }
    }
    // The entry distance when the box is hit, else -1.
    hkReal entry(const hkKdTree& tree, const hkKdTreePrimitive& p, hkReal widen, hkReal tEnd) const {
        // The box comes from the tree's own conversion of the 16-bit primitive, not from the input
        // boxes, so quantisation cannot make the reference differ from the walk.
        hkAabb box;
        tree.getPrimitiveAabb(p, box);
        // Clips the interval [0, tEnd] axis by axis. Starting tIn at 0 means an origin inside the
        // box gives an entry of 0, which counts as a hit, so callers must compare with >= 0.
        hkReal tIn = 0.0f, tOut = tEnd;
        for (int k = 0; k < 3; ++k) {
            const hkReal lo = box.min(k) - widen, hi = box.max(k) + widen;
            if (dir[k] == 0.0f) {
                // The faces belong to the box here, so an origin exactly on one passes. Written as
                // a negated test, an origin that is not a number misses too.
                if (!(lo <= from[k] && from[k] <= hi))
                    return -1.0f;
                continue;
            }
            // t0 belongs to the lower plane and t1 to the upper one. Going down the axis the upper
            // plane is met first, hence the swap below: from 10 with direction -1 against [2, 4],
            // t0 is 8 and t1 is 6, so the ray enters at 6 and leaves at 8.
            const hkReal t0 = (lo - from[k]) * inv[k], t1 = (hi - from[k]) * inv[k];
            tIn = std::max(tIn, dir[k] > 0.0f ? t0 : t1);
            tOut = std::min(tOut, dir[k] > 0.0f ? t1 : t0);
        }
        // The strict comparison drops segments that only graze an edge, and every segment of
        // length 0, whose tOut is at most 0 while tIn is at least 0.
        return tIn < tOut ? tIn : -1.0f;
    }
};

// Tests every primitive over the segment's whole length. Widening each box by `widen` on all sides
// turns the ray into the cast of a cube with that half extent, which is how the box casts get
// their expected hits from the same function. A set is returned because the order of the walk is
// not part of what is compared.
std::set<hkUint32> kdBruteRay(const hkKdTree& tree, const hkVector4& from, const hkVector4& to, hkReal widen = 0.0f) {
    const KdReferenceSegment s(from, to);
    std::set<hkUint32> ids;
    for (int i = 0; i < tree.primitives.getSize(); ++i)
        if (s.entry(tree, tree.primitives[i], widen, s.length) >= 0.0f)
            ids.insert(tree.primitives[i].getId());
    return ids;
}

// Compares every box with the query using closed intervals, so touching faces overlap. The ids are
// sorted but kept in a vector: a tree query that reported one primitive twice would then differ in
// length, which a set would hide.
std::vector<hkUint32> kdBruteQuery(const hkKdTree& tree, const hkAabb& q) {
    std::vector<hkUint32> ids;
    for (int i = 0; i < tree.primitives.getSize(); ++i) {
        hkAabb box;
        tree.getPrimitiveAabb(tree.primitives[i], box);
        bool overlap = true;
        for (int k = 0; k < 3; ++k)
            overlap = overlap && box.max(k) >= q.min(k) && q.max(k) >= box.min(k);
        if (overlap)
            ids.push_back(tree.primitives[i].getId());
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Keeps every primitive it is given; `stopAfterFirst` drops the early-out to 0 at the first one.
class KdAllHitsCollector : public hkKdTreeCastCollector {
public:
    // Accepts without any shape test, so what ends up in ids is exactly what the walk offered.
    // With stopAfterFirst the early-out falls to 0 at the first call, and later calls still
    // append, which lets a test see how far the walk went on.
    void addPrimitive(hkBool& hit, hkUint32 id) override {
        hit = true;
        ids.push_back(id);
        if (stopAfterFirst)
            earlyOut = 0.0f;
    }
    void hasHit(hkBool& hit) const override { hit = !ids.empty(); }
    hkReal getEarlyOutHitFraction() const override { return earlyOut; }
    std::set<hkUint32> set() const { return {ids.begin(), ids.end()}; }

    // A vector rather than a set, so that a primitive reported twice shows as a difference between
    // ids.size() and set().size().
    std::vector<hkUint32> ids;
    // 1 stands for the full segment, so unless stopAfterFirst is set the walk gets no reason to
    // shorten itself.
    hkReal earlyOut = 1.0f;
    bool stopAfterFirst = false;
};

// Lowers its early-out to the nearest box entry it has seen, as an exact-shape collector would.
class KdNearestCollector : public hkKdTreeCastCollector {
public:
    // indexOfId[id - 1000]: where the primitive lies in the tree's array.
    KdNearestCollector(const hkKdTree& t, const KdReferenceSegment& s, const std::vector<int>& index)
        : tree(t), segment(s), indexOfId(index) {}
    // Turns the id back into an array position, takes the box entry as a fraction of the length,
    // and accepts it only when strictly nearer than the best so far. A miss gives -1 and fails the
    // first comparison, so a segment of length 0, which has no hits, does not reach the division.
    void addPrimitive(hkBool& hit, hkUint32 id) override {
        const hkReal t = segment.entry(tree, tree.primitives[indexOfId[id - 1000]], 0.0f, segment.length);
        hit = t >= 0.0f && t / segment.length < fraction;
        if (hit)
            fraction = t / segment.length;
    }
    void hasHit(hkBool& hit) const override { hit = fraction < 1.0f; }
    hkReal getEarlyOutHitFraction() const override { return fraction; }

    // All three are references: the tree, the segment and the index have to outlive the collector.
    const hkKdTree& tree;
    const KdReferenceSegment& segment;
    const std::vector<int>& indexOfId;
    // Starts at 1, the segment's end, and only goes down. It is still 1 after a cast that found
    // nothing, the same value the tests start their expected minimum from.
    hkReal fraction = 1.0f;
};

// Gathers, per primitive id, the rays of a bundle that reported it. Masks are merged with OR, so
// several calls for one id with different rays add up instead of replacing each other; a new id
// starts from the map's zero.
class KdBundleRecorder : public hkKdTreeBundleCastCollector {
public:
    void addPrimitive(hkUint32 id, int mask) override { masks[id] |= mask; }
    // All four rays keep their full length, so no ray is cut short by a hit of its own or of
    // another ray.
    void getEarlyOutHitFractions(hkVector4& out) const override { out.setAll(1.0f); }
    std::map<hkUint32, int> masks;
};

// End points in world space; the direction runs from `from` to `to`.
struct KdSegment {
    hkVector4 from, to;
};

// Random segments of four kinds over a built tree.
std::vector<KdSegment> makeKdSegments(const hkKdTree& tree, int count, unsigned seed) {
    // Seeded by the caller, so a failing index can be reproduced by running the test again.
    std::mt19937 rng(seed);
    auto real = [&](hkReal lo, hkReal hi) { return std::uniform_real_distribution<hkReal>(lo, hi)(rng); };
    // Draws a point uniformly from the tree's box, grown on each side by `grow` times the extent
    // of that axis; 0 keeps it within the box.
    auto pointIn = [&](hkReal grow) {
        hkVector4 p;
        for (int k = 0; k < 3; ++k) {
            const hkReal lo = tree.aabb.min(k), hi = tree.aabb.max(k), g = (hi - lo) * grow;
            p(k) = real(lo - g, hi + g);
        }
        p(3) = 0.0f;
        return p;
    };
    // Only internal nodes carry split planes, which the third kind of segment needs. A tree that
    // is a single leaf leaves this list empty.
    std::vector<int> internal;
    for (int i = 0; i < tree.nodes.getSize(); ++i)
        if (tree.nodes[i].isInternal())
            internal.push_back(i);
    std::vector<KdSegment> segments;
    for (int i = 0; i < count; ++i) {
        // Both ends start as points inside the tree box. Kind 0 keeps them, and kind 2 changes
        // only the axes it makes parallel.
        KdSegment s{pointIn(0.0f), pointIn(0.0f)};
        // The kinds alternate, so 10,000 segments hold 2,500 of each, and any four in a row
        // starting at a multiple of 4 hold one of each. The step a test uses over the list decides
        // which kinds it sees.
        switch (i % 4) {
        case 0:
            break;
        case 1: {
            // From outside the tree box through it to outside.
            const int a = int(rng() % 3);
            s.from = pointIn(0.0f);
            s.to = pointIn(0.0f);
            // On axis a the ends lie 1 to 20 units beyond opposite faces, while the other two
            // coordinates stay within the box. The segment therefore crosses the whole extent of
            // that axis in the positive direction.
            s.from(a) = tree.aabb.min(a) - real(1.0f, 20.0f);
            s.to(a) = tree.aabb.max(a) + real(1.0f, 20.0f);
            break;
        }
        case 2: {
            // Parallel to one or two axes, with the origin within 0.0001 of a node plane on the split axis.
            if (internal.empty())
                break;
            const hkKdTreeNode& n = tree.nodes[internal[rng() % internal.size()]];
            const int a = n.getAxis();
            // Either of the two planes of the split can be picked: the upper bound of the left
            // child or the lower bound of the right one.
            const hkUint16 u = (rng() & 1) ? n.getLeftMax() : n.getRightMin();
            s.from(a) = tree.planeToWorld(a, u) + real(-0.0001f, 0.0001f);
            // Copying the coordinate makes the difference exactly 0, which is what selects the
            // parallel branch; two nearly equal values would give a steep but ordinary slope.
            s.to(a) = s.from(a);
            if (rng() & 1) {
                // Half of these segments are made parallel to a second axis as well, leaving
                // movement along one axis only.
                const int b = (a + 1) % 3;
                s.to(b) = s.from(b);
            }
            break;
        }
        default: {
            // Aimed at a box's centre and ending just before its entry.
            const hkKdTreePrimitive& p = tree.primitives[int(rng() % unsigned(tree.primitives.getSize()))];
            hkAabb box;
            tree.getPrimitiveAabb(p, box);
            hkVector4 centre;
            centre.setAdd4(box.min, box.max);
            centre.mul4(0.5f);
            s.from = pointIn(0.0f);
            const KdReferenceSegment ref(s.from, centre);
            const hkReal t = ref.entry(tree, p, 0.0f, ref.length);
            // The end is placed 0.01 units before the box's entry: with an entry at 5 on a segment
            // of length 10 the fraction is 0.499. When the start lies inside the box or within
            // 0.02 of it, or the reference test reports no entry, there is no room for that and
            // the segment runs to the centre.
            if (t > 0.02f)
                s.to.setInterpolate4(s.from, centre, (t - 0.01f) / ref.length);
            else
                s.to = centre;
            break;
        }
        }
        segments.push_back(s);
    }
    return segments;
}

// One parameter of the suite: which set of boxes to generate and which of the two builders makes
// the tree from them.
struct KdTreeKind {
    KdBoxSet set;
    bool fourWay;
};

class KdTreeCastBruteForceTest : public BaseTestContext, public ::testing::WithParamInterface<KdTreeKind> {
protected:
    // Order matters: the tree has to be built before the segments, which are derived from its box,
    // nodes and primitives, and before the index, which is read from its primitive array. The
    // whole fixture is built anew for each test, so a test may alter the tree.
    void SetUp() override {
        BaseTestContext::SetUp();
        boxes = makeKdBoxes(GetParam().set, 10000, 99);
        mediator = std::make_unique<VectorKdMediator>(boxes);
        built = std::make_unique<KdBuiltTree>();
        if (GetParam().fourWay)
            kdBuildFourWay(built->tree, *mediator, kdDefaultTreeBox(), false);
        else
            kdBuildSingle(built->tree, *mediator, kdDefaultTreeBox(), false);
        segments = makeKdSegments(built->tree, 10000, 5);
        // Inverts the tree's primitive array. Ids run from 1000, so with 10,000 boxes id 1000 uses
        // entry 0 and id 10999 the last one; an id outside that range would write past the vector.
        indexOfId.resize(boxes.size());
        for (int i = 0; i < tree().primitives.getSize(); ++i)
            indexOfId[tree().primitives[i].getId() - 1000] = i;
    }
    // Releases in the reverse order of SetUp. The explicit resets are needed because members
    // otherwise live until the fixture's destructor, which runs after the base class has been torn
    // down.
    void TearDown() override {
        built.reset();
        mediator.reset();
        BaseTestContext::TearDown();
    }
    const hkKdTree& tree() const { return built->tree; }

    // Casts segments i to i + 3 as one bundle and checks each ray's hits against the brute force; the cast's result.
    hkBool castBundleOfFourAgainstBruteForce(size_t i) const {
        hkVector4 from[3], to[3];
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) {
                // The bundle is stored by axis, not by ray: from[k] holds coordinate k of all four
                // rays, with ray r in component r.
                from[k](r) = segments[i + size_t(r)].from(k);
                to[k](r) = segments[i + size_t(r)].to(k);
            }
        KdBundleRecorder bundle;
        hkBool result;
        hkKdTreeCastRayBundle(result, tree(), from, to, bundle);
        for (int r = 0; r < 4; ++r) {
            std::set<hkUint32> got;
            // Ray 0 is the highest of the four mask bits and ray 3 the lowest: 8 >> r gives 8, 4,
            // 2, 1. A mask of 10 therefore means rays 0 and 2.
            for (const auto& [id, mask] : bundle.masks)
                if (mask & (8 >> r))
                    got.insert(id);
            EXPECT_EQ(got, kdBruteRay(tree(), segments[i + size_t(r)].from, segments[i + size_t(r)].to)) << "ray " << r;
        }
        return result;
    }

    std::vector<hkKdTreePrimitive> boxes;
    std::unique_ptr<VectorKdMediator> mediator;
    std::unique_ptr<KdBuiltTree> built;
    std::vector<KdSegment> segments;
    // Entry i is the position, in the tree's primitive array, of the primitive with id 1000 + i.
    std::vector<int> indexOfId;
};

// Checks the growing-array query against the brute force, then the fixed-buffer query against the
// growing one. The second comparison is by order, the first by sorted ids.
TEST_P(KdTreeCastBruteForceTest, AabbQueriesMatchBruteForce) {
    std::mt19937 rng(3);
    auto real = [&](hkReal lo, hkReal hi) { return std::uniform_real_distribution<hkReal>(lo, hi)(rng); };
    for (int i = 0; i < 10000; ++i) {
        hkAabb q;
        for (int k = 0; k < 3; ++k) {
            const hkReal lo = tree().aabb.min(k), hi = tree().aabb.max(k);
            // c is the centre and h the half size. Most queries reach at most 2% of the extent to
            // each side, every tenth up to 30%, so both nearly empty and large results occur. A
            // query near a face may stick out of the tree box.
            const hkReal c = real(lo, hi), h = real(0.0f, (hi - lo) * (i % 10 == 0 ? 0.3f : 0.02f));
            q.min(k) = c - h;
            q.max(k) = c + h;
        }
        hkArray<hkUint32> hits;
        hkKdTreeQueryAabb(tree(), q, hits);
        std::vector<hkUint32> got(hits.begin(), hits.begin() + hits.getSize());
        // Copied before the sort, since the buffer check below needs the order in which the walk
        // found the hits.
        const std::vector<hkUint32> inOrder = got;
        std::sort(got.begin(), got.end());
        ASSERT_EQ(got, kdBruteQuery(tree(), q)) << "query " << i;
        // The buffer form keeps the first ones in traversal order.
        const int capacity = int(inOrder.size()) / 2;
        // Half the hits fit, and one slot more serves as a guard: 7 hits give a capacity of 3 and
        // a buffer of 4, whose last entry must still hold its mark afterwards. A single hit gives
        // a capacity of 0.
        std::vector<hkUint32> buffer(size_t(capacity) + 1, 0xabcdu);
        ASSERT_EQ(hkKdTreeQueryAabbToBuffer(tree(), q, buffer.data(), capacity), capacity);
        for (int k = 0; k < capacity; ++k)
            ASSERT_EQ(buffer[size_t(k)], inOrder[size_t(k)]);
        ASSERT_EQ(buffer[size_t(capacity)], 0xabcdu);
    }
}

// Runs each segment through the iterative ray, the recursive ray, the box cast without extents and
// a shortening collector, all measured against one brute-force set.
TEST_P(KdTreeCastBruteForceTest, RaysMatchBruteForce) {
    for (size_t i = 0; i < segments.size(); ++i) {
        const KdSegment& s = segments[i];
        SCOPED_TRACE(i);
        const std::set<hkUint32> expected = kdBruteRay(tree(), s.from, s.to);
        KdAllHitsCollector all;
        hkBool result;
        hkKdTreeCastRayIterative(result, tree(), s.from, s.to, all);
        ASSERT_EQ(all.set(), expected);
        // Equal sizes mean that no primitive was reported twice, which the set comparison alone
        // would not show.
        ASSERT_EQ(all.set().size(), all.ids.size());
        ASSERT_EQ(bool(result), !expected.empty());

        KdAllHitsCollector recursive;
        hkKdTreeCastRayRecursive(tree(), s.from, s.to, recursive);
        ASSERT_EQ(recursive.set(), expected);

        // A box of zero extents and tolerance is the ray.
        KdAllHitsCollector point;
        hkKdTreeAabbCastInput input{s.from, s.to, hkVector4(0.0f, 0.0f, 0.0f, 0.0f)};
        hkKdTreeCastAabb(result, tree(), input, point, 0.0f);
        ASSERT_EQ(point.set(), expected);

        // The collector shortens the walk as it finds nearer boxes, so this checks that subtrees
        // skipped because of the early-out did not hold the nearest hit.
        const KdReferenceSegment ref(s.from, s.to);
        KdNearestCollector nearest(tree(), ref, indexOfId);
        hkKdTreeCastRayIterative(result, tree(), s.from, s.to, nearest);
        hkReal best = 1.0f;
        for (hkUint32 id : expected) {
            const hkReal t = ref.entry(tree(), tree().primitives[indexOfId[id - 1000]], 0.0f, ref.length);
            best = std::min(best, t / ref.length);
        }
        // Exact equality of floats is right here: both sides take the minimum of the same entry
        // function divided by the same length, and both start at 1.
        ASSERT_EQ(nearest.fraction, best);
    }
}

TEST_P(KdTreeCastBruteForceTest, BoxCastsMatchWidenedBoxes) {
    std::mt19937 rng(8);
    // A step of 3 shares no factor with the four segment kinds, so all of them are still visited,
    // and i alternates between even and odd, which switches the tolerance below.
    for (size_t i = 0; i < segments.size(); i += 3) {
        const KdSegment& s = segments[i];
        SCOPED_TRACE(i);
        const hkReal half = std::uniform_real_distribution<hkReal>(0.0f, 2.0f)(rng);
        const hkReal tolerance = (i % 2) ? 0.05f : 0.0f;
        KdAllHitsCollector swept;
        // The half extent is the same on all axes because the reference widens by a single number.
        // With half 1.5 and tolerance 0.05 each box grows by 1.55 on every side.
        hkKdTreeAabbCastInput input{s.from, s.to, hkVector4(half, half, half, 0.0f)};
        hkBool result;
        hkKdTreeCastAabb(result, tree(), input, swept, tolerance);
        ASSERT_EQ(swept.set(), kdBruteRay(tree(), s.from, s.to, half + tolerance));
    }
}

TEST_P(KdTreeCastBruteForceTest, BundlesReportWhatTheirRaysReport) {
    // Each group holds one segment of every kind, so the rays of a bundle differ widely in
    // direction and length. The bound leaves out a last group of fewer than four.
    for (size_t i = 0; i + 4 <= segments.size(); i += 4) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(castBundleOfFourAgainstBruteForce(i));
    }
}

// With no scratch for the walks' stacks, queries and casts walk their far sides by recursion instead: queries give the
// same hits in the same order, casts the brute force's hits and nearest hit.
TEST_P(KdTreeCastBruteForceTest, WithoutScratchWalksFindTheSameHits) {
    // A step of 40 gives 250 rounds over 10,000 segments. The single casts get the first kind of
    // segment only, since 40 is a multiple of 4, while the bundle at the end takes in all four
    // kinds.
    for (size_t i = 0; i + 4 <= segments.size(); i += 40) {
        SCOPED_TRACE(i);
        const KdSegment& s = segments[i];
        // Starts as a point and grows to the box spanned by the segment, as from and to are in no
        // particular order on an axis.
        hkAabb q(s.from, s.from);
        q.includePoint(s.to);
        hkArray<hkUint32> withScratch;
        hkKdTreeQueryAabb(tree(), q, withScratch);
        const std::set<hkUint32> expected = kdBruteRay(tree(), s.from, s.to);

        // Has to come after the query that fills withScratch. It stays in scope to the end of the
        // round, so all the walks below run without scratch, including those of the bundle.
        RefusedScratchFrames refused;
        hkArray<hkUint32> hits;
        hkKdTreeQueryAabb(tree(), q, hits);
        // Compared unsorted: the recursion has to visit the leaves in the same order as the walk
        // with a stack.
        ASSERT_EQ(std::vector<hkUint32>(withScratch.begin(), withScratch.end()),
                  std::vector<hkUint32>(hits.begin(), hits.end()));
        KdAllHitsCollector all;
        hkBool result;
        hkKdTreeCastRayIterative(result, tree(), s.from, s.to, all);
        ASSERT_EQ(all.set(), expected);
        const KdReferenceSegment ref(s.from, s.to);
        KdNearestCollector nearest(tree(), ref, indexOfId);
        hkKdTreeCastRayIterative(result, tree(), s.from, s.to, nearest);
        hkReal best = 1.0f;
        for (hkUint32 id : expected)
            best = std::min(best, ref.entry(tree(), tree().primitives[indexOfId[id - 1000]], 0.0f, ref.length) /
                                      ref.length);
        ASSERT_EQ(nearest.fraction, best);
        castBundleOfFourAgainstBruteForce(i);
    }
}

TEST_P(KdTreeCastBruteForceTest, InvalidatedPrimitivesNeverAppear) {
    std::set<hkUint32> invalid;
    // Every seventh id is taken out: 1429 of 10,000, which leaves 8571 to be found.
    for (hkUint32 id = 1000; id < 1000 + hkUint32(boxes.size()); id += 7) {
        hkKdTreeInvalidatePrimitive(built->tree, id);
        invalid.insert(id);
    }
    hkArray<hkUint32> hits;
    // A query with the tree's own box reaches every primitive still valid, so the count shows that
    // nothing else was lost along with the invalidated ones.
    hkKdTreeQueryAabb(tree(), tree().aabb, hits);
    EXPECT_EQ(hits.getSize(), int(boxes.size() - invalid.size()));
    for (int i = 0; i < hits.getSize(); ++i)
        ASSERT_EQ(invalid.count(hits[i]), 0u);
    for (size_t i = 0; i < segments.size(); i += 10) {
        KdAllHitsCollector all;
        hkBool result;
        hkKdTreeCastRayIterative(result, tree(), segments[i].from, segments[i].to, all);
        for (hkUint32 id : all.ids)
            ASSERT_EQ(invalid.count(id), 0u);
    }
}

// The two casts differ on purpose: a ray of no length hits nothing, even from inside a box, while
// a box that stands still reports what it overlaps.
TEST_P(KdTreeCastBruteForceTest, ZeroLengthSegments) {
    for (size_t i = 0; i < segments.size(); i += 10) {
        const hkVector4 p = segments[i].from;
        KdAllHitsCollector ray;
        hkBool result;
        hkKdTreeCastRayIterative(result, tree(), p, p, ray);
        ASSERT_TRUE(ray.ids.empty());
        EXPECT_FALSE(result);
        // A box that does not move reports the boxes its widened form holds the centre of.
        const hkReal half = 0.5f;
        KdAllHitsCollector box;
        hkKdTreeAabbCastInput input{p, p, hkVector4(half, half, half, 0.0f)};
        hkKdTreeCastAabb(result, tree(), input, box, 0.0f);
        // Worked out by containment here, because the reference segment treats a length of 0 as a
        // miss. The bounds are closed, so a centre exactly on a widened face counts.
        std::set<hkUint32> expected;
        for (int k = 0; k < tree().primitives.getSize(); ++k) {
            hkAabb b;
            tree().getPrimitiveAabb(tree().primitives[k], b);
            bool inside = true;
            for (int a = 0; a < 3; ++a)
                inside = inside && b.min(a) - half <= p(a) && p(a) <= b.max(a) + half;
            if (inside)
                expected.insert(tree().primitives[k].getId());
        }
        ASSERT_EQ(box.set(), expected);
    }
}

TEST_P(KdTreeCastBruteForceTest, EarlyOutOfZeroEndsTheWalkInTheFirstLeaf) {
    // Nodes the builder did not use hold nothing meaningful: only the ones reached from the root count.
    std::map<hkUint32, int> leafOf;
    // Walks down from a node and notes the leaf of every primitive. Children lie side by side, at
    // the node's index plus its left offset and the one after; a filled leaf gives its first
    // primitive in word0 and their number in word1. A std::function is used so that the lambda can
    // call itself.
    std::function<void(int)> collect = [&](int i) {
        const hkKdTreeNode& n = tree().nodes[i];
        if (n.isInternal()) {
            collect(i + n.getLeftOffset());
            collect(i + n.getLeftOffset() + 1);
        } else if (n.isFilledLeaf()) {
            for (hkUint32 k = 0; k < n.word1; ++k)
                leafOf[tree().primitives[int(n.word0 + k)].getId()] = i;
        }
    };
    collect(0);
    int checked = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        // With fewer than two hits a walk that failed to stop would look the same as one that did.
        if (kdBruteRay(tree(), segments[i].from, segments[i].to).size() < 2)
            continue;
        KdAllHitsCollector first;
        first.stopAfterFirst = true;
        hkBool result;
        hkKdTreeCastRayIterative(result, tree(), segments[i].from, segments[i].to, first);
        ASSERT_FALSE(first.ids.empty());
        // The leaf in progress may still be finished after the early-out drops to 0, so several
        // ids are allowed as long as they share the first one's leaf.
        for (hkUint32 id : first.ids)
            ASSERT_EQ(leafOf[id], leafOf[first.ids[0]]);
        // At most 200 suitable segments are checked, as each candidate costs a brute-force pass
        // over all the boxes.
        if (++checked == 200)
            break;
    }
}

// A tree each, so that each is a case of CTest of its own: the brute force over 10,000 boxes is slow under the
// sanitizers.
INSTANTIATE_TEST_SUITE_P(UniformSingle, KdTreeCastBruteForceTest,
                         ::testing::Values(KdTreeKind{KdBoxSet::Uniform, false}));
INSTANTIATE_TEST_SUITE_P(UniformFourWay, KdTreeCastBruteForceTest,
                         ::testing::Values(KdTreeKind{KdBoxSet::Uniform, true}));
INSTANTIATE_TEST_SUITE_P(ClusteredSingle, KdTreeCastBruteForceTest,
                         ::testing::Values(KdTreeKind{KdBoxSet::Clustered, false}));
INSTANTIATE_TEST_SUITE_P(FlatFourWay, KdTreeCastBruteForceTest, ::testing::Values(KdTreeKind{KdBoxSet::Flat, true}));

class KdTreeQueryTest : public BaseTestContext {};

// Hand-made trees over the unit-per-65535 box [0, 65535] on every axis, so a 16-bit coordinate is its world value.
hkAabb kdUnitTreeBox() {
    return hkAabb(hkVector4(0.0f, 0.0f, 0.0f, 0.0f), hkVector4(65535.0f, 65535.0f, 65535.0f, 0.0f));
}

TEST_F(KdTreeQueryTest, QueryEdgeCases) {
    // Box i spans x from 1000 i to 1000 i + 500, with a gap of 500 before the next. The ids count
    // up from 1000 in the order of this list.
    std::vector<hkKdTreePrimitive> row;
    for (int i = 0; i < 5; ++i)
        row.push_back(kdBox(1000 * i, 0, 0, 1000 * i + 500, 100, 100));
    // More boxes elsewhere so the tree has internal nodes.
    for (int i = 0; i < 40; ++i)
        row.push_back(kdBox(1000 * i, 30000, 30000, 1000 * i + 500, 30100, 30100));
    VectorKdMediator mediator(row);
    KdBuiltTree built;
    kdBuildSingle(built.tree, mediator, kdUnitTreeBox());
    const hkKdTree& tree = built.tree;
    // Covers the first row, whose last box ends at x = 4500. The second group repeats the same x
    // ranges but starts at 30000 on y and z, so none of it can overlap.
    const hkAabb firstFive(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(5000.0f, 100.0f, 100.0f));

    struct Case {
        const char* name;
        std::function<void()> run;
    };
    // The cases share one tree and run in this order. The one that invalidates a primitive must
    // stay last, since an earlier case counts all 45.
    const Case cases[] = {
        {"an unbuilt tree returns nothing",
         [&] {
             // Constructed with parameters but never given to a builder. It has no KdBuiltTree
             // around it, so the case releases its arrays itself.
             hkKdTree empty;
             hkKdTreeConstruct(empty, makeKdParams(10, false, kdUnitTreeBox()));
             hkArray<hkUint32> hits;
             hkKdTreeQueryAabb(empty, kdUnitTreeBox(), hits);
             // The sevens are marks: entry 0 still being 7 shows that nothing was written.
             hkUint32 buffer[2] = {7, 7};
             EXPECT_EQ(hkKdTreeQueryAabbToBuffer(empty, kdUnitTreeBox(), buffer, 2), 0);
             EXPECT_EQ(hits.getSize(), 0);
             EXPECT_EQ(buffer[0], 7u);
             hkKdTreeReleaseArrays(empty);
         }},
        {"a buffer of capacity 0 or 1 stops at once, even without storage",
         [&] {
             // The null pointer is deliberate: with no room for a hit, the query has to return
             // before it touches the buffer.
             EXPECT_EQ(hkKdTreeQueryAabbToBuffer(tree, kdUnitTreeBox(), nullptr, 0), 0);
             EXPECT_EQ(hkKdTreeQueryAabbToBuffer(tree, kdUnitTreeBox(), nullptr, -1), 0);
             hkUint32 buffer[2] = {7, 7};
             EXPECT_EQ(hkKdTreeQueryAabbToBuffer(tree, kdUnitTreeBox(), buffer, 1), 1);
             EXPECT_EQ(buffer[1], 7u);
         }},
        {"touching a face overlaps",
         [&] {
             hkArray<hkUint32> hits;
             // The query's lowest corner is the highest corner of the first box, (500, 100, 100),
             // so they share a single point. Its x ends at 999, one unit short of the second box.
             hkKdTreeQueryAabb(tree, hkAabb(hkVector4(500.0f, 100.0f, 100.0f), hkVector4(999.0f, 200.0f, 200.0f)),
                               hits);
             ASSERT_EQ(hits.getSize(), 1);
             EXPECT_EQ(hits[0], 1000u);
         }},
        {"a buffer of 3 over 5 overlaps keeps the first 3 in traversal order",
         [&] {
             hkArray<hkUint32> all;
             hkKdTreeQueryAabb(tree, firstFive, all);
             ASSERT_EQ(all.getSize(), 5);
             hkUint32 buffer[4] = {0, 0, 0, 0xabcd};
             EXPECT_EQ(hkKdTreeQueryAabbToBuffer(tree, firstFive, buffer, 3), 3);
             for (int i = 0; i < 3; ++i)
                 EXPECT_EQ(buffer[i], all[i]);
             EXPECT_EQ(buffer[3], 0xabcdu);
         }},
        {"depth -1 or 0 queries with the default stack",
         [&] {
             for (int depth : {-1, 0}) {
                 // The stored depth is put back after each round, as the following cases use the
                 // same tree. The query must find all 45 boxes, 5 in the first row and 40 in the
                 // second.
                 const int saved = built.tree.depth;
                 built.tree.depth = depth;
                 hkArray<hkUint32> hits;
                 hkKdTreeQueryAabb(tree, kdUnitTreeBox(), hits);
                 EXPECT_EQ(hits.getSize(), 45);
                 built.tree.depth = saved;
             }
         }},
        {"an invalidated primitive is never reported",
         [&] {
             hkKdTreeInvalidatePrimitive(built.tree, 1002);
             // No primitive has this id, so the call must change nothing: the count drops by one,
             // from 45 to 44.
             hkKdTreeInvalidatePrimitive(built.tree, 99999);
             hkArray<hkUint32> hits;
             hkKdTreeQueryAabb(tree, kdUnitTreeBox(), hits);
             EXPECT_EQ(hits.getSize(), 44);
             for (int i = 0; i < hits.getSize(); ++i)
                 EXPECT_NE(hits[i], 1002u);
             hkArray<hkUint32> recursive;
             hkKdTreeQueryAabbRecursive(tree, kdUnitTreeBox(), recursive);
             EXPECT_EQ(recursive.getSize(), 44);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
    }
}

// Two boxes on either side of one split whose planes overlap (rightMin below leftMax).
TEST_F(KdTreeQueryTest, ParallelRayBetweenOverlappingPlanesReachesBothChildren) {
    KdBuiltTree built;
    hkKdTree& tree = built.tree;
    hkKdTreeConstruct(tree, makeKdParams(2, false, kdUnitTreeBox()));
    // The root's children are placed at 2 and 3, so node 1 stays unused and is not reached from
    // the root.
    tree.nodes.setSize(4);
    // The root splits along x with its left child at offset 2. The lower half of the second word
    // is the right child's minimum, 5000, and the upper half the left child's maximum, 10000, so
    // both children cover the 5000 units between them.
    tree.nodes[0] = {0x80000000u | (2 * 8) | 0, hkUint32(5000) | (hkUint32(10000) << 16)};
    // A leaf gives its first primitive and their number: node 2 holds primitive 0 and node 3 holds
    // primitive 1.
    tree.nodes[2] = {0, 1};
    tree.nodes[3] = {1, 1};
    tree.primitives[0] = kdBox(0, 0, 0, 10000, 100, 100);
    // Set after the box has been assigned, because the assignment replaces the whole primitive.
    tree.primitives[0].setId(1);
    tree.primitives[1] = kdBox(5000, 0, 0, 20000, 100, 100);
    tree.primitives[1].setId(2);
    tree.depth = 2;
    struct Case {
        hkReal x;
        std::set<hkUint32> expected;
    };
    // The rays run along z, so x decides alone: 7000 lies in both boxes, 4999.99 just before the
    // second, 10000 exactly on the first one's face, which still counts, and 12000 in the second
    // only.
    const Case cases[] = {{7000.0f, {1, 2}}, {4999.99f, {1}}, {10000.00f, {1, 2}}, {12000.0f, {2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        KdAllHitsCollector all;
        hkBool result;
        hkKdTreeCastRayIterative(result, tree, hkVector4(c.x, 50.0f, -10.0f), hkVector4(c.x, 50.0f, 500.0f), all);
        EXPECT_EQ(all.set(), c.expected);
    }
}

TEST_F(KdTreeQueryTest, BundleReportsTheRaysThatTouchABox) {
    std::vector<hkKdTreePrimitive> boxes;
    for (int i = 0; i < 20; ++i)
        boxes.push_back(kdBox(3000 * i, 0, 0, 3000 * i + 1000, 1000, 1000));
    VectorKdMediator mediator(boxes);
    KdBuiltTree built;
    kdBuildSingle(built.tree, mediator, kdUnitTreeBox());
    // Rays along z at x = 500 (box 0), 3500 (box 1), 500 and 6500 (box 2).
    const hkReal xs[4] = {500.0f, 3500.0f, 500.0f, 6500.0f};
    // Stored by axis: from[0] holds the x of all four rays. Only z differs between start and end,
    // so the rays are parallel.
    hkVector4 from[3], to[3];
    for (int r = 0; r < 4; ++r) {
        from[0](r) = to[0](r) = xs[r];
        from[1](r) = to[1](r) = 500.0f;
        from[2](r) = -100.0f;
        to[2](r) = 2000.0f;
    }
    KdBundleRecorder bundle;
    hkBool result;
    hkKdTreeCastRayBundle(result, built.tree, from, to, bundle);
    // Rays 0 and 2 go through the first box and give 8 + 2 = 10; ray 1 gives 4 and ray 3 gives 1.
    EXPECT_EQ(bundle.masks[1000], 10);
    EXPECT_EQ(bundle.masks[1001], 4);
    EXPECT_EQ(bundle.masks[1002], 1);
    // Indexing a map adds a missing id, but the lines above name just the three expected ones, so
    // a size of 3 also shows that no other box was reported.
    EXPECT_EQ(bundle.masks.size(), 3u);
    // Reuses the same variable for another question; four parallel rays pointing the same way have
    // to count as coherent.
    hkKdTreeIsBundleCoherent(result, from, to);
    EXPECT_TRUE(result);
}

} // namespace
