/*
 * Work shared by the wrappers of one convex child: sizing a compact copy, passing a ray down to
 * the child and reporting the child to the statistics.
 */
#include "Collide/Shape/Convex/hkpConvexTransformShapeBase.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"

int hkpConvexTransformShapeBase::calcSizeOnSpuWithChild(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft,
                                                        int ownSize, const void* wrapperEnd) const {
    const int room = spuBufferSizeLeft - ownSize;
    const int size = getChild()->calcSizeOnSpu(input, room);
    // A wrapper that alone overruns the buffer is caught here too: 48 own bytes with 40 left make
    // room -8, which even a size of 0 exceeds.
    if (size < 0 || size > room)
        return -1;
    if (childShape.childShape == wrapperEnd) {
        // With 48 own bytes and a child of 32, an adjacent child gives 80 and leaves 0 here; one
        // stored elsewhere gives 48 and records 32.
        childShapeSize = 0;
        return size + ownSize;
    }
    childShapeSize = size;
    return ownSize;
}

hkBool hkpConvexTransformShapeBase::castRayIntoChild(const hkpShapeRayInput& childInput, hkpRayHit& hit) const {
    hit.shapeKeyIndex++;
    const hkBool result = getChild()->castRay(childInput, hit);
    hit.shapeKeyIndex--;
    if (result)
        hit.shapeKeys[hit.shapeKeyIndex] = 0;
    return result;
}

void hkpConvexTransformShapeBase::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    if (const hkpConvexShape* child = getChild())
        collector->addReferencedObject("Child", child, false);
    hkReferencedObject::calcContentStatistics(collector, &hkpConvexShapeClass);
}
