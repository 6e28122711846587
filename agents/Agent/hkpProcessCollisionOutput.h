#pragma once
// What an agent writes in one step: the pair's contact points, each with the id its contact manager gave it, and
// the earliest time of impact found. It lives on the caller's stack and is reused for every pair of a walk.
#include "Collide/Agent/hkContactPoint.h"
#include "Collide/Agent/hkpContactMgr.h"
#include "agents/Agent/hkpContactPointProperties.h"
#include "agents/Convex/Gsk/hkpGskCache.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

class hkpConstraintOwner;
struct hkpAgentEntry;
struct hkpAgentData;
struct hkpPotentialContacts;

struct alignas(16) hkpProcessCdPoint {
    hkContactPoint contact;
    // Low 16 bits: the id from the contact manager, HK_INVALID_CONTACT_POINT when it has none.
    hkUint32 contactPointId;
};
static_assert(sizeof(hkpProcessCdPoint) == 48);

struct alignas(16) hkpProcessCollisionOutputToi {
    hkContactPoint contactPoint;
    // (s); HK_AABB_EMPTY_BOUND when no impact was found.
    hkReal time;
    // (m/s)
    hkReal separatingVelocity;
    hkpGskCache gskCache;
    hkpContactPointProperties properties;
};

struct hkpProcessCollisionOutput {
    static constexpr int MAX_CONTACT_POINTS = 256;

    explicit hkpProcessCollisionOutput(hkpConstraintOwner* owner) : constraintOwner(owner) { reset(); }
    hkpProcessCollisionOutput(const hkpProcessCollisionOutput&) = delete;
    hkpProcessCollisionOutput& operator=(const hkpProcessCollisionOutput&) = delete;

    // Ready for the next pair: no points, no time of impact, no potential contacts.
    void reset() {
        firstFreeContactPoint = contactPoints;
        toi.time = HK_AABB_EMPTY_BOUND;
        potentialContacts = nullptr;
    }

    int getNumContactPoints() const { return static_cast<int>(firstFreeContactPoint - contactPoints); }
    bool isEmpty() const { return firstFreeContactPoint == contactPoints; }

    // Every producer takes records through these two. The record the next point goes into, or null when all
    // are taken: the producer then handles the point as one its contact manager refused (it asks for no id and
    // writes nothing), so its own bookkeeping stays true.
    hkpProcessCdPoint* getFreeContactPoint() {
        return firstFreeContactPoint < contactPoints + MAX_CONTACT_POINTS ? firstFreeContactPoint : nullptr;
    }
    // Keeps the record getFreeContactPoint gave.
    void commitContactPoint() {
        if (firstFreeContactPoint < contactPoints + MAX_CONTACT_POINTS)
            ++firstFreeContactPoint;
    }
    // Writes the point into the next free record and asks the manager for its id; the record is kept only when
    // an id comes back. Returns the id, or HK_INVALID_CONTACT_POINT when the manager refused or no record was
    // free (the manager is not asked then).
    hkContactPointId addContactPoint(hkpContactMgr& contactMgr, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, const hkpGskCache* gskCache,
                                     const hkContactPoint& point);

    hkpProcessCdPoint* firstFreeContactPoint;
    // The island that owns the pair's contact constraint.
    hkpConstraintOwner* constraintOwner;
    hkpProcessCdPoint contactPoints[MAX_CONTACT_POINTS];
    hkpProcessCollisionOutputToi toi;
    // Deferred points of a container's children; null in the discrete step.
    hkpPotentialContacts* potentialContacts;
};

// A point a child agent held back without an id, waiting for its container to commit or drop it.
struct hkpPotentialContact {
    // The point's record in the output.
    hkpProcessCdPoint* contactPoint;
    // The sub-track entry of the agent that produced it, and that agent's data.
    hkpAgentEntry* agentEntry;
    hkpAgentData* agentData;
};

struct hkpPotentialContacts {
    static constexpr int MAX_REPRESENTATIVE_CONTACTS = 256;
    static constexpr int MAX_POTENTIAL_CONTACTS = hkpProcessCollisionOutput::MAX_CONTACT_POINTS;

    hkpPotentialContacts() { reset(); }
    hkpPotentialContacts(const hkpPotentialContacts&) = delete;
    hkpPotentialContacts& operator=(const hkpPotentialContacts&) = delete;

    void reset() {
        firstFreePotentialContact = potentialContacts;
        firstFreeRepresentativeContact = representativeContacts;
    }
    int getNumPotentialContacts() const { return static_cast<int>(firstFreePotentialContact - potentialContacts); }
    int getNumRepresentativeContacts() const {
        return static_cast<int>(firstFreeRepresentativeContact - representativeContacts);
    }

    // Both lists are bounded; producers append only through these. False when the list is full: a potential
    // contact that finds no room is handled as one the contact manager refused (no reservation, not counted); a
    // representative that finds none is left out.
    bool addPotentialContact(hkpProcessCdPoint* point, hkpAgentEntry* entry, hkpAgentData* data) {
        if (firstFreePotentialContact >= potentialContacts + MAX_POTENTIAL_CONTACTS)
            return false;
        *firstFreePotentialContact++ = {point, entry, data};
        return true;
    }
    bool addRepresentativeContact(hkpProcessCdPoint* point) {
        if (firstFreeRepresentativeContact >= representativeContacts + MAX_REPRESENTATIVE_CONTACTS)
            return false;
        *firstFreeRepresentativeContact++ = point;
        return true;
    }

    hkpPotentialContact* firstFreePotentialContact;
    hkpProcessCdPoint** firstFreeRepresentativeContact;
    hkpProcessCdPoint* representativeContacts[MAX_REPRESENTATIVE_CONTACTS];
    hkpPotentialContact potentialContacts[MAX_POTENTIAL_CONTACTS];
};
