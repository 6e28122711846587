// The machines on compiled trees over random triangle soups, unchunked and chunked: four rays cast as a bundle
// find what four long-ray casts find, and the box-cast machine hands the linear casts every triangle the swept box
// can reach (with no extent exactly the triangles the long-ray machine casts).
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/CollideTestUtil.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Mopp/Machine/hkpMoppAabbCastVirtualMachine.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace {

// n random triangles of edges up to 3 m in a 40 m cube.
struct TriangleSoup {
    // Each triangle gets three vertices of its own, so no vertex is shared: triangle 2 uses
    // indices 6, 7 and 8. A vertex lies at most 1.5 from its centre on each axis, so coordinates
    // stay within 21.5. The same seed gives the same soup.
    TriangleSoup(int n, unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<hkReal> where(-20.0f, 20.0f), offset(-1.5f, 1.5f);
        for (int i = 0; i < n; i++) {
            // A braced list is evaluated left to right, so the draws reach x, y and z in a fixed
            // order.
            const hkReal c[3] = {where(random), where(random), where(random)};
            for (int v = 0; v < 3; v++) {
                for (int k = 0; k < 3; k++)
                    vertices.push_back(c[k] + offset(random));
                indices.push_back(hkUint32(3 * i + v));
            }
        }
    }
    std::vector<hkReal> vertices;
    std::vector<hkUint32> indices;
};

// Forwards to a collection and records the keys of the children asked for.
class RecordingForwardingCollection : public hkpShapeCollection {
public:
    // Keeps a bare pointer and takes no reference, so the inner collection must outlive this one.
    explicit RecordingForwardingCollection(const hkpShapeCollection* inner)
        : hkpShapeCollection(HK_SHAPE_COLLECTION, COLLECTION_USER), m_inner(inner) {}
    hkpShapeKey getFirstKey() const override { return m_inner->getFirstKey(); }
    hkpShapeKey getNextKey(hkpShapeKey key) const override { return m_inner->getNextKey(key); }
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer& buffer) const override {
        // A set, so a child asked for several times counts once; mutable because this override is
        // const.
        keys.insert(key);
        return m_inner->getChildShape(key, buffer);
    }
    mutable std::set<hkpShapeKey> keys;

private:
    const hkpShapeCollection* m_inner;
};

// Ignores every hit and so never lowers the early-out: a near hit cannot stop the walk before the
// triangles behind it.
class AllHitsCollector : public hkpRayHitCollector {
public:
    void addRayHit(const hkpCdBody&, const hkpRayHit&) override {}
};

class NeverLoweringCollector : public hkpCdPointCollector {
public:
    void addCdPoint(const hkpCdPoint&) override {}
};

// At namespace scope because the agent function is registered as a plain function pointer and can
// carry no state of its own. Must be cleared before each cast whose keys are compared.
std::set<hkpShapeKey> s_linearCastKeys;

// Takes the place of a real linear cast: it notes which child it was called for, tests no geometry
// and adds no point.
void recordLinearCast(const hkpCdBody&, const hkpCdBody& child, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                      hkpCdPointCollector*) {
    s_linearCastKeys.insert(child.shapeKey);
}

