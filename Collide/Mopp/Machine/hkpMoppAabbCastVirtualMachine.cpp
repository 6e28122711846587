/*
 * Casts a moving body against the children of a MOPP tree shape that its swept box can reach.
 * aabbCast stores the query and starts the inherited walk, hitChild runs the linear cast for a
 * reached child, and shorten turns the early-out fraction left in the collector into a nearer path
 * end. The query is held in members, so one machine serves one query at a time.
 */
#include "Collide/Mopp/Machine/hkpMoppAabbCastVirtualMachine.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpShapeCollectionFilter.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"

namespace {
constexpr int AABB_CAST_MACHINE_REPORT_LINE = 521;
}

hkpMoppAabbCastVirtualMachine::hkpMoppAabbCastVirtualMachine()
    : hkpMoppSegmentVirtualMachine(__FILE__, AABB_CAST_MACHINE_REPORT_LINE) {}

void hkpMoppAabbCastVirtualMachine::aabbCast(const hkpAabbCastInput& castInput, hkpCdPointCollector& collector,
                                             hkpCdPointCollector* startPointCollector) {
    const auto* moppShape = static_cast<const hkpMoppBvTreeShape*>(castInput.moppBody->shape);
    input = &castInput;
    container = moppShape->getCollectionContainer();
    castShapeType = castInput.castBody->shape->getType();
    // With both fractions at 1, shorten leaves the path whole until a cast has brought hitFraction
    // below 1.
    hitFraction = 1.0f;
    fractionAtLastShortening = 1.0f;
    castCollector = &collector;
    startCollector = startPointCollector;
    const hkpMoppCodeRecord codeRecord = moppShape->getCodeRecord();
    hkpMoppVisitedKeys keys;
    castKeys = &keys;
    walk(codeRecord, castInput.from, castInput.to, castInput.halfExtents);
    castKeys = nullptr;
}

bool hkpMoppAabbCastVirtualMachine::shorten(const PathState& state, Segment& segment) {
    // Only a fraction lowered since the last cut moves the end again: a bound may have clipped it since.
    if (!(hitFraction < fractionAtLastShortening))
        return false;
    // A cast that lowers the fraction to 0.4 cuts once; the next call finds 0.4 < 0.4 false and
    // leaves the end alone until a cast brings, say, 0.25.
    fractionAtLastShortening = hitFraction;
    pointAtFraction(state, hitFraction, segment.end);
    return true;
}

void hkpMoppAabbCastVirtualMachine::hitChild(hkpShapeKey key) {
    // The key is recorded before the filter and agent checks, so a child turned away by them is
    // not examined again in a later leaf.
    if (!castKeys->insert(key))
        return;
    hkpShapeBuffer buffer;
    const hkpShape* child = getChild(container, key, buffer);
    if (!child)
        return;
    if (input->filter &&
        !input->filter->isCollisionEnabled(*input->collisionInput, *input->castBody, *input->moppBody, *container, key))
        return;
    const hkpCollisionDispatcher* dispatcher = input->collisionInput->dispatcher;
    const hkUint32 childType = child->getType();
    // Both types index the agent table below, so a pair with either one out of range is skipped
    // first.
    if (castShapeType >= hkpCollisionDispatcher::MAX_SHAPE_TYPES ||
        childType >= hkpCollisionDispatcher::MAX_SHAPE_TYPES)
        return;
    const hkpCollisionAgentFuncs& funcs = dispatcher->agentFuncs[dispatcher->agentTypes[castShapeType][childType]];
    if (!funcs.linearCastFunc)
        return;
    const hkpCdBody childBody(child, input->moppBody->motion, input->moppBody, key);
    funcs.linearCastFunc(*input->castBody, childBody, *input->collisionInput, *castCollector, startCollector);
    hitFraction = castCollector->earlyOutDistance;
}
