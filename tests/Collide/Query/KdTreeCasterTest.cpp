// The kd-tree's collidable mediator and casters over 2,000 spheres, boxes and hulls in a real 3-axis sweep: the
// kd-tree ray casts against the broad-phase casters on the same collidables, the linear caster's calls against
// the broad-phase linear caster's, and the mediator's box reduction and refresh.
#include "support/BaseTestContext.h"
#include "support/BroadPhaseTestUtil.h"
#include "support/KdTreeTestUtil.h"
#include "support/MixedConvexShapes.h"
#include "support/WorldObjectDoubles.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Caster/hkpCollidableMediator.h"
#include "Collide/Query/Caster/hkpKdTreeCollidableRaycaster.h"
#include "Collide/Query/Caster/hkpKdTreeWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpSimpleWorldRayCaster.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <cmath>
#include <memory>
#include <set>

namespace {

// Refuses rays at one collidable and linear casts of pairs holding another.
class KdCasterRefusingFilter : public hkpNullCollisionFilter {
public:
    hkBool isCollisionEnabled(const hkpWorldRayInput&, const hkpCollidable& c) const override {
        return &c != refusedRayTarget;
    }
    // Tests both places of the pair, because the target is refused whether it is the moving body
    // or the one being met.
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        return &a != refusedCastTarget && &b != refusedCastTarget;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    // Null in either field refuses nothing. The ray test and the linear-cast test each set just
    // the one they need.
    const hkpCollidable* refusedRayTarget = nullptr;
    const hkpCollidable* refusedCastTarget = nullptr;
};

class KdCasterPointCollector : public hkpCdPointCollector {
public:
    // Drops the points: the linear-cast test compares which pairs reach the agent, not the
    // contacts found.
    void addCdPoint(const hkpCdPoint&) override {}
};

// Global because the agent is called through a plain function pointer, which cannot carry a list
// of its own. It must be cleared before each caster runs, or the pairs of two casters would mix.
std::vector<std::pair<const hkpCdBody*, const hkpCdBody*>> g_kdCasterLinearCasts;
void kdCasterRecordingLinearCast(const hkpCdBody& a, const hkpCdBody& b, const hkpLinearCastAgentInput&,
                                 hkpCdPointCollector&, hkpCdPointCollector*) {
    // Notes the pair and reports no point, so no hit can shorten the cast and hide candidates that
    // lie farther along the path.
    g_kdCasterLinearCasts.push_back({&a, &b});
}

// The world's float-to-integer box conversion for the test sweep's box: 16-bit tree coordinates are the
// integer ones divided by 32768.
hkpCollisionInput g_kdCasterCollisionInput;
// Gives the same input for any collidable; the mediator reads the conversion constants from it
// through the access hooks.
const hkpCollisionInput* kdCasterOwnerInput(const hkpCollidable*) {
    return &g_kdCasterCollisionInput;
}
// Stands in for the world's box refresh: the shape's box through the conversion.
int g_kdCasterRefreshes = 0;
void kdCasterRefresh(hkpWorld*, hkpCollidable* c);

void kdCasterConvertBox(const hkpCollidable& c, hkpCollidableBoundingVolumeData& out) {
    hkAabb box;
    // No tolerance is added, so the box is the tight one around the shape at its present
    // transform.
    c.shape->getAabb(c.getTransform(), 0.0f, box);
    for (int a = 0; a < 3; ++a) {
        auto convert = [&](hkReal v, hkReal offset) {
            hkReal x = (v + offset) * g_kdCasterCollisionInput.aabb32Info[2](a);
            // Clamped before the conversion to an integer: a negative value would wrap to a huge
            // unsigned one. The upper limit is 65532 * 32768, so the reduced coordinate plus one
            // still fits in 16 bits.
            x = std::min(std::max(x, 0.0f), 2147352576.0f);
            return hkUint32(lrintf(x));
        };
        // The minimum and the maximum have an offset each, entries 0 and 1, and share the scale in
        // entry 2. This fixture sets both offsets alike.
        out.min[a] = convert(box.min(a), g_kdCasterCollisionInput.aabb32Info[0](a));
        out.max[a] = convert(box.max(a), g_kdCasterCollisionInput.aabb32Info[1](a));
    }
}

void kdCasterRefresh(hkpWorld*, hkpCollidable* c) {
    // Counted so that a test can tell how many boxes the mediator found empty. The world argument
    // is not looked at.
    ++g_kdCasterRefreshes;
    kdCasterConvertBox(*c, c->boundingVolumeData);
}

class KdTreeCasterTest : public BaseTestContext {
protected:
    // Sets up an empty sweep, the conversion for its extents and an agent table that records
    // linear casts. Tests then add bodies and call buildTree last, since the tree covers the
    // bodies present at that moment.
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(3);
        hkVector4 worldMin, worldMax;
        sweep->getExtents(worldMin, worldMax);
        worldBox = hkAabb(worldMin, worldMax);
        for (int a = 0; a < 3; ++a) {
            g_kdCasterCollisionInput.aabb32Info[0](a) = -worldMin(a);
            g_kdCasterCollisionInput.aabb32Info[1](a) = -worldMin(a);
            // Maps the width of the world to 65535 * 32768: the lower edge gives 0, the middle
            // about half of that, and the upper edge goes over the limit and is clamped by
            // kdCasterConvertBox.
            g_kdCasterCollisionInput.aabb32Info[2](a) = 65535.0f * 32768.0f / (worldMax(a) - worldMin(a));
        }
        // The hooks are global to the process, so the old ones are kept here and put back in
        // TearDown; otherwise later tests would call into this fixture.
        savedAccess = hkpCollidableMediatorWorldAccess::get();
        hkpCollidableMediatorWorldAccess::get().getOwnerCollisionInput = kdCasterOwnerInput;
        hkpCollidableMediatorWorldAccess::get().refreshBoundingVolume = kdCasterRefresh;
        g_kdCasterRefreshes = 0;
        filter = new KdCasterRefusingFilter;
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        // Works on a copy of the null agent's functions, so only the linear cast is replaced, and
        // registers it for all pairs of shape types.
        hkpCollisionAgentFuncs funcs = hkpNullAgent::getNullAgentFuncs();
        funcs.linearCastFunc = kdCasterRecordingLinearCast;
        dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_ALL);
        g_kdCasterLinearCasts.clear();
    }
    void TearDown() override {
        // Taken down from user to used: the tree, the mediator and the sweep go before the objects
        // whose handles they know, and the objects before the shapes they point to.
        tree.reset();
        mediator.reset();
        sweep.reset();
        objects.clear();
        for (const hkpShape* s : shapes)
            s->removeReference();
        shapes.clear();
        collidables.clear();
        // The array is a member, and its destructor runs after TearDown, so its storage is given
        // back here while the base context still stands.
        hkArrayFreeStorage(collidables, sizeof(hkpCollidable*));
        filter->removeReference();
        dispatcher->removeReference();
        hkpCollidableMediatorWorldAccess::get() = savedAccess;
        BaseTestContext::TearDown();
    }

    WorldObjectDouble& add(const hkpShape* shape, const hkTransform& t) {
        // The fixture takes over the caller's reference to the shape and drops it in TearDown, so
        // callers pass a shape fresh from new.
        shapes.push_back(shape);
        // Each object lives in its own allocation, so the returned reference and the handle given
        // to the sweep stay good when the vector grows.
        objects.push_back(std::make_unique<WorldObjectDouble>(shape, t));
        hkAabb aabb;
        shape->getAabb(t, 0.0f, aabb);
        // The sweep has to report new overlaps somewhere; they are not needed here.
        hkArray<hkpBroadPhasePair> pairs;
        sweep->addObject(&objects.back()->collidable.broadPhaseHandle, aabb, pairs);
        collidables.pushBack(&objects.back()->collidable);
        return *objects.back();
    }

    void addRandomScene(int count) {
        MathRandom random(41);
        for (int i = 0; i < count; ++i) {
            hkpShape* shape = makeMixedConvexShape(random, i);
            WorldObjectDouble& o = add(shape, random.transform(70.0f));
            // Half the collidables carry their broad-phase box already; the others are computed by the mediator.
            if (i % 2)
                kdCasterConvertBox(o.collidable, o.collidable.boundingVolumeData);
        }
    }

    void buildTree(hkpWorld* world = nullptr) {
        // The mediator is given the address of the collidables array, not a copy. Without a world
        // it has nothing to refresh stored boxes with.
        mediator.reset(new hkpCollidableMediator(&collidables, world));
        tree = std::make_unique<KdBuiltTree>();
        kdBuildSingle(tree->tree, *mediator, worldBox, false);
    }

    // Collidables whose shape box, shrunk by a margin, the moving box (grown by the start tolerance) meets
    // somewhere along its path: a slab test of the centre's path against the widened box, in double precision.
    std::vector<const hkpCollidable*> clearlyMet(const hkpCollidable& moving, const hkpWorldLinearCastInput& input) {
        // Only the moving box grows by the start tolerance; the other boxes are taken without any.
        hkAabb box;
        moving.shape->getAabb(moving.getTransform(), input.startTolerance, box);
        double from[3], path[3], half[3];
        for (int a = 0; a < 3; ++a) {
            from[a] = 0.5 * (double(box.min(a)) + box.max(a));
            half[a] = 0.5 * (double(box.max(a)) - box.min(a));
            // The cast input holds the position to move to, so the path is that position minus the
            // present one. It is added to the centre of the box, which need not be the body's
            // origin.
            path[a] = double(input.to(a)) - moving.getTransform().getTranslation()(a);
        }
        std::vector<const hkpCollidable*> met;
        for (int i = 0; i < collidables.getSize(); ++i) {
            hkAabb other;
            collidables[i]->shape->getAabb(collidables[i]->getTransform(), 0.0f, other);
            // The part of the path, from 0 to 1, that is still inside the slabs of all axes tested
            // so far. Once t0 passes t1 it is empty and the loop ends.
            double t0 = 0.0, t1 = 1.0;
            for (int a = 0; a < 3 && t0 <= t1; ++a) {
                // Widening the other box by the moving half extents turns a moving box into a
                // moving point. The 1e-3 taken off on each side leaves out grazing contacts, on
                // which the sweep and the tree may disagree.
                const double lo = other.min(a) - half[a] + 1e-3, hi = other.max(a) + half[a] - 1e-3;
                // Without motion along an axis there is nothing to divide by: the centre is either
                // in the slab for the whole path or never, and t1 = -1 marks the latter.
                if (path[a] == 0.0) {
                    if (from[a] < lo || from[a] > hi)
                        t1 = -1.0;
                    continue;
                }
                // Where the centre enters and leaves the slab. From 0 along a path of 10, a slab
                // from 4 to 6 gives 0.4 and 0.6; a negative path gives them the other way round,
                // hence the swap.
                double ta = (lo - from[a]) / path[a], tb = (hi - from[a]) / path[a];
                if (ta > tb)
                    std::swap(ta, tb);
                t0 = std::max(t0, ta);
                t1 = std::min(t1, tb);
            }
            if (t0 <= t1)
                met.push_back(collidables[i]);
        }
        return met;
    }

    static std::vector<std::pair<const hkpCollidable*, hkReal>> sortedHits(const hkpAllRayHitCollector& c) {
        std::vector<std::pair<const hkpCollidable*, hkReal>> hits;
        for (const auto& h : c.getHits())
            hits.push_back({h.rootCollidable, h.hitFraction});
        // The two casters may deliver the same hits in different order, so they are sorted by
        // collidable and then by fraction.
        std::sort(hits.begin(), hits.end());
        return hits;
    }

    // The sweep comes with its own deleter function; the null pair is a placeholder until SetUp.
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    hkAabb worldBox;
    hkpCollidableMediatorWorldAccess savedAccess;
    KdCasterRefusingFilter* filter = nullptr;
    hkpCollisionDispatcher* dispatcher = nullptr;
    std::vector<std::unique_ptr<WorldObjectDouble>> objects;
    std::vector<const hkpShape*> shapes;
    // Kept in the order of the add calls, so that a test can name a body by its index.
    hkArray<hkpCollidable*> collidables;
    std::unique_ptr<hkpCollidableMediator> mediator;
    std::unique_ptr<KdBuiltTree> tree;
};

