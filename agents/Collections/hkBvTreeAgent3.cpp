#include "agents/Collections/hkBvTreeAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Collections/hkListAgent3.h"
#include "agents/Collections/hkpChildKeysInAabb.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

#include <algorithm>

namespace {
// The motion data of a body's world object; child bodies move with their root.
const hkMotionState& bvTreeAgent3Motion(const hkpCdBody& body) {
    return *body.getRootCollidable()->getMotionState();
}

// The query box; for a continuous pair also Q's box at the end of the step (`start` of the way back), which the
// query box holds swept along the path. Returns whether the pair is continuous.
bool bvTreeAgent3QueryBox(const hkpCdBody& q, const hkpCdBody& t, const hkTransform& qInT, const hkVector4& path,
                          const hkpProcessCollisionInput& input, hkAabb& box, hkAabb& start) {
    const hkReal halfTolerance = 0.5f * input.tolerance;
    if (!input.collisionQualityInfo || !input.collisionQualityInfo->continuousEnabled) {
        q.shape->getAabb(qInT, halfTolerance, box);
        return false;
    }
    const hkMotionState& mq = bvTreeAgent3Motion(q);
    const hkMotionState& mt = bvTreeAgent3Motion(t);
    const hkReal angleQ = mq.deltaAngle(3), angleT = mt.deltaAngle(3);
    const hkReal treeSweep = angleT * angleT * mt.objectRadius;
    q.shape->getAabb(qInT, (angleQ + angleT) * mq.objectRadius + treeSweep + halfTolerance, box);

    // A cube round Q's centre of mass at the end of the step, in T's space.
    hkVector4 centre;
    centre.setTransformedInversePos(t.getTransform(), mq.sweptTransform.centerOfMass1);
    const hkReal half = halfTolerance + mq.objectRadius + treeSweep;
    for (int i = 0; i < 3; i++) {
        box.min(i) = std::min(box.min(i), centre(i) - half);
        box.max(i) = std::max(box.max(i), centre(i) + half);
    }
    start = box;
    for (int i = 0; i < 3; i++) {
        // The path is the tree's displacement against Q's over the step, so Q started the step at its end pose plus
        // the path: the box covers the way Q came, where its impacts of this step lie.
        const hkReal step = path(i);
        if (step < 0.0f)
            box.min(i) += step;
        else
            box.max(i) += step;
    }
    return true;
}
} // namespace

int hkBvTreeAgent3::queryTree(const hkpCdBody& q, const hkpCdBody& t, const hkTransform& qInT, const hkVector4& timInfo,
                              const hkpProcessCollisionInput& input, hkAabb* cachedAabb, hkpShapeKey* keys,
                              int capacity) {
    hkVector4 path;
    path.setRotatedByTranspose(t.getTransform().getRotation(), timInfo);
    hkAabb box;
    hkAabb start;
    const bool swept = bvTreeAgent3QueryBox(q, t, qInT, path, input, box, start);

    if (cachedAabb) {
        bool inside = true;
        for (int i = 0; i < 3; i++)
            inside = inside && box.min(i) >= cachedAabb->min(i) && box.max(i) <= cachedAabb->max(i);
        if (inside)
            return -1;
        // Room ahead of the motion, so that a body moving steadily re-queries only now and then.
        const hkReal halfTolerance = 0.5f * input.tolerance;
        for (int i = 0; i < 3; i++) {
            const hkReal size = box.max(i) - box.min(i);
            box.min(i) -= halfTolerance + std::min(2.0f * std::max(path(i), 0.0f), 0.4f * size);
            box.max(i) += halfTolerance + std::min(2.0f * std::max(-path(i), 0.0f), 0.4f * size);
        }
        *cachedAabb = box;
    }

    const auto* tree = static_cast<const hkpBvTreeShape*>(t.shape);
    int count = tree->collectKeysInAabbBuffer(box, keys, capacity);
    if (count >= capacity) {
        count = input.filter ? input.filter->limitChildKeys(input, q, t, tree, box, keys, capacity) : capacity;
        count = std::clamp(count, 0, capacity - 1);
    }
    if (const hkpShapeContainer* container = tree->getContainer()) {
        // A fast body's box round its whole way holds far more than the way itself when it runs across the axes; a
        // child off the way is dropped. The way is grown by half the tolerance more than the query box, so a child
        // that comes within the whole tolerance of Q anywhere on the way stays.
        count = swept && !cachedAabb
                    ? hkpKeepChildKeysTouchingSweep(*container, box, start, path, 0.5f * input.tolerance, keys, count)
                    : hkpKeepChildKeysTouchingAabb(*container, box, keys, count);
    }
    // A query holds a few keys: the standard sort takes them by insertion, the same order as any sort of them.
    std::sort(keys, keys + count);
    keys[count] = HK_INVALID_SHAPE_KEY;
    return count;
}

hkpAgentData* hkBvTreeAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry*, hkpAgentData* data,
                                      hkVector4*, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("BvTree3", "QueryTree");
    hkpAgentScratch scratch;
    // Without scratch memory the children keep their state until a step that has it.
    if (auto* keys = scratch.take<hkpShapeKey>(int(sizeof(hkpShapeKey)) * (MAX_KEYS + 1))) {
        hkTransform aInB;
        aInB.setInverse(input.aTb);
        const int count =
            queryTree(*input.bodyA, *input.bodyB, aInB, input.timInfo, *input.input, nullptr, keys, MAX_KEYS);
        HK_TIMER_SPLIT_LIST("Narrow");
        hkpAgent1nMachineProcess(hkListAgent3::getTrack(data), nullptr, input, input.bodyB->shape->getContainer(),
                                 count < 0 ? nullptr : keys, output);
    }
    HK_TIMER_END_LIST();
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + hkListAgent3::DATA_SIZE);
}

void hkBvTreeAgent3::updateFilter(hkpAgentEntry* entry, hkpAgentData* data, const hkpCdBody& bodyA,
                                  const hkpCdBody& bodyB, const hkpCollisionInput& input, hkpContactMgr* contactMgr,
                                  hkpConstraintOwner& constraintOwner) {
    hkListAgent3::updateFilter(entry, data, bodyA, bodyB, input, contactMgr, constraintOwner);
}

void hkBvTreeAgent3::calcStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input,
                                    hkStatisticsCollector* collector) {
    hkListAgent3::calcStatisticsNamed("hkBvTreeAgent3", data, input, collector);
}

void hkBvTreeAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs = hkListAgent3::makeSharedFuncs();
    funcs.updateFilterFunc = updateFilter;
    funcs.calcStatisticsFunc = calcStatistics;
    funcs.processFunc = process;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_ALL, HK_SHAPE_BV_TREE);
}
