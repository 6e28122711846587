/*
 * Adds a contact point in two stages, so that a record counts as used only once the contact
 * manager has given it an id.
 */
#include "agents/Agent/hkpProcessCollisionOutput.h"

hkContactPointId hkpProcessCollisionOutput::addContactPoint(hkpContactMgr& contactMgr, const hkpCdBody& bodyA,
                                                            const hkpCdBody& bodyB,
                                                            const hkpProcessCollisionInput& input,
                                                            const hkpGskCache* gskCache, const hkContactPoint& point) {
    hkpProcessCdPoint* record = getFreeContactPoint();
    if (!record)
        return HK_INVALID_CONTACT_POINT;
    record->contact = point;
    const hkContactPointId id = contactMgr.addContactPoint(bodyA, bodyB, input, *this, gskCache, *record);
    if (id == HK_INVALID_CONTACT_POINT)
        return id;
    // Until the commit the free pointer has not moved, so after a refusal the next point
    // overwrites this record.
    record->contactPointId = id;
    commitContactPoint();
    return id;
}
