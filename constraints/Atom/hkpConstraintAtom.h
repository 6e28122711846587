#pragma once
// The atoms a constraint describes itself with: small typed records that lie back to back in one block, each
// starting with its 16-bit type. Every field keeps its width and natural alignment; vector, rotation and transform
// members start on the next 16-byte boundary inside the atom. Atoms that hold pointers (bridge, motors, modifiers)
// grow to fit 64-bit pointers, so a walk over an atom list advances by `sizeof` (hkpGetNextAtom), never by a fixed
// figure. They are also 16-aligned: a gap a compiler leaves in front of one then ends on a 16-byte boundary, which is
// where a walk that reads the gap's zero bytes as padding goes on. The contact atom lives with the contact
// constraint data.
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Common/Base/Math/Matrix/hkTransform.h"

#include <cstddef>
#include <cstdint>

class hkpConstraintData;
class hkpConstraintMotor;
struct hkpSolverStepInput;

struct hkpConstraintAtom {
    enum AtomType : hkUint16 {
        TYPE_INVALID = 0, // padding up to the next 16-byte boundary
        TYPE_BRIDGE = 1,
        TYPE_SET_LOCAL_TRANSFORMS = 2,
        TYPE_SET_LOCAL_TRANSLATIONS = 3,
        TYPE_SET_LOCAL_ROTATIONS = 4,
        TYPE_BALL_SOCKET = 5,
        TYPE_STIFF_SPRING = 6,
        TYPE_LIN = 7,
        TYPE_LIN_SOFT = 8,
        TYPE_LIN_LIMIT = 9,
        TYPE_LIN_FRICTION = 10,
        TYPE_LIN_MOTOR = 11,
        TYPE_2D_ANG = 12,
        TYPE_ANG = 13,
        TYPE_ANG_LIMIT = 14,
        TYPE_TWIST_LIMIT = 15,
        TYPE_CONE_LIMIT = 16,
        TYPE_ANG_FRICTION = 17,
        TYPE_ANG_MOTOR = 18,
        TYPE_RAGDOLL_MOTOR = 19,
        TYPE_PULLEY = 20,
        TYPE_OVERWRITE_PIVOT = 21,
        TYPE_CONTACT = 22,
        TYPE_MODIFIER_SOFT_CONTACT = 23,
        TYPE_MODIFIER_MASS_CHANGER = 24,
        TYPE_MODIFIER_VISCOUS_SURFACE = 25,
        TYPE_MODIFIER_MOVING_SURFACE = 26,
        TYPE_MODIFIER_IGNORE_CONSTRAINT = 27,
        TYPE_MODIFIER_CENTER_OF_MASS_CHANGER = 28,
        TYPE_MAX = 29,
        FIRST_MODIFIER_TYPE = TYPE_MODIFIER_SOFT_CONTACT,
        LAST_MODIFIER_TYPE = TYPE_MODIFIER_CENTER_OF_MASS_CHANGER,
    };

    enum CallbackRequest : hkUint8 {
        CALLBACK_REQUEST_NONE = 0,
        CALLBACK_REQUEST_NEW_CONTACT_POINT = 1,
        CALLBACK_REQUEST_SETUP_PPU_ONLY = 2,
        CALLBACK_REQUEST_SETUP_CALLBACK = 4,
    };

    hkpConstraintAtom() = default;
    explicit hkpConstraintAtom(AtomType t) : type(t) {}

    AtomType getType() const { return static_cast<AtomType>(type); }
    bool isModifierType() const { return type >= FIRST_MODIFIER_TYPE && type <= LAST_MODIFIER_TYPE; }

    hkUint16 type = TYPE_INVALID;
};

// Writes the records of a data kind that builds its own (header included) at the cursor.
using hkpBuildJacobianFunc = void (*)(const hkpConstraintData* data, const hkpSolverStepInput& input, hkUint8*& cursor);

struct alignas(16) hkpBridgeConstraintAtom : hkpConstraintAtom {
    hkpBridgeConstraintAtom() : hkpConstraintAtom(TYPE_BRIDGE) {}
    // Points the bridge at `data` and builds through the data's buildJacobian: how a data kind whose list is a
    // bridge sets its atom up, and how a loaded atom gets back the build function that is not saved.
    void init(hkpConstraintData* data);

    hkpBuildJacobianFunc buildJacobianFunc = nullptr; // not serialised: set again by the owning data
    hkpConstraintData* constraintData = nullptr;
};

