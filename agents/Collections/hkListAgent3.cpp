/*
 * Collides a body with a list shape by turning the list's enabled children into ascending keys and
 * handing them to the sub-agent machine, which works on the track kept in the entry's data. Create
 * builds that track in place, the other operations reach it through getTrack, and destroy ends it,
 * so create must come first and destroy last. The other container agents take the same function
 * table from makeSharedFuncs and replace what differs for them.
 */
#include "agents/Collections/hkListAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

#include <new>

// 64-bit: the array header is 16 bytes natively and fills the data exactly.
static_assert(sizeof(hkpAgent1nTrack) == hkListAgent3::DATA_SIZE);
// The track is built in place in an entry's data, so it must not ask for stricter alignment than
// 16 bytes.
static_assert(alignof(hkpAgent1nTrack) <= 16);

namespace {
hkpAgentData* listAgent3End(hkpAgentData* data) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + hkListAgent3::DATA_SIZE);
}
} // namespace

// Valid only between create and destroy, while a track object lives in the data.
hkpAgent1nTrack& hkListAgent3::getTrack(hkpAgentData* data) {
    return *std::launder(reinterpret_cast<hkpAgent1nTrack*>(data));
}

hkpAgentData* hkListAgent3::create(const hkpAgent3Input&, hkpAgentEntry*, hkpAgentData* data) {
    // Null data, size 0, marked as not owned, until the init gives it its first sector.
    hkpAgent1nTrack* track = new (data) hkpAgent1nTrack;
    hkpAgent1nMachineInit(*track);
    return listAgent3End(data);
}

// The child agents go first, while the track still lists them. The explicit destructor call then
// ends the object that placement new began, and the data's memory itself is not freed here.
void hkListAgent3::destroy(hkpAgentEntry*, hkpAgentData* data, hkpContactMgr* contactMgr,
                           hkpConstraintOwner& constraintOwner, hkpCollisionDispatcher* dispatcher) {
    hkpAgent1nTrack& track = getTrack(data);
    hkpAgent1nMachineDestroy(track, dispatcher, contactMgr, constraintOwner);
    track.~hkpAgent1nTrack();
}

void hkListAgent3::updateFilter(hkpAgentEntry*, hkpAgentData* data, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                const hkpCollisionInput& input, hkpContactMgr* contactMgr,
                                hkpConstraintOwner& constraintOwner) {
    hkpAgent1nMachineFilterContext context{&bodyA, &bodyB,     nullptr,         bodyB.shape->getContainer(),
                                           &input, contactMgr, &constraintOwner};
    hkpAgent1nMachineUpdateFilter(getTrack(data), context);
}

void hkListAgent3::calcStatisticsNamed(const char* name, hkpAgentData* data, const hkpCollisionInput& input,
                                       hkStatisticsCollector* collector) {
    collector->pushDir(name);
    hkpAgent1nMachineCalcStatistics(getTrack(data), input, collector);
    collector->popDir();
}

void hkListAgent3::calcStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input,
                                  hkStatisticsCollector* collector) {
    calcStatisticsNamed("hkListAgent3", data, input, collector);
}

void hkListAgent3::invalidateTim(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput& input) {
    hkpAgent1nMachineInvalidateTim(getTrack(data), input);
}

void hkListAgent3::warpTime(hkpAgentEntry*, hkpAgentData* data, hkReal oldTime, hkReal newTime,
                            const hkpCollisionInput& input) {
    hkpAgent1nMachineWarpTime(getTrack(data), oldTime, newTime, input);
}

// Walks the children by index, so the keys ascend without a sort. Child 35 is read from word 1,
// bit 3. The index test comes first, so children past the flag words are taken without reading
// beyond them. Three children with the middle one disabled give keys 0 and 2, the end key, and a
// count of 2.
int hkListAgent3::collectEnabledKeys(const hkpListShape& list, hkpShapeKey* keys) {
    int count = 0;
    const int children = list.getNumChildren();
    for (int i = 0; i < children; i++) {
        if (i >= hkpListShape::MAX_DISABLED_CHILDREN || ((list.enabledChildren[i / 32] >> (i % 32)) & 1u))
            keys[count++] = hkpShapeKey(i);
    }
    keys[count] = HK_INVALID_SHAPE_KEY;
    return count;
}

hkpAgentData* hkListAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry*, hkpAgentData* data, hkVector4*,
                                    hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("List3");
    const auto* list = static_cast<const hkpListShape*>(input.bodyB->shape);
    hkpAgentScratch scratch;
    // Without scratch memory the children keep their state until a step that has it.
    if (auto* keys = scratch.take<hkpShapeKey>(int(sizeof(hkpShapeKey)) * (list->getNumChildren() + 1))) {
        collectEnabledKeys(*list, keys);
        hkpAgent1nMachineProcess(getTrack(data), nullptr, input, list->getContainer(), keys, output);
    }
    HK_TIMER_END();
    // The data has a fixed size, so its end is returned even when the children were not run.
    return listAgent3End(data);
}

// The filter and statistics functions are defaults a caller may replace, as the tree agent does to
// report under its own name.
hkpAgent3Funcs hkListAgent3::makeSharedFuncs() {
    hkpAgent3Funcs funcs;
    funcs.createFunc = create;
    funcs.destroyFunc = destroy;
    funcs.updateFilterFunc = updateFilter;
    funcs.calcStatisticsFunc = calcStatistics;
    funcs.invalidateTimFunc = invalidateTim;
    funcs.warpTimeFunc = warpTime;
    funcs.isPredictive = 1;
    return funcs;
}

void hkListAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs = makeSharedFuncs();
    funcs.processFunc = process;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_ALL, HK_SHAPE_LIST);
}
