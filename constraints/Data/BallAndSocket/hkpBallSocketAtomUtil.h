#pragma once
// The pieces the joint kinds that hold a ball-and-socket atom share: its values after construction, and the four
// operations of the constraint data that act on it.
#include "constraints/Atom/hkpConstraintAtom.h"

// 3.40282e38 as stored: the largest impulse bound, meaning "no bound" (N s).
inline constexpr hkUint32 HK_BALL_SOCKET_NO_MAX_IMPULSE_BITS = 0x7F7FFFEEu;

// No body told, stabilisation 1.0, no impulse bound.
void hkpInitBallSocketAtom(hkpBallSocketConstraintAtom& atom);
// Whether maxImpulse is the "no bound" value, compared bit for bit.
bool hkpBallSocketHasMaxImpulse(const hkpBallSocketConstraintAtom& atom);
// 1 shifted left by the body index (an assignment); an index that does not fit the byte tells no body.
void hkpBallSocketSetBodyToNotify(hkpBallSocketConstraintAtom& atom, int bodyIndex);
// bodiesToNotify shifted right by one: 0 for body A, 1 for body B.
inline hkUint8 hkpBallSocketGetNotifiedBodyIndex(const hkpBallSocketConstraintAtom& atom) {
    return static_cast<hkUint8>(atom.bodiesToNotify >> 1);
}
