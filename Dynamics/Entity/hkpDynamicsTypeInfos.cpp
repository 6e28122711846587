// The finish and cleanup functions and virtual tables of the entity, motion, body, simulation and world records,
// filled during the dynamics library's static construction (the records live with the collision library, which
// cannot name these classes). Linked into every program through the entity layer access file's anchor.
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"

namespace {

template <class T> void dynamicsTypeInfoFill(hkTypeInfo& info) {
    info.m_finishLoadedObjectFunction = hkFinishVirtualObject<T>;
    info.m_cleanupLoadedObjectFunction = hkCleanupVirtualObject<T>;
    info.m_vtable = hkGetVirtualTable<T>();
}

bool dynamicsTypeInfosFill() {
    dynamicsTypeInfoFill<hkpEntity>(hkpEntityTypeInfo);
    dynamicsTypeInfoFill<hkpKeyframedRigidMotion>(hkpKeyframedRigidMotionTypeInfo);
    dynamicsTypeInfoFill<hkpMaxSizeMotion>(hkpMaxSizeMotionTypeInfo);
    dynamicsTypeInfoFill<hkpRigidBody>(hkpRigidBodyTypeInfo);
    dynamicsTypeInfoFill<hkpSimulation>(hkpSimulationTypeInfo);
    // A loaded world holds only its stored settings; tearing it down as a live world would release what it never
    // owned, so it has no cleanup.
    hkpWorldTypeInfo.m_finishLoadedObjectFunction = hkFinishVirtualObject<hkpWorld>;
    hkpWorldTypeInfo.m_vtable = hkGetVirtualTable<hkpWorld>();
    return true;
}

} // namespace

extern "C" const bool hkpDynamicsTypeInfosFilled = dynamicsTypeInfosFill();
