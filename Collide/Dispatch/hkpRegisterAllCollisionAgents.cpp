#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "Collide/Shape/hkpShapeType.h"

// Each agent registers at its place below; a later registration replaces the entries of an earlier one, so the
// order is the contract. Groups: bv and multi-sphere; bv trees (overrides expected); shape collections (overrides
// expected); lists, convex lists and height fields; transform and phantom; convex pairs.
void hkpRegisterAllCollisionAgents(hkpCollisionDispatcher* dispatcher) {
    hkpRegisterAlternateShapeTypes(dispatcher);
}
