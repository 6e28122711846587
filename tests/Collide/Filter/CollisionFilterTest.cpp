// The collision filters: the pair filter's disable counts and what they do and do not refuse, a child filter's
// say, the constraint filter driven by constraints coming and going in a world double, the null filter and the
// default convex-list filter.
#include "support/CollideTestUtil.h"
#include "support/WorldObjectDoubles.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/DefaultConvexList/hkpDefaultConvexListFilter.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Refuses the collidable pairs and rays it is told to; allows everything else.
class RefusingChildFilter : public hkpNullCollisionFilter {
public:
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        return !((&a == refusedA && &b == refusedB) || (&a == refusedB && &b == refusedA));
    }
    hkBool isCollisionEnabled(const hkpWorldRayInput&, const hkpCollidable& c) const override { return &c != refusedA; }
    using hkpNullCollisionFilter::isCollisionEnabled;
    const hkpCollidable* refusedA = nullptr;
    const hkpCollidable* refusedB = nullptr;
};

class CollisionFilterTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
        for (int i = 0; i < 3; ++i)
            entities.push_back(std::make_unique<WorldObjectDouble>(box, hkTransform::getIdentity()));
        phantom = std::make_unique<WorldObjectDouble>(box, hkTransform::getIdentity(),
                                                      hkpTypedBroadPhaseHandle::BROAD_PHASE_PHANTOM);
    }
    void TearDown() override {
        entities.clear();
        phantom.reset();
        box->removeReference();
        BaseTestContext::TearDown();
    }
    hkpEntity* entity(int i) { return entities[i]->asEntity(); }
    const hkpCollidable& collidable(int i) { return entities[i]->collidable; }

    FilterWorldAccessScope access;
    hkpBoxShape* box = nullptr;
    std::vector<std::unique_ptr<WorldObjectDouble>> entities;
    std::unique_ptr<WorldObjectDouble> phantom;
};

TEST_F(CollisionFilterTest, PairDisableCountsInEitherOrder) {
    auto* filter = new hkpPairCollisionFilter;
    EXPECT_EQ(filter->type, hkpCollisionFilter::HK_FILTER_PAIR);
    hkpEntity* a = entity(0);
    hkpEntity* b = entity(1);
    struct Step {
        bool disable;
        bool ab; // (a, b), else (b, a)
        int count;
        bool enabled;
    };
    const Step steps[] = {
        {false, true, 0, true}, // enabling a pair never disabled changes nothing
        {true, true, 1, false}, {true, true, 2, false},  {false, false, 1, false},
        {false, true, 0, true}, {false, false, 0, true},
    };
    for (const Step& s : steps) {
        hkpEntity* x = s.ab ? a : b;
        hkpEntity* y = s.ab ? b : a;
        EXPECT_EQ(s.disable ? filter->disableCollisionsBetween(x, y) : filter->enableCollisionsBetween(x, y), s.count);
        EXPECT_EQ(filter->isPairEnabled(a, b), s.enabled);
        EXPECT_EQ(filter->isPairEnabled(b, a), s.enabled);
        EXPECT_EQ(bool(filter->isCollisionEnabled(collidable(0), collidable(1))), s.enabled);
        EXPECT_EQ(filter->getDisabledPairs().getSize(), s.count ? 1 : 0);
    }
    EXPECT_TRUE(filter->isPairEnabled(a, nullptr));
    filter->removeReference();
}

TEST_F(CollisionFilterTest, PairKeyHoldsTheHandleSerialsSmallerHigh) {
    const hkUint64 s0 = collidable(0).broadPhaseHandle.getSerial();
    const hkUint64 s1 = collidable(1).broadPhaseHandle.getSerial();
    ASSERT_LT(s0, s1);
    EXPECT_EQ(hkpPairCollisionFilter::calcPairKey(entity(0), entity(1)), s0 << 32 | s1);
    EXPECT_EQ(hkpPairCollisionFilter::calcPairKey(entity(1), entity(0)), s0 << 32 | s1);
}