TEST_F(KdTreeCasterTest, MediatorReducesBoxesAndRefreshesEmptyOnes) {
    WorldObjectDouble& edge = add(new hkpSphereShape(1.0f), hkTransform::getIdentity());
    // This box is written by hand and does not match the sphere: on x it runs from 0 to the
    // highest value the conversion gives, and on y and z between values that show the rounding.
    edge.collidable.boundingVolumeData.min[0] = 0;
    edge.collidable.boundingVolumeData.max[0] = 2147352576u;
    for (int a = 1; a < 3; ++a) {
        edge.collidable.boundingVolumeData.min[a] = 65536;
        edge.collidable.boundingVolumeData.max[a] = 65536 * 3 - 1;
    }
    WorldObjectDouble& stale = add(new hkpSphereShape(1.0f), hkTransform::getIdentity());
    WorldObjectDouble& noWorld = add(new hkpSphereShape(1.0f), hkTransform::getIdentity());
    // Without a world the mediator leaves empty boxes as they are, so the refresh count stays at
    // 0.
    hkpCollidableMediator withoutWorld(&collidables, nullptr);
    EXPECT_EQ(g_kdCasterRefreshes, 0);
    EXPECT_FALSE(noWorld.collidable.boundingVolumeData.isValid());
    // The refresh hook ignores the world, so any non-null pointer will do; it is not a real world
    // and must not be read as one.
    hkpCollidableMediator mediatorWithWorld(&collidables, reinterpret_cast<hkpWorld*>(&edge));
    // Two of the three are refreshed, stale and noWorld; the hand-written box of edge is valid and
    // is kept.
    EXPECT_EQ(g_kdCasterRefreshes, 2);
    EXPECT_TRUE(stale.collidable.boundingVolumeData.isValid());

    EXPECT_EQ(mediatorWithWorld.getNumPrimitives(), 3);
    const hkUint32 id = mediatorWithWorld.getPrimitiveId(0);
    EXPECT_EQ(id, edge.collidable.broadPhaseHandle.getSerial());
    hkKdTreePrimitive entry;
    mediatorWithWorld.getPrimitiveBox(id, entry);
    EXPECT_EQ(entry.minX, 0);
    // Coordinates are divided by 32768, and the maximum gets one more so that the box does not
    // shrink: 2147352576 gives 65532 + 1 = 0xfffd. On y, 65536 gives 2, and 196607 gives 5 + 1 =
    // 6.
    EXPECT_EQ(entry.maxX, 0xfffd);
    EXPECT_EQ(entry.minY, 2);
    EXPECT_EQ(entry.maxY, 6);
    EXPECT_EQ(hkpCollidableMediator::lookUpPrimitive(mediatorWithWorld.getPrimitiveLookup(), id), &edge.collidable);
    // An id that belongs to no collidable must give null and not a neighbouring entry.
    EXPECT_EQ(hkpCollidableMediator::lookUpPrimitive(mediatorWithWorld.getPrimitiveLookup(), 0xfffffff0u), nullptr);

    // The refreshed sphere at the origin is in the tree: a query at the origin finds it.
    collidables.popBack();
    // noWorld lies at the origin as well and was taken out first, so a find there can be told to
    // come from stale.
    buildTree(reinterpret_cast<hkpWorld*>(&edge));
    hkArray<hkUint32> hits;
    hkKdTreeQueryAabb(tree->tree, hkAabb(hkVector4(-0.1f, -0.1f, -0.1f), hkVector4(0.1f, 0.1f, 0.1f)), hits);
    bool found = false;
    for (int i = 0; i < hits.getSize(); ++i)
        found = found || hits[i] == stale.collidable.broadPhaseHandle.getSerial();
    EXPECT_TRUE(found);
}

