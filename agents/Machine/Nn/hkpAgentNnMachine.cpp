/*
 * Creates, runs, moves and destroys the agents that handle pairs of collidables. Agents live in
 * fixed-size entries packed without gaps into a track's sectors: only the last sector may be
 * partly used, and a removed entry is replaced by the track's last one. Both collidables of a pair
 * list its entry, and the entry stores its index in each list, so a change to an entry's address
 * or a record's index must be written to the other side too. Processing walks the track, runs each
 * agent or skips it by a motion bound, then hands any contact points to the pair's contact
 * manager.
 */
#include "agents/Machine/Nn/hkpAgentNnMachine.h"
#include "agents/Machine/Nn/hkpAgentNnPrefetch.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShape.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/hkpAgentMachineUtil.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>

namespace {
constexpr int NN_ENTRY_SIZE = hkpAgentNnEntry::ENTRY_SIZE;
constexpr int NN_SECTOR_SIZE = hkpAgentNnSector::SECTOR_SIZE;
// The entry stores its place in each collidable's list as a 16-bit number, so this is the highest
// index a record may have.
constexpr int NN_MAX_ENTRY_INDEX = 0xFFFF;
constexpr int NN_PAIR_REFUSED_ID = 0x3A9D51C2;

// Indexes the table with no range check; callers test hasKnownKind() first, so that agentType is
// read only from an entry that has a known agent.
const hkpCollisionDispatcher::Agent3FuncsEntry& nnAgentFuncs(const hkpCollisionDispatcher* dispatcher,
                                                             const hkpAgentNnEntry* entry) {
    return dispatcher->agent3Funcs[entry->agentType];
}

// The smallest power of two above n.
int nnPowerOfTwoAbove(int n) {
    // Strictly above: 3 gives 4, but 4 gives 8. Zero gives 1.
    int p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}

hkpAgentNnSector* nnAllocateSector() {
    return static_cast<hkpAgentNnSector*>(
        hkThreadMemory::getInstance().allocateChunk(NN_SECTOR_SIZE, HK_MEMORY_CLASS_SHAPE));
}

// Size and memory class must match those in nnAllocateSector, since the allocator is told both
// again on release.
void nnFreeSector(hkpAgentNnSector* sector) {
    hkThreadMemory::getInstance().deallocateChunk(sector, NN_SECTOR_SIZE, HK_MEMORY_CLASS_SHAPE);
}

// Null, with the track as it was, when a new sector or room to list it cannot be had. A new sector comes from the
// spares first.
hkpAgentNnEntry* nnAllocateEntry(hkpAgentNnTrack& track, hkpAgentNnSpareSectors* spares = nullptr) {
    // A value of NN_SECTOR_SIZE means there is no free slot. An empty track holds the same value,
    // so its first entry takes the new-sector path below and back() is not called on an empty
    // list.
    if (track.bytesUsedInLastSector < NN_SECTOR_SIZE) {
        hkpAgentNnEntry* entry = track.sectors.back()->getEntryAt(track.bytesUsedInLastSector);
        track.bytesUsedInLastSector += NN_ENTRY_SIZE;
        return entry;
    }
    // The list's room comes before the sector: if it is refused there is no sector to give back,
    // and the pushBack below has its place already.
    if (track.sectors.reserve(track.sectors.getSize() + 1) != HK_SUCCESS)
        return nullptr;
    hkpAgentNnSector* sector = spares ? spares->pop() : nullptr;
    if (!sector)
        sector = nnAllocateSector();
    if (!sector)
        return nullptr;
    track.sectors.pushBack(sector);
    track.bytesUsedInLastSector = NN_ENTRY_SIZE;
    return sector->getEntryAt(0);
}

// Gives up the last slot without looking at its contents, so the entry there must already be
// destroyed or copied elsewhere.
void nnDropLastEntry(hkpAgentNnTrack& track) {
    if (track.bytesUsedInLastSector == NN_ENTRY_SIZE) {
        nnFreeSector(track.sectors.back());
        track.sectors.popBack();
        // The sector before the freed one is full, because only the last may be partly used. If no
        // sector is left, the same value marks the track as empty.
        track.bytesUsedInLastSector = NN_SECTOR_SIZE;
    } else {
        track.bytesUsedInLastSector -= NN_ENTRY_SIZE;
    }
    if (track.sectors.ownsStorage()) {
        // Shrinks with slack, so that adding and removing around one size does not reallocate each
        // time. With 4 sectors left, the power above 7 is 8, so a capacity of 16 falls to 8; with
        // 5 left, the power above 8 is 16 and it stays.
        const int capacity = nnPowerOfTwoAbove(track.sectors.getSize() + 3);
        if (capacity < track.sectors.getCapacity())
            track.sectors.reserveExactly(capacity);
    }
}

// Removes the record at index from the collidable's list by moving the last record into its place.
void nnUnlinkRecord(hkpLinkedCollidable* collidable, int index) {
    // Takes constant time but does not keep the list's order. Only this collidable's side is
    // changed; the caller unlinks the other one separately.
    hkArray<hkpCollisionEntry>& list = collidable->collisionEntries;
    const int last = list.getSize() - 1;
    if (index != last) {
        list[index] = list[last];
        hkpAgentNnEntry* moved = list[index].agentEntry;
        // One comparison tells the sides apart because a collidable is never paired with itself.
        // With 5 records and index 1, record 4 moves to 1 and its entry's index for this
        // collidable becomes 1; without this, that pair's later removal would drop the wrong
        // record.
        if (moved->collidableA == collidable)
            moved->indexInA = static_cast<hkUint16>(index);
        else
            moved->indexInB = static_cast<hkUint16>(index);
    }
    list.popBack();
    if (list.ownsStorage()) {
        const int capacity = nnPowerOfTwoAbove(list.getSize() + 3);
        if (capacity < list.getCapacity())
            list.reserveExactly(capacity);
    }
}

// Whether an entry can join the collidable: its quality type must index the dispatcher's quality table (it is -1
// until its owner sets it), and the entry's place in its list must fit the 16-bit back index.
bool nnCanLink(const hkpLinkedCollidable& collidable) {
    const int qualityType = collidable.broadPhaseHandle.objectQualityType;
    if (qualityType < 0 || qualityType >= hkpCollisionDispatcher::NUM_QUALITY_TYPES) {
        HK_ERROR(NN_PAIR_REFUSED_ID, "Collidable quality type " << qualityType
                                                                 << " is outside the quality table; no agent made.");
        return false;
    }
    // The new record's index will be the present size: a list of 65535 can still take one at index
    // 65535, while a list of 65536 is refused.
    if (collidable.collisionEntries.getSize() > NN_MAX_ENTRY_INDEX) {
        HK_ERROR(NN_PAIR_REFUSED_ID, "A collidable takes part in " << NN_MAX_ENTRY_INDEX + 1
                                                                   << " pairs already; no agent made.");
        return false;
    }
    return true;
}

// The pair's bodies, unwrapped again when the entry was created from transform shapes.
struct NnEntryBodies {
    explicit NnEntryBodies(const hkpAgentNnEntry* entry) : bodyA(entry->collidableA), bodyB(entry->collidableB) {
        if (entry->kind & hkpAgentNnEntry::AGENTNN_TRANSFORM_BIT) {
            // Only the unwrapped bodies are wanted here; the kind bits the unwrap reports are
            // dropped, as the entry already carries its own.
            hkUint8 kind = 0;
            bodyA = hkpAgentMachineUnwrapTransformShapes(bodyA, storageA, kind);
            bodyB = hkpAgentMachineUnwrapTransformShapes(bodyB, storageB, kind);
        }
    }
    const hkpCdBody* bodyA;
    const hkpCdBody* bodyB;
    // Members rather than locals of the constructor, so that what the unwrap stores lasts as long
    // as the body pointers. Keep the object alive while either pointer is in use.
    hkpAgentMachineUnwrapStorage storageA;
    hkpAgentMachineUnwrapStorage storageB;
};

// Bounds how far the bodies can approach within the step: xyz is B's centre movement relative to
// A's, w the reach that rotation can add in whatever direction. The caller projects xyz on the
// separating normal and adds w.
void nnCalcTimInfo(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal deltaTime, hkVector4& timInfo) {
    const hkMotionState& a = *bodyA.getMotionState();
    const hkMotionState& b = *bodyB.getMotionState();
    // Scales a sweep to the part this step covers: a sweep over 1/30 s with a step of 1/60 s gives
    // 0.5, so half of the movement and half of the angle count.
    const hkReal sA = a.sweptTransform.getInvDeltaTime() * deltaTime;
    const hkReal sB = b.sweptTransform.getInvDeltaTime() * deltaTime;
    // x, y and z a lane each: sB (B's centre moved) - sA (A's centre moved).
    const __m128 movedA = _mm_sub_ps(a.sweptTransform.centerOfMass1.m_quad, a.sweptTransform.centerOfMass0.m_quad);
    const __m128 movedB = _mm_sub_ps(b.sweptTransform.centerOfMass1.m_quad, b.sweptTransform.centerOfMass0.m_quad);
    timInfo.m_quad = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(sB), movedB), _mm_mul_ps(_mm_set1_ps(sA), movedA));
    // Must follow the vector assignment, which leaves a meaningless fourth lane. Angle times
    // object radius limits how far rotation can carry a point of the body, and the two bodies'
    // shares add up.
    timInfo(3) = sA * a.deltaAngle(3) * a.objectRadius + sB * b.deltaAngle(3) * b.objectRadius;
}

