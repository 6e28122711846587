/*
 * Keeps a box pair's contact manifold directly in the bytes of a track entry and updates it in
 * place on each step. create clears it, process hands it to a detection object built for that
 * call, and the point callbacks edit single slots between steps. The entry's contact count has to
 * follow the manifold's, so the functions that add or drop points write both. A slot may hold an
 * invalid id, which marks a point without a contact manager id yet.
 */
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/hkpShapeType.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"
#include "agents/Convex/BoxBox/hkpBoxBoxManifold.h"

// The manifold is the agent data as it is, so it must fit the smaller of the track's data areas.
static_assert(sizeof(hkpBoxBoxManifold) == hkBoxBoxAgent3::DATA_SIZE);
static_assert(hkBoxBoxAgent3::DATA_SIZE <= sizeof(hkpAgentNnEntry::timData));

namespace {
// The size is fixed, so the end of the data is the same however many points are held.
hkpAgentData* boxBox3DataEnd(hkpAgentData* data) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + hkBoxBoxAgent3::DATA_SIZE);
}
} // namespace

hkpBoxBoxManifold& hkBoxBoxAgent3::getManifold(hkpAgentData* data) {
    return *reinterpret_cast<hkpBoxBoxManifold*>(data);
}

hkpAgentData* hkBoxBoxAgent3::create(const hkpAgent3Input&, hkpAgentEntry* entry, hkpAgentData* data) {
    // Later steps read the manifold as the result of the step before, so it must be empty before
    // the first one.
    getManifold(data).clear();
    entry->numContactPoints = 0;
    return boxBox3DataEnd(data);
}

void hkBoxBoxAgent3::cleanup(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                             hkpConstraintOwner& constraintOwner) {
    hkpBoxBoxManifold& manifold = getManifold(data);
    for (int i = 0; i < manifold.numPoints; i++) {
        // A point without a valid id has nothing to give back to the manager; it simply goes when
        // the counts are reset.
        if (manifold.points[i].contactPointId != HK_INVALID_CONTACT_POINT)
            contactMgr->removeContactPoint(manifold.points[i].contactPointId, constraintOwner);
    }
    manifold.numPoints = 0;
    manifold.numFaceVertexPoints = 0;
    manifold.isComplete = 0;
    entry->numContactPoints = 0;
}

void hkBoxBoxAgent3::destroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                             hkpConstraintOwner& constraintOwner, hkpCollisionDispatcher*) {
    cleanup(entry, data, contactMgr, constraintOwner);
}

// Only forgets the point: the contact manager is not called from here. An unknown id changes
// nothing.
void hkBoxBoxAgent3::removePoint(hkpAgentEntry* entry, hkpAgentData* data, hkContactPointId id) {
    hkpBoxBoxManifold& manifold = getManifold(data);
    for (int i = 0; i < manifold.numPoints; i++) {
        if (manifold.points[i].contactPointId == id) {
            // The feature is read before the removal, because slot i may hold something else
            // afterwards. Values below the limit are the ones numFaceVertexPoints counts.
            if (manifold.points[i].featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT)
                manifold.numFaceVertexPoints--;
            manifold.removePoint(i);
            entry->numContactPoints--;
            return;
        }
    }
}

// The first slot without an id takes the new one. With ids {5, invalid, invalid} one call fills
// slot 1 and the next slot 2; with no such slot the id is not stored.
void hkBoxBoxAgent3::commitPotential(hkpAgentEntry*, hkpAgentData* data, hkContactPointId newId) {
    hkpBoxBoxManifold& manifold = getManifold(data);
    for (int i = 0; i < manifold.numPoints; i++) {
        if (manifold.points[i].contactPointId == HK_INVALID_CONTACT_POINT) {
            manifold.points[i].contactPointId = newId;
            return;
        }
    }
}

// The manifold needs no change here, so the point keeps its id in its slot.
void hkBoxBoxAgent3::createZombie(hkpAgentEntry*, hkpAgentData*, hkContactPointId) {}

hkpAgentData* hkBoxBoxAgent3::process(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data,
                                      hkVector4*, hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("BoxBox3");
    const hkpProcessCollisionInput& processInput = *input.input;
    // The detection object lasts for this call only; what carries over between steps is the
    // manifold. The relative transform is taken from the input.
    hkpBoxBoxCollisionDetection detection(*input.bodyA, *input.bodyB, &processInput, input.contactMgr, &output,
                                          processInput.tolerance, &input.aTb);
    hkpBoxBoxManifold& manifold = getManifold(data);
    detection.calcManifold(manifold);
    // calcManifold can add and drop points, so the count is copied only after it.
    entry->numContactPoints = manifold.numPoints;
    HK_TIMER_END();
    return boxBox3DataEnd(data);
}

void hkBoxBoxAgent3::registerWithDispatcher(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs;
    funcs.createFunc = create;
    funcs.destroyFunc = destroy;
    funcs.cleanupFunc = cleanup;
    funcs.removePointFunc = removePoint;
    funcs.commitPotentialFunc = commitPotential;
    funcs.createZombieFunc = createZombie;
    funcs.processFunc = process;
    funcs.isPredictive = 0;
    // Matches process, which leaves its separating normal argument unused.
    funcs.ignoresTimInfo = 1;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_BOX, HK_SHAPE_BOX);
}
