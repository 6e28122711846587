#pragma once
// What the island and sub-agent tracks share: unwrapping the transform shapes of a body into child bodies with
// their own motion states, so that the agents only ever see the shapes inside.
#include "Collide/Agent/Collidable/hkpCdBody.h"

// Storage for the unwrapped levels of one body, on the caller's stack.
struct hkpAgentMachineUnwrapStorage {
    static constexpr int NUM_LEVELS = 4;

    hkpCdBody* getBodies() { return reinterpret_cast<hkpCdBody*>(bodies); }

    hkMotionState motions[NUM_LEVELS];
    alignas(hkpCdBody) hkUint8 bodies[NUM_LEVELS * sizeof(hkpCdBody)];
};

// The innermost body under the body's transform shapes, each level built in the next slot of the storage; the
// kind byte becomes 8 when anything was unwrapped. The body must have a motion state. A transform shape nested
// deeper than levelCapacity stays wrapped (a Warning is reported), so that nothing is written past the storage.
const hkpCdBody* hkpAgentMachineUnwrapTransformShapes(const hkpCdBody* body, hkpCdBody* bodyStorage,
                                                      hkMotionState* motionStorage, int levelCapacity,
                                                      hkUint8& kindOut);

inline const hkpCdBody* hkpAgentMachineUnwrapTransformShapes(const hkpCdBody* body,
                                                             hkpAgentMachineUnwrapStorage& storage,
                                                             hkUint8& kindOut) {
    return hkpAgentMachineUnwrapTransformShapes(body, storage.getBodies(), storage.motions,
                                                hkpAgentMachineUnwrapStorage::NUM_LEVELS, kindOut);
}
