// The reflection records of the constraint classes this library builds, filled from the compiler's layout at its
// static construction (the records live with the collision library, which cannot name these classes). Linked into
// every program through the anchor below. The finish functions of the contact and bridge atoms and of the breakable
// data come in the same way.
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Motor/hkpConstraintMotor.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Looks the member up by its name in the record and overwrites its offset there. A name the record
// does not declare is passed over without a report, and the record then keeps the offsets it had.
void constraintLayoutMember(hkClass& klass, const char* name, std::size_t offset) {
    const int index = klass.getDeclaredMemberIndexByName(name);
    // A negative index means the name was not found. The cast is needed because the record hands
    // out its members as const even when the record itself may be changed.
    if (index >= 0)
        const_cast<hkClassMember&>(klass.getDeclaredMember(index)).setOffset(static_cast<int>(offset));
}

// The size comes from sizeof, so it includes tail padding and, for classes with virtual functions,
// the virtual table pointer. An array of such objects strides by this same number.
void constraintLayoutClass(hkClass& klass, std::size_t size) {
    hkpPhysicsClassesKeepNativeLayout(klass);
    klass.setObjectSize(static_cast<int>(size));
}

// Pastes the class name and `Class` together to reach the record, so hkpLinConstraintAtom fills
// hkpLinConstraintAtomClass. A type whose record is named otherwise has to call the function
// directly.
#define HK_CONSTRAINT_LAYOUT_CLASS(T) constraintLayoutClass(T##Class, sizeof(T))
// The member's C++ name is also the text searched for in the record: (hkpLinLimitConstraintAtom,
// min) looks up "min" and stores offsetof(hkpLinLimitConstraintAtom, min). Renaming the field in
// C++ alone breaks the build here; once this line is renamed to match, the record's member name
// has to follow, or the lookup finds nothing.
#define HK_CONSTRAINT_LAYOUT_MEMBER(T, M) constraintLayoutMember(T##Class, #M, offsetof(T, M))

