/*
 * Keeps up to three contact points between a capsule and a triangle, with all state in a block of
 * raw memory that the caller provides. Creation empties the id slots and prepares the triangle
 * cache, and each process call then recomputes the three manifold slots and matches them to the
 * held ids. A slot in range gets or keeps a point, and a slot out of range gives its id back. When
 * potential contacts are collected, a new point is merely offered, and its id arrives later
 * through commitPotential. Destroy and cleanup both release whatever ids are still held.
 */
#include "agents/Primitive/hkCapsuleTriangleAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Geometry/hkCapsuleContactPoints.h"

namespace {

// The state is read in place from the caller's bytes, so its layout must stay as the header's
// assertions fix it.
hkCapsuleTriangleAgent3Data& capsuleTriangle3Data(hkpAgentData* data) {
    return *reinterpret_cast<hkCapsuleTriangleAgent3Data*>(data);
}

// Create and process both return this address, 32 bytes further on, which is where this agent's
// data ends.
hkpAgentData* capsuleTriangle3End(hkpAgentData* data) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + hkCapsuleTriangleAgent3::DATA_SIZE);
}

// The three slots with no tolerance: the caller decides which are in contact.
void capsuleTriangle3Slots(const hkpAgent3Input& input, const hkCapsuleTriangleCache& cache, int mode,
                           hkContactPoint* slots) {
    const hkpCdBody& bodyA = *input.bodyA;
    const hkpCdBody& bodyB = *input.bodyB;
    const hkpCapsuleShape& capsule = *static_cast<const hkpCapsuleShape*>(bodyA.shape);
    const hkpTriangleShape& triangle = *static_cast<const hkpTriangleShape*>(bodyB.shape);
    hkVector4 axis[2], corners[3];
    for (int i = 0; i < 2; i++) {
        axis[i].setTransformedPos(bodyA.getTransform(), capsule.vertices[i]);
        // Clears w so that it cannot enter later four-component arithmetic.
        axis[i](3) = 0.0f;
    }
    for (int i = 0; i < 3; i++) {
        corners[i].setTransformedPos(bodyB.getTransform(), triangle.vertices[i]);
        corners[i](3) = 0.0f;
    }
    hkCapsuleTriangleManifold(axis, capsule.radius, corners, triangle.radius, cache, HK_CAPSULE_NO_DISTANCE, mode,
                              slots);
}

// Slot 2 never takes part. Distances 0.1 and 0.3 give slot 0, and 0.2 against 0.2 gives slot 1.
int capsuleTriangle3Chosen(const hkContactPoint* slots) {
    return slots[1].getDistance() <= slots[0].getDistance() ? 1 : 0;
}

void capsuleTriangle3Release(hkpAgentData* data, hkpContactMgr* contactMgr, hkpConstraintOwner& constraintOwner) {
    for (hkContactPointId& id : capsuleTriangle3Data(data).contactPointIds) {
        if (id != HK_INVALID_CONTACT_POINT) {
            contactMgr->removeContactPoint(id, constraintOwner);
            // Clearing the slot makes a second release harmless: it finds no id and does not call
            // the manager again.
            id = HK_INVALID_CONTACT_POINT;
        }
    }
}

} // namespace

hkpAgentData* hkCapsuleTriangleAgent3::create(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data) {
    hkCapsuleTriangleAgent3Data& d = capsuleTriangle3Data(data);
    for (hkContactPointId& id : d.contactPointIds)
        id = HK_INVALID_CONTACT_POINT;
    // The cache is built once from the vertices in the shape's own space, so it holds however the
    // bodies move, but not if the triangle's vertices change.
    hkSetupCapsuleTriangleCache(static_cast<const hkpTriangleShape*>(input.bodyB->shape)->vertices, d.cache);
    entry->numContactPoints = 0;
    return capsuleTriangle3End(data);
}

// There is no nested agent to end, so the dispatcher goes unused and the work is the same as in
// cleanup.
void hkCapsuleTriangleAgent3::destroy(hkpAgentEntry*, hkpAgentData* data, hkpContactMgr* contactMgr,
                                      hkpConstraintOwner& constraintOwner, hkpCollisionDispatcher*) {
    capsuleTriangle3Release(data, contactMgr, constraintOwner);
}

void hkCapsuleTriangleAgent3::cleanup(hkpAgentEntry*, hkpAgentData* data, hkpContactMgr* contactMgr,
                                      hkpConstraintOwner& constraintOwner) {
    capsuleTriangle3Release(data, contactMgr, constraintOwner);
}

// Only forgets the id and does not call the contact manager. An id that no slot holds is ignored.
void hkCapsuleTriangleAgent3::removePoint(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    for (hkContactPointId& slot : capsuleTriangle3Data(data).contactPointIds) {
        if (slot == id) {
            slot = HK_INVALID_CONTACT_POINT;
            return;
        }
    }
}

