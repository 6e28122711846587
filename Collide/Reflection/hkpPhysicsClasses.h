/*
 * Declares the shared reflection records and type infos through which physics objects are
 * described and loaded images are finished. The class records are mutable because static
 * construction fills many of them in place. Two layout passes do this and share one set of
 * finished records, which is created on first use, so a library may register a record before or
 * after the passes run. The type infos pair a class name with finish and cleanup functions and a
 * virtual table, some of which are supplied only later in static construction.
 */
#pragma once
// Reflection records of the physics classes: shapes, collidables, world objects, motions, constraints and their
// atoms. Records of classes this build does not have yet are laid out at static construction.
#include "Common/Base/Reflection/Catalogue/hkCatalogueData.h"

// This record and those down to the sphere-rep one are in the finished set from the start, so
// neither layout pass recomputes them.
extern hkClass hkpHeightFieldShapeClass;
extern hkClass hkpShapeClass;
extern hkClass hkpShapeCollectionClass;
extern hkClass hkpConvexShapeClass;
extern hkClass hkpConvexTransformShapeBaseClass;
extern hkClass hkpBvTreeShapeClass;
extern hkClass hkpShapeContainerClass;
extern hkClass hkpSingleShapeContainerClass;
extern hkClass hkpSphereRepShapeClass;
// From here to the contact constraint data info, the records belong to the first layout pass; an
// initializer that reads their offsets earlier would see them unfilled.
extern hkClass hkpWorldObjectClass;
extern hkClass hkpEntitySmallArraySerializeOverrideTypeClass;
extern hkClass hkpEntitySpuCollisionCallbackClass;
extern hkClass hkpEntityExtendedListenersClass;
extern hkClass hkpEntityClass;
extern hkClass hkpPhantomClass;
extern hkClass hkpPropertyValueClass;
extern hkClass hkpPropertyClass;
extern hkClass hkpKeyframedRigidMotionClass;
extern hkClass hkpMaxSizeMotionClass;
extern hkClass hkpConstraintInstanceSmallArraySerializeOverrideTypeClass;
extern hkClass hkpConstraintInstanceClass;
extern hkClass hkpMaterialClass;
extern hkClass hkpBreakableConstraintDataClass;
extern hkClass hkpMotionClass;
extern hkClass hkpConstraintAtomClass;
extern hkClass hkpBridgeConstraintAtomClass;
extern hkClass hkpBridgeAtomsClass;
extern hkClass hkpSimpleContactConstraintAtomClass;
// Its defaults are completed after the first layout pass: the block begins with 32-bit offsets
// indexed by declared member, and two values are written where those offsets point, so the block
// must be writable.
extern hkClass hkpBallSocketConstraintAtomClass;
extern hkClass hkpStiffSpringConstraintAtomClass;
extern hkClass hkpSetLocalTransformsConstraintAtomClass;
extern hkClass hkpSetLocalTranslationsConstraintAtomClass;
extern hkClass hkpSetLocalRotationsConstraintAtomClass;
extern hkClass hkpOverwritePivotConstraintAtomClass;
extern hkClass hkpLinConstraintAtomClass;
extern hkClass hkpLinSoftConstraintAtomClass;
extern hkClass hkpLinLimitConstraintAtomClass;
extern hkClass hkp2dAngConstraintAtomClass;
extern hkClass hkpAngConstraintAtomClass;
extern hkClass hkpAngLimitConstraintAtomClass;
extern hkClass hkpTwistLimitConstraintAtomClass;
extern hkClass hkpConeLimitConstraintAtomClass;
extern hkClass hkpAngFrictionConstraintAtomClass;
extern hkClass hkpAngMotorConstraintAtomClass;
extern hkClass hkpRagdollMotorConstraintAtomClass;
extern hkClass hkpLinFrictionConstraintAtomClass;
extern hkClass hkpLinMotorConstraintAtomClass;
extern hkClass hkpPulleyConstraintAtomClass;
extern hkClass hkpModifierConstraintAtomClass;
extern hkClass hkpSoftContactModifierConstraintAtomClass;
extern hkClass hkpMassChangerModifierConstraintAtomClass;
extern hkClass hkpCenterOfMassChangerModifierConstraintAtomClass;
extern hkClass hkpViscousSurfaceModifierConstraintAtomClass;
extern hkClass hkpMovingSurfaceModifierConstraintAtomClass;
extern hkClass hkpIgnoreModifierConstraintAtomClass;
extern hkClass hkpConstraintDataClass;
extern hkClass hkpConstraintMotorClass;
extern hkClass hkpSimpleContactConstraintDataInfoClass;
extern hkClass hkpLinkedCollidableClass;
extern hkClass hkpCollidableBoundingVolumeDataClass;
extern hkClass hkpCollidableClass;
extern hkClass hkpTypedBroadPhaseHandleClass;
extern hkClass hkpCdBodyClass;
// The simulation, world and rigid-body records wait for the second pass, which runs after the
// first pass and the ball-and-socket defaults.
extern hkClass hkpSimulationClass;
extern hkClass hkpWorldClass;
extern hkClass hkpRigidBodyClass;
extern hkClass hkpBroadPhaseHandleClass;

// A library above fills the record from its compiler's layout (offsets and size): the layout at this library's
// static construction leaves it alone, whichever of the two runs first.
void hkpPhysicsClassesKeepNativeLayout(hkClass& klass);

#include "Common/Base/Reflection/hkTypeInfo.h"

// Not const, because its virtual table starts null and is assigned at the end of the first layout
// pass.
extern hkTypeInfo hkpSingleShapeContainerTypeInfo;
extern const hkTypeInfo hkpCollidableBoundingVolumeDataTypeInfo;
// Its finish function resets the nested bounding volume data first, then sets the handle's owner
// and draws a new serial from a temporary handle of the same type. A null object or a zero
// finishing flag leaves everything untouched.
extern const hkTypeInfo hkpCollidableTypeInfo;
// Starts with null functions and a null table, so it must stay mutable for the library that fills
// it.
extern hkTypeInfo hkpEntityTypeInfo;
extern hkTypeInfo hkpKeyframedRigidMotionTypeInfo;
extern hkTypeInfo hkpMaxSizeMotionTypeInfo;
extern hkTypeInfo hkpConstraintInstanceTypeInfo;
extern hkTypeInfo hkpBreakableConstraintDataTypeInfo;
extern hkTypeInfo hkpSimulationTypeInfo;
extern hkTypeInfo hkpWorldTypeInfo;
extern hkTypeInfo hkpRigidBodyTypeInfo;
extern hkTypeInfo hkpSimpleContactConstraintAtomTypeInfo;
extern hkTypeInfo hkpBridgeConstraintAtomTypeInfo;
extern hkTypeInfo hkpBridgeAtomsTypeInfo;
