// The world ray and linear casters over the real 3-axis sweep and real shapes: their edge cases, the ray casters
// against casting every ray at every shape, and the linear cast's calls against the boxes its sweep reaches.
#include "support/BroadPhaseTestUtil.h"
#include "support/MixedConvexShapes.h"
#include "support/WorldObjectDoubles.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Collide/Query/Caster/hkpSimpleWorldRayCaster.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace {

// A box that records the shape-collection filter and filter information each ray brings, and reports no hit.
class CasterFilterSpyShape : public hkpShape {
public:
    CasterFilterSpyShape() : hkpShape(HK_SHAPE_USER0) {}
    // Gives a cube of half-size 1 plus the tolerance around the translation; the rotation plays no
    // part.
    void getAabb(const hkTransform& t, hkReal tolerance, hkAabb& out) const override {
        out = hkAabb(t.getTranslation(), t.getTranslation());
        for (int k = 0; k < 3; ++k) {
            out.min(k) -= 1.0f + tolerance;
            out.max(k) += 1.0f + tolerance;
        }
    }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    // Stores the filter pointer as it arrives, null included, since a null is what the test
    // expects when the ray did not ask for a filter.
    void castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody&, hkpRayHitCollector&) const override {
        seen.push_back({input.rayShapeCollectionFilter, input.filterInfo});
    }
    // Mutable because the cast methods that fill it are const.
    mutable std::vector<std::pair<const hkpRayShapeCollectionFilter*, hkUint32>> seen;
};

// Refuses rays at one collidable and linear casts of one pair.
class CasterRefusingFilter : public hkpNullCollisionFilter {
public:
    // Compares addresses, so the default null target refuses no ray.
    hkBool isCollisionEnabled(const hkpWorldRayInput&, const hkpCollidable& c) const override {
        return &c != refusedRayTarget;
    }
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        // Refuses every pair that has the target on either side, whichever of the two is the
        // moving one.
        return &a != refusedCastTarget && &b != refusedCastTarget;
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    const hkpCollidable* refusedRayTarget = nullptr;
    const hkpCollidable* refusedCastTarget = nullptr;
};

// Fills the collector argument a linear cast needs. What a cast met is read from
// g_casterLinearCasts instead.
class CasterPointCollector : public hkpCdPointCollector {
public:
    void addCdPoint(const hkpCdPoint&) override {}
};

// The dispatcher's linear cast for every pair of types: records the pair it is called for.
std::vector<std::pair<const hkpCdBody*, const hkpCdBody*>> g_casterLinearCasts;
// Registered as a plain function with no object to write to, hence the global list. It adds no
// points, so no cast is cut short by a hit found here.
void casterRecordingLinearCast(const hkpCdBody& a, const hkpCdBody& b, const hkpLinearCastAgentInput&,
                               hkpCdPointCollector&, hkpCdPointCollector*) {
    g_casterLinearCasts.push_back({&a, &b});
}

