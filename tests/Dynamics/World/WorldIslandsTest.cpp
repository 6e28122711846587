// Island bookkeeping of the world: merges, sparse placement, the dirty list's activation and deactivation, and
// splits that hand entities, actions and agents to the islands they now belong to.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Common/Base/Algorithm/UnionFind/hkUnionFind.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "support/IslandWorldTestContext.h"
#include "support/RecordingContactMgr.h"
#include "support/GrantedThenRefusedMemory.h"
#include "support/StarvedScratchMemory.h"

#include <algorithm>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct WorldIslandsTestAction : hkpAction {
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpEntity* e : entities)
            out.pushBack(e);
    }
    std::vector<hkpEntity*> entities;
};

class WorldIslandsTest : public IslandWorldTestContext {
protected:
    std::vector<hkpRigidBody*> addBodies(int n) {
        std::vector<hkpRigidBody*> out;
        for (int i = 0; i < n; ++i)
            out.push_back(addBody());
        return out;
    }
    // An agent between the two bodies, filed where the world files it: in the first body's island, or the
    // second's when the first is fixed.
    hkpAgentNnEntry* join(hkpEntity* a, hkpEntity* b) {
        hkpSimulationIsland* island = a->getSimulationIsland();
        if (island == world->fixedIsland)
            island = b->getSimulationIsland();
        hkpLinkedCollidable* ca = a->getCollidableRw();
        hkpLinkedCollidable* cb = b->getCollidableRw();
        return hkpAgentNnMachineCreateAgent(island->agentTrack, ca, ca, cb, cb, 0, agentType, *world->collisionInput,
                                            &contactMgr);
    }
    // Puts every body of the list into the island of the first, as contacts would.
    void mergeAll(const std::vector<hkpRigidBody*>& bodies) {
        for (size_t i = 1; i < bodies.size(); ++i) {
            if (bodies[i]->getSimulationIsland() != bodies[0]->getSimulationIsland())
                hkpMergeIslandsOfEntities(world, bodies[0], bodies[i]);
        }
    }
    static void makeSleepy(hkpEntity* e) {
        // Both the running count and the count before the last check, so either is read.
        e->getMotion()->deactivationNumInactiveFrames[0] = (20 << 7) | 20;
        e->getMotion()->deactivationNumInactiveFrames[1] = (20 << 7) | 20;
    }

    // Every island sits at its storage index in its list, every entity at its index in its island, and every
    // agent in the island of its first non-fixed body.
    void expectConsistent() {
        for (int active = 0; active < 2; ++active) {
            const auto& list = active ? world->activeSimulationIslands : world->inactiveSimulationIslands;
            for (int i = 0; i < list.getSize(); ++i) {
                hkpSimulationIsland* island = list[i];
                EXPECT_EQ(island->storageIndex, i);
                EXPECT_EQ(island->isInActiveList, active);
                EXPECT_FALSE(island->entities.isEmpty());
                for (int j = 0; j < island->entities.getSize(); ++j) {
                    EXPECT_EQ(island->entities[j]->storageIndex, j);
                    EXPECT_EQ(island->entities[j]->getSimulationIsland(), island);
                }
                hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* entry) {
                    hkpEntity* a = static_cast<hkpEntity*>(owner(entry->collidableA));
                    hkpEntity* b = static_cast<hkpEntity*>(owner(entry->collidableB));
                    hkpSimulationIsland* expected = a->getSimulationIsland();
                    if (expected == world->fixedIsland)
                        expected = b->getSimulationIsland();
                    EXPECT_EQ(expected, island);
                    EXPECT_EQ(entry->collidableA->collisionEntries[entry->indexInA].agentEntry, entry);
                });
            }
        }
        const auto& dirty = world->dirtySimulationIslands;
        for (int i = 0; i < dirty.getSize(); ++i) {
            if (dirty[i]) {
                EXPECT_EQ(dirty[i]->dirtyListIndex, i);
            }
        }
    }
    hkpSimulationIsland* islandsOf(hkpAgentNnEntry* entry) {
        hkpSimulationIsland* island = static_cast<hkpEntity*>(owner(entry->collidableA))->getSimulationIsland();
        return island == world->fixedIsland ? static_cast<hkpEntity*>(owner(entry->collidableB))->getSimulationIsland()
                                            : island;
    }
    // The sweeps make agents by hand, which the world does not destroy with a body: each goes before its bodies.
    void removeWithTheirAgents(const std::vector<hkpRigidBody*>& bodies) {
        for (hkpRigidBody* b : bodies) {
            for (int i = b->getCollidable()->getCollisionEntriesReadOnly().getSize() - 1; i >= 0; --i) {
                hkpAgentNnEntry* e = b->getCollidableRw()->collisionEntries[i].agentEntry;
                hkpSimulationIsland* owning = islandsOf(e);
                hkpAgentNnMachineDestroyAgent(owning->agentTrack, e, world->collisionDispatcher, *owning);
            }
            world->removeEntity(b);
        }
    }
    static hkpWorldObject* owner(hkpLinkedCollidable* c) {
        return reinterpret_cast<hkpWorldObject*>(reinterpret_cast<char*>(c) + c->ownerOffset);
    }
    static std::vector<int> serials(hkpSimulationIsland* island) {
        std::vector<int> out;
        hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* e) { out.push_back(serialOf(e)); });
        return out;
    }

    RecordingContactMgr contactMgr;
};

TEST_F(WorldIslandsTest, EqualIslandsMergeIntoTheLowerListIndexWithTracksActionsAndFigures) {
    std::vector<hkpRigidBody*> first = addBodies(5);
    std::vector<hkpRigidBody*> second = addBodies(5);
    mergeAll(first);
    mergeAll(second);
    hkpSimulationIsland* low = first[0]->getSimulationIsland();
    hkpSimulationIsland* high = second[0]->getSimulationIsland();
    ASSERT_EQ(world->activeSimulationIslands.getSize(), 2);
    // Which of the two was filed lower depends on the earlier merges; the survivor must be that one.
    if (low->storageIndex > high->storageIndex)
        std::swap(low, high);
    join(first[0], first[1]);
    join(second[0], second[1]);
    WorldIslandsTestAction action;
    action.entities = {second[2]};
    high->addAction(&action);
    high->numConstraints = 3;
    high->constraintInfo = {40, 100, 6, 9};
    low->numConstraints = 1;
    low->constraintInfo = {64, 64, 2, 3};

    hkpMergeIslandsOfEntities(world, first[0], second[0]);
    ASSERT_EQ(world->activeSimulationIslands.getSize(), 1);
    EXPECT_EQ(world->activeSimulationIslands[0], low);
    EXPECT_EQ(low->entities.getSize(), 10);
    EXPECT_EQ(low->agentTrack.getNumEntries(), 2);
    EXPECT_EQ(action.island, low);
    EXPECT_EQ(low->numConstraints, 4);
    EXPECT_EQ(low->constraintInfo.maxSizeOfSchema, 64);
    EXPECT_EQ(low->constraintInfo.sizeOfSchemas, 164);
    EXPECT_EQ(low->constraintInfo.numSolverElemTemps, 12);
    expectConsistent();
    low->removeAction(&action);
}

