#pragma once
// Creates and destroys the collision agents of entity pairs in the islands' agent tracks, keeping islands
// consistent: an agent between two moving bodies merges their islands, removing one may split them.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpEntity;
class hkpLinkedCollidable;
class hkpSimulationIsland;
struct hkpAgentData;
struct hkpAgentNnEntry;
struct hkpCollisionInput;
struct hkpProcessCollisionInput;

namespace hkpWorldAgentUtil {

// Both collidables belong to entities of one world. The entry lives in the island of the first non-fixed owner;
// null when the agent machine refuses the pair, or when the two islands cannot be merged (the merged island would be
// too large).
hkpAgentNnEntry* addAgent(hkpLinkedCollidable* collidableA, hkpLinkedCollidable* collidableB,
                          hkpProcessCollisionInput& input);
// Drops the entry's queued time-of-impact events (the simulation's removeAgentToiEvents), removes the entry from the
// track that holds it and marks the islands it joined for a split check.
void removeAgent(hkpAgentNnEntry* entry);
// The one of the two islands whose track holds the entry (searching the shorter track).
hkpSimulationIsland* findIslandOfAgent(const hkpAgentNnEntry* entry, hkpSimulationIsland* islandA,
                                       hkpSimulationIsland* islandB);
// Moves the time-of-impact estimates of every agent of the island from oldTime to newTime.
void warpTime(hkpSimulationIsland* island, hkReal oldTime, hkReal newTime, const hkpCollisionInput& input);
void invalidateTims(hkpEntity* entity, const hkpCollisionInput& input);
// Lets every agent of the entity re-run the shape-collection filter on its children, in sorted entry order.
void updateEntityShapeCollectionFilter(hkpEntity* entity, const hkpCollisionInput& input);
// islandB when islandA is its world's fixed island and islandB is not, else islandA.
hkpSimulationIsland* pickNonFixedIsland(hkpSimulationIsland* islandA, hkpSimulationIsland* islandB);
hkpAgentData* getAgentData(hkpAgentNnEntry* entry);

// The entity that owns a collidable of an entity pair.
hkpEntity* getOwnerEntity(const hkpLinkedCollidable* collidable);

} // namespace hkpWorldAgentUtil

// Lets the world's simulation drop the entry's pending time-of-impact events, then removes the agent.
void hkpRemoveCollisionAgentAndToiEvents(hkpAgentNnEntry* entry);