struct hkpBridgeAtoms {
    hkpBridgeConstraintAtom bridgeAtom;
};

struct hkpSetLocalTransformsConstraintAtom : hkpConstraintAtom {
    hkpSetLocalTransformsConstraintAtom() : hkpConstraintAtom(TYPE_SET_LOCAL_TRANSFORMS) {}
    hkTransform transformA; // constraint frame in body A's space
    hkTransform transformB;
};

struct hkpSetLocalTranslationsConstraintAtom : hkpConstraintAtom {
    hkpSetLocalTranslationsConstraintAtom() : hkpConstraintAtom(TYPE_SET_LOCAL_TRANSLATIONS) {}
    hkVector4 translationA; // pivot in body A's space (m)
    hkVector4 translationB;
};

struct hkpSetLocalRotationsConstraintAtom : hkpConstraintAtom {
    hkpSetLocalRotationsConstraintAtom() : hkpConstraintAtom(TYPE_SET_LOCAL_ROTATIONS) {}
    hkRotation rotationA;
    hkRotation rotationB;
};

struct hkpBallSocketConstraintAtom : hkpConstraintAtom {
    hkpBallSocketConstraintAtom() : hkpConstraintAtom(TYPE_BALL_SOCKET) {}
    hkUint8 bodiesToNotify = 0;      // bit i: body i hears of impulses above maxImpulse
    hkUint8 stabilizationFactor = 0; // packed real
    hkReal maxImpulse = 0.0f;        // (N s)
};

struct hkpStiffSpringConstraintAtom : hkpConstraintAtom {
    hkpStiffSpringConstraintAtom() : hkpConstraintAtom(TYPE_STIFF_SPRING) {}
    hkReal length = 0.0f; // rest length (m)
};

struct hkpLinConstraintAtom : hkpConstraintAtom {
    hkpLinConstraintAtom() : hkpConstraintAtom(TYPE_LIN) {}
    hkUint8 axisIndex = 0; // column of frame B
};

struct hkpLinSoftConstraintAtom : hkpConstraintAtom {
    hkpLinSoftConstraintAtom() : hkpConstraintAtom(TYPE_LIN_SOFT) {}
    hkUint8 axisIndex = 0;
    hkReal tau = 0.0f;
    hkReal damping = 0.0f;
};

struct hkpLinLimitConstraintAtom : hkpConstraintAtom {
    hkpLinLimitConstraintAtom() : hkpConstraintAtom(TYPE_LIN_LIMIT) {}
    hkUint8 axisIndex = 0;
    hkReal min = 0.0f; // (m)
    hkReal max = 0.0f; // (m)
};

struct hkpLinFrictionConstraintAtom : hkpConstraintAtom {
    hkpLinFrictionConstraintAtom() : hkpConstraintAtom(TYPE_LIN_FRICTION) {}
    hkUint8 isEnabled = 0;
    hkUint8 frictionAxis = 0;
    hkReal maxFrictionForce = 0.0f; // (N)
};

struct alignas(16) hkpLinMotorConstraintAtom : hkpConstraintAtom {
    hkpLinMotorConstraintAtom() : hkpConstraintAtom(TYPE_LIN_MOTOR) {}
    hkBool isEnabled = false;
    hkUint8 motorAxis = 0;
    // Byte offsets from the atom's solver results: the initialised flag (a byte) and the previous target (a float).
    hkInt16 initializedOffset = 0;
    hkInt16 previousTargetPositionOffset = 0;
    hkReal targetPosition = 0.0f; // (m)
    hkpConstraintMotor* motor = nullptr;
};

struct hkp2dAngConstraintAtom : hkpConstraintAtom {
    hkp2dAngConstraintAtom() : hkpConstraintAtom(TYPE_2D_ANG) {}
    hkUint8 freeRotationAxis = 0;
};

struct hkpAngConstraintAtom : hkpConstraintAtom {
    hkpAngConstraintAtom() : hkpConstraintAtom(TYPE_ANG) {}
    hkUint8 firstConstrainedAxis = 0;
    hkUint8 numConstrainedAxes = 0;
};

struct hkpAngLimitConstraintAtom : hkpConstraintAtom {
    hkpAngLimitConstraintAtom() : hkpConstraintAtom(TYPE_ANG_LIMIT) {}
    hkUint8 isEnabled = 0;
    hkUint8 limitAxis = 0;
    hkReal minAngle = 0.0f; // (rad)
    hkReal maxAngle = 0.0f; // (rad)
    hkReal angularLimitsTauFactor = 1.0f;
};