void nnBuildAgent3Input(const hkpCdBody* bodyA, const hkpCdBody* bodyB, const hkpProcessCollisionInput& input,
                        hkpContactMgr* contactMgr, hkpAgent3Input& out) {
    out.bodyA = bodyA;
    out.bodyB = bodyB;
    out.overrideBodyA = nullptr;
    out.input = &input;
    out.contactMgr = contactMgr;
    // Takes points from B's space to A's. It is computed from the transforms of the bodies passed
    // in, so start-of-step bodies give the start-of-step relation.
    out.aTb.setMulInverseMul(bodyA->getTransform(), bodyB->getTransform());
}

// Handed to agents as the predicted distance when no motion bound has been worked out, so that
// they do not rely on one.
const hkReal NN_NO_PREDICTION = -HK_AABB_EMPTY_BOUND;

// The TIM step: predicts the pair's distance at the end of the step from the stored separating normal and skips
// the agent when it cannot come within the tolerance. Returns true when the pair was skipped.
bool nnProcessTimEntry(hkpAgentNnEntry* entry, const hkpCollisionDispatcher::Agent3FuncsEntry& funcs,
                       hkpAgent3ProcessInput& processInput, hkpProcessCollisionOutput& output) {
    const hkpProcessCollisionInput& input = *processInput.input;
    hkpAgentData* data = entry->getAgentData();
    hkVector4& separatingNormal = entry->separatingNormal;
    // An exact comparison is intended: each pass stamps the normal with the step's end time, and
    // it stays usable only if the next step starts at that same time. A stamp of -1 forces the
    // stale path.
    if (entry->separatingNormalTime != input.stepInfo.startTime) {
        const bool continuous = input.collisionQualityInfo && input.collisionQualityInfo->continuousEnabled;
        if (!continuous) {
            // Without continuous collision the start poses are not worth a measurement. The old
            // normal is wiped, so that nothing stale is left if the agent does not write a new
            // one, and the agent runs unconditionally.
            entry->separatingNormalTime = input.stepInfo.endTime;
            separatingNormal.set(0.0f, 0.0f, 0.0f, NN_NO_PREDICTION);
            processInput.predictedDistance = NN_NO_PREDICTION;
            if (funcs.processFunc)
                funcs.processFunc(processInput, entry, data, &separatingNormal, output);
            return false;
        }
        // The stored normal is stale: measure it again with both bodies where they were at the step's start.
        const hkpCdBody& bodyA = *processInput.bodyA;
        const hkpCdBody& bodyB = *processInput.bodyB;
        hkTransform startA;
        hkTransform startB;
        hkSweptTransformCalcTransformAtTimeViaMidpoint(bodyA.getMotionState()->sweptTransform,
                                                       input.stepInfo.startTime, startA);
        hkSweptTransformCalcTransformAtTimeViaMidpoint(bodyB.getMotionState()->sweptTransform,
                                                       input.stepInfo.startTime, startB);
        // The temporary bodies keep the shape and key and name the real bodies as parents; only
        // the transform differs, so the agent measures the same shapes at their earlier poses.
        const hkpCdBody startBodyA(bodyA.shape, &startA, &bodyA, bodyA.shapeKey);
        const hkpCdBody startBodyB(bodyB.shape, &startB, &bodyB, bodyB.shapeKey);
        hkpAgent3Input startInput;
        nnBuildAgent3Input(&startBodyA, &startBodyB, input, processInput.contactMgr, startInput);
        if (funcs.sepNormalFunc)
            funcs.sepNormalFunc(startInput, entry, data, separatingNormal);
    }
    // Stamped before the test because both outcomes leave the normal meant for the step's end: the
    // agent is passed it by address, and the skip stores the prediction in it.
    entry->separatingNormalTime = input.stepInfo.endTime;
    const hkVector4& timInfo = processInput.timInfo;
    // The normal points from B towards A, so B moving along it closes the gap. With a distance of
    // 0.5, 0.3 of approach and 0.05 from rotation, 0.15 is left; a tolerance of 0.1 then lets the
    // pair be skipped.
    const hkReal predicted = separatingNormal(3) - (separatingNormal.dot3(timInfo) + timInfo(3));
    // Written as a negated test so that a NaN prediction runs the agent instead of skipping the
    // pair.
    if (!(predicted >= input.tolerance)) {
        processInput.predictedDistance = predicted;
        if (funcs.processFunc)
            funcs.processFunc(processInput, entry, data, &separatingNormal, output);
        return false;
    }
    // Keeps the direction and lowers the distance to the bound, so that successive skips add up:
    // the next step starts from 0.15, not from 0.5, until the agent runs again.
    separatingNormal(3) = predicted;
    // The agent will not run to drop its points from an earlier step, so they are removed here;
    // otherwise a separated pair would keep its contacts.
    if (entry->numContactPoints != 0 && funcs.cleanupFunc)
        funcs.cleanupFunc(entry, data, entry->contactMgr, *output.constraintOwner);
    return true;
}

