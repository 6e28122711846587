/*
 * Gives a ball-and-socket atom its starting values and handles its impulse bound and notification
 * mask.
 */
#include "constraints/Data/BallAndSocket/hkpBallSocketAtomUtil.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"

#include <bit>

void hkpInitBallSocketAtom(hkpBallSocketConstraintAtom& atom) {
    atom.bodiesToNotify = 0;
    atom.stabilizationFactor = hkPackRealToUint8(1.0f);
    atom.maxImpulse = std::bit_cast<hkReal>(HK_BALL_SOCKET_NO_MAX_IMPULSE_BITS);
}

bool hkpBallSocketHasMaxImpulse(const hkpBallSocketConstraintAtom& atom) {
    // Only the exact stored pattern means unbounded, so even a larger value such as infinity
    // counts as a bound.
    return std::bit_cast<hkUint32>(atom.maxImpulse) != HK_BALL_SOCKET_NO_MAX_IMPULSE_BITS;
}

// Index 1 stores 2, which hkpBallSocketGetNotifiedBodyIndex shifts back to 1.
void hkpBallSocketSetBodyToNotify(hkpBallSocketConstraintAtom& atom, int bodyIndex) {
    // A shift past the byte's width would be undefined, or drop the bit anyway.
    atom.bodiesToNotify = bodyIndex >= 0 && bodyIndex < 8 ? static_cast<hkUint8>(1u << bodyIndex) : hkUint8(0);
}