TEST_F(WorldIslandsTest, AnActiveAndAnInactiveIslandMergeIntoAnActiveOne) {
    hkpRigidBody* awake = addBody();
    hkpRigidBody* asleep = addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    ASSERT_EQ(world->inactiveSimulationIslands.getSize(), 1);
    // The sleeping one is the lower-indexed of two equal islands in its own list, so it survives.
    hkpMergeIslandsOfEntities(world, asleep, awake);
    EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 0);
    ASSERT_EQ(world->activeSimulationIslands.getSize(), 1);
    hkpSimulationIsland* island = world->activeSimulationIslands[0];
    EXPECT_EQ(island->wantsActive, 1);
    EXPECT_EQ(island->entities.getSize(), 2);
    EXPECT_EQ(awake->getSimulationIsland(), asleep->getSimulationIsland());
    expectConsistent();
}

TEST_F(WorldIslandsTest, RemovingTheOnlyEntityDestroysTheIslandAndItsDirtySlot) {
    hkpRigidBody* body = addBody();
    hkpRigidBody* other = addBody();
    hkpWorldOperationUtil::markIslandInactive(world, body->getSimulationIsland());
    ASSERT_EQ(world->dirtySimulationIslands.getSize(), 1);
    world->removeEntity(body);
    EXPECT_EQ(world->dirtySimulationIslands[0], nullptr);
    ASSERT_EQ(world->activeSimulationIslands.getSize(), 1);
    EXPECT_EQ(world->activeSimulationIslands[0], other->getSimulationIsland());
    hkpWorldOperationUtil::cleanupDirtyIslands(world);
    EXPECT_TRUE(world->dirtySimulationIslands.isEmpty());
    expectConsistent();
}

TEST_F(WorldIslandsTest, AnActiveEntityJoinsAnIslandWithRoomAndMarksItSparse) {
    world->minDesiredIslandSize = 8;
    hkpRigidBody* first = addBody();
    hkpRigidBody* second = addBody();
    EXPECT_EQ(second->getSimulationIsland(), first->getSimulationIsland());
    EXPECT_EQ(first->getSimulationIsland()->sparse, 1);
    // An island that is full enough is passed over: 3 entities + 4 is not below 7.
    world->minDesiredIslandSize = 7;
    addBody();
    hkpRigidBody* fourth = addBody();
    EXPECT_NE(fourth->getSimulationIsland(), first->getSimulationIsland());
    // A sleeping entity always gets an island of its own.
    world->minDesiredIslandSize = 100;
    hkpRigidBody* asleep = addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    EXPECT_EQ(asleep->getSimulationIsland()->entities.getSize(), 1);
    EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 1);
    expectConsistent();
}

TEST_F(WorldIslandsTest, TwoBodiesTouchingOnlyAFixedBodyAreNotConnected) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    std::vector<hkpRigidBody*> bodies = addBodies(2);
    mergeAll(bodies);
    join(floor, bodies[0]);
    join(bodies[1], floor);
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    hkArray<int> parents;
    hkUnionFind unionFind(parents, 2);
    EXPECT_FALSE(island->isFullyConnected(unionFind, parents));
    join(bodies[0], bodies[1]);
    hkArray<int> again;
    hkUnionFind unionFindAgain(again, 2);
    EXPECT_TRUE(island->isFullyConnected(unionFindAgain, again));
}

// Random islands against a plain graph search: moving and keyframed bodies, fixed floors that tie nothing, and bodies
// taken out and put back so that island places no longer follow the order of adding. The answer, the number of groups
// and every entity's group number must be those of the components of the agent graph.
TEST_F(WorldIslandsTest, ConnectivityGroupsMatchTheComponentsOfTheAgentGraph) {
    // Every group its own island, so that the split can be read against the groups too.
    world->minDesiredIslandSize = 0;
    std::mt19937 random(79);
    struct Case {
        int bodies;
        int agentsPerBody10; // agents laid per ten bodies
    } cases[] = {{2, 0}, {2, 5}, {3, 10}, {17, 6}, {17, 20}, {40, 200}, {300, 8}, {300, 14}, {2000, 9}, {2000, 30}};
    // Each body in a cell of its own, so that the broad phase has no pair to offer the filter.
    int cell = 0;
    auto nextCell = [&cell] {
        const int i = cell++;
        return hkVector4(2.0f * float(i % 40) - 40.0f, 2.0f * float(i / 40 % 40) - 40.0f,
                         2.0f * float(i / 1600) - 40.0f);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bodies) + " bodies, " + std::to_string(c.agentsPerBody10) + " agents per ten");
        std::vector<hkpRigidBody*> floors;
        for (int i = 0; i < 2; ++i)
            floors.push_back(addBody(hkpMotion::MOTION_FIXED, HK_ENTITY_ACTIVATION_DO_ACTIVATE, nextCell()));
        std::vector<hkpRigidBody*> bodies;
        for (int i = 0; i < c.bodies; ++i) {
            const int motion = random() % 5 == 0 ? hkpMotion::MOTION_KEYFRAMED : hkpMotion::MOTION_SPHERE_INERTIA;
            bodies.push_back(addBody(motion, HK_ENTITY_ACTIVATION_DO_ACTIVATE, nextCell()));
        }
        mergeAll(bodies);
        for (int k = 0; k < c.bodies / 4; ++k) {
            hkpRigidBody* body = bodies[random() % bodies.size()];
            world->removeEntity(body);
            world->addEntity(body);
            hkpMergeIslandsOfEntities(world, bodies[0] == body ? bodies[1] : bodies[0], body);
        }
        hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
        const int n = island->entities.getSize();
        ASSERT_EQ(n, c.bodies);

        std::vector<std::vector<int>> next(n);
        std::set<std::pair<hkpEntity*, hkpEntity*>> made;
        for (int k = 0; k < c.bodies * c.agentsPerBody10 / 10; ++k) {
            // One pick in eight is a floor.
            auto pick = [&]() -> hkpEntity* {
                return random() % 8 == 0 ? static_cast<hkpEntity*>(floors[random() % floors.size()])
                                         : island->entities[random() % n];
            };
            hkpEntity* a = pick();
            hkpEntity* b = pick();
            const bool bothFloors = a->getSimulationIsland() != island && b->getSimulationIsland() != island;
            if (a == b || bothFloors || !made.insert(std::minmax(a, b)).second)
                continue;
            join(a, b);
            if (a->getSimulationIsland() == island && b->getSimulationIsland() == island) {
                next[a->storageIndex].push_back(b->storageIndex);
                next[b->storageIndex].push_back(a->storageIndex);
            }
        }
        // Groups numbered in the order of their lowest entity.
        std::vector<int> expected(n, -1);
        int numGroups = 0;
        for (int start = 0; start < n; ++start) {
            if (expected[start] >= 0)
                continue;
            std::vector<int> open = {start};
            expected[start] = numGroups;
            while (!open.empty()) {
                const int i = open.back();
                open.pop_back();
                for (int j : next[i]) {
                    if (expected[j] < 0) {
                        expected[j] = numGroups;
                        open.push_back(j);
                    }
                }
            }
            ++numGroups;
        }

        hkArray<int> parents;
        hkUnionFind unionFind(parents, n);
        const bool connected = island->isFullyConnected(unionFind, parents);
        EXPECT_EQ(connected, numGroups == 1);
        if (!connected) {
            hkArray<int> sizes;
            ASSERT_EQ(unionFind.assignGroups(sizes), HK_SUCCESS);
            EXPECT_EQ(sizes.getSize(), numGroups);
            EXPECT_EQ(std::vector<int>(parents.begin(), parents.end()), expected);
        }
        // The split makes the same groups into islands.
        const std::vector<hkpEntity*> entities(island->entities.begin(), island->entities.end());
        hkpWorldOperationUtil::splitSimulationIsland(world, island);
        std::set<hkpSimulationIsland*> islands;
        for (int i = 0; i < n; ++i) {
            islands.insert(entities[i]->getSimulationIsland());
            for (int j : next[i])
                EXPECT_EQ(entities[i]->getSimulationIsland(), entities[j]->getSimulationIsland());
        }
        EXPECT_EQ(int(islands.size()), numGroups);
        expectConsistent();
    }
}