class MoppTreeMachineTest : public BaseTestContext, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        // The compile takes its work buffer from the thread's stack area.
        m_threadMemory->setStackArea(m_stackArea.data(), int(m_stackArea.size()));
        m_mesh = new hkpExtendedMeshShape(0.0f, 12);
        m_mesh->addTrianglesSubpart(makeTrianglesSubpart(m_soup.vertices.data(), int(m_soup.vertices.size() / 3),
                                                         m_soup.indices.data(), int(m_soup.indices.size() / 3)));
        // The tree is built over the wrapper, so later child lookups by the casts pass through it
        // and are recorded. The build may ask for children too, which is why the keys are cleared
        // at the end.
        m_recording = new RecordingForwardingCollection(m_mesh);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        settings.buildChunked = GetParam();
        hkpMoppCode* code = hkpBuildMoppCode(m_recording, settings);
        m_shape = new hkpMoppBvTreeShape(m_recording, code);
        // Drops only the fixture's reference; the tree goes on using the code until TearDown.
        code->removeReference();
        m_recording->keys.clear();
    }
    // The tree goes first, then the wrapper it was built on, and last the mesh the wrapper points
    // to without owning.
    void TearDown() override {
        m_shape->removeReference();
        m_recording->removeReference();
        m_mesh->removeReference();
        BaseTestContext::TearDown();
    }
    // The order in which the three draws are evaluated is up to the compiler, so points may differ
    // between platforms. The tests only compare queries on the same points; don't pin recorded
    // results to them.
    hkVector4 randomPoint(hkReal range) {
        std::uniform_real_distribution<hkReal> d(-range, range);
        return hkVector4(d(m_random), d(m_random), d(m_random));
    }

    std::vector<char> m_stackArea = std::vector<char>(8 << 20);
    TriangleSoup m_soup{1000, 17};
    // Seeded anew with each fixture, so the unchunked and the chunked run of a test get the same
    // sequence.
    std::mt19937 m_random{5};
    hkpExtendedMeshShape* m_mesh = nullptr;
    RecordingForwardingCollection* m_recording = nullptr;
    hkpMoppBvTreeShape* m_shape = nullptr;
};

TEST_P(MoppTreeMachineTest, BundleOfFourRaysFindsWhatFourLongRaysFind) {
    int hitCount = 0;
    for (int round = 0; round < 250; round++) {
        hkpRayBundleInput bundle;
        hkpShapeRayInput rays[4];
        for (int lane = 0; lane < 4; lane++) {
            rays[lane] = makeRay(randomPoint(25.0f), randomPoint(25.0f));
            // The bundle is stored by component: from[1](2) is the y of ray 2.
            for (int k = 0; k < 3; k++) {
                bundle.from[k](lane) = rays[lane].from(k);
                bundle.to[k](lane) = rays[lane].to(k);
            }
        }
        hkpRayHit bundleHits[4];
        // 15 is binary 1111, so all four lanes are active; the result has a bit set for each lane
        // that hit.
        const int mask = m_shape->castRayBundle(bundle, bundleHits, 15);
        for (int lane = 0; lane < 4; lane++) {
            hkpRayHit hit;
            const bool single = m_shape->castRay(rays[lane], hit);
            ASSERT_EQ(single, (mask & hkpRayBundleInput::rayBit(lane)) != 0) << round << " lane " << lane;
            if (!single)
                continue;
            hitCount++;
            EXPECT_NEAR(bundleHits[lane].hitFraction, hit.hitFraction, 1e-6f) << round;
            EXPECT_EQ(bundleHits[lane].shapeKeys[0], 0u);
            EXPECT_EQ(bundleHits[lane].shapeKeys[1], hit.shapeKeys[1]) << round;
            EXPECT_EQ(bundleHits[lane].shapeKeyIndex, 0);
        }
    }
    // Keeps the test from passing on misses alone: of the 1000 rays cast, more than 100 must hit.
    EXPECT_GT(hitCount, 100);
    EXPECT_TRUE(reports().empty());
}

