#pragma once
// Memory statistics of an island's agent track: its sectors and what the agents in them own, and the pointer
// array with the pairs' contact managers.
#include "agents/Machine/Nn/hkpAgentNnTrack.h"

class hkStatisticsCollector;
struct hkpCollisionInput;

// A "Sector" chunk per sector, then per agent entry its agent's report and its contact manager.
void hkpAgentNnMachineCalcSectorStatistics(hkpAgentNnTrack& track, const hkpCollisionInput& input,
                                           hkStatisticsCollector* collector);
// The "Sectors" pointer array (when the track owns it) and every entry's contact manager.
void hkpAgentNnMachineCalcTrackStatistics(hkpAgentNnTrack& track, hkStatisticsCollector* collector);