// A split that cannot have its scratch leaves the island whole and asks again; a union-find that could not grow to
// every entity is never read past its end and counts the island as connected. Once memory is back the split happens.
TEST_F(WorldIslandsTest, AnIslandWhoseScratchCannotBeHadStaysWholeUntilMemoryIsBack) {
    std::vector<hkpRigidBody*> bodies = addBodies(40);
    mergeAll(bodies);
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    // Two chains, {0..19} and {20..39}.
    for (int i = 0; i + 1 < 40; ++i) {
        if (i != 19)
            join(bodies[i], bodies[i + 1]);
    }
    {
        StarvedScratchMemory starved;
        // Room for three of the forty entities, in storage the array may not give back.
        std::vector<int> three(3);
        hkArray<int> parents(three.data(), 3, 3);
        hkUnionFind unionFind(parents, 40);
        EXPECT_EQ(parents.getSize(), 3);
        EXPECT_TRUE(island->isFullyConnected(unionFind, parents));

        const size_t reportsBefore = reports().size();
        hkpWorldOperationUtil::splitSimulationIsland(world, island);
        EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
        EXPECT_EQ(island->entities.getSize(), 40);
        EXPECT_EQ(island->agentTrack.getNumEntries(), 38);
        EXPECT_EQ(island->splitRequested, 1);
        EXPECT_GT(reports().size(), reportsBefore);
    }
    expectConsistent();
    hkpStepInfo step = world->stepInfo;
    world->maintenanceMgr->performMaintenance(world, step);
    ASSERT_EQ(world->activeSimulationIslands.getSize(), 2);
    EXPECT_NE(bodies[0]->getSimulationIsland(), bodies[39]->getSimulationIsland());
    EXPECT_EQ(bodies[0]->getSimulationIsland()->entities.getSize(), 20);
    EXPECT_EQ(bodies[0]->getSimulationIsland()->splitRequested, 0);
    expectConsistent();
}

// A split whose memory runs out at any of its requests either leaves the island whole and asks again, or splits in
// full: no body, agent or action is left in an island it does not belong to. Both ways of moving agents, with agents
// to a fixed floor and an action in each part; once memory is back, the next step's split matches an unrefused one.
TEST_F(WorldIslandsTest, ASplitRefusedMemoryAtAnyRequestStaysWholeOrSplitsInFull) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    struct Case {
        const char* what;
        int leavers;
    } cases[] = {{"one by one", 2}, {"rebuilt", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool sawRefusal = false;
        for (int grants = 0;; ++grants) {
            SCOPED_TRACE(grants);
            ASSERT_LT(grants, 1000);
            std::vector<hkpRigidBody*> bodies = addBodies(40);
            mergeAll(bodies);
            hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
            const int stay = 40 - c.leavers;
            // Two chains, each with agents to the floor, so the tracks span many sectors.
            for (int i = 0; i + 1 < 40; ++i) {
                if (i + 1 != stay)
                    join(bodies[i], bodies[i + 1]);
                if (i % 3 == 0)
                    join(floor, bodies[i]);
            }
            const int agents = island->agentTrack.getNumEntries();
            WorldIslandsTestAction first, second;
            first.entities = {bodies[0]};
            second.entities = {floor, bodies[39]};
            island->addAction(&first);
            island->addAction(&second);
            island->splitRequested = 1;
            bool refused;
            {
                GrantedThenRefusedMemory memory(grants);
                hkpWorldOperationUtil::splitSimulationIsland(world, island);
                refused = memory.refused();
            }
            expectConsistent();
            const bool split = bodies[0]->getSimulationIsland() != bodies[39]->getSimulationIsland();
            sawRefusal = sawRefusal || refused;
            if (!split) {
                EXPECT_TRUE(refused);
                EXPECT_EQ(island->entities.getSize(), 40);
                EXPECT_EQ(island->agentTrack.getNumEntries(), agents);
                EXPECT_EQ(island->splitRequested, 1);
                hkpWorldOperationUtil::splitSimulationIsland(world, island);
                expectConsistent();
            }
            hkpSimulationIsland* kept = bodies[0]->getSimulationIsland();
            hkpSimulationIsland* left = bodies[39]->getSimulationIsland();
            ASSERT_NE(kept, left);
            EXPECT_EQ(kept->entities.getSize(), stay);
            EXPECT_EQ(left->entities.getSize(), c.leavers);
            EXPECT_EQ(kept->agentTrack.getNumEntries() + left->agentTrack.getNumEntries(), agents);
            EXPECT_EQ(first.island, kept);
            EXPECT_EQ(second.island, left);
            first.island->removeAction(&first);
            second.island->removeAction(&second);
            removeWithTheirAgents(bodies);
            if (!refused)
                break;
        }
        EXPECT_TRUE(sawRefusal);
    }
}

