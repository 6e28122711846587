/*
 * Casts a ray through a MOPP code in one of two modes that share the inherited walk. castRayForHit
 * sets result and castRayToCollector sets collector, and hitChild picks its branch by whether
 * result is null. Either branch updates hitFraction, which shorten uses to pull in the end of the
 * ray. Each entry point resets the members the other one sets, so a machine can be used for both
 * in turn.
 */
#include "Collide/Mopp/Machine/hkpMoppLongRayVirtualMachine.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Filter/hkpRayShapeCollectionFilter.h"
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"

namespace {
constexpr int LONG_RAY_MACHINE_REPORT_LINE = 554;
}

hkpMoppLongRayVirtualMachine::hkpMoppLongRayVirtualMachine()
    : hkpMoppSegmentVirtualMachine(__FILE__, LONG_RAY_MACHINE_REPORT_LINE) {}

hkBool hkpMoppLongRayVirtualMachine::castRayForHit(const hkpShapeContainer* shapeContainer,
                                                   const hkpMoppCodeRecord& codeRecord, const hkpShapeRayInput& input,
                                                   hkpRayHit& rayHit) {
    container = shapeContainer;
    result = &rayHit;
    collector = nullptr;
    parentBody = nullptr;
    castKeys = nullptr;
    // The walk starts at full length whatever fraction rayHit already holds; only a child's hit
    // shortens it.
    hitFraction = 1.0f;
    rayInput = input;
    hit = false;
    // Zero half extents make the swept box a point, so the walk's limits are not widened.
    walk(codeRecord, input.from, input.to, hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    return hit;
}

void hkpMoppLongRayVirtualMachine::castRayToCollector(const hkpShapeContainer* shapeContainer,
                                                      const hkpMoppCodeRecord& codeRecord,
                                                      const hkpShapeRayInput& input, const hkpCdBody& parent,
                                                      hkpRayHitCollector& hitCollector) {
    container = shapeContainer;
    result = nullptr;
    collector = &hitCollector;
    parentBody = &parent;
    // A collector that already holds a bound below 1 shortens the ray before any child is cast.
    hitFraction = hitCollector.earlyOutHitFraction;
    rayInput = input;
    hit = false;
    hkpMoppVisitedKeys keys;
    castKeys = &keys;
    walk(codeRecord, input.from, input.to, hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    castKeys = nullptr;
}

bool hkpMoppLongRayVirtualMachine::shorten(const PathState& state, Segment& segment) {
    if (!(hitFraction < 1.0f))
        return false;
    pointAtFraction(state, hitFraction, segment.end);
    return true;
}

void hkpMoppLongRayVirtualMachine::hitChild(hkpShapeKey key) {
    if (castKeys && !castKeys->insert(key))
        return;
    hkpShapeBuffer buffer;
    const hkpShape* child = getChild(container, key, buffer);
    if (!child)
        return;
    if (rayInput.rayShapeCollectionFilter &&
        !rayInput.rayShapeCollectionFilter->isCollisionEnabled(rayInput, *child, *container, key))
        return;
    if (result) {
        // The child writes its own keys one level deeper. With the index at 0 on entry it works at
        // 1, and the index is back at 0 when setShapeKey stores this collection's key.
        result->shapeKeyIndex++;
        const hkBool childHit = child->castRay(rayInput, *result);
        result->shapeKeyIndex--;
        if (childHit) {
            hit = true;
            hitFraction = result->hitFraction;
            result->setShapeKey(key);
        }
        return;
    }
    const hkpCdBody childBody(child, parentBody->motion, parentBody, key);
    child->castRayWithCollector(rayInput, childBody, *collector);
    // The collector decides how far the ray still matters, so its bound is read again after each
    // child.
    hitFraction = collector->earlyOutHitFraction;
}