// Each member is listed under one class: `type` appears for hkpConstraintAtom and is not repeated
// for the atoms after it. A field added to one of these atoms and to its record needs its own line
// here, as nothing walks the fields by itself.
bool constraintLayoutAtoms() {
    HK_CONSTRAINT_LAYOUT_CLASS(hkpConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintAtom, type);
    // The function pointer gets its place in the record as well, although its value is not saved;
    // constraintFinishBridgeAtom sets it up again after loading.
    HK_CONSTRAINT_LAYOUT_CLASS(hkpBridgeConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBridgeConstraintAtom, buildJacobianFunc);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBridgeConstraintAtom, constraintData);
    // The finish function for this wrapper reaches the atom through the same `bridgeAtom` member
    // and hands it to the bridge atom's own finish function.
    HK_CONSTRAINT_LAYOUT_CLASS(hkpBridgeAtoms);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBridgeAtoms, bridgeAtom);
    // The two user data counts matter beyond their own values: after loading,
    // constraintFinishContactAtom works out contactPointPropertiesStriding from them, so a wrong
    // offset for either would also give a wrong stride through the properties.
    HK_CONSTRAINT_LAYOUT_CLASS(hkpSimpleContactConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, sizeOfAllAtoms);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, numContactPoints);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, numReservedContactPoints);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, numUserDatasForBodyA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, numUserDatasForBodyB);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, contactPointPropertiesStriding);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, maxNumContactPoints);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintAtom, info);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpSimpleContactConstraintDataInfo);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintDataInfo, flags);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintDataInfo, index);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSimpleContactConstraintDataInfo, data);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpBallSocketConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBallSocketConstraintAtom, bodiesToNotify);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBallSocketConstraintAtom, stabilizationFactor);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBallSocketConstraintAtom, maxImpulse);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpStiffSpringConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpStiffSpringConstraintAtom, length);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpSetLocalTransformsConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSetLocalTransformsConstraintAtom, transformA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSetLocalTransformsConstraintAtom, transformB);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpSetLocalTranslationsConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSetLocalTranslationsConstraintAtom, translationA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSetLocalTranslationsConstraintAtom, translationB);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpSetLocalRotationsConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSetLocalRotationsConstraintAtom, rotationA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSetLocalRotationsConstraintAtom, rotationB);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpOverwritePivotConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpOverwritePivotConstraintAtom, copyToPivotBFromPivotA);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpLinConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinConstraintAtom, axisIndex);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpLinSoftConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinSoftConstraintAtom, axisIndex);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinSoftConstraintAtom, tau);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinSoftConstraintAtom, damping);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpLinLimitConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinLimitConstraintAtom, axisIndex);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinLimitConstraintAtom, min);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinLimitConstraintAtom, max);
    HK_CONSTRAINT_LAYOUT_CLASS(hkp2dAngConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkp2dAngConstraintAtom, freeRotationAxis);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpAngConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngConstraintAtom, firstConstrainedAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngConstraintAtom, numConstrainedAxes);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpAngLimitConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngLimitConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngLimitConstraintAtom, limitAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngLimitConstraintAtom, minAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngLimitConstraintAtom, maxAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngLimitConstraintAtom, angularLimitsTauFactor);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpTwistLimitConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpTwistLimitConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpTwistLimitConstraintAtom, twistAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpTwistLimitConstraintAtom, refAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpTwistLimitConstraintAtom, minAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpTwistLimitConstraintAtom, maxAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpTwistLimitConstraintAtom, angularLimitsTauFactor);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpConeLimitConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, twistAxisInA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, refAxisInB);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, angleMeasurementMode);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, memOffsetToAngleOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, minAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, maxAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConeLimitConstraintAtom, angularLimitsTauFactor);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpAngFrictionConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngFrictionConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngFrictionConstraintAtom, firstFrictionAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngFrictionConstraintAtom, numFrictionAxes);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngFrictionConstraintAtom, maxFrictionTorque);
    // Several motor members are themselves named as offsets. What is recorded here is where such a
    // member sits inside the atom, not the value it holds.
    HK_CONSTRAINT_LAYOUT_CLASS(hkpAngMotorConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, motorAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, initializedOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, previousTargetAngleOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, correspondingAngLimitSolverResultOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, targetAngle);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpAngMotorConstraintAtom, motor);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpRagdollMotorConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpRagdollMotorConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpRagdollMotorConstraintAtom, initializedOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpRagdollMotorConstraintAtom, previousTargetAnglesOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpRagdollMotorConstraintAtom, target_bRca);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpRagdollMotorConstraintAtom, motors);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpLinFrictionConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinFrictionConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinFrictionConstraintAtom, frictionAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinFrictionConstraintAtom, maxFrictionForce);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpLinMotorConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinMotorConstraintAtom, isEnabled);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinMotorConstraintAtom, motorAxis);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinMotorConstraintAtom, initializedOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinMotorConstraintAtom, previousTargetPositionOffset);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinMotorConstraintAtom, targetPosition);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpLinMotorConstraintAtom, motor);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpPulleyConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpPulleyConstraintAtom, fixedPivotAinWorld);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpPulleyConstraintAtom, fixedPivotBinWorld);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpPulleyConstraintAtom, ropeLength);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpPulleyConstraintAtom, leverageOnBodyB);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpModifierConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpModifierConstraintAtom, modifierAtomSize);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpModifierConstraintAtom, childSize);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpModifierConstraintAtom, child);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpModifierConstraintAtom, pad);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpSoftContactModifierConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSoftContactModifierConstraintAtom, tau);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpSoftContactModifierConstraintAtom, maxAcceleration);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpMassChangerModifierConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpMassChangerModifierConstraintAtom, factorA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpMassChangerModifierConstraintAtom, factorB);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpCenterOfMassChangerModifierConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpCenterOfMassChangerModifierConstraintAtom, displacementA);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpCenterOfMassChangerModifierConstraintAtom, displacementB);
    // Only the size is filled in for this atom, and likewise for hkpIgnoreModifierConstraintAtom
    // below; no member offsets are written for either.
    HK_CONSTRAINT_LAYOUT_CLASS(hkpViscousSurfaceModifierConstraintAtom);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpMovingSurfaceModifierConstraintAtom);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpMovingSurfaceModifierConstraintAtom, velocity);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpIgnoreModifierConstraintAtom);
    // The constant result only lets the call stand in the initialiser at the end of the file. It
    // does not tell whether every name was found.
    return true;
}

// The instance's listener list as its record sees it: the small array's header.
struct ConstraintLayoutListeners {
    void* data;
    hkUint16 size;
    hkUint16 capacityAndFlags;
};
// With 8-byte pointers the fields lie at 0, 8 and 10, and the 12 bytes used are padded to 16. The
// check compares total sizes only, so a change in the order or width of the small array's header
// fields has to be carried over to this structure by hand.
static_assert(sizeof(ConstraintLayoutListeners) == sizeof(hkSmallArray<hkpConstraintListener*>));

