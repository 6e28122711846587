#pragma once
// The stream agent of any body against a bounding-volume tree: each step the tree is queried with the body's box and
// every returned child gets a child agent in the sub-agent track, from the step its key first comes back until the
// first step it is missing.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "Collide/Shape/hkpShapeKey.h"

class hkAabb;
class hkpCollisionDispatcher;

namespace hkBvTreeAgent3 {
// Keys a step's query may return; the buffer holds one more for the end key.
constexpr int MAX_KEYS = 4096;

// Queries tree body T with body Q placed at qInT (Q in T's space); timInfo is the step's motion bound (linear part:
// the tree's displacement relative to Q). With a cached box, returns -1 while the query box stays inside it (the
// previous key list still holds); otherwise the cached box grows ahead of the motion and is queried. Writes the
// ascending keys ended with HK_INVALID_SHAPE_KEY (keys holds capacity + 1) and returns their count, at most
// capacity - 1 when the tree found capacity or more.
int queryTree(const hkpCdBody& q, const hkpCdBody& t, const hkTransform& qInT, const hkVector4& timInfo,
              const hkpProcessCollisionInput& input, hkAabb* cachedAabb, hkpShapeKey* keys, int capacity);

hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);
void updateFilter(hkpAgentEntry* entry, hkpAgentData* data, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                  const hkpCollisionInput& input, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void calcStatistics(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input,
                    hkStatisticsCollector* collector);

// (any body, bv tree); predictive.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
} // namespace hkBvTreeAgent3