// Owns a fresh sweep, filter, dispatcher and set of objects for each run. The members are public
// because the edge cases reach them through a reference from their lambdas.
class WorldCasterTest : public BaseTestContext {
public:
    void SetUp() override {
        BaseTestContext::SetUp();
        sweep = makeTestSweep(3);
        filter = new CasterRefusingFilter;
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        // Starts from the null agent's functions and replaces only the linear cast, so everything
        // else a pair may need still has the null agent's behaviour.
        hkpCollisionAgentFuncs funcs = hkpNullAgent::getNullAgentFuncs();
        funcs.linearCastFunc = casterRecordingLinearCast;
        // HK_SHAPE_ALL on both sides routes every pair of shape types to the recorder, whatever
        // shapes a test adds.
        dispatcher->registerCollisionAgent(&funcs, HK_SHAPE_ALL, HK_SHAPE_ALL);
        // The list is global and would otherwise carry the calls of an earlier test or case into
        // this one.
        g_casterLinearCasts.clear();
    }
    void TearDown() override {
        // The sweep goes first because it was given the addresses of handles that live inside the
        // objects. The objects go next, before the references to the shapes they use are dropped.
        sweep.reset();
        objects.clear();
        for (const hkpShape* s : shapes)
            s->removeReference();
        shapes.clear();
        filter->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    // Takes over the shape's reference; the object's broad-phase box is the shape's box, or the given one.
    WorldObjectDouble& add(const hkpShape* shape, const hkTransform& t, const hkAabb* box = nullptr) {
        // A null shape is allowed only together with a box, since without one the box is asked of
        // the shape below.
        if (shape)
            shapes.push_back(shape);
        // Each object has its own allocation, so its address holds while the vector grows. The
        // sweep's handles and the references and collidable pointers kept by the tests depend on
        // that.
        objects.push_back(std::make_unique<WorldObjectDouble>(shape, t));
        hkAabb aabb;
        if (box)
            aabb = *box;
        else
            shape->getAabb(t, 0.0f, aabb);
        // addObject needs somewhere to report new overlaps; the casts do not use them, so they are
        // dropped.
        hkArray<hkpBroadPhasePair> pairs;
        sweep->addObject(&objects.back()->collidable.broadPhaseHandle, aabb, pairs);
        return *objects.back();
    }
    static hkTransform at(hkReal x, hkReal y = 0.0f, hkReal z = 0.0f) {
        hkTransform t = hkTransform::getIdentity();
        t.getTranslation() = hkVector4(x, y, z);
        return t;
    }
    hkpShape* unitBox() { return new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f); }
    static hkpWorldRayInput ray(const hkVector4& from, const hkVector4& to) {
        hkpWorldRayInput r;
        r.from = from;
        r.to = to;
        return r;
    }
    // Returns the hit collidables in the order the caster reported them, without sorting, so a
    // test that compares the list also checks that order.
    std::vector<const hkpCollidable*> castAll(const hkpWorldRayInput& r, const hkpCollisionFilter* f) {
        hkpAllRayHitCollector collector;
        hkpWorldRayCaster caster;
        caster.castRay(*sweep, r, f, nullptr, collector);
        std::vector<const hkpCollidable*> hit;
        for (const auto& h : collector.getHits())
            hit.push_back(h.rootCollidable);
        return hit;
    }
    // Leaves its result in g_casterLinearCasts and does not clear it first; a caller that casts
    // more than once must clear the list itself to tell the casts apart.
    void linearCast(const WorldObjectDouble& moving, const hkVector4& to, const hkpCollidableCollidableFilter* f) {
        hkpWorldLinearCastInput input;
        input.to = to;
        hkpCollisionInput collisionInput;
        collisionInput.dispatcher = dispatcher;
        hkpCollisionAgentConfig config;
        CasterPointCollector hits;
        hkpWorldLinearCaster caster;
        caster.linearCast(*sweep, &moving.collidable, input, f, collisionInput, &config, nullptr, hits, nullptr);
    }

    // The deleter is a function pointer, so both parts start as null and SetUp assigns the real
    // pair from makeTestSweep.
    std::unique_ptr<hkp3AxisSweep, void (*)(hkp3AxisSweep*)> sweep{nullptr, nullptr};
    CasterRefusingFilter* filter = nullptr;
    hkpCollisionDispatcher* dispatcher = nullptr;
    std::vector<std::unique_ptr<WorldObjectDouble>> objects;
    // One reference for each shape passed to add, released in TearDown.
    std::vector<const hkpShape*> shapes;
};