struct hkpTwistLimitConstraintAtom : hkpConstraintAtom {
    hkpTwistLimitConstraintAtom() : hkpConstraintAtom(TYPE_TWIST_LIMIT) {}
    hkUint8 isEnabled = 0;
    hkUint8 twistAxis = 0;
    hkUint8 refAxis = 0;
    hkReal minAngle = 0.0f; // (rad)
    hkReal maxAngle = 0.0f; // (rad)
    hkReal angularLimitsTauFactor = 1.0f;
};

struct hkpConeLimitConstraintAtom : hkpConstraintAtom {
    enum MeasurementMode : hkUint8 {
        ZERO_WHEN_VECTORS_ALIGNED = 0,
        ZERO_WHEN_VECTORS_PERPENDICULAR = 1,
    };
    hkpConeLimitConstraintAtom() : hkpConstraintAtom(TYPE_CONE_LIMIT) {}
    hkUint8 isEnabled = 0;
    hkUint8 twistAxisInA = 0;
    hkUint8 refAxisInB = 0;
    hkUint8 angleMeasurementMode = ZERO_WHEN_VECTORS_ALIGNED;
    hkUint8 memOffsetToAngleOffset = 0; // byte offset from the atom's results to a kept angle offset; <= 1: none
    hkReal minAngle = 0.0f;             // (rad)
    hkReal maxAngle = 0.0f;             // (rad)
    hkReal angularLimitsTauFactor = 1.0f;
};

struct hkpAngFrictionConstraintAtom : hkpConstraintAtom {
    hkpAngFrictionConstraintAtom() : hkpConstraintAtom(TYPE_ANG_FRICTION) {}
    hkUint8 isEnabled = 0;
    hkUint8 firstFrictionAxis = 0;
    hkUint8 numFrictionAxes = 0;
    hkReal maxFrictionTorque = 0.0f; // (N m)
};

struct alignas(16) hkpAngMotorConstraintAtom : hkpConstraintAtom {
    hkpAngMotorConstraintAtom() : hkpConstraintAtom(TYPE_ANG_MOTOR) {}
    hkBool isEnabled = false;
    hkUint8 motorAxis = 0;
    hkInt16 initializedOffset = 0;
    hkInt16 previousTargetAngleOffset = 0;
    // From the atom's results to the results of the angular limit on the same axis; 0: none.
    hkInt16 correspondingAngLimitSolverResultOffset = 0;
    hkReal targetAngle = 0.0f; // (rad)
    hkpConstraintMotor* motor = nullptr;
};

struct hkpRagdollMotorConstraintAtom : hkpConstraintAtom {
    hkpRagdollMotorConstraintAtom() : hkpConstraintAtom(TYPE_RAGDOLL_MOTOR) {}
    hkBool isEnabled = false;
    hkInt16 initializedOffset = 0;          // three byte flags
    hkInt16 previousTargetAnglesOffset = 0; // three floats
    hkMatrix3 target_bRca;
    hkpConstraintMotor* motors[3] = {nullptr, nullptr, nullptr};
};

struct hkpPulleyConstraintAtom : hkpConstraintAtom {
    hkpPulleyConstraintAtom() : hkpConstraintAtom(TYPE_PULLEY) {}
    hkVector4 fixedPivotAinWorld; // (m)
    hkVector4 fixedPivotBinWorld; // (m)
    hkReal ropeLength = 0.0f;     // (m)
    hkReal leverageOnBodyB = 1.0f;
};

struct hkpOverwritePivotConstraintAtom : hkpConstraintAtom {
    hkpOverwritePivotConstraintAtom() : hkpConstraintAtom(TYPE_OVERWRITE_PIVOT) {}
    hkUint8 copyToPivotBFromPivotA = 0;
};

// The type alone fills the first 16 bytes. `child` is the next atom block (the next modifier or the constraint's own
// atoms) of `childSize` bytes; `modifierAtomSize` is this atom's own size, which frees it.
struct alignas(16) hkpModifierConstraintAtom : hkpConstraintAtom {
    explicit hkpModifierConstraintAtom(AtomType t, hkUint16 size) : hkpConstraintAtom(t), modifierAtomSize(size) {}
    alignas(16) hkUint16 modifierAtomSize;
    hkUint16 childSize = 0;
    hkpConstraintAtom* child = nullptr;
    hkUint32 pad[2] = {0, 0};
};

