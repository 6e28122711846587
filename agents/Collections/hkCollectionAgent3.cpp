#include "agents/Collections/hkCollectionAgent3.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Collections/hkListAgent3.h"
#include "agents/Collections/hkpCollectionCollectionAgent3.h"

hkpAgentData* hkCollectionAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                                          hkVector4* separatingNormal, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("Coll3");
    const hkpCdBody& a = *input.bodyA;
    // The list borrows A's shape: no reference taken, and its one entry lives here.
    hkpListShape::ChildInfo childStorage[1];
    const hkpShape* shapeA = a.shape;
    hkpListShape wrapper(childStorage, 1, &shapeA, 1, hkpShapeContainer::REFERENCE_POLICY_IGNORE);

    // Stands where A stands. Its handle is in no broad phase (id 0) and points back at it; a root A lends its
    // broad-phase box, which the collection process takes as the wrapper's one box.
    hkpCollidable temporary(&wrapper, a.motion);
    temporary.parent = a.parent;
    temporary.broadPhaseHandle.objectQualityType = -1;
    temporary.broadPhaseHandle.collisionFilterInfo = 0;
    if (!a.parent)
        temporary.boundingVolumeData = static_cast<const hkpCollidable&>(a).boundingVolumeData;
    temporary.allowedPenetrationDepth = -1.0f;

    hkpAgent3ProcessInput wrapped = input;
    wrapped.bodyA = &temporary;
    wrapped.overrideBodyA = &a;
    hkpAgentData* end = hkpCollectionCollectionAgent3::process(wrapped, entry, data, separatingNormal, output);
    // The list gives back nothing it did not take.
    wrapper.childInfo.clear();
    HK_TIMER_END();
    return end;
}

void hkCollectionAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs = hkListAgent3::makeSharedFuncs();
    funcs.processFunc = process;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_COLLECTION);
}
