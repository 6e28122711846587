/*
 * Accepts the whole contact manager interface and stores nothing: adding or reserving answers 0,
 * and removing or processing has no effect. It holds no state of its own, so one object can serve
 * many pairs at once.
 */
#pragma once
// A contact manager that keeps nothing: for pairs whose contacts nobody wants.
#include "Collide/Agent/hkpContactMgr.h"

class hkpNullContactMgr : public hkpContactMgr {
public:
    // Every point gets the same id 0, so ids from here cannot tell points apart.
    hkContactPointId addContactPoint(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                                     hkpProcessCollisionOutput&, const hkpGskCache*, hkpProcessCdPoint&) override {
        return 0;
    }
    int reserveContactPoints(int) override { return 0; }
    void removeContactPoint(hkContactPointId, hkpConstraintOwner&) override {}
    void processContact(const hkpCollidable&, const hkpCollidable&, const hkpProcessCollisionInput&,
                        hkpProcessCollisionOutput&) override {}
    // The reference arguments are left as the caller set them.
    int addToi(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&, hkpProcessCollisionOutput&, hkReal,
               hkContactPoint&, const hkpGskCache*, hkReal&, hkpContactPointProperties&) override {
        return 0;
    }
    void removeToi(hkpConstraintOwner&, hkpContactPointProperties&) override {}
};