struct hkpSoftContactModifierConstraintAtom : hkpModifierConstraintAtom {
    hkpSoftContactModifierConstraintAtom();
    hkReal tau = 0.0f;
    hkReal maxAcceleration = 0.0f; // (m/s^2)
};

struct hkpMassChangerModifierConstraintAtom : hkpModifierConstraintAtom {
    hkpMassChangerModifierConstraintAtom();
    hkVector4 factorA; // scale of body A's inverse inertia (x, y, z) and inverse mass (w)
    hkVector4 factorB;
};

struct hkpViscousSurfaceModifierConstraintAtom : hkpModifierConstraintAtom {
    hkpViscousSurfaceModifierConstraintAtom();
};

struct hkpMovingSurfaceModifierConstraintAtom : hkpModifierConstraintAtom {
    hkpMovingSurfaceModifierConstraintAtom();
    hkVector4 velocity; // (m/s)
};

struct hkpIgnoreModifierConstraintAtom : hkpModifierConstraintAtom {
    hkpIgnoreModifierConstraintAtom();
};

struct hkpCenterOfMassChangerModifierConstraintAtom : hkpModifierConstraintAtom {
    hkpCenterOfMassChangerModifierConstraintAtom();
    hkVector4 displacementA; // (m)
    hkVector4 displacementB; // (m)
};

inline hkpSoftContactModifierConstraintAtom::hkpSoftContactModifierConstraintAtom()
    : hkpModifierConstraintAtom(TYPE_MODIFIER_SOFT_CONTACT, sizeof(hkpSoftContactModifierConstraintAtom)) {}
inline hkpMassChangerModifierConstraintAtom::hkpMassChangerModifierConstraintAtom()
    : hkpModifierConstraintAtom(TYPE_MODIFIER_MASS_CHANGER, sizeof(hkpMassChangerModifierConstraintAtom)) {}
inline hkpViscousSurfaceModifierConstraintAtom::hkpViscousSurfaceModifierConstraintAtom()
    : hkpModifierConstraintAtom(TYPE_MODIFIER_VISCOUS_SURFACE, sizeof(hkpViscousSurfaceModifierConstraintAtom)) {}
inline hkpMovingSurfaceModifierConstraintAtom::hkpMovingSurfaceModifierConstraintAtom()
    : hkpModifierConstraintAtom(TYPE_MODIFIER_MOVING_SURFACE, sizeof(hkpMovingSurfaceModifierConstraintAtom)) {}
inline hkpIgnoreModifierConstraintAtom::hkpIgnoreModifierConstraintAtom()
    : hkpModifierConstraintAtom(TYPE_MODIFIER_IGNORE_CONSTRAINT, sizeof(hkpIgnoreModifierConstraintAtom)) {}
inline hkpCenterOfMassChangerModifierConstraintAtom::hkpCenterOfMassChangerModifierConstraintAtom()
    : hkpModifierConstraintAtom(TYPE_MODIFIER_CENTER_OF_MASS_CHANGER,
                                sizeof(hkpCenterOfMassChangerModifierConstraintAtom)) {}

// The size a walk advances by past a fixed-size atom (types 1 to 21) or a modifier (its `modifierAtomSize`); 0 for
// padding (type 0), the contact atom and types no atom list may hold.
inline int hkpGetAtomSize(const hkpConstraintAtom* atom);

// Where a walk over an atom list goes on after `atom`. Padding (type 0) is passed by stepping over its type and then
// rounding the address up to 16, so padding that already sits on a 16-byte boundary is still passed. Null when the
// atom's type has no size a walk could use (hkpGetAtomSize is 0 for it).
inline const hkpConstraintAtom* hkpGetNextAtom(const hkpConstraintAtom* atom);

// Whether an atom of fixed size (types 1 to 21) ends after `end`: a list whose size ends inside an atom ends every
// walk at that atom, which is then not read.
inline bool hkpAtomRunsPast(const hkpConstraintAtom* atom, const void* end);

// Whether a plain atom list may hold this type past its first place: 21, 22 and types above 28 end every walk.
inline bool hkpIsWalkableAtomType(int type) {
    return type != hkpConstraintAtom::TYPE_OVERWRITE_PIVOT && type != hkpConstraintAtom::TYPE_CONTACT &&
           type < hkpConstraintAtom::TYPE_MAX;
}

