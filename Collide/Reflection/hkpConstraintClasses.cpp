/*
 * Describes the physics constraint classes as data, so that reflection code such as a serializer
 * can walk their fields by name and type. Each class is built up in layers: enum item tables feed
 * enum tables, member tables point at those enums and at other class objects, and a closing
 * hkClass object ties them to a parent and, for four atom classes, a defaults record. The tables
 * are private to this source, while the hkClass objects are visible to the rest of the program. A
 * change to a described class has to be repeated in its rows, and in its defaults record if it has
 * one.
 */
#include "Collide/Reflection/hkpPhysicsClasses.h"

#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"

#include <cstddef>

namespace {

// These are the names for the priority member, which stores the number in one unsigned byte. The
// values are written out in full, so they do not depend on row order, but they must match the real
// enum: a stored 3 reads back as PRIORITY_TOI.
const hkClassEnumItem hkpConstraintInstanceConstraintPriorityEnumItems[] = {
    {0, "PRIORITY_INVALID"}, {1, "PRIORITY_PSI"},        {2, "PRIORITY_SIMPLIFIED_TOI_UNUSED"},
    {3, "PRIORITY_TOI"},     {4, "PRIORITY_TOI_HIGHER"}, {5, "PRIORITY_TOI_FORCED"},
};
// No member row refers to this enum. It reaches readers through the enum list of the class.
const hkClassEnumItem hkpConstraintInstanceInstanceTypeEnumItems[] = {
    {0, "TYPE_NORMAL"},
    {1, "TYPE_CHAIN"},
};
const hkClassEnumItem hkpConstraintInstanceAddReferencesEnumItems[] = {
    {0, "DO_NOT_ADD_REFERENCES"},
    {1, "DO_ADD_REFERENCES"},
};
// Like the two enums before it, this one is published on the class without a member that stores
// it.
const hkClassEnumItem hkpConstraintInstanceCloningModeEnumItems[] = {
    {0, "CLONE_INSTANCES_ONLY"},
    {1, "CLONE_DATAS_WITH_MOTORS"},
};
// Names for the destructionRemapInfo member, held in one unsigned byte, so a new value has to stay
// at or below 255.
const hkClassEnumItem hkpConstraintInstanceOnDestructionRemapInfoEnumItems[] = {
    {0, "ON_DESTRUCTION_REMAP"},
    {1, "ON_DESTRUCTION_REMOVE"},
    {2, "ON_DESTRUCTION_RESET_REMOVE"},
};
// The order matters because member rows pick an enum by its index here: priority uses entry 0 and
// destructionRemapInfo uses entry 4. Inserting an entry in front would silently give those members
// the wrong names, so add new enums at the end or update the indices too.
const hkClassEnum hkpConstraintInstanceEnums[] = {
    {"ConstraintPriority", hkpConstraintInstanceConstraintPriorityEnumItems,
     HK_COUNT_OF(hkpConstraintInstanceConstraintPriorityEnumItems)},
    {"InstanceType", hkpConstraintInstanceInstanceTypeEnumItems,
     HK_COUNT_OF(hkpConstraintInstanceInstanceTypeEnumItems)},
    {"AddReferences", hkpConstraintInstanceAddReferencesEnumItems,
     HK_COUNT_OF(hkpConstraintInstanceAddReferencesEnumItems)},
    {"CloningMode", hkpConstraintInstanceCloningModeEnumItems, HK_COUNT_OF(hkpConstraintInstanceCloningModeEnumItems)},
    {"OnDestructionRemapInfo", hkpConstraintInstanceOnDestructionRemapInfoEnumItems,
     HK_COUNT_OF(hkpConstraintInstanceOnDestructionRemapInfoEnumItems)},
};

// The number stored in an atom's type field says which kind of atom it is. Values 1 to 22 are the
// plain atoms and 23 to 28 the modifiers, which correspond to the six classes below that derive
// from hkpModifierConstraintAtom. TYPE_MAX is one past the last real type: 0 to 28 makes 29
// values. A new type therefore takes 29 and moves TYPE_MAX to 30.
const hkClassEnumItem hkpConstraintAtomAtomTypeEnumItems[] = {
    {0, "TYPE_INVALID"},
    {1, "TYPE_BRIDGE"},
    {2, "TYPE_SET_LOCAL_TRANSFORMS"},
    {3, "TYPE_SET_LOCAL_TRANSLATIONS"},
    {4, "TYPE_SET_LOCAL_ROTATIONS"},
    {5, "TYPE_BALL_SOCKET"},
    {6, "TYPE_STIFF_SPRING"},
    {7, "TYPE_LIN"},
    {8, "TYPE_LIN_SOFT"},
    {9, "TYPE_LIN_LIMIT"},
    {10, "TYPE_LIN_FRICTION"},
    {11, "TYPE_LIN_MOTOR"},
    {12, "TYPE_2D_ANG"},
    {13, "TYPE_ANG"},
    {14, "TYPE_ANG_LIMIT"},
    {15, "TYPE_TWIST_LIMIT"},
    {16, "TYPE_CONE_LIMIT"},
    {17, "TYPE_ANG_FRICTION"},
    {18, "TYPE_ANG_MOTOR"},
    {19, "TYPE_RAGDOLL_MOTOR"},
    {20, "TYPE_PULLEY"},
    {21, "TYPE_OVERWRITE_PIVOT"},
    {22, "TYPE_CONTACT"},
    {23, "TYPE_MODIFIER_SOFT_CONTACT"},
    {24, "TYPE_MODIFIER_MASS_CHANGER"},
    {25, "TYPE_MODIFIER_VISCOUS_SURFACE"},
    {26, "TYPE_MODIFIER_MOVING_SURFACE"},
    {27, "TYPE_MODIFIER_IGNORE_CONSTRAINT"},
    {28, "TYPE_MODIFIER_CENTER_OF_MASS_CHANGER"},
    {29, "TYPE_MAX"},
};
// The values are single bits, which is why 3 is missing. A combination such as 1 | 4 = 5 has no
// row of its own, so a lookup by exact value finds no name for it.
const hkClassEnumItem hkpConstraintAtomCallbackRequestEnumItems[] = {
    {0, "CALLBACK_REQUEST_NONE"},
    {1, "CALLBACK_REQUEST_NEW_CONTACT_POINT"},
    {2, "CALLBACK_REQUEST_SETUP_PPU_ONLY"},
    {4, "CALLBACK_REQUEST_SETUP_CALLBACK"},
};
// The type member uses entry 0, so AtomType has to stay first. CallbackRequest is listed for the
// class without a member row that stores it.
const hkClassEnum hkpConstraintAtomEnums[] = {
    {"AtomType", hkpConstraintAtomAtomTypeEnumItems, HK_COUNT_OF(hkpConstraintAtomAtomTypeEnumItems)},
    {"CallbackRequest", hkpConstraintAtomCallbackRequestEnumItems,
     HK_COUNT_OF(hkpConstraintAtomCallbackRequestEnumItems)},
};

// The mode tells which relative position of the two axes counts as angle zero, so the same
// minAngle and maxAngle describe different cones under the two modes.
const hkClassEnumItem hkpConeLimitConstraintAtomMeasurementModeEnumItems[] = {
    {0, "ZERO_WHEN_VECTORS_ALIGNED"},
    {1, "ZERO_WHEN_VECTORS_PERPENDICULAR"},
};
// The table has a single entry, yet it must be an array, because the class takes a table with a
// count and the angleMeasurementMode row takes the address of entry 0.
const hkClassEnum hkpConeLimitConstraintAtomEnums[] = {
    {"MeasurementMode", hkpConeLimitConstraintAtomMeasurementModeEnumItems,
     HK_COUNT_OF(hkpConeLimitConstraintAtomMeasurementModeEnumItems)},
};

// The numbering has gaps at 4, 5 and 17 and jumps from 20 to 100 for the chain types, so a value
// cannot be used as an index into this table. Value 100 appears twice, as the start marker of the
// chain range and as the stiff spring chain. Both names lead to 100, but going from 100 back to a
// name depends on which row the search meets first.
const hkClassEnumItem hkpConstraintDataConstraintTypeEnumItems[] = {
    {0, "CONSTRAINT_TYPE_BALLANDSOCKET"},
    {1, "CONSTRAINT_TYPE_HINGE"},
    {2, "CONSTRAINT_TYPE_LIMITEDHINGE"},
    {3, "CONSTRAINT_TYPE_POINTTOPATH"},
    {6, "CONSTRAINT_TYPE_PRISMATIC"},
    {7, "CONSTRAINT_TYPE_RAGDOLL"},
    {8, "CONSTRAINT_TYPE_STIFFSPRING"},
    {9, "CONSTRAINT_TYPE_WHEEL"},
    {10, "CONSTRAINT_TYPE_GENERIC"},
    {11, "CONSTRAINT_TYPE_CONTACT"},
    {12, "CONSTRAINT_TYPE_BREAKABLE"},
    {13, "CONSTRAINT_TYPE_MALLEABLE"},
    {14, "CONSTRAINT_TYPE_POINTTOPLANE"},
    {15, "CONSTRAINT_TYPE_PULLEY"},
    {16, "CONSTRAINT_TYPE_ROTATIONAL"},
    {18, "CONSTRAINT_TYPE_HINGE_LIMITS"},
    {19, "CONSTRAINT_TYPE_RAGDOLL_LIMITS"},
    {20, "CONSTRAINT_TYPE_CUSTOM"},
    {100, "BEGIN_CONSTRAINT_CHAIN_TYPES"},
    {100, "CONSTRAINT_TYPE_STIFF_SPRING_CHAIN"},
    {101, "CONSTRAINT_TYPE_BALL_SOCKET_CHAIN"},
    {102, "CONSTRAINT_TYPE_POWERED_CHAIN"},
};
// Published on hkpConstraintData, whose member table has no field for it: the constraint type is
// not among the described data of a constraint.
const hkClassEnum hkpConstraintDataEnums[] = {
    {"ConstraintType", hkpConstraintDataConstraintTypeEnumItems, HK_COUNT_OF(hkpConstraintDataConstraintTypeEnumItems)},
};

// TYPE_MAX is one past the last real motor type, so it has to move up when a motor type is added.
// The number is stored in a signed byte, which leaves room up to 127.
const hkClassEnumItem hkpConstraintMotorMotorTypeEnumItems[] = {
    {0, "TYPE_INVALID"},       {1, "TYPE_POSITION"}, {2, "TYPE_VELOCITY"},
    {3, "TYPE_SPRING_DAMPER"}, {4, "TYPE_CALLBACK"}, {5, "TYPE_MAX"},
};
const hkClassEnum hkpConstraintMotorEnums[] = {
    {"MotorType", hkpConstraintMotorMotorTypeEnumItems, HK_COUNT_OF(hkpConstraintMotorMotorTypeEnumItems)},
};

// Spells out a small array as three plain fields, a pointer followed by two 16-bit numbers, so
// that the listeners member can be described as an ordinary embedded struct. The pointer row names
// no element class, so a reader cannot tell from here what the elements are.
hkClassMember hkpConstraintInstanceSmallArraySerializeOverrideTypeClass_Members[] = {
    {"data", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"size", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"capacityAndFlags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Of the twelve rows, owner, listeners, internal and uid carry SERIALIZE_IGNORED: they are
// described but not saved, so a loaded instance does not get them from the data. A row with
// TYPE_POINTER and TYPE_STRUCT points to an object of the named class, while TYPE_POINTER with
// TYPE_VOID is an untyped address. The number after the subtype is the fixed array length, with 0
// for a single value, so entities is two hkpEntity pointers. For an enum the subtype is the
// integer it is stored in.
hkClassMember hkpConstraintInstanceClass_Members[] = {
    {"owner", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"data", &hkpConstraintDataClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"constraintModifiers", &hkpModifierConstraintAtomClass, nullptr, hkClassMember::TYPE_POINTER,
     hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"entities", &hkpEntityClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 2, 0, 0},
    {"priority", nullptr, &hkpConstraintInstanceEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"wantRuntime", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"destructionRemapInfo", nullptr, &hkpConstraintInstanceEnums[4], hkClassMember::TYPE_ENUM,
     hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"listeners", &hkpConstraintInstanceSmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"internal", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"uid", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED,
     0},
};

// atoms is embedded by value, while constraintData is a pointer to a separate object. The embedded
// atoms hold a bridge atom with a constraintData pointer of its own, so a walk through this class
// can reach constraint data along two paths. The userData field is not repeated, because it comes
// with the parent class.
hkClassMember hkpBreakableConstraintDataClass_Members[] = {
    {"atoms", &hkpBridgeAtomsClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"constraintData", &hkpConstraintDataClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
    {"childRuntimeSize", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"childNumSolverResults", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"solverResultLimit", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"removeWhenBroken", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"revertBackVelocityOnBreak", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The type tag takes 16 bits and is the one field that all atoms share. The derived atom tables
// leave it out, since a reader gets it by following the parent class; listing it again would
// describe it twice.
hkClassMember hkpConstraintAtomClass_Members[] = {
    {"type", nullptr, &hkpConstraintAtomEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT16, 0, 0, 0},
};

// buildJacobianFunc is an address in the running program and would mean nothing in another run, so
// it is not saved. A loaded bridge atom has to get it from somewhere other than the data.
// constraintData is saved as a reference to an object described by hkpConstraintData.
hkClassMember hkpBridgeConstraintAtomClass_Members[] = {
    {"buildJacobianFunc", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"constraintData", &hkpConstraintDataClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
};

// Wraps one bridge atom by value, so its fields lie directly inside whatever embeds this struct,
// with no pointer in between.
hkClassMember hkpBridgeAtomsClass_Members[] = {
    {"bridgeAtom", &hkpBridgeConstraintAtomClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0,
     0},
};

// ALIGN_16 on info moves it to the next 16-byte boundary. Taken in order with natural alignment,
// the inherited 2-byte type is followed by three 16-bit fields up to byte 8, three single bytes up
// to 11, a padding byte, and maxNumContactPoints at 12 to 14. info then starts at 16. Dropping the
// flag would let a reader place info at the wrong offset.
hkClassMember hkpSimpleContactConstraintAtomClass_Members[] = {
    {"sizeOfAllAtoms", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numContactPoints", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numReservedContactPoints", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numUserDatasForBodyA", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numUserDatasForBodyB", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contactPointPropertiesStriding", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxNumContactPoints", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"info", &hkpSimpleContactConstraintDataInfoClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0,
     hkClassMember::ALIGN_16, 0},
};

// The defaults record for this class has one offset for each of these three rows, in the same
// order. A row added, removed or moved here needs the same change there.
hkClassMember hkpBallSocketConstraintAtomClass_Members[] = {
    {"bodiesToNotify", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"stabilizationFactor", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxImpulse", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The rest length is the whole of this atom's own data; the bodies' pivots are not part of it.
hkClassMember hkpStiffSpringConstraintAtomClass_Members[] = {
    {"length", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Two full transforms, one for each body. The translation and rotation atoms that follow carry
// just one half of this information.
hkClassMember hkpSetLocalTransformsConstraintAtomClass_Members[] = {
    {"transformA", nullptr, nullptr, hkClassMember::TYPE_TRANSFORM, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"transformB", nullptr, nullptr, hkClassMember::TYPE_TRANSFORM, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Translations are described as four-component vectors, so the row type covers the fourth
// component as well, although a position needs three.
hkClassMember hkpSetLocalTranslationsConstraintAtomClass_Members[] = {
    {"translationA", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"translationB", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Rotations use their own type code, separate from the general 3x3 matrix used for the ragdoll
// motor's target.
hkClassMember hkpSetLocalRotationsConstraintAtomClass_Members[] = {
    {"rotationA", nullptr, nullptr, hkClassMember::TYPE_ROTATION, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"rotationB", nullptr, nullptr, hkClassMember::TYPE_ROTATION, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// A flag kept in an unsigned byte, not a TYPE_BOOL, so the described type has to stay an integer
// to match the field.
hkClassMember hkpOverwritePivotConstraintAtomClass_Members[] = {
    {"copyToPivotBFromPivotA", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The axis is a small index and not a vector, so the atom has no direction of its own; the index
// picks an axis from a frame set up elsewhere.
hkClassMember hkpLinConstraintAtomClass_Members[] = {
    {"axisIndex", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The same axis index as in the plain linear atom, with two more values that soften the
// constraint. The class does not derive from that atom, so axisIndex has to be listed again.
hkClassMember hkpLinSoftConstraintAtomClass_Members[] = {
    {"axisIndex", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tau", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"damping", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// min and max are stored as given. Nothing in the description enforces min <= max, and the class
// has no defaults record, so both have to be set by whoever fills in the atom.
hkClassMember hkpLinLimitConstraintAtomClass_Members[] = {
    {"axisIndex", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"min", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"max", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Names the one axis left free, where the other angular atoms name the axes they act on.
hkClassMember hkp2dAngConstraintAtomClass_Members[] = {
    {"freeRotationAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The constrained axes form a consecutive run described by a start and a count: a first axis of 1
// with a count of 2 covers axes 1 and 2.
hkClassMember hkpAngConstraintAtomClass_Members[] = {
    {"firstConstrainedAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numConstrainedAxes", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Five rows, matched one to one by the offsets in the defaults record. The last row alone has a
// default. isEnabled is an unsigned byte here but a TYPE_BOOL in the motor atoms, so rows should
// not be copied between the two groups without checking the type.
hkClassMember hkpAngLimitConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"limitAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"minAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angularLimitsTauFactor", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Differs from the plain angular limit by naming two axes, twistAxis and refAxis. That makes six
// rows, so the defaults record needs six offsets.
hkClassMember hkpTwistLimitConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"twistAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"refAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"minAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angularLimitsTauFactor", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Eight rows, two of them with defaults: memOffsetToAngleOffset at index 4 and
// angularLimitsTauFactor at index 7. The offsets in the defaults record go by these positions.
// angleMeasurementMode is the enum declared above, stored in one byte, and it decides how the two
// angle limits are to be read.
hkClassMember hkpConeLimitConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"twistAxisInA", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"refAxisInB", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angleMeasurementMode", nullptr, &hkpConeLimitConstraintAtomEnums[0], hkClassMember::TYPE_ENUM,
     hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"memOffsetToAngleOffset", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"minAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angularLimitsTauFactor", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The friction axes are a start index and a count, as in the angular constraint atom, and one
// maximum torque is stored for the whole run.
hkClassMember hkpAngFrictionConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"firstFrictionAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numFrictionAxes", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxFrictionTorque", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The three offset fields are signed 16-bit numbers, so they can hold a negative value and reach
// at most 32767. motor refers to a separate motor object, described here by its base class; which
// kind it is has to come from the object itself.
hkClassMember hkpAngMotorConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motorAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"initializedOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"previousTargetAngleOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"correspondingAngLimitSolverResultOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID,
     0, 0, 0},
    {"targetAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motor", &hkpConstraintMotorClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// motors is a fixed array of three pointers, each to a motor object of its own, where the other
// motor atoms have one. There is no motorAxis row, and the target is a whole 3x3 matrix and not a
// single number.
hkClassMember hkpRagdollMotorConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"initializedOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"previousTargetAnglesOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"target_bRca", nullptr, nullptr, hkClassMember::TYPE_MATRIX3, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motors", &hkpConstraintMotorClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 3, 0, 0},
};

// One axis and one force limit; unlike the angular friction atom it has no count, so it acts on a
// single axis.
hkClassMember hkpLinFrictionConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"frictionAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxFrictionForce", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Follows the angular motor row for row, except that the target is a position and there is no
// offset to a limit's solver result.
hkClassMember hkpLinMotorConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motorAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"initializedOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"previousTargetPositionOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"targetPosition", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motor", &hkpConstraintMotorClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// The two fixed pivots are given in world space by their names, so they do not move with either
// body. The lengths and the leverage have no default recorded.
hkClassMember hkpPulleyConstraintAtomClass_Members[] = {
    {"fixedPivotAinWorld", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"fixedPivotBinWorld", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"ropeLength", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"leverageOnBodyB", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// A modifier wraps another atom: child points to the wrapped atom and childSize goes with it. As
// modifiers are atoms themselves, child can be another modifier, which allows a chain. ALIGN_16
// makes this block start at byte 16, after the inherited 2-byte type. With 4-byte pointers the
// block is 2 + 2 + 4 + 8 = 16 bytes, pad being two 32-bit words; 8-byte pointers make it longer.
hkClassMember hkpModifierConstraintAtomClass_Members[] = {
    {"modifierAtomSize", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::ALIGN_16, 0},
    {"childSize", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"child", &hkpConstraintAtomClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"pad", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 2, 0, 0},
};

// Just the values this modifier adds. The size, child and padding fields come from the modifier
// class, and the type from the atom class above that.
hkClassMember hkpSoftContactModifierConstraintAtomClass_Members[] = {
    {"tau", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAcceleration", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// One vector per body, so a factor can differ by component and not just by body.
hkClassMember hkpMassChangerModifierConstraintAtomClass_Members[] = {
    {"factorA", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"factorB", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The same shape as the mass changer's rows, two vectors in body order, but these are
// displacements. The rows alone do not tell the two apart; the class name and the atom type do.
hkClassMember hkpCenterOfMassChangerModifierConstraintAtomClass_Members[] = {
    {"displacementA", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"displacementB", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpMovingSurfaceModifierConstraintAtomClass_Members[] = {
    {"velocity", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// userData is an unsigned integer as wide as the platform's ULONG, and unlike the pointers marked
// SERIALIZE_IGNORED it is saved. An address kept in it would therefore be written out as a bare
// number.
hkClassMember hkpConstraintDataClass_Members[] = {
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The tag is a signed 8-bit value, unlike the atoms' unsigned 16-bit one. The concrete motor's own
// settings are not described here.
hkClassMember hkpConstraintMotorClass_Members[] = {
    {"type", nullptr, &hkpConstraintMotorEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

// ALIGN_16 sits on the first field, so the whole struct starts on a 16-byte boundary, in step with
// the flag on the info row that embeds it. The size is 2 + 2 + 7 * 4 = 32 bytes, exactly two
// 16-byte units, so changing the length of data would break that fit.
hkClassMember hkpSimpleContactConstraintDataInfoClass_Members[] = {
    {"flags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, hkClassMember::ALIGN_16, 0},
    {"index", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"data", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 7, 0, 0},
};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpBallSocketConstraintAtomDefaults {
    // Entries follow the member table's order and cover the class's own three rows; the inherited
    // type has no entry. The offsets count from the start of this record, not from the start of an
    // atom.
    hkInt32 offsets[3];
    // The type has to match the member's TYPE_UINT8 row, since a reader takes the size of the
    // value from there.
    hkUint8 stabilizationFactor;
    // Aligned after the single byte before it, which is why the offset is taken with offsetof and
    // not added up by hand.
    hkReal maxImpulse;
};
// The three offsets fill bytes 0 to 11, so stabilizationFactor lies at 12 and, after three bytes
// of padding, maxImpulse at 16 with a 4-byte hkReal. The stored offsets are then -1, 12 and 16. A
// zero value with an offset is still a declared default, which is different from -1, where there
// is none. This record is not const, unlike the three others.
hkpBallSocketConstraintAtomDefaults hkpBallSocketConstraintAtomClass_Defaults = {
    {-1, offsetof(hkpBallSocketConstraintAtomDefaults, stabilizationFactor),
     offsetof(hkpBallSocketConstraintAtomDefaults, maxImpulse)},
    0,
    0.0f};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpAngLimitConstraintAtomDefaults {
    // The length is the number of rows in the angular limit's member table and must grow with it.
    // Otherwise a lookup by row number would run past the array and read the bytes of a value as
    // an offset.
    hkInt32 offsets[5];
    hkReal angularLimitsTauFactor;
};
// Five offsets take 20 bytes, so the factor lies at byte 20 and the array reads -1, -1, -1, -1,
// 20. The axis, the angles and the enabled flag have no default and have to be filled in by other
// code.
const hkpAngLimitConstraintAtomDefaults hkpAngLimitConstraintAtomClass_Defaults = {
    {-1, -1, -1, -1, offsetof(hkpAngLimitConstraintAtomDefaults, angularLimitsTauFactor)}, 1.0f};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpTwistLimitConstraintAtomDefaults {
    // Six entries, one more than for the plain angular limit, because the twist limit has a second
    // axis row.
    hkInt32 offsets[6];
    hkReal angularLimitsTauFactor;
};
// Six offsets take 24 bytes, which puts the factor at byte 24 as the sixth entry. Its place in the
// array, index 5, is what links it to the angularLimitsTauFactor row.
const hkpTwistLimitConstraintAtomDefaults hkpTwistLimitConstraintAtomClass_Defaults = {
    {-1, -1, -1, -1, -1, offsetof(hkpTwistLimitConstraintAtomDefaults, angularLimitsTauFactor)}, 1.0f};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpConeLimitConstraintAtomDefaults {
    // Eight entries for the eight rows of the cone limit. Offset 0 could not belong to a value,
    // since this array occupies the start of the record.
    hkInt32 offsets[8];
    // One byte wide, like its member row. The values stand in the order of the rows they belong
    // to, but it is the offsets that connect them.
    hkUint8 memOffsetToAngleOffset;
    hkReal angularLimitsTauFactor;
};
// The array takes 32 bytes, so memOffsetToAngleOffset lies at 32 and the factor at 36 after
// padding. The offsets come out as -1, -1, -1, -1, 32, -1, -1, 36. The -1 entries between the two
// values keep the later ones lined up with their rows; leaving one out would shift the factor's
// offset onto maxAngle.
const hkpConeLimitConstraintAtomDefaults hkpConeLimitConstraintAtomClass_Defaults = {
    {-1, -1, -1, -1, offsetof(hkpConeLimitConstraintAtomDefaults, memOffsetToAngleOffset), -1, -1,
     offsetof(hkpConeLimitConstraintAtomDefaults, angularLimitsTauFactor)},
    1,
    1.0f};

} // namespace

// constinit makes the compiler reject any initializer that would have to run at startup, so this
// object and the ones below are ready before other static objects are constructed, whatever the
// order of source files. It does not make them const. There is no parent class, and HK_COUNT_OF
// takes the count from the table, so a new row is picked up without changing this call.
constinit hkClass hkpConstraintInstanceSmallArraySerializeOverrideTypeClass(
    "hkpConstraintInstanceSmallArraySerializeOverrideType", nullptr, 0, nullptr, 0, nullptr, 0,
    hkpConstraintInstanceSmallArraySerializeOverrideTypeClass_Members,
    HK_COUNT_OF(hkpConstraintInstanceSmallArraySerializeOverrideTypeClass_Members), nullptr, nullptr, 0, 0);
// The parent, hkReferencedObject, contributes the fields that are not in this class's own table.
// The last argument is 1 here, as it is for the ball socket and mass changer atoms; the other
// classes in this group pass 0.
constinit hkClass hkpConstraintInstanceClass("hkpConstraintInstance", &hkReferencedObjectClass, 0, nullptr, 0,
                                             hkpConstraintInstanceEnums, HK_COUNT_OF(hkpConstraintInstanceEnums),
                                             hkpConstraintInstanceClass_Members,
                                             HK_COUNT_OF(hkpConstraintInstanceClass_Members), nullptr, nullptr, 0, 1);
// The parent object is defined further down. That works because just its address is needed here,
// and an address is a constant even before the definition has been seen.
constinit hkClass hkpBreakableConstraintDataClass("hkpBreakableConstraintData", &hkpConstraintDataClass, 0, nullptr, 0,
                                                  nullptr, 0, hkpBreakableConstraintDataClass_Members,
                                                  HK_COUNT_OF(hkpBreakableConstraintDataClass_Members), nullptr,
                                                  nullptr, 0, 0);
// The root of the atom classes: it has no parent, and it is not a referenced object as constraint
// data and motors are. The enum list with AtomType is attached here and is reached from the
// derived atoms through their parent pointers.
constinit hkClass hkpConstraintAtomClass("hkpConstraintAtom", nullptr, 0, nullptr, 0, hkpConstraintAtomEnums,
                                         HK_COUNT_OF(hkpConstraintAtomEnums), hkpConstraintAtomClass_Members,
                                         HK_COUNT_OF(hkpConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
// The parent pointer is what brings in the type field; with nullptr there, a reader would miss the
// first field of the atom.
constinit hkClass hkpBridgeConstraintAtomClass("hkpBridgeConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                               nullptr, 0, hkpBridgeConstraintAtomClass_Members,
                                               HK_COUNT_OF(hkpBridgeConstraintAtomClass_Members), nullptr, nullptr, 0,
                                               0);
// A container and not an atom, so it has no parent and no type tag of its own. The tag is found in
// the bridge atom inside it.
constinit hkClass hkpBridgeAtomsClass("hkpBridgeAtoms", nullptr, 0, nullptr, 0, nullptr, 0, hkpBridgeAtomsClass_Members,
                                      HK_COUNT_OF(hkpBridgeAtomsClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpSimpleContactConstraintAtomClass("hkpSimpleContactConstraintAtom", &hkpConstraintAtomClass, 0,
                                                      nullptr, 0, nullptr, 0,
                                                      hkpSimpleContactConstraintAtomClass_Members,
                                                      HK_COUNT_OF(hkpSimpleContactConstraintAtomClass_Members), nullptr,
                                                      nullptr, 0, 0);
// The defaults go in as an address alone. The records have a different struct type per class, so a
// reader has to find the values through the offsets at the start of the record.
constinit hkClass hkpBallSocketConstraintAtomClass("hkpBallSocketConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                                   0, nullptr, 0, hkpBallSocketConstraintAtomClass_Members,
                                                   HK_COUNT_OF(hkpBallSocketConstraintAtomClass_Members),
                                                   &hkpBallSocketConstraintAtomClass_Defaults, nullptr, 0, 1);
constinit hkClass hkpStiffSpringConstraintAtomClass("hkpStiffSpringConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                                    0, nullptr, 0, hkpStiffSpringConstraintAtomClass_Members,
                                                    HK_COUNT_OF(hkpStiffSpringConstraintAtomClass_Members), nullptr,
                                                    nullptr, 0, 0);
constinit hkClass
    hkpSetLocalTransformsConstraintAtomClass("hkpSetLocalTransformsConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                             0, nullptr, 0, hkpSetLocalTransformsConstraintAtomClass_Members,
                                             HK_COUNT_OF(hkpSetLocalTransformsConstraintAtomClass_Members), nullptr,
                                             nullptr, 0, 0);
constinit hkClass hkpSetLocalTranslationsConstraintAtomClass(
    "hkpSetLocalTranslationsConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpSetLocalTranslationsConstraintAtomClass_Members, HK_COUNT_OF(hkpSetLocalTranslationsConstraintAtomClass_Members),
    nullptr, nullptr, 0, 0);
constinit hkClass hkpSetLocalRotationsConstraintAtomClass("hkpSetLocalRotationsConstraintAtom", &hkpConstraintAtomClass,
                                                          0, nullptr, 0, nullptr, 0,
                                                          hkpSetLocalRotationsConstraintAtomClass_Members,
                                                          HK_COUNT_OF(hkpSetLocalRotationsConstraintAtomClass_Members),
                                                          nullptr, nullptr, 0, 0);
constinit hkClass hkpOverwritePivotConstraintAtomClass("hkpOverwritePivotConstraintAtom", &hkpConstraintAtomClass, 0,
                                                       nullptr, 0, nullptr, 0,
                                                       hkpOverwritePivotConstraintAtomClass_Members,
                                                       HK_COUNT_OF(hkpOverwritePivotConstraintAtomClass_Members),
                                                       nullptr, nullptr, 0, 0);
constinit hkClass hkpLinConstraintAtomClass("hkpLinConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
                                            hkpLinConstraintAtomClass_Members,
                                            HK_COUNT_OF(hkpLinConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpLinSoftConstraintAtomClass("hkpLinSoftConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                nullptr, 0, hkpLinSoftConstraintAtomClass_Members,
                                                HK_COUNT_OF(hkpLinSoftConstraintAtomClass_Members), nullptr, nullptr, 0,
                                                0);
constinit hkClass hkpLinLimitConstraintAtomClass("hkpLinLimitConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpLinLimitConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpLinLimitConstraintAtomClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkp2dAngConstraintAtomClass("hkp2dAngConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0, nullptr,
                                              0, hkp2dAngConstraintAtomClass_Members,
                                              HK_COUNT_OF(hkp2dAngConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpAngConstraintAtomClass("hkpAngConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
                                            hkpAngConstraintAtomClass_Members,
                                            HK_COUNT_OF(hkpAngConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
// Passes its own defaults record. Twist limits have the same factor but one row more, so the two
// records cannot be exchanged: each offset array fits just its own member table.
constinit hkClass hkpAngLimitConstraintAtomClass("hkpAngLimitConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpAngLimitConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpAngLimitConstraintAtomClass_Members),
                                                 &hkpAngLimitConstraintAtomClass_Defaults, nullptr, 0, 0);
constinit hkClass hkpTwistLimitConstraintAtomClass("hkpTwistLimitConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                                   0, nullptr, 0, hkpTwistLimitConstraintAtomClass_Members,
                                                   HK_COUNT_OF(hkpTwistLimitConstraintAtomClass_Members),
                                                   &hkpTwistLimitConstraintAtomClass_Defaults, nullptr, 0, 0);
// The one derived atom class here with an enum list of its own. Its angleMeasurementMode row
// points straight at the same table, so the row and the class agree on the names.
constinit hkClass hkpConeLimitConstraintAtomClass("hkpConeLimitConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                  hkpConeLimitConstraintAtomEnums,
                                                  HK_COUNT_OF(hkpConeLimitConstraintAtomEnums),
                                                  hkpConeLimitConstraintAtomClass_Members,
                                                  HK_COUNT_OF(hkpConeLimitConstraintAtomClass_Members),
                                                  &hkpConeLimitConstraintAtomClass_Defaults, nullptr, 0, 0);
constinit hkClass hkpAngFrictionConstraintAtomClass("hkpAngFrictionConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                                    0, nullptr, 0, hkpAngFrictionConstraintAtomClass_Members,
                                                    HK_COUNT_OF(hkpAngFrictionConstraintAtomClass_Members), nullptr,
                                                    nullptr, 0, 0);
constinit hkClass hkpAngMotorConstraintAtomClass("hkpAngMotorConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpAngMotorConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpAngMotorConstraintAtomClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkpRagdollMotorConstraintAtomClass("hkpRagdollMotorConstraintAtom", &hkpConstraintAtomClass, 0,
                                                     nullptr, 0, nullptr, 0, hkpRagdollMotorConstraintAtomClass_Members,
                                                     HK_COUNT_OF(hkpRagdollMotorConstraintAtomClass_Members), nullptr,
                                                     nullptr, 0, 0);
constinit hkClass hkpLinFrictionConstraintAtomClass("hkpLinFrictionConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                                    0, nullptr, 0, hkpLinFrictionConstraintAtomClass_Members,
                                                    HK_COUNT_OF(hkpLinFrictionConstraintAtomClass_Members), nullptr,
                                                    nullptr, 0, 0);
constinit hkClass hkpLinMotorConstraintAtomClass("hkpLinMotorConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpLinMotorConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpLinMotorConstraintAtomClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkpPulleyConstraintAtomClass("hkpPulleyConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                               nullptr, 0, hkpPulleyConstraintAtomClass_Members,
                                               HK_COUNT_OF(hkpPulleyConstraintAtomClass_Members), nullptr, nullptr, 0,
                                               0);
// Parent of the six modifier classes below and itself a child of the atom class. A reader of a
// concrete modifier therefore collects fields from three levels: the atom type, this wrapper
// block, then the modifier's own values.
constinit hkClass hkpModifierConstraintAtomClass("hkpModifierConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpModifierConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpModifierConstraintAtomClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkpSoftContactModifierConstraintAtomClass(
    "hkpSoftContactModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpSoftContactModifierConstraintAtomClass_Members, HK_COUNT_OF(hkpSoftContactModifierConstraintAtomClass_Members),
    nullptr, nullptr, 0, 0);
// The last argument is 1, while the center of mass changer, whose table has the same shape, passes
// 0. Take care not to carry the value over when copying one of these definitions.
constinit hkClass hkpMassChangerModifierConstraintAtomClass(
    "hkpMassChangerModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpMassChangerModifierConstraintAtomClass_Members, HK_COUNT_OF(hkpMassChangerModifierConstraintAtomClass_Members),
    nullptr, nullptr, 0, 1);
constinit hkClass hkpCenterOfMassChangerModifierConstraintAtomClass(
    "hkpCenterOfMassChangerModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpCenterOfMassChangerModifierConstraintAtomClass_Members,
    HK_COUNT_OF(hkpCenterOfMassChangerModifierConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
// This modifier adds no fields, so the member table is nullptr with a count of 0; C++ has no empty
// arrays to point at. What sets it apart from other modifiers is its name and its atom type.
constinit hkClass hkpViscousSurfaceModifierConstraintAtomClass("hkpViscousSurfaceModifierConstraintAtom",
                                                               &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr,
                                                               0, nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpMovingSurfaceModifierConstraintAtomClass(
    "hkpMovingSurfaceModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpMovingSurfaceModifierConstraintAtomClass_Members,
    HK_COUNT_OF(hkpMovingSurfaceModifierConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
// Also without rows of its own. The child it applies to is described by the inherited modifier
// fields.
constinit hkClass hkpIgnoreModifierConstraintAtomClass("hkpIgnoreModifierConstraintAtom",
                                                       &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
                                                       nullptr, 0, nullptr, nullptr, 0, 0);
// The constraint instance, breakable data and bridge atom tables above all point to this object
// for their constraint data. They see this base class, so the fields of a concrete kind of
// constraint have to be found through the description of that kind.
constinit hkClass hkpConstraintDataClass("hkpConstraintData", &hkReferencedObjectClass, 0, nullptr, 0,
                                         hkpConstraintDataEnums, HK_COUNT_OF(hkpConstraintDataEnums),
                                         hkpConstraintDataClass_Members, HK_COUNT_OF(hkpConstraintDataClass_Members),
                                         nullptr, nullptr, 0, 0);
// Describes the target of the motor pointers in the angular, linear and ragdoll motor atoms. Being
// a referenced object, a motor is stored apart from the atom that points to it.
constinit hkClass hkpConstraintMotorClass("hkpConstraintMotor", &hkReferencedObjectClass, 0, nullptr, 0,
                                          hkpConstraintMotorEnums, HK_COUNT_OF(hkpConstraintMotorEnums),
                                          hkpConstraintMotorClass_Members, HK_COUNT_OF(hkpConstraintMotorClass_Members),
                                          nullptr, nullptr, 0, 0);
// A plain struct without a parent, since it is embedded by value in the simple contact atom and
// has no object header of its own.
constinit hkClass hkpSimpleContactConstraintDataInfoClass("hkpSimpleContactConstraintDataInfo", nullptr, 0, nullptr, 0,
                                                          nullptr, 0, hkpSimpleContactConstraintDataInfoClass_Members,
                                                          HK_COUNT_OF(hkpSimpleContactConstraintDataInfoClass_Members),
                                                          nullptr, nullptr, 0, 0);

