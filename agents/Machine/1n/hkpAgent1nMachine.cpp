#include "agents/Machine/1n/hkpAgent1nMachine.h"
#include "agents/Machine/1n/hkpAgent1nFeatureCone.h"
#include "agents/Machine/1n/hkpAgent1nSupportPoints.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Math/SweptTransform/hkSweptTransform.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"
#include "agents/Machine/hkpAgentMachineUtil.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {
using Entry = hkpAgent1nMachineEntry;
constexpr int ONEN_SECTOR_SIZE = hkpAgent1nSector::SECTOR_SIZE;
constexpr int ONEN_NET_SIZE = hkpAgent1nSector::NET_SECTOR_SIZE;
constexpr HK_MEMORY_CLASS ONEN_SECTOR_CLASS = HK_MEMORY_CLASS_COLLECTOR;

hkpAgent1nSector* oneNAllocateSector() {
    // Thread memory never fails its caller, so every entry written has its sector.
    return static_cast<hkpAgent1nSector*>(
        hkThreadMemory::getInstance().allocateChunk(ONEN_SECTOR_SIZE, ONEN_SECTOR_CLASS));
}

void oneNFreeSector(hkpAgent1nSector* sector) {
    hkThreadMemory::getInstance().deallocateChunk(sector, ONEN_SECTOR_SIZE, ONEN_SECTOR_CLASS);
}

// Stores a finished new sector at slot newSlot of the array being rewritten. A slot whose old sector is read and
// freed takes it; otherwise the new sectors are ahead and it gets a slot of its own, which moves the unread old
// sectors up by one. Returns true in that case.
bool oneNPlaceSector(hkpAgent1nTrack& track, int& newSlot, int& oldSlot, hkpAgent1nSector* sector, int used) {
    sector->bytesUsed = static_cast<hkUint32>(used);
    const bool inserted = newSlot >= oldSlot;
    if (inserted) {
        track.sectors.insertAt(newSlot, sector);
        oldSlot++;
    } else {
        track.sectors[newSlot] = sector;
    }
    newSlot++;
    return inserted;
}

void oneNWriteEnd(Entry* entry) {
    std::memset(static_cast<void*>(entry), 0, Entry::HEADER_SIZE);
    entry->kind = Entry::AGENT1N_END;
    entry->size = Entry::HEADER_SIZE;
    entry->keyA = HK_INVALID_SHAPE_KEY;
    entry->keyB = HK_INVALID_SHAPE_KEY;
}

int oneNBaseKind(const Entry* entry) {
    return entry->kind & ~Entry::AGENT1N_TRANSFORM_BIT;
}

bool oneNIsTimKind(int baseKind) {
    return baseKind == Entry::AGENT1N_TIM || baseKind == Entry::AGENT1N_TIM_FLIPPED;
}

// Kinds 2 to 6, with or without the transform bit.
bool oneNHasAgent(const Entry* entry) {
    const int kind = entry->kind;
    const int base = oneNBaseKind(entry);
    return (kind & 0xF0) == 0 && base >= Entry::AGENT1N_PLAIN && base <= Entry::AGENT1N_BRIDGE;
}

hkpAgentData* oneNData(Entry* entry) {
    const int offset = oneNIsTimKind(oneNBaseKind(entry)) ? Entry::TIM_HEADER_SIZE : Entry::HEADER_SIZE;
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(entry) + offset);
}

hkReal& oneNTimeOf(Entry* entry) {
    return entry->separatingNormalTime;
}
hkVector4& oneNNormalOf(Entry* entry) {
    return static_cast<hkpAgent1nMachineTimEntry*>(entry)->separatingNormal;
}

// Entries of a corrupt size are stepped over by their header only, so a walk always ends.
int oneNStep(const Entry* entry) {
    return entry->size >= Entry::HEADER_SIZE ? entry->size : Entry::HEADER_SIZE;
}

// Calls f(entry) for every entry up to and including the end entry.
template <typename F> void oneNForEachEntry(const hkpAgent1nTrack& track, F f) {
    for (hkpAgent1nSector* sector : track.sectors) {
        for (hkUint32 offset = 0; offset + Entry::HEADER_SIZE <= sector->bytesUsed;) {
            Entry* entry = reinterpret_cast<Entry*>(sector->data + offset);
            if (!f(entry) || entry->kind == Entry::AGENT1N_END)
                return;
            offset += oneNStep(entry);
        }
    }
}

// The room an entry may take by the end of a pass: agents grow their data while they are processed.
int oneNMaxSize(const Entry* entry) {
    switch (oneNBaseKind(entry)) {
    case Entry::AGENT1N_FILTERED:
    case Entry::AGENT1N_END:
        return Entry::HEADER_SIZE;
    case Entry::AGENT1N_BRIDGE:
        return int(sizeof(hkpAgent1nMachineBridgeEntry));
    default:
        return entry->size > HK_AGENT1N_MAX_ENTRY_SIZE ? entry->size : HK_AGENT1N_MAX_ENTRY_SIZE;
    }
}

// Builds a child body of a container in the caller's storage and unwraps transform shapes below it.
struct OneNChild {
    const hkpCdBody* build(const hkpShapeContainer& container, hkpShapeKey key, const hkpCdBody& parent, bool unwrap,
                           hkUint8& kindBits) {
        const hkpShape* shape = container.getChildShape(key, buffer);
        const hkpCdBody* body = new (&bodyStorage) hkpCdBody(shape, parent.motion, &parent, key);
        if (unwrap && shape)
            body = hkpAgentMachineUnwrapTransformShapes(body, unwrapStorage, kindBits);
        return body;
    }
    hkpShapeBuffer buffer;
    alignas(hkpCdBody) hkUint8 bodyStorage[sizeof(hkpCdBody)];
    hkpAgentMachineUnwrapStorage unwrapStorage;
};

void oneNFlipInput(const hkpAgent3ProcessInput& in, hkpAgent3ProcessInput& out) {
    out = in;
    out.bodyA = in.bodyB;
    out.bodyB = in.bodyA;
    out.overrideBodyA = nullptr;
    out.aTb.setInverse(in.aTb);
    for (int k = 0; k < 3; k++)
        out.timInfo(k) = -in.timInfo(k);
}

hkpAgentData* oneNDataEnd(Entry* entry, int size) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(entry) + size);
}

int oneNSizeFrom(const Entry* entry, const hkpAgentData* end) {
    return static_cast<int>(reinterpret_cast<const char*>(end) - reinterpret_cast<const char*>(entry));
}