// Steps 3 and 4 of the walk for one entry; returns true when the TIM test skipped it.
bool nnProcessEntry(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    if (!entry->hasKnownKind())
        return false;
    const NnEntryBodies bodies(entry);
    if (entry->getBaseKind() == hkpAgentNnEntry::AGENTNN_BRIDGE) {
        // A bridge entry's agent data begins with a pointer to an agent object, which does its own
        // processing and has no TIM step here.
        hkpCollisionAgent* agent = *reinterpret_cast<hkpCollisionAgent**>(entry->getAgentData());
        agent->processCollision(*bodies.bodyA, *bodies.bodyB, input, output);
        return false;
    }
    const hkpCollisionDispatcher::Agent3FuncsEntry& funcs = nnAgentFuncs(input.dispatcher, entry);
    hkpAgent3ProcessInput processInput;
    nnBuildAgent3Input(bodies.bodyA, bodies.bodyB, input, entry->contactMgr, processInput);
    processInput.predictedDistance = NN_NO_PREDICTION;
    processInput.timFlags = 0;
    // The motion bound reads both bodies' sweeps: only the TIM step and agents that use it pay for it.
    if (entry->isTim() || !funcs.ignoresTimInfo)
        nnCalcTimInfo(*bodies.bodyA, *bodies.bodyB, input.stepInfo.deltaTime, processInput.timInfo);
    if (entry->isTim())
        return nnProcessTimEntry(entry, funcs, processInput, output);
    if (funcs.processFunc)
        funcs.processFunc(processInput, entry, entry->getAgentData(), nullptr, output);
    return false;
}

} // namespace

