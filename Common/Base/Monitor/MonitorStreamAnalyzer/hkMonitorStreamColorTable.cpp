/*
 * Finds a colour for a timer name by searching a list of pairs from the front. Since addColor and
 * setupDefaultColorTable both append to that list, the order of the calls decides which of two
 * pairs with the same name is used.
 */
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamColorTable.h"

#include "Common/Base/Container/String/hkString.h"

// Duplicates are not looked for: a second pair with the same name is stored but never found by
// findColor, as the first one matches before it.
void hkMonitorStreamColorTable::addColor(const char* name, hkUint32 color) {
    colorPairs.pushBack({name, color});
}

hkUint32 hkMonitorStreamColorTable::findColor(const char* name) const {
    // The whole name has to match, not just its beginning, so "Solve" and "Solver" need a pair
    // each. An empty table gives the default colour for every name.
    for (const ColorPair& pair : colorPairs)
        if (hkStrCasecmp(pair.colorName, name) == 0)
            return pair.color;
    return defaultColor;
}

void hkMonitorStreamColorTable::setupDefaultColorTable() {
    static const ColorPair defaults[] = {
        {"Physics", 0xFF404040},
        {"Narrowphase", 0xFF6495ED},
        {"Broadphase", 0xFF0000FF},
        {"3AxisSweep", 0xFF191970},
        {"WaitForExport", 0xFF483D8B},
        {"SplitIsle", 0xFFA52A2A},
        {"PostCollide", 0xFFF5F5DC},
        {"Maintenance", 0xFFFFFF00},
        {"InterIsland", 0xFFFFFF00},
        {"PendingOps", 0xFFFFFF00},
        {"ConstraintCallbacks", 0xFFFFFF00},
        {"SingleObj", 0xFFD2B48C},
        {"TOIs", 0xFFFFD700},
        {"PostSimCB", 0xFFF5DEB3},
        {"Integrate", 0xFF008000},
        {"Actions", 0xFF00FF7F},
        {"SetupJobs", 0xFF32CD32},
        {"BuildJacTask", 0xFF2E8B57},
        {"BuildAccumulators", 0xFF808000},
        {"BuildJacobians", 0xFF228B22},
        {"Solver", 0xFF98FB98},
        {"Solve", 0xFF98FB98},
        {"IntegrateMotions", 0xFF90EE90},
        {"SolverExport", 0xFF8FBC8F},
        {"GetNextJob", 0xFF8B0000},
        {"WaitForSignal", 0xFF800000},
        {"LockQueue", 0xFFFF0000},
        {"CriticalLock", 0xFFDC143C},
        {"AnimationJobs", 0xFF9370DB},
        {"Display Prepare", 0xFF00008B},
        {"Display Release", 0xFF00008B},
        {"Collide", 0xFF006400},
        {"hkSpuMoppRaycastQuery", 0xFF9370DB},
        {"KdBuildSetupJob", 0xFF00008B},
        {"KdBuildFastDist", 0xFF191970},
        {"KdBuildFastDistSub", 0xFF6495ED},
    };
    // The pairs go behind those already present, so colours added before this call override the
    // defaults and colours added after it do not. The names are string literals, which meets the
    // lifetime rule of addColor.
    for (const ColorPair& pair : defaults)
        addColor(pair.colorName, pair.color);
}
