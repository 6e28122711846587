#pragma once
// The pieces a convex-list agent wraps around one hull attempt: a contact manager that hands each point to the real
// manager on the child of the list that produced it, and a copy of what the attempt may change in the output, so a
// failed attempt leaves no trace.
#include "Collide/Agent/hkpContactMgr.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

class hkpShapeContainer;

class hkpMapPointsToSubShapeContactMgr : public hkpContactMgr {
public:
    explicit hkpMapPointsToSubShapeContactMgr(hkpContactMgr* wrapped) : wrappedContactMgr(wrapped) {}

    // A point whose vertices on a list come from more than one child, or name no child of it, is refused and sets
    // pointRejected.
    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkpGskCache* gskCache, hkpProcessCdPoint& point) override;
    int reserveContactPoints(int numPoints) override { return wrappedContactMgr->reserveContactPoints(numPoints); }
    void removeContactPoint(hkContactPointId id, hkpConstraintOwner& constraintOwner) override {
        wrappedContactMgr->removeContactPoint(id, constraintOwner);
    }
    void processContact(const hkpCollidable& collidableA, const hkpCollidable& collidableB,
                        const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output) override {
        wrappedContactMgr->processContact(collidableA, collidableB, input, output);
    }
    // Mapped as points are; an unmappable impact is not accepted.
    int addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
               hkpProcessCollisionOutput& output, hkReal time, hkContactPoint& point, const hkpGskCache* gskCache,
               hkReal& separatingVelocity, hkpContactPointProperties& properties) override;
    void removeToi(hkpConstraintOwner& constraintOwner, hkpContactPointProperties& properties) override {
        wrappedContactMgr->removeToi(constraintOwner, properties);
    }

    hkpContactMgr* wrappedContactMgr;
    hkUint8 pointRejected = 0;
};

struct hkpProcessCollisionOutputBackup {
    explicit hkpProcessCollisionOutputBackup(const hkpProcessCollisionOutput& output);
    hkpProcessCollisionOutputBackup(const hkpProcessCollisionOutputBackup&) = delete;

    // Takes back the records written since the backup and an impact reported since (withdrawn through the manager).
    void rollbackOutput(hkpProcessCollisionOutput& output, hkpContactMgr* contactMgr) const;

    hkpProcessCdPoint* firstFreeContactPoint;
    hkpProcessCollisionOutputToi toi;
    bool hasPotentialContacts;
    hkpPotentialContact* firstFreePotentialContact;
    hkpProcessCdPoint** firstFreeRepresentativeContact;
};

// Stream mode's step: every child of the list (no filtering) through the sub-agent track, the key list taken from
// the thread's stack area.
void hkpConvexListProcessChildren(hkpAgent1nTrack& track, const hkpAgent3ProcessInput& input,
                                  const hkpShapeContainer* container, hkpProcessCollisionOutput& output);