TEST_F(KdTreeCasterTest, RayCastsMatchTheBroadPhaseCasters) {
    addRandomScene(2000);
    // Set before the casts so that both kinds of caster are given the same refusal. The tree still
    // holds the body, and the filter has to drop it during the walk.
    filter->refusedRayTarget = collidables[10];
    buildTree();
    MathRandom random(9);
    for (int i = 0; i < 1000; ++i) {
        SCOPED_TRACE(i);
        hkpWorldRayInput ray;
        ray.from = random.vector(90.0f);
        ray.to = random.vector(90.0f);
        ray.from(3) = ray.to(3) = 0.0f;
        // Sends the rays through the filter's shape-collection overload too, which this filter
        // does not restrict.
        ray.useShapeCollectionFilter = true;
        ray.collisionFilterInfo = hkUint32(i);

        hkpAllRayHitCollector expectedAll;
        hkpWorldRayCaster worldCaster;
        worldCaster.castRay(*sweep, ray, filter, nullptr, expectedAll);

        hkpAllRayHitCollector gotAll;
        hkpWorldRayHit unused;
        hkpKdTreeCollidableRaycaster allCaster(&mediator->getPrimitiveLookup());
        allCaster.filter = filter;
        allCaster.shapeCollectionFilter = filter;
        // Setting a collector switches the caster from keeping the closest hit to passing on all
        // of them; the closest caster below leaves it unset.
        allCaster.collector = &gotAll;
        hkBool hasHit;
        allCaster.castRay(hasHit, tree->tree, ray, unused);
        // Collector mode leaves the output alone, so it reports no hit of its own.
        EXPECT_FALSE(hasHit);
        const auto expected = sortedHits(expectedAll);
        const auto got = sortedHits(gotAll);
        // Must stop on a mismatch, since the loop indexes both lists by one count.
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].first, expected[k].first);
            EXPECT_NEAR(got[k].second, expected[k].second, 1e-6f);
        }

        hkpWorldRayHit expectedClosest;
        hkpSimpleWorldRayCaster simple;
        simple.castRay(*sweep, ray, filter, nullptr, expectedClosest);
        hkpWorldRayHit gotClosest;
        hkpKdTreeCollidableRaycaster closest(&mediator->getPrimitiveLookup());
        closest.filter = filter;
        closest.shapeCollectionFilter = filter;
        closest.castRay(hasHit, tree->tree, ray, gotClosest);
        EXPECT_EQ(bool(hasHit), expectedClosest.rootCollidable != nullptr);
        // On a miss both records keep their starting fraction, so this holds with and without a
        // hit.
        EXPECT_NEAR(gotClosest.hitFraction, expectedClosest.hitFraction, 1e-6f);
        // Two collidables hit at one fraction may come in either order.
        if (gotClosest.rootCollidable != expectedClosest.rootCollidable) {
            // Different bodies are accepted only at exactly the same fraction. The normals are
            // then not compared, as they belong to different shapes.
            EXPECT_EQ(gotClosest.hitFraction, expectedClosest.hitFraction);
        } else {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(gotClosest.normal(k), expectedClosest.normal(k), 1e-5f);
        }
    }
}