void hkCapsuleTriangleAgent3::commitPotential(hkpAgentEntry*, hkpAgentData* data, hkContactPointId newId) {
    // Only a slot that offered a potential point may take the id: a slot out of contact holds no id either, and
    // giving it one would drop the point at the next step and offer it again, every step.
    hkCapsuleTriangleAgent3Data& d = capsuleTriangle3Data(data);
    // Ids go to waiting slots in rising order, the order in which process offered them. With
    // pendingSlots at binary 101, the first commit fills slot 0 and leaves 100, and the next fills
    // slot 2.
    for (int k = 0; k < 3; k++) {
        if ((d.pendingSlots & (1 << k)) && d.contactPointIds[k] == HK_INVALID_CONTACT_POINT) {
            d.contactPointIds[k] = newId;
            d.pendingSlots = hkUint8(d.pendingSlots & ~(1 << k));
            return;
        }
    }
}

// Nothing is recorded for a zombie, so the slot keeps its id.
void hkCapsuleTriangleAgent3::createZombie(hkpAgentEntry*, hkpAgentData*, hkContactPointId) {}

void hkCapsuleTriangleAgent3::sepNormal(const hkpAgent3Input& input, hkpAgentEntry*, hkpAgentData* data,
                                        hkVector4& separatingNormalOut) {
    hkContactPoint slots[3];
    // Uses the closest-edge mode, whereas process asks for edge manifolds. The stored data is only
    // read.
    capsuleTriangle3Slots(input, capsuleTriangle3Data(data).cache, HK_CAPSULE_TRIANGLE_CLOSEST_EDGE, slots);
    separatingNormalOut = slots[capsuleTriangle3Chosen(slots)].separatingNormal;
}

hkpAgentData* hkCapsuleTriangleAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry,
                                               hkpAgentData* data, hkVector4* separatingNormal,
                                               hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("CapsTri3");
    hkCapsuleTriangleAgent3Data& d = capsuleTriangle3Data(data);
    hkContactPoint slots[3];
    capsuleTriangle3Slots(input, d.cache, HK_CAPSULE_TRIANGLE_EDGE_MANIFOLDS, slots);
    const int chosen = capsuleTriangle3Chosen(slots);
    // The caller may pass null when it has no use for the normal.
    if (separatingNormal)
        *separatingNormal = slots[chosen].separatingNormal;

    const hkReal tolerance = input.input->tolerance;
    int written = 0;
    // Offers from the previous step that were not committed lapse here. Slots still in range
    // without an id are offered afresh below.
    d.pendingSlots = 0;
    for (int k = 0; k < 3; k++) {
        hkContactPointId& id = d.contactPointIds[k];
        // Written as a negated comparison so that a distance equal to the tolerance, or one that
        // is not a number, counts as out of contact.
        if (!(tolerance > slots[k].getDistance())) {
            if (id != HK_INVALID_CONTACT_POINT) {
                input.contactMgr->removeContactPoint(id, *output.constraintOwner);
                id = HK_INVALID_CONTACT_POINT;
            }
            continue;
        }
        hkpProcessCdPoint* record = output.getFreeContactPoint();
        if (!record)
            continue; // no room this step; a held id is kept, a new point is offered again next step
        if (id == HK_INVALID_CONTACT_POINT) {
            if (output.potentialContacts) {
                // A potential point waits for its container to commit it; a full list counts as a refusal.
                hkpPotentialContacts& potentials = *output.potentialContacts;
                // The list is checked first, so no contact point is reserved for an offer that
                // cannot be stored.
                if (potentials.getNumPotentialContacts() >= hkpPotentialContacts::MAX_POTENTIAL_CONTACTS ||
                    input.contactMgr->reserveContactPoints(1) != 0)
                    continue;
                potentials.addPotentialContact(record, entry, data);
                d.pendingSlots = hkUint8(d.pendingSlots | (1 << k));
            } else {
                // The contact has to be in the record before the call, because the manager is
                // handed the record along with the bodies.
                record->contact = slots[k];
                id = input.contactMgr->addContactPoint(*input.bodyA, *input.bodyB, *input.input, output, nullptr,
                                                       *record);
                // A refused point leaves its slot empty and its record uncommitted, so it is tried
                // again at the next step if still in range.
                if (id == HK_INVALID_CONTACT_POINT)
                    continue;
            }
        }
        // Runs for held, new and offered points alike, so a held id gets this step's geometry. An
        // offered point is written with the invalid id, as its real one comes with the commit.
        record->contact = slots[k];
        record->contactPointId = id;
        output.commitContactPoint();
        written++;
        // The representative is added only if the chosen slot's own point was written. If that
        // point was out of range or refused, no other slot stands in for it.
        if (k == chosen && output.potentialContacts)
            output.potentialContacts->addRepresentativeContact(record);
    }
    // Counts the records written in this step, offered ones included. It can be lower than the
    // number of held ids when the output had no room.
    entry->numContactPoints = hkUint8(written);
    HK_TIMER_END();
    return capsuleTriangle3End(data);
}

void hkCapsuleTriangleAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs;
    funcs.createFunc = create;
    funcs.destroyFunc = destroy;
    funcs.cleanupFunc = cleanup;
    funcs.removePointFunc = removePoint;
    funcs.commitPotentialFunc = commitPotential;
    funcs.createZombieFunc = createZombie;
    funcs.sepNormalFunc = sepNormal;
    funcs.processFunc = process;
    funcs.isPredictive = 0;
    // Registered with the capsule first, since the functions above cast A to a capsule and B to a
    // triangle.
    dispatcher->registerAgent3(&funcs, HK_SHAPE_CAPSULE, HK_SHAPE_TRIANGLE);
}