// A merge whose memory runs out at any of its requests keeps the islands apart as they were, with an Error naming
// it, or merges in full; an inactive island is woken only by a merge that happens.
TEST_F(WorldIslandsTest, AMergeRefusedMemoryAtAnyRequestKeepsTheIslandsApartOrMergesInFull) {
    bool sawRefusal = false;
    for (int grants = 0;; ++grants) {
        SCOPED_TRACE(grants);
        ASSERT_LT(grants, 1000);
        std::vector<hkpRigidBody*> awake = addBodies(12);
        std::vector<hkpRigidBody*> asleep;
        for (int i = 0; i < 9; ++i)
            asleep.push_back(addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE));
        mergeAll(awake);
        mergeAll(asleep);
        for (const auto* chain : {&awake, &asleep}) {
            for (size_t i = 0; i + 1 < chain->size(); ++i)
                join((*chain)[i], (*chain)[i + 1]);
        }
        hkpSimulationIsland* big = awake[0]->getSimulationIsland();
        hkpSimulationIsland* small = asleep[0]->getSimulationIsland();
        ASSERT_FALSE(small->isInActiveList);
        WorldIslandsTestAction first, second;
        first.entities = {awake[0]};
        second.entities = {asleep[0]};
        big->addAction(&first);
        small->addAction(&second);
        const size_t reportsBefore = reports().size();
        bool merged, refused;
        {
            GrantedThenRefusedMemory memory(grants);
            merged = hkpWorldOperationUtil::mergeIslands(world, big, small);
            refused = memory.refused();
        }
        sawRefusal = sawRefusal || refused;
        expectConsistent();
        if (merged) {
            EXPECT_EQ(big->entities.getSize(), 21);
            EXPECT_EQ(big->agentTrack.getNumEntries(), 19);
            EXPECT_EQ(second.island, big);
            EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
            EXPECT_TRUE(world->inactiveSimulationIslands.isEmpty());
        } else {
            EXPECT_TRUE(refused);
            EXPECT_EQ(big->entities.getSize(), 12);
            EXPECT_EQ(small->entities.getSize(), 9);
            EXPECT_EQ(big->agentTrack.getNumEntries(), 11);
            EXPECT_EQ(small->agentTrack.getNumEntries(), 8);
            EXPECT_EQ(second.island, small);
            EXPECT_FALSE(small->isInActiveList);
            ASSERT_GT(reports().size(), reportsBefore);
            EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
            EXPECT_NE(reports().back().text.find("mergeIslands"), std::string::npos);
        }
        first.island->removeAction(&first);
        second.island->removeAction(&second);
        removeWithTheirAgents(awake);
        removeWithTheirAgents(asleep);
        if (!refused)
            break;
    }
    EXPECT_TRUE(sawRefusal);
}