TEST_F(WorldCasterTest, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(WorldCasterTest&)> run;
    };
    const hkVector4 origin(0.0f, 0.0f, 0.0f), farX(90.0f, 0.0f, 0.0f);
    const Case cases[] = {
        {"a collidable without a shape gives no hit",
         [&](WorldCasterTest& t) {
             // The box spans x from 9 to 11 on the ray's path, so the broad phase can reach the
             // object and the missing shape has to be handled by the caster.
             const hkAabb box(hkVector4(9, -1, -1), hkVector4(11, 1, 1));
             t.add(nullptr, at(10), &box);
             EXPECT_TRUE(t.castAll(ray(origin, farX), t.filter).empty());
         }},
        {"a collidable the filter refuses gives no hit, the one behind it does",
         [&](WorldCasterTest& t) {
             // Both boxes lie on the ray. Refusing the nearer one must skip it without ending the
             // cast.
             t.filter->refusedRayTarget = &t.add(t.unitBox(), at(20)).collidable;
             const hkpCollidable* behind = &t.add(t.unitBox(), at(30)).collidable;
             EXPECT_EQ(t.castAll(ray(origin, farX), t.filter), std::vector<const hkpCollidable*>{behind});
         }},
        {"shapes get the collection filter only when the ray asks for it",
         [&](WorldCasterTest& t) {
             auto* spy = new CasterFilterSpyShape;
             t.add(spy, at(40));
             hkpWorldRayInput r = ray(origin, farX);
             r.collisionFilterInfo = 0x55;
             t.castAll(r, t.filter);
             r.useShapeCollectionFilter = true;
             t.castAll(r, t.filter);
             // The first cast brings a null filter and the second the real one, while the filter
             // information 0x55 arrives both times.
             const std::vector<std::pair<const hkpRayShapeCollectionFilter*, hkUint32>> expected{{nullptr, 0x55},
                                                                                                 {t.filter, 0x55}};
             EXPECT_EQ(spy->seen, expected);
         }},
        {"the linear cast never meets the moving collidable itself",
         [&](WorldCasterTest& t) {
             // The moving box starts inside its own stored box, so a caster that did not leave it
             // out would record a second call here.
             const WorldObjectDouble& moving = t.add(t.unitBox(), at(0));
             const WorldObjectDouble& other = t.add(t.unitBox(), at(10));
             t.linearCast(moving, hkVector4(20, 0, 0), t.filter);
             ASSERT_EQ(g_casterLinearCasts.size(), 1u);
             EXPECT_EQ(g_casterLinearCasts[0].first, &moving.collidable);
             EXPECT_EQ(g_casterLinearCasts[0].second, &other.collidable);
         }},
        {"rays from one point all start at the first ray's start",
         [&](WorldCasterTest& t) {
             // The box spans 9 to 11 in x and y, straight above the first ray's start at (10, 0,
             // 0).
             const hkpCollidable* target = &t.add(t.unitBox(), at(10, 10)).collidable;
             // The second ray, from its own start, would pass the box at x = 25.5.
             const hkpWorldRayInput rays[2] = {ray(hkVector4(10, 0, 0), hkVector4(10, 20, 0)),
                                               ray(hkVector4(30, 0, 0), hkVector4(10, 40, 0))};
             hkpAllRayHitCollector collectors[2];
             hkpWorldRayCaster caster;
             // The last argument is the distance in bytes from one ray's collector to the next.
             caster.castRaysFromPoint(*t.sweep, rays, 2, t.filter, nullptr, collectors, sizeof(collectors[0]));
             for (const auto& c : collectors) {
                 ASSERT_EQ(c.getHits().getSize(), 1);
                 EXPECT_EQ(c.getHits()[0].rootCollidable, target);
             }
             // Cast from the shared start, the second ray runs from y = 0 to 40 and enters the box
             // at y = 9, which gives 9/40 = 0.225.
             EXPECT_NEAR(collectors[1].getHits()[0].hitFraction, 9.0f / 40.0f, 1e-6f);
         }},
        {"the simple caster's rays from one point keep only the nearest hit",
         [&](WorldCasterTest& t) {
             t.add(t.unitBox(), at(30));
             const hkpCollidable* near = &t.add(t.unitBox(), at(0, 20)).collidable;
             // The first ray hits at 29/40 and the second at 19/40. Both share one output, so the
             // later, nearer hit must replace the earlier one.
             const hkpWorldRayInput rays[2] = {ray(origin, hkVector4(40, 0, 0)), ray(origin, hkVector4(0, 40, 0))};
             hkpWorldRayHit output;
             hkpSimpleWorldRayCaster caster;
             caster.castRaysFromPoint(*t.sweep, rays, 2, t.filter, nullptr, output);
             EXPECT_EQ(output.rootCollidable, near);
             EXPECT_NEAR(output.hitFraction, 19.0f / 40.0f, 1e-6f);
         }},
        {"without a filter every caster lets every object through",
         [&](WorldCasterTest& t) {
             // Placed at y = 30, clear of the rays along the x axis, so that only the two other
             // boxes can appear in the ray results.
             const WorldObjectDouble& moving = t.add(t.unitBox(), at(0, 30));
             const hkpCollidable* first = &t.add(t.unitBox(), at(20)).collidable;
             const hkpCollidable* second = &t.add(t.unitBox(), at(30)).collidable;
             // The list is compared in order, so the box at 20 must be reported before the one at
             // 30.
             EXPECT_EQ(t.castAll(ray(origin, farX), nullptr), (std::vector<const hkpCollidable*>{first, second}));

             const hkpWorldRayInput rays[1] = {ray(origin, farX)};
             hkpAllRayHitCollector collectors[1];
             hkpWorldRayCaster caster;
             caster.castRaysFromPoint(*t.sweep, rays, 1, nullptr, nullptr, collectors, sizeof(collectors[0]));
             EXPECT_EQ(collectors[0].getHits().getSize(), 2);

             hkpWorldRayHit nearest;
             hkpSimpleWorldRayCaster simple;
             simple.castRay(*t.sweep, rays[0], nullptr, nullptr, nearest);
             EXPECT_EQ(nearest.rootCollidable, first);
             hkpWorldRayHit nearestUncached;
             simple.castRayUncached(*t.sweep, rays[0], nullptr, nearestUncached);
             EXPECT_EQ(nearestUncached.rootCollidable, first);

             // This path stays at y = 30 and sweeps y from 29 to 31, well away from the boxes on
             // the x axis. The next one descends to (20, 0, 0) and ends at the first box.
             t.linearCast(moving, hkVector4(20, 30, 0), nullptr);
             EXPECT_TRUE(g_casterLinearCasts.empty());
             t.linearCast(moving, hkVector4(20, 0, 0), nullptr);
             EXPECT_FALSE(g_casterLinearCasts.empty());
         }},
        {"a closest hit already nearer than every hit stays",
         [&](WorldCasterTest& t) {
             t.add(t.unitBox(), at(30));
             hkpWorldRayHit output;
             // The box would be hit at 29/90, about 0.32, which is beyond 0.1. The caster must
             // treat the incoming fraction as a limit and leave the whole output untouched,
             // including the null collidable.
             output.hitFraction = 0.1f;
             hkpSimpleWorldRayCaster caster;
             caster.castRay(*t.sweep, ray(origin, farX), t.filter, nullptr, output);
             EXPECT_EQ(output.hitFraction, 0.1f);
             EXPECT_EQ(output.rootCollidable, nullptr);
         }},
    };
    // The framework has already run SetUp once, so each case tears down first and then builds an
    // empty world. The last case's world is left to the framework's own TearDown. A failed ASSERT
    // returns only from its lambda, so the later cases still run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.run(*this);
    }
}

