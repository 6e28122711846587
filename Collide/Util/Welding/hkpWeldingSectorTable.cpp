#include "Collide/Util/Welding/hkpWeldingSectorTable.h"

#include <algorithm>
#include <cmath>
#include <numbers>

hkReal hkpWeldingSectorTable[HK_NUM_WELDING_SECTORS][6];

namespace {
// One of the 30 sectors (rad), 2 pi / 30 in single precision.
constexpr hkReal SECTOR_STEP = 2.0f * std::numbers::pi_v<hkReal> / 30.0f;
} // namespace

hkReal hkpGetWeldingSectorAngle(int sector) {
    // The product and difference of the single-precision step and pi taken in double, so that sector 15 is
    // exactly 0 and sector 30 exactly pi.
    return static_cast<hkReal>(sector * double(SECTOR_STEP) - double(std::numbers::pi_v<hkReal>));
}

void hkpInitWeldingTable(hkReal convexThreshold, hkReal concaveThreshold) {
    const hkReal a = convexThreshold;
    const hkReal b = concaveThreshold;
    for (int i = 0; i < HK_NUM_WELDING_SECTORS; i++) {
        hkReal* e = hkpWeldingSectorTable[i];
        const hkReal theta = hkpGetWeldingSectorAngle(i);
        if (theta < 0.0f) {
            const hkReal phi = std::numbers::pi_v<hkReal> - std::fabs(theta);
            const hkReal t = phi - a;
            const hkReal limit = std::cos(std::max(t, 0.0f));
            e[0] = 1.0f;
            e[1] = 0.0f;
            e[2] = t > b ? std::cos(b) : limit;
            e[3] = limit;
            e[4] = std::cos(phi);
            e[5] = std::sin(phi);
        } else {
            const hkReal u = theta + a;
            const hkReal limit = std::cos(std::min(u, std::numbers::pi_v<hkReal>));
            e[0] = std::cos(theta);
            e[1] = std::sin(theta);
            e[2] = limit;
            e[3] = std::numbers::pi_v<hkReal> - b > u ? std::cos(std::numbers::pi_v<hkReal> - b) : limit;
            e[4] = -1.0f;
            e[5] = 0.0f;
        }
    }
}