// Releases sector memory only. It neither calls destroy functions nor unlinks records, so
// remaining entries must go through hkpAgentNnMachineDestroyAll first, or collidables are left
// pointing into freed sectors.
hkpAgentNnTrack::~hkpAgentNnTrack() {
    for (hkpAgentNnSector* sector : sectors)
        hkThreadMemory::getInstance().deallocateChunk(sector, NN_SECTOR_SIZE, HK_MEMORY_CLASS_SHAPE);
}

// Chooses the agent type for the pair and whether it needs the bodies in the other order. When
// swapOut is true the returned type is valid only for B before A, so the caller must exchange
// everything it passes on for the pair.
void hkpAgentNnMachineGetAgentType(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                   const hkpProcessCollisionInput& input, int& agentTypeOut, bool& swapOut) {
    const hkpCollisionDispatcher* dispatcher = input.dispatcher;
    const int typeA = bodyA.shape->getType();
    const int typeB = bodyB.shape->getType();
    const auto& table = input.createPredictiveAgents ? dispatcher->agent3TypesPredictive : dispatcher->agent3Types;
    int agentType = table[typeA][typeB];
    // A bridge type says nothing about order itself, so the object agent's own flag is read. The
    // agentTypes lookup is reached for bridges only.
    const bool flippedObjectAgent = agentType == hkpCollisionDispatcher::AGENT3_BRIDGE &&
                                    dispatcher->agentFuncs[dispatcher->agentTypes[typeA][typeB]].isFlipped;
    swapOut = flippedObjectAgent || dispatcher->agent3Funcs[agentType].symmetric == hkpCollisionDispatcher::AGENT3_IS_TWIN;
    // The functions must come from the exchanged cell: for types 3 and 5, a twin found at [3][5]
    // is replaced by the type at [5][3].
    if (swapOut)
        agentType = table[typeB][typeA];
    agentTypeOut = agentType;
}

