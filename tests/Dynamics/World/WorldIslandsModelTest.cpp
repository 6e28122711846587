// Random island work checked against a plain graph of who touches whom: after every operation the world's lists,
// indices and agent placement hold, islands are never less joined than the contacts between moving bodies, and once
// split checks have run every island is exactly one connected group. Bodies turn fixed and dynamic again on the way.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Dynamics/World/Maintenance/hkpWorldMaintenanceMgr.h"
#include "Dynamics/World/Util/hkpWorldAgentUtil.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "support/IslandWorldTestContext.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

constexpr int ISLANDS_MODEL_BODIES = 60;
// Stands for the floor wherever a body index is expected. It lies outside the slot range 0 to 59
// and differs from the -2 that means no body was found.
constexpr int ISLANDS_MODEL_FLOOR = -1;

// Accepts exactly the pairs the model connected, so a filter update keeps the model's agents and makes no others.
class IslandsModelEdgeFilter : public hkpNullCollisionFilter {
public:
    using hkpNullCollisionFilter::isCollisionEnabled;
    // The pair is ordered by address before the lookup, so the answer is the same whichever
    // collidable comes first. collidablePair has to order its pairs in the same way, or nothing
    // would match.
    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override {
        return accepted.count({std::min(&a, &b), std::max(&a, &b)}) != 0;
    }
    // Holds bare addresses, so a pair must be taken out before either body goes; removeBody sees
    // to that by disconnecting first.
    std::set<std::pair<const hkpCollidable*, const hkpCollidable*>> accepted;
};

class WorldIslandsModelTest : public IslandWorldTestContext {
protected:
    void SetUp() override {
        IslandWorldTestContext::SetUp();
        filter = new IslandsModelEdgeFilter();
        world->setCollisionFilter(filter, false);
        // Drops the creating reference, which leaves the world as owner. The fixture's own pointer
        // is only borrowed and is good for as long as the world keeps the filter.
        filter->removeReference();
        floor = addBody(hkpMotion::MOTION_FIXED, HK_ENTITY_ACTIVATION_DO_ACTIVATE);
    }
    void TearDown() override {
        // Agents between two fixed bodies live in the fixed island, which the context does not clear.
        while (!edges.empty())
            disconnect(edges.begin()->first, edges.begin()->second);
        IslandWorldTestContext::TearDown();
    }
    // Reads the motion type afresh at each call, because bodies change type during the run and the
    // meaning of an existing edge changes with them.
    bool isFixed(int index) { return bodyAt(index)->getMotion()->type == hkpMotion::MOTION_FIXED; }
    // Only moving bodies join each other into one island.
    bool joins(const std::pair<int, int>& e) { return !isFixed(e.first) && !isFixed(e.second); }
    hkpRigidBody* bodyAt(int index) { return index == ISLANDS_MODEL_FLOOR ? floor : slots[index]; }
    // Makes the agent directly instead of waiting for the broad phase, then records the edge for
    // the model and the pair for the filter. Both bodies must be live, not both fixed, and not yet
    // connected; the caller checks this.
    void connect(int a, int b) {
        hkpWorldAgentUtil::addAgent(bodyAt(a)->getCollidableRw(), bodyAt(b)->getCollidableRw(), *world->collisionInput);
        edges.insert(key(a, b));
        filter->accepted.insert(collidablePair(a, b));
    }
    void disconnect(int a, int b) {
        hkpAgentNnEntry* entry = hkpAgentNnMachineFindAgent(bodyAt(a)->getCollidableRw(), bodyAt(b)->getCollidableRw());
        // Forgotten first, so that a missing agent cannot keep the teardown's loop going.
        edges.erase(key(a, b));
        filter->accepted.erase(collidablePair(a, b));
        // A failed assertion leaves only this function, so removeAgent never receives null, and
        // the test loop notices the failure after the step.
        ASSERT_NE(entry, nullptr);
        hkpWorldAgentUtil::removeAgent(entry);
    }
    std::pair<const hkpCollidable*, const hkpCollidable*> collidablePair(int a, int b) {
        const hkpCollidable* ca = bodyAt(a)->getCollidable();
        const hkpCollidable* cb = bodyAt(b)->getCollidable();
        return {std::min(ca, cb), std::max(ca, cb)};
    }
    // Two fixed bodies keep no agent: a body made fixed loses the one it had with a fixed partner.
    void forgetFixedPairsOf(int index) {
        // The matches are gathered first because erasing from the set while walking it would
        // invalidate the iterator.
        std::vector<std::pair<int, int>> fixedPairs;
        for (const auto& e : edges)
            if ((e.first == index || e.second == index) && isFixed(e.first) && isFixed(e.second))
                fixedPairs.push_back(e);
        for (const auto& e : fixedPairs) {
            // The model does not remove this agent itself: the change of motion type must already
            // have done so, and only then is the edge forgotten.
            EXPECT_EQ(hkpAgentNnMachineFindAgent(bodyAt(e.first)->getCollidable(), bodyAt(e.second)->getCollidable()),
                      nullptr);
            edges.erase(e);
            filter->accepted.erase(collidablePair(e.first, e.second));
        }
    }
    void removeBody(int index) {
        std::vector<std::pair<int, int>> touching;
        for (const auto& e : edges)
            if (e.first == index || e.second == index)
                touching.push_back(e);
        // Works on the copy made above, since disconnect erases from edges. The slot must still be
        // filled here because disconnect finds the body through it.
        for (const auto& e : touching)
            disconnect(e.first, e.second);
        world->removeEntity(slots[index]);
        slots[index] = nullptr;
    }
    // Puts the smaller index first, so (7, 3) and (3, 7) are one edge, and an edge to the floor
    // starts with -1.
    static std::pair<int, int> key(int a, int b) { return a < b ? std::make_pair(a, b) : std::make_pair(b, a); }

