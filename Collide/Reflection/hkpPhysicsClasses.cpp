/*
 * Defines the reflection records through which generic code can learn the names, parents, enums,
 * members and default values of a physics engine's shapes, bodies, motions and world. The tables
 * build on one another: enum items feed enum tables, enum tables and class records feed member
 * tables, and the hkClass objects at the end join them to a parent. Records built with sizeof and
 * HK_CATALOGUE_OFFSET take their layout from the C++ types, while the others carry size 0 and
 * offset 0 and so give names, types and flags but no layout. Records refer to one another by
 * address, sometimes in cycles, so a reader that follows these pointers must expect to meet a
 * record again. The tables are matched by position and count, so an edit to one often needs the
 * same edit in another.
 */
#include "Collide/Reflection/hkpPhysicsClasses.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/BroadPhase/hkpBroadPhaseHandle.h"
#include "Collide/Shape/Compound/Collection/hkpShapeCollection.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Collide/Shape/Convex/hkpConvexTransformShapeBase.h"
#include "Collide/Shape/HeightField/hkpHeightFieldShape.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"

#include <cstddef>

// Records of classes with virtual tables take their offsets from the compiler, which lays such classes out by
// the platform ABI just as the records describe them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {
// "hk.DataObjectType" of the members that embed or point to a motion: they are stored as hkpMotion.
hkDataObjectTypeAttribute hkpMotionDataObjectType = {"hkpMotion"};
// An attribute is a name plus a pair of pointers, one to the value and one to the class record
// that describes it. The two pointers must agree, because the class record is what tells a reader
// how to interpret the value.
const hkCustomAttributes::Attribute hkpMotionDataObjectTypeAttribute[] = {
    {"hk.DataObjectType", {&hkpMotionDataObjectType, &hkDataObjectTypeAttributeClass}}};
// The count is written by hand and has to equal the number of entries in the array it is given,
// here 1. Both hkpEntity's embedded motion and hkpMotion's savedMotion point to this one object,
// so a change to it alters how the two are described.
const hkCustomAttributes hkpMotionDataObjectTypeAttributes(hkpMotionDataObjectTypeAttribute, 1);
} // namespace