// Returns null on refusal, with neither list nor the track given a new entry. The collidables are
// what the entry is linked to and processed with later; the bodies serve creation only, so if they
// were unwrapped from transform shapes, kindBits must carry the transform bit for later
// unwrapping.
hkpAgentNnEntry* hkpAgentNnMachineCreateAgent(hkpAgentNnTrack& track, hkpLinkedCollidable* collidableA,
                                              const hkpCdBody* bodyA, hkpLinkedCollidable* collidableB,
                                              const hkpCdBody* bodyB, hkUint8 kindBits, int agentType,
                                              hkpProcessCollisionInput& input, hkpContactMgr* contactMgr) {
    if (collidableA == collidableB) {
        // Both of the entry's records would go into one list, and its two back indices could not tell them apart.
        HK_ERROR(NN_PAIR_REFUSED_ID, "A collidable cannot be paired with itself; no agent made.");
        return nullptr;
    }
    if (input.dispatcher->agent3Funcs[agentType].symmetric == hkpCollisionDispatcher::AGENT3_IS_TWIN) {
        // A twin serves the exchanged order only (hkpAgentNnMachineGetAgentType swaps the bodies for it); its
        // functions would read each body as the other's shape.
        HK_ERROR(NN_PAIR_REFUSED_ID, "Agent type " << agentType << " takes the bodies exchanged; no agent made.");
        return nullptr;
    }
    if (!nnCanLink(*collidableA) || !nnCanLink(*collidableB))
        return nullptr;
    // Room in both lists and on the track before anything is linked: a pair listed by one body only would be
    // unlinked from the wrong record when it goes.
    hkArray<hkpCollisionEntry>& listA = collidableA->collisionEntries;
    hkArray<hkpCollisionEntry>& listB = collidableB->collisionEntries;
    hkpAgentNnEntry* entry = nullptr;
    if (listA.reserve(listA.getSize() + 1) == HK_SUCCESS && listB.reserve(listB.getSize() + 1) == HK_SUCCESS)
        entry = nnAllocateEntry(track);
    if (!entry) {
        HK_ERROR(NN_PAIR_REFUSED_ID, "Memory for the pair's entry cannot be had; no agent made.");
        // The broad phase offers a pair only when it starts to overlap: the shortage, once recorded, has the next
        // collide look for the pairs it left without agents.
        if (hkMemory* memory = hkMemory::getInstancePtr())
            memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
        return nullptr;
    }
    // Slots are reused without being cleared, so a former pair's data could still be here. Zeroing
    // also starts the pair with no contact points.
    std::memset(static_cast<void*>(entry), 0, NN_ENTRY_SIZE);
    entry->contactMgr = contactMgr;
    entry->collidableA = collidableA;
    entry->collidableB = collidableB;
    // Read before the pushes below, when the size is the index the new record will get. nnCanLink
    // has checked that it fits 16 bits.
    entry->indexInA = static_cast<hkUint16>(collidableA->collisionEntries.getSize());
    entry->indexInB = static_cast<hkUint16>(collidableB->collisionEntries.getSize());
    listA.pushBack({entry, collidableB});
    listB.pushBack({entry, collidableA});

    hkpAgent3Input agentInput;
    nnBuildAgent3Input(bodyA, bodyB, input, contactMgr, agentInput);

    hkpCollisionDispatcher* dispatcher = input.dispatcher;
    const int qualityIndex =
        dispatcher->collisionQualityIndex[collidableA->broadPhaseHandle.objectQualityType]
                                         [collidableB->broadPhaseHandle.objectQualityType];
    entry->qualityIndex = static_cast<hkInt8>(qualityIndex);
    // Set in the caller's input, to which agentInput already points, so that the create function
    // sees this pair's quality. It stays set after the return.
    input.collisionQualityInfo = &dispatcher->collisionQualities[qualityIndex];

    entry->agentType = static_cast<hkUint8>(agentType);
    const hkpCollisionDispatcher::Agent3FuncsEntry& funcs = dispatcher->agent3Funcs[agentType];
    // The TIM step needs a way to remeasure a stale normal, so only agent types with a
    // separating-normal function get it. The time of -1 makes the first step treat the normal as
    // stale.
    if (funcs.sepNormalFunc) {
        entry->separatingNormalTime = -1.0f;
        entry->separatingNormal.setZero4();
        entry->kind = static_cast<hkUint8>(kindBits | hkpAgentNnEntry::AGENTNN_TIM);
    } else {
        entry->kind = static_cast<hkUint8>(kindBits | hkpAgentNnEntry::AGENTNN_PLAIN);
    }
    if (funcs.createFunc)
        funcs.createFunc(agentInput, entry, entry->getAgentData());
    // Set after the create function, so the fixed size holds whatever that function wrote.
    entry->size = NN_ENTRY_SIZE;
    return entry;
}

// Leaves the entry pointer invalid: its slot then holds another pair or is no longer in use.
// Pointers kept to the track's last entry go stale too.
void hkpAgentNnMachineDestroyAgent(hkpAgentNnTrack& track, hkpAgentNnEntry* entry,
                                   hkpCollisionDispatcher* dispatcher, hkpConstraintOwner& constraintOwner) {
    if (entry->hasKnownKind()) {
        const auto& funcs = nnAgentFuncs(dispatcher, entry);
        if (funcs.destroyFunc)
            funcs.destroyFunc(entry, entry->getAgentData(), entry->contactMgr, constraintOwner, dispatcher);
    }
    // Unlinking must come before the removal, which copies the last entry over this one; the
    // indices read after that would belong to another pair.
    nnUnlinkRecord(entry->collidableA, entry->indexInA);
    nnUnlinkRecord(entry->collidableB, entry->indexInB);
    hkpAgentNnMachineRemoveEntryFromTrack(track, entry);
}

