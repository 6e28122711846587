#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Collide/Shape/hkpSingleShapeContainer.h"
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Common/serialization/Catalogue/hkCatalogueLayout.h"

#include <bit>

// The physics classes' part of static construction: every initializer of this file runs before main, in the
// order written. It reads only records of the layers below, whose layouts are constants or were laid out before
// any of them could be read.

// Named in the link options of the collision library, so that every program that links it links this file.
extern "C" const int hkpPhysicsClassesAnchor = 1;

hkTypeInfo hkpSingleShapeContainerTypeInfo("hkpSingleShapeContainer", hkFinishVirtualObject<hkpSingleShapeContainer>,
                                           hkCleanupVirtualObject<hkpSingleShapeContainer>, nullptr);

namespace {

// A loaded image's box and cache pointers belong to the world it was saved from: it comes back with no box (the
// next update is taken as fresh) and no cache.
void physicsFinishBoundingVolumeData(void* object, int finishing) {
    if (!object || !finishing)
        return;
    auto* data = static_cast<hkpCollidableBoundingVolumeData*>(object);
    data->numChildShapeAabbs = 0;
    data->capacityChildShapeAabbs = 0;
    data->childShapeAabbs = nullptr;
    data->childShapeKeys = nullptr;
    data->invalidate();
}

// The handle must lead back to the collidable wherever the image was loaded, and a loaded handle is another handle:
// it takes a serial of its own, so pair keys never mistake it for the one it was saved from.
void physicsFinishCollidable(void* object, int finishing) {
    if (!object || !finishing)
        return;
    auto* collidable = static_cast<hkpCollidable*>(object);
    physicsFinishBoundingVolumeData(&collidable->boundingVolumeData, finishing);
    collidable->broadPhaseHandle.setOwner(collidable);
    collidable->broadPhaseHandle.serial = hkpTypedBroadPhaseHandle(collidable->broadPhaseHandle.type).getSerial();
}

} // namespace

const hkTypeInfo hkpCollidableBoundingVolumeDataTypeInfo("hkpCollidableBoundingVolumeData",
                                                         physicsFinishBoundingVolumeData, nullptr, nullptr);
const hkTypeInfo hkpCollidableTypeInfo("hkpCollidable", physicsFinishCollidable, nullptr, nullptr);
// The classes of the dynamics and the solver bring their own finish and cleanup functions and tables; the
// dynamics library fills the entity, motion, rigid-body, simulation and world ones at its static construction.
hkTypeInfo hkpEntityTypeInfo("hkpEntity", nullptr, nullptr, nullptr);
hkTypeInfo hkpKeyframedRigidMotionTypeInfo("hkpKeyframedRigidMotion", nullptr, nullptr, nullptr);
hkTypeInfo hkpMaxSizeMotionTypeInfo("hkpMaxSizeMotion", nullptr, nullptr, nullptr);
hkTypeInfo hkpConstraintInstanceTypeInfo("hkpConstraintInstance", nullptr, nullptr, nullptr);
hkTypeInfo hkpBreakableConstraintDataTypeInfo("hkpBreakableConstraintData", nullptr, nullptr, nullptr);
hkTypeInfo hkpSimulationTypeInfo("hkpSimulation", nullptr, nullptr, nullptr);
hkTypeInfo hkpWorldTypeInfo("hkpWorld", nullptr, nullptr, nullptr);
hkTypeInfo hkpRigidBodyTypeInfo("hkpRigidBody", nullptr, nullptr, nullptr);
// The solver's library fills the finish functions of the contact and bridge atoms.
hkTypeInfo hkpSimpleContactConstraintAtomTypeInfo("hkpSimpleContactConstraintAtom", nullptr, nullptr, nullptr);
hkTypeInfo hkpBridgeConstraintAtomTypeInfo("hkpBridgeConstraintAtom", nullptr, nullptr, nullptr);
hkTypeInfo hkpBridgeAtomsTypeInfo("hkpBridgeAtoms", nullptr, nullptr, nullptr);

namespace {

// Records of the classes this build has, here and below, keep the compiler's layout.
hkStructureLayout::DoneSet& physicsClassesDone() {
    static hkStructureLayout::DoneSet done;
    if (done.contains(&hkBaseObjectClass))
        return done;
    for (const hkClass* klass :
         {&hkBaseObjectClass, &hkReferencedObjectClass, &hkMotionStateClass, &hkSweptTransformClass,
          &hkMultiThreadCheckClass, &hkLocalFrameClass, &hkClassEnumClass, &hkpShapeClass, &hkpHeightFieldShapeClass,
          &hkpShapeCollectionClass, &hkpConvexShapeClass, &hkpConvexTransformShapeBaseClass, &hkpBvTreeShapeClass,
          &hkpShapeContainerClass, &hkpSingleShapeContainerClass, &hkpSphereRepShapeClass,
          &hkpTypedBroadPhaseHandleClass, &hkpCdBodyClass, &hkpBroadPhaseHandleClass, &hkpCollidableBoundingVolumeDataClass,
          &hkpCollidableClass, &hkpLinkedCollidableClass})
        done.insert(klass);
    return done;
}

} // namespace

