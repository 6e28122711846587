#pragma once
// When a body last rested (fixed or keyframed). An action may leave a resting body out of its answer, so a world that
// sees the body move again asks only its actions that answered while the body rested. The body carries the record
// into every world it goes. A body rests from its construction until its motion first turns dynamic; one built
// moving never rested, its rest ending before it began.
#include "Dynamics/Entity/hkpEntity.h"

// The body turned fixed or keyframed from a dynamic motion.
inline void hkpBeginRest(hkpEntity* body) {
    body->restSince = hkpNextActionTicket();
    body->restUntil = HK_REST_OPEN;
}

// The body turned dynamic from fixed or keyframed; one resting since its construction keeps that start.
inline void hkpEndRest(hkpEntity* body) {
    body->restUntil = hkpNextActionTicket();
}

inline bool hkpRestCovers(const hkpEntity* body, hkUint64 ticket) {
    return body->restSince < ticket && ticket < body->restUntil;
}

inline bool hkpRestIsEmpty(const hkpEntity* body) {
    return body->restUntil <= body->restSince + 1;
}
