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
const hkCustomAttributes::Attribute hkpMotionDataObjectTypeAttribute[] = {
    {"hk.DataObjectType", {&hkpMotionDataObjectType, &hkDataObjectTypeAttributeClass}}};
const hkCustomAttributes hkpMotionDataObjectTypeAttributes(hkpMotionDataObjectTypeAttribute, 1);
} // namespace

namespace {

const hkClassEnumItem hkpShapeCollectionCollectionTypeEnumItems[] = {
    {0, "COLLECTION_LIST"}, {1, "COLLECTION_EXTENDED_MESH"}, {2, "COLLECTION_TRISAMPLED_HEIGHTFIELD"},
    {3, "COLLECTION_USER"}, {4, "COLLECTION_MAX"},
};
const hkClassEnum hkpShapeCollectionEnums[] = {
    {"CollectionType", hkpShapeCollectionCollectionTypeEnumItems,
     HK_COUNT_OF(hkpShapeCollectionCollectionTypeEnumItems)},
};

const hkClassEnumItem hkpConvexShapeWeldResultEnumItems[] = {
    {0, "WELD_RESULT_REJECT_CONTACT_POINT"},
    {1, "WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED"},
    {2, "WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED"},
};
const hkClassEnum hkpConvexShapeEnums[] = {
    {"WeldResult", hkpConvexShapeWeldResultEnumItems, HK_COUNT_OF(hkpConvexShapeWeldResultEnumItems)},
};

const hkClassEnumItem hkpBvTreeShapeBvTreeTypeEnumItems[] = {
    {0, "BVTREE_MOPP"},
    {1, "BVTREE_TRISAMPLED_HEIGHTFIELD"},
    {2, "BVTREE_USER"},
    {3, "BVTREE_MAX"},
};
const hkClassEnum hkpBvTreeShapeEnums[] = {
    {"BvTreeType", hkpBvTreeShapeBvTreeTypeEnumItems, HK_COUNT_OF(hkpBvTreeShapeBvTreeTypeEnumItems)},
};

const hkClassEnumItem hkpWorldObjectMtChecksEnumItems[] = {
    {0, "MULTI_THREADING_CHECKS_ENABLE"},
    {1, "MULTI_THREADING_CHECKS_IGNORE"},
};
const hkClassEnumItem hkpWorldObjectBroadPhaseTypeEnumItems[] = {
    {0, "BROAD_PHASE_INVALID"}, {1, "BROAD_PHASE_ENTITY"}, {2, "BROAD_PHASE_PHANTOM"},
    {3, "BROAD_PHASE_BORDER"},  {4, "BROAD_PHASE_MAX_ID"},
};
const hkClassEnum hkpWorldObjectEnums[] = {
    {"MtChecks", hkpWorldObjectMtChecksEnumItems, HK_COUNT_OF(hkpWorldObjectMtChecksEnumItems)},
    {"BroadPhaseType", hkpWorldObjectBroadPhaseTypeEnumItems, HK_COUNT_OF(hkpWorldObjectBroadPhaseTypeEnumItems)},
};

const hkClassEnumItem hkpEntitySpuCollisionCallbackEventFilterEnumItems[] = {
    {0, "SPU_SEND_NONE"},
    {1, "SPU_SEND_CONTACT_POINT_ADDED"},
    {2, "SPU_SEND_CONTACT_POINT_PROCESS"},
    {4, "SPU_SEND_CONTACT_POINT_REMOVED"},
    {3, "SPU_SEND_CONTACT_POINT_ADDED_OR_PROCESS"},
};
const hkClassEnum hkpEntityEnums[] = {
    {"SpuCollisionCallbackEventFilter", hkpEntitySpuCollisionCallbackEventFilterEnumItems,
     HK_COUNT_OF(hkpEntitySpuCollisionCallbackEventFilterEnumItems)},
};

const hkClassEnumItem hkpConstraintInstanceConstraintPriorityEnumItems[] = {
    {0, "PRIORITY_INVALID"}, {1, "PRIORITY_PSI"},        {2, "PRIORITY_SIMPLIFIED_TOI_UNUSED"},
    {3, "PRIORITY_TOI"},     {4, "PRIORITY_TOI_HIGHER"}, {5, "PRIORITY_TOI_FORCED"},
};
const hkClassEnumItem hkpConstraintInstanceInstanceTypeEnumItems[] = {
    {0, "TYPE_NORMAL"},
    {1, "TYPE_CHAIN"},
};
const hkClassEnumItem hkpConstraintInstanceAddReferencesEnumItems[] = {
    {0, "DO_NOT_ADD_REFERENCES"},
    {1, "DO_ADD_REFERENCES"},
};
const hkClassEnumItem hkpConstraintInstanceCloningModeEnumItems[] = {
    {0, "CLONE_INSTANCES_ONLY"},
    {1, "CLONE_DATAS_WITH_MOTORS"},
};
const hkClassEnumItem hkpConstraintInstanceOnDestructionRemapInfoEnumItems[] = {
    {0, "ON_DESTRUCTION_REMAP"},
    {1, "ON_DESTRUCTION_REMOVE"},
    {2, "ON_DESTRUCTION_RESET_REMOVE"},
};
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

const hkClassEnumItem hkpMaterialResponseTypeEnumItems[] = {
    {0, "RESPONSE_INVALID"}, {1, "RESPONSE_SIMPLE_CONTACT"}, {2, "RESPONSE_REPORTING"},
    {3, "RESPONSE_NONE"},    {4, "RESPONSE_MAX_ID"},
};
const hkClassEnum hkpMaterialEnums[] = {
    {"ResponseType", hkpMaterialResponseTypeEnumItems, HK_COUNT_OF(hkpMaterialResponseTypeEnumItems)},
};

const hkClassEnumItem hkpMotionMotionTypeEnumItems[] = {
    {0, "MOTION_INVALID"},          {1, "MOTION_DYNAMIC"},   {2, "MOTION_SPHERE_INERTIA"},
    {3, "MOTION_BOX_INERTIA"},      {4, "MOTION_KEYFRAMED"}, {5, "MOTION_FIXED"},
    {6, "MOTION_THIN_BOX_INERTIA"}, {7, "MOTION_CHARACTER"}, {8, "MOTION_MAX_ID"},
};
const hkClassEnum hkpMotionEnums[] = {
    {"MotionType", hkpMotionMotionTypeEnumItems, HK_COUNT_OF(hkpMotionMotionTypeEnumItems)},
};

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
const hkClassEnumItem hkpConstraintAtomCallbackRequestEnumItems[] = {
    {0, "CALLBACK_REQUEST_NONE"},
    {1, "CALLBACK_REQUEST_NEW_CONTACT_POINT"},
    {2, "CALLBACK_REQUEST_SETUP_PPU_ONLY"},
    {4, "CALLBACK_REQUEST_SETUP_CALLBACK"},
};
const hkClassEnum hkpConstraintAtomEnums[] = {
    {"AtomType", hkpConstraintAtomAtomTypeEnumItems, HK_COUNT_OF(hkpConstraintAtomAtomTypeEnumItems)},
    {"CallbackRequest", hkpConstraintAtomCallbackRequestEnumItems,
     HK_COUNT_OF(hkpConstraintAtomCallbackRequestEnumItems)},
};

const hkClassEnumItem hkpConeLimitConstraintAtomMeasurementModeEnumItems[] = {
    {0, "ZERO_WHEN_VECTORS_ALIGNED"},
    {1, "ZERO_WHEN_VECTORS_PERPENDICULAR"},
};
const hkClassEnum hkpConeLimitConstraintAtomEnums[] = {
    {"MeasurementMode", hkpConeLimitConstraintAtomMeasurementModeEnumItems,
     HK_COUNT_OF(hkpConeLimitConstraintAtomMeasurementModeEnumItems)},
};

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
const hkClassEnum hkpConstraintDataEnums[] = {
    {"ConstraintType", hkpConstraintDataConstraintTypeEnumItems, HK_COUNT_OF(hkpConstraintDataConstraintTypeEnumItems)},
};

const hkClassEnumItem hkpConstraintMotorMotorTypeEnumItems[] = {
    {0, "TYPE_INVALID"},       {1, "TYPE_POSITION"}, {2, "TYPE_VELOCITY"},
    {3, "TYPE_SPRING_DAMPER"}, {4, "TYPE_CALLBACK"}, {5, "TYPE_MAX"},
};
const hkClassEnum hkpConstraintMotorEnums[] = {
    {"MotorType", hkpConstraintMotorMotorTypeEnumItems, HK_COUNT_OF(hkpConstraintMotorMotorTypeEnumItems)},
};

const hkClassEnumItem hkpCollidableForceCollideOntoPpuReasonsEnumItems[] = {
    {1, "FORCE_PPU_USER_REQUEST"},
    {2, "FORCE_PPU_SHAPE_REQUEST"},
    {4, "FORCE_PPU_MODIFIER_REQUEST"},
};
const hkClassEnum hkpCollidableEnums[] = {
    {"ForceCollideOntoPpuReasons", hkpCollidableForceCollideOntoPpuReasonsEnumItems,
     HK_COUNT_OF(hkpCollidableForceCollideOntoPpuReasonsEnumItems)},
};

const hkClassEnumItem hkpSimulationFindContactsEnumItems[] = {
    {0, "FIND_CONTACTS_DEFAULT"},
    {1, "FIND_CONTACTS_EXTRA"},
};
const hkClassEnumItem hkpSimulationResetCollisionInformationEnumItems[] = {
    {1, "RESET_TOI"},
    {2, "RESET_TIM"},
    {4, "RESET_AABB"},
    {7, "RESET_ALL"},
};
const hkClassEnumItem hkpSimulationLastProcessingStepEnumItems[] = {
    {0, "INTEGRATE"},
    {1, "COLLIDE"},
};
const hkClassEnum hkpSimulationEnums[] = {
    {"FindContacts", hkpSimulationFindContactsEnumItems, HK_COUNT_OF(hkpSimulationFindContactsEnumItems)},
    {"ResetCollisionInformation", hkpSimulationResetCollisionInformationEnumItems,
     HK_COUNT_OF(hkpSimulationResetCollisionInformationEnumItems)},
    {"LastProcessingStep", hkpSimulationLastProcessingStepEnumItems,
     HK_COUNT_OF(hkpSimulationLastProcessingStepEnumItems)},
};

const hkClassEnumItem hkpWorldReintegrationRecollideModeEnumItems[] = {
    {1, "RR_MODE_REINTEGRATE"},
    {2, "RR_MODE_RECOLLIDE_BROADPHASE"},
    {4, "RR_MODE_RECOLLIDE_NARROWPHASE"},
    {7, "RR_MODE_ALL"},
};
const hkClassEnumItem hkpWorldMtAccessCheckingEnumItems[] = {
    {0, "MT_ACCESS_CHECKING_ENABLED"},
    {1, "MT_ACCESS_CHECKING_DISABLED"},
};
const hkClassEnumItem hkpWorldCachedAabbUpdateEnumItems[] = {
    {0, "SHIFT_BROADPHASE_UPDATE_ENTITY_AABBS"},
    {1, "SHIFT_BROADPHASE_IGNORE_ENTITY_AABBS"},
};
const hkClassEnum hkpWorldEnums[] = {
    {"ReintegrationRecollideMode", hkpWorldReintegrationRecollideModeEnumItems,
     HK_COUNT_OF(hkpWorldReintegrationRecollideModeEnumItems)},
    {"MtAccessChecking", hkpWorldMtAccessCheckingEnumItems, HK_COUNT_OF(hkpWorldMtAccessCheckingEnumItems)},
    {"CachedAabbUpdate", hkpWorldCachedAabbUpdateEnumItems, HK_COUNT_OF(hkpWorldCachedAabbUpdateEnumItems)},
};

const hkClassMember hkpShapeClass_Members[] = {
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpShape, userData)},
    {"type", nullptr, nullptr, hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT32, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkpShape, type)},
};

