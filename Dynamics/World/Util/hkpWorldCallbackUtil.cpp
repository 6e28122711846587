#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"

#include "Dynamics/Entity/hkpEntity.h"

namespace {

// Last to first, so that a listener may remove itself; removal leaves a null slot.
template <typename Call> void worldCallbackFireEntityListeners(hkpEntity* entity, Call call) {
    if (!entity->extendedListeners)
        return;
    hkSmallArray<hkpEntityListener*>& listeners = entity->extendedListeners->entityListeners;
    for (int i = listeners.getSize() - 1; i >= 0; --i) {
        if (listeners[i])
            call(listeners[i]);
    }
}

} // namespace

void hkpFireEntityDeletedOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, [entity](hkpEntityListener* l) { l->entityDeletedCallback(entity); });
}

void hkpFireEntityShapeSetOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity, [entity](hkpEntityListener* l) { l->entityShapeSetCallback(entity); });
}

void hkpFireEntitySetMotionTypeOnEntity(hkpEntity* entity) {
    worldCallbackFireEntityListeners(entity,
                                     [entity](hkpEntityListener* l) { l->entitySetMotionTypeCallback(entity); });
}

// The world keeps no listener lists yet.
void hkpFireEntityShapeSetOnWorld(hkpWorld*, hkpEntity*) {}
void hkpFireEntitySetMotionTypeOnWorld(hkpWorld*, hkpEntity*) {}
void hkpFireEntityMoved(hkpWorld*, hkpEntity*) {}
