#pragma once
// The stream agent of any body against a list shape, and the operations every container stream agent shares: their
// data in a track entry is a sub-agent track of child agents, one per child that is near the other body.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpCollisionDispatcher;
class hkpListShape;

namespace hkListAgent3 {
// Bytes of the container agents' data: the sub-agent track's array header, which fills it exactly.
constexpr int DATA_SIZE = 16;

hkpAgent1nTrack& getTrack(hkpAgentData* data);

// An empty sub-agent track; returns the end of the data.
hkpAgentData* create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
// Destroys every child agent.
void destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner,
             hkpCollisionDispatcher* dispatcher);
// Asks the filter again for each child of B's container that has an agent.
void updateFilter(hkpAgentEntry* entry, hkpAgentData* data, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                  const hkpCollisionInput& input, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
// The child agents under an object section of the given name.
void calcStatisticsNamed(const char* name, hkpAgentData* data, const hkpCollisionInput& input,
                         hkStatisticsCollector* collector);
void calcStatistics(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input,
                    hkStatisticsCollector* collector);
void invalidateTim(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input);
void warpTime(hkpAgentEntry* entry, hkpAgentData* data, hkReal oldTime, hkReal newTime, const hkpCollisionInput& input);

// The ascending keys of the list's enabled children (children from index 256 on are always enabled), ended with
// HK_INVALID_SHAPE_KEY; keys must hold the list's child count + 1 keys. Returns the count without the end key.
int collectEnabledKeys(const hkpListShape& list, hkpShapeKey* keys);
// One child agent per enabled child of B's list.
hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

// The table with the shared operations filled in; the caller sets the process, filter and statistics functions.
hkpAgent3Funcs makeSharedFuncs();
// (any body, list); predictive.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
} // namespace hkListAgent3
