/*
 * Collides a convex body A with a convex list B, keeping all state in the raw bytes of a track
 * entry. In hull mode the call goes to the predictive GSK agent on the whole list; in stream mode
 * it goes to a sub-track of child agents laid over the bytes the manifold used. One flag in the
 * GSK cache says which layout is in force, so the entry points test it before they touch those
 * bytes. The process function alone changes the mode after creation, and each change must release
 * the old mode's contacts before the bytes take their new meaning.
 */
#include "agents/Compound/ConvexList/hkConvexListAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Compound/ConvexList/hkpMapPointsToSubShapeContactMgr.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

#include <cstring>
#include <new>

// The track's 16-byte array header fills bytes 16-31 of the stream-mode data exactly.
static_assert(sizeof(hkpAgent1nTrack) == 16);
static_assert(hkConvexListAgent3::TRACK_OFFSET + sizeof(hkpAgent1nTrack) == hkConvexListAgent3::STREAM_DATA_SIZE);
// Countdown and manifold start at the same byte, so writing one destroys the other. Each switch
// relies on this when it sets up the bytes for the new mode.
static_assert(hkConvexListAgent3::COUNTDOWN_OFFSET == hkPredGskfAgent3::MANIFOLD_OFFSET);
// With 12 bytes of cache the next state starts at byte 12, and neither mode's data overlaps the
// cache.
static_assert(sizeof(hkpGskCache) == 12);

namespace {
char* convexList3Bytes(hkpAgentData* data) {
    return reinterpret_cast<char*>(data);
}
// The byte is shared with the GSK agent, so the mode bits are set and cleared with masks that
// leave the other bits alone.
hkUint8& convexList3Flags(hkpAgentData* data) {
    return hkPredGskfAgent3::getCache(data).flags;
}
hkpAgentData* convexList3At(hkpAgentData* data, int offset) {
    return reinterpret_cast<hkpAgentData*>(convexList3Bytes(data) + offset);
}
} // namespace

// Meaningful in stream mode only; in hull mode the same bytes are part of the manifold.
hkpAgent1nTrack& hkConvexListAgent3::getTrack(hkpAgentData* data) {
    return *reinterpret_cast<hkpAgent1nTrack*>(convexList3Bytes(data) + TRACK_OFFSET);
}

// Also stream mode only, for the same reason.
hkInt16& hkConvexListAgent3::getHullCheckCountdown(hkpAgentData* data) {
    return *reinterpret_cast<hkInt16*>(convexList3Bytes(data) + COUNTDOWN_OFFSET);
}

bool hkConvexListAgent3::isHullMode(hkpAgentData* data) {
    return convexList3Flags(data) & HULL_MODE;
}

hkpAgentData* hkConvexListAgent3::create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data) {
    hkpAgentData* end = hkPredGskfAgent3::create(input, entry, data);
    // A new pair starts in hull mode. PROCESSED is cleared because the first process call applies
    // a depth test that later calls skip.
    convexList3Flags(data) = static_cast<hkUint8>((convexList3Flags(data) & ~PROCESSED) | HULL_MODE);
    return end;
}

void hkConvexListAgent3::destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                                 hkpConstraintOwner& constraintOwner, hkpCollisionDispatcher* dispatcher) {
    // The flag decides who owns the contacts. Reading the track in hull mode would take manifold
    // bytes for an array header.
    if (isHullMode(data))
        hkPredGskfAgent3::cleanup(entry, data, contactMgr, constraintOwner);
    else
        hkpAgent1nMachineDestroy(getTrack(data), dispatcher, contactMgr, constraintOwner);
}

void hkConvexListAgent3::cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                                 hkpConstraintOwner& constraintOwner) {
    // Stream mode keeps the entry's point count at 0, so the tracks only call this in hull mode.
    if (isHullMode(data))
        hkPredGskfAgent3::cleanup(entry, data, contactMgr, constraintOwner);
}

// In stream mode the points belong to the child agents in the track, so an id that arrives here
// has no manifold to act on.
void hkConvexListAgent3::removePoint(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id) {
    if (isHullMode(data))
        hkPredGskfAgent3::removePoint(entry, data, id);
}

void hkConvexListAgent3::commitPotential(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId newId) {
    if (isHullMode(data))
        hkPredGskfAgent3::commitPotential(entry, data, newId);
}