namespace {

// These values are what collectionType holds in its single byte. COLLECTION_MAX is one past the
// last real kind: kinds 0 to 3 precede it, so it is 4 and has to move up when a kind is added. The
// defaults for hkpShapeCollection store 3, which this table names COLLECTION_USER, so renumbering
// the entries would change the meaning of that default.
const hkClassEnumItem hkpShapeCollectionCollectionTypeEnumItems[] = {
    {0, "COLLECTION_LIST"}, {1, "COLLECTION_EXTENDED_MESH"}, {2, "COLLECTION_TRISAMPLED_HEIGHTFIELD"},
    {3, "COLLECTION_USER"}, {4, "COLLECTION_MAX"},
};
// The member table takes its enum from here by index, as &hkpShapeCollectionEnums[0], so a new
// enum belongs after this one. HK_COUNT_OF keeps the item count in step with the item array when
// rows are added.
const hkClassEnum hkpShapeCollectionEnums[] = {
    {"CollectionType", hkpShapeCollectionCollectionTypeEnumItems,
     HK_COUNT_OF(hkpShapeCollectionCollectionTypeEnumItems)},
};

// Value 0 means reject, and the two accepting results differ in whether the contact point was
// modified, so testing for nonzero separates accept from reject but does not show whether the
// point changed.
const hkClassEnumItem hkpConvexShapeWeldResultEnumItems[] = {
    {0, "WELD_RESULT_REJECT_CONTACT_POINT"},
    {1, "WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED"},
    {2, "WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED"},
};
// No row in hkpConvexShape's member table points to this enum. It is reached only through the
// class record, which publishes the names for code that looks them up there.
const hkClassEnum hkpConvexShapeEnums[] = {
    {"WeldResult", hkpConvexShapeWeldResultEnumItems, HK_COUNT_OF(hkpConvexShapeWeldResultEnumItems)},
};

// BVTREE_MAX is the count of the kinds before it, 3, and not a kind itself. The default stored for
// bvTreeType is 2, which is BVTREE_USER here, so a kind inserted before that entry would need the
// default changed as well.
const hkClassEnumItem hkpBvTreeShapeBvTreeTypeEnumItems[] = {
    {0, "BVTREE_MOPP"},
    {1, "BVTREE_TRISAMPLED_HEIGHTFIELD"},
    {2, "BVTREE_USER"},
    {3, "BVTREE_MAX"},
};
// The bvTreeType member refers to entry 0 of this array, which ties the position of the entry to
// the member table.
const hkClassEnum hkpBvTreeShapeEnums[] = {
    {"BvTreeType", hkpBvTreeShapeBvTreeTypeEnumItems, HK_COUNT_OF(hkpBvTreeShapeBvTreeTypeEnumItems)},
};

// ENABLE is 0, so a zeroed value of this enum asks for the checks; skipping them takes an explicit
// 1.
const hkClassEnumItem hkpWorldObjectMtChecksEnumItems[] = {
    {0, "MULTI_THREADING_CHECKS_ENABLE"},
    {1, "MULTI_THREADING_CHECKS_IGNORE"},
};
// BROAD_PHASE_INVALID is 0, so a zeroed value does not pass for an entity or a phantom.
// BROAD_PHASE_MAX_ID is the upper bound: a usable type lies from 1 to 3, strictly between the two.
const hkClassEnumItem hkpWorldObjectBroadPhaseTypeEnumItems[] = {
    {0, "BROAD_PHASE_INVALID"}, {1, "BROAD_PHASE_ENTITY"}, {2, "BROAD_PHASE_PHANTOM"},
    {3, "BROAD_PHASE_BORDER"},  {4, "BROAD_PHASE_MAX_ID"},
};
// Neither enum is referenced by a row of hkpWorldObject's member table, so their order carries no
// index dependency within these tables. They are listed so that the class record can offer their
// names.
const hkClassEnum hkpWorldObjectEnums[] = {
    {"MtChecks", hkpWorldObjectMtChecksEnumItems, HK_COUNT_OF(hkpWorldObjectMtChecksEnumItems)},
    {"BroadPhaseType", hkpWorldObjectBroadPhaseTypeEnumItems, HK_COUNT_OF(hkpWorldObjectBroadPhaseTypeEnumItems)},
};

// The values are bits that can be combined: 1 for added, 2 for process and 4 for removed.
// SPU_SEND_CONTACT_POINT_ADDED_OR_PROCESS is 1 | 2 = 3, which is why 3 follows 4 in the list. The
// rows are not in numeric order, so a lookup has to compare the stored value and must not use it
// as an index. A mask such as 1 | 4 = 5 has no name of its own.
const hkClassEnumItem hkpEntitySpuCollisionCallbackEventFilterEnumItems[] = {
    {0, "SPU_SEND_NONE"},
    {1, "SPU_SEND_CONTACT_POINT_ADDED"},
    {2, "SPU_SEND_CONTACT_POINT_PROCESS"},
    {4, "SPU_SEND_CONTACT_POINT_REMOVED"},
    {3, "SPU_SEND_CONTACT_POINT_ADDED_OR_PROCESS"},
};
// This enum is attached to hkpEntity, while the eventFilter member of
// hkpEntitySpuCollisionCallback is described as a plain TYPE_UINT8 with a null enum pointer. A
// generic reader therefore sees that filter as a number and finds no value names through the
// member.
const hkClassEnum hkpEntityEnums[] = {
    {"SpuCollisionCallbackEventFilter", hkpEntitySpuCollisionCallbackEventFilterEnumItems,
     HK_COUNT_OF(hkpEntitySpuCollisionCallbackEventFilterEnumItems)},
};

// RESPONSE_INVALID and RESPONSE_MAX_ID bracket the usable values 1 to 3. RESPONSE_NONE is 3, not
// 0, so a zeroed responseType reads as invalid and does not mean that no response is wanted.
const hkClassEnumItem hkpMaterialResponseTypeEnumItems[] = {
    {0, "RESPONSE_INVALID"}, {1, "RESPONSE_SIMPLE_CONTACT"}, {2, "RESPONSE_REPORTING"},
    {3, "RESPONSE_NONE"},    {4, "RESPONSE_MAX_ID"},
};
// Entry 0 is the enum that hkpMaterial's responseType row points to, so its position must not
// change unless that row does.
const hkClassEnum hkpMaterialEnums[] = {
    {"ResponseType", hkpMaterialResponseTypeEnumItems, HK_COUNT_OF(hkpMaterialResponseTypeEnumItems)},
};

// Real motion types run from 1 to 7. MOTION_INVALID at 0 catches a zeroed field, and MOTION_MAX_ID
// at 8 is the first number past the end. The type member stores the value in one unsigned byte, so
// any type added here has to stay below 256.
const hkClassEnumItem hkpMotionMotionTypeEnumItems[] = {
    {0, "MOTION_INVALID"},          {1, "MOTION_DYNAMIC"},   {2, "MOTION_SPHERE_INERTIA"},
    {3, "MOTION_BOX_INERTIA"},      {4, "MOTION_KEYFRAMED"}, {5, "MOTION_FIXED"},
    {6, "MOTION_THIN_BOX_INERTIA"}, {7, "MOTION_CHARACTER"}, {8, "MOTION_MAX_ID"},
};
// The type row of hkpMotion refers to this array by index 0. Only the enum's address is used
// there, so the names can grow without touching the member table.
const hkClassEnum hkpMotionEnums[] = {
    {"MotionType", hkpMotionMotionTypeEnumItems, HK_COUNT_OF(hkpMotionMotionTypeEnumItems)},
};

// The reasons are separate bits, so several can be held at once: a user request together with a
// modifier request is 1 | 4 = 5. There is no entry for 0, which is the value with no reason set,
// and a lookup by value has to cope with finding no name for it or for a combination.
const hkClassEnumItem hkpCollidableForceCollideOntoPpuReasonsEnumItems[] = {
    {1, "FORCE_PPU_USER_REQUEST"},
    {2, "FORCE_PPU_SHAPE_REQUEST"},
    {4, "FORCE_PPU_MODIFIER_REQUEST"},
};
// The forceCollideOntoPpu member is declared as a bare TYPE_UINT8 and does not link to this enum,
// so the bit names are available through the hkpCollidable record and not through the member row.
const hkClassEnum hkpCollidableEnums[] = {
    {"ForceCollideOntoPpuReasons", hkpCollidableForceCollideOntoPpuReasonsEnumItems,
     HK_COUNT_OF(hkpCollidableForceCollideOntoPpuReasonsEnumItems)},
};

// The default is 0, so a zeroed value of this enum selects FIND_CONTACTS_DEFAULT.
const hkClassEnumItem hkpSimulationFindContactsEnumItems[] = {
    {0, "FIND_CONTACTS_DEFAULT"},
    {1, "FIND_CONTACTS_EXTRA"},
};
// The first three values are independent bits and RESET_ALL is their union, 1 | 2 | 4 = 7. A new
// kind of reset would take bit 8, and RESET_ALL would then have to become 15 to go on covering
// them.
const hkClassEnumItem hkpSimulationResetCollisionInformationEnumItems[] = {
    {1, "RESET_TOI"},
    {2, "RESET_TIM"},
    {4, "RESET_AABB"},
    {7, "RESET_ALL"},
};
// The lastProcessingStep member stores one of these in a byte. INTEGRATE is 0, so a zeroed member
// cannot be told apart from one that was set after integration.
const hkClassEnumItem hkpSimulationLastProcessingStepEnumItems[] = {
    {0, "INTEGRATE"},
    {1, "COLLIDE"},
};
// Order matters here, because the lastProcessingStep row of hkpSimulation points to
// &hkpSimulationEnums[2]. Inserting an enum before LastProcessingStep would compile without
// complaint and leave that row pointing to the wrong set of names; new enums go at the end.
const hkClassEnum hkpSimulationEnums[] = {
    {"FindContacts", hkpSimulationFindContactsEnumItems, HK_COUNT_OF(hkpSimulationFindContactsEnumItems)},
    {"ResetCollisionInformation", hkpSimulationResetCollisionInformationEnumItems,
     HK_COUNT_OF(hkpSimulationResetCollisionInformationEnumItems)},
    {"LastProcessingStep", hkpSimulationLastProcessingStepEnumItems,
     HK_COUNT_OF(hkpSimulationLastProcessingStepEnumItems)},
};

// These are flags, with RR_MODE_ALL as the union 1 | 2 | 4 = 7. Recolliding has separate bits for
// the broad phase and the narrow phase, so recolliding in both without reintegrating is 2 | 4 = 6,
// a valid mask with no name in this table.
const hkClassEnumItem hkpWorldReintegrationRecollideModeEnumItems[] = {
    {1, "RR_MODE_REINTEGRATE"},
    {2, "RR_MODE_RECOLLIDE_BROADPHASE"},
    {4, "RR_MODE_RECOLLIDE_NARROWPHASE"},
    {7, "RR_MODE_ALL"},
};
// Enabled is 0 and disabled is 1, the reverse of a boolean "checking" flag, so a value of this
// enum must not be tested as though nonzero meant on.
const hkClassEnumItem hkpWorldMtAccessCheckingEnumItems[] = {
    {0, "MT_ACCESS_CHECKING_ENABLED"},
    {1, "MT_ACCESS_CHECKING_DISABLED"},
};
// The choice is between updating the entities' cached boxes and ignoring them during a broad phase
// shift; the zero value is the one that updates.
const hkClassEnumItem hkpWorldCachedAabbUpdateEnumItems[] = {
    {0, "SHIFT_BROADPHASE_UPDATE_ENTITY_AABBS"},
    {1, "SHIFT_BROADPHASE_IGNORE_ENTITY_AABBS"},
};
// None of hkpWorld's member rows points into this array, so the enums are exposed through the
// class record alone and can be reordered without breaking an index in these tables.
const hkClassEnum hkpWorldEnums[] = {
    {"ReintegrationRecollideMode", hkpWorldReintegrationRecollideModeEnumItems,
     HK_COUNT_OF(hkpWorldReintegrationRecollideModeEnumItems)},
    {"MtAccessChecking", hkpWorldMtAccessCheckingEnumItems, HK_COUNT_OF(hkpWorldMtAccessCheckingEnumItems)},
    {"CachedAabbUpdate", hkpWorldCachedAabbUpdateEnumItems, HK_COUNT_OF(hkpWorldCachedAabbUpdateEnumItems)},
};

// A row gives the name, class record, enum record, type, subtype, C array length (0 for a single
// value), flags and offset. The type row is an enum held in 32 bits with a null enum pointer, so
// its values have no names to look up, and SERIALIZE_IGNORED tells a serializer to leave it out.
// What marks the concrete kind of a shape in memory is therefore not found in stored data.
const hkClassMember hkpShapeClass_Members[] = {
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpShape, userData)},
    {"type", nullptr, nullptr, hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT32, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkpShape, type)},
};

