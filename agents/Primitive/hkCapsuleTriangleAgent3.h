#pragma once
// The capsule-triangle stream agent: up to three points per pair (one per manifold slot), its state inside a track
// entry. The capsule is body A, the triangle body B.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "agents/Convex/Geometry/hkTriangleClosestPoints.h"

#include <cstddef>

class hkpCollisionDispatcher;

// A format: 32 bytes, the ids at 0, the triangle's cache at 8; bytes 7 and 28-31 are not written.
struct hkCapsuleTriangleAgent3Data {
    hkContactPointId contactPointIds[3];
    // The slots whose point of the last process waits for its container's commit (bit k for slot k). Written by
    // process only, so it means nothing before the first one.
    hkUint8 pendingSlots;
    hkUint8 unused0;
    hkCapsuleTriangleCache cache;
    hkUint32 unused1;
};
static_assert(sizeof(hkCapsuleTriangleCache) == 20);
static_assert(sizeof(hkCapsuleTriangleAgent3Data) == 32);
static_assert(offsetof(hkCapsuleTriangleAgent3Data, pendingSlots) == 6);
static_assert(offsetof(hkCapsuleTriangleAgent3Data, cache) == 8);

namespace hkCapsuleTriangleAgent3 {
constexpr int DATA_SIZE = 32;

hkpAgentData* create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
// Both give every held id back to the contact manager.
void destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner,
             hkpCollisionDispatcher* dispatcher);
void cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void removePoint(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
void commitPotential(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId newId);
void createZombie(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
// The nearer of the first two slots of the closest-edge manifold (the second on a tie): normal, distance in w.
void sepNormal(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data, hkVector4& separatingNormalOut);
hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

// (capsule, triangle) and its twin; not predictive.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
} // namespace hkCapsuleTriangleAgent3