// One merge pass over a track; the two forms differ in their keys, their children and their potential contacts.
class OneNPass {
public:
    OneNPass(hkpAgent1nTrack& track, const hkpAgent3ProcessInput& input, const hkpShapeContainer* containerA,
             const hkpShapeContainer* containerB, hkpProcessCollisionOutput& output)
        : m_track(track), m_callerInput(input), m_containerA(containerA), m_containerB(containerB), m_output(output),
          m_dispatcher(input.input->dispatcher) {
        m_childInput = input;
        m_numOld = track.sectors.getSize();
        m_oldSector = m_numOld ? track.sectors[0] : nullptr;
        m_newSector = oneNAllocateSector();
    }

    // The next old entry; past the old track's end a stand-in end entry, so a track that lost its end entry
    // still gets one.
    Entry* peekOld() {
        if (!m_oldSector) {
            oneNWriteEnd(&m_standInEnd);
            return &m_standInEnd;
        }
        return reinterpret_cast<Entry*>(m_oldSector->data + m_oldOffset);
    }
    void consumeOld() {
        if (!m_oldSector)
            return;
        m_oldOffset += oneNStep(peekOld());
        if (m_oldOffset + Entry::HEADER_SIZE > int(m_oldSector->bytesUsed)) {
            oneNFreeSector(m_oldSector);
            m_oldSlot++;
            m_oldOffset = 0;
            m_oldSector = m_oldSlot < m_numOld ? m_track.sectors[m_oldSlot] : nullptr;
        }
    }

    // The place of the next entry, in a sector with room for the largest size it can reach in this pass.
    Entry* reserve(int maxSize) {
        if (m_newUsed + maxSize > ONEN_NET_SIZE) {
            closeSector();
            m_newSector = oneNAllocateSector();
            m_newUsed = 0;
        }
        return reinterpret_cast<Entry*>(m_newSector->data + m_newUsed);
    }
    void advance(const Entry* entry) { m_newUsed += entry->size; }

    void closeSector() {
        if (oneNPlaceSector(m_track, m_newSlot, m_oldSlot, m_newSector, m_newUsed))
            m_numOld++;
    }
    void finish() {
        closeSector();
        m_track.sectors.setSize(m_newSlot);
        hkMonitorStream::addValue("MinumTim", static_cast<float>(m_numSkipped));
    }

    const hkpCdBody& bodyA() const { return *m_callerInput.bodyA; }
    const hkpCdBody& bodyB() const { return *m_callerInput.bodyB; }

    // The agent3 input for the entry: the child input, flipped for flipped kinds.
    const hkpAgent3ProcessInput& inputFor(bool flipped) {
        if (!flipped)
            return m_childInput;
        oneNFlipInput(m_childInput, m_flippedInput);
        return m_flippedInput;
    }

    void destroy(Entry* entry, hkpConstraintOwner& owner) {
        if (!oneNHasAgent(entry))
            return;
        const auto& funcs = m_dispatcher->agent3Funcs[entry->agentType];
        if (funcs.destroyFunc)
            funcs.destroyFunc(entry, oneNData(entry), m_callerInput.contactMgr, owner, m_dispatcher);
    }

    // Creates the agent of a new entry whose header holds the keys; the children are in the child input.
    void create(Entry* entry, hkUint8 kindBits) {
        const int typeA = m_childInput.bodyA->shape->getType();
        const int typeB = m_childInput.bodyB->shape->getType();
        const auto& table = m_callerInput.input->createPredictiveAgents ? m_dispatcher->agent3TypesPredictive
                                                                        : m_dispatcher->agent3Types;
        const int agentType = table[typeA][typeB];
        const auto& funcs = m_dispatcher->agent3Funcs[agentType];
        const bool twin = funcs.symmetric == hkpCollisionDispatcher::AGENT3_IS_TWIN;
        entry->agentType = static_cast<hkUint8>(agentType);
        entry->numContactPoints = 0;
        const hkpAgent3ProcessInput& in = inputFor(twin);
        int headerSize;
        if (funcs.sepNormalFunc) {
            entry->kind = static_cast<hkUint8>(Entry::AGENT1N_TIM + twin + kindBits);
            entry->separatingNormalTime = -1.0f;
            oneNNormalOf(entry).setZero4();
            headerSize = Entry::TIM_HEADER_SIZE;
        } else {
            entry->kind = static_cast<hkUint8>(Entry::AGENT1N_PLAIN + twin + kindBits);
            entry->separatingNormalTime = 0.0f;
            headerSize = Entry::HEADER_SIZE;
        }
        entry->size = static_cast<hkUint8>(headerSize);
        if (funcs.createFunc)
            entry->size =
                static_cast<hkUint8>(oneNSizeFrom(entry, funcs.createFunc(in, entry, oneNDataEnd(entry, headerSize))));
    }

    // Processes the entry just written; false when it is to be dropped.
    bool process(Entry* entry, int kind) {
        const hkpProcessCdPoint* first = m_output.firstFreeContactPoint;
        const bool kept = processChild(entry, kind);
        if (m_support && m_output.firstFreeContactPoint != first) {
            const bool ownAgent = kind != Entry::AGENT1N_BRIDGE && oneNHasAgent(entry);
            m_support->childWrote(first, ownAgent ? entry : nullptr, ownAgent ? oneNData(entry) : nullptr);
        }
        return kept;
    }

    bool processChild(Entry* entry, int kind) {
        switch (kind) {
        case Entry::AGENT1N_FILTERED:
        case Entry::AGENT1N_END:
            return true;
        case Entry::AGENT1N_PLAIN:
        case Entry::AGENT1N_PLAIN_FLIPPED: {
            const bool flipped = kind == Entry::AGENT1N_PLAIN_FLIPPED;
            const auto& funcs = m_dispatcher->agent3Funcs[entry->agentType];
            if (!funcs.processFunc)
                return true;
            hkpProcessCdPoint* first = m_output.firstFreeContactPoint;
            const hkReal toiTime = m_output.toi.time;
            const hkpAgentData* end = funcs.processFunc(inputFor(flipped), entry, oneNData(entry), nullptr, m_output);
            entry->size = static_cast<hkUint8>(oneNSizeFrom(entry, end));
            if (flipped)
                hkpSymmetricAgentFlipProcessOutput(m_output, first, toiTime);
            return true;
        }
        case Entry::AGENT1N_TIM:
        case Entry::AGENT1N_TIM_FLIPPED:
            processTim(entry, kind == Entry::AGENT1N_TIM_FLIPPED);
            return true;
        case Entry::AGENT1N_BRIDGE: {
            hkpCollisionAgent* agent =
                static_cast<hkpCollisionAgent*>(static_cast<hkpAgent1nMachineBridgeEntry*>(entry)->agent);
            agent->processCollision(*m_childInput.bodyA, *m_childInput.bodyB, *m_callerInput.input, m_output);
            return true;
        }
        default:
            return false;
        }
    }