    // Checks the world against itself and against the model without changing either. An ASSERT
    // here ends only this function, so callers that must stop have to ask for HasFatalFailure.
    void expectInvariants() {
        std::set<hkpEntity*> seen;
        for (int active = 0; active < 2; ++active) {
            const auto& list = active ? world->activeSimulationIslands : world->inactiveSimulationIslands;
            for (int i = 0; i < list.getSize(); ++i) {
                hkpSimulationIsland* island = list[i];
                ASSERT_EQ(island->storageIndex, i);
                ASSERT_EQ(island->isInActiveList, active);
                ASSERT_FALSE(island->entities.isEmpty());
                // The model adds no constraints, so merges and splits must leave these figures at
                // zero.
                ASSERT_EQ(island->numConstraints, 0);
                ASSERT_EQ(island->constraintInfo.sizeOfSchemas, 0);
                // An island may want to be in the other list for a while, but then it has to be on
                // the dirty list, or no cleanup would ever move it.
                if (island->wantsActive != island->isInActiveList) {
                    ASSERT_NE(island->dirtyListIndex, HK_ISLAND_NOT_LISTED);
                }
                for (int j = 0; j < island->entities.getSize(); ++j) {
                    ASSERT_EQ(island->entities[j]->storageIndex, j);
                    ASSERT_EQ(island->entities[j]->getSimulationIsland(), island);
                    seen.insert(island->entities[j]);
                }
                // An agent is filed with the island of its moving body, or the shared one when
                // both move. Checking this for each entry catches agents left behind by a merge, a
                // split or a change of motion type.
                hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* entry) {
                    hkpSimulationIsland* expected = hkpWorldAgentUtil::pickNonFixedIsland(
                        hkpWorldAgentUtil::getOwnerEntity(entry->collidableA)->getSimulationIsland(),
                        hkpWorldAgentUtil::getOwnerEntity(entry->collidableB)->getSimulationIsland());
                    EXPECT_EQ(expected, island);
                });
            }
        }
        const auto& dirty = world->dirtySimulationIslands;
        for (int i = 0; i < dirty.getSize(); ++i) {
            // Null entries are allowed: an island destroyed while it was listed leaves its slot
            // empty until the next cleanup.
            if (dirty[i]) {
                ASSERT_EQ(dirty[i]->dirtyListIndex, i);
            }
        }
        // An agent may stay here only while both of its bodies are fixed, so a body that starts
        // moving again must have taken its agents out of this track.
        hkpAgentNnMachineForEachEntry(world->fixedIsland->agentTrack, [&](hkpAgentNnEntry* entry) {
            EXPECT_EQ(hkpWorldAgentUtil::getOwnerEntity(entry->collidableA)->getMotion()->type,
                      hkpMotion::MOTION_FIXED);
            EXPECT_EQ(hkpWorldAgentUtil::getOwnerEntity(entry->collidableB)->getMotion()->type,
                      hkpMotion::MOTION_FIXED);
        });
        int live = 0;
        for (int i = 0; i < ISLANDS_MODEL_BODIES; ++i) {
            if (!slots[i])
                continue;
            if (isFixed(i)) {
                // Fixed bodies belong to the one fixed island, which is not in either list, so
                // they are left out of the live count.
                ASSERT_EQ(slots[i]->getSimulationIsland(), world->fixedIsland);
                continue;
            }
            ++live;
            ASSERT_TRUE(seen.count(slots[i]));
        }
        // Each live moving body was found above, so equal counts also rule out strangers, such as
        // a removed body still listed in some island.
        ASSERT_EQ(static_cast<int>(seen.size()), live);
        // Contacts between moving bodies always share an island.
        for (const auto& e : edges) {
            // Tested in one direction only: bodies without a contact may still share an island
            // until a split check has run.
            if (joins(e)) {
                ASSERT_EQ(bodyAt(e.first)->getSimulationIsland(), bodyAt(e.second)->getSimulationIsland());
            }
        }
    }

    // Wakes everything, runs the split checks and compares each island with the graph's connected groups.
    void expectIslandsAreConnectedGroups() {
        for (hkpRigidBody* b : slots)
            if (b)
                b->activate();
        // Carries out the pending wakes first, so that the woken islands are in the active list
        // when maintenance runs its split checks.
        hkpWorldOperationUtil::cleanupDirtyIslands(world);
        hkpStepInfo step = world->stepInfo;
        world->maintenanceMgr->performMaintenance(world, step);
        expectInvariants();
        // A small union-find over slot indices in which a root is its own parent. The floor gets
        // no entry and needs none, as joins turns down each edge that touches it.
        std::map<int, int> parent;
        auto find = [&](int x) {
            while (parent[x] != x)
                x = parent[x];
            return x;
        };
        for (int i = 0; i < ISLANDS_MODEL_BODIES; ++i)
            if (slots[i])
                parent[i] = i;
        for (const auto& e : edges) {
            // Hangs one root under the other. Edges (1, 2) and (2, 3) give parent[1] = 2 and then
            // parent[2] = 3, so find(1) is 3. If both ends already share a root, the root is
            // assigned to itself and nothing changes.
            if (joins(e))
                parent[find(e.first)] = find(e.second);
        }
        // Two maps are needed to prove a one-to-one match: the first catches a group that was torn
        // apart, the second an island that was never split.
        std::map<int, hkpSimulationIsland*> islandOfGroup;
        std::map<hkpSimulationIsland*, int> groupOfIsland;
        for (int i = 0; i < ISLANDS_MODEL_BODIES; ++i) {
            if (!slots[i] || isFixed(i))
                continue;
            const int g = find(i);
            hkpSimulationIsland* island = slots[i]->getSimulationIsland();
            // emplace keeps an existing entry, so it->second is the island of the group's first
            // body, and each later body is compared with that one.
            auto [it, fresh] = islandOfGroup.emplace(g, island);
            EXPECT_EQ(it->second, island) << "a group spread over two islands";
            auto [jt, freshIsland] = groupOfIsland.emplace(island, g);
            EXPECT_EQ(jt->second, g) << "an island holding two groups";
        }
    }

    IslandsModelEdgeFilter* filter = nullptr;
    hkpRigidBody* floor = nullptr;
    // A null slot is free. Slots are reused, so an index may stand for different bodies in the
    // course of a run.
    hkpRigidBody* slots[ISLANDS_MODEL_BODIES] = {};
    // Ordered by index and not by address, so that picking an edge by its position gives the same
    // edge in each run with the same seed.
    std::set<std::pair<int, int>> edges;
};

