#pragma once
// The stream agent of a convex body against a shape collection: the body is wrapped, for the length of one step,
// into a one-child list on the stack, and the collection-collection process pairs that one box with the
// collection's children. The sub-agent track keys each child agent by the collection's child key and runs it
// between the real body and that child; the wrapper never reaches a child agent.
#include "Collide/Agent/hkpAgent3Funcs.h"

class hkpCollisionDispatcher;

namespace hkCollectionAgent3 {
// Allocates nothing and leaves the body's shape with the reference count it had.
hkpAgentData* process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                      hkVector4* separatingNormal, hkpProcessCollisionOutput& output);

// (convex, collection) and its twin; predictive.
void registerWithDispatcher(hkpCollisionDispatcher* dispatcher);
} // namespace hkCollectionAgent3