// An island that wakes or falls asleep moves between the world's two lists. When the list it goes to is full and
// cannot grow, it must stay listed where it was, not drop out of both (its bodies would never be stepped again),
// with an Error naming the call. A cleanup that meets the refusal keeps the island on the dirty list and ends; once
// memory is back the next step makes the move.
TEST_F(WorldIslandsTest, AnIslandWhoseNextListCannotGrowStaysInTheListItWasIn) {
    for (const bool waking : {true, false}) {
        SCOPED_TRACE(waking ? "waking" : "falling asleep");
        std::vector<hkpRigidBody*> bodies;
        const hkpEntityActivation full =
            waking ? HK_ENTITY_ACTIVATION_DO_ACTIVATE : HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE;
        hkArray<hkpSimulationIsland*>& target =
            waking ? world->activeSimulationIslands : world->inactiveSimulationIslands;
        // Fill the list it goes to up to its capacity, so that one more needs memory.
        do {
            bodies.push_back(addBody(hkpMotion::MOTION_SPHERE_INERTIA, full));
            ASSERT_LT(bodies.size(), 300u);
        } while (target.getSize() < target.getCapacity() || target.getSize() < 2);
        hkpRigidBody* moving = addBody(hkpMotion::MOTION_SPHERE_INERTIA, waking ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                                : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        hkpSimulationIsland* island = moving->getSimulationIsland();
        ASSERT_EQ(island->isInActiveList, waking ? 0 : 1);
        ASSERT_EQ(target.getSize(), target.getCapacity());
        const auto expectStayed = [&] {
            expectConsistent();
            EXPECT_EQ(island->isInActiveList, waking ? 0 : 1);
            const hkArray<hkpSimulationIsland*>& in =
                island->isInActiveList ? world->activeSimulationIslands : world->inactiveSimulationIslands;
            ASSERT_LT(int(island->storageIndex), in.getSize());
            EXPECT_EQ(in[int(island->storageIndex)], island);
            EXPECT_EQ(moving->getSimulationIsland(), island);
        };
        const std::string call = waking ? "activateIsland:" : "deactivateIsland:";
        // The refused array reports too; the call itself says so once.
        const auto namingCall = [&](size_t from) {
            return std::count_if(reports().begin() + long(from), reports().end(),
                                 [&](const auto& r) { return r.text.find(call) != std::string::npos; });
        };
        size_t reportsBefore = reports().size();
        {
            GrantedThenRefusedMemory memory(0);
            const bool moved = waking ? hkpWorldOperationUtil::activateIsland(world, island, false)
                                      : hkpWorldOperationUtil::deactivateIsland(world, island);
            EXPECT_FALSE(moved);
            EXPECT_TRUE(memory.refused());
        }
        expectStayed();
        EXPECT_EQ(namingCall(reportsBefore), 1);
        EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
        EXPECT_NE(reports().back().text.find(call), std::string::npos) << reports().back().text;

        // The same refusal met by a cleanup: the island keeps its wish and its place on the dirty list.
        if (waking)
            hkpWorldOperationUtil::markIslandActive(world, island);
        else
            hkpWorldOperationUtil::markIslandInactive(world, island);
        reportsBefore = reports().size();
        {
            GrantedThenRefusedMemory memory(0);
            hkpWorldOperationUtil::cleanupDirtyIslands(world);
        }
        expectStayed();
        EXPECT_EQ(island->wantsActive, waking ? 1 : 0);
        ASSERT_NE(island->dirtyListIndex, HK_ISLAND_NOT_LISTED);
        EXPECT_EQ(world->dirtySimulationIslands[int(island->dirtyListIndex)], island);
        EXPECT_EQ(namingCall(reportsBefore), 1);

        // Memory is back: the next step moves it, and a woken body falls.
        const hkVector4 before = moving->getTransform().getTranslation();
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
        expectConsistent();
        EXPECT_EQ(moving->getSimulationIsland()->isInActiveList, waking ? 1 : 0);
        EXPECT_EQ(moving->getSimulationIsland()->dirtyListIndex, HK_ISLAND_NOT_LISTED);
        if (waking) {
            ASSERT_EQ(HK_STEP_RESULT_SUCCESS, world->stepDeltaTime(1.0f / 60.0f));
            EXPECT_LT(moving->getTransform().getTranslation()(1), before(1));
        } else {
            EXPECT_EQ(moving->getTransform().getTranslation()(1), before(1));
        }
        bodies.push_back(moving);
        for (hkpRigidBody* b : bodies)
            world->removeEntity(b);
    }
}

// A body for which no island can be had is not added: the caller gets null and an Error naming the call, and the
// body is as it was, to be added once memory is back. A batch leaves out the bodies it cannot place, and no other.
TEST_F(WorldIslandsTest, ABodyThatCannotHaveAnIslandIsNotAddedAndSaysSo) {
    const hkUint32 uidBefore = world->lastEntityUid;
    hkpRigidBodyCinfo info;
    info.shape = sphere;
    hkpRigidBody* body = new hkpRigidBody(info);
    hkpRigidBody* batch[3] = {new hkpRigidBody(info), new hkpRigidBody(info), new hkpRigidBody(info)};
    {
        StarvedScratchMemory starved;
        const size_t reportsBefore = reports().size();
        EXPECT_EQ(world->addEntity(body), nullptr);
        EXPECT_EQ(body->getWorld(), nullptr);
        EXPECT_EQ(body->getSimulationIsland(), nullptr);
        EXPECT_EQ(body->getReferenceCount(), 1);
        ASSERT_GT(reports().size(), reportsBefore);
        EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
        EXPECT_NE(reports().back().text.find("addEntity"), std::string::npos);

        world->addEntityBatch(reinterpret_cast<hkpEntity* const*>(batch), 3, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        for (hkpRigidBody* b : batch) {
            EXPECT_EQ(b->getWorld(), nullptr);
            EXPECT_EQ(b->getReferenceCount(), 1);
        }
        EXPECT_NE(reports().back().text.find("addEntityBatch"), std::string::npos);
    }
    EXPECT_EQ(world->lastEntityUid, uidBefore);
    EXPECT_TRUE(world->activeSimulationIslands.isEmpty());
    expectConsistent();
    EXPECT_EQ(world->addEntity(body), body);
    world->addEntityBatch(reinterpret_cast<hkpEntity* const*>(batch), 3, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    for (hkpRigidBody* b : batch)
        EXPECT_EQ(b->getWorld(), world);
    expectConsistent();
    for (hkpRigidBody* b : {body, batch[0], batch[1], batch[2]})
        world->removeEntity(b);

    // Refused at each request in turn, a batch with a fixed body adds each body whole or not at all.
    batch[2]->setMotionType(hkpMotion::MOTION_FIXED);
    for (int grants = 0;; ++grants) {
        SCOPED_TRACE(grants);
        ASSERT_LT(grants, 1000);
        bool refused;
        {
            GrantedThenRefusedMemory memory(grants);
            world->addEntityBatch(reinterpret_cast<hkpEntity* const*>(batch), 3, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
            refused = memory.refused();
        }
        expectConsistent();
        for (hkpRigidBody* b : batch) {
            if (b->getWorld()) {
                EXPECT_EQ(b->getWorld(), world);
                hkpSimulationIsland* island = b->getSimulationIsland();
                ASSERT_NE(island, nullptr);
                EXPECT_EQ(island->entities[b->storageIndex], b);
                world->removeEntity(b);
            } else {
                EXPECT_TRUE(refused);
                EXPECT_EQ(b->getSimulationIsland(), nullptr);
            }
            EXPECT_EQ(b->getReferenceCount(), 1);
        }
        if (!refused)
            break;
    }
    for (hkpRigidBody* b : {body, batch[0], batch[1], batch[2]})
        b->removeReference();
}

// A body changing between fixed and moving hands its agents to other islands' tracks. Without memory for them the
// change is not made, with an Error naming the call, and every agent stays where it was; once memory is back it is.
TEST_F(WorldIslandsTest, AMotionTypeChangeWithoutMemoryForItsAgentsIsNotMade) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    std::vector<hkpRigidBody*> bodies = addBodies(12);
    mergeAll(bodies);
    for (int i = 0; i + 1 < 12; ++i) {
        join(bodies[i], bodies[i + 1]);
        join(floor, bodies[i]);
    }
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    const int agents = island->agentTrack.getNumEntries();
    hkpRigidBody* changing = bodies[5];
    {
        StarvedScratchMemory starved;
        const size_t reportsBefore = reports().size();
        changing->setMotionType(hkpMotion::MOTION_FIXED);
        ASSERT_GT(reports().size(), reportsBefore);
        EXPECT_EQ(reports().back().kind, hkError::MESSAGE_ERROR);
        EXPECT_NE(reports().back().text.find("setMotionType"), std::string::npos);
    }
    EXPECT_EQ(changing->getMotion()->type, hkpMotion::MOTION_SPHERE_INERTIA);
    EXPECT_EQ(changing->getSimulationIsland(), island);
    EXPECT_EQ(island->entities.getSize(), 12);
    EXPECT_EQ(island->agentTrack.getNumEntries(), agents);
    expectConsistent();

    // The filter check that follows a change may drop pairs; what stays is filed where it belongs.
    changing->setMotionType(hkpMotion::MOTION_FIXED);
    EXPECT_EQ(changing->getSimulationIsland(), world->fixedIsland);
    expectConsistent();
}

TEST_F(WorldIslandsTest, SplitsMoveAgentsOneByOneForFewLeaversAndRebuildTheTrackForMany) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    struct Case {
        int leavers;
        bool rebuilt;
    } cases[] = {{1, false}, {10, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leavers);
        std::vector<hkpRigidBody*> bodies = addBodies(20);
        mergeAll(bodies);
        hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
        const int stay = 20 - c.leavers;
        // The leavers' agents go first on the track: the one leaver rests on the floor, ten leavers form a chain.
        if (c.leavers == 1)
            join(floor, bodies[stay]);
        for (int i = stay; i + 1 < 20; ++i)
            join(bodies[i], bodies[i + 1]);
        std::vector<int> stayers;
        for (int i = 0; i + 1 < stay; ++i)
            stayers.push_back(serialOf(join(bodies[i], bodies[i + 1])));
        island->splitRequested = 1;
        hkpStepInfo step = world->stepInfo;
        world->maintenanceMgr->performMaintenance(world, step);

        EXPECT_EQ(bodies[0]->getSimulationIsland(), island);
        EXPECT_EQ(island->entities.getSize(), stay);
        EXPECT_EQ(island->splitRequested, 0);
        hkpSimulationIsland* split = bodies[stay]->getSimulationIsland();
        ASSERT_NE(split, island);
        EXPECT_EQ(split->entities.getSize(), c.leavers);
        EXPECT_EQ(split->agentTrack.getNumEntries(), c.leavers == 1 ? 1 : c.leavers - 1);
        // A rebuild deals the entries out in track order; moving one by one refills its slot from the end.
        std::vector<int> kept = serials(island);
        if (!c.rebuilt)
            std::rotate(stayers.begin(), stayers.end() - 1, stayers.end());
        EXPECT_EQ(kept, stayers);
        expectConsistent();
    }
}

TEST_F(WorldIslandsTest, ASplitHandsEachActionToTheIslandOfItsFirstMovingEntity) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    std::vector<hkpRigidBody*> bodies = addBodies(4);
    mergeAll(bodies);
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    join(bodies[0], bodies[1]);
    WorldIslandsTestAction toSecond, toFloor, toNothing, joining;
    toSecond.entities = {floor, bodies[2]};
    toFloor.entities = {floor};
    joining.entities = {bodies[3], floor, bodies[2]};
    for (WorldIslandsTestAction* a : {&toSecond, &toFloor, &toNothing, &joining})
        island->addAction(a);
    island->splitRequested = 1;
    hkpWorldOperationUtil::splitSimulationIslands(world);

    ASSERT_EQ(world->activeSimulationIslands.getSize(), 2);
    hkpSimulationIsland* other = bodies[2]->getSimulationIsland();
    EXPECT_EQ(bodies[3]->getSimulationIsland(), other);
    EXPECT_EQ(toSecond.island, other);
    EXPECT_EQ(joining.island, other);
    EXPECT_EQ(toFloor.island, world->fixedIsland);
    EXPECT_EQ(toNothing.island, island);
    expectConsistent();
    for (WorldIslandsTestAction* a : {&toSecond, &toFloor, &toNothing, &joining})
        a->island->removeAction(a);
}

// A constraint that leaves with its master entity takes its solver figures to the new island; its own record
// keeps them as they were rather than counting them a second time.
TEST_F(WorldIslandsTest, ASplitMovesAConstraintsFiguresOnceAndKeepsItsRecord) {
    hkpRigidBody* floor = addBody(hkpMotion::MOTION_FIXED);
    std::vector<hkpRigidBody*> bodies = addBodies(2);
    mergeAll(bodies);
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    hkpConstraintInstance instance(hkpConstraintInstance::PRIORITY_PSI);
    hkpConstraintInternal record = {};
    record.constraint = &instance;
    record.entities[0] = bodies[1];
    record.entities[1] = floor;
    record.sizeOfSchemas = 48;
    record.numSolverResults = 2;
    record.numSolverElemTemps = 3;
    bodies[1]->constraintsMaster.pushBack(record);
    instance.owner = island;
    island->numConstraints = 1;
    island->constraintInfo = {48, 48, 2, 3};

    hkpWorldOperationUtil::splitSimulationIsland(world, island);
    hkpSimulationIsland* moved = bodies[1]->getSimulationIsland();
    ASSERT_NE(moved, island);
    EXPECT_EQ(instance.owner, moved);
    EXPECT_EQ(moved->numConstraints, 1);
    EXPECT_EQ(island->numConstraints, 0);
    EXPECT_EQ(moved->constraintInfo.sizeOfSchemas, 48);
    EXPECT_EQ(moved->constraintInfo.numSolverElemTemps, 3);
    EXPECT_EQ(island->constraintInfo.sizeOfSchemas, 0);
    const hkpConstraintInternal& kept = bodies[1]->getConstraintMasters()[0];
    EXPECT_EQ(kept.sizeOfSchemas, 48);
    EXPECT_EQ(kept.numSolverResults, 2);
    EXPECT_EQ(kept.numSolverElemTemps, 3);
    bodies[1]->constraintsMaster.clear();
}

TEST_F(WorldIslandsTest, ASparseIslandSplitsOffItsSleepingGroupsOnlyWhenDeactivationIsWanted) {
    for (bool wantDeactivation : {true, false}) {
        SCOPED_TRACE(wantDeactivation);
        world->wantDeactivation = wantDeactivation;
        std::vector<hkpRigidBody*> bodies = addBodies(6);
        mergeAll(bodies);
        hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
        // Groups {0, 1} moving, {2, 3} asleep, {4} moving, {5} asleep.
        join(bodies[0], bodies[1]);
        join(bodies[2], bodies[3]);
        for (int i : {2, 3, 5})
            makeSleepy(bodies[i]);
        island->sparse = 1;
        island->splitRequested = 1;
        const int before = world->activeSimulationIslands.getSize();
        hkpWorldOperationUtil::splitSimulationIslands(world);
        if (!wantDeactivation) {
            EXPECT_EQ(world->activeSimulationIslands.getSize(), before);
            EXPECT_EQ(island->entities.getSize(), 6);
            continue;
        }
        EXPECT_EQ(world->activeSimulationIslands.getSize(), before + 2);
        EXPECT_EQ(bodies[4]->getSimulationIsland(), bodies[0]->getSimulationIsland());
        EXPECT_EQ(bodies[0]->getSimulationIsland()->sparse, 1);
        EXPECT_EQ(bodies[3]->getSimulationIsland(), bodies[2]->getSimulationIsland());
        EXPECT_EQ(bodies[2]->getSimulationIsland()->sparse, 0);
        EXPECT_EQ(bodies[5]->getSimulationIsland()->entities.getSize(), 1);
        EXPECT_NE(bodies[5]->getSimulationIsland(), bodies[2]->getSimulationIsland());
        expectConsistent();
    }
}

TEST_F(WorldIslandsTest, AConnectedIslandOnlyLosesItsSparseFlagWhenSplit) {
    std::vector<hkpRigidBody*> bodies = addBodies(2);
    mergeAll(bodies);
    join(bodies[0], bodies[1]);
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    island->sparse = 1;
    hkpWorldOperationUtil::splitSimulationIsland(world, island);
    EXPECT_EQ(island->sparse, 0);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
}

TEST_F(WorldIslandsTest, TheDirtyListDeactivatesSlowIslandsAndKeepsFastOnesAwake) {
    struct Case {
        float speed;
        bool sleeps;
    } cases[] = {{0.0f, true}, {5.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        hkpRigidBody* body = addBody();
        body->getMotion()->setLinearVelocity(hkVector4(c.speed, 0.0f, 0.0f));
        hkpSimulationIsland* island = body->getSimulationIsland();
        hkpWorldOperationUtil::markIslandInactive(world, island);
        hkpWorldOperationUtil::cleanupDirtyIslands(world);
        EXPECT_EQ(island->isInActiveList, c.sleeps ? 0 : 1);
        EXPECT_EQ(island->wantsActive, c.sleeps ? 0 : 1);
        EXPECT_TRUE(world->dirtySimulationIslands.isEmpty());
        if (c.sleeps) {
            EXPECT_EQ(island->deactivationTime, world->stepInfo.startTime);
            hkpWorldOperationUtil::markIslandActive(world, island);
            hkpWorldOperationUtil::cleanupDirtyIslands(world);
            EXPECT_EQ(island->isInActiveList, 1);
        }
        expectConsistent();
    }
}

TEST_F(WorldIslandsTest, TheDirtyListCompactsActionsAndRunsInFirstEntityUidOrder) {
    std::vector<hkpRigidBody*> bodies = addBodies(3);
    WorldIslandsTestAction a, b;
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    island->addAction(&a);
    island->addAction(&b);
    island->removeAction(&a);
    world->dirtySimulationIslands.pushBack(nullptr);
    // Marked in reverse uid order; they must come out sorted, highest uid handled first.
    for (int i = 2; i >= 0; --i)
        hkpWorldOperationUtil::markIslandInactive(world, bodies[i]->getSimulationIsland());
    hkpWorldOperationUtil::markIslandActive(world, island);
    hkpWorldOperationUtil::cleanupDirtyIslands(world);
    ASSERT_EQ(island->actions.getSize(), 1);
    EXPECT_EQ(island->actions[0], &b);
    EXPECT_EQ(island->actionsNeedCompaction, 0);
    // The islands of uid 2 and 3 went to sleep in that order: 3 first, then 2, so 3 sits at index 0.
    ASSERT_EQ(world->inactiveSimulationIslands.getSize(), 2);
    EXPECT_EQ(world->inactiveSimulationIslands[0], bodies[2]->getSimulationIsland());
    EXPECT_EQ(world->inactiveSimulationIslands[1], bodies[1]->getSimulationIsland());
    expectConsistent();
    island->removeAction(&b);
}

TEST_F(WorldIslandsTest, ActivatingARegionWakesExactlyTheEntitiesWhoseBoxesMeetIt) {
    std::vector<hkpRigidBody*> bodies;
    for (float x : {0.0f, 10.0f, 20.0f})
        bodies.push_back(
            addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE, hkVector4(x, 0.0f, 0.0f)));
    hkpRigidBody* floor =
        addBody(hkpMotion::MOTION_FIXED, HK_ENTITY_ACTIVATION_DO_ACTIVATE, hkVector4(10.0f, 0.0f, 0.0f));
    const hkAabb region(hkVector4(9.0f, -1.0f, -1.0f), hkVector4(21.0f, 1.0f, 1.0f));

    // While the world is locked the request waits, with its own copy of the box.
    world->lockCriticalOperations();
    {
        hkAabb temporary = region;
        world->activateRegion(temporary);
        temporary = hkAabb(hkVector4(-100.0f, -100.0f, -100.0f), hkVector4(-99.0f, -99.0f, -99.0f));
    }
    for (hkpRigidBody* b : bodies)
        EXPECT_EQ(b->getSimulationIsland()->wantsActive, 0);
    world->unlockAndAttemptToExecutePendingOperations();

    EXPECT_EQ(bodies[0]->getSimulationIsland()->wantsActive, 0);
    EXPECT_EQ(bodies[1]->getSimulationIsland()->wantsActive, 1);
    EXPECT_EQ(bodies[2]->getSimulationIsland()->wantsActive, 1);
    EXPECT_EQ(floor->getSimulationIsland(), world->fixedIsland);
    hkpWorldOperationUtil::cleanupDirtyIslands(world);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 2);
    EXPECT_EQ(world->inactiveSimulationIslands.getSize(), 1);
    expectConsistent();
}

} // namespace

