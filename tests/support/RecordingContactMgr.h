#pragma once
// A contact manager for narrow-phase tests: issues ids in order, refuses points beyond a chosen capacity (or
// reservations when told to), and logs every call it gets.
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpContactMgr.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"

#include <vector>

class RecordingContactMgr : public hkpContactMgr {
public:
    enum CallKind { ADD_POINT, RESERVE, REMOVE_POINT, PROCESS_CONTACT, ADD_TOI, REMOVE_TOI };
    struct Call {
        CallKind kind;
        // The id given or removed, or the reserved count.
        int value;
        // What the output held (process contact), or the bodies' order (the first body's address).
        int numPoints;
        const void* first;
        const hkpConstraintOwner* owner;
    };

    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody&, const hkpProcessCollisionInput&,
                                     hkpProcessCollisionOutput&, const hkpGskCache*, hkpProcessCdPoint&) override {
        hkContactPointId id = HK_INVALID_CONTACT_POINT;
        if (capacity < 0 || numPoints < capacity) {
            id = nextId++;
            numPoints++;
        }
        calls.push_back({ADD_POINT, id, 0, &bodyA, nullptr});
        return id;
    }
    int reserveContactPoints(int n) override {
        calls.push_back({RESERVE, n, 0, nullptr, nullptr});
        return refuseReservations ? 1 : 0;
    }
    void removeContactPoint(hkContactPointId id, hkpConstraintOwner& owner) override {
        numPoints--;
        calls.push_back({REMOVE_POINT, id, 0, nullptr, &owner});
    }
    void processContact(const hkpCollidable& collidableA, const hkpCollidable&, const hkpProcessCollisionInput&,
                        hkpProcessCollisionOutput& output) override {
        calls.push_back({PROCESS_CONTACT, 0, output.getNumContactPoints(), &collidableA, output.constraintOwner});
    }
    int addToi(const hkpCdBody& bodyA, const hkpCdBody&, const hkpProcessCollisionInput&, hkpProcessCollisionOutput&,
               hkReal, hkContactPoint&, const hkpGskCache*, hkReal&, hkpContactPointProperties&) override {
        calls.push_back({ADD_TOI, 0, 0, &bodyA, nullptr});
        return refuseToi ? 1 : 0;
    }
    void removeToi(hkpConstraintOwner& owner, hkpContactPointProperties&) override {
        calls.push_back({REMOVE_TOI, 0, 0, nullptr, &owner});
    }

    int count(CallKind kind) const {
        int n = 0;
        for (const Call& c : calls)
            n += c.kind == kind;
        return n;
    }

    // Points held at most; negative for no limit.
    int capacity = -1;
    bool refuseReservations = false;
    bool refuseToi = false;
    int numPoints = 0;
    hkContactPointId nextId = 0;
    std::vector<Call> calls;
};