    // Whether a time-of-impact entry may be passed over as its separating normal still keeps the pair apart for
    // this step; when it may, does so. Needs neither child, so an entry passed over builds none.
    bool skipTim(Entry* entry, bool flipped) {
        const hkpProcessCollisionInput& input = *m_callerInput.input;
        const hkReal time = oneNTimeOf(entry);
        const hkReal start = input.stepInfo.startTime;
        const bool stale = flipped ? time != start : (time != start && !(time >= input.stepInfo.endTime));
        if (stale)
            return false;
        // The flipped input's motion is the same with x, y, z negated; negation is exact, so is the dot.
        const hkVector4& timInfo = m_childInput.timInfo;
        hkVector4& normal = oneNNormalOf(entry);
        const hkReal along = flipped ? -normal.dot3(timInfo) : normal.dot3(timInfo);
        const hkReal predicted = normal(3) - (along + timInfo(3));
        if (!(predicted >= input.tolerance))
            return false;
        oneNTimeOf(entry) = input.stepInfo.endTime;
        normal(3) = predicted;
        const auto& funcs = m_dispatcher->agent3Funcs[entry->agentType];
        if (entry->numContactPoints != 0 && funcs.cleanupFunc)
            funcs.cleanupFunc(entry, oneNData(entry), m_childInput.contactMgr, *m_output.constraintOwner);
        m_numSkipped++;
        return true;
    }

    void processTim(Entry* entry, bool flipped) {
        const hkpProcessCollisionInput& input = *m_callerInput.input;
        const hkpCollisionQualityRecord* quality = input.collisionQualityInfo;
        const auto& funcs = m_dispatcher->agent3Funcs[entry->agentType];
        hkpAgent3ProcessInput in = inputFor(flipped);
        hkReal& time = oneNTimeOf(entry);
        hkVector4& normal = oneNNormalOf(entry);
        const hkReal start = input.stepInfo.startTime;
        const hkReal end = input.stepInfo.endTime;
        const bool stale = flipped ? time != start : (time != start && !(time >= end));
        hkpProcessCdPoint* first = m_output.firstFreeContactPoint;
        const hkReal toiTime = m_output.toi.time;
        if (stale) {
            if (!quality || !quality->continuousEnabled) {
                time = end;
                const hkReal triggerDepth = quality ? quality->limits[0] : 0.0f;
                const hkReal distance = triggerDepth * (flipped ? 0.5f : 0.1f);
                normal.set(0.0f, 0.0f, 0.0f, distance);
                in.predictedDistance = distance;
                callProcess(entry, funcs, in, normal, flipped, first, toiTime);
                return;
            }
            if (funcs.sepNormalFunc) {
                // The stored normal is measured again with the bodies where they were at the step's start.
                const hkpCdBody& a = *in.bodyA;
                const hkpCdBody& b = *in.bodyB;
                hkTransform ownStartA;
                hkTransform ownStartB;
                const hkTransform& startA = startTransformOf(a.getMotionState(), start, ownStartA);
                const hkTransform& startB = startTransformOf(b.getMotionState(), start, ownStartB);
                const hkpCdBody startBodyA(a.shape, &startA, &a, a.shapeKey);
                const hkpCdBody startBodyB(b.shape, &startB, &b, b.shapeKey);
                hkpAgent3Input startInput;
                startInput.bodyA = &startBodyA;
                startInput.bodyB = &startBodyB;
                startInput.overrideBodyA = nullptr;
                startInput.input = &input;
                startInput.contactMgr = in.contactMgr;
                startInput.aTb.setMulInverseMul(startA, startB);
                funcs.sepNormalFunc(startInput, entry, oneNData(entry), normal);
            }
        }
        time = end;
        const hkReal predicted = normal(3) - (normal.dot3(in.timInfo) + in.timInfo(3));
        if (predicted >= input.tolerance) {
            normal(3) = predicted;
            if (entry->numContactPoints != 0 && funcs.cleanupFunc)
                funcs.cleanupFunc(entry, oneNData(entry), in.contactMgr, *m_output.constraintOwner);
            m_numSkipped++;
            return;
        }
        in.predictedDistance = predicted;
        callProcess(entry, funcs, in, normal, flipped, first, toiTime);
    }

    // Where the body of a motion state was at the step's start. A child that is not a transform shape moves with
    // one of the caller's two bodies, whose places are worked out once per pass rather than once per new child. A
    // child unwrapped from a transform shape has its own motion state, built in the same storage for every child,
    // so its place is worked out into `own` each time.
    const hkTransform& startTransformOf(const hkMotionState* state, hkReal start, hkTransform& own) {
        if (state != bodyA().getMotionState() && state != bodyB().getMotionState()) {
            hkSweptTransformCalcTransformAtTimeViaMidpoint(state->sweptTransform, start, own);
            return own;
        }
        for (StartTransform& known : m_startTransforms) {
            if (known.state == state && known.time == start)
                return known.transform;
        }
        StartTransform& slot = m_startTransforms[m_nextStartTransform];
        m_nextStartTransform ^= 1;
        slot.state = state;
        slot.time = start;
        hkSweptTransformCalcTransformAtTimeViaMidpoint(state->sweptTransform, start, slot.transform);
        return slot.transform;
    }

    void callProcess(Entry* entry, const hkpAgent3Funcs& funcs, const hkpAgent3ProcessInput& in, hkVector4& normal,
                     bool flipped, hkpProcessCdPoint* first, hkReal toiTime) {
        if (!funcs.processFunc)
            return;
        const hkpAgentData* end = funcs.processFunc(in, entry, oneNData(entry), &normal, m_output);
        entry->size = static_cast<hkUint8>(oneNSizeFrom(entry, end));
        if (flipped)
            hkpSymmetricAgentFlipProcessOutput(m_output, first, toiTime);
    }

