#pragma once
// The box pair as a stream agent: its whole agent data is one box manifold (64 bytes) inside the track entry.
#include "Collide/Agent/hkpAgent3Funcs.h"

class hkpCollisionDispatcher;
struct hkpBoxBoxManifold;

namespace hkBoxBoxAgent3 {
constexpr int DATA_SIZE = 64;

hkpAgentData* create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data);
void destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner,
             hkpCollisionDispatcher* dispatcher);
// Gives every held point back to the contact manager and empties the manifold.
void cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner);
void removePoint(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
void commitPotential(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId newId);
void createZombie(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id);
// One step; returns the end of the data.
hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

// (box, box), not predictive.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);

hkpBoxBoxManifold& getManifold(hkpAgentData* data);
} // namespace hkBoxBoxAgent3
