#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShapeType.h"
#include "agents/Collections/hkBvTreeAgent3.h"
#include "agents/Collections/hkCollectionAgent3.h"
#include "agents/Collections/hkpBvTreeStreamAgent.h"
#include "agents/Collections/hkpCollectionCollectionAgent3.h"
#include "agents/Collections/hkpMoppAgent.h"
#include "agents/Compound/Collection/hkpShapeCollectionAgent.h"
#include "agents/Compound/ConvexList/hkConvexListAgent3.h"
#include "agents/Compound/ConvexList/hkpConvexListAgent.h"
#include "agents/Compound/List/hkpListAgent.h"
#include "agents/Convex/Agent/hkpGskfAgent.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "agents/Convex/BoxBox/hkpBoxBoxAgent.h"
#include "agents/HeightField/hkpHeightFieldAgent.h"
#include "agents/Misc/Bv/hkpBvAgent.h"
#include "agents/Misc/MultiRay/hkpMultiRayConvexAgent.h"
#include "agents/Misc/MultiSphere/hkpMultiSphereAgent.h"
#include "agents/Misc/Phantom/hkpPhantomAgent.h"
#include "agents/Misc/Transform/hkpTransformAgent.h"
#include "agents/Primitive/hkCapsuleTriangleAgent3.h"
#include "agents/Primitive/hkpCapsuleAgents.h"
#include "agents/Primitive/hkpSphereAgents.h"

// Each agent registers at its place below; a later registration replaces the entries of an earlier one, so the
// order is the contract. Groups: bv and multi-sphere; bv trees (overrides expected); shape collections (overrides
// expected); lists, convex lists and height fields; transform and phantom; convex pairs.
void hkpRegisterAllCollisionAgents(hkpCollisionDispatcher* dispatcher) {
    hkpRegisterAlternateShapeTypes(dispatcher);

    hkpBvAgent::registerWithDispatcher(dispatcher);
    hkpMultiSphereAgent::registerWithDispatcher(dispatcher);

    // Bv trees: the stream agent replaces the object tree agents inside tracks for every body against a tree.
    dispatcher->setCheckOverrides(0);
    hkpBvTreeAgent::registerWithDispatcher(dispatcher);
    hkpMoppAgent::registerWithDispatcher(dispatcher);
    hkpBvTreeStreamAgent::registerForBvTreeConvex(dispatcher);
    hkpBvTreeStreamAgent::registerForMoppShapes(dispatcher);
    hkBvTreeAgent3::registerWithDispatcher(dispatcher);
    dispatcher->setCheckOverrides(1);

    // Shape collections: every more specialised collection agent after this one overrides it.
    dispatcher->setCheckOverrides(0);
    hkpShapeCollectionAgent::registerWithDispatcher(dispatcher);
    dispatcher->setCheckOverrides(1);

    // Lists: a convex body or two container bodies pair children by box; then height fields.
    hkpListAgent::registerWithDispatcher(dispatcher);
    dispatcher->setCheckOverrides(0);
    hkCollectionAgent3::registerWithDispatcher(dispatcher);
    hkpCollectionCollectionAgent3::registerWithDispatcher(dispatcher);
    dispatcher->setCheckOverrides(1);
    // Inside tracks a convex list meets a convex body through its stream agent.
    hkpConvexListAgent::registerWithDispatcher(dispatcher);
    hkConvexListAgent3::registerWithDispatcher(dispatcher);
    hkpHeightFieldAgent::registerWithDispatcher(dispatcher);

    hkpTransformAgent::registerWithDispatcher(dispatcher);
    hkpPhantomAgent::registerWithDispatcher(dispatcher);

    // Convex pairs: the general GSK agents first, so that every more specialised pair agent after them wins.
    hkpPredGskfAgent::registerWithDispatcher(dispatcher);
    hkPredGskfAgent3::registerForTypes(dispatcher, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX);
    hkPredGskfAgent3::registerForCylinders(dispatcher);
    hkpBoxBoxAgent::registerWithDispatcher(dispatcher);
    hkBoxBoxAgent3::registerWithDispatcher(dispatcher);
    hkpSphereSphereAgent::registerWithDispatcher(dispatcher);
    hkpSphereCapsuleAgent::registerWithDispatcher(dispatcher);
    // Inside tracks a sphere meets mesh triangles through the predictive stream agent.
    hkpSphereTriangleAgent::registerKeepingStreamAgents(dispatcher);
    hkpSphereBoxAgent::registerWithDispatcher(dispatcher);
    hkpCapsuleCapsuleAgent::registerWithDispatcher(dispatcher);
    hkpCapsuleTriangleAgent::registerWithDispatcher(dispatcher);
    hkCapsuleTriangleAgent3::registerWithDispatcher(dispatcher);
    hkpMultiSphereTriangleAgent::registerWithDispatcher(dispatcher);
    hkpMultiRayConvexAgent::registerWithDispatcher(dispatcher);

    // A multi-ray body against a tree goes to the object agent, bridged inside tracks.
    hkpBvTreeStreamAgent::registerForBvTreeMultiRay(dispatcher);
}
