#pragma once
// The predictive GSK stream agent for any two convex shapes, its state inside a track entry: the pair's 12-byte GSK
// cache (whose flags byte asks for a full update next step) followed by the contact manifold. The data takes
// 16 + 2 x (vertices of A + vertices of B + 4 x points) bytes rounded up to 16, at most 80.
#include "Collide/Agent/hkpAgent3Funcs.h"
#include "Collide/Shape/hkpShapeType.h"

class hkpCollisionDispatcher;
class hkpGskCache;
struct hkpGskManifold;

namespace hkPredGskfAgent3 {
// Byte offset of the manifold in the agent data.
constexpr int MANIFOLD_OFFSET = 12;

hkpAgentData* create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
void destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner,
             hkpCollisionDispatcher* dispatcher);
// Gives every point back to the contact manager and empties the manifold.
void cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void removePoint(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
void commitPotential(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId newId);
void createZombie(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
// The separating normal of the bodies as placed (world, w the surface distance), from the data's cache.
void sepNormal(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data, hkVector4& separatingNormalOut);
// One step; returns the end of the data it uses.
hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

// Predictive, no twin.
void registerForTypes(hkpCollisionDispatcher* dispatcher, hkpShapeType typeA, hkpShapeType typeB);

// The cylinder variant: while the contact lies on a cylinder's round side the cylinder is replaced by a capsule a
// little fatter than it, whose two vertices give steadier manifolds than the rim tessellation. The flags byte of the
// cache records which side is a cylinder and which is replaced; a change of replacement empties the manifold.
enum CylinderFlags : hkUint8 {
    CYLINDER_A = 0x01,
    CYLINDER_B = 0x02,
    CYLINDER_A_REPLACED = 0x04,
    CYLINDER_B_REPLACED = 0x08,
};
// As create; a cylinder starts replaced.
hkpAgentData* createCylinderAgent(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
// Surface distance (m) of the pair with every cylinder replaced by its capsule, from a fresh cache.
hkReal calcCylinderCapsuleDistance(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
// One step; the separating normal handed back is always that of the real shapes.
hkpAgentData* processCylinder(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                              hkVector4* separatingNormal, hkpProcessCollisionOutput& output);
// (cylinder, convex) without a twin, then (convex, cylinder) sharing that entry.
void registerForCylinders(hkpCollisionDispatcher* dispatcher);

hkpGskCache& getCache(hkpAgentData* data);
hkpGskManifold& getManifold(hkpAgentData* data);
} // namespace hkPredGskfAgent3