void hkConvexListAgent3::createZombie(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id) {
    if (isHullMode(data))
        hkPredGskfAgent3::createZombie(entry, data, id);
}

void hkConvexListAgent3::updateFilter(hkpAgentEntry*, hkpAgentData* data, const hkpCdBody& bodyA,
                                      const hkpCdBody& bodyB, const hkpCollisionInput& input, hkpContactMgr* contactMgr,
                                      hkpConstraintOwner& constraintOwner) {
    // Hull mode has no child agents to add or remove. The track is set up afresh at the next
    // switch.
    if (isHullMode(data))
        return;
    const hkpAgent1nMachineFilterContext context{&bodyA, &bodyB,     nullptr,         bodyB.shape->getContainer(),
                                                 &input, contactMgr, &constraintOwner};
    hkpAgent1nMachineUpdateFilter(getTrack(data), context);
}

void hkConvexListAgent3::calcStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input,
                                        hkStatisticsCollector* collector) {
    if (isHullMode(data))
        return;
    collector->pushDir("hkConvexListAgent3");
    hkpAgent1nMachineCalcStatistics(getTrack(data), input, collector);
    collector->popDir();
}

void hkConvexListAgent3::invalidateTim(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input) {
    if (!isHullMode(data))
        hkpAgent1nMachineInvalidateTim(getTrack(data), input);
}

void hkConvexListAgent3::warpTime(hkpAgentEntry*, hkpAgentData* data, hkReal oldTime, hkReal newTime,
                                  const hkpCollisionInput& input) {
    if (!isHullMode(data))
        hkpAgent1nMachineWarpTime(getTrack(data), oldTime, newTime, input);
}

void hkConvexListAgent3::sepNormal(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data,
                                   hkVector4& separatingNormalOut) {
    if (isHullMode(data)) {
        hkPredGskfAgent3::sepNormal(input, entry, data, separatingNormalOut);
        return;
    }
    // There is no single separating plane for many children, so a fixed normal goes out with a
    // hugely negative distance.
    separatingNormalOut.set(1.0f, 0.0f, 0.0f, STREAM_SEPARATING_DISTANCE);
}

namespace {
// The order matters. The output is first taken back to its state before the hull attempt, then the
// manifold's points are released, and only then is the track built over the manifold's bytes.
// Building it earlier would destroy the ids of the points still to be released.
void convexList3SwitchToStream(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                               hkpProcessCollisionOutput& output, const hkpProcessCollisionOutputBackup& backup) {
    backup.rollbackOutput(output, input.contactMgr);
    hkPredGskfAgent3::cleanup(entry, data, input.contactMgr, *output.constraintOwner);
    hkUint8& flags = convexList3Flags(data);
    flags = static_cast<hkUint8>(flags & ~hkConvexListAgent3::HULL_MODE);
    char* bytes = convexList3Bytes(data);
    // Byte 14 is the manifold's point count, so zeroing it makes the entry look empty to code that
    // reads it as a manifold.
    bytes[14] = 0;
    bytes[15] = 0;
    hkpAgent1nTrack* track = new (bytes + hkConvexListAgent3::TRACK_OFFSET) hkpAgent1nTrack();
    hkpAgent1nMachineInit(*track);
    // The value is tested before it is lowered: 25 down to 0 gives 26 calls without a check, and
    // the 27th reads -1 and examines the hull. The call that makes the switch is the first of
    // these.
    hkConvexListAgent3::getHullCheckCountdown(data) = 25;
}
} // namespace