void hkpPhysicsClassesKeepNativeLayout(hkClass& klass) { physicsClassesDone().insert(&klass); }

namespace {

// The ball-and-socket atom's defaults: the packed 1.0 and the largest float below the maximum, written through
// the block's own offsets.
void physicsClassesCompleteBallSocketDefaults() {
    char* block = static_cast<char*>(const_cast<void*>(hkpBallSocketConstraintAtomClass.m_defaults));
    const hkInt32* offsets = reinterpret_cast<const hkInt32*>(block);
    const int stabilizationFactor =
        hkpBallSocketConstraintAtomClass.getDeclaredMemberIndexByName("stabilizationFactor");
    const int maxImpulse = hkpBallSocketConstraintAtomClass.getDeclaredMemberIndexByName("maxImpulse");
    *reinterpret_cast<hkUint8*>(block + offsets[stabilizationFactor]) = hkPackRealToUint8(1.0f);
    *reinterpret_cast<hkReal*>(block + offsets[maxImpulse]) = std::bit_cast<hkReal>(0x7F7FFFEEu);
}

bool physicsClassesBuildShapesAndBodies() {
    hkCatalogueLayOut(physicsClassesDone(), {&hkpWorldObjectClass,
                                             &hkpEntitySmallArraySerializeOverrideTypeClass,
                                             &hkpEntitySpuCollisionCallbackClass,
                                             &hkpEntityExtendedListenersClass,
                                             &hkpEntityClass,
                                             &hkpPhantomClass,
                                             &hkpPropertyValueClass,
                                             &hkpPropertyClass,
                                             &hkpKeyframedRigidMotionClass,
                                             &hkpMaxSizeMotionClass,
                                             &hkpConstraintInstanceSmallArraySerializeOverrideTypeClass,
                                             &hkpConstraintInstanceClass,
                                             &hkpMaterialClass,
                                             &hkpBreakableConstraintDataClass,
                                             &hkpMotionClass,
                                             &hkpConstraintAtomClass,
                                             &hkpBridgeConstraintAtomClass,
                                             &hkpBridgeAtomsClass,
                                             &hkpSimpleContactConstraintAtomClass,
                                             &hkpBallSocketConstraintAtomClass,
                                             &hkpStiffSpringConstraintAtomClass,
                                             &hkpSetLocalTransformsConstraintAtomClass,
                                             &hkpSetLocalTranslationsConstraintAtomClass,
                                             &hkpSetLocalRotationsConstraintAtomClass,
                                             &hkpOverwritePivotConstraintAtomClass,
                                             &hkpLinConstraintAtomClass,
                                             &hkpLinSoftConstraintAtomClass,
                                             &hkpLinLimitConstraintAtomClass,
                                             &hkp2dAngConstraintAtomClass,
                                             &hkpAngConstraintAtomClass,
                                             &hkpAngLimitConstraintAtomClass,
                                             &hkpTwistLimitConstraintAtomClass,
                                             &hkpConeLimitConstraintAtomClass,
                                             &hkpAngFrictionConstraintAtomClass,
                                             &hkpAngMotorConstraintAtomClass,
                                             &hkpRagdollMotorConstraintAtomClass,
                                             &hkpLinFrictionConstraintAtomClass,
                                             &hkpLinMotorConstraintAtomClass,
                                             &hkpPulleyConstraintAtomClass,
                                             &hkpModifierConstraintAtomClass,
                                             &hkpSoftContactModifierConstraintAtomClass,
                                             &hkpMassChangerModifierConstraintAtomClass,
                                             &hkpCenterOfMassChangerModifierConstraintAtomClass,
                                             &hkpViscousSurfaceModifierConstraintAtomClass,
                                             &hkpMovingSurfaceModifierConstraintAtomClass,
                                             &hkpIgnoreModifierConstraintAtomClass,
                                             &hkpConstraintDataClass,
                                             &hkpConstraintMotorClass,
                                             &hkpSimpleContactConstraintDataInfoClass});
    hkpSingleShapeContainerTypeInfo.m_vtable = hkGetVirtualTable<hkpSingleShapeContainer>();
    return true;
}

bool physicsClassesBuildWorld() {
    hkCatalogueLayOut(physicsClassesDone(), {&hkpSimulationClass, &hkpWorldClass, &hkpRigidBodyClass});
    return true;
}

const bool shapesAndBodiesBuilt = physicsClassesBuildShapesAndBodies();

} // namespace

hkpNullAgent hkpNullAgentInstance;

namespace {

const bool ballSocketDefaultsCompleted = (physicsClassesCompleteBallSocketDefaults(), true);
const bool worldBuilt = physicsClassesBuildWorld();

} // namespace