// Works from the back, so each removed entry is the last one and no other has to be moved and
// relinked.
void hkpAgentNnMachineDestroyAll(hkpAgentNnTrack& track, hkpCollisionDispatcher* dispatcher,
                                 hkpConstraintOwner& constraintOwner) {
    while (hkpAgentNnEntry* last = hkpAgentNnMachineGetLastEntry(track))
        hkpAgentNnMachineDestroyAgent(track, last, dispatcher, constraintOwner);
}

void hkpAgentNnMachineProcessTrack(hkpConstraintOwner& island, hkpAgentNnTrack& track,
                                   const hkpProcessCollisionInput& input) {
    hkpProcessCollisionOutput output(&island);
    int numSkipped = 0;
    hkMemory* memory = hkMemory::getInstancePtr();
    // The count is read again on each pass, so a change in the track's length during processing is
    // respected.
    for (int index = 0; index < track.getNumEntries(); index++) {
        hkpAgentNnEntry* entry = hkpAgentNnWalkEntry(track.sectors.begin(), index);
        hkpAgentNnPrefetchPairsAhead(track.sectors.begin(), track.getNumEntries(), index);
        // One output serves the whole walk; without the reset, a pair's points would be handed on
        // again to the next pair's manager.
        output.reset();
        if (nnProcessEntry(entry, input, output))
            numSkipped++;
        // Before any stop: the agent has already added and removed ids, and the manager must see the positions
        // of the points it counts as refreshed.
        if (!output.isEmpty())
            entry->contactMgr->processContact(*entry->collidableA, *entry->collidableB, input, output);
        if (memory) {
            if (!memory->hasMemoryAvailable(0))
                memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
            // Stops with the remaining pairs unprocessed for this step and leaves the state set
            // for the caller to find. The skip count is not reported in that case.
            if (memory->memoryState == hkMemory::MEMORY_STATE_OUT_OF_MEMORY)
                return;
        }
    }
    hkMonitorStream::addValue("MinumTim", static_cast<float>(numSkipped));
}

void hkpAgentNnMachineProcessAgent(hkpAgentNnEntry* entry, const hkpProcessCollisionInput& input,
                                   hkpProcessCollisionOutput& output) {
    nnProcessEntry(entry, input, output);
}

void hkpAgentNnMachineInvalidateTim(hkpAgentNnEntry* entry, const hkpCollisionInput& input) {
    if (!entry->hasKnownKind())
        return;
    if (entry->isTim()) {
        // Makes the next step treat the normal as stale, which is needed after changes such as a
        // body being moved outside the sweep that the prediction relies on.
        entry->separatingNormalTime = -1.0f;
        entry->separatingNormal.setZero4();
    }
    const auto& funcs = nnAgentFuncs(input.dispatcher, entry);
    if (funcs.invalidateTimFunc)
        funcs.invalidateTimFunc(entry, entry->getAgentData(), input);
}

void hkpAgentNnMachineWarpTime(hkpAgentNnEntry* entry, hkReal oldTime, hkReal newTime,
                               const hkpCollisionInput& input) {
    if (!entry->hasKnownKind())
        return;
    // A normal valid at oldTime is still valid, only under a new clock value. Warping from 1.0 to
    // 0.0 turns a stamp of 1.0 into 0.0, while one of 0.98 becomes -1 and is measured again.
    if (entry->isTim())
        entry->separatingNormalTime = entry->separatingNormalTime == oldTime ? newTime : -1.0f;
    const auto& funcs = nnAgentFuncs(input.dispatcher, entry);
    if (funcs.warpTimeFunc)
        funcs.warpTimeFunc(entry, entry->getAgentData(), oldTime, newTime, input);
}

void hkpAgentNnMachineUpdateShapeCollectionFilter(hkpAgentNnEntry* entry, const hkpCollisionInput& input,
                                                  hkpConstraintOwner& constraintOwner) {
    if (!entry->hasKnownKind())
        return;
    const auto& funcs = nnAgentFuncs(input.dispatcher, entry);
    // Tested before the bodies are built, so that agents without a filter function do not pay for
    // unwrapping.
    if (!funcs.updateFilterFunc)
        return;
    const NnEntryBodies bodies(entry);
    funcs.updateFilterFunc(entry, entry->getAgentData(), *bodies.bodyA, *bodies.bodyB, input, entry->contactMgr,
                           constraintOwner);
}