hkpAgentData* hkConvexListAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                                          hkVector4* separatingNormal, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN_LIST("CvxLst", "Tim");
    // Taken before anything is written, so that either switch can drop what this call has added so
    // far.
    const hkpProcessCollisionOutputBackup backup(output);
    hkVector4 localNormal;
    // The caller may pass no normal, but the depth test and the hull query need one, so a local
    // takes its place.
    hkVector4& normal = separatingNormal ? *separatingNormal : localNormal;
    hkpAgentData* end = convexList3At(data, STREAM_DATA_SIZE);
    // A hull attempt either finishes the call or hands it to the children; a hull check in stream mode may hand
    // it back to the hull once, which then finishes it.
    for (int round = 0; round < 2; round++) {
        if (isHullMode(data)) {
            hkpMapPointsToSubShapeContactMgr wrapper(input.contactMgr);
            // The input is copied so that only the hull attempt sees the wrapper. The switch below
            // must release points through the caller's own manager, since the wrapper ends with
            // this block.
            hkpAgent3ProcessInput wrapped = input;
            wrapped.contactMgr = &wrapper;
            end = hkPredGskfAgent3::process(wrapped, entry, data, &normal, output);
            // Deep overlap counts only while PROCESSED is unset, so a pair that sinks in later
            // stays with the hull. With an allowed penetration of 0.01 the limit is -0.02: a first
            // distance of -0.05 goes to the children, one of -0.01 does not.
            const bool deep = hkPredGskfAgent3::getManifold(data).numContactPoints &&
                              !(convexList3Flags(data) & PROCESSED) &&
                              normal(3) < -2.0f * hkpGskAgentAllowedPenetration(*input.bodyA, *input.bodyB);
            if (!wrapper.pointRejected && !deep)
                break;
            convexList3SwitchToStream(input, entry, data, output, backup);
        }
        HK_TIMER_SPLIT_LIST("Stream");
        hkInt16& countdown = getHullCheckCountdown(data);
        const hkInt16 c = countdown;
        countdown = static_cast<hkInt16>(c - 1);
        if (c < 0) {
            countdown = 25;
            hkTransform aTb;
            aTb.setMulInverseMul(input.bodyA->getTransform(), input.bodyB->getTransform());
            const hkpGskClosestPointsInput query{
                &aTb, &input.bodyA->getTransform(), static_cast<const hkpConvexShape*>(input.bodyA->shape),
                static_cast<const hkpConvexShape*>(input.bodyB->shape), input.input->tolerance};
            hkVector4 position;
            // A result of 1 takes the pair back to the hull; any other result leaves it with the
            // children for another full countdown.
            if (hkpGskGetClosestPoint(query, hkPredGskfAgent3::getCache(data), normal, position) == 1) {
                // The child agents are destroyed while the track is still intact, before the flag
                // changes. Clearing the four bytes from offset 12 then turns countdown, point
                // count and reserved byte into an empty manifold header.
                hkpAgent1nMachineDestroy(getTrack(data), input.input->dispatcher, input.contactMgr,
                                         *output.constraintOwner);
                convexList3Flags(data) |= HULL_MODE;
                std::memset(convexList3Bytes(data) + COUNTDOWN_OFFSET, 0, 4);
                backup.rollbackOutput(output, input.contactMgr);
                // The second round runs the hull. If that fails too, the switch has just set the
                // countdown to 25, so the call goes straight to the children and can't loop again.
                continue;
            }
        }
        // The hull query may have left a real distance here, so it is overwritten before the track
        // sees it.
        normal(3) = STREAM_SEPARATING_DISTANCE;
        hkpConvexListProcessChildren(getTrack(data), input, input.bodyB->shape->getContainer(), output);
        end = convexList3At(data, STREAM_DATA_SIZE);
        break;
    }
    convexList3Flags(data) |= PROCESSED;
    HK_TIMER_END_LIST();
    const auto endBytes = reinterpret_cast<uintptr_t>(end);
    // The next entry's data must start on a 16-byte boundary. An end at 0x2C becomes 0x3B after
    // adding 15 and 0x30 after masking, while 0x30 stays as it is.
    return reinterpret_cast<hkpAgentData*>((endBytes + 15) & ~uintptr_t(15));
}

void hkConvexListAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs;
    funcs.createFunc = create;
    funcs.destroyFunc = destroy;
    funcs.cleanupFunc = cleanup;
    funcs.removePointFunc = removePoint;
    funcs.commitPotentialFunc = commitPotential;
    funcs.createZombieFunc = createZombie;
    funcs.updateFilterFunc = updateFilter;
    funcs.calcStatisticsFunc = calcStatistics;
    funcs.invalidateTimFunc = invalidateTim;
    funcs.warpTimeFunc = warpTime;
    funcs.sepNormalFunc = sepNormal;
    funcs.processFunc = process;
    funcs.isPredictive = 1;
    // For two lists, A is handled as one convex hull and only B's children are walked, so one
    // table serves both pairs.
    dispatcher->registerAgent3(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CONVEX_LIST);
    dispatcher->registerAgent3(&funcs, HK_SHAPE_CONVEX_LIST, HK_SHAPE_CONVEX_LIST);
}
