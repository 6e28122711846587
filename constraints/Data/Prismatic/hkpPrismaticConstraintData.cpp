/*
 * Sets up the frames and atoms of a one-axis slide and keeps the motor's reference, the loaded
 * state and the runtime layout consistent. Motor, friction and limit act on column 0, while the
 * angular atom and two linear atoms lock the rest. The solver walks the atoms as one contiguous
 * block, so their order fixes the result slots, and the motor atom finds its extra runtime words
 * through stored byte offsets. Frames come from either setter; the motor is attached and switched
 * on in separate calls.
 */
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"

#include "constraints/Data/Frame/hkpConstraintFrameUtil.h"
#include "constraints/Motor/hkpConstraintMotor.h"
#include "constraints/Motor/hkpConstraintMotorSlot.h"

#include <bit>
#include <cstring>

// The atoms lie back to back, so a walk over sizeOfAllAtoms meets no gap.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(hkpPrismaticConstraintData::Atoms, motor) == 144);
static_assert(offsetof(hkpPrismaticConstraintData::Atoms, friction) == 176);
static_assert(offsetof(hkpPrismaticConstraintData::Atoms, ang) == 184);
static_assert(offsetof(hkpPrismaticConstraintData::Atoms, lin0) == 188);
static_assert(offsetof(hkpPrismaticConstraintData::Atoms, lin1) == 192);
static_assert(offsetof(hkpPrismaticConstraintData::Atoms, linLimit) == 196);
// The limit atom fills the last 12 bytes, from 196 to 208.
static_assert(hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms() == 208);
#pragma GCC diagnostic pop


hkpPrismaticConstraintData::Atoms::Atoms() {
    transforms.transformA.setIdentity();
    transforms.transformB.setIdentity();
    motor.isEnabled = false;
    motor.motorAxis = 0;
    // Eight results of 8 bytes end at byte 64, where the flag starts; the previous target follows
    // at 68 and brings the runtime to 72 bytes. Adding a result means moving both offsets.
    motor.initializedOffset = RUNTIME_MOTOR_INITIALIZED_OFFSET;
    motor.previousTargetPositionOffset = RUNTIME_MOTOR_PREVIOUS_TARGET_OFFSET;
    motor.targetPosition = 0.0f;
    motor.motor = nullptr;
    // Friction starts enabled with zero force, the opposite of the motor's flag, which is the
    // pairing setMotorEnabled keeps.
    friction.isEnabled = 1;
    friction.frictionAxis = 0;
    friction.maxFrictionForce = 0.0f;
    ang.firstConstrainedAxis = 0;
    ang.numConstrainedAxes = 3;
    lin0.axisIndex = 1;
    lin1.axisIndex = 2;
    linLimit.axisIndex = 0;
    // Just inside the float range, so the limit's terms stay finite.
    linLimit.min = std::bit_cast<hkReal>(0xFF7FFFEEu);
    linLimit.max = std::bit_cast<hkReal>(0x7F7FFFEEu);
}

hkpPrismaticConstraintData::hkpPrismaticConstraintData() = default;

namespace {

// The atom block as loaded into the object's memory, read before any member is constructed over it.
hkpPrismaticConstraintData::Atoms prismaticLoadedAtoms(const void* object) {
    // The defaults set here land in a local copy, not in the loaded object, and the copy below
    // overwrites them all.
    hkpPrismaticConstraintData::Atoms atoms;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    std::memcpy(static_cast<void*>(&atoms),
                static_cast<const hkUint8*>(object) + offsetof(hkpPrismaticConstraintData, atoms), sizeof(atoms));
#pragma GCC diagnostic pop
    return atoms;
}

} // namespace

// The argument is evaluated before the target constructor starts, so the atoms are read while the
// loaded bytes are still untouched.
hkpPrismaticConstraintData::hkpPrismaticConstraintData(hkFinishLoadedObjectFlag flag)
    : hkpPrismaticConstraintData(flag, prismaticLoadedAtoms(this)) {}

// The motor pointer is copied without adding a reference, yet the destructor releases one, so the
// loaded pointer must arrive with a reference this object owns.
hkpPrismaticConstraintData::hkpPrismaticConstraintData(hkFinishLoadedObjectFlag flag, const Atoms& loaded)
    : hkpConstraintData(flag), atoms(loaded) {}

hkpPrismaticConstraintData::~hkpPrismaticConstraintData() {
    if (atoms.motor.motor)
        atoms.motor.motor->removeReference();
}

void hkpPrismaticConstraintData::setFramesInBodySpace(const hkVector4& pivotA, const hkVector4& pivotB,
                                                      const hkVector4& axisA, const hkVector4& axisB,
                                                      const hkVector4& axisAPerp, const hkVector4& axisBPerp) {
    hkpSetAxisFramesInBodySpace(atoms.transforms, pivotA, pivotB, axisA, axisB, axisAPerp, axisBPerp);
}

void hkpPrismaticConstraintData::setInWorldSpace(const hkTransform& bodyATransform, const hkTransform& bodyBTransform,
                                                 const hkVector4& pivot, const hkVector4& axis) {
    const hkVector4 n = hkpConstraintNormalized(axis);
    hkRotation worldFrame;
    // The axis is normalised first because it becomes column 0 directly; both bodies then get
    // their local frames from this one world frame, so they start aligned.
    hkpConstraintSetFrameColumns(worldFrame, n, hkpConstraintPerpendicular(n));
    hkpSetTransformsInWorldSpace(atoms.transforms, bodyATransform, bodyBTransform, pivot, worldFrame);
}

// Only the pointer changes. The motor atom stays disabled until setMotorEnabled is called, and
// swapping motors leaves the enabled flags and solver results alone.
void hkpPrismaticConstraintData::setMotor(hkpConstraintMotor* motor) {
    hkpReplaceConstraintMotor(atoms.motor.motor, motor);
}

// Friction takes the inverse of the motor's flag, so one call switches both. The count of 2 covers
// slots 0 and 1, motor and friction; the locking rows and the limit keep their results.
void hkpPrismaticConstraintData::setMotorEnabled(hkpConstraintInstance* instance, bool enabled) {
    atoms.motor.isEnabled = enabled;
    atoms.friction.isEnabled = !enabled;
    // The motor's and the friction's results mean something else to the other row.
    hkpClearConstraintSolverResults(instance, 2);
}

// Equal limits are valid and pin the slide to one position; only max below min is rejected. A
// perpendicular axis that is not at right angles to its main axis fails the orthonormal test.
bool hkpPrismaticConstraintData::isValid() const {
    return atoms.transforms.transformA.getRotation().isOrthonormal(0.001f) &&
           atoms.transforms.transformB.getRotation().isOrthonormal(0.001f) && atoms.linLimit.max >= atoms.linLimit.min;
}

hkpConstraintData::ConstraintType hkpPrismaticConstraintData::getType() const {
    return CONSTRAINT_TYPE_PRISMATIC;
}

void hkpPrismaticConstraintData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    // The motor keeps its words in the runtime, so there is always one.
    infoOut.sizeOfRuntime = RUNTIME_SIZE;
    // The count stays at eight whether the motor or friction is on, so toggling them never changes
    // the runtime's size or moves another row's slot.
    infoOut.numSolverResults = SOLVER_RESULT_MAX;
}

void hkpPrismaticConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(&atoms.transforms, Atoms::sizeOfAllAtoms(), infoOut);
}