    hkpAgent1nTrack& m_track;
    const hkpAgent3ProcessInput& m_callerInput;
    hkpAgent3ProcessInput m_childInput;
    hkpAgent3ProcessInput m_flippedInput;
    const hkpShapeContainer* m_containerA;
    const hkpShapeContainer* m_containerB;
    hkpProcessCollisionOutput& m_output;
    hkpCollisionDispatcher* m_dispatcher;
    // Null in the two-key form, whose points its caller collects.
    hkpAgent1nSupportPoints* m_support = nullptr;

    int m_numOld = 0;
    int m_oldSlot = 0;
    int m_oldOffset = 0;
    hkpAgent1nSector* m_oldSector = nullptr;
    Entry m_standInEnd;

    int m_newSlot = 0;
    int m_newUsed = 0;
    hkpAgent1nSector* m_newSector;
    int m_numSkipped = 0;

    struct StartTransform {
        const hkMotionState* state = nullptr;
        hkReal time = 0.0f;
        hkTransform transform;
    };
    StartTransform m_startTransforms[2];
    int m_nextStartTransform = 0;
};

// Writes the entry's children into the pass's child input: B's child (and A's in the two-key form), unwrapped for
// entries made from transform shapes, with aTb from the bodies used.
struct OneNEntryBodies {
    void setup(OneNPass& pass, const Entry* entry, bool pairs, bool unwrap, hkUint8& kindBits) {
        pass.m_childInput.aTb = pass.m_callerInput.aTb;
        const hkpCdBody* a = &pass.bodyA();
        if (pairs)
            a = childA.build(*pass.m_containerA, entry->keyA, pass.bodyA(), unwrap, kindBits);
        const hkpCdBody* b = childB.build(*pass.m_containerB, entry->keyB, pass.bodyB(), unwrap, kindBits);
        pass.m_childInput.bodyA = a;
        pass.m_childInput.bodyB = b;
        if (unwrap && kindBits)
            pass.m_childInput.aTb.setMulInverseMul(a->getTransform(), b->getTransform());
    }
    OneNChild childA;
    OneNChild childB;
};

// Writes the entry just placed in the output and processes it.
void oneNProcessWritten(OneNPass& pass, Entry* entry, bool pairs) {
    int kind = entry->kind;
    if (kind == Entry::AGENT1N_FILTERED || kind == Entry::AGENT1N_END) {
        pass.advance(entry);
        return;
    }
    const bool unwrap = (kind & Entry::AGENT1N_TRANSFORM_BIT) != 0;
    if (unwrap && kind >= 10 && kind <= 14)
        kind &= ~Entry::AGENT1N_TRANSFORM_BIT;
    if ((kind == Entry::AGENT1N_TIM || kind == Entry::AGENT1N_TIM_FLIPPED) &&
        pass.skipTim(entry, kind == Entry::AGENT1N_TIM_FLIPPED)) {
        pass.advance(entry);
        return;
    }
    OneNEntryBodies bodies;
    hkUint8 kindBits = 0;
    bodies.setup(pass, entry, pairs, unwrap, kindBits);
    if (pass.process(entry, kind))
        pass.advance(entry);
}

void oneNWriteFiltered(OneNPass& pass, hkpShapeKey keyA, hkpShapeKey keyB) {
    Entry* entry = pass.reserve(Entry::HEADER_SIZE);
    std::memset(static_cast<void*>(entry), 0, Entry::HEADER_SIZE);
    entry->kind = Entry::AGENT1N_FILTERED;
    entry->size = Entry::HEADER_SIZE;
    entry->keyA = keyA;
    entry->keyB = keyB;
    pass.advance(entry);
}

void oneNCreateAndProcess(OneNPass& pass, hkpShapeKey keyA, hkpShapeKey keyB, bool pairs) {
    Entry* entry = pass.reserve(HK_AGENT1N_MAX_ENTRY_SIZE);
    std::memset(static_cast<void*>(entry), 0, Entry::HEADER_SIZE);
    entry->keyA = keyA;
    entry->keyB = keyB;
    OneNEntryBodies bodies;
    hkUint8 kindBits = 0;
    bodies.setup(pass, entry, pairs, true, kindBits);
    pass.create(entry, kindBits);
    // The agent is processed as a child without the transform bit: the bodies are unwrapped already.
    int kind = entry->kind;
    if (kind >= 10 && kind <= 14)
        kind &= ~Entry::AGENT1N_TRANSFORM_BIT;
    if (pass.process(entry, kind))
        pass.advance(entry);
}

bool oneNFilterAllows(const OneNPass& pass, hkpShapeKey keyA, hkpShapeKey keyB, bool pairs) {
    const hkpCollisionInput& input = *pass.m_callerInput.input;
    if (!input.filter)
        return true;
    if (pairs)
        return input.filter->isCollisionEnabled(input, pass.bodyA(), pass.bodyB(), *pass.m_containerA,
                                                *pass.m_containerB, keyA, keyB);
    return input.filter->isCollisionEnabled(input, pass.bodyA(), pass.bodyB(), *pass.m_containerB, keyB);
}

// Unsigned order by keyB, then keyA.
int oneNCompare(hkpShapeKey aA, hkpShapeKey aB, hkpShapeKey bA, hkpShapeKey bB) {
    if (aB != bB)
        return aB < bB ? -1 : 1;
    if (aA != bA)
        return aA < bA ? -1 : 1;
    return 0;
}

void oneNMerge(OneNPass& pass, const hkpShapeKey* keys, const hkpShapeKeyPair* pairs) {
    const bool twoKeys = pairs != nullptr || pass.m_containerA != nullptr;
    for (;;) {
        Entry* old = pass.peekOld();
        const bool hasList = keys || pairs;
        hkpShapeKey keyA = HK_INVALID_SHAPE_KEY;
        hkpShapeKey keyB = old->keyB;
        if (keys) {
            keyB = *keys;
        } else if (pairs) {
            keyA = pairs->keyA;
            keyB = pairs->keyB;
        } else if (twoKeys) {
            keyA = old->keyA;
        }
        const int order = twoKeys ? oneNCompare(keyA, keyB, old->keyA, old->keyB)
                                  : (keyB == old->keyB  ? 0
                                     : keyB < old->keyB ? -1
                                                        : 1);
        if (!hasList || order == 0) {
            Entry* entry = pass.reserve(oneNMaxSize(old));
            std::memcpy(static_cast<void*>(entry), old, oneNStep(old));
            pass.consumeOld();
            if (keys)
                keys++;
            if (pairs)
                pairs++;
            const bool isEnd = entry->kind == Entry::AGENT1N_END;
            oneNProcessWritten(pass, entry, twoKeys);
            if (isEnd)
                return;
        } else if (order > 0) {
            // The child left: its agent goes, its entry is not copied.
            pass.destroy(old, *pass.m_output.constraintOwner);
            pass.consumeOld();
        } else {
            if (keys)
                keys++;
            if (pairs)
                pairs++;
            if (!oneNFilterAllows(pass, keyA, keyB, twoKeys))
                oneNWriteFiltered(pass, keyA, keyB);
            else
                oneNCreateAndProcess(pass, keyA, keyB, twoKeys);
        }
    }
}