namespace {

class WorldIslandsJointData : public hkpConstraintData {
public:
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_BALLANDSOCKET; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& out) const override { out.sizeOfRuntime = 8; }
    void getConstraintInfo(hkpConstraintInfo& out) const override {
        out.sizeOfSchemas = 32;
        out.numSolverResults = 1;
        out.numSolverElemTemps = 1;
    }
};

class WorldIslandsLinksTest : public WorldIslandsTest {
protected:
    void bind(hkpConstraintInstance& c, hkpEntity* a, hkpEntity* b) {
        c.data = &m_jointData;
        c.entities[0] = a;
        c.entities[1] = b;
    }
    static void unbind(hkpConstraintInstance& c) {
        c.data = nullptr;
        c.entities[0] = c.entities[1] = nullptr;
    }
    // Every listed island counts exactly the master records of its entities.
    void expectConstraintTotals() {
        for (auto* list : {&world->activeSimulationIslands, &world->inactiveSimulationIslands}) {
            for (hkpSimulationIsland* island : *list) {
                int records = 0;
                int schemas = 0;
                for (hkpEntity* e : island->entities) {
                    for (const hkpConstraintInternal& c : e->getConstraintMasters()) {
                        EXPECT_EQ(c.constraint->owner, island);
                        ++records;
                        schemas += c.sizeOfSchemas;
                    }
                }
                EXPECT_EQ(island->numConstraints, records);
                EXPECT_EQ(island->constraintInfo.sizeOfSchemas, schemas);
            }
        }
    }
    WorldIslandsJointData m_jointData;
};