// These classes are not all of standard layout: hkpConstraintMotor, for one, has virtual functions
// and a base class. The language leaves offsetof on such types to the compiler, and GCC supports
// it but warns, which is why that warning is turned off around this code. The offsets count from
// the start of the whole object, base part included.
bool constraintLayoutObjects() {
    HK_CONSTRAINT_LAYOUT_CLASS(hkpConstraintData);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintData, userData);
    HK_CONSTRAINT_LAYOUT_CLASS(hkpBreakableConstraintData);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, atoms);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, constraintData);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, childRuntimeSize);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, childNumSolverResults);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, solverResultLimit);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, removeWhenBroken);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpBreakableConstraintData, revertBackVelocityOnBreak);
    // `type` is the one field the base motor declares. The force range and the spring constants
    // belong to derived classes and get no offsets here.
    HK_CONSTRAINT_LAYOUT_CLASS(hkpConstraintMotor);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintMotor, type);

    // Called without the macros because the record is not named after ConstraintLayoutListeners.
    // The stand-alone structure gives offsetof plain fields to work on, under the names the record
    // uses.
    constraintLayoutClass(hkpConstraintInstanceSmallArraySerializeOverrideTypeClass, sizeof(ConstraintLayoutListeners));
    constraintLayoutMember(hkpConstraintInstanceSmallArraySerializeOverrideTypeClass, "data",
                           offsetof(ConstraintLayoutListeners, data));
    constraintLayoutMember(hkpConstraintInstanceSmallArraySerializeOverrideTypeClass, "size",
                           offsetof(ConstraintLayoutListeners, size));
    constraintLayoutMember(hkpConstraintInstanceSmallArraySerializeOverrideTypeClass, "capacityAndFlags",
                           offsetof(ConstraintLayoutListeners, capacityAndFlags));
    HK_CONSTRAINT_LAYOUT_CLASS(hkpConstraintInstance);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, owner);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, data);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, constraintModifiers);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, entities);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, priority);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, wantRuntime);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, destructionRemapInfo);
    // This places the small array as a whole within the instance. Where its pointer and counts lie
    // inside it comes from the record filled just above, so a reader has to add the two offsets.
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, listeners);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, name);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, userData);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, internal);
    HK_CONSTRAINT_LAYOUT_MEMBER(hkpConstraintInstance, uid);
    return true;
}

// A loaded contact atom's properties entries stride by its own user data words.
void constraintFinishContactAtom(void* object, int finishing) {
    // A null object or a zero `finishing` leaves everything as it was loaded.
    if (!object || !finishing)
        return;
    auto* atom = static_cast<hkpSimpleContactConstraintAtom*>(object);
    // Overwrites whatever stride was loaded, so the entries are walked by the stride this build
    // computes from the two counts. The result is narrowed to 8 bits and must therefore stay at or
    // below 255.
    atom->contactPointPropertiesStriding = hkUint8(
        hkpSimpleContactConstraintAtom::propertiesStriding(atom->numUserDatasForBodyA, atom->numUserDatasForBodyB));
}

// The build function is not saved: a loaded bridge gets it back from the data it holds.
void constraintFinishBridgeAtom(void* object, int finishing) {
    if (!object || !finishing)
        return;
    auto* atom = static_cast<hkpBridgeConstraintAtom*>(object);
    // The atom passes its own pointer back to init, so `constraintData` must already refer to the
    // loaded data when this runs.
    atom->init(atom->constraintData);
}

void constraintFinishBridgeAtoms(void* object, int finishing) {
    // The null test has to come before the member's address is taken: forming it from a null
    // wrapper is undefined and could give a pointer that no longer compares equal to null. Null is
    // passed on instead, and the bridge atom's function returns at once.
    constraintFinishBridgeAtom(object ? &static_cast<hkpBridgeAtoms*>(object)->bridgeAtom : nullptr, finishing);
}

// Puts the finish functions into the type records by plain assignment, replacing what was there.
// An object finished before this has run does not go through them.
bool constraintTypeInfos() {
    hkpSimpleContactConstraintAtomTypeInfo.m_finishLoadedObjectFunction = constraintFinishContactAtom;
    hkpBridgeConstraintAtomTypeInfo.m_finishLoadedObjectFunction = constraintFinishBridgeAtom;
    hkpBridgeAtomsTypeInfo.m_finishLoadedObjectFunction = constraintFinishBridgeAtoms;
    // The breakable data has virtual functions, so it needs more than the atoms do: a virtual
    // table pointer read from saved data means nothing in the running program. Finish, cleanup and
    // virtual table are set together so that they all speak of the same class.
    hkpBreakableConstraintDataTypeInfo.m_finishLoadedObjectFunction = hkFinishVirtualObject<hkpBreakableConstraintData>;
    hkpBreakableConstraintDataTypeInfo.m_cleanupLoadedObjectFunction =
        hkCleanupVirtualObject<hkpBreakableConstraintData>;
    // Fetched while the program runs, because the table's address is settled only when the program
    // is linked and loaded.
    hkpBreakableConstraintDataTypeInfo.m_vtable = hkGetVirtualTable<hkpBreakableConstraintData>();
    return true;
}

#undef HK_CONSTRAINT_LAYOUT_CLASS
#undef HK_CONSTRAINT_LAYOUT_MEMBER

} // namespace

#pragma GCC diagnostic pop

// The three calls run from left to right, and each must return true, since && would skip the ones
// after a false. A namespace-scope const is normally private to its source file; extern "C" makes
// it visible to the linker under its plain name, so that other code can refer to it and draw this
// file in. The order of static construction across source files is not fixed, so another file's
// static initialiser cannot count on the records being filled yet.
extern "C" const bool hkpConstraintNativeLayoutsFilled =
    constraintLayoutAtoms() && constraintLayoutObjects() && constraintTypeInfos();
