/*
 * Adapts object agents to the stream-agent function table, and supplies a stream agent that does
 * nothing. The create function looks up the pair's object agent in the dispatcher's tables, has it
 * made and stores its pointer in the entry's data. Every later bridge function reads that pointer
 * back and forwards the call, so create must run first and destroy last. Create and process return
 * the address just past the data they own, which is how an entry tells its size.
 */
#include "Collide/Dispatch/hkpAgent3Bridge.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShape.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"

namespace {
// Returning the pointer unmoved means the entry takes zero bytes of agent data.
hkpAgentData* nullAgent3Create(const hkpAgent3Input&, hkpAgentEntry* entry, hkpAgentData* data) {
    entry->kind = 0;
    return data;
}

void nullAgent3Destroy(hkpAgentEntry*, hkpAgentData*, hkpContactMgr*, hkpConstraintOwner&, hkpCollisionDispatcher*) {}

hkpAgentData* nullAgent3Process(const hkpAgent3ProcessInput&, hkpAgentEntry*, hkpAgentData* data, hkVector4*,
                                hkpProcessCollisionOutput&) {
    return data;
}

// Yields a reference to the stored pointer, not a copy, so that bridgeCreate can write through it
// while the other functions read.
hkpCollisionAgent*& bridgedAgent(hkpAgentData* data) {
    return *reinterpret_cast<hkpCollisionAgent**>(data);
}

// The step is counted in bytes, hence the cast to char*. Data at offset 32 ends at offset 48,
// whatever the size of a pointer.
hkpAgentData* bridgeDataEnd(hkpAgentData* data) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + hkpAgent3Bridge::DATA_SIZE);
}

hkpAgentData* bridgeCreate(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data) {
    // Only bit 3 survives from the old kind: 9 becomes 8 | 6 = 14, and 1 becomes 6.
    entry->kind = static_cast<hkUint8>((entry->kind & 8) | hkpAgent3Bridge::BRIDGE_KIND);
    const hkpCollisionDispatcher* dispatcher = input.input->dispatcher;
    const hkpShapeType typeA = input.bodyA->shape->getType();
    const hkpShapeType typeB = input.bodyB->shape->getType();
    // The tables are read once, here. A registration made later does not change the agent of an
    // entry that already exists.
    const int index = input.input->createPredictiveAgents ? dispatcher->agentTypesPredictive[typeA][typeB]
                                                          : dispatcher->agentTypes[typeA][typeB];
    bridgedAgent(data) =
        dispatcher->agentFuncs[index].createFunc(*input.bodyA, *input.bodyB, *input.input, input.contactMgr);
    // The object agent keeps its own points; the entry does not count them.
    entry->numContactPoints = 255;
    return bridgeDataEnd(data);
}

// Cleanup gets the constraint owner alone. The pointer stays in the data afterwards, so no other
// bridge function may be called on this entry until it is created again.
void bridgeDestroy(hkpAgentEntry*, hkpAgentData* data, hkpContactMgr*, hkpConstraintOwner& constraintOwner,
                   hkpCollisionDispatcher*) {
    bridgedAgent(data)->cleanup(constraintOwner);
}

void bridgeRemovePoint(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    bridgedAgent(data)->removePoint(id);
}

void bridgeCommitPotential(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    bridgedAgent(data)->commitPotential(id);
}

void bridgeCreateZombie(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    bridgedAgent(data)->createZombie(id);
}

void bridgeUpdateFilter(hkpAgentEntry*, hkpAgentData* data, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                        const hkpCollisionInput& input, hkpContactMgr*, hkpConstraintOwner& constraintOwner) {
    bridgedAgent(data)->updateShapeCollectionFilter(bodyA, bodyB, input, constraintOwner);
}

void bridgeInvalidateTim(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input) {
    bridgedAgent(data)->invalidateTim(input);
}

void bridgeWarpTime(hkpAgentEntry*, hkpAgentData* data, hkReal oldTime, hkReal newTime,
                    const hkpCollisionInput& input) {
    bridgedAgent(data)->warpTime(oldTime, newTime, input);
}

void bridgeCalcStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput&,
                          hkStatisticsCollector* collector) {
    collector->addReferencedObject("ChildAgent2", bridgedAgent(data), false);
}

// Must return the same end as bridgeCreate, or a walk over consecutive entries would lose its
// place.
hkpAgentData* bridgeProcess(const hkpAgent3ProcessInput& input, hkpAgentEntry*, hkpAgentData* data, hkVector4*,
                            hkpProcessCollisionOutput& output) {
    bridgedAgent(data)->processCollision(*input.bodyA, *input.bodyB, *input.input, output);
    return bridgeDataEnd(data);
}
} // namespace

// Leaves isPredictive alone: the dispatcher puts this agent straight into record 0 instead of
// registering it.
hkpAgent3Funcs hkNullAgent3::getFuncs() {
    hkpAgent3Funcs funcs;
    funcs.createFunc = nullAgent3Create;
    funcs.destroyFunc = nullAgent3Destroy;
    funcs.processFunc = nullAgent3Process;
    return funcs;
}

hkpAgent3Funcs hkpAgent3Bridge::getFuncs() {
    hkpAgent3Funcs funcs;
    funcs.createFunc = bridgeCreate;
    funcs.destroyFunc = bridgeDestroy;
    funcs.removePointFunc = bridgeRemovePoint;
    funcs.commitPotentialFunc = bridgeCommitPotential;
    funcs.createZombieFunc = bridgeCreateZombie;
    funcs.updateFilterFunc = bridgeUpdateFilter;
    funcs.calcStatisticsFunc = bridgeCalcStatistics;
    funcs.invalidateTimFunc = bridgeInvalidateTim;
    funcs.warpTimeFunc = bridgeWarpTime;
    funcs.processFunc = bridgeProcess;
    // Makes registerAgent3 enter the bridge in the predictive stream table as well as in the
    // discrete one.
    funcs.isPredictive = 1;
    return funcs;
}