// Links of every kind hold an island together on their own; once the only link goes, the split separates it.
TEST_F(WorldIslandsLinksTest, AConstraintOrAnActionAloneKeepsAnIslandTogetherUntilItGoes) {
    std::vector<hkpRigidBody*> bodies = addBodies(3);
    mergeAll(bodies);
    hkpSimulationIsland* island = bodies[0]->getSimulationIsland();
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI);
    bind(joint, bodies[0], bodies[1]);
    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    WorldIslandsTestAction action;
    action.entities = {bodies[2], bodies[1]};
    island->addAction(&action);

    hkpWorldOperationUtil::splitSimulationIsland(world, island);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 1);
    EXPECT_EQ(island->entities.getSize(), 3);
    expectConsistent();
    expectConstraintTotals();

    island->removeAction(&action);
    hkpWorldOperationUtil::cleanupDirtyIslands(world);
    hkpWorldOperationUtil::splitSimulationIslands(world);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 2);
    EXPECT_EQ(bodies[0]->getSimulationIsland(), bodies[1]->getSimulationIsland());
    EXPECT_NE(bodies[2]->getSimulationIsland(), bodies[1]->getSimulationIsland());
    expectConsistent();
    expectConstraintTotals();

    hkpRemoveConstraintImmediately(world, &joint);
    hkpWorldOperationUtil::splitSimulationIslands(world);
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 3);
    expectConsistent();
    expectConstraintTotals();
    unbind(joint);
}