hkpAgentNnSpareSectors::~hkpAgentNnSpareSectors() {
    for (hkpAgentNnSector* sector : m_sectors)
        nnFreeSector(sector);
}

// All or nothing: on failure, the spares held before are still there and the new ones are freed.
// keepRoom reserves places for later keep() calls: with 2 held, 3 to take and a keepRoom of 4, the
// list gets room for 9.
hkResult hkpAgentNnSpareSectors::take(int n, int keepRoom) {
    const int held = m_sectors.getSize();
    if (m_sectors.reserve(held + n + keepRoom) != HK_SUCCESS)
        return HK_FAILURE;
    for (int i = 0; i < n; ++i) {
        hkpAgentNnSector* sector = nnAllocateSector();
        if (!sector) {
            while (m_sectors.getSize() > held) {
                nnFreeSector(m_sectors.back());
                m_sectors.popBack();
            }
            return HK_FAILURE;
        }
        m_sectors.pushBack(sector);
    }
    return HK_SUCCESS;
}

// Takes over the sector in either case, so the caller must not use it afterwards.
void hkpAgentNnSpareSectors::keep(hkpAgentNnSector* sector) {
    // Without room the sector goes back to memory: a spare is a saving, never a need.
    if (m_sectors.getSize() < m_sectors.getCapacity())
        m_sectors.pushBack(sector);
    else
        nnFreeSector(sector);
}

hkpAgentNnSector* hkpAgentNnSpareSectors::pop() {
    if (m_sectors.isEmpty())
        return nullptr;
    hkpAgentNnSector* sector = m_sectors.back();
    m_sectors.popBack();
    return sector;
}

int hkpAgentNnMachineSectorsNeeded(const hkpAgentNnTrack& track, int numEntries) {
    // Zero for a full or an empty track, as both store NN_SECTOR_SIZE.
    const int room = (NN_SECTOR_SIZE - track.bytesUsedInLastSector) / NN_ENTRY_SIZE;
    const int beyond = numEntries - room;
    // Rounds up to whole sectors. If a sector held 4 entries, adding 6 with room for 1 would leave
    // 5 beyond, and (5 + 3) / 4 gives 2.
    return beyond > 0 ? (beyond + hkpAgentNnSector::ENTRIES_PER_SECTOR - 1) / hkpAgentNnSector::ENTRIES_PER_SECTOR
                      : 0;
}

// With this room and as many spare sectors, adding numEntries entries cannot be refused. Do not
// drop entries from the track in between: that may shrink the list again.
hkResult hkpAgentNnMachineReserveSectorList(hkpAgentNnTrack& track, int numEntries) {
    return track.sectors.reserve(track.sectors.getSize() + hkpAgentNnMachineSectorsNeeded(track, numEntries));
}

hkResult hkpAgentNnMachineAppendTrack(hkpAgentNnTrack& track, hkpAgentNnTrack& other) {
    // Appending a track to itself would copy its last entry and drop the copy in turn, then list
    // its sectors twice.
    if (&track == &other)
        return HK_SUCCESS;
    // The copies below only fill track's last sector; the rest of other's sectors are listed as they are, so the
    // list's room is all the append can be refused.
    if (track.sectors.reserve(track.sectors.getSize() + other.sectors.getSize()) != HK_SUCCESS)
        return HK_FAILURE;
    // The track's last sector has to be full before others follow it, since only the last may be
    // partly used. With 2 free slots and 5 entries in other, its last two are copied over and
    // three stay. The copy cannot fail, as it needs no new sector.
    while (track.bytesUsedInLastSector < NN_SECTOR_SIZE && !other.isEmpty()) {
        hkpAgentNnEntry* last = hkpAgentNnMachineGetLastEntry(other);
        hkpAgentNnMachineCopyEntryToTrack(track, last);
        nnDropLastEntry(other);
    }
    // Must return here: the track's own last sector may still have room, and taking other's byte
    // count would mark it as full.
    if (other.isEmpty())
        return HK_SUCCESS;
    // These entries keep their addresses, so the collidables' records remain correct and no
    // relinking is needed.
    for (hkpAgentNnSector* sector : other.sectors)
        track.sectors.pushBack(sector);
    track.bytesUsedInLastSector = other.bytesUsedInLastSector;
    // The sectors now belong to track; left in this list, they would be freed a second time by
    // other's destructor.
    other.sectors.clear();
    other.bytesUsedInLastSector = NN_SECTOR_SIZE;
    return HK_SUCCESS;
}

