#include "agents/Compound/ConvexList/hkpMapPointsToSubShapeContactMgr.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Shape/hkpShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "agents/Agent/hkpAgentScratch.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

namespace {

// The child of a convex list that the ids come from, as a body of its own built in `storage`; any other body is
// handed on itself (never a copy: the contact manager finds the entity through the body's root). Null when the ids
// span children or name a child the list does not have.
const hkpCdBody* convexListMapBody(const hkpCdBody& body, const hkpVertexId* ids, int numIds, hkpShapeBuffer& buffer,
                                   hkpCdBody& storage) {
    if (body.shape->getType() != HK_SHAPE_CONVEX_LIST || numIds <= 0)
        return &body;
    const int child = ids[0] >> 8;
    for (int i = 1; i < numIds; i++)
        if ((ids[i] >> 8) != child)
            return nullptr;
    const hkpShapeContainer* container = body.shape->getContainer();
    // A byte beyond the children would build a child that does not exist.
    if (!container || child >= container->getNumChildShapes())
        return nullptr;
    const hkpShape* childShape = container->getChildShape(static_cast<hkpShapeKey>(child), buffer);
    if (!childShape)
        return nullptr;
    storage = hkpCdBody(childShape, body.motion, &body, static_cast<hkpShapeKey>(child));
    return &storage;
}

// Both bodies mapped through the cache's ids (A's first); false when either cannot be.
bool convexListMapBodies(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpGskCache* cache,
                         hkpShapeBuffer& bufferA, hkpShapeBuffer& bufferB, hkpCdBody& storageA, hkpCdBody& storageB,
                         const hkpCdBody*& mappedA, const hkpCdBody*& mappedB) {
    if (!cache) {
        mappedA = &bodyA;
        mappedB = &bodyB;
        return true;
    }
    mappedA = convexListMapBody(bodyA, cache->vertexIds, cache->dimA, bufferA, storageA);
    mappedB = convexListMapBody(bodyB, cache->vertexIds + cache->dimA, cache->dimB, bufferB, storageB);
    return mappedA && mappedB;
}

} // namespace

hkContactPointId hkpMapPointsToSubShapeContactMgr::addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                                                   const hkpProcessCollisionInput& input,
                                                                   hkpProcessCollisionOutput& output,
                                                                   const hkpGskCache* gskCache,
                                                                   hkpProcessCdPoint& point) {
    hkpShapeBuffer bufferA, bufferB;
    hkpCdBody storageA = bodyA, storageB = bodyB;
    const hkpCdBody *mappedA = nullptr, *mappedB = nullptr;
    if (!convexListMapBodies(bodyA, bodyB, gskCache, bufferA, bufferB, storageA, storageB, mappedA, mappedB)) {
        pointRejected = 1;
        return HK_INVALID_CONTACT_POINT;
    }
    return wrappedContactMgr->addContactPoint(*mappedA, *mappedB, input, output, gskCache, point);
}

int hkpMapPointsToSubShapeContactMgr::addToi(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                             const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                             hkReal time, hkContactPoint& point, const hkpGskCache* gskCache,
                                             hkReal& separatingVelocity, hkpContactPointProperties& properties) {
    hkpShapeBuffer bufferA, bufferB;
    hkpCdBody storageA = bodyA, storageB = bodyB;
    const hkpCdBody *mappedA = nullptr, *mappedB = nullptr;
    if (!convexListMapBodies(bodyA, bodyB, gskCache, bufferA, bufferB, storageA, storageB, mappedA, mappedB)) {
        pointRejected = 1;
        return 1;
    }
    return wrappedContactMgr->addToi(*mappedA, *mappedB, input, output, time, point, gskCache, separatingVelocity,
                                     properties);
}

hkpProcessCollisionOutputBackup::hkpProcessCollisionOutputBackup(const hkpProcessCollisionOutput& output)
    : firstFreeContactPoint(output.firstFreeContactPoint), toi(output.toi),
      hasPotentialContacts(output.potentialContacts != nullptr), firstFreePotentialContact(nullptr),
      firstFreeRepresentativeContact(nullptr) {
    // The lists themselves only grow at their ends: their two ends are all an attempt changes.
    if (hasPotentialContacts) {
        firstFreePotentialContact = output.potentialContacts->firstFreePotentialContact;
        firstFreeRepresentativeContact = output.potentialContacts->firstFreeRepresentativeContact;
    }
}

void hkpProcessCollisionOutputBackup::rollbackOutput(hkpProcessCollisionOutput& output,
                                                     hkpContactMgr* contactMgr) const {
    if (output.toi.time != toi.time) {
        contactMgr->removeToi(*output.constraintOwner, output.toi.properties);
        output.toi = toi;
    }
    output.firstFreeContactPoint = firstFreeContactPoint;
    if (hasPotentialContacts && output.potentialContacts) {
        output.potentialContacts->firstFreePotentialContact = firstFreePotentialContact;
        output.potentialContacts->firstFreeRepresentativeContact = firstFreeRepresentativeContact;
    }
}

void hkpConvexListProcessChildren(hkpAgent1nTrack& track, const hkpAgent3ProcessInput& input,
                                  const hkpShapeContainer* container, hkpProcessCollisionOutput& output) {
    const int n = container->getNumChildShapes();
    hkpAgentScratch scratch;
    auto* keys = scratch.take<hkpShapeKey>((4 * n + 20) & ~15);
    // Without scratch memory the children keep their state until a step that has it.
    if (!keys)
        return;
    for (int i = 0; i < n; i++)
        keys[i] = static_cast<hkpShapeKey>(i);
    keys[n] = HK_INVALID_SHAPE_KEY;
    hkpAgent1nMachineProcess(track, nullptr, input, container, keys, output);
}
