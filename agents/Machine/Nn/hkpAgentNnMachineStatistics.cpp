/*
 * Reports the memory behind an agent track in two separate walks, one over the sectors and the
 * data of their agents, one over the sector list. Both hand on the pairs' contact managers and
 * leave the track unchanged.
 */
#include "agents/Machine/Nn/hkpAgentNnMachineStatistics.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "agents/Machine/Nn/hkpAgentNnMachine.h"

void hkpAgentNnMachineCalcSectorStatistics(hkpAgentNnTrack& track, const hkpCollisionInput& input,
                                           hkStatisticsCollector* collector) {
    // Each sector counts at full size beside its bytes in use: six entries give 576 of 576, then
    // 288 of 576.
    for (int s = 0; s < track.sectors.getSize(); s++)
        collector->addChunk("Sector", track.sectors[s], track.getSectorSize(s), hkpAgentNnSector::SECTOR_SIZE);
    hkpAgentNnMachineForEachEntry(track, [&](hkpAgentNnEntry* entry) {
        // Tested before agentType indexes the function table; an entry that fails is left out
        // along with its contact manager.
        if (!entry->hasKnownKind())
            return;
        const auto& funcs = input.dispatcher->agent3Funcs[entry->agentType];
        if (funcs.calcStatisticsFunc)
            funcs.calcStatisticsFunc(entry, entry->getAgentData(), input, collector);
        collector->addReferencedObject("ContactMgr", entry->contactMgr, false);
    });
}

void hkpAgentNnMachineCalcTrackStatistics(hkpAgentNnTrack& track, hkStatisticsCollector* collector) {
    // A list still in its in-place slot lies inside the track object and has no block of its own
    // to report.
    if (track.sectors.ownsStorage())
        collector->addChunk("Sectors", track.sectors.begin(), int(sizeof(void*)) * track.sectors.getSize(),
                            int(sizeof(void*)) * track.sectors.getCapacity());
    hkpAgentNnMachineForEachEntry(
        track, [&](hkpAgentNnEntry* entry) { collector->addReferencedObject("ContactMgr", entry->contactMgr, false); });
}