// The same keys in a map of the same kind, which tells how many slots the lookup of each key probes.
class PairFilterProbeMap : public hkUint64HashMap {
public:
    explicit PairFilterProbeMap(const hkUint64HashMap& source) {
        for (int i = 0; i < source.getCapacity(); ++i)
            if (source.getKeyAt(i) != EMPTY_KEY)
                insert(source.getKeyAt(i), source.getValueAt(i));
    }
    // Over all keys: linear probing places them with the same total displacement in any order of insertion.
    double meanProbes() const {
        long long probes = 0;
        const hkUint32 mask = hkUint32(getCapacity() - 1);
        for (int i = 0; i < getCapacity(); ++i)
            if (getKeyAt(i) != EMPTY_KEY)
                probes += ((hkUint32(i) - homeSlot(getKeyAt(i))) & mask) + 1;
        return double(probes) / getSize();
    }
    // The longest run of full slots, cyclically, plus one: no lookup of a key present or absent probes more.
    int longestProbe() const {
        int longest = 0, run = 0;
        for (int i = 0; i < 2 * getCapacity(); ++i) {
            run = getKeyAt(i % getCapacity()) == EMPTY_KEY ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        return std::min(longest, getCapacity()) + 1;
    }
};

// Pair keys of one body share their high or low word, and consecutive serials differ only in their lowest bits:
// the map must spread them all, or every lookup walks a cluster as long as the body's pairs.
TEST_F(CollisionFilterTest, PairLookupsStayShortForEveryPairOfOneBodyAndForNeighbours) {
    static constexpr int numBodies = 20000;
    std::vector<std::unique_ptr<WorldObjectDouble>> bodies;
    for (int i = 0; i <= numBodies; ++i)
        bodies.push_back(std::make_unique<WorldObjectDouble>(box, hkTransform::getIdentity()));
    struct Case {
        const char* name;
        std::function<std::pair<int, int>(int)> pair; // the i-th disabled pair
    };
    const Case cases[] = {
        {"the first body with every other", [](int i) { return std::pair<int, int>(0, i + 1); }},
        {"the last body with every other", [](int i) { return std::pair<int, int>(numBodies, i); }},
        {"each body with the next", [](int i) { return std::pair<int, int>(i, i + 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* filter = new hkpPairCollisionFilter;
        for (int i = 0; i < numBodies; ++i) {
            const auto [a, b] = c.pair(i);
            filter->disableCollisionsBetween(bodies[a]->asEntity(), bodies[b]->asEntity());
        }
        ASSERT_EQ(filter->getDisabledPairs().getSize(), numBodies);
        // A third full, a well spread map takes about 1.2 probes a lookup, and its longest run is some tens of
        // slots; keys that share home slots take many more.
        const PairFilterProbeMap probe(filter->getDisabledPairs());
        ASSERT_EQ(probe.getCapacity(), filter->getDisabledPairs().getCapacity());
        EXPECT_LT(probe.meanProbes(), 2.0);
        EXPECT_LE(probe.longestProbe(), 64);
        for (int i = 0; i < numBodies; i += 97) {
            const auto [a, b] = c.pair(i);
            EXPECT_FALSE(filter->isPairEnabled(bodies[a]->asEntity(), bodies[b]->asEntity()));
        }
        EXPECT_TRUE(filter->isPairEnabled(bodies[1]->asEntity(), bodies[3]->asEntity()));
        filter->removeReference();
    }
}

TEST_F(CollisionFilterTest, PairMapRefusesOnlyEntityPairs) {
    auto* filter = new hkpPairCollisionFilter;
    filter->disableCollisionsBetween(entity(0), entity(1));
    filter->disableCollisionsBetween(entity(0), phantom->asEntity());
    EXPECT_FALSE(filter->isCollisionEnabled(collidable(0), collidable(1)));
    EXPECT_TRUE(filter->isCollisionEnabled(collidable(0), collidable(2)));
    // A phantom's collidable has no entity, so the map never refuses it.
    EXPECT_TRUE(filter->isCollisionEnabled(phantom->collidable, collidable(0)));
    // Rays and child shapes never consult the map.
    hkpWorldRayInput ray;
    EXPECT_TRUE(filter->isCollisionEnabled(ray, collidable(0)));
    hkpShapeRayInput shapeRay;
    const hkpShape* children[] = {box};
    auto* list = new hkpListShape(children, 1);
    EXPECT_TRUE(filter->isCollisionEnabled(shapeRay, *list, *list->getContainer(), 0));
    list->removeReference();
    filter->removeReference();
}

TEST_F(CollisionFilterTest, RefusingChildFilterWinsAndIsHeld) {
    auto* child = new RefusingChildFilter;
    child->refusedA = &collidable(0);
    child->refusedB = &collidable(1);
    auto* filter = new hkpPairCollisionFilter(child);
    EXPECT_EQ(child->getReferenceCount(), 2);
    EXPECT_FALSE(filter->isCollisionEnabled(collidable(1), collidable(0)));
    EXPECT_TRUE(filter->isCollisionEnabled(collidable(1), collidable(2)));
    hkpWorldRayInput ray;
    EXPECT_FALSE(filter->isCollisionEnabled(ray, collidable(0)));
    EXPECT_TRUE(filter->isCollisionEnabled(ray, collidable(1)));
    filter->removeReference();
    EXPECT_EQ(child->getReferenceCount(), 1);
    child->removeReference();
}

TEST_F(CollisionFilterTest, ConstraintsDisableAndEnableTheirPairInAWorld) {
    WorldDouble world;
    world.add(*entities[0]);
    world.add(*entities[1]);
    auto* filter = new hkpConstraintCollisionFilter;
    EXPECT_EQ(filter->type, hkpCollisionFilter::HK_FILTER_CONSTRAINT);
    hkpAgentNnEntry agent{};
    linkAgentEntryDouble(agent, *entities[0], *entities[1]);

    ConstraintDouble contact(*entities[0], *entities[1], hkpConstraintCollisionFilter::CONSTRAINT_TYPE_CONTACT);
    filter->constraintAdded(contact.asInstance());
    filter->constraintAdded(nullptr);
    EXPECT_TRUE(filter->isPairEnabled(entity(0), entity(1))) << "a contact constraint changes no count";
    EXPECT_TRUE(world.removedAgents.empty());

    // The first disabling removes the pair's agent under the world's lock; a second only counts.
    ConstraintDouble hinge(*entities[0], *entities[1]);
    ConstraintDouble hinge2(*entities[1], *entities[0]);
    filter->constraintAdded(hinge.asInstance());
    ASSERT_EQ(world.removedAgents.size(), 1u);
    EXPECT_EQ(world.removedAgents[0].first, &agent);
    EXPECT_EQ(world.removedAgents[0].second, 1);
    EXPECT_EQ(world.criticalOperationsLockCount, 0);
    filter->constraintAdded(hinge2.asInstance());
    EXPECT_EQ(world.removedAgents.size(), 1u);

    // Only the last enabling asks the world to look at the pair again.
    filter->constraintRemoved(hinge.asInstance());
    EXPECT_TRUE(world.pairUpdates.empty());
    filter->constraintRemoved(hinge2.asInstance());
    EXPECT_TRUE(filter->isPairEnabled(entity(0), entity(1)));
    ASSERT_EQ(world.pairUpdates.size(), 1u);
    EXPECT_EQ(world.pairUpdates[0].first, std::make_pair(entity(1), entity(0)));
    EXPECT_EQ(world.pairUpdates[0].second, 1);
    filter->removeReference();
}

TEST_F(CollisionFilterTest, ConstraintOutsideAWorldOnlyCounts) {
    auto* filter = new hkpConstraintCollisionFilter;
    ConstraintDouble hinge(*entities[0], *entities[1]);
    filter->constraintAdded(hinge.asInstance());
    EXPECT_FALSE(filter->isPairEnabled(entity(0), entity(1)));
    filter->constraintRemoved(hinge.asInstance());
    EXPECT_TRUE(filter->isPairEnabled(entity(0), entity(1)));
    filter->removeReference();
}

TEST_F(CollisionFilterTest, BreakingWhileTheWorldIsLockedIsQueued) {
    WorldDouble world;
    world.add(*entities[0]);
    world.add(*entities[1]);
    auto* filter = new hkpConstraintCollisionFilter;
    ConstraintDouble hinge(*entities[0], *entities[1]);
    filter->constraintAdded(hinge.asInstance());

    world.criticalOperationsLockCount = 1;
    filter->constraintBroken({world.asWorld(), hinge.asInstance()});
    EXPECT_FALSE(filter->isPairEnabled(entity(0), entity(1)));
    ASSERT_EQ(world.pendingOperations.size(), 1u);
    EXPECT_TRUE(world.pendingOperations[0].flag);
    world.unlock();
    EXPECT_TRUE(filter->isPairEnabled(entity(0), entity(1)));
    EXPECT_EQ(world.pairUpdates.size(), 1u);

    // Unlocked, a repair runs at once.
    filter->constraintRepaired({world.asWorld(), hinge.asInstance()});
    EXPECT_FALSE(filter->isPairEnabled(entity(0), entity(1)));
    EXPECT_TRUE(world.pendingOperations.empty());
    filter->removeReference();
}

TEST_F(CollisionFilterTest, UpdateFromWorldCountsEachConstraintOnce) {
    WorldDouble world;
    world.add(*entities[0]);
    world.add(*entities[1], false);
    // Entity 2 stands for the world's fixed body, which lies in no island.
    entities[2]->world = &world;
    auto* filter = new hkpConstraintCollisionFilter;
    filter->disableCollisionsBetween(entity(1), entity(2)); // stale: cleared by the update
    ConstraintDouble between(*entities[0], *entities[1]);
    ConstraintDouble toFixed(*entities[2], *entities[0]);
    filter->updateFromWorld(world.asWorld());
    EXPECT_FALSE(filter->isPairEnabled(entity(0), entity(1)));
    EXPECT_FALSE(filter->isPairEnabled(entity(0), entity(2)));
    EXPECT_TRUE(filter->isPairEnabled(entity(1), entity(2)));

    filter->constraintRemoved(between.asInstance());
    EXPECT_TRUE(filter->isPairEnabled(entity(0), entity(1)));
    filter->constraintRemoved(toFixed.asInstance());
    EXPECT_TRUE(filter->isPairEnabled(entity(0), entity(2)));
    filter->removeReference();
}

TEST_F(CollisionFilterTest, WithoutTheWorldsAccessTheFiltersReportInsteadOfCrashing) {
    WorldDouble world;
    world.add(*entities[0]);
    world.add(*entities[1]);
    auto* pairFilter = new hkpPairCollisionFilter;
    auto* constraintFilter = new hkpConstraintCollisionFilter;
    ConstraintDouble hinge(*entities[0], *entities[1]);
    ASSERT_EQ(pairFilter->disableCollisionsBetween(entity(0), entity(1)), 1);

    // As before the dynamics library has installed what the filters read of entities and worlds.
    hkpFilterWorldAccess::get() = hkpFilterWorldAccess();
    // The broad phase's test reads only the collidables: the disabled pair stays refused.
    EXPECT_FALSE(pairFilter->isCollisionEnabled(collidable(0), collidable(1)));
    EXPECT_TRUE(pairFilter->isCollisionEnabled(collidable(0), collidable(2)));

    // What starts from entities or constraints cannot reach them: each call is reported and changes nothing.
    const std::function<void()> calls[] = {
        [&] { EXPECT_EQ(pairFilter->disableCollisionsBetween(entity(0), entity(2)), 0); },
        [&] { EXPECT_EQ(pairFilter->enableCollisionsBetween(entity(0), entity(1)), 0); },
        [&] { EXPECT_TRUE(pairFilter->isPairEnabled(entity(0), entity(2))); },
        [&] { constraintFilter->constraintAdded(hinge.asInstance()); },
        [&] { constraintFilter->constraintRemoved(hinge.asInstance()); },
        [&] {
            constraintFilter->constraintBroken({world.asWorld(), hinge.asInstance()});
        },
        [&] { constraintFilter->updateFromWorld(world.asWorld()); },
    };
    for (const auto& call : calls) {
        const size_t before = reports().size();
        call();
        ASSERT_EQ(reports().size(), before + 1);
        EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
    }
    EXPECT_EQ(pairFilter->getDisabledPairs().getSize(), 1);
    EXPECT_EQ(constraintFilter->getDisabledPairs().getSize(), 0);
    EXPECT_TRUE(world.pendingOperations.empty());
    EXPECT_FALSE(pairFilter->isCollisionEnabled(collidable(0), collidable(1)));
    constraintFilter->removeReference();
    pairFilter->removeReference();
}

TEST_F(CollisionFilterTest, NullAndDefaultConvexListFilters) {
    auto* nullFilter = new hkpNullCollisionFilter;
    EXPECT_EQ(nullFilter->type, hkpCollisionFilter::HK_FILTER_NULL);
    EXPECT_TRUE(nullFilter->isCollisionEnabled(collidable(0), collidable(1)));
    hkpCollisionInput input;
    hkpShapeKey keys[4];
    EXPECT_EQ(nullFilter->limitChildKeys(input, collidable(0), collidable(1), nullptr, hkAabb(), keys, 4), 4);
    nullFilter->removeReference();

    auto* dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
    dispatcher->registerAlternateShapeType(HK_SHAPE_MOPP, HK_SHAPE_BV_TREE);
    input.dispatcher = dispatcher;
    auto* list = new TypedStandInShape(HK_SHAPE_CONVEX_LIST);
    auto* mopp = new TypedStandInShape(HK_SHAPE_MOPP);
    auto* filter = new hkpDefaultConvexListFilter;
    const hkpCdBody listBody(list, &hkTransform::getIdentity());
    const hkpCdBody moppBody(mopp, &hkTransform::getIdentity());
    const hkpCdBody boxBody(box, &hkTransform::getIdentity());
    EXPECT_EQ(filter->classifyConvexList(listBody, moppBody, input), hkpConvexListFilter::USE_COLLECTION_AGENT);
    EXPECT_EQ(filter->classifyConvexList(listBody, boxBody, input), hkpConvexListFilter::USE_CONVEX_LIST_AGENT);
    filter->removeReference();
    mopp->removeReference();
    list->removeReference();
    dispatcher->removeReference();
}

} // namespace