// The four-ray step at one collidable keeps, per ray, the nearer of the output's hit and the shape's.
TEST_F(KdTreeCasterTest, BundleStepKeepsEachRaysNearerHit) {
    WorldObjectDouble& box = add(new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f), hkTransform::getIdentity());
    hkpWorldRayInput rays[4];
    for (int r = 0; r < 4; ++r) {
        // The rays run 20 units along x at heights 0, 0.2, 0.4 and 0.6 and would all enter the box
        // face at x = -1, at the fraction 9 / 20 = 0.45.
        rays[r].from = hkVector4(-10.0f, 0.2f * hkReal(r), 0.0f);
        rays[r].to = hkVector4(10.0f, 0.2f * hkReal(r), 0.0f);
    }
    // Ray 3 misses the box; ray 2 already holds a nearer hit; ray 1 is left out of the mask.
    rays[3].from(1) = rays[3].to(1) = 5.0f;
    hkpWorldRayHit outputs[4];
    // Nearer than 0.45, so the box must not replace it. No collidable is set with it, which shows
    // below that the record was left alone.
    outputs[2].hitFraction = 0.1f;
    // No lookup table is needed here, because the collidable is handed to the step directly and no
    // primitive id has to be resolved.
    hkpKdTreeCollidableRaycaster caster(nullptr);
    // The mask counts from ray 0 at 8 down to ray 3 at 1, so 8 | 2 | 1 lacks the 4 of ray 1.
    caster.castBundleAtCollidable(rays, outputs, box.collidable, 8 | 2 | 1);
    EXPECT_NEAR(outputs[0].hitFraction, 0.45f, 1e-6f);
    EXPECT_EQ(outputs[0].rootCollidable, &box.collidable);
    EXPECT_NEAR(outputs[0].normal(0), -1.0f, 1e-6f);
    // Ray 1 would have hit at 0.45; the untouched 1 shows that the mask kept it out.
    EXPECT_EQ(outputs[1].hitFraction, 1.0f);
    EXPECT_EQ(outputs[2].hitFraction, 0.1f);
    EXPECT_EQ(outputs[2].rootCollidable, nullptr);
    EXPECT_EQ(outputs[3].rootCollidable, nullptr);
    hkVector4 fractions;
    // Gathers the four fractions into one vector, ray r in component r.
    hkpKdTreeCollidableRaycaster::getBundleHitFractions(outputs, fractions);
    EXPECT_EQ(fractions(2), 0.1f);
    EXPECT_EQ(fractions(3), 1.0f);
}

