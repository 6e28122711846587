#pragma once
// The world's internal operations on simulation islands and the broad phase: placing an entity into an island and
// taking it out, merging islands, the dirty-list marks, and the operations its objects call for motion-type
// changes.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpEntity;
class hkpRigidBody;
class hkpSimulationIsland;
class hkpWorld;

namespace hkpWorldOperationUtil {

// Sets the entity's world and places it: fixed bodies into the fixed island, all others into the single island
// when the world keeps none, else into a new island, active for activation state 1.
void addEntityToIsland(hkpWorld* world, hkpEntity* entity, int activation);
// Clears the entity's world and takes it out of its island; an island left empty is removed and deleted when the
// world keeps islands (the single island of a world without them stays).
void removeEntityFromIsland(hkpWorld* world, hkpEntity* entity);
// The survivor is the island with more entities (the lower storage index on a tie); the other is deleted.
void mergeIslands(hkpWorld* world, hkpSimulationIsland* a, hkpSimulationIsland* b);
// The island should become active (inactive); it is listed as dirty, and the step carries the change out.
void markIslandActive(hkpWorld* world, hkpSimulationIsland* island);
// Returns the island's index in the dirty list.
int markIslandInactive(hkpWorld* world, hkpSimulationIsland* island);
// Swap-removes the island from its active or inactive list, and from the dirty list.
void removeIslandFromLists(hkpWorld* world, hkpSimulationIsland* island);
void removeIslandFromDirtyList(hkpWorld* world, hkpSimulationIsland* island);
void splitSimulationIsland(hkpWorld* world, hkpSimulationIsland* island);

// The entity's broad-phase entry and the agents of its pairs.
void addEntityBP(hkpWorld* world, hkpEntity* entity);
void removeEntityBP(hkpWorld* world, hkpEntity* entity);
void updateEntityBP(hkpWorld* world, hkpEntity* entity);

// Rebuilds the body's motion as the class of the new type; activation and filterUpdate as the world asks.
void setRigidBodyMotionType(hkpRigidBody* body, int motionType, int activation, int filterUpdate);

} // namespace hkpWorldOperationUtil

// Merges the islands of two non-fixed entities of one world; queued while the world is locked.
void hkpMergeIslandsOfEntities(hkpWorld* world, hkpEntity* a, hkpEntity* b);