// 500 spheres, boxes and convex hulls placed at random, with some pairs disabled in a pair filter (which rays
// never consult).
class WorldCasterBruteForceTest : public WorldCasterTest {
protected:
    // Fixed seeds keep the world the same from run to run, so a failure can be repeated.
    void SetUp() override {
        WorldCasterTest::SetUp();
        pairFilter = new hkpPairCollisionFilter;
        MathRandom random(77);
        for (int i = 0; i < 500; ++i) {
            hkpShape* shape = makeMixedConvexShape(random, i);
            add(shape, random.transform(25.0f));
        }
        // Disables the pairs (0, 1), (7, 8) and so on up to (497, 498): 72 pairs, 144 different
        // collidables.
        for (int i = 0; i + 1 < int(objects.size()); i += 7) {
            pairFilter->disableCollisionsBetween(objects[i]->asEntity(), objects[i + 1]->asEntity());
            disabled.insert(&objects[i]->collidable);
            disabled.insert(&objects[i + 1]->collidable);
        }
    }
    void TearDown() override {
        pairFilter->removeReference();
        WorldCasterTest::TearDown();
    }

    // Every hit of the ray by casting it at every shape: (collidable, fraction).
    std::vector<std::pair<const hkpCollidable*, hkReal>> bruteForce(const hkpWorldRayInput& r) {
        std::vector<std::pair<const hkpCollidable*, hkReal>> hits;
        for (const auto& o : objects) {
            // Shapes are cast at in their own space, so both ends of the ray are moved there. A
            // rigid transform keeps proportions along the ray, so the fractions compare directly
            // with those of the world casters.
            hkpShapeRayInput local;
            local.from.setTransformedInversePos(o->collidable.getTransform(), r.from);
            local.to.setTransformedInversePos(o->collidable.getTransform(), r.to);
            hkpAllRayHitCollector collector;
            // Goes straight to the shape, past the broad phase and any filter, which makes the
            // result an independent reference.
            o->collidable.shape->castRayWithCollector(local, o->collidable, collector);
            for (const auto& h : collector.getHits())
                hits.push_back({h.rootCollidable, h.hitFraction});
        }
        // Orders by address first and fraction second. The address order has no meaning, but it is
        // the same for both lists, and small differences in fraction cannot swap hits of different
        // collidables.
        std::sort(hits.begin(), hits.end());
        return hits;
    }
    static std::vector<std::pair<const hkpCollidable*, hkReal>> collected(const hkpAllRayHitCollector& collector) {
        std::vector<std::pair<const hkpCollidable*, hkReal>> hits;
        for (const auto& h : collector.getHits())
            hits.push_back({h.rootCollidable, h.hitFraction});
        std::sort(hits.begin(), hits.end());
        return hits;
    }
    // The size check stops the helper before the loop could index past the shorter list; it
    // returns only from here, so the calling test goes on.
    static void expectSameHits(const std::vector<std::pair<const hkpCollidable*, hkReal>>& got,
                               const std::vector<std::pair<const hkpCollidable*, hkReal>>& expected) {
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, expected[i].first);
            EXPECT_NEAR(got[i].second, expected[i].second, 1e-6f);
        }
    }

    FilterWorldAccessScope access;
    hkpPairCollisionFilter* pairFilter = nullptr;
    // Collidables that belong to at least one disabled pair, used to show that rays still hit
    // them.
    std::set<const hkpCollidable*> disabled;
};