// A held point's lead over a new one, as a share of the keep distance: the rounding of two distances.
constexpr hkReal HELD_POINT_ROUNDING = 1e-3f;

bool oneNIsConvexType(const hkpCollisionDispatcher* dispatcher, const hkpShape* shape) {
    return shape && (dispatcher->shapeInheritance[shape->getType()] & (1u << HK_SHAPE_CONVEX)) != 0;
}

// Whether another point of the pass stands where the potential point i does, with the same normal and at least as
// deep: neighbouring triangles give the same point where they share an edge or a corner, and the body needs it once.
// Held points win within the keep slack; of two new points the deeper wins, and of equally deep ones the first in
// the list, so the outcome does not hang on the order in which the triangles came. Only the same place counts: a
// point elsewhere on the same plane is another support of the body, whatever it holds already.
bool oneNCoveredAtItsPlace(const hkpPotentialContacts& potential, int i, const hkpProcessCdPoint* firstRecord,
                           const hkpProcessCdPoint* endRecord, hkReal samePlace, hkReal keepSlack) {
    const hkpProcessCdPoint* P = potential.potentialContacts[i].contactPoint;
    const hkContactPoint& p = P->contact;
    for (const hkpProcessCdPoint* Q = firstRecord; Q < endRecord; Q++) {
        if (Q == P)
            continue;
        const hkContactPoint& q = Q->contact;
        if (!(q.getNormal().dot3(p.getNormal()) > 0.9999f))
            continue;
        hkVector4 d;
        d.setSub4(q.getPosition(), p.getPosition());
        const hkReal along = d.dot3(p.getNormal());
        if (!(d.lengthSquared3() - along * along < samePlace * samePlace))
            continue;
        if (hkContactPointId(Q->contactPointId) != HK_INVALID_CONTACT_POINT) {
            if (q.getDistance() - keepSlack < p.getDistance())
                return true;
            continue;
        }
        int k = 0;
        while (k < potential.getNumPotentialContacts() && potential.potentialContacts[k].contactPoint != Q)
            k++;
        // A record without an id that is not a potential point is one the pass gave up on.
        if (k == potential.getNumPotentialContacts())
            continue;
        if (q.getDistance() < p.getDistance() || (q.getDistance() == p.getDistance() && k < i))
            return true;
    }
    return false;
}

bool oneNTurned(const bool* turned, const hkpProcessCdPoint* firstRecord, const hkpProcessCollisionOutput& output,
                const hkpProcessCdPoint* record) {
    return record >= firstRecord && record < output.firstFreeContactPoint && turned[record - firstRecord];
}

