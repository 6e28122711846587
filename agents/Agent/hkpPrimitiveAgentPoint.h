#pragma once
// The id bookkeeping the small closed-form agents share: one id slot per point an agent can produce. A point keeps
// its id for as long as it stays in contact, so the contact manager sees one add when it comes and one remove when
// it goes; a point the manager refuses (or that finds no free record) is not kept and is offered again next step.
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"

inline void hkpPrimitiveAgentKeepPoint(hkContactPointId& slot, const hkContactPoint& point, hkpContactMgr& contactMgr,
                                       const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                       const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) {
    if (slot == HK_INVALID_CONTACT_POINT) {
        slot = output.addContactPoint(contactMgr, bodyA, bodyB, input, nullptr, point);
        return;
    }
    // A held point whose record finds no room is left out of this step only; it keeps its id.
    hkpProcessCdPoint* record = output.getFreeContactPoint();
    if (!record)
        return;
    record->contact = point;
    record->contactPointId = slot;
    output.commitContactPoint();
}

inline void hkpPrimitiveAgentDropPoint(hkContactPointId& slot, hkpContactMgr& contactMgr,
                                       hkpConstraintOwner& constraintOwner) {
    if (slot == HK_INVALID_CONTACT_POINT)
        return;
    contactMgr.removeContactPoint(slot, constraintOwner);
    slot = HK_INVALID_CONTACT_POINT;
}
