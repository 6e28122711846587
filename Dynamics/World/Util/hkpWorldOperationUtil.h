#pragma once
// The world's internal operations on simulation islands and the broad phase: placing an entity into an island and
// taking it out, merging islands, the dirty-list marks, and the operations its objects call for motion-type
// changes.
#include "Common/Base/Container/Array/hkArray.h"

class hkpAction;
class hkpConstraintInstance;
class hkpEntity;
class hkpPhantom;
class hkpRigidBody;
class hkpSimulationIsland;
class hkpWorld;

namespace hkpWorldOperationUtil {

// Sets the entity's world and places it: fixed bodies into the fixed island, all others into the single island
// when the world keeps none, else into a new island, active for activation state 1. False, with the entity and the
// world as they were, when memory for the island or its place in a list cannot be had.
bool addEntityToIsland(hkpWorld* world, hkpEntity* entity, int activation);
// Clears the entity's world and takes it out of its island; an island left empty is removed and deleted when the
// world keeps islands (the single island of a world without them stays).
void removeEntityFromIsland(hkpWorld* world, hkpEntity* entity);
// The survivor is the island with more entities (the lower storage index on a tie); the other is deleted. False, with
// an Error and nothing changed, when the two together hold more than HK_ISLAND_MAX_ENTITIES entities.
bool mergeIslands(hkpWorld* world, hkpSimulationIsland* a, hkpSimulationIsland* b);
// The island should become active (inactive); it is listed as dirty, and the step carries the change out.
void markIslandActive(hkpWorld* world, hkpSimulationIsland* island);
// Returns the island's index in the dirty list.
int markIslandInactive(hkpWorld* world, hkpSimulationIsland* island);
// Swap-removes the island from its active or inactive list, and from the dirty list.
void removeIslandFromLists(hkpWorld* world, hkpSimulationIsland* island);
void removeIslandFromDirtyList(hkpWorld* world, hkpSimulationIsland* island);
// The last 20 islands of the list, from its end, are searched for one that wants to be active and stays below the
// world's desired island size with extraSize more; it is marked sparse and returned. Null when the world keeps no
// islands or none fits.
hkpSimulationIsland* findSparseIsland(const hkArray<hkpSimulationIsland*>& list, hkpWorld* world, int extraSize,
                                      const hkpSimulationIsland* skip);
// markIslandInactive under the world's dirty-list section, for jobs running beside each other.
int markIslandInactiveLocked(hkpWorld* world, hkpSimulationIsland* island);
// Once per step: compacts action lists and carries out the wanted activations and deactivations, in order of
// each island's first-entity uid (highest first).
void cleanupDirtyIslands(hkpWorld* world);
// Moves the island to the active list; with allowMerge it may be merged into a sparse active island. False, with an
// Error, when the active list cannot grow: the island then stays inactive and still wants to be active.
bool activateIsland(hkpWorld* world, hkpSimulationIsland* island, bool allowMerge);
// Moves the island to the inactive list, or marks it active again when a body still moves too fast. False, with an
// Error, when the inactive list cannot grow: the island then stays active and still wants to sleep.
bool deactivateIsland(hkpWorld* world, hkpSimulationIsland* island);
// Splits the island into its connected groups; new islands are appended to list. When oldEntities is given it
// receives the island's entity list as it was before.
void splitIsland(hkpSimulationIsland* island, hkpWorld* world, hkArray<hkpSimulationIsland*>& list,
                 hkArray<hkpEntity*>* oldEntities = nullptr);
// splitIsland into the island's own list, the new islands taking its activation state.
void splitSimulationIsland(hkpWorld* world, hkpSimulationIsland* island);
// Splits every active island that asked for it, from the end of the list.
void splitSimulationIslands(hkpWorld* world);

// A constraint into (out of) its entities' island, with the world's constraint listeners told.
void addConstraintToIslandAndFire(hkpWorld* world, hkpConstraintInstance* constraint);
void removeConstraintAndFire(hkpWorld* world, hkpConstraintInstance* constraint);
// The same under the world lock, the listeners told only when fireCallbacks is set.
hkpConstraintInstance* addConstraintImmediately(hkpWorld* world, hkpConstraintInstance* constraint,
                                                bool fireCallbacks = true);

// Takes the action out of the world now, even while the world is locked: the action-removed listeners are told,
// its entities and island let go of it and the world's reference goes.
void removeActionImmediately(hkpWorld* world, hkpAction* action);
// After the motion of one of its entities changed: the action and every moving entity it names (its answer may have
// changed with the motion) end in one island, the fixed island when it names none, and each of those entities it was
// not put in is put in now. An action taken out of its island (a null island) is put into that one. Merges wait in
// the queue while the world is locked; the action goes along with its island when they run.
void settleAction(hkpWorld* world, hkpAction* action);
// settleAction for each held action still in the body's list (given a body) or else in the world, then lets go of
// them. Listeners woken by a merge may add or remove actions: their operations wait until all are settled.
void settleHeldActions(hkpWorld* world, const hkArray<hkpAction*>& actions, const hkpEntity* body);
// The body started to move in the world (added moving or made dynamic): the actions that may name it without having
// been put in it (they answered while it rested, or named it outside the world) are settled.
void settleActionsThatMayName(hkpWorld* world, hkpEntity* body);
// Whether the world files an action by this entity it names: a moving entity of this world. An action may still
// name a body that left the world without telling it (one it named only after being added).
bool filesActionBy(const hkpWorld* world, const hkpEntity* entity);
// Takes out of the world every action still filed in the island; for an emptied world, whose actions no entity's
// removal reached (they had let go of all of their entities).
void removeActionsLeftInIsland(hkpWorld* world, hkpSimulationIsland* island);

// The entity's broad-phase entry and the agents of its pairs.
void addEntityBP(hkpWorld* world, hkpEntity* entity);
void removeEntityBP(hkpWorld* world, hkpEntity* entity);
void updateEntityBP(hkpWorld* world, hkpEntity* entity);
// The phantom's box into the broad phase and its bounding-volume data, and out again; the pairs that start or
// stop are dispatched.
void addPhantomBP(hkpWorld* world, hkpPhantom* phantom);
void removePhantomBP(hkpWorld* world, hkpPhantom* phantom);

// Gives the body a motion of the new type. A body that enters or leaves the fixed island takes its constraints,
// actions and agents along to its new island; a fixed or keyframed body becomes dynamic again only from the dynamic
// motion it saved. activation places a body leaving the fixed island.
void setRigidBodyMotionType(hkpRigidBody* body, int motionType, int activation, int filterUpdate);
// The motion object swap alone: a dynamic motion is saved when the body becomes fixed or keyframed and restored
// when it becomes dynamic again (only when one was saved). world may be null. savedBlock, when given, is the block
// the caller took for the saved motion (hkpMaxSizeMotion::operator new); it is used only when one is saved. False,
// with the body as it was, when the block for a saved motion cannot be had.
bool replaceMotionObject(hkpRigidBody* body, int motionType, bool newIsDynamic, bool oldIsDynamic, hkpWorld* world,
                         void* savedBlock = nullptr);
// Lists the island as dirty once, so that the step's pass looks at it.
void putIslandOnDirtyList(hkpWorld* world, hkpSimulationIsland* island);
// After a fixed body's pose was set: the step collides only active islands, so its broad phase is brought up to the
// new pose now, and every island holding an agent with it afterwards is woken (a pair that ends wakes its island as
// it goes). What it held up or back may move; what it now overlaps must be pushed out. Call with the world's
// critical operations locked.
void updateFixedBodyAfterMove(hkpWorld* world, hkpEntity* entity);

} // namespace hkpWorldOperationUtil

