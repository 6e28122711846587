// The world's queries through the broad phase: rays with all hits and the closest hit, a linear cast, closest
// points and penetrations of a collidable, in a world with every collision agent registered.
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpAllCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpClosestCdPointCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "support/WorldTestContext.h"

#include <set>

namespace {

// Every point's partner, counted per partner.
class WorldQueriesPointRecorder : public hkpCdPointCollector {
public:
    // Runs once for each reported point. The set keeps a partner once however many points it
    // yields, while points counts them all. No early out is requested, so the query goes on to the
    // end.
    void addCdPoint(const hkpCdPoint& point) override {
        partners.insert(point.cdBodyB->getRootCollidable());
        ++points;
    }
    std::set<const hkpCollidable*> partners;
    int points = 0;
};

// Asks for an early out on the first pair and counts every pair it is still given.
class WorldQueriesEarlyOutCollector : public hkpCdBodyPairCollector {
public:
    // The flag is only a request, so the count shows whether the query honours it: anything above
    // 1 means that it went on after being told to stop.
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override {
        ++pairs;
        earlyOut = true;
    }
    int pairs = 0;
};

// Sets the two end points alone; the other fields keep their defaults. Hit fractions run from 0 at
// from to 1 at to.
hkpWorldRayInput worldQueriesRay(const hkVector4& from, const hkVector4& to) {
    hkpWorldRayInput ray;
    ray.from = from;
    ray.to = to;
    return ray;
}

class WorldQueriesTest : public WorldTestContext {
protected:
    // The filter has to exist before the world, since it is passed in through the construction
    // info. The fixture keeps its own reference to it, because tests change the filter while the
    // world is using it.
    void SetUp() override {
        WorldTestContext::SetUp();
        // A pair filter with no pair disabled accepts everything until a test disables a pair.
        pairFilter = new hkpPairCollisionFilter();
        hkpWorldCinfo info;
        info.borderReaction = hkpWorldCinfo::BORDER_NONE;
        info.setCollisionFilter(pairFilter);
        world = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
        m_worlds.push_back(world);
        hkpRegisterAllCollisionAgents(world->collisionDispatcher);
        // The first argument gives half extents and the second a convex radius of 0, so the faces
        // lie exactly 1 from the centre. The distances and fractions expected below build on that.
        unitBox = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
    }
    // Drops only the fixture's own references. Bodies and worlds may still be using the shape and
    // the filter at this point, and rely on the references they took themselves.
    void TearDown() override {
        unitBox->removeReference();
        pairFilter->removeReference();
        WorldTestContext::TearDown();
    }

    // All boxes share the one unitBox. They are fixed unless a test asks otherwise, and the
    // creation reference stays in m_bodies.
    hkpRigidBody* addBox(const hkVector4& position, int motionType = hkpMotion::MOTION_FIXED) {
        hkpRigidBodyCinfo info;
        info.shape = unitBox;
        info.position = position;
        info.motionType = static_cast<hkInt8>(motionType);
        m_bodies.push_back(new hkpRigidBody(info));
        world->addEntity(m_bodies.back());
        return m_bodies.back();
    }
    // Works on a copy, so a query can have its own tolerance while the world's collision input
    // stays as it was.
    hkpCollisionInput queryInput(hkReal tolerance) const {
        hkpCollisionInput input = *world->getCollisionInput();
        input.tolerance = tolerance;
        return input;
    }

