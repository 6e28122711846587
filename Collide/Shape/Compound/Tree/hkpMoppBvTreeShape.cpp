/*
 * Casts rays and ray bundles against a shape collection by running machines over its MOPP code,
 * and passes box and size questions on to the collection itself. Each machine gets the
 * collection's container and the code record. The single-hit and bundle casts step one level down
 * in the hit's key path while the machine runs, then step back and write 0 at their own level; the
 * collector cast hands that 0 over in a child body instead.
 */
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Mopp/Machine/hkpMoppLongRayVirtualMachine.h"
#include "Collide/Mopp/Machine/hkpMoppRayBundleVirtualMachine.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

namespace {
constexpr int MOPP_SHAPE_SIZE_ON_SPU = 64;
constexpr int MOPP_CHILD_ROOM_ON_SPU = 256;
} // namespace

hkpMoppBvTreeShape::hkpMoppBvTreeShape(const hkpShape* collection, const hkpMoppCode* moppCode)
    : hkMoppBvTreeShapeBase(HK_SHAPE_MOPP, moppCode), child(collection, hkpShapeContainer::REFERENCE_POLICY_INCREMENT) {
}

void hkpMoppBvTreeShape::calcContentStatistics(hkStatisticsCollector* collector, const hkClass*) const {
    if (child.childShape)
        collector->addReferencedObject("Mesh", child.childShape, false);
    collector->addReferencedObject("Mopp", code, false);
    hkReferencedObject::calcContentStatistics(collector, &hkpBvTreeShapeClass);
}

const hkpShapeContainer* hkpMoppBvTreeShape::getContainer() const {
    return getCollectionContainer();
}

int hkpMoppBvTreeShape::calcSizeOnSpu(const CalcSizeOnSpuInput& input, int) const {
    if (code->buildType == CODE_UNCHUNKED || !child.childShape)
        return -1;
    // The collection is offered the fixed 256 bytes, not what the caller has left. A result of
    // exactly 256 still fits; 257 or a negative size gives -1 and leaves childSize at its former
    // value.
    const int size = child.childShape->calcSizeOnSpu(input, MOPP_CHILD_ROOM_ON_SPU);
    if (size < 0 || size > MOPP_CHILD_ROOM_ON_SPU)
        return -1;
    childSize = size;
    return MOPP_SHAPE_SIZE_ON_SPU;
}

void hkpMoppBvTreeShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    child.childShape->getAabb(localToWorld, tolerance, out);
}

hkBool hkpMoppBvTreeShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcMopp");
    hkBool result = false;
    // A ray with a non-finite end would walk every node to find nothing.
    if (input.isFinite()) {
        // The machine works one level deeper, which leaves this level free for the 0 below. The
        // index is restored on a miss too, because the caller goes on using the same hit.
        hit.shapeKeyIndex++;
        hkpMoppLongRayVirtualMachine machine;
        result = machine.castRayForHit(getCollectionContainer(), getCodeRecord(), input, hit);
        hit.shapeKeyIndex--;
        if (result)
            hit.setShapeKey(0);
    }
    HK_TIMER_END();
    return result;
}

void hkpMoppBvTreeShape::castRayWithCollector(const hkpShapeRayInput& input, const hkpCdBody& cdBody,
                                              hkpRayHitCollector& collector) const {
    HK_TIMER_BEGIN("rcMopp");
    if (input.isFinite()) {
        // The collection lies in this shape's own space, so the child body takes the parent's
        // motion unchanged.
        const hkpCdBody childBody(child.childShape, cdBody.motion, &cdBody, 0);
        hkpMoppLongRayVirtualMachine machine;
        machine.castRayToCollector(getCollectionContainer(), getCodeRecord(), input, childBody, collector);
    }
    HK_TIMER_END();
}

int hkpMoppBvTreeShape::castRayBundle(const hkpRayBundleInput& input, hkpRayHit* hits, int activeMask) const {
    HK_TIMER_BEGIN("rcBundleMopp");
    // All four indices move, whatever activeMask says, so the loop below can undo them without a
    // test. Only rays whose bit is set in result get key 0.
    for (int i = 0; i < 4; i++)
        hits[i].shapeKeyIndex++;
    hkpMoppRayBundleVirtualMachine machine;
    const int result = machine.castRayBundle(getCollectionContainer(), getCodeRecord(), input, hits, activeMask);
    for (int i = 0; i < 4; i++) {
        hits[i].shapeKeyIndex--;
        if (result & hkpRayBundleInput::rayBit(i))
            hits[i].setShapeKey(0);
    }
    HK_TIMER_END();
    return result;
}