// Merges the islands of two non-fixed entities of one world; queued while the world is locked.
void hkpMergeIslandsOfEntities(hkpWorld* world, hkpEntity* a, hkpEntity* b);
// Merges them at once. When the merge is refused (the island would be too large), an agent already joining the two
// bodies is taken away with its events, so that no agent ties bodies of two islands.
void hkpMergeIslandsOrPart(hkpWorld* world, hkpEntity* a, hkpEntity* b);
// Queues the merge of two entities' islands for a first contact met while the world is locked, when the islands
// may be in the middle of a walk: it runs with the queue, or at the walk's end (hkpRunMergesHeldAtWalkEnd).
void hkpQueueMergeForContact(hkpWorld* world, hkpEntity* a, hkpEntity* b);
// Called by a walk over the islands at its end, still holding the world's lock once: when the world holds its queue
// back, so that the unlock will not merge, the merges first contacts queued run here (the others keep waiting). Such
// a contact left its constraint across two islands, which must be one before they are solved.
void hkpRunMergesHeldAtWalkEnd(hkpWorld* world);
// Called under the world's lock, held once, before work that needs every agent within one island (jobs that collide
// one island while others move the next, an impact's collision): when the world holds its queue back, every queued
// island merge runs here. Merges are the world's own bookkeeping for agents and constraints already made; the
// operations the caller queued keep waiting.
void hkpRunHeldIslandMerges(hkpWorld* world);
// Takes the constraint out under the world lock and asks its island for a split check.
void hkpRemoveConstraintImmediately(hkpWorld* world, hkpConstraintInstance* constraint, bool fireCallbacks = true);
// Whether every one of the bodies is slow enough to sleep, judged against its reference energy.
bool hkpIslandEntitiesCanDeactivate(const hkpEntity* const* entities, int count);
