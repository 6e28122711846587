#pragma once
// The stream agent of two container bodies (the chassis' list of pieces against the track's tree): one side's
// children come from a tree query, the other's are listed with their boxes, the one-axis sweep pairs the two box
// lists and the sub-agent track keeps one child agent per (child of A, child of B) pair.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "Collide/BroadPhase/1AxisSweep/hk1AxisSweep.h"
#include "Collide/Shape/hkpShapeKey.h"

class hkpCollisionDispatcher;
class hkpShape;
class hkpShapeContainer;

namespace hkpCollectionCollectionAgent3 {
// Pairs one step keeps; the pair buffer holds one more for the end record.
constexpr int MAX_PAIRS = 4095;

// The record of a float box in the world's 32-bit integer space (the input's aabb32Info).
void convertAabb(const hkpCollisionInput& input, const hkVector4& min, const hkVector4& max, hkpShapeKey key,
                 hk1AxisSweepAabb& out);
// The box of a child placed at the body's world transform, grown over the step when continuous.
void calcChildAabb(const hkpCdBody& body, const hkpShape* child, const hkpProcessCollisionInput& input,
                   hkVector4& minOut, hkVector4& maxOut);
// The records of a tree side's children by key, sorted by min x; returns the count.
int convertHitList(const hkpCdBody& body, const hkpShapeKey* keys, int count, const hkpProcessCollisionInput& input,
                   hk1AxisSweepAabb* out);
// The records of every child of an enumerated side (or of its child-box cache, or with an override body of its own
// broad-phase box), sorted by min x; returns the count. out holds max(children, cached boxes) records.
int buildChildBoxList(const hkpCdBody& body, const hkpCdBody* overrideBody, const hkpShapeContainer* container,
                      const hkpProcessCollisionInput& input, hk1AxisSweepAabb* out);

hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);
void updateFilter(hkpAgentEntry* entry, hkpAgentData* data, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                  const hkpCollisionInput& input, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void calcStatistics(hkpAgentEntry* entry, hkpAgentData* data, const hkpCollisionInput& input,
                    hkStatisticsCollector* collector);

// (tree, tree), then (collection, tree), (tree, collection), (collection, collection) on the same record.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
} // namespace hkpCollectionCollectionAgent3
