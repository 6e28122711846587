// What the collision layer reads of entities through its installed functions: the collision library cannot
// include this one, so the functions are installed here, before main, in every program that links the dynamics.
#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"
#include "Dynamics/Entity/hkpEntity.h"

// Named in the link options of the dynamics library, so that every program that links it links this file.
extern "C" const int hkpEntityLayerAccessAnchor = 1;

namespace {

// A collidable's owner is an entity when its handle says so; the owner lies at the collidable's owner offset.
bool entityLayerAccessIsOwnerFixed(const hkpLinkedCollidable& collidable) {
    if (collidable.broadPhaseHandle.getType() != hkpWorldObject::BROAD_PHASE_ENTITY)
        return false;
    const hkpEntity* entity = static_cast<const hkpEntity*>(reinterpret_cast<const hkpWorldObject*>(
        reinterpret_cast<const char*>(&collidable) + collidable.ownerOffset));
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

bool entityLayerAccessInstall() {
    hkpLinkedCollidable::s_isOwnerFixed = entityLayerAccessIsOwnerFixed;
    hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    access.getCollidable = [](const hkpEntity* entity) { return entity->getCollidable(); };
    access.getWorld = [](const hkpEntity* entity) { return entity->getWorld(); };
    access.getNumConstraints = [](const hkpEntity* entity) { return entity->getNumConstraints(); };
    access.getConstraint = [](const hkpEntity* entity, int index) { return entity->getConstraint(index); };
    return true;
}

const bool entityLayerAccessInstalled = entityLayerAccessInstall();

} // namespace