// Islands removed from the middle of the lists leave no stale index behind for the islands made after them.
TEST_F(WorldIslandsLinksTest, IslandSlotsFreedInTheMiddleAreReusedWithEveryIndexIntact) {
    std::vector<hkpRigidBody*> bodies = addBodies(6);
    hkpRigidBody* sleeper = addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    hkpWorldOperationUtil::markIslandInactive(world, bodies[2]->getSimulationIsland());
    hkpWorldOperationUtil::markIslandActive(world, sleeper->getSimulationIsland());
    world->removeEntity(bodies[2]);
    world->removeEntity(bodies[3]);
    world->removeEntity(sleeper);
    expectConsistent();
    hkpWorldOperationUtil::cleanupDirtyIslands(world);
    EXPECT_TRUE(world->dirtySimulationIslands.isEmpty());
    std::vector<hkpRigidBody*> more = addBodies(3);
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI);
    bind(joint, more[2], bodies[1]);
    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    hkpMergeIslandsOfEntities(world, more[0], bodies[5]);
    expectConsistent();
    expectConstraintTotals();
    EXPECT_EQ(world->activeSimulationIslands.getSize(), 5);
    hkpRemoveConstraintImmediately(world, &joint);
    hkpWorldOperationUtil::splitSimulationIslands(world);
    expectConsistent();
    expectConstraintTotals();
    unbind(joint);
}

TEST_F(WorldIslandsLinksTest, ActivatingARegionThatMeetsNothingWakesNothing) {
    hkpRigidBody* a = addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const hkAabb regions[] = {
        hkAabb(hkVector4(50.0f, 50.0f, 50.0f), hkVector4(50.0f, 50.0f, 50.0f)),
        hkAabb(hkVector4(5.0f, 5.0f, 5.0f), hkVector4(6.0f, 6.0f, 6.0f)),
        hkAabb(hkVector4(1.0f, 1.0f, 1.0f), hkVector4(-1.0f, -1.0f, -1.0f)),
        hkAabb(hkVector4(nan, nan, nan), hkVector4(nan, nan, nan)),
        hkAabb(hkVector4(inf, inf, inf), hkVector4(inf, inf, inf)),
    };
    for (const hkAabb& region : regions) {
        world->activateRegion(region);
        EXPECT_EQ(a->getSimulationIsland()->wantsActive, 0);
    }
    // A sleeping pair held by a constraint wakes as one.
    hkpRigidBody* b =
        addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE, hkVector4(30.0f, 0.0f, 0.0f));
    hkpConstraintInstance joint(hkpConstraintInstance::PRIORITY_PSI);
    bind(joint, a, b);
    hkpWorldOperationUtil::addConstraintImmediately(world, &joint);
    ASSERT_EQ(a->getSimulationIsland(), b->getSimulationIsland());
    ASSERT_EQ(a->getSimulationIsland()->isInActiveList, 0);
    world->activateRegion(hkAabb(hkVector4(29.0f, -1.0f, -1.0f), hkVector4(31.0f, 1.0f, 1.0f)));
    hkpWorldOperationUtil::cleanupDirtyIslands(world);
    EXPECT_EQ(a->getSimulationIsland()->isInActiveList, 1);
    expectConsistent();
    expectConstraintTotals();
    hkpRemoveConstraintImmediately(world, &joint);
    unbind(joint);
}

// A cleanup that meets a refused move keeps the island for the next one; the islands after it in that cleanup still
// move in order of first-entity uid, highest first, as they would have without the refusal.
TEST_F(WorldIslandsTest, ARefusedMoveLeavesTheRestOfTheCleanupInUidOrder) {
    std::vector<hkpRigidBody*> bodies;
    hkArray<hkpSimulationIsland*>& active = world->activeSimulationIslands;
    do {
        bodies.push_back(addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_ACTIVATE));
    } while (active.getSize() < active.getCapacity() || active.getSize() < 4);
    // The newest body has the highest uid: its island is taken first and cannot wake into the full active list.
    hkpRigidBody* sleeper = addBody(hkpMotion::MOTION_SPHERE_INERTIA, HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
    ASSERT_EQ(world->inactiveSimulationIslands.reserve(16), HK_SUCCESS);
    hkpWorldOperationUtil::markIslandActive(world, sleeper->getSimulationIsland());
    for (int i = 0; i < 3; ++i) {
        makeSleepy(bodies[i]);
        hkpWorldOperationUtil::markIslandInactive(world, bodies[i]->getSimulationIsland());
    }
    {
        GrantedThenRefusedMemory memory(0);
        hkpWorldOperationUtil::cleanupDirtyIslands(world);
    }
    expectConsistent();
    const hkArray<hkpSimulationIsland*>& inactive = world->inactiveSimulationIslands;
    ASSERT_EQ(inactive.getSize(), 4);
    EXPECT_EQ(inactive[0], sleeper->getSimulationIsland());
    for (int i = 2; i < 4; ++i)
        EXPECT_GT(inactive[i - 1]->entities[0]->uid, inactive[i]->entities[0]->uid) << i;
    bodies.push_back(sleeper);
    for (hkpRigidBody* b : bodies)
        world->removeEntity(b);
}

} // namespace