TEST_F(WorldCasterBruteForceTest, RayCastersAgreeWithCastingAtEveryShape) {
    MathRandom random(5);
    std::vector<hkpWorldRayInput> rays;
    for (int i = 0; i < 1000; ++i)
        rays.push_back(ray(random.vector(40.0f), random.vector(40.0f)));
    int totalHits = 0, hitsOnDisabled = 0;
    // Kept beyond this loop because the group casts below are compared with these single results.
    std::vector<hkpWorldRayHit> nearest(rays.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        const auto expected = bruteForce(rays[i]);
        totalHits += int(expected.size());
        // Counts expected hits on members of disabled pairs. As the casters must match this list,
        // the count shows that the pair filter was really put to the test.
        for (const auto& h : expected)
            hitsOnDisabled += int(disabled.count(h.first));
        hkpAllRayHitCollector collector;
        hkpWorldRayCaster caster;
        caster.castRay(*sweep, rays[i], pairFilter, nullptr, collector);
        expectSameHits(collected(collector), expected);

        hkpSimpleWorldRayCaster simple;
        simple.castRayUncached(*sweep, rays[i], pairFilter, nearest[i]);
        if (expected.empty()) {
            EXPECT_EQ(nearest[i].rootCollidable, nullptr);
        } else {
            // The list is sorted by address, so the nearest hit has to be searched for by
            // fraction.
            const auto best = std::min_element(expected.begin(), expected.end(),
                                               [](const auto& x, const auto& y) { return x.second < y.second; });
            EXPECT_NEAR(nearest[i].hitFraction, best->second, 1e-6f);
            // Two shapes may be hit at the same fraction, so any expected hit with exactly the
            // reported collidable and fraction is accepted.
            EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [&](const auto& h) {
                return h.first == nearest[i].rootCollidable && h.second == nearest[i].hitFraction;
            }));
        }
    }
    // Guards against an empty success: if the rays hit next to nothing, the comparisons above
    // would pass without proving much.
    EXPECT_GT(totalHits, 800) << "too few hits to tell anything";
    // Disabled pairs never keep a ray from an entity.
    EXPECT_GT(hitsOnDisabled, 50);

    // Groups of 50 rays: each equals its single cast.
    for (size_t first = 0; first < rays.size(); first += 50) {
        std::vector<hkpAllRayHitCollector> collectors(50);
        hkpWorldRayCaster caster;
        caster.castRayGroup(*sweep, &rays[first], 50, pairFilter, collectors.data(), sizeof(hkpAllRayHitCollector));
        std::vector<hkpWorldRayHit> outputs(50);
        hkpSimpleWorldRayCaster simple;
        simple.castRayGroup(*sweep, &rays[first], 50, pairFilter, outputs.data());
        for (int i = 0; i < 50; ++i) {
            expectSameHits(collected(collectors[i]), bruteForce(rays[first + i]));
            // Exact equality, not a tolerance: casting in a group must give the same result as the
            // uncached cast of the same ray.
            EXPECT_EQ(outputs[i].rootCollidable, nearest[first + i].rootCollidable);
            EXPECT_EQ(outputs[i].hitFraction, nearest[first + i].hitFraction);
        }
    }
}