// 64-bit layouts: the figures of atoms without pointers are the format's; atoms with pointers grew.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(hkpConstraintAtom) == 2);
static_assert(sizeof(hkpBridgeConstraintAtom) == 32 && offsetof(hkpBridgeConstraintAtom, constraintData) == 16);
static_assert(sizeof(hkpSetLocalTransformsConstraintAtom) == 144);
static_assert(offsetof(hkpSetLocalTransformsConstraintAtom, transformA) == 16);
static_assert(offsetof(hkpSetLocalTransformsConstraintAtom, transformB) == 80);
static_assert(sizeof(hkpSetLocalTranslationsConstraintAtom) == 48);
static_assert(offsetof(hkpSetLocalTranslationsConstraintAtom, translationB) == 32);
static_assert(sizeof(hkpSetLocalRotationsConstraintAtom) == 112);
static_assert(offsetof(hkpSetLocalRotationsConstraintAtom, rotationB) == 64);
static_assert(sizeof(hkpBallSocketConstraintAtom) == 8 && offsetof(hkpBallSocketConstraintAtom, maxImpulse) == 4);
static_assert(sizeof(hkpStiffSpringConstraintAtom) == 8 && offsetof(hkpStiffSpringConstraintAtom, length) == 4);
static_assert(sizeof(hkpLinConstraintAtom) == 4 && offsetof(hkpLinConstraintAtom, axisIndex) == 2);
static_assert(sizeof(hkpLinSoftConstraintAtom) == 12 && offsetof(hkpLinSoftConstraintAtom, damping) == 8);
static_assert(sizeof(hkpLinLimitConstraintAtom) == 12 && offsetof(hkpLinLimitConstraintAtom, min) == 4);
static_assert(sizeof(hkpLinFrictionConstraintAtom) == 8);
static_assert(offsetof(hkpLinFrictionConstraintAtom, maxFrictionForce) == 4);
static_assert(offsetof(hkpLinMotorConstraintAtom, initializedOffset) == 4);
static_assert(offsetof(hkpLinMotorConstraintAtom, targetPosition) == 8);
static_assert(sizeof(hkpLinMotorConstraintAtom) == 32 && offsetof(hkpLinMotorConstraintAtom, motor) == 16);
static_assert(sizeof(hkp2dAngConstraintAtom) == 4);
static_assert(sizeof(hkpAngConstraintAtom) == 4 && offsetof(hkpAngConstraintAtom, numConstrainedAxes) == 3);
static_assert(sizeof(hkpAngLimitConstraintAtom) == 16 && offsetof(hkpAngLimitConstraintAtom, minAngle) == 4);
static_assert(sizeof(hkpTwistLimitConstraintAtom) == 20 && offsetof(hkpTwistLimitConstraintAtom, minAngle) == 8);
static_assert(sizeof(hkpConeLimitConstraintAtom) == 20);
static_assert(offsetof(hkpConeLimitConstraintAtom, memOffsetToAngleOffset) == 6);
static_assert(offsetof(hkpConeLimitConstraintAtom, minAngle) == 8);
static_assert(sizeof(hkpAngFrictionConstraintAtom) == 12);
static_assert(offsetof(hkpAngFrictionConstraintAtom, maxFrictionTorque) == 8);
static_assert(offsetof(hkpAngMotorConstraintAtom, correspondingAngLimitSolverResultOffset) == 8);
static_assert(offsetof(hkpAngMotorConstraintAtom, targetAngle) == 12);
static_assert(sizeof(hkpAngMotorConstraintAtom) == 32 && offsetof(hkpAngMotorConstraintAtom, motor) == 16);
static_assert(offsetof(hkpRagdollMotorConstraintAtom, initializedOffset) == 4);
static_assert(offsetof(hkpRagdollMotorConstraintAtom, target_bRca) == 16);
static_assert(sizeof(hkpRagdollMotorConstraintAtom) == 96 && offsetof(hkpRagdollMotorConstraintAtom, motors) == 64);
static_assert(sizeof(hkpPulleyConstraintAtom) == 64 && offsetof(hkpPulleyConstraintAtom, ropeLength) == 48);
static_assert(sizeof(hkpOverwritePivotConstraintAtom) == 4);
static_assert(offsetof(hkpModifierConstraintAtom, modifierAtomSize) == 16);
static_assert(offsetof(hkpModifierConstraintAtom, childSize) == 18);
static_assert(sizeof(hkpModifierConstraintAtom) == 48 && offsetof(hkpModifierConstraintAtom, child) == 24);
static_assert(sizeof(hkpSoftContactModifierConstraintAtom) == 48);
static_assert(offsetof(hkpSoftContactModifierConstraintAtom, tau) == 40);
static_assert(sizeof(hkpMassChangerModifierConstraintAtom) == 80);
static_assert(offsetof(hkpMassChangerModifierConstraintAtom, factorA) == 48);
static_assert(sizeof(hkpViscousSurfaceModifierConstraintAtom) == 48);
static_assert(sizeof(hkpMovingSurfaceModifierConstraintAtom) == 64);
static_assert(sizeof(hkpIgnoreModifierConstraintAtom) == 48);
static_assert(sizeof(hkpCenterOfMassChangerModifierConstraintAtom) == 80);
#pragma GCC diagnostic pop