TEST_P(MoppTreeMachineTest, BoxCastReachesEveryTriangleTheSweptBoxMeets) {
    hkpCollisionDispatcher* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    hkpCollisionAgentFuncs funcs;
    funcs.linearCastFunc = recordLinearCast;
    // Registered for all shape types, so whichever child the machine hands over ends up in the
    // recorder.
    dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_ALL);
    hkpLinearCastAgentInput castInput;
    castInput.dispatcher = dispatcher;
    // The radius has no part in the checks: the recorder ignores the cast body and the brute force
    // reads only halfExtents.
    const hkpSphereShape sphere(0.5f);
    const hkTransform& identity = hkTransform::getIdentity();
    const hkpCdBody castBody(&sphere, &identity);
    const hkpCollidable moppBody(m_shape, &identity);
    std::uniform_real_distribution<hkReal> extent(0.0f, 2.0f);

    for (int round = 0; round < 300; round++) {
        hkpMoppAabbCastVirtualMachine::hkpAabbCastInput input;
        input.from = randomPoint(25.0f);
        input.to = randomPoint(25.0f);
        // Rounds 0, 3, 6 and so on cast a bare point, 100 of the 300.
        const bool point = round % 3 == 0;
        if (point)
            input.halfExtents.setZero4();
        else
            input.halfExtents.set(extent(m_random), extent(m_random), extent(m_random));
        input.collisionInput = &castInput;
        input.castBody = &castBody;
        input.moppBody = &moppBody;
        s_linearCastKeys.clear();
        NeverLoweringCollector collector;
        hkpMoppAabbCastVirtualMachine machine;
        machine.aabbCast(input, collector, nullptr);

        if (point) {
            // The long-ray machine, with an early-out that stays 1, casts exactly these children.
            m_recording->keys.clear();
            AllHitsCollector hits;
            m_shape->castRayWithCollector(makeRay(input.from, input.to), moppBody, hits);
            EXPECT_EQ(s_linearCastKeys, m_recording->keys) << round;
        }
        // Brute force: the centre's path against the triangle's slabs along the tree's 13 split directions, each
        // grown by the box's reach along it; a tree encloses each triangle at least that tightly.
        hkpShapeBuffer buffer;
        // Walks the mesh itself, not the wrapper, so the brute force adds nothing to the recorded
        // keys.
        for (hkpShapeKey key = m_mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = m_mesh->getNextKey(key)) {
            // The triangle may be built inside buffer, so use the pointer only until the next
            // child is fetched.
            const auto* triangle = static_cast<const hkpTriangleShape*>(m_mesh->getChildShape(key, buffer));
            // The part of the path, as fractions from 0 to 1, that lies inside all slabs so far;
            // each direction can only shrink it.
            double t0 = 0.0, t1 = 1.0;
            for (const auto& dir : hkpMoppSplitDirections) {
                auto project = [&](const hkVector4& p) {
                    return dir[0] * double(p(0)) + dir[1] * double(p(1)) + dir[2] * double(p(2));
                };
                double lo = project(triangle->vertices[0]), hi = lo;
                for (int v = 1; v < 3; v++) {
                    lo = std::min(lo, project(triangle->vertices[v]));
                    hi = std::max(hi, project(triangle->vertices[v]));
                }
                // The furthest the box extends from its centre along dir. Half extents (1, 2, 0.5)
                // along a direction (1, -1, 0) would give 1 + 2 = 3.
                const double reach = std::abs(dir[0]) * double(input.halfExtents(0)) +
                                     std::abs(dir[1]) * double(input.halfExtents(1)) +
                                     std::abs(dir[2]) * double(input.halfExtents(2));
                lo -= reach;
                hi += reach;
                const double a = project(input.from), d = project(input.to) - a;
                // The path runs parallel to the slab, so there is nothing to divide by. Outside
                // the slab, t0 = 2 exceeds any t1 and rules the triangle out for good; inside,
                // this direction sets no limit.
                if (d == 0.0) {
                    if (a < lo || a > hi)
                        t0 = 2.0;
                    continue;
                }
                // Moving against dir enters through hi: with lo = 2, hi = 4, a = 10 and d = -10
                // this gives 0.8 and 0.6, and the swap restores entry before exit.
                double ta = (lo - a) / d, tb = (hi - a) / d;
                if (ta > tb)
                    std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
            }
            // Checked one way only: the machine may hand over further triangles, since its bounds
            // can be looser than these slabs.
            if (t0 <= t1) {
                EXPECT_TRUE(s_linearCastKeys.count(key)) << "round " << round << " key " << key;
            }
        }
    }
    dispatcher->removeReference();
    EXPECT_TRUE(reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Builds, MoppTreeMachineTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The names become part of the test names, so they must be unique and
                             // free of spaces.
                             return info.param ? std::string("Chunked") : std::string("Unchunked");
                         });

} // namespace