// Moves a pair rather than duplicating it: afterwards both collidables point at the copy. The
// original's slot must then be dropped without calling its destroy function, as the copy has taken
// over the agent's data. Null means that nothing has changed.
hkpAgentNnEntry* hkpAgentNnMachineCopyEntryToTrack(hkpAgentNnTrack& track, const hkpAgentNnEntry* entry,
                                                   hkpAgentNnSpareSectors* spares) {
    hkpAgentNnEntry* copy = nnAllocateEntry(track, spares);
    if (!copy)
        return nullptr;
    std::memcpy(static_cast<void*>(copy), entry, NN_ENTRY_SIZE);
    hkpAgentNnMachineRelinkEntry(copy);
    return copy;
}

// Closes the gap only; the pair must already be unlinked or copied to another track. A walk that
// removes the entry at its present index must visit that index again, because the former last
// entry is now there.
void hkpAgentNnMachineRemoveEntryFromTrack(hkpAgentNnTrack& track, hkpAgentNnEntry* entry) {
    hkpAgentNnEntry* last = hkpAgentNnMachineGetLastEntry(track);
    if (entry != last) {
        std::memcpy(static_cast<void*>(entry), last, NN_ENTRY_SIZE);
        hkpAgentNnMachineRelinkEntry(entry);
    }
    nnDropLastEntry(track);
}

hkpAgentNnEntry* hkpAgentNnMachineGetLastEntry(hkpAgentNnTrack& track) {
    if (track.isEmpty())
        return nullptr;
    return track.sectors.back()->getEntryAt(track.bytesUsedInLastSector - NN_ENTRY_SIZE);
}

// Compares addresses without reading through the pointer, so it can be asked about an entry that
// may be gone. Slots past a sector's used part do not count. A match shows that the address lies
// in use, not that it still holds the same pair.
bool hkpAgentNnMachineIsEntryOnTrack(const hkpAgentNnTrack& track, const void* entry) {
    const auto* address = static_cast<const hkUint8*>(entry);
    for (int s = 0; s < track.sectors.getSize(); s++) {
        const hkUint8* start = track.sectors[s]->data;
        if (address >= start && address < start + track.getSectorSize(s))
            return true;
    }
    return false;
}

// Needed after each change of an entry's address. It relies on the stored indices, so the entry
// must still be linked in both lists.
void hkpAgentNnMachineRelinkEntry(hkpAgentNnEntry* entry) {
    entry->collidableA->collisionEntries[entry->indexInA].agentEntry = entry;
    entry->collidableB->collisionEntries[entry->indexInB].agentEntry = entry;
}

namespace {
// The entry's contact manager as a child; entries of tests or of a pair being torn down may have none.
void nnReportContactMgr(const hkpAgentNnEntry* entry, hkStatisticsCollector* collector) {
    if (entry->contactMgr)
        collector->addReferencedObject("ContactMgr", entry->contactMgr, false);
}
} // namespace

void hkpAgentNnMachineCalcSectorStatistics(const hkpAgentNnTrack& track, const hkpCollisionInput& input,
                                           hkStatisticsCollector* collector) {
    for (int s = 0; s < track.sectors.getSize(); s++) {
        hkpAgentNnSector* sector = track.sectors[s];
        const int used = track.getSectorSize(s);
        collector->addChunk("Sector", sector, used, NN_SECTOR_SIZE);
        for (int offset = 0; offset < used; offset += NN_ENTRY_SIZE) {
            hkpAgentNnEntry* entry = sector->getEntryAt(offset);
            // Passes over the contact manager as well, not just the agent's own statistics.
            if (!entry->hasKnownKind())
                continue;
            const auto& funcs = nnAgentFuncs(input.dispatcher, entry);
            if (funcs.calcStatisticsFunc)
                funcs.calcStatisticsFunc(entry, entry->getAgentData(), input, collector);
            nnReportContactMgr(entry, collector);
        }
    }
}

// Needs no dispatcher, as it calls no agent function: it reports the sector list's storage and the
// contact managers, and leaves the sectors themselves to hkpAgentNnMachineCalcSectorStatistics.
void hkpAgentNnMachineCalcTrackStatistics(const hkpAgentNnTrack& track, hkStatisticsCollector* collector) {
    if (track.sectors.ownsStorage()) {
        const int pointerSize = int(sizeof(hkpAgentNnSector*));
        // Both sizes are in bytes: with 8-byte pointers, 3 sectors in a list with room for 8 are
        // reported as 24 used of 64.
        collector->addChunk("Sectors", track.sectors.begin(), track.sectors.getSize() * pointerSize,
                            track.sectors.getCapacity() * pointerSize);
    }
    for (int s = 0; s < track.sectors.getSize(); s++) {
        const int used = track.getSectorSize(s);
        for (int offset = 0; offset < used; offset += NN_ENTRY_SIZE)
            nnReportContactMgr(track.sectors[s]->getEntryAt(offset), collector);
    }
}