// Forty groups of 25 rays, each group with one common start, so using the first ray's start for
// all of them changes nothing and every ray can be checked on its own.
TEST_F(WorldCasterBruteForceTest, RaysFromOnePointEqualTheirSingleCasts) {
    MathRandom random(9);
    for (int group = 0; group < 40; ++group) {
        const hkVector4 from = random.vector(35.0f);
        std::vector<hkpWorldRayInput> rays;
        for (int i = 0; i < 25; ++i)
            rays.push_back(ray(from, random.vector(45.0f)));
        std::vector<hkpAllRayHitCollector> collectors(rays.size());
        hkpWorldRayCaster caster;
        caster.castRaysFromPoint(*sweep, rays.data(), int(rays.size()), pairFilter, nullptr, collectors.data(),
                                 sizeof(hkpAllRayHitCollector));
        hkpWorldRayHit nearestOfAll;
        hkpSimpleWorldRayCaster simple;
        simple.castRaysFromPoint(*sweep, rays.data(), int(rays.size()), pairFilter, nullptr, nearestOfAll);
        // Starts at the ray's end. If no ray of the group hits anything, the output is expected to
        // hold a fraction of 1 as well.
        hkReal best = 1.0f;
        for (size_t i = 0; i < rays.size(); ++i) {
            const auto expected = bruteForce(rays[i]);
            expectSameHits(collected(collectors[i]), expected);
            for (const auto& h : expected)
                best = std::min(best, h.second);
        }
        EXPECT_NEAR(nearestOfAll.hitFraction, best, 1e-6f);
    }
}