const hkClassMember hkpShapeCollectionClass_Members[] = {
    {"disableWelding", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpShapeCollection, disableWelding)},
    {"collectionType", nullptr, &hkpShapeCollectionEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkpShapeCollection, collectionType)},
};

const hkClassMember hkpConvexShapeClass_Members[] = {
    {"radius", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpConvexShape, radius)},
};

const hkClassMember hkpConvexTransformShapeBaseClass_Members[] = {
    {"childShape", &hkpSingleShapeContainerClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkpConvexTransformShapeBase, childShape)},
    {"childShapeSize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkpConvexTransformShapeBase, childShapeSize)},
};

const hkClassMember hkpBvTreeShapeClass_Members[] = {
    {"bvTreeType", nullptr, &hkpBvTreeShapeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkpBvTreeShape, bvTreeType)},
};

const hkClassMember hkpSingleShapeContainerClass_Members[] = {
    {"childShape", &hkpShapeClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkpSingleShapeContainer, childShape)},
};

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

hkClassMember hkpEntitySmallArraySerializeOverrideTypeClass_Members[] = {
    {"data", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"size", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"capacityAndFlags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpEntitySpuCollisionCallbackClass_Members[] = {
    {"util", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"capacity", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"eventFilter", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"userFilter", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpEntityExtendedListenersClass_Members[] = {
    {"activationListeners", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
    {"entityListeners", &hkpEntitySmallArraySerializeOverrideTypeClass, nullptr, hkClassMember::TYPE_STRUCT,
     hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED, 0},
};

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

hkClassMember hkpPhantomClass_Members[] = {
    {"overlapListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"phantomListeners", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

hkClassMember hkpPropertyValueClass_Members[] = {
    {"data", nullptr, nullptr, hkClassMember::TYPE_UINT64, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpPropertyClass_Members[] = {
    {"key", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"alignmentPadding", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"value", &hkpPropertyValueClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpConstraintInstanceSmallArraySerializeOverrideTypeClass_Members[] = {
    {"data", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"size", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"capacityAndFlags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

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

hkClassMember hkpMaterialClass_Members[] = {
    {"responseType", nullptr, &hkpMaterialEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"friction", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"restitution", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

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

hkClassMember hkpConstraintAtomClass_Members[] = {
    {"type", nullptr, &hkpConstraintAtomEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT16, 0, 0, 0},
};

hkClassMember hkpBridgeConstraintAtomClass_Members[] = {
    {"buildJacobianFunc", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
    {"constraintData", &hkpConstraintDataClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
};

hkClassMember hkpBridgeAtomsClass_Members[] = {
    {"bridgeAtom", &hkpBridgeConstraintAtomClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0,
     0},
};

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

hkClassMember hkpBallSocketConstraintAtomClass_Members[] = {
    {"bodiesToNotify", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"stabilizationFactor", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxImpulse", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpStiffSpringConstraintAtomClass_Members[] = {
    {"length", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpSetLocalTransformsConstraintAtomClass_Members[] = {
    {"transformA", nullptr, nullptr, hkClassMember::TYPE_TRANSFORM, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"transformB", nullptr, nullptr, hkClassMember::TYPE_TRANSFORM, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpSetLocalTranslationsConstraintAtomClass_Members[] = {
    {"translationA", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"translationB", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpSetLocalRotationsConstraintAtomClass_Members[] = {
    {"rotationA", nullptr, nullptr, hkClassMember::TYPE_ROTATION, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"rotationB", nullptr, nullptr, hkClassMember::TYPE_ROTATION, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpOverwritePivotConstraintAtomClass_Members[] = {
    {"copyToPivotBFromPivotA", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpLinConstraintAtomClass_Members[] = {
    {"axisIndex", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpLinSoftConstraintAtomClass_Members[] = {
    {"axisIndex", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"tau", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"damping", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpLinLimitConstraintAtomClass_Members[] = {
    {"axisIndex", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"min", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"max", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkp2dAngConstraintAtomClass_Members[] = {
    {"freeRotationAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpAngConstraintAtomClass_Members[] = {
    {"firstConstrainedAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numConstrainedAxes", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpAngLimitConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"limitAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"minAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angularLimitsTauFactor", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpTwistLimitConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"twistAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"refAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"minAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAngle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angularLimitsTauFactor", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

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

hkClassMember hkpAngFrictionConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"firstFrictionAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numFrictionAxes", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxFrictionTorque", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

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

hkClassMember hkpRagdollMotorConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"initializedOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"previousTargetAnglesOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"target_bRca", nullptr, nullptr, hkClassMember::TYPE_MATRIX3, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motors", &hkpConstraintMotorClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 3, 0, 0},
};

hkClassMember hkpLinFrictionConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"frictionAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxFrictionForce", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpLinMotorConstraintAtomClass_Members[] = {
    {"isEnabled", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motorAxis", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"initializedOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"previousTargetPositionOffset", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"targetPosition", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"motor", &hkpConstraintMotorClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

hkClassMember hkpPulleyConstraintAtomClass_Members[] = {
    {"fixedPivotAinWorld", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"fixedPivotBinWorld", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"ropeLength", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"leverageOnBodyB", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpModifierConstraintAtomClass_Members[] = {
    {"modifierAtomSize", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::ALIGN_16, 0},
    {"childSize", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"child", &hkpConstraintAtomClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"pad", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 2, 0, 0},
};

hkClassMember hkpSoftContactModifierConstraintAtomClass_Members[] = {
    {"tau", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxAcceleration", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpMassChangerModifierConstraintAtomClass_Members[] = {
    {"factorA", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"factorB", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpCenterOfMassChangerModifierConstraintAtomClass_Members[] = {
    {"displacementA", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"displacementB", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpMovingSurfaceModifierConstraintAtomClass_Members[] = {
    {"velocity", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpConstraintDataClass_Members[] = {
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkpConstraintMotorClass_Members[] = {
    {"type", nullptr, &hkpConstraintMotorEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

hkClassMember hkpSimpleContactConstraintDataInfoClass_Members[] = {
    {"flags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, hkClassMember::ALIGN_16, 0},
    {"index", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"data", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 7, 0, 0},
};

hkClassMember hkpLinkedCollidableClass_Members[] = {
    {"collisionEntries", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, 0},
};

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

const hkClassMember hkpBroadPhaseHandleClass_Members[] = {
    {"id", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, hkClassMember::SERIALIZE_IGNORED,
     HK_CATALOGUE_OFFSET(hkpBroadPhaseHandle, id)},
};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpShapeCollectionDefaults {
    hkInt32 offsets[2];
    hkUint8 collectionType;
};
const hkpShapeCollectionDefaults hkpShapeCollectionClass_Defaults = {
    {-1, offsetof(hkpShapeCollectionDefaults, collectionType)}, 3};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpBvTreeShapeDefaults {
    hkInt32 offsets[1];
    hkUint8 bvTreeType;
};
const hkpBvTreeShapeDefaults hkpBvTreeShapeClass_Defaults = {{offsetof(hkpBvTreeShapeDefaults, bvTreeType)}, 2};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpEntityDefaults {
    hkInt32 offsets[20];
    hkReal damageMultiplier;
    hkUint32 uid;
};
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

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpBallSocketConstraintAtomDefaults {
    hkInt32 offsets[3];
    hkUint8 stabilizationFactor;
    hkReal maxImpulse;
};
hkpBallSocketConstraintAtomDefaults hkpBallSocketConstraintAtomClass_Defaults = {
    {-1, offsetof(hkpBallSocketConstraintAtomDefaults, stabilizationFactor),
     offsetof(hkpBallSocketConstraintAtomDefaults, maxImpulse)},
    0,
    0.0f};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpAngLimitConstraintAtomDefaults {
    hkInt32 offsets[5];
    hkReal angularLimitsTauFactor;
};
const hkpAngLimitConstraintAtomDefaults hkpAngLimitConstraintAtomClass_Defaults = {
    {-1, -1, -1, -1, offsetof(hkpAngLimitConstraintAtomDefaults, angularLimitsTauFactor)}, 1.0f};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpTwistLimitConstraintAtomDefaults {
    hkInt32 offsets[6];
    hkReal angularLimitsTauFactor;
};
const hkpTwistLimitConstraintAtomDefaults hkpTwistLimitConstraintAtomClass_Defaults = {
    {-1, -1, -1, -1, -1, offsetof(hkpTwistLimitConstraintAtomDefaults, angularLimitsTauFactor)}, 1.0f};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkpConeLimitConstraintAtomDefaults {
    hkInt32 offsets[8];
    hkUint8 memOffsetToAngleOffset;
    hkReal angularLimitsTauFactor;
};
const hkpConeLimitConstraintAtomDefaults hkpConeLimitConstraintAtomClass_Defaults = {
    {-1, -1, -1, -1, offsetof(hkpConeLimitConstraintAtomDefaults, memOffsetToAngleOffset), -1, -1,
     offsetof(hkpConeLimitConstraintAtomDefaults, angularLimitsTauFactor)},
    1,
    1.0f};

} // namespace

constinit hkClass hkpHeightFieldShapeClass("hkpHeightFieldShape", &hkpShapeClass, sizeof(hkpHeightFieldShape), nullptr,
                                           0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpShapeClass("hkpShape", &hkReferencedObjectClass, sizeof(hkpShape), nullptr, 0, nullptr, 0,
                                hkpShapeClass_Members, HK_COUNT_OF(hkpShapeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpShapeCollectionClass("hkpShapeCollection", &hkpShapeClass, sizeof(hkpShapeCollection), nullptr, 1,
                                          hkpShapeCollectionEnums, HK_COUNT_OF(hkpShapeCollectionEnums),
                                          hkpShapeCollectionClass_Members, HK_COUNT_OF(hkpShapeCollectionClass_Members),
                                          &hkpShapeCollectionClass_Defaults, nullptr, 0, 0);
constinit hkClass hkpConvexShapeClass("hkpConvexShape", &hkpSphereRepShapeClass, sizeof(hkpConvexShape), nullptr, 0,
                                      hkpConvexShapeEnums, HK_COUNT_OF(hkpConvexShapeEnums),
                                      hkpConvexShapeClass_Members, HK_COUNT_OF(hkpConvexShapeClass_Members), nullptr,
                                      nullptr, 0, 0);
constinit hkClass hkpConvexTransformShapeBaseClass("hkpConvexTransformShapeBase", &hkpConvexShapeClass,
                                                   sizeof(hkpConvexTransformShapeBase), nullptr, 0, nullptr, 0,
                                                   hkpConvexTransformShapeBaseClass_Members,
                                                   HK_COUNT_OF(hkpConvexTransformShapeBaseClass_Members), nullptr,
                                                   nullptr, 0, 0);
constinit hkClass hkpBvTreeShapeClass("hkpBvTreeShape", &hkpShapeClass, sizeof(hkpBvTreeShape), nullptr, 0,
                                      hkpBvTreeShapeEnums, HK_COUNT_OF(hkpBvTreeShapeEnums),
                                      hkpBvTreeShapeClass_Members, HK_COUNT_OF(hkpBvTreeShapeClass_Members),
                                      &hkpBvTreeShapeClass_Defaults, nullptr, 0, 0);
constinit hkClass hkpShapeContainerClass("hkpShapeContainer", nullptr, sizeof(hkpShapeContainer), nullptr, 1, nullptr,
                                         0, nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpSingleShapeContainerClass("hkpSingleShapeContainer", &hkpShapeContainerClass,
                                               sizeof(hkpSingleShapeContainer), nullptr, 0, nullptr, 0,
                                               hkpSingleShapeContainerClass_Members,
                                               HK_COUNT_OF(hkpSingleShapeContainerClass_Members), nullptr, nullptr, 0,
                                               0);
constinit hkClass hkpSphereRepShapeClass("hkpSphereRepShape", &hkpShapeClass, sizeof(hkpSphereRepShape), nullptr, 0,
                                         nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpWorldObjectClass("hkpWorldObject", &hkReferencedObjectClass, 0, nullptr, 0, hkpWorldObjectEnums,
                                      HK_COUNT_OF(hkpWorldObjectEnums), hkpWorldObjectClass_Members,
                                      HK_COUNT_OF(hkpWorldObjectClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass
    hkpEntitySmallArraySerializeOverrideTypeClass("hkpEntitySmallArraySerializeOverrideType", nullptr, 0, nullptr, 0,
                                                  nullptr, 0, hkpEntitySmallArraySerializeOverrideTypeClass_Members,
                                                  HK_COUNT_OF(hkpEntitySmallArraySerializeOverrideTypeClass_Members),
                                                  nullptr, nullptr, 0, 0);
constinit hkClass hkpEntitySpuCollisionCallbackClass("hkpEntitySpuCollisionCallback", nullptr, 0, nullptr, 0, nullptr,
                                                     0, hkpEntitySpuCollisionCallbackClass_Members,
                                                     HK_COUNT_OF(hkpEntitySpuCollisionCallbackClass_Members), nullptr,
                                                     nullptr, 0, 0);
constinit hkClass hkpEntityExtendedListenersClass("hkpEntityExtendedListeners", nullptr, 0, nullptr, 0, nullptr, 0,
                                                  hkpEntityExtendedListenersClass_Members,
                                                  HK_COUNT_OF(hkpEntityExtendedListenersClass_Members), nullptr,
                                                  nullptr, 0, 0);
constinit hkClass hkpEntityClass("hkpEntity", &hkpWorldObjectClass, 0, nullptr, 0, hkpEntityEnums,
                                 HK_COUNT_OF(hkpEntityEnums), hkpEntityClass_Members,
                                 HK_COUNT_OF(hkpEntityClass_Members), &hkpEntityClass_Defaults, nullptr, 0, 1);
constinit hkClass hkpPhantomClass("hkpPhantom", &hkpWorldObjectClass, 0, nullptr, 0, nullptr, 0,
                                  hkpPhantomClass_Members, HK_COUNT_OF(hkpPhantomClass_Members), nullptr, nullptr, 0,
                                  0);
constinit hkClass hkpPropertyValueClass("hkpPropertyValue", nullptr, 0, nullptr, 0, nullptr, 0,
                                        hkpPropertyValueClass_Members, HK_COUNT_OF(hkpPropertyValueClass_Members),
                                        nullptr, nullptr, 0, 0);
constinit hkClass hkpPropertyClass("hkpProperty", nullptr, 0, nullptr, 0, nullptr, 0, hkpPropertyClass_Members,
                                   HK_COUNT_OF(hkpPropertyClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpKeyframedRigidMotionClass("hkpKeyframedRigidMotion", &hkpMotionClass, 0, nullptr, 0, nullptr, 0,
                                               nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpMaxSizeMotionClass("hkpMaxSizeMotion", &hkpKeyframedRigidMotionClass, 0, nullptr, 0, nullptr, 0,
                                        nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpConstraintInstanceSmallArraySerializeOverrideTypeClass(
    "hkpConstraintInstanceSmallArraySerializeOverrideType", nullptr, 0, nullptr, 0, nullptr, 0,
    hkpConstraintInstanceSmallArraySerializeOverrideTypeClass_Members,
    HK_COUNT_OF(hkpConstraintInstanceSmallArraySerializeOverrideTypeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpConstraintInstanceClass("hkpConstraintInstance", &hkReferencedObjectClass, 0, nullptr, 0,
                                             hkpConstraintInstanceEnums, HK_COUNT_OF(hkpConstraintInstanceEnums),
                                             hkpConstraintInstanceClass_Members,
                                             HK_COUNT_OF(hkpConstraintInstanceClass_Members), nullptr, nullptr, 0, 1);
constinit hkClass hkpMaterialClass("hkpMaterial", nullptr, 0, nullptr, 0, hkpMaterialEnums,
                                   HK_COUNT_OF(hkpMaterialEnums), hkpMaterialClass_Members,
                                   HK_COUNT_OF(hkpMaterialClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpBreakableConstraintDataClass("hkpBreakableConstraintData", &hkpConstraintDataClass, 0, nullptr, 0,
                                                  nullptr, 0, hkpBreakableConstraintDataClass_Members,
                                                  HK_COUNT_OF(hkpBreakableConstraintDataClass_Members), nullptr,
                                                  nullptr, 0, 0);
constinit hkClass hkpMotionClass("hkpMotion", &hkReferencedObjectClass, 0, nullptr, 0, hkpMotionEnums,
                                 HK_COUNT_OF(hkpMotionEnums), hkpMotionClass_Members,
                                 HK_COUNT_OF(hkpMotionClass_Members), nullptr, nullptr, 0, 3);
constinit hkClass hkpConstraintAtomClass("hkpConstraintAtom", nullptr, 0, nullptr, 0, hkpConstraintAtomEnums,
                                         HK_COUNT_OF(hkpConstraintAtomEnums), hkpConstraintAtomClass_Members,
                                         HK_COUNT_OF(hkpConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpBridgeConstraintAtomClass("hkpBridgeConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                               nullptr, 0, hkpBridgeConstraintAtomClass_Members,
                                               HK_COUNT_OF(hkpBridgeConstraintAtomClass_Members), nullptr, nullptr, 0,
                                               0);
constinit hkClass hkpBridgeAtomsClass("hkpBridgeAtoms", nullptr, 0, nullptr, 0, nullptr, 0, hkpBridgeAtomsClass_Members,
                                      HK_COUNT_OF(hkpBridgeAtomsClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpSimpleContactConstraintAtomClass("hkpSimpleContactConstraintAtom", &hkpConstraintAtomClass, 0,
                                                      nullptr, 0, nullptr, 0,
                                                      hkpSimpleContactConstraintAtomClass_Members,
                                                      HK_COUNT_OF(hkpSimpleContactConstraintAtomClass_Members), nullptr,
                                                      nullptr, 0, 0);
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
constinit hkClass hkpAngLimitConstraintAtomClass("hkpAngLimitConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpAngLimitConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpAngLimitConstraintAtomClass_Members),
                                                 &hkpAngLimitConstraintAtomClass_Defaults, nullptr, 0, 0);
constinit hkClass hkpTwistLimitConstraintAtomClass("hkpTwistLimitConstraintAtom", &hkpConstraintAtomClass, 0, nullptr,
                                                   0, nullptr, 0, hkpTwistLimitConstraintAtomClass_Members,
                                                   HK_COUNT_OF(hkpTwistLimitConstraintAtomClass_Members),
                                                   &hkpTwistLimitConstraintAtomClass_Defaults, nullptr, 0, 0);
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
constinit hkClass hkpModifierConstraintAtomClass("hkpModifierConstraintAtom", &hkpConstraintAtomClass, 0, nullptr, 0,
                                                 nullptr, 0, hkpModifierConstraintAtomClass_Members,
                                                 HK_COUNT_OF(hkpModifierConstraintAtomClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkpSoftContactModifierConstraintAtomClass(
    "hkpSoftContactModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpSoftContactModifierConstraintAtomClass_Members, HK_COUNT_OF(hkpSoftContactModifierConstraintAtomClass_Members),
    nullptr, nullptr, 0, 0);
constinit hkClass hkpMassChangerModifierConstraintAtomClass(
    "hkpMassChangerModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpMassChangerModifierConstraintAtomClass_Members, HK_COUNT_OF(hkpMassChangerModifierConstraintAtomClass_Members),
    nullptr, nullptr, 0, 1);
constinit hkClass hkpCenterOfMassChangerModifierConstraintAtomClass(
    "hkpCenterOfMassChangerModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpCenterOfMassChangerModifierConstraintAtomClass_Members,
    HK_COUNT_OF(hkpCenterOfMassChangerModifierConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpViscousSurfaceModifierConstraintAtomClass("hkpViscousSurfaceModifierConstraintAtom",
                                                               &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr,
                                                               0, nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpMovingSurfaceModifierConstraintAtomClass(
    "hkpMovingSurfaceModifierConstraintAtom", &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
    hkpMovingSurfaceModifierConstraintAtomClass_Members,
    HK_COUNT_OF(hkpMovingSurfaceModifierConstraintAtomClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpIgnoreModifierConstraintAtomClass("hkpIgnoreModifierConstraintAtom",
                                                       &hkpModifierConstraintAtomClass, 0, nullptr, 0, nullptr, 0,
                                                       nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkpConstraintDataClass("hkpConstraintData", &hkReferencedObjectClass, 0, nullptr, 0,
                                         hkpConstraintDataEnums, HK_COUNT_OF(hkpConstraintDataEnums),
                                         hkpConstraintDataClass_Members, HK_COUNT_OF(hkpConstraintDataClass_Members),
                                         nullptr, nullptr, 0, 0);
constinit hkClass hkpConstraintMotorClass("hkpConstraintMotor", &hkReferencedObjectClass, 0, nullptr, 0,
                                          hkpConstraintMotorEnums, HK_COUNT_OF(hkpConstraintMotorEnums),
                                          hkpConstraintMotorClass_Members, HK_COUNT_OF(hkpConstraintMotorClass_Members),
                                          nullptr, nullptr, 0, 0);
constinit hkClass hkpSimpleContactConstraintDataInfoClass("hkpSimpleContactConstraintDataInfo", nullptr, 0, nullptr, 0,
                                                          nullptr, 0, hkpSimpleContactConstraintDataInfoClass_Members,
                                                          HK_COUNT_OF(hkpSimpleContactConstraintDataInfoClass_Members),
                                                          nullptr, nullptr, 0, 0);
constinit hkClass hkpLinkedCollidableClass("hkpLinkedCollidable", &hkpCollidableClass, 0, nullptr, 0, nullptr, 0,
                                           hkpLinkedCollidableClass_Members,
                                           HK_COUNT_OF(hkpLinkedCollidableClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpCollidableBoundingVolumeDataClass("hkpCollidableBoundingVolumeData", nullptr, 0, nullptr, 0,
                                                       nullptr, 0, hkpCollidableBoundingVolumeDataClass_Members,
                                                       HK_COUNT_OF(hkpCollidableBoundingVolumeDataClass_Members),
                                                       nullptr, nullptr, 0, 0);
constinit hkClass hkpCollidableClass("hkpCollidable", &hkpCdBodyClass, 0, nullptr, 0, hkpCollidableEnums,
                                     HK_COUNT_OF(hkpCollidableEnums), hkpCollidableClass_Members,
                                     HK_COUNT_OF(hkpCollidableClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpTypedBroadPhaseHandleClass("hkpTypedBroadPhaseHandle", &hkpBroadPhaseHandleClass,
                                                sizeof(hkpTypedBroadPhaseHandle), nullptr, 0, nullptr, 0,
                                                hkpTypedBroadPhaseHandleClass_Members,
                                                HK_COUNT_OF(hkpTypedBroadPhaseHandleClass_Members), nullptr, nullptr, 0,
                                                0);
constinit hkClass hkpCdBodyClass("hkpCdBody", nullptr, sizeof(hkpCdBody), nullptr, 0, nullptr, 0,
                                 hkpCdBodyClass_Members, HK_COUNT_OF(hkpCdBodyClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkpSimulationClass("hkpSimulation", &hkReferencedObjectClass, 0, nullptr, 0, hkpSimulationEnums,
                                     HK_COUNT_OF(hkpSimulationEnums), hkpSimulationClass_Members,
                                     HK_COUNT_OF(hkpSimulationClass_Members), nullptr, nullptr, 1, 0);
constinit hkClass hkpWorldClass("hkpWorld", &hkReferencedObjectClass, 0, nullptr, 0, hkpWorldEnums,
                                HK_COUNT_OF(hkpWorldEnums), hkpWorldClass_Members, HK_COUNT_OF(hkpWorldClass_Members),
                                nullptr, nullptr, 1, 0);
constinit hkClass hkpRigidBodyClass("hkpRigidBody", &hkpEntityClass, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr,
                                    nullptr, 0, 0);
constinit hkClass hkpBroadPhaseHandleClass("hkpBroadPhaseHandle", nullptr, sizeof(hkpBroadPhaseHandle), nullptr, 0,
                                           nullptr, 0, hkpBroadPhaseHandleClass_Members,
                                           HK_COUNT_OF(hkpBroadPhaseHandleClass_Members), nullptr, nullptr, 0, 0);

#pragma GCC diagnostic pop