// Commits the children's potential contacts, dropping those another child's point already covers, and resolves
// the pairs of points from different children that push against each other. firstRecord: the first output record
// the children wrote in this pass; turned: per record from it, whether it took a face's normal, which no other
// point of the mesh can push against.
void oneNResolveConflicts(const hkpAgent3ProcessInput& input, const hkpShapeContainer& container,
                          hkpPotentialContacts& potential, hkpProcessCollisionOutput& output,
                          const hkpProcessCdPoint* firstRecord, const bool* turned) {
    HK_TIMER_BEGIN("Conflicts");
    hkpContactMgr* mgr = input.contactMgr;
    hkpCollisionDispatcher* dispatcher = input.input->dispatcher;
    const hkpShape* shapeA = input.bodyA->shape;
    const hkReal r = shapeA && shapeA->isConvex() ? static_cast<const hkpConvexShape*>(shapeA)->radius : 0.0f;
    const hkReal keepDistance =
        input.input->collisionQualityInfo ? input.input->collisionQualityInfo->distances[0] : 0.0f;

    const int numPotential = potential.getNumPotentialContacts();
    const int numRepresentative = potential.getNumRepresentativeContacts();
    hkContactPointId ids[hkpPotentialContacts::MAX_POTENTIAL_CONTACTS];
    int conflicts[hkpPotentialContacts::MAX_POTENTIAL_CONTACTS];
    int numConflicts = 0;
    const hkpProcessCdPoint* const endRecord = output.firstFreeContactPoint;
    const hkReal samePlace = 0.05f * input.input->tolerance;

    for (int i = 0; i < numPotential; i++) {
        ids[i] = HK_INVALID_CONTACT_POINT;
        const hkpPotentialContact& P = potential.potentialContacts[i];
        const hkContactPoint& p = P.contactPoint->contact;
        bool dropped = false;
        bool conflict = false;
        for (int j = 0; j < numRepresentative && !dropped; j++) {
            const hkpProcessCdPoint* R = potential.representativeContacts[j];
            if (R == P.contactPoint)
                continue;
            const hkContactPoint& c = R->contact;
            const bool hasId = hkContactPointId(R->contactPointId) != HK_INVALID_CONTACT_POINT;
            hkVector4 d;
            d.setSub4(c.getPosition(), p.getPosition());
            const hkReal cosN = c.getNormal().dot3(p.getNormal());
            // Points of one plane are judged by place below, against every point of the pass.
            if (cosN > 0.9999f)
                continue;
            const hkReal u = (cosN - 1.0f) * r;
            const hkReal l = p.getNormal().dot3(d);
            const hkReal m = c.getNormal().dot3(d);
            if (r < u - m)
                continue;
            const bool faces =
                oneNTurned(turned, firstRecord, output, P.contactPoint) || oneNTurned(turned, firstRecord, output, R);
            if (!hasId && !faces && cosN < 0.8f && (u - m) + (u + l) < 0.1f &&
                -2.0f * r > c.getDistance() + p.getDistance()) {
                conflict = true;
                continue;
            }
            // A held point wins a tie, within rounding, and no more: a body that has rolled past a triangle leaves
            // its point on the shared edge with a leaning normal, and a lead of millimetres for it dropped the new
            // point under the body at every crossing, so the body fell a step's gravity each time.
            const hkReal t = hasId ? HELD_POINT_ROUNDING * keepDistance : 0.0f;
            if (c.getDistance() - t < p.getDistance())
                dropped = true;
        }
        dropped =
            dropped || oneNCoveredAtItsPlace(potential, i, firstRecord, endRecord, samePlace, 0.05f * keepDistance);
        if (dropped)
            continue;
        const auto* entry = static_cast<const Entry*>(P.agentEntry);
        OneNChild child;
        hkUint8 kindBits = 0;
        const hkpCdBody* childBody = child.build(container, entry->keyB, *input.bodyB,
                                                 (entry->kind & Entry::AGENT1N_TRANSFORM_BIT) != 0, kindBits);
        ids[i] = mgr->addContactPoint(*input.bodyA, *childBody, *input.input, output, nullptr, *P.contactPoint);
        if (ids[i] != HK_INVALID_CONTACT_POINT)
            mgr->reserveContactPoints(-1);
        if (conflict)
            conflicts[numConflicts++] = i;
    }

    for (int c = 0; c < numConflicts; c++) {
        const hkpPotentialContact& P = potential.potentialContacts[conflicts[c]];
        const auto& funcs = dispatcher->agent3Funcs[P.agentEntry->agentType];
        if (funcs.createZombieFunc)
            funcs.createZombieFunc(P.agentEntry, P.agentData, HK_INVALID_CONTACT_POINT);
    }

    while (numConflicts >= 2) {
        int bestI = 0;
        int bestJ = 1;
        hkReal best = 2.0f;
        for (int i = 0; i < numConflicts; i++) {
            for (int j = i + 1; j < numConflicts; j++) {
                const hkReal dot = potential.potentialContacts[conflicts[i]].contactPoint->contact.getNormal().dot3(
                    potential.potentialContacts[conflicts[j]].contactPoint->contact.getNormal());
                if (dot < best) {
                    best = dot;
                    bestI = i;
                    bestJ = j;
                }
            }
        }
        const hkpPotentialContact& Pi = potential.potentialContacts[conflicts[bestI]];
        const hkpPotentialContact& Pj = potential.potentialContacts[conflicts[bestJ]];
        hkpShapeBuffer bufferI;
        hkpShapeBuffer bufferJ;
        const hkpShape* childI = container.getChildShape(static_cast<const Entry*>(Pi.agentEntry)->keyB, bufferI);
        const hkpShape* childJ = container.getChildShape(static_cast<const Entry*>(Pj.agentEntry)->keyB, bufferJ);
        if (!oneNIsConvexType(dispatcher, shapeA) || !oneNIsConvexType(dispatcher, childI) ||
            !oneNIsConvexType(dispatcher, childJ))
            break;
        const hkpConvexShape* children[2] = {static_cast<const hkpConvexShape*>(childI),
                                             static_cast<const hkpConvexShape*>(childJ)};
        hkContactPoint points[2];
        if (hkpCalcPenetrationDepthPair(input.bodyA->getTransform(), static_cast<const hkpConvexShape*>(shapeA),
                                        children, 2, input.aTb, points) == 0) {
            Pi.contactPoint->contact = points[0];
            Pj.contactPoint->contact = points[1];
        }
        // The last two take the places of the pair.
        conflicts[bestJ] = conflicts[--numConflicts];
        conflicts[bestI] = conflicts[--numConflicts];
    }
    HK_TIMER_END();

    if (numConflicts > 0) {
        hkContactPointId& id = ids[conflicts[0]];
        if (id != HK_INVALID_CONTACT_POINT) {
            mgr->removeContactPoint(id, *output.constraintOwner);
            id = HK_INVALID_CONTACT_POINT;
            mgr->reserveContactPoints(1);
        }
    }

    for (int i = numPotential - 1; i >= 0; i--) {
        const hkpPotentialContact& P = potential.potentialContacts[i];
        const auto& funcs = dispatcher->agent3Funcs[P.agentEntry->agentType];
        if (ids[i] == HK_INVALID_CONTACT_POINT) {
            mgr->reserveContactPoints(-1);
            if (funcs.removePointFunc)
                funcs.removePointFunc(P.agentEntry, P.agentData, HK_INVALID_CONTACT_POINT);
            // Later records were handled already, so the output's last record can take this one's place.
            *P.contactPoint = output.firstFreeContactPoint[-1];
            output.firstFreeContactPoint--;
        } else {
            if (funcs.commitPotentialFunc)
                funcs.commitPotentialFunc(P.agentEntry, P.agentData, ids[i]);
            P.contactPoint->contactPointId = ids[i];
        }
    }
}

// Rewrites the track, keeping every entry whose callback answers true.
template <typename Keep> void oneNRewrite(hkpAgent1nTrack& track, Keep keep) {
    const int numOld = track.sectors.getSize();
    hkpAgent1nSector* sector = oneNAllocateSector();
    int used = 0;
    int newSlot = 0;
    int oldSlot = 0;
    bool ended = false;
    int total = numOld;
    auto close = [&]() { total += oneNPlaceSector(track, newSlot, oldSlot, sector, used) ? 1 : 0; };
    for (; oldSlot < total && !ended;) {
        hkpAgent1nSector* old = track.sectors[oldSlot];
        for (hkUint32 offset = 0; offset + Entry::HEADER_SIZE <= old->bytesUsed && !ended;) {
            Entry* entry = reinterpret_cast<Entry*>(old->data + offset);
            offset += oneNStep(entry);
            ended = entry->kind == Entry::AGENT1N_END;
            if (!ended && !keep(entry))
                continue;
            if (used + oneNMaxSize(entry) > ONEN_NET_SIZE) {
                close();
                sector = oneNAllocateSector();
                used = 0;
            }
            std::memcpy(sector->data + used, entry, oneNStep(entry));
            used += oneNStep(entry);
        }
        oneNFreeSector(old);
        oldSlot++;
    }
    // Sectors after the end entry hold nothing; they go back too.
    for (; oldSlot < total; oldSlot++)
        oneNFreeSector(track.sectors[oldSlot]);
    if (!ended) {
        if (used + Entry::HEADER_SIZE > ONEN_NET_SIZE) {
            close();
            sector = oneNAllocateSector();
            used = 0;
        }
        oneNWriteEnd(reinterpret_cast<Entry*>(sector->data + used));
        used += Entry::HEADER_SIZE;
    }
    close();
    track.sectors.setSize(newSlot);
}