// Compares the recorded calls with a separate swept-box test. Each round casts twice: once to find
// a collidable on the path, then again with that one refused, and only the second cast is checked.
TEST_F(WorldCasterBruteForceTest, LinearCastMeetsEveryBoxItsSweepReaches) {
    MathRandom random(13);
    // About 0.003 units, so the margin of two quanta used below is about 0.006.
    const hkReal quantum = 200.0f / 65532.0f;
    size_t totalMet = 0;
    for (int cast = 0; cast < 60; ++cast) {
        // The random number is truncated to an index, and the upper bound of 499 keeps it within
        // the 500 objects.
        const WorldObjectDouble& moving = *objects[random.real(0.0f, 499.0f)];
        const hkVector4 to = random.vector(30.0f);
        // The filter refuses the pair of the first collidable an unfiltered cast meets.
        filter->refusedCastTarget = nullptr;
        g_casterLinearCasts.clear();
        linearCast(moving, to, filter);
        // If the first cast met nothing, the target stays null and the second cast runs with
        // nothing refused.
        if (!g_casterLinearCasts.empty())
            filter->refusedCastTarget = static_cast<const hkpCollidable*>(g_casterLinearCasts[0].second);
        g_casterLinearCasts.clear();
        linearCast(moving, to, filter);

        hkAabb start;
        moving.collidable.shape->getAabb(moving.collidable.getTransform(), 0.0f, start);
        hkVector4 path;
        path.setSub4(to, moving.collidable.getTransform().getTranslation());
        // Swept box against each stored box, shrunk (must be met) and grown (may be met) by two quanta.
        auto reaches = [&](const WorldObjectDouble& o, hkReal grow) {
            hkAabb box;
            // Reads the box back from the sweep instead of asking the shape, because the stored
            // box is what the caster works with.
            sweep->getAabb(&o.collidable.broadPhaseHandle, box);
            // The part of the path, from 0 to 1, on which the boxes overlap on all axes looked at
            // so far. Each axis can only narrow it.
            hkReal enter = 0.0f, exit = 1.0f;
            for (int k = 0; k < 3; ++k) {
                // Widening the stored box by half the moving box's size lets the moving box be
                // treated as its centre point. With a half-size of 1, a stored box from 9 to 11
                // and no growth, the centre must lie between 8 and 12; from 0 along a path of 20
                // that is 0.4 to 0.6.
                const hkReal lo = box.min(k) - (start.max(k) - start.min(k)) * 0.5f - grow;
                const hkReal hi = box.max(k) + (start.max(k) - start.min(k)) * 0.5f + grow;
                const hkReal c = (start.min(k) + start.max(k)) * 0.5f, d = path(k);
                // With almost no movement on this axis the division below would fail or blow up.
                // The centre is then either between the limits for the whole path or never.
                if (std::fabs(d) < 1e-9f) {
                    if (c < lo || c > hi)
                        return false;
                    continue;
                }
                hkReal t0 = (lo - c) / d, t1 = (hi - c) / d;
                // Movement in the negative direction reaches the high side first, so the two times
                // come out reversed.
                if (t0 > t1)
                    std::swap(t0, t1);
                enter = std::max(enter, t0);
                exit = std::min(exit, t1);
            }
            return enter <= exit;
        };
        std::set<const hkpCdBody*> met;
        totalMet += g_casterLinearCasts.size();
        for (const auto& call : g_casterLinearCasts) {
            // The moving collidable must be the first body of every call, whatever the order in
            // which the sweep finds the pair.
            EXPECT_EQ(call.first, &moving.collidable);
            EXPECT_TRUE(met.insert(call.second).second) << "met twice";
        }
        for (const auto& o : objects) {
            const bool wasMet = met.count(&o->collidable) != 0;
            // These two are checked first, since their boxes may well lie on the path and would
            // otherwise be expected among the calls.
            if (o.get() == &moving || &o->collidable == filter->refusedCastTarget) {
                EXPECT_FALSE(wasMet);
            } else if (reaches(*o, -2.0f * quantum)) {
                EXPECT_TRUE(wasMet) << "missed a box on the path";
            } else if (!reaches(*o, 2.0f * quantum)) {
                // A box that only the grown test reaches falls through both branches unchecked:
                // within two quanta of touching, either answer is accepted.
                EXPECT_FALSE(wasMet) << "met a box off the path";
            }
        }
    }
    EXPECT_GT(totalMet, 300u) << "too few boxes met to tell anything";
}

} // namespace
