#pragma once
// The operations of a sub-agent track. Once per step the container agent hands over the sorted keys of the
// children that are near the other body; one pass merges them with the entries, creating, destroying and
// processing child agents, and rewrites the entries into fresh sectors. The same pass commits or drops the
// children's potential contacts.
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpCdBody;
class hkpCollisionDispatcher;
class hkpConstraintOwner;
class hkpShapeContainer;
class hkStatisticsCollector;
struct hkpCollisionInput;
struct hkpProcessCollisionOutput;

// One child of each body; pair lists are sorted by keyB, then keyA.
struct hkpShapeKeyPair {
    hkpShapeKey keyA;
    hkpShapeKey keyB;
};

struct hkpAgent1nMachineFilterContext {
    const hkpCdBody* bodyA;
    const hkpCdBody* bodyB;
    // The two-key form only.
    const hkpShapeContainer* containerA;
    const hkpShapeContainer* containerB;
    const hkpCollisionInput* input;
    hkpContactMgr* contactMgr;
    hkpConstraintOwner* constraintOwner;
};

// Entries never grow past this: a stream agent's data fits the island track's 96-byte plain area (or its 80-byte
// TIM area behind the normal), so the pass keeps this much room for every entry it writes.
constexpr int HK_AGENT1N_MAX_ENTRY_SIZE = 112;

// An empty track: one sector holding the end entry.
void hkpAgent1nMachineInit(hkpAgent1nTrack& track);

// The pass of the single-key form. keys: ascending child keys of containerB ending with HK_INVALID_SHAPE_KEY, or
// null to process the existing entries only. The second argument is unused (callers pass null).
void hkpAgent1nMachineProcess(hkpAgent1nTrack& track, hkpAgentData* unused, const hkpAgent3ProcessInput& input,
                              const hkpShapeContainer* containerB, const hkpShapeKey* keys,
                              hkpProcessCollisionOutput& output);
// The two-key form; it leaves the output's potential contacts to the caller.
void hkpAgent1nMachineProcessPairs(hkpAgent1nTrack& track, hkpAgentData* unused, const hkpAgent3ProcessInput& input,
                                   const hkpShapeContainer* containerA, const hkpShapeContainer* containerB,
                                   const hkpShapeKeyPair* pairs, hkpProcessCollisionOutput& output);

// Asks the filter again for every child with an agent; a rejected child loses its agent and its entry.
void hkpAgent1nMachineUpdateFilter(hkpAgent1nTrack& track, const hkpAgent1nMachineFilterContext& context);
void hkpAgent1nMachineUpdateFilterPairs(hkpAgent1nTrack& track, const hkpAgent1nMachineFilterContext& context);

// Destroys every agent and returns all sectors; the track is left without sectors.
void hkpAgent1nMachineDestroy(hkpAgent1nTrack& track, hkpCollisionDispatcher* dispatcher, hkpContactMgr* contactMgr,
                              hkpConstraintOwner& constraintOwner);

void hkpAgent1nMachineInvalidateTim(hkpAgent1nTrack& track, const hkpCollisionInput& input);
// Estimates made at oldTime move to newTime; any other estimate becomes invalid.
void hkpAgent1nMachineWarpTime(hkpAgent1nTrack& track, hkReal oldTime, hkReal newTime, const hkpCollisionInput& input);

// The entry with both keys and its agent data, or null.
hkpAgent1nMachineEntry* hkpAgent1nMachineFindEntry(hkpAgent1nTrack& track, hkpShapeKey keyA, hkpShapeKey keyB,
                                                   hkpAgentData** agentDataOut);
// The agent data of an entry (behind the normal for TIM kinds).
hkpAgentData* hkpAgent1nMachineGetAgentData(hkpAgent1nMachineEntry* entry);

void hkpAgent1nMachineCalcStatistics(const hkpAgent1nTrack& track, const hkpCollisionInput& input,
                                     hkStatisticsCollector* collector);