// Inline: every walk over an atom list (each build, each rebuild between solver steps) steps with these.
inline int hkpGetAtomSize(const hkpConstraintAtom* atom) {
    switch (atom->type) {
    case hkpConstraintAtom::TYPE_BRIDGE:
        return sizeof(hkpBridgeConstraintAtom);
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
        return sizeof(hkpSetLocalTransformsConstraintAtom);
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
        return sizeof(hkpSetLocalTranslationsConstraintAtom);
    case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
        return sizeof(hkpSetLocalRotationsConstraintAtom);
    case hkpConstraintAtom::TYPE_BALL_SOCKET:
        return sizeof(hkpBallSocketConstraintAtom);
    case hkpConstraintAtom::TYPE_STIFF_SPRING:
        return sizeof(hkpStiffSpringConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN:
        return sizeof(hkpLinConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_SOFT:
        return sizeof(hkpLinSoftConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_LIMIT:
        return sizeof(hkpLinLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_FRICTION:
        return sizeof(hkpLinFrictionConstraintAtom);
    case hkpConstraintAtom::TYPE_LIN_MOTOR:
        return sizeof(hkpLinMotorConstraintAtom);
    case hkpConstraintAtom::TYPE_2D_ANG:
        return sizeof(hkp2dAngConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG:
        return sizeof(hkpAngConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG_LIMIT:
        return sizeof(hkpAngLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_TWIST_LIMIT:
        return sizeof(hkpTwistLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_CONE_LIMIT:
        return sizeof(hkpConeLimitConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG_FRICTION:
        return sizeof(hkpAngFrictionConstraintAtom);
    case hkpConstraintAtom::TYPE_ANG_MOTOR:
        return sizeof(hkpAngMotorConstraintAtom);
    case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
        return sizeof(hkpRagdollMotorConstraintAtom);
    case hkpConstraintAtom::TYPE_PULLEY:
        return sizeof(hkpPulleyConstraintAtom);
    case hkpConstraintAtom::TYPE_OVERWRITE_PIVOT:
        return sizeof(hkpOverwritePivotConstraintAtom);
    default:
        if (atom->type >= hkpConstraintAtom::FIRST_MODIFIER_TYPE && atom->type <= hkpConstraintAtom::LAST_MODIFIER_TYPE)
            return static_cast<const hkpModifierConstraintAtom*>(atom)->modifierAtomSize;
        return 0;
    }
}

inline const hkpConstraintAtom* hkpGetNextAtom(const hkpConstraintAtom* atom) {
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(atom);
    if (atom->type == hkpConstraintAtom::TYPE_INVALID) {
        // Stepping over the type first: rounding alone leaves padding on a boundary where it is.
        const std::uintptr_t next = (address + sizeof(hkpConstraintAtom) + 15) & ~std::uintptr_t(15);
        return reinterpret_cast<const hkpConstraintAtom*>(next);
    }
    const int size = hkpGetAtomSize(atom);
    if (size <= 0)
        return nullptr;
    return reinterpret_cast<const hkpConstraintAtom*>(address + size);
}

inline bool hkpAtomRunsPast(const hkpConstraintAtom* atom, const void* end) {
    if (atom->type < hkpConstraintAtom::TYPE_BRIDGE || atom->type > hkpConstraintAtom::TYPE_OVERWRITE_PIVOT)
        return false;
    return reinterpret_cast<const hkUint8*>(atom) + hkpGetAtomSize(atom) > static_cast<const hkUint8*>(end);
}
