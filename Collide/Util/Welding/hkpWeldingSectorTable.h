#pragma once
// The process-wide table of welding sectors. Each triangle edge of a welded mesh carries a 5-bit sector code that
// says at which angle the neighbouring triangle meets it; sector i stands for the angle -pi + i 2pi/30. A record
// holds a cosine-sine pair of the sector's first reference angle (e0, e1), the cosines of its two limit angles
// (e2, e3) and a cosine-sine pair of its second reference angle (e4, e5); triangle welding compares a contact
// normal's projection with e0, e2, e3 and e4 in that order.
#include "Common/Base/Types/hkBaseTypes.h"

inline constexpr int HK_NUM_WELDING_SECTORS = 31;

// Rewritten by every world that is built; all worlds of the process share the values of the last one.
extern hkReal hkpWeldingSectorTable[HK_NUM_WELDING_SECTORS][6];

// The signed angle (radians) of sector i in 0 to 30: -pi at 0, exactly 0 at 15, pi at 30.
hkReal hkpGetWeldingSectorAngle(int sector);

// Fills all 31 sectors from the convex-edge and concave-edge snap thresholds (radians; a world passes 0.524 and
// 0.698 by default).
void hkpInitWeldingTable(hkReal convexThreshold, hkReal concaveThreshold);