void oneNUpdateFilter(hkpAgent1nTrack& track, const hkpAgent1nMachineFilterContext& context, bool pairs) {
    const hkpCollisionInput& input = *context.input;
    hkpCollisionDispatcher* dispatcher = input.dispatcher;
    oneNRewrite(track, [&](Entry* entry) {
        const bool filtered = entry->kind == Entry::AGENT1N_FILTERED;
        if (!filtered && !oneNHasAgent(entry))
            return true;
        bool enabled = true;
        if (input.filter) {
            enabled = pairs
                          ? input.filter->isCollisionEnabled(input, *context.bodyA, *context.bodyB, *context.containerA,
                                                             *context.containerB, entry->keyA, entry->keyB)
                          : input.filter->isCollisionEnabled(input, *context.bodyA, *context.bodyB, *context.containerB,
                                                             entry->keyB);
        }
        // A child refused when it came is let through now: its entry goes, and the next pass makes its agent.
        if (filtered)
            return !enabled;
        const auto& funcs = dispatcher->agent3Funcs[entry->agentType];
        if (!enabled) {
            if (funcs.destroyFunc)
                funcs.destroyFunc(entry, oneNData(entry), context.contactMgr, *context.constraintOwner, dispatcher);
            return false;
        }
        if (!funcs.updateFilterFunc)
            return true;
        const bool unwrap = (entry->kind & Entry::AGENT1N_TRANSFORM_BIT) != 0;
        hkUint8 kindBits = 0;
        OneNChild childA;
        OneNChild childB;
        const hkpCdBody* a = context.bodyA;
        if (pairs)
            a = childA.build(*context.containerA, entry->keyA, *context.bodyA, unwrap, kindBits);
        const hkpCdBody* b = childB.build(*context.containerB, entry->keyB, *context.bodyB, unwrap, kindBits);
        const int base = oneNBaseKind(entry);
        if (base == Entry::AGENT1N_PLAIN_FLIPPED || base == Entry::AGENT1N_TIM_FLIPPED)
            std::swap(a, b);
        funcs.updateFilterFunc(entry, oneNData(entry), *a, *b, input, context.contactMgr, *context.constraintOwner);
        return true;
    });
}

// The plain triangle of a child entry, or null.
const hkpTriangleShape* oneNTriangleOf(const hkpShapeContainer& container, const Entry* entry, hkpShapeBuffer& buffer) {
    const int kind = entry->kind;
    if (kind == Entry::AGENT1N_END || kind == Entry::AGENT1N_FILTERED || (kind & Entry::AGENT1N_TRANSFORM_BIT))
        return nullptr;
    const hkpShape* shape = container.getChildShape(entry->keyB, buffer);
    if (!shape || shape->getType() != HK_SHAPE_TRIANGLE)
        return nullptr;
    const auto* triangle = static_cast<const hkpTriangleShape*>(shape);
    return triangle->isExtruded ? nullptr : triangle;
}

// Turns each point the pass's triangles gave at an edge or a corner into the cone of the faces around it (see
// hkpAgent1nFeatureCone): a normal outside it becomes the nearest face's, and the distance that of the body's
// witness point from that face's plane, which the body cannot be nearer than.
void oneNTurnFeatureNormals(const hkpAgent1nTrack& track, const hkpAgent3ProcessInput& input,
                            const hkpShapeContainer& container, const hkpAgent1nSupportPoints& support,
                            hkpProcessCdPoint* firstRecord, hkpProcessCdPoint* endRecord, bool* turned) {
    const hkTransform& meshTransform = input.bodyB->getTransform();
    hkVector4 body;
    body.setTransformedInversePos(meshTransform, input.bodyA->getTransform().getTranslation());
    for (hkpProcessCdPoint* record = firstRecord; record < endRecord; record++) {
        turned[record - firstRecord] = false;
        const auto* entry = static_cast<const Entry*>(support.ownerOf(record));
        if (!entry)
            continue;
        hkpShapeBuffer buffer;
        const hkpTriangleShape* triangle = oneNTriangleOf(container, entry, buffer);
        if (!triangle)
            continue;
        hkContactPoint& point = record->contact;
        hkVector4 normal, position;
        normal.setRotatedByTranspose(meshTransform.getRotation(), point.getNormal());
        position.setTransformedInversePos(meshTransform, point.getPosition());
        position.addMul4(-triangle->radius, normal);
        // The point's place carries the rounding of its world coordinates.
        const hkReal far = std::fmax(std::fmax(std::fabs(point.getPosition()(0)), std::fabs(point.getPosition()(1))),
                                     std::fabs(point.getPosition()(2)));
        const hkReal nearby = 0.01f * input.input->tolerance + 5e-7f * far;
        hkpAgent1nFeatureCone cone;
        if (!cone.begin(triangle->vertices, position, normal, body, nearby))
            continue;
        oneNForEachEntry(track, [&](const Entry* other) {
            hkpShapeBuffer otherBuffer;
            if (other != entry)
                if (const hkpTriangleShape* t = oneNTriangleOf(container, other, otherBuffer))
                    cone.addTriangle(t->vertices);
            return true;
        });
        hkVector4 face;
        if (!cone.outside(face))
            continue;
        const hkReal radius = triangle->radius;
        // Ahead of a convex crease the witness lies level with the face it turns to: touching, not apart.
        const hkReal distance = (point.getDistance() + radius) * std::fmax(face.dot3(normal), 0.0f) - radius;
        hkVector4 faceWorld;
        faceWorld.setRotatedDir(meshTransform.getRotation(), face);
        point.position.addMul4(-radius, point.getNormal());
        point.position.addMul4(radius, faceWorld);
        point.separatingNormal = faceWorld;
        point.separatingNormal(3) = distance;
        turned[record - firstRecord] = true;
    }
}