    hkpWorld* world = nullptr;
    hkpPairCollisionFilter* pairFilter = nullptr;
    hkpBoxShape* unitBox = nullptr;
};

TEST_F(WorldQueriesTest, RayFromAboveHitsTheBoxTopOnBothRoads) {
    hkpRigidBody* box = addBox(hkVector4::getZero());
    // The ray is 20 long and meets the top face at y = 1 after 9 units, which gives the fraction 9
    // / 20 = 0.45.
    const hkpWorldRayInput ray = worldQueriesRay(hkVector4(0.0f, 10.0f, 0.0f), hkVector4(0.0f, -10.0f, 0.0f));

    hkpAllRayHitCollector all;
    world->castRay(ray, all);
    ASSERT_EQ(all.getHits().getSize(), 1);
    const hkpWorldRayHit& hit = all.getHits()[0];
    EXPECT_NEAR(hit.hitFraction, 0.45f, 1e-6f);
    EXPECT_EQ(hit.rootCollidable, box->getCollidable());
    EXPECT_FLOAT_EQ(hit.normal(0), 0.0f);
    EXPECT_FLOAT_EQ(hit.normal(1), 1.0f);
    EXPECT_FLOAT_EQ(hit.normal(2), 0.0f);

    // The closest-hit query is a separate entry point, so it is held to the same result as the
    // collector.
    hkpWorldRayHit closest;
    world->castRayClosest(ray, closest);
    EXPECT_NEAR(closest.hitFraction, 0.45f, 1e-6f);
    EXPECT_EQ(closest.rootCollidable, box->getCollidable());
    EXPECT_FLOAT_EQ(closest.normal(1), 1.0f);
}

TEST_F(WorldQueriesTest, RayThroughTwoBodiesCollectsBothAndTheClosestIsTheNearer) {
    // The farther body goes in first, so the nearer one cannot win by being met first.
    hkpRigidBody* far = addBox(hkVector4(0.0f, -5.0f, 0.0f));
    hkpRigidBody* near = addBox(hkVector4::getZero());
    const hkpWorldRayInput ray = worldQueriesRay(hkVector4(0.0f, 10.0f, 0.0f), hkVector4(0.0f, -10.0f, 0.0f));

    hkpAllRayHitCollector all;
    world->castRay(ray, all);
    // Hits are collected in the order the bodies are met, not by distance, so the indices below
    // mean something only after sorting.
    all.sortHits();
    ASSERT_EQ(all.getHits().getSize(), 2);
    EXPECT_EQ(all.getHits()[0].rootCollidable, near->getCollidable());
    EXPECT_NEAR(all.getHits()[0].hitFraction, 0.45f, 1e-6f);
    EXPECT_EQ(all.getHits()[1].rootCollidable, far->getCollidable());
    // The farther box has its top at y = -4, 14 units along the ray: 14 / 20 = 0.70.
    EXPECT_NEAR(all.getHits()[1].hitFraction, 0.70f, 1e-6f);

    hkpWorldRayHit closest;
    world->castRayClosest(ray, closest);
    EXPECT_EQ(closest.rootCollidable, near->getCollidable());
    EXPECT_NEAR(closest.hitFraction, 0.45f, 1e-6f);
}

TEST_F(WorldQueriesTest, AMissLeavesTheCollectorEmptyAndTheOutputUntouched) {
    addBox(hkVector4::getZero());
    // Runs parallel to the y axis at x = 5, while the box reaches only to x = 1.
    const hkpWorldRayInput ray = worldQueriesRay(hkVector4(5.0f, 10.0f, 0.0f), hkVector4(5.0f, -10.0f, 0.0f));

    hkpAllRayHitCollector all;
    world->castRay(ray, all);
    EXPECT_EQ(all.getHits().getSize(), 0);

    hkpWorldRayHit closest;
    // Marker values that the query must leave alone. A miss is recognised by the null
    // rootCollidable and the fraction of 1, not by the normal or extraInfo, which keep whatever
    // the caller had there.
    closest.normal = hkVector4(0.25f, 0.5f, 0.75f, 1.0f);
    closest.extraInfo = 77;
    world->castRayClosest(ray, closest);
    EXPECT_EQ(closest.rootCollidable, nullptr);
    EXPECT_EQ(closest.hitFraction, 1.0f);
    EXPECT_EQ(closest.extraInfo, 77);
    EXPECT_EQ(closest.normal(0), 0.25f);
    EXPECT_EQ(closest.normal(2), 0.75f);
}

TEST_F(WorldQueriesTest, LinearCastOfASphereStopsOnTheBoxTop) {
    hkpRigidBody* box = addBox(hkVector4::getZero());
    hkpSphereShape* sphere = new hkpSphereShape(0.5f);
    hkTransform start;
    start.setIdentity();
    start.getTranslation() = hkVector4(0.0f, 10.0f, 0.0f);
    // This collidable is never added to the world; it only lends the cast a shape and a starting
    // transform, and start has to outlive it because it is passed by address.
    hkpCollidable moving(sphere, &start);

    hkpWorldLinearCastInput input;
    // The target is a position, not a displacement: the path leads from the transform's
    // translation at y = 10 to y = -10.
    input.to = hkVector4(0.0f, -10.0f, 0.0f);
    hkpClosestCdPointCollector cast;
    // The last argument would collect the points found at the starting position; none are wanted
    // here.
    world->linearCast(&moving, input, cast, nullptr);
    ASSERT_TRUE(cast.hasHit());
    EXPECT_EQ(cast.rootCollidableB, box->getCollidable());
    // The sphere's centre stops 1.5 above the origin: 8.5 of the path's 20.
    EXPECT_NEAR(cast.hitPoint.getDistance(), 8.5f / 20.0f, 1e-3f);
    sphere->removeReference();
}

TEST_F(WorldQueriesTest, ClosestPointsSkipTheQueryBodyFarBodiesAndRejectedPairs) {
    hkpPairCollisionFilter* filter = pairFilter;
    // The query body is itself in the world and overlaps its own box, so the query has to leave it
    // out of the results.
    hkpRigidBody* query = addBox(hkVector4::getZero(), hkpMotion::MOTION_SPHERE_INERTIA);
    hkpRigidBody* near = addBox(hkVector4(2.5f, 0.0f, 0.0f));
    // The mirror image of near: both leave a gap of 2.5 - 1 - 1 = 0.5, inside the tolerance of
    // 1.0. Distance therefore cannot explain why one is missing, only the filter can. The box at x
    // = 10 is 8 away and out of reach.
    hkpRigidBody* rejected = addBox(hkVector4(-2.5f, 0.0f, 0.0f));
    addBox(hkVector4(10.0f, 0.0f, 0.0f));
    filter->disableCollisionsBetween(query, rejected);

    const hkpCollisionInput input = queryInput(1.0f);
    WorldQueriesPointRecorder points;
    world->getClosestPoints(query->getCollidable(), input, points);
    EXPECT_EQ(points.partners, std::set<const hkpCollidable*>{near->getCollidable()});

    // Once the pair is allowed again it is reported too.
    filter->enableCollisionsBetween(query, rejected);
    // A fresh recorder, because the first one keeps its partners from query to query.
    WorldQueriesPointRecorder again;
    world->getClosestPoints(query->getCollidable(), input, again);
    EXPECT_EQ(again.partners, (std::set<const hkpCollidable*>{near->getCollidable(), rejected->getCollidable()}));
}

// More overlapping boxes than the query keeps in place: every one must still be tested.
TEST_F(WorldQueriesTest, EveryOneOfTwoHundredOverlappingBoxesIsTested) {
    constexpr int numBoxes = 200;
    std::set<const hkpCollidable*> expected;
    // Steps of 0.001 spread the centres from 0 to 0.199, so all 200 boxes overlap a unit box at
    // the origin.
    for (int i = 0; i < numBoxes; ++i)
        expected.insert(addBox(hkVector4(0.001f * static_cast<hkReal>(i), 0.0f, 0.0f))->getCollidable());
    hkTransform at;
    at.setIdentity();
    // Not part of the world, so there is no self to skip and the expected set holds every box that
    // was added.
    hkpCollidable query(unitBox, &at);
    const hkpCollisionInput input = queryInput(0.1f);

    hkpAllCdBodyPairCollector pairs;
    world->getPenetrations(&query, input, pairs);
    // Gathering the partners into a set makes the comparison independent of the order of the pairs
    // and of repeated ones.
    std::set<const hkpCollidable*> penetrating;
    for (const auto& pair : pairs.getPairs())
        penetrating.insert(pair.rootCollidableB);
    EXPECT_EQ(penetrating, expected);

    // The same crowd goes through the closest-point query, which must also report partners that
    // already penetrate.
    WorldQueriesPointRecorder points;
    world->getClosestPoints(&query, input, points);
    EXPECT_EQ(points.partners, expected);
}

TEST_F(WorldQueriesTest, PenetrationsStopAtTheCollectorsEarlyOut) {
    hkpRigidBody* query = addBox(hkVector4::getZero(), hkpMotion::MOTION_SPHERE_INERTIA);
    // Centres run from x = 0 to 2 in steps of 0.5. At least the first four boxes clearly overlap
    // the query, so a count of 1 can come only from stopping early. Which box is met first does
    // not matter.
    for (int i = 0; i < 5; ++i)
        addBox(hkVector4(0.5f * static_cast<hkReal>(i), 0.0f, 0.0f));

    WorldQueriesEarlyOutCollector collector;
    world->getPenetrations(query->getCollidable(), queryInput(0.1f), collector);
    EXPECT_EQ(collector.pairs, 1);
}

TEST_F(WorldQueriesTest, ACollidableWithoutAShapeMeetsNothing) {
    addBox(hkVector4::getZero());
    hkTransform at;
    at.setIdentity();
    // The box sits right at the query's position and on the path of the cast, so empty results are
    // due to the missing shape and not to distance.
    hkpCollidable shapeless(nullptr, &at);
    const hkpCollisionInput input = queryInput(1.0f);

    WorldQueriesPointRecorder points;
    world->getClosestPoints(&shapeless, input, points);
    hkpAllCdBodyPairCollector pairs;
    world->getPenetrations(&shapeless, input, pairs);
    hkpClosestCdPointCollector cast;
    hkpWorldLinearCastInput castInput;
    castInput.to = hkVector4(0.0f, -10.0f, 0.0f);
    world->linearCast(&shapeless, castInput, cast, nullptr);
    // Checks the number of points rather than the set of partners, so that even a single callback
    // would show.
    EXPECT_EQ(points.points, 0);
    EXPECT_EQ(pairs.getPairs().getSize(), 0);
    EXPECT_FALSE(cast.hasHit());
}

// The game's world and its ground plane far below the level: a wheel ray that falls off the track ends there.
TEST_F(WorldQueriesTest, AGameWorldRayHitsTheGroundPlaneFarBelow) {
    // Hides the fixture's member of the same name. This filter belongs to the second world, and
    // the local reference is dropped once that world has been built with it.
    hkpPairCollisionFilter* pairFilter = new hkpPairCollisionFilter();
    hkpWorldCinfo info;
    info.gravity = hkVector4(0.0f, -98.0f, 0.0f);
    info.restingVelocity = 25.0f;
    // The extents have to take in both the ground near y = -111411 and the end of the ray at y =
    // -200000.
    info.broadPhaseExtents[0] = hkVector4(-262144.0f, -262144.0f, -262144.0f);
    info.broadPhaseExtents[1] = hkVector4(262144.0f, 262144.0f, 262144.0f);
    info.collisionTolerance = 0.1f;
    info.setCollisionFilter(pairFilter);
    info.expectedMaxLinearVelocity = 1000.0f;
    info.expectedMinPsiDeltaTime = 1.0f / 240.0f;
    info.contactPointGeneration = 1;
    info.solverTau = 0.25f;
    info.solverDamp = 0.95f;
    info.solverIterations = 4;
    info.solverMicrosteps = 4;
    info.simulationType = hkpWorldCinfo::SIMULATION_DISCRETE;
    hkpWorld* game = new hkpWorld(info, HK_PHYSICS_WORLD_VERSION);
    m_worlds.push_back(game);
    pairFilter->removeReference();
    hkpRegisterAllCollisionAgents(game->collisionDispatcher);

    // 0.85 * 131072 = 111411.2, so the ground lies at y = -111411.2.
    const hkReal groundY = -0.85f * 131072.0f;
    hkpPlaneShape* plane = new hkpPlaneShape(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, groundY, 0.0f),
                                             hkVector4(131072.0f, 131072.0f, 131072.0f));
    hkpRigidBodyCinfo groundInfo;
    groundInfo.shape = plane;
    groundInfo.mass = 0.0f;
    groundInfo.friction = 0.125f;
    groundInfo.restitution = 0.15f;
    groundInfo.motionType = hkpMotion::MOTION_FIXED;
    hkpRigidBody* ground = new hkpRigidBody(groundInfo);
    game->addEntity(ground, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    // From here on the world alone keeps the ground alive. The pointer is still used below, which
    // is fine as long as the body stays in the world.
    ground->removeReference();
    plane->removeReference();

    const hkVector4 from(0.0f, 10.0f, 0.0f);
    const hkVector4 to(0.0f, -200000.0f, 0.0f);
    hkpAllRayHitCollector hits;
    game->castRay(worldQueriesRay(from, to), hits);
    ASSERT_EQ(hits.getHits().getSize(), 1);
    const hkpWorldRayHit& hit = hits.getHits()[0];
    EXPECT_EQ(hit.rootCollidable, ground->getCollidable());
    const hkReal length = from(1) - to(1);
    // The ray starts 10 above the origin, so it travels 10 + 111411.2 = 111421.2 of its 200010
    // units, a fraction of about 0.557. Floats of this size are about 0.008 apart, so the
    // tolerance of 0.05 leaves room for only a few rounding steps.
    EXPECT_NEAR(hit.hitFraction * length, 111421.2f, 0.05f);
    EXPECT_NEAR(from(1) - hit.hitFraction * length, groundY, 0.05f);
    EXPECT_FLOAT_EQ(hit.normal(1), 1.0f);
}

} // namespace