// The order of these rows fixes the order of the slots in hkpShapeCollectionDefaults: slot 0
// belongs to disableWelding and slot 1 to collectionType. Adding, removing or moving a row
// requires the same change there, since nothing checks the two against each other.
const hkClassMember hkpShapeCollectionClass_Members[] = {
    {"disableWelding", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpShapeCollection, disableWelding)},
    {"collectionType", nullptr, &hkpShapeCollectionEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkpShapeCollection, collectionType)},
};

// Only the member that hkpConvexShape declares itself is listed. Inherited members such as
// userData come from the records up the parent chain, so a full listing has to walk the parents.
const hkClassMember hkpConvexShapeClass_Members[] = {
    {"radius", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpConvexShape, radius)},
};

// childShape is embedded, not pointed to: TYPE_STRUCT places a whole hkpSingleShapeContainer
// inside the object, and that container holds the pointer to the hkpShape. Reaching the child
// therefore takes two steps with the same name, childShape and then childShape. childShapeSize is
// excluded from serialization, so code that loads such an object cannot expect to find it in the
// data.
const hkClassMember hkpConvexTransformShapeBaseClass_Members[] = {
    {"childShape", &hkpSingleShapeContainerClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpConvexTransformShapeBase, childShape)},
    {"childShapeSize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkpConvexTransformShapeBase, childShapeSize)},
};

// TYPE_ENUM with subtype TYPE_UINT8 says that the value is an enum stored in one byte, so a reader
// must fetch one byte and not an int. The single row here matches the single slot in
// hkpBvTreeShapeDefaults.
const hkClassMember hkpBvTreeShapeClass_Members[] = {
    {"bvTreeType", nullptr, &hkpBvTreeShapeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkpBvTreeShape, bvTreeType)},
};

// For a TYPE_POINTER row, subtype TYPE_STRUCT together with a class record means a pointer to an
// object of that class. The record names the base hkpShape, so the actual object may be of a
// derived class, and a reader cannot take its size from this row.
const hkClassMember hkpSingleShapeContainerClass_Members[] = {
    {"childShape", &hkpShapeClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkpSingleShapeContainer, childShape)},
};

