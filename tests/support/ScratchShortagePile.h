#pragma once
// A pile of boxes dropped with a twist, and what a world short of scratch must still hold once memory is back: the
// agents are those of the boxes that overlap, neither a pair lost during the shortage nor one left behind.
#include "support/PhysicsTestContext.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

class ScratchShortagePile : public PhysicsTestContext {
protected:
    void makePile(bool multithreaded = false) {
        hkpWorldCinfo info;
        setGameSettings(info);
        if (multithreaded) {
            info.simulationType = hkpWorldCinfo::SIMULATION_MULTITHREADED;
            info.minDesiredIslandSize = 0;
        }
        info.setBroadPhaseWorldSize(200.0f);
        makeWorld(info);
        m_pile.push_back(
            addBox(hkVector4(30.0f, 0.5f, 30.0f), 0.0f, hkVector4(0.0f, -0.5f, 0.0f), hkpMotion::MOTION_FIXED));
        // Columns of boxes dropped with a twist, so they topple into and away from each other.
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j) {
                const hkReal x = 1.3f * hkReal(i) - 3.0f, z = 1.3f * hkReal(j) - 3.0f;
                const hkReal y = 0.6f + 1.1f * hkReal((i * 7 + j * 3) % 5);
                m_pile.push_back(addBox(hkVector4(0.5f, 0.5f, 0.5f), 1.0f, hkVector4(x, y, z)));
                hkpRigidBody* b = m_pile.back();
                b->setLinearVelocity(hkVector4(hkReal((i + j) % 3) - 1.0f, 0.0f, hkReal((i * j) % 3) - 1.0f));
                b->setAngularVelocity(hkVector4(0.7f * hkReal(i % 2), 0.3f, -0.5f * hkReal(j % 2)));
            }
    }

    static hkAabb boxOf(const hkpRigidBody* b) {
        hkAabb box;
        b->getCollidable()->shape->getAabb(b->getTransform(), 0.0f, box);
        return box;
    }

    // Signed overlap of two boxes on their least overlapping axis: negative is the gap between them.
    static hkReal overlap(const hkAabb& a, const hkAabb& b) {
        hkReal least = 1e30f;
        for (int k = 0; k < 3; ++k) {
            const hkReal o = std::min(a.max(k), b.max(k)) - std::max(a.min(k), b.min(k));
            least = std::min(least, o);
        }
        return least;
    }

    static bool hasAgent(const hkpRigidBody* a, const hkpRigidBody* b) {
        hkArray<hkpCollisionEntry> entries;
        a->getCollidable()->getCollisionEntriesSorted(entries);
        for (const hkpCollisionEntry& e : entries)
            if (e.partner == b->getCollidable())
                return true;
        return false;
    }

    // Boxes that plainly overlap have an agent; boxes far apart (well past the tolerance and one step's motion)
    // have none.
    void expectAgentsOfOverlaps() const {
        for (size_t i = 0; i < m_pile.size(); ++i)
            for (size_t j = i + 1; j < m_pile.size(); ++j) {
                const hkReal o = overlap(boxOf(m_pile[i]), boxOf(m_pile[j]));
                const bool agent = hasAgent(m_pile[i], m_pile[j]);
                if (o > 0.01f) {
                    EXPECT_TRUE(agent) << i << " " << j << " overlap " << o;
                }
                if (o < -1.0f) {
                    EXPECT_FALSE(agent) << i << " " << j << " gap " << -o;
                }
            }
    }

    // Each box but the floor is still above the floor and finite.
    void expectPileInPlace() const {
        for (size_t i = 1; i < m_pile.size(); ++i) {
            const hkVector4& p = m_pile[i]->getTransform().getTranslation();
            EXPECT_TRUE(std::isfinite(p(0)) && std::isfinite(p(1)) && std::isfinite(p(2)));
            EXPECT_GT(p(1), 0.0f);
        }
    }

    // Every island sits at its index in its list, every entity at its index in its island, every agent in the
    // island of its first non-fixed body and listed by its first collidable, and every box in a listed island.
    void expectWorldConsistent() const {
        for (int active = 0; active < 2; ++active) {
            const auto& list = active ? world->activeSimulationIslands : world->inactiveSimulationIslands;
            for (int i = 0; i < list.getSize(); ++i) {
                hkpSimulationIsland* island = list[i];
                EXPECT_EQ(island->storageIndex, hkUint32(i));
                EXPECT_EQ(island->isInActiveList, active);
                for (int j = 0; j < island->entities.getSize(); ++j) {
                    EXPECT_EQ(island->entities[j]->storageIndex, j);
                    EXPECT_EQ(island->entities[j]->getSimulationIsland(), island);
                }
                hkpAgentNnMachineForEachEntry(island->agentTrack, [&](hkpAgentNnEntry* entry) {
                    hkpSimulationIsland* expected = ownerOf(entry->collidableA)->getSimulationIsland();
                    if (expected == world->fixedIsland)
                        expected = ownerOf(entry->collidableB)->getSimulationIsland();
                    EXPECT_EQ(expected, island);
                    EXPECT_EQ(entry->collidableA->collisionEntries[entry->indexInA].agentEntry, entry);
                });
            }
        }
        for (size_t i = 0; i < m_pile.size(); ++i) {
            const hkpSimulationIsland* island = m_pile[i]->getSimulationIsland();
            ASSERT_NE(island, nullptr) << i;
            EXPECT_EQ(island->entities[m_pile[i]->storageIndex], m_pile[i]) << i;
            if (island == world->fixedIsland)
                continue;
            const auto& list = island->isInActiveList ? world->activeSimulationIslands : world->inactiveSimulationIslands;
            EXPECT_TRUE(island->storageIndex < hkUint32(list.getSize()) && list[int(island->storageIndex)] == island)
                << "box " << i << " is in an island no list holds";
        }
    }

    std::vector<hkpRigidBody*> m_pile;

private:
    static hkpEntity* ownerOf(hkpLinkedCollidable* c) {
        return static_cast<hkpEntity*>(reinterpret_cast<hkpWorldObject*>(reinterpret_cast<char*>(c) + c->ownerOffset));
    }
};