TEST_F(KdTreeCasterTest, LinearCastsReachTheSameCollidables) {
    addRandomScene(2000);
    filter->refusedCastTarget = collidables[20];
    buildTree();
    hkpCollisionInput collisionInput;
    collisionInput.dispatcher = dispatcher;
    hkpCollisionAgentConfig config;
    config.linearCastEarlyOutDistance = 0.0f;
    MathRandom random(13);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        // Steps of 37 through 2000 bodies do not repeat within 300 casts: cast 60 moves body 2220
        // % 2000 = 220.
        const hkpCollidable* moving = collidables[(i * 37) % collidables.getSize()];
        hkpWorldLinearCastInput input;
        input.to = random.vector(80.0f);
        input.to(3) = 0.0f;
        // Odd casts start with a tolerance, so the grown moving box is tested as well as the plain
        // one.
        input.startTolerance = (i % 2) ? 0.5f : 0.0f;
        // No filter allows every pair; the refusing one drops the pairs with its target.
        for (const hkpCollidableCollidableFilter* f : {static_cast<const hkpCollidableCollidableFilter*>(filter),
                                                       static_cast<const hkpCollidableCollidableFilter*>(nullptr)}) {
            // The broad-phase caster is given a filter that allows all pairs where the kd-tree
            // caster gets null, so both work under the same rule.
            hkpNullCollisionFilter allowAll;
            KdCasterPointCollector hits;
            g_kdCasterLinearCasts.clear();
            hkpWorldLinearCaster worldCaster;
            worldCaster.linearCast(*sweep, moving, input, f ? f : &allowAll, collisionInput, &config, nullptr, hits,
                                   nullptr);
            std::set<std::pair<const hkpCdBody*, const hkpCdBody*>> expected(g_kdCasterLinearCasts.begin(),
                                                                             g_kdCasterLinearCasts.end());
            g_kdCasterLinearCasts.clear();
            hkpKdTreeWorldLinearCaster kdCaster(&mediator->getPrimitiveLookup());
            kdCaster.linearCast(tree->tree, moving, input, f, collisionInput, &config, hits, nullptr);
            std::set<std::pair<const hkpCdBody*, const hkpCdBody*>> got(g_kdCasterLinearCasts.begin(),
                                                                        g_kdCasterLinearCasts.end());
            // A set drops repeats, so equal sizes prove that the kd-tree caster sent no pair to
            // the agent twice.
            EXPECT_EQ(got.size(), g_kdCasterLinearCasts.size());
            for (const auto& pair : got) {
                EXPECT_EQ(pair.first, moving);
                // The moving body is in the tree itself, so the caster has to leave it out.
                EXPECT_NE(pair.second, moving);
                if (f) {
                    EXPECT_NE(pair.second, collidables[20]);
                }
            }
            // The sweep and the tree quantise boxes differently, so they may differ within a quantum at the edges;
            // both reach every collidable whose box the swept box clearly meets.
            for (const hkpCollidable* other : clearlyMet(*moving, input)) {
                // clearlyMet knows neither the filter nor that a body cannot meet itself, so both
                // exceptions are made here.
                if (other == moving || (f && other == collidables[20]))
                    continue;
                // The check goes one way: each clear meeting must be found, while further pairs
                // near the box edges are allowed.
                EXPECT_EQ(got.count({moving, other}), 1u);
                EXPECT_EQ(expected.count({moving, other}), 1u);
            }
        }
    }
}

} // namespace
