#pragma once
// The world's collision input, shared by every agent of the world: the narrow-phase input plus the world's quality
// records and a pointer to the world's own step. Its collisionAgentFlag is the input's deferNonFaceContacts byte,
// its contactManagerFlag the contactMgrOption byte and its agentConfig the collisionAgentConfig pointer.
#include "Collide/Agent/hkpCollisionInput.h"

struct hkpWorldCollisionInput : hkpProcessCollisionInput {
    // The dispatcher's collision-quality records.
    const hkpCollisionQualityRecord* qualityInfoTable = nullptr;
    const hkpStepInfo* worldStepInfo = nullptr;
};