void oneNProcess(hkpAgent1nTrack& track, const hkpAgent3ProcessInput& input, const hkpShapeContainer* containerA,
                 const hkpShapeContainer* containerB, const hkpShapeKey* keys, const hkpShapeKeyPair* pairs,
                 hkpProcessCollisionOutput& output) {
    hkpPotentialContacts* const callerPotential = output.potentialContacts;
    const bool twoKeys = containerA != nullptr;
    // Children of a nested container add their points directly; the outermost container collects them.
    hkpPotentialContacts* local = nullptr;
    alignas(hkpPotentialContacts) hkUint8 localStorage[sizeof(hkpPotentialContacts)];
    if (!twoKeys) {
        output.potentialContacts = nullptr;
        if (!callerPotential && containerB->isWeldingEnabled()) {
            local = new (localStorage) hkpPotentialContacts();
            output.potentialContacts = local;
        }
    }

    const hkpProcessCdPoint* const firstRecord = output.firstFreeContactPoint;
    OneNPass pass(track, input, containerA, containerB, output);
    hkpAgent1nSupportPoints support(output, local, input.contactMgr, input.input->dispatcher);
    if (!twoKeys)
        pass.m_support = &support;
    oneNMerge(pass, keys, pairs);
    pass.finish();

    bool turned[hkpProcessCollisionOutput::MAX_CONTACT_POINTS];
    if (local)
        oneNTurnFeatureNormals(track, input, *containerB, support, const_cast<hkpProcessCdPoint*>(firstRecord),
                               output.firstFreeContactPoint, turned);
    if (local && local->getNumPotentialContacts() > 0)
        oneNResolveConflicts(input, *containerB, *local, output, firstRecord, turned);
    output.potentialContacts = callerPotential;
}
} // namespace

void hkpAgent1nMachineInit(hkpAgent1nTrack& track) {
    const int capacity = track.sectors.getCapacity();
    if (capacity < 4)
        track.sectors.reserveExactly(capacity * 2 > 4 ? capacity * 2 : 4);
    hkpAgent1nSector* sector = oneNAllocateSector();
    oneNWriteEnd(sector->getBegin());
    sector->bytesUsed = Entry::HEADER_SIZE;
    track.sectors.clear();
    track.sectors.pushBack(sector);
}

void hkpAgent1nMachineProcess(hkpAgent1nTrack& track, hkpAgentData*, const hkpAgent3ProcessInput& input,
                              const hkpShapeContainer* containerB, const hkpShapeKey* keys,
                              hkpProcessCollisionOutput& output) {
    oneNProcess(track, input, nullptr, containerB, keys, nullptr, output);
}

void hkpAgent1nMachineProcessPairs(hkpAgent1nTrack& track, hkpAgentData*, const hkpAgent3ProcessInput& input,
                                   const hkpShapeContainer* containerA, const hkpShapeContainer* containerB,
                                   const hkpShapeKeyPair* pairs, hkpProcessCollisionOutput& output) {
    oneNProcess(track, input, containerA, containerB, nullptr, pairs, output);
}

void hkpAgent1nMachineUpdateFilter(hkpAgent1nTrack& track, const hkpAgent1nMachineFilterContext& context) {
    oneNUpdateFilter(track, context, false);
}

void hkpAgent1nMachineUpdateFilterPairs(hkpAgent1nTrack& track, const hkpAgent1nMachineFilterContext& context) {
    oneNUpdateFilter(track, context, true);
}

void hkpAgent1nMachineDestroy(hkpAgent1nTrack& track, hkpCollisionDispatcher* dispatcher, hkpContactMgr* contactMgr,
                              hkpConstraintOwner& constraintOwner) {
    oneNForEachEntry(track, [&](Entry* entry) {
        if (oneNHasAgent(entry)) {
            const auto& funcs = dispatcher->agent3Funcs[entry->agentType];
            if (funcs.destroyFunc)
                funcs.destroyFunc(entry, oneNData(entry), contactMgr, constraintOwner, dispatcher);
        }
        return true;
    });
    for (hkpAgent1nSector* sector : track.sectors)
        oneNFreeSector(sector);
    // No storage, marked as not owned: the track holds nothing until it is initialised again.
    hkArray<hkpAgent1nSector*> released;
    track.sectors.swap(released);
}

void hkpAgent1nMachineInvalidateTim(hkpAgent1nTrack& track, const hkpCollisionInput& input) {
    oneNForEachEntry(track, [&](Entry* entry) {
        if (!oneNHasAgent(entry))
            return true;
        if (oneNIsTimKind(oneNBaseKind(entry))) {
            entry->separatingNormalTime = -1.0f;
            oneNNormalOf(entry).setZero4();
        }
        const auto& funcs = input.dispatcher->agent3Funcs[entry->agentType];
        if (funcs.invalidateTimFunc)
            funcs.invalidateTimFunc(entry, oneNData(entry), input);
        return true;
    });
}

void hkpAgent1nMachineWarpTime(hkpAgent1nTrack& track, hkReal oldTime, hkReal newTime, const hkpCollisionInput& input) {
    oneNForEachEntry(track, [&](Entry* entry) {
        if (!oneNHasAgent(entry))
            return true;
        if (oneNIsTimKind(oneNBaseKind(entry)))
            entry->separatingNormalTime = entry->separatingNormalTime == oldTime ? newTime : -1.0f;
        const auto& funcs = input.dispatcher->agent3Funcs[entry->agentType];
        if (funcs.warpTimeFunc)
            funcs.warpTimeFunc(entry, oneNData(entry), oldTime, newTime, input);
        return true;
    });
}

hkpAgent1nMachineEntry* hkpAgent1nMachineFindEntry(hkpAgent1nTrack& track, hkpShapeKey keyA, hkpShapeKey keyB,
                                                   hkpAgentData** agentDataOut) {
    Entry* found = nullptr;
    oneNForEachEntry(track, [&](Entry* entry) {
        if (entry->kind != Entry::AGENT1N_END && entry->keyA == keyA && entry->keyB == keyB) {
            found = entry;
            return false;
        }
        return true;
    });
    if (agentDataOut)
        *agentDataOut = found ? oneNData(found) : nullptr;
    return found;
}

hkpAgentData* hkpAgent1nMachineGetAgentData(hkpAgent1nMachineEntry* entry) {
    return oneNData(entry);
}

void hkpAgent1nMachineCalcStatistics(const hkpAgent1nTrack& track, const hkpCollisionInput& input,
                                     hkStatisticsCollector* collector) {
    if (track.sectors.ownsStorage())
        collector->addChunk("SectorPtrs", track.sectors.begin(), int(sizeof(void*)) * track.sectors.getSize(),
                            int(sizeof(void*)) * track.sectors.getCapacity());
    for (hkpAgent1nSector* sector : track.sectors)
        collector->addChunk("Sector", sector, int(sector->bytesUsed) + 16, ONEN_SECTOR_SIZE);
    oneNForEachEntry(track, [&](Entry* entry) {
        if (oneNHasAgent(entry)) {
            const auto& funcs = input.dispatcher->agent3Funcs[entry->agentType];
            if (funcs.calcStatisticsFunc)
                funcs.calcStatisticsFunc(entry, oneNData(entry), input, collector);
        }
        return true;
    });
}