TEST_F(WorldIslandsModelTest, RandomWorkKeepsIslandsEqualToTheContactGraph) {
    // The fixed seed and the plain remainder in pick make the sequence of draws repeatable, so a
    // failing step number can be reached again.
    std::mt19937 random(2026);
    // n must be above zero, as it is a divisor; callers that pick from a container check first
    // that it is not empty.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto liveBody = [&]() {
        // Draws slots until it hits a filled one. After 200 misses it gives up with -2, which can
        // happen with few bodies as well as with none, so callers must test the result.
        for (int tries = 0; tries < 200; ++tries) {
            const int i = pick(ISLANDS_MODEL_BODIES);
            if (slots[i])
                return i;
        }
        return -2;
    };
    for (int step = 0; step < 1000; ++step) {
        SCOPED_TRACE(step);
        // The draw sets the mix per hundred steps: about 20 adds, 8 removals, 27 connects, 20
        // disconnects, 10 sleeps or wakes, 5 cleanups, 6 motion changes and 4 maintenance runs.
        const int op = pick(100);
        if (op < 20) {
            const int i = pick(ISLANDS_MODEL_BODIES);
            // When the slot is taken the step does nothing, which caps the world at 60 bodies
            // besides the floor. One new body in four starts asleep, so later contacts also join
            // active and inactive islands.
            if (!slots[i])
                slots[i] = addBody(hkpMotion::MOTION_SPHERE_INERTIA, pick(4) == 0 ? HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE
                                                                                  : HK_ENTITY_ACTIVATION_DO_ACTIVATE);
        } else if (op < 28) {
            const int i = liveBody();
            if (i >= 0)
                removeBody(i);
        } else if (op < 55) {
            const int a = liveBody();
            const int b = pick(3) == 0 ? ISLANDS_MODEL_FLOOR : liveBody();
            // Turns down missing bodies, a body with itself, an edge that exists already and two
            // fixed bodies, since the model keeps no agent for such a pair.
            if (a >= 0 && b != -2 && a != b && !edges.count(key(a, b)) && !(isFixed(a) && isFixed(b)))
                connect(a, b);
        } else if (op < 75) {
            if (!edges.empty()) {
                auto it = edges.begin();
                std::advance(it, pick(static_cast<int>(edges.size())));
                const auto e = *it;
                disconnect(e.first, e.second);
            }
        } else if (op < 85) {
            const int i = liveBody();
            // The request covers the whole island, not just this body. Sleeping bodies take the
            // other branch and are woken, and so are fixed ones, for which the call must not upset
            // the fixed island.
            if (i >= 0 && !isFixed(i) && slots[i]->getSimulationIsland()->isInActiveList)
                hkpWorldOperationUtil::markIslandInactive(world, slots[i]->getSimulationIsland());
            else if (i >= 0)
                slots[i]->activate();
        } else if (op < 90) {
            hkpWorldOperationUtil::cleanupDirtyIslands(world);
        } else if (op < 96) {
            // Half of the changes bring a fixed body back, often while it still touches moving bodies.
            std::vector<int> fixedSlots;
            // Only slots are searched, so the floor is never offered and stays fixed throughout.
            for (int i = 0; i < ISLANDS_MODEL_BODIES; ++i)
                if (slots[i] && isFixed(i))
                    fixedSlots.push_back(i);
            if (!fixedSlots.empty() && pick(2) == 0) {
                const int i = fixedSlots[pick(static_cast<int>(fixedSlots.size()))];
                // The edges are kept as they are. Those to moving partners now count as joining,
                // so the next invariant check demands that this body and all of them share one
                // island.
                slots[i]->setMotionType(hkpMotion::MOTION_SPHERE_INERTIA, pick(2)
                                                                              ? HK_ENTITY_ACTIVATION_DO_ACTIVATE
                                                                              : HK_ENTITY_ACTIVATION_DO_NOT_ACTIVATE);
            } else if (const int i = liveBody(); i >= 0 && !isFixed(i)) {
                // One change in three goes from one moving type to another, which must leave the
                // contact groups alone; the others turn the body fixed, which may break its group
                // apart.
                slots[i]->setMotionType(pick(3) == 0 ? hkpMotion::MOTION_BOX_INERTIA : hkpMotion::MOTION_FIXED);
                // Has work only when the body became fixed; after a change to box inertia the body
                // is still moving and no pair qualifies.
                forgetFixedPairsOf(i);
            }
        } else {
            hkpStepInfo info = world->stepInfo;
            world->maintenanceMgr->performMaintenance(world, info);
        }
        expectInvariants();
        // Stops at the first broken step, because later steps would only pile failures on a world
        // that is already inconsistent.
        if (HasFatalFailure())
            return;
        // True at steps 99, 199 and so on up to 999, so the full comparison runs ten times and
        // islands are left loosely joined in between.
        if (step % 100 == 99)
            expectIslandsAreConnectedGroups();
    }
}

} // namespace