// The world and aiData pointers have subtype TYPE_VOID and are ignored by serialization, so a
// stored object carries no link back to its world. The multiThreadCheck row has no ignore flag
// here, while the row of the same name in hkpWorld does; the two must not be assumed to behave
// alike. properties is an array of embedded hkpProperty structs, so its elements lie in the array
// itself and are not reached through pointers.
hkClassMember hkpWorldObjectClass_Members[] = {
    {"world", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"collidable", &hkpLinkedCollidableClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"multiThreadCheck", &hkMultiThreadCheckClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0,
     0},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"properties", &hkpPropertyClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"aiData", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

// Describes a small array by its raw parts: an untyped data pointer and two 16-bit numbers. The
// element type is absent, so a reader cannot walk the contents from this record. The five rows
// that embed this class, in hkpEntity and hkpEntityExtendedListeners, are marked
// SERIALIZE_IGNORED, so the missing type does no harm when an entity is written by those flags.
hkClassMember hkpEntitySmallArraySerializeOverrideTypeClass_Members[] = {
    {"data", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"size", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"capacityAndFlags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The pointer and its capacity are dropped together by serialization, so a stored capacity cannot
// appear without the buffer it belongs to. The two filter bytes are kept, which means that the
// choice of events survives even though the receiver has to be attached again.
hkClassMember hkpEntitySpuCollisionCallbackClass_Members[] = {
    {"util", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"capacity", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"eventFilter", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"userFilter", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Both lists are ignored in serialization, and so is the extendedListeners pointer in hkpEntity
// that leads to this class. Listeners are run-time registrations and have to be added again to an
// entity that was loaded.
hkClassMember hkpEntityExtendedListenersClass_Members[] = {
    {"activationListeners", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"entityListeners", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
};

// The row order is shared with the offsets in hkpEntityDefaults, which has one slot for each of
// these 20 rows: damageMultiplier is row 2 and uid is row 13, counted from 0. Links to run-time
// state, such as the island, the constraints, the actions and the listeners, carry
// SERIALIZE_IGNORED, while material, motion and localFrame are kept. The motion row embeds the
// space for hkpMaxSizeMotion, and its attribute changes the type name under which it is stored.
hkClassMember hkpEntityClass_Members[] = {
    {"material", &hkpMaterialClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"limitContactImpulseUtil", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"damageMultiplier", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"breakableBody", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"solverData", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"storageIndex", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"processContactCallbackDelay", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"constraintsMaster", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"constraintsSlave", &hkpConstraintInstanceClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER,
     0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"constraintRuntime", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_UINT8, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"simulationIsland", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"autoRemoveLevel", nullptr, nullptr, hkClassMember::TYPE_INT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numUserDatasInContactPointProperties", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0,
     0, 0},
    {"uid", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"spuCollisionCallback", &hkpEntitySpuCollisionCallbackClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, 0, 0},
    {"extendedListeners", &hkpEntityExtendedListenersClass, nullptr, hkClassMember::TYPE_POINTER,
     hkClassMember::TYPE_STRUCT, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"motion", &hkpMaxSizeMotionClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0,
     &hkpMotionDataObjectTypeAttributes},
    {"collisionListeners", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"actions", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"localFrame", &hkLocalFrameClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// Both arrays hold pointers with no class record, so a reader can tell how many entries there are
// but not what they point to. They are left out of serialization, which leaves a hkpPhantom with
// nothing of its own to store beyond what hkpWorldObject describes.
hkClassMember hkpPhantomClass_Members[] = {
    {"overlapListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"phantomListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

// The value is described as 64 raw bits with no hint of what was put in them. Whoever reads a
// property must know from its key how to interpret the bits.
hkClassMember hkpPropertyValueClass_Members[] = {
    {"data", nullptr, nullptr, hkClassMember::TYPE_UINT64, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The padding is listed as a real member so that the two 32-bit fields fill 4 + 4 = 8 bytes ahead
// of the 64-bit value. Leaving it out would hide those four bytes from code that copies or writes
// the struct member by member.
hkClassMember hkpPropertyClass_Members[] = {
    {"key", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"alignmentPadding", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"value", &hkpPropertyValueClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// responseType is read as a signed byte, and the enum's values 0 to 4 fit in it. friction and
// restitution are full hkReal values with no range given here, so a reader of this record has no
// limits to check them against.
hkClassMember hkpMaterialClass_Members[] = {
    {"responseType", nullptr, &hkpMaterialEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"friction", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"restitution", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// An array length of 2 on the three deactivation rows means two values side by side: two frame
// counters, two reference positions and two packed orientations, which must be handled as parallel
// pairs. savedMotion points to a hkpMaxSizeMotion, a class that itself descends from hkpMotion, so
// the description is recursive and a null pointer is what ends the chain. gravityFactor is a
// half-precision float, so it has to be converted before it is used as a hkReal.
hkClassMember hkpMotionClass_Members[] = {
    {"type", nullptr, &hkpMotionEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"deactivationIntegrateCounter", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"deactivationNumInactiveFrames", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 2, 0, 0},
    {"motionState", &hkMotionStateClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"inertiaAndMassInv", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"linearVelocity", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angularVelocity", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"deactivationRefPosition", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 2, 0, 0},
    {"deactivationRefOrientation", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 2, 0, 0},
    {"savedMotion", &hkpMaxSizeMotionClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0,
     &hkpMotionDataObjectTypeAttributes},
    {"savedQualityTypeIndex", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"gravityFactor", nullptr, nullptr, hkClassMember::TYPE_HALF, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The entries are an array with subtype TYPE_VOID, so the record does not say how large an element
// is. The ignore flag matters here, because a generic writer could not step through the array.
hkClassMember hkpLinkedCollidableClass_Members[] = {
    {"collisionEntries", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

// The bounds come in two halves of equal size: three 32-bit values, three expansion bytes and one
// more byte make 12 + 3 + 1 = 16 bytes for the minimum, and the padding byte brings the maximum to
// the same 16. The child box and key pointers depend on the count and capacity beside them, and
// those four rows are ignored as a group. The boundingVolumeData row in hkpCollidable is itself
// ignored, so an entity's stored form omits the whole struct.
hkClassMember hkpCollidableBoundingVolumeDataClass_Members[] = {
    {"min", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 3, 0, 0},
    {"expansionMin", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 3, 0, 0},
    {"expansionShift", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"max", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 3, 0, 0},
    {"expansionMax", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 3, 0, 0},
    {"padding", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numChildShapeAabbs", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"capacityChildShapeAabbs", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"childShapeAabbs", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"childShapeKeys", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

// ownerOffset, shapeSizeOnSpu and the bounding volume are ignored, so they have to be established
// again after a load. broadPhaseHandle is kept as a struct, but its own table and that of its
// parent decide which parts of it are stored; the handle's id, for one, is not.
hkClassMember hkpCollidableClass_Members[] = {
    {"ownerOffset", nullptr, nullptr, hkClassMember::TYPE_INT8, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"forceCollideOntoPpu", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"shapeSizeOnSpu", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"broadPhaseHandle", &hkpTypedBroadPhaseHandleClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID,
     0, 0, 0},
    {"boundingVolumeData", &hkpCollidableBoundingVolumeDataClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"allowedPenetrationDepth", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// type and objectQualityType are plain signed bytes with null enum pointers, so no value names can
// be found from here. ownerOffset is ignored because it describes a position in memory, not a
// property of the object. collisionFilterInfo is kept, so collision filtering settings persist
// with the body.
const hkClassMember hkpTypedBroadPhaseHandleClass_Members[] = {
    {"type", nullptr, nullptr, hkClassMember::TYPE_INT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpTypedBroadPhaseHandle, type)},
    {"ownerOffset", nullptr, nullptr, hkClassMember::TYPE_INT8, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkpTypedBroadPhaseHandle, ownerOffset)},
    {"objectQualityType", nullptr, nullptr, hkClassMember::TYPE_INT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpTypedBroadPhaseHandle, objectQualityType)},
    {"collisionFilterInfo", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpTypedBroadPhaseHandle, collisionFilterInfo)},
};

// parent refers to the same class that this table describes, which works because only the record's
// address is needed. The chain of bodies is followed through that pointer until it is null. motion
// has no class record and is ignored, so it must be set again for an object that was loaded.
const hkClassMember hkpCdBodyClass_Members[] = {
    {"shape", &hkpShapeClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkpCdBody, shape)},
    {"shapeKey", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpCdBody, shapeKey)},
    {"motion", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkpCdBody, motion)},
    {"parent", &hkpCdBodyClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkpCdBody, parent)},
};

// world points to hkpWorld, and hkpWorld's simulation row points back, with neither row marked as
// ignored. Code that follows pointers through these records must remember the objects it has
// visited or it will loop. lastProcessingStep takes its names from the third entry of
// hkpSimulationEnums, so the index 2 has to follow any reordering there.
hkClassMember hkpSimulationClass_Members[] = {
    {"determinismCheckFrameCounter", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"world", &hkpWorldClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"lastProcessingStep", nullptr, &hkpSimulationEnums[2], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     0},
    {"currentTime", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"currentPsiTime", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"physicsDeltaTime", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"simulateUntilTime", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"frameMarkerPsiSnap", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"previousStepResult", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Flags are set row by row and cannot be inferred from a neighbour: pendingOperations is ignored
// but pendingOperationsCount is not, whereas pendingBodyOperationsCount is. A count that was kept
// therefore says nothing about whether its pointer is valid. Islands, broad phase objects, locks
// and listener lists are ignored, while phantoms are kept as an array of pointers to hkpPhantom.
// simulationType and contactPointGeneration are enums with no enum record, stored in 32 bits and
// in one signed byte. broadPhaseExtents is two vectors, not one.
hkClassMember hkpWorldClass_Members[] = {
    {"simulation", &hkpSimulationClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"gravity", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"fixedIsland", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"fixedRigidBody", &hkpRigidBodyClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"activeSimulationIslands", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"inactiveSimulationIslands", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"dirtySimulationIslands", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"maintenanceMgr", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"memoryWatchDog", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"broadPhase", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"kdTreeManager", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"autoUpdateKdTree", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"broadPhaseDispatcher", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"phantomBroadPhaseListener", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"entityEntityBroadPhaseListener", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"broadPhaseBorderListener", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"multithreadedSimulationJobData", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"collisionInput", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"collisionFilter", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"collisionDispatcher", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"convexListFilter", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"pendingOperations", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"pendingOperationsCount", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"pendingBodyOperationsCount", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"criticalOperationsLockCount", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"criticalOperationsLockCountForPhantoms", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0,
     0, 0},
    {"blockExecutingPendingOperations", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"criticalOperationsAllowed", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"pendingOperationQueues", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"pendingOperationQueueCount", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"multiThreadCheck", &hkMultiThreadCheckClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"processActionsInSingleThread", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"minDesiredIslandSize", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"modifyConstraintCriticalSection", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"isLocked", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"islandDirtyListCriticalSection", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"propertyMasterLock", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"wantSimulationIslands", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"snapCollisionToConvexEdgeThreshold", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     0},
    {"snapCollisionToConcaveEdgeThreshold", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     0},
    {"enableToiWeldRejection", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"wantDeactivation", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"shouldActivateOnRigidBodyTransformChange", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID,
     0, 0, 0},
    {"deactivationReferenceDistance", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"toiCollisionResponseRotateNormal", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxSectorsPerCollideTask", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxEntriesPerToiCollideTask", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"simulationType", nullptr, nullptr, hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT32, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"numToisTillAllowedPenetrationSimplifiedToi", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID,
     0, 0, 0},
    {"numToisTillAllowedPenetrationToi", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numToisTillAllowedPenetrationToiHigher", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0,
     0, 0},
    {"numToisTillAllowedPenetrationToiForced", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0,
     0, 0},
    {"lastEntityUid", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"lastIslandUid", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"lastConstraintUid", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"phantoms", &hkpPhantomClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"actionListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"entityListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"phantomListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"constraintListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"worldDeletionListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"islandActivationListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"worldPostSimulationListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"worldPostIntegrateListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"worldPostCollideListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"islandPostIntegrateListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"islandPostCollideListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"collisionListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"contactImpulseLimitBreachedListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER,
     0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"broadPhaseBorder", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"destructionWorld", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"broadPhaseExtents", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 2, 0, 0},
    {"broadPhaseNumMarkers", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"sizeOfToiEventQueue", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"broadPhaseQuerySize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"broadPhaseUpdateSize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contactPointGeneration", nullptr, nullptr, hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

// The id is ignored by serialization, so a handle that was loaded has no valid place in a broad
// phase until it is given one. The rule carries over to hkpTypedBroadPhaseHandle, which has this
// class as its parent.
const hkClassMember hkpBroadPhaseHandleClass_Members[] = {
    {"id", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED,
     HK_CATALOGUE_OFFSET(hkpBroadPhaseHandle, id)},
};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpShapeCollectionDefaults {
    // The length has to equal the number of rows in hkpShapeCollectionClass_Members, because the
    // slot number is the row number. It is written by hand and would not follow a new row.
    hkInt32 offsets[2];
    // One byte wide to match the TYPE_UINT8 subtype of the member. With a wider type, a copy of
    // one byte from here could pick up the wrong part of the value on a big-endian platform.
    hkUint8 collectionType;
};
// disableWelding has no default, hence -1 in slot 0. Slot 1 holds the distance from the start of
// this defaults struct, not from the start of a hkpShapeCollection: two 4-byte slots come first,
// so it is 8. The byte found there is 3, COLLECTION_USER.
const hkpShapeCollectionDefaults hkpShapeCollectionClass_Defaults = {
    {-1, offsetof(hkpShapeCollectionDefaults, collectionType)}, 3};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpBvTreeShapeDefaults {
    // A single slot for the single row of hkpBvTreeShapeClass_Members; a second member would need
    // a second slot even if it had no default.
    hkInt32 offsets[1];
    // Kept at the same one-byte width as the bvTreeType member, so that the value can be copied as
    // it stands.
    hkUint8 bvTreeType;
};
// The value follows one 4-byte slot, so the offset stored in slot 0 is 4, and the byte there is 2,
// BVTREE_USER.
const hkpBvTreeShapeDefaults hkpBvTreeShapeClass_Defaults = {{offsetof(hkpBvTreeShapeDefaults, bvTreeType)}, 2};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpEntityDefaults {
    // Twenty slots for the twenty rows of hkpEntityClass_Members. If a row were added and this
    // stayed at 20, a reader that goes by the member count would read past the slots into
    // damageMultiplier and take its bits for an offset.
    hkInt32 offsets[20];
    // Starts right after the slots, at 20 * 4 = 80 bytes, and has the member's own type, hkReal,
    // so that its bytes are usable without conversion.
    hkReal damageMultiplier;
    // Has the same 32-bit width as the uid member in the entity's table.
    hkUint32 uid;
};
// The position in the list selects the member, so the two offsets must stay in slots 2 and 13,
// where damageMultiplier and uid stand in the member table. Moving either by one would give the
// default to a neighbour, for example to breakableBody in slot 3. An entity without stored values
// gets a multiplier of 1, which leaves a damage value unscaled, and a uid with all 32 bits set. A
// missing -1 at the end would not be reported: C++ fills the slot with 0, which is a valid-looking
// offset and does not mean "no default".
const hkpEntityDefaults hkpEntityClass_Defaults = {{-1,
                                                    -1,
                                                    offsetof(hkpEntityDefaults, damageMultiplier),
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    offsetof(hkpEntityDefaults, uid),
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1,
                                                    -1},
                                                   1.0f,
                                                   0xFFFFFFFFu};

} // namespace

// The parent record is defined further down, which is allowed because constinit needs only its
// address and that is known before the program runs. The class adds no members, so its member list
// is null with count 0, and what it has to describe comes from hkpShape.
constinit hkClass hkpHeightFieldShapeClass("hkpHeightFieldShape", &hkpShapeClass, sizeof(hkpHeightFieldShape), nullptr,
                                           0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
// Root of the shape records: the other shape classes defined here lead to it through their parent
// pointers, and it leads on to hkReferencedObject. A member added to its table thus becomes part
// of the description of those shapes as well.
constinit hkClass hkpShapeClass("hkpShape", &hkReferencedObjectClass, sizeof(hkpShape), nullptr, 0, nullptr, 0,
                                hkpShapeClass_Members, HK_COUNT_OF(hkpShapeClass_Members), nullptr, nullptr, 0, 0);
// The interface count is 1 while the interface list is null, so code must test the list before
// using the count to index it. The defaults are passed as the address of a struct private to these
// tables, so its layout is understood only through its leading offsets and the member table given
// beside it.
constinit hkClass hkpShapeCollectionClass("hkpShapeCollection", &hkpShapeClass, sizeof(hkpShapeCollection), nullptr, 1,
                                          hkpShapeCollectionEnums, HK_COUNT_OF(hkpShapeCollectionEnums),
                                          hkpShapeCollectionClass_Members, HK_COUNT_OF(hkpShapeCollectionClass_Members),
                                          &hkpShapeCollectionClass_Defaults, nullptr, 0, 0);
// The parent is hkpSphereRepShape and not hkpShape directly, which gives the chain hkpConvexShape,
// hkpSphereRepShape, hkpShape, hkReferencedObject. The parent has to match the C++ base class,
// since member offsets count from the start of the full object.
constinit hkClass hkpConvexShapeClass("hkpConvexShape", &hkpSphereRepShapeClass, sizeof(hkpConvexShape), nullptr, 0,
                                      hkpConvexShapeEnums, HK_COUNT_OF(hkpConvexShapeEnums),
                                      hkpConvexShapeClass_Members, HK_COUNT_OF(hkpConvexShapeClass_Members), nullptr,
                                      nullptr, 0, 0);
// The size comes from sizeof, so it covers the inherited part and the embedded container as well
// as childShapeSize. There are no defaults, which the null defaults pointer expresses for the
// whole table at once.
constinit hkClass hkpConvexTransformShapeBaseClass("hkpConvexTransformShapeBase", &hkpConvexShapeClass,
                                                   sizeof(hkpConvexTransformShapeBase), nullptr, 0, nullptr, 0,
                                                   hkpConvexTransformShapeBaseClass_Members,
                                                   HK_COUNT_OF(hkpConvexTransformShapeBaseClass_Members), nullptr,
                                                   nullptr, 0, 0);
// Here a single default is supplied, so the defaults pointer is set. It must stay paired with the
// member table passed just before it, because the slots have no names of their own.
constinit hkClass hkpBvTreeShapeClass("hkpBvTreeShape", &hkpShapeClass, sizeof(hkpBvTreeShape), nullptr, 0,
                                      hkpBvTreeShapeEnums, HK_COUNT_OF(hkpBvTreeShapeEnums),
                                      hkpBvTreeShapeClass_Members, HK_COUNT_OF(hkpBvTreeShapeClass_Members),
                                      &hkpBvTreeShapeClass_Defaults, nullptr, 0, 0);
// Has no parent and no members, yet its size is not 0, because the C++ class has contents that are
// not described as members. As in hkpShapeCollection, a count of 1 is passed with a null interface
// list.
constinit hkClass hkpShapeContainerClass("hkpShapeContainer", nullptr, sizeof(hkpShapeContainer), nullptr, 1, nullptr,
                                         0, nullptr, 0, nullptr, nullptr, 0, 0);
// hkpShapeContainer is the parent, not hkpShape: the container is a part inside a shape and not a
// shape itself, so code that looks for shapes by walking the parents will not find it.
constinit hkClass hkpSingleShapeContainerClass("hkpSingleShapeContainer", &hkpShapeContainerClass,
                                               sizeof(hkpSingleShapeContainer), nullptr, 0, nullptr, 0,
                                               hkpSingleShapeContainerClass_Members,
                                               HK_COUNT_OF(hkpSingleShapeContainerClass_Members), nullptr, nullptr, 0,
                                               0);
// Adds nothing to hkpShape in this description, but it has to exist as a link: without it, a test
// of whether hkpConvexShape derives from hkpSphereRepShape would fail.
constinit hkClass hkpSphereRepShapeClass("hkpSphereRepShape", &hkpShapeClass, sizeof(hkpSphereRepShape), nullptr, 0,
                                         nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
// The size is 0, in line with the zero offsets in its member table, so this record must not be
// used to allocate or copy an object. The same holds for the records derived from it: hkpEntity,
// hkpPhantom and hkpRigidBody.
constinit hkClass hkpWorldObjectClass("hkpWorldObject", &hkReferencedObjectClass, 0, nullptr, 0, hkpWorldObjectEnums,
                                      HK_COUNT_OF(hkpWorldObjectEnums), hkpWorldObjectClass_Members,
                                      HK_COUNT_OF(hkpWorldObjectClass_Members), nullptr, nullptr, 0, 0);
// Has no parent, since it is a plain struct embedded in other objects and not reference counted
// through hkReferencedObject.
constinit hkClass
    hkpEntitySmallArraySerializeOverrideTypeClass("hkpEntitySmallArraySerializeOverrideType", nullptr, 0, nullptr, 0,
                                                  nullptr, 0, hkpEntitySmallArraySerializeOverrideTypeClass_Members,
                                                  HK_COUNT_OF(hkpEntitySmallArraySerializeOverrideTypeClass_Members),
                                                  nullptr, nullptr, 0, 0);
// A parentless helper record that hkpEntity embeds by value, so it is described as a separate
// class but has no life apart from its entity.
constinit hkClass hkpEntitySpuCollisionCallbackClass("hkpEntitySpuCollisionCallback", nullptr, 0, nullptr, 0, nullptr,
                                                     0, hkpEntitySpuCollisionCallbackClass_Members,
                                                     HK_COUNT_OF(hkpEntitySpuCollisionCallbackClass_Members), nullptr,
                                                     nullptr, 0, 0);
// Unlike the callback struct, this one is reached from hkpEntity through a pointer, so an entity
// may have none and a reader has to allow for null.
constinit hkClass hkpEntityExtendedListenersClass("hkpEntityExtendedListeners", nullptr, 0, nullptr, 0, nullptr, 0,
                                                  hkpEntityExtendedListenersClass_Members,
                                                  HK_COUNT_OF(hkpEntityExtendedListenersClass_Members), nullptr,
                                                  nullptr, 0, 0);
// The last argument is the version of the description and is 1 here, while most records have 0. It
// has to change together with the member layout if data written with an older description is to be
// recognised. The defaults cover only two of the members; the rest are marked -1.
constinit hkClass hkpEntityClass("hkpEntity", &hkpWorldObjectClass, 0, nullptr, 0, hkpEntityEnums,
                                 HK_COUNT_OF(hkpEntityEnums), hkpEntityClass_Members,
                                 HK_COUNT_OF(hkpEntityClass_Members), &hkpEntityClass_Defaults, nullptr, 0, 1);
// Shares the parent hkpWorldObject with hkpEntity, so the two have the collidable, name and
// properties in common and nothing from hkpEntity, such as a motion or a material.
constinit hkClass hkpPhantomClass("hkpPhantom", &hkpWorldObjectClass, 0, nullptr, 0, nullptr, 0,
                                  hkpPhantomClass_Members, HK_COUNT_OF(hkpPhantomClass_Members), nullptr, nullptr, 0,
                                  0);
// Kept as a class of its own so that hkpProperty can embed it as a struct; it has neither parent
// nor defaults.
constinit hkClass hkpPropertyValueClass("hkpPropertyValue", nullptr, 0, nullptr, 0, nullptr, 0,
                                        hkpPropertyValueClass_Members, HK_COUNT_OF(hkpPropertyValueClass_Members),
                                        nullptr, nullptr, 0, 0);
// Used as the element class of hkpWorldObject's properties array. An element's size is needed to
// step through such an array, and this record gives it as 0, so the step cannot be taken from
// here.
constinit hkClass hkpPropertyClass("hkpProperty", nullptr, 0, nullptr, 0, nullptr, 0, hkpPropertyClass_Members,
                                   HK_COUNT_OF(hkpPropertyClass_Members), nullptr, nullptr, 0, 0);
// Inserted between hkpMotion and hkpMaxSizeMotion with no members of its own, so the fields of a
// motion are found only by going up to hkpMotion.
constinit hkClass hkpKeyframedRigidMotionClass("hkpKeyframedRigidMotion", &hkpMotionClass, 0, nullptr, 0, nullptr, 0,
                                               nullptr, 0, nullptr, nullptr, 0, 0);
// Named by both the embedded motion of hkpEntity and the savedMotion pointer of hkpMotion. It
// declares no members, so what those rows describe is the content of hkpMotion two levels up.
constinit hkClass hkpMaxSizeMotionClass("hkpMaxSizeMotion", &hkpKeyframedRigidMotionClass, 0, nullptr, 0, nullptr, 0,
                                        nullptr, 0, nullptr, nullptr, 0, 0);
// Embedded by value in hkpEntity, so an entity always has a material and no null check applies.
// The enum table is passed as well as being linked from the responseType row.
constinit hkClass hkpMaterialClass("hkpMaterial", nullptr, 0, nullptr, 0, hkpMaterialEnums,
                                   HK_COUNT_OF(hkpMaterialEnums), hkpMaterialClass_Members,
                                   HK_COUNT_OF(hkpMaterialClass_Members), nullptr, nullptr, 0, 0);
// Carries version 3, the highest in these records. Since hkpKeyframedRigidMotion and
// hkpMaxSizeMotion have version 0 but inherit their fields from here, a change of layout shows in
// this record and not in theirs.
constinit hkClass hkpMotionClass("hkpMotion", &hkReferencedObjectClass, 0, nullptr, 0, hkpMotionEnums,
                                 HK_COUNT_OF(hkpMotionEnums), hkpMotionClass_Members,
                                 HK_COUNT_OF(hkpMotionClass_Members), nullptr, nullptr, 0, 3);
// The parent chain hkpLinkedCollidable, hkpCollidable, hkpCdBody has to be walked to its end to
// find the shape, because this record adds only the collision entries.
constinit hkClass hkpLinkedCollidableClass("hkpLinkedCollidable", &hkpCollidableClass, 0, nullptr, 0, nullptr, 0,
                                           hkpLinkedCollidableClass_Members,
                                           HK_COUNT_OF(hkpLinkedCollidableClass_Members), nullptr, nullptr, 0, 0);
// A parentless struct used by one row of hkpCollidable, to which it belongs by value.
constinit hkClass hkpCollidableBoundingVolumeDataClass("hkpCollidableBoundingVolumeData", nullptr, 0, nullptr, 0,
                                                       nullptr, 0, hkpCollidableBoundingVolumeDataClass_Members,
                                                       HK_COUNT_OF(hkpCollidableBoundingVolumeDataClass_Members),
                                                       nullptr, nullptr, 0, 0);
// The parent hkpCdBody has a real size and real offsets while this record has 0 for its own, so
// layout information must be judged record by record and not once for a whole chain.
constinit hkClass hkpCollidableClass("hkpCollidable", &hkpCdBodyClass, 0, nullptr, 0, hkpCollidableEnums,
                                     HK_COUNT_OF(hkpCollidableEnums), hkpCollidableClass_Members,
                                     HK_COUNT_OF(hkpCollidableClass_Members), nullptr, nullptr, 0, 0);
// The size and offsets come from the compiler, so they follow the C++ class when it changes. A
// member that is added to the class still has to be added to the table by hand to become visible.
constinit hkClass hkpTypedBroadPhaseHandleClass("hkpTypedBroadPhaseHandle", &hkpBroadPhaseHandleClass,
                                                sizeof(hkpTypedBroadPhaseHandle), nullptr, 0, nullptr, 0,
                                                hkpTypedBroadPhaseHandleClass_Members,
                                                HK_COUNT_OF(hkpTypedBroadPhaseHandleClass_Members), nullptr, nullptr, 0,
                                                0);
// Has no parent, so the walk up from an entity's collidable ends here and does not reach
// hkReferencedObject.
constinit hkClass hkpCdBodyClass("hkpCdBody", nullptr, sizeof(hkpCdBody), nullptr, 0, nullptr, 0,
                                 hkpCdBodyClass_Members, HK_COUNT_OF(hkpCdBodyClass_Members), nullptr, nullptr, 0, 0);
// The argument before the version is 1 here and in hkpWorld, and 0 in the other records. It must
// be carried over if the record is rewritten, since the rest of the arguments do not imply it.
constinit hkClass hkpSimulationClass("hkpSimulation", &hkReferencedObjectClass, 0, nullptr, 0, hkpSimulationEnums,
                                     HK_COUNT_OF(hkpSimulationEnums), hkpSimulationClass_Members,
                                     HK_COUNT_OF(hkpSimulationClass_Members), nullptr, nullptr, 1, 0);
// Refers to its member table, which in turn names the records for simulation, rigid bodies and
// phantoms. Their definition order does not matter, since each reference is an address fixed
// before dynamic initialization starts.
constinit hkClass hkpWorldClass("hkpWorld", &hkReferencedObjectClass, 0, nullptr, 0, hkpWorldEnums,
                                HK_COUNT_OF(hkpWorldEnums), hkpWorldClass_Members, HK_COUNT_OF(hkpWorldClass_Members),
                                nullptr, nullptr, 1, 0);
// Adds no members to hkpEntity, but it is a type of its own: hkpWorld's fixedRigidBody row names
// it, so a reader can tell a rigid body from another kind of entity.
constinit hkClass hkpRigidBodyClass("hkpRigidBody", &hkpEntityClass, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                    nullptr, 0, 0);
// Base of hkpTypedBroadPhaseHandle, with the single ignored id. Its size is a true sizeof, so the
// derived record's offsets, which count from the start of the whole object, already include this
// part.
constinit hkClass hkpBroadPhaseHandleClass("hkpBroadPhaseHandle", nullptr, sizeof(hkpBroadPhaseHandle), nullptr, 0,
                                           nullptr, 0, hkpBroadPhaseHandleClass_Members,
                                           HK_COUNT_OF(hkpBroadPhaseHandleClass_Members), nullptr, nullptr, 0, 0);

#pragma GCC diagnostic pop
