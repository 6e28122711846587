/*
 * Builds the hkClass records that describe scene, material, mesh and vertex types to reflection
 * code by name, parent, size, enums, members and defaults. The data is layered: value/name items
 * fill enum tables, member tables point at one of those enums or at another class record, and the
 * records at the end tie the tables together. The tables are private to this source, while the
 * records have external linkage and refer to each other by address, whatever their order here.
 * Records of classes this build has take size and offsets from the compiler; the others carry 0
 * for both. Constant initialisation makes the whole graph ready before any dynamic initialiser
 * runs.
 */
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"

#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Types/Geometry/Mesh/hkMemoryMeshShape.h"
#include "Common/Base/Types/SceneData/Environment/hkxEnvironment.h"
#include "Common/Base/Types/SceneData/Mesh/hkxVertexDescription.h"
#include "Common/Base/Types/SceneData/Scene/hkAlignSceneToNodeOptions.h"

#include <cstddef>

// Records of classes with virtual tables take their offsets from the compiler, which lays such classes out by
// the platform ABI just as the records describe them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// The nonzero values are bits that combine: HINT_TRANSFORM_AND_SCALE is 2 | 4 = 6. A stored value
// such as 10 (8 | 2) is a possible combination with no entry of its own, so a lookup by exact
// value finds no name for it.
const hkClassEnumItem hkxAttributeHintEnumItems[] = {
    {0, "HINT_NONE"}, {1, "HINT_IGNORE"}, {2, "HINT_TRANSFORM"}, {4, "HINT_SCALE"}, {6, "HINT_TRANSFORM_AND_SCALE"},
    {8, "HINT_FLIP"},
};
// The hkxAttribute record publishes this enum, yet hkxAttribute has no member of that type. The
// users are the hint members of the animated float, matrix and vector tables below, which point at
// element 0, so a new enum belongs after this one.
const hkClassEnum hkxAttributeEnums[] = {
    {"Hint", hkxAttributeHintEnumItems, HK_COUNT_OF(hkxAttributeHintEnumItems)},
};

// The values run without a gap from 0, and INDEX_TYPE_MAX_ID is one past the last real type: types
// 0 to 3, so 4. A further type takes the value 4 and moves the end marker to 5.
const hkClassEnumItem hkxIndexBufferIndexTypeEnumItems[] = {
    {0, "INDEX_TYPE_INVALID"}, {1, "INDEX_TYPE_TRI_LIST"}, {2, "INDEX_TYPE_TRI_STRIP"},
    {3, "INDEX_TYPE_TRI_FAN"}, {4, "INDEX_TYPE_MAX_ID"},
};
// HK_COUNT_OF divides the array's size by its element size, so the item count follows the list
// above. It needs the array itself; given a pointer it would still compile and yield a wrong
// count.
const hkClassEnum hkxIndexBufferEnums[] = {
    {"IndexType", hkxIndexBufferIndexTypeEnumItems, HK_COUNT_OF(hkxIndexBufferIndexTypeEnumItems)},
};

// The light's type member stores these numbers in a signed 8-bit field, so the numeric values are
// part of the data format: renumbering an entry changes the meaning of data already written.
const hkClassEnumItem hkxLightLightTypeEnumItems[] = {
    {0, "POINT_LIGHT"},
    {1, "DIRECTIONAL_LIGHT"},
    {2, "SPOT_LIGHT"},
};
// Element 0 is what the type member of hkxLight points at, and the same array is handed to the
// hkxLight record, so the enum can be reached from the member as well as from the class.
const hkClassEnum hkxLightEnums[] = {
    {"LightType", hkxLightLightTypeEnumItems, HK_COUNT_OF(hkxLightLightTypeEnumItems)},
};

// A plain enumeration, not a bit set: TEX_BUMP (3) is not TEX_DIFFUSE combined with
// TEX_REFLECTION. A texture stage therefore carries one usage at a time.
const hkClassEnumItem hkxMaterialTextureTypeEnumItems[] = {
    {0, "TEX_UNKNOWN"},      {1, "TEX_DIFFUSE"},  {2, "TEX_REFLECTION"},       {3, "TEX_BUMP"},    {4, "TEX_NORMAL"},
    {5, "TEX_DISPLACEMENT"}, {6, "TEX_SPECULAR"}, {7, "TEX_SPECULARANDGLOSS"}, {8, "TEX_OPACITY"}, {9, "TEX_EMISSIVE"},
    {10, "TEX_REFRACTION"},  {11, "TEX_GLOSS"},   {12, "TEX_NOTEXPORTED"},
};
// Published by the hkxMaterial record but used by the usageHint member of hkxMaterialTextureStage,
// whose own record lists no enums. Code that searches the stage's record for the enum finds
// nothing; it has to follow the member's enum pointer.
const hkClassEnum hkxMaterialEnums[] = {
    {"TextureType", hkxMaterialTextureTypeEnumItems, HK_COUNT_OF(hkxMaterialTextureTypeEnumItems)},
};

// Inline and filename variants are separate values, so the type tells how the effect's data bytes
// are to be read. EFFECT_TYPE_MAX_ID is one past the last type: 0 to 5 are types, 6 is the end
// marker.
const hkClassEnumItem hkxMaterialEffectEffectTypeEnumItems[] = {
    {0, "EFFECT_TYPE_INVALID"},      {1, "EFFECT_TYPE_UNKNOWN"},          {2, "EFFECT_TYPE_HLSL_FX_INLINE"},
    {3, "EFFECT_TYPE_CG_FX_INLINE"}, {4, "EFFECT_TYPE_HLSL_FX_FILENAME"}, {5, "EFFECT_TYPE_CG_FX_FILENAME"},
    {6, "EFFECT_TYPE_MAX_ID"},
};
// Kept apart from the shader enum below, although both hold names such as EFFECT_TYPE_INVALID.
// Each item list belongs to its own class record, so equal names do not clash.
const hkClassEnum hkxMaterialEffectEnums[] = {
    {"EffectType", hkxMaterialEffectEffectTypeEnumItems, HK_COUNT_OF(hkxMaterialEffectEffectTypeEnumItems)},
};

// The names share the EFFECT_TYPE_ prefix with the effect list above but differ in the middle
// four: value 2 is EFFECT_TYPE_HLSL_INLINE here and EFFECT_TYPE_HLSL_FX_INLINE there. A name must
// be looked up in the enum of the right class, since the wrong list does not contain it.
const hkClassEnumItem hkxMaterialShaderShaderTypeEnumItems[] = {
    {0, "EFFECT_TYPE_INVALID"},   {1, "EFFECT_TYPE_UNKNOWN"},       {2, "EFFECT_TYPE_HLSL_INLINE"},
    {3, "EFFECT_TYPE_CG_INLINE"}, {4, "EFFECT_TYPE_HLSL_FILENAME"}, {5, "EFFECT_TYPE_CG_FILENAME"},
    {6, "EFFECT_TYPE_MAX_ID"},
};
// The enum's public name is ShaderType even though its items are spelled EFFECT_TYPE_. A lookup by
// enum name has to use the string given here.
const hkClassEnum hkxMaterialShaderEnums[] = {
    {"ShaderType", hkxMaterialShaderShaderTypeEnumItems, HK_COUNT_OF(hkxMaterialShaderShaderTypeEnumItems)},
};

// Consecutive codes, one per element format. They give both the component type and the component
// count, so HKX_DT_FLOAT3 (6) stands for three floats and no separate count is stored in the
// element declaration.
const hkClassEnumItem hkxVertexDescriptionDataTypeEnumItems[] = {
    {0, "HKX_DT_NONE"},  {1, "HKX_DT_UINT8"},  {2, "HKX_DT_INT16"},  {3, "HKX_DT_UINT32"},
    {4, "HKX_DT_FLOAT"}, {5, "HKX_DT_FLOAT2"}, {6, "HKX_DT_FLOAT3"}, {7, "HKX_DT_FLOAT4"},
};
// Each usage is a single bit, from 1 up to 256. The last one, HKX_DU_USERDATA, no longer fits in 8
// bits, which is why the usage member below has 16-bit storage.
const hkClassEnumItem hkxVertexDescriptionDataUsageEnumItems[] = {
    {0, "HKX_DU_NONE"},           {1, "HKX_DU_POSITION"},   {2, "HKX_DU_COLOR"},     {4, "HKX_DU_NORMAL"},
    {8, "HKX_DU_TANGENT"},        {16, "HKX_DU_BINORMAL"},  {32, "HKX_DU_TEXCOORD"}, {64, "HKX_DU_BLENDWEIGHTS"},
    {128, "HKX_DU_BLENDINDICES"}, {256, "HKX_DU_USERDATA"},
};
// The order matters: the element declaration's type member points at element 0 and its usage
// member at element 1. Swapping the two entries would still compile, but a stored 4 in type would
// then read as HKX_DU_NORMAL instead of HKX_DT_FLOAT.
const hkClassEnum hkxVertexDescriptionEnums[] = {
    {"DataType", hkxVertexDescriptionDataTypeEnumItems, HK_COUNT_OF(hkxVertexDescriptionDataTypeEnumItems)},
    {"DataUsage", hkxVertexDescriptionDataUsageEnumItems, HK_COUNT_OF(hkxVertexDescriptionDataUsageEnumItems)},
};

// Tells how the channel's plain reals are to be understood; the stored numbers have the same
// layout for all three values.
const hkClassEnumItem hkxVertexFloatDataChannelVertexFloatDimensionsEnumItems[] = {
    {0, "FLOAT"},
    {1, "DISTANCE"},
    {2, "ANGLE"},
};
// The HK_COUNT_OF here counts one enum's items; the one in the hkxVertexFloatDataChannel record
// counts the enums in this array, which is 1. Mixing them up would make a reader run past the end
// of a table.
const hkClassEnum hkxVertexFloatDataChannelEnums[] = {
    {"VertexFloatDimensions", hkxVertexFloatDataChannelVertexFloatDimensionsEnumItems,
     HK_COUNT_OF(hkxVertexFloatDataChannelVertexFloatDimensionsEnumItems)},
};

// Selects how the untyped indices pointer of a mesh section is read: 16-bit values for 1, 32-bit
// values for 2. With 0 there is no index type to read it by.
const hkClassEnumItem hkMeshSectionMeshSectionIndexTypeEnumItems[] = {
    {0, "INDEX_TYPE_NONE"},
    {1, "INDEX_TYPE_UINT16"},
    {2, "INDEX_TYPE_UINT32"},
};
// Strips and lists need different index counts for the same number of primitives: 10 separate
// triangles take 30 indices, a strip of 10 triangles takes 12. numPrimitives therefore has to be
// read together with this type.
const hkClassEnumItem hkMeshSectionPrimitiveTypeEnumItems[] = {
    {0, "PRIMITIVE_TYPE_UNKNOWN"},       {1, "PRIMITIVE_TYPE_POINT_LIST"},     {2, "PRIMITIVE_TYPE_LINE_LIST"},
    {3, "PRIMITIVE_TYPE_TRIANGLE_LIST"}, {4, "PRIMITIVE_TYPE_TRIANGLE_STRIP"},
};
// Shared by two member tables, hkMeshSection and hkMeshSectionCinfo, which both use element 0 for
// indexType and element 1 for primitiveType. The order here is the reverse of the order in which
// those members appear, so take care with the subscripts.
const hkClassEnum hkMeshSectionEnums[] = {
    {"MeshSectionIndexType", hkMeshSectionMeshSectionIndexTypeEnumItems,
     HK_COUNT_OF(hkMeshSectionMeshSectionIndexTypeEnumItems)},
    {"PrimitiveType", hkMeshSectionPrimitiveTypeEnumItems, HK_COUNT_OF(hkMeshSectionPrimitiveTypeEnumItems)},
};

// Bit values, so both accesses together are 1 | 2 = 3. There is no entry for 0 or for 3.
const hkClassEnumItem hkMeshShapeAccessFlagsEnumItems[] = {
    {1, "ACCESS_INDICES"},
    {2, "ACCESS_VERTEX_BUFFER"},
};
// No member table in this source points at this enum. It is reachable through the hkMeshShape
// record alone.
const hkClassEnum hkMeshShapeEnums[] = {
    {"AccessFlags", hkMeshShapeAccessFlagsEnumItems, HK_COUNT_OF(hkMeshShapeAccessFlagsEnumItems)},
};

// Bits with one named combination: ACCESS_READ_WRITE is 1 | 2 = 3. Testing for write access means
// testing bit 2, since comparing with ACCESS_WRITE would miss the value 3.
const hkClassEnumItem hkMeshVertexBufferFlagsEnumItems[] = {
    {1, "ACCESS_READ"},          {2, "ACCESS_WRITE"},         {3, "ACCESS_READ_WRITE"},
    {4, "ACCESS_WRITE_DISCARD"}, {8, "ACCESS_ELEMENT_ARRAY"},
};
// Not a plain yes or no: RESULT_IN_USE is nonzero as well, so a test for nonzero would count it as
// success. Compare with RESULT_SUCCESS.
const hkClassEnumItem hkMeshVertexBufferLockResultEnumItems[] = {
    {0, "RESULT_FAILURE"},
    {1, "RESULT_SUCCESS"},
    {2, "RESULT_IN_USE"},
};
// Both enums are published by the hkMeshVertexBuffer record, which declares no members. They
// document values of the class, not stored fields.
const hkClassEnum hkMeshVertexBufferEnums[] = {
    {"Flags", hkMeshVertexBufferFlagsEnumItems, HK_COUNT_OF(hkMeshVertexBufferFlagsEnumItems)},
    {"LockResult", hkMeshVertexBufferLockResultEnumItems, HK_COUNT_OF(hkMeshVertexBufferLockResultEnumItems)},
};

// The layout of an entry, as in all tables below: name, class of the pointed-to or embedded
// object, enum, type, subtype, fixed array length, flags, offset. The offsets come from the real
// class, so moving a field there needs no change here, while renaming one breaks the build at its
// entry. The quoted name is independent of that and has to be changed by hand. nodeName is an
// array of 8-bit integers, not a TYPE_CSTRING like the names in other tables.
hkClassMember hkAlignSceneToNodeOptionsClass_Members[] = {
    {"invert", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, invert)},
    {"transformPositionX", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, transformPositionX)},
    {"transformPositionY", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, transformPositionY)},
    {"transformPositionZ", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, transformPositionZ)},
    {"transformRotation", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, transformRotation)},
    {"transformScale", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, transformScale)},
    {"transformSkew", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, transformSkew)},
    {"keyframe", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, keyframe)},
    {"nodeName", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_INT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkAlignSceneToNodeOptions, nodeName)},
};

// The class is not laid out in this build, so both members carry offset 0. The zeros are
// placeholders and do not mean that the members overlap; the record's size is 0 as well. For hint,
// the second type gives the storage of the enum: one unsigned byte.
hkClassMember hkxAnimatedFloatClass_Members[] = {
    {"floats", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_REAL, 0, 0, 0},
    {"hint", nullptr, &hkxAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
};

// Same shape as the float version, with 4x4 matrices as elements. The hint shares the enum of
// hkxAttribute instead of having a copy of its own.
hkClassMember hkxAnimatedMatrixClass_Members[] = {
    {"matrices", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_MATRIX4, 0, 0, 0},
    {"hint", nullptr, &hkxAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
};

// Unlike its float, matrix and vector siblings this type has no hint member, so generic code must
// not expect one on all animated types.
hkClassMember hkxAnimatedQuaternionClass_Members[] = {
    {"quaternions", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_QUATERNION, 0, 0, 0},
};

// The elements are four-component vectors, so a three-component quantity still takes four reals
// per key.
hkClassMember hkxAnimatedVectorClass_Members[] = {
    {"vectors", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_VECTOR4, 0, 0, 0},
    {"hint", nullptr, &hkxAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
};

// The value is a variant, an object pointer paired with its class, so an attribute can hold any
// reflected type, such as one of the animated types above. That is why this entry names no class
// of its own.
hkClassMember hkxAttributeClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"value", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The attributes are stored by value: array of TYPE_STRUCT with hkxAttributeClass giving the
// element type. Stepping through them needs that record's object size.
hkClassMember hkxAttributeGroupClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"attributes", &hkxAttributeClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// The base of several types here: hkxMaterial, hkxNode, hkxNodeSelectionSet and
// hkxMeshUserChannelInfo name its record as parent and inherit attributeGroups, which is why their
// own tables do not list it.
hkClassMember hkxAttributeHolderClass_Members[] = {
    {"attributeGroups", &hkxAttributeGroupClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT,
     0, 0, 0},
};

// far comes before near, and both follow fov. An initialiser or reader that relies on member order
// must keep to this sequence, as the three are plain reals and a swap would go unnoticed by the
// type system.
hkClassMember hkxCameraClass_Members[] = {
    {"from", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"focus", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"up", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"fov", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"far", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"near", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"leftHanded", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// A flat list of 32-bit integers with no class attached, so nothing here says which mesh the edges
// belong to. The link comes from whatever holds the channel.
hkClassMember hkxEdgeSelectionChannelClass_Members[] = {
    {"selectedEdges", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_INT32, 0, 0, 0},
};

// A string pair for a class this build has, so the offsets are real. hkxEnvironment embeds these
// by value and relies on the size in the matching record.
hkClassMember hkxEnvironmentVariableClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkxEnvironmentVariable, name)},
    {"value", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkxEnvironmentVariable, value)},
};

// Uses TYPE_ARRAY, the growable array with size and capacity, where the tables with zero offsets
// mostly use TYPE_SIMPLEARRAY, a pointer and a count. The two differ in memory size, so one cannot
// stand in for the other.
hkClassMember hkxEnvironmentClass_Members[] = {
    {"variables", &hkxEnvironmentVariableClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkxEnvironment, variables)},
};

// Two index arrays are described, one per width, and indexType gives the topology, not the width.
// In contrast to the mesh sections below, which have one untyped pointer and a type code, a reader
// here has to look at the arrays themselves.
hkClassMember hkxIndexBufferClass_Members[] = {
    {"indexType", nullptr, &hkxIndexBufferEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"indices16", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_UINT16, 0, 0, 0},
    {"indices32", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_UINT32, 0, 0, 0},
    {"vertexBaseOffset", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"length", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// One layout serves all light types, so a point light still has direction and angle. The colour is
// packed into one 32-bit integer, unlike the four-component colours of hkxMaterial.
hkClassMember hkxLightClass_Members[] = {
    {"type", nullptr, &hkxLightEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"direction", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"color", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"angle", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The texture is a variant, so a stage can refer to a texture of either described kind,
// hkxTextureInplace or hkxTextureFile, without naming one. tcoordChannel is the one member with a
// default, given in the defaults block further down.
hkClassMember hkxMaterialTextureStageClass_Members[] = {
    {"texture", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"usageHint", nullptr, &hkxMaterialEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT32, 0, 0, 0},
    {"tcoordChannel", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The stages are embedded by value, but subMaterials is an array of pointers to the same class.
// The pointers make the recursion possible: a material cannot contain itself by value. Taking the
// address of hkxMaterialClass here, ahead of its definition, needs just a declaration.
hkClassMember hkxMaterialClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"stages", &hkxMaterialTextureStageClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0,
     0, 0},
    {"diffuseColor", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"ambientColor", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"specularColor", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"emissiveColor", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"subMaterials", &hkxMaterialClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"extraData", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The payload is raw bytes whose meaning depends on type. The length comes with the array, so the
// data need not end in a zero byte to be measured.
hkClassMember hkxMaterialEffectClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"type", nullptr, &hkxMaterialEffectEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"data", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_UINT8, 0, 0, 0},
};

// Adds three entry point names to the layout of hkxMaterialEffect, placed between type and data.
// The two types are separate records with no parent link, so a shader cannot be handled as an
// effect.
hkClassMember hkxMaterialShaderClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"type", nullptr, &hkxMaterialShaderEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"vertexEntryName", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"geomEntryName", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"pixelEntryName", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"data", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_UINT8, 0, 0, 0},
};

// Holds pointers, not shader values, so the elements are followed one by one. It is a TYPE_ARRAY,
// unlike the TYPE_SIMPLEARRAY lists of pointers in hkxMesh and hkxScene.
hkClassMember hkxMaterialShaderSetClass_Members[] = {
    {"shaders", &hkxMaterialShaderClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
};

// className is text, not a pointer to a record, so the class has to be looked up by name. The
// attribute groups come from the parent record.
hkClassMember hkxMeshUserChannelInfoClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"className", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The two lists differ in ownership shape: sections are pointers to objects elsewhere, while the
// channel infos are stored inside the array's own memory.
hkClassMember hkxMeshClass_Members[] = {
    {"sections", &hkxMeshSectionClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"userChannelInfos", &hkxMeshUserChannelInfoClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY,
     hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// A single pointer is written as TYPE_POINTER with subtype TYPE_STRUCT plus the class; an array of
// pointers as TYPE_SIMPLEARRAY with subtype TYPE_POINTER. userChannels holds variants, so each
// channel brings its own class and one section can mix float, integer, vector and selection
// channels.
hkClassMember hkxMeshSectionClass_Members[] = {
    {"vertexBuffer", &hkxVertexBufferClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"indexBuffers", &hkxIndexBufferClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0,
     0},
    {"material", &hkxMaterialClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"userChannels", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_VARIANT, 0, 0, 0},
};

// Embedded by value in the node's annotations list, so an array of these lies in one block.
hkClassMember hkxNodeAnnotationDataClass_Members[] = {
    {"time", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"description", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The children are pointers to the same class, which makes the scene a tree of nodes. object is a
// variant, so a node can carry a mesh, a light, a camera or any other reflected object, and code
// has to check the class that comes with it before using the pointer.
hkClassMember hkxNodeClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"object", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"keyFrames", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_MATRIX4, 0, 0, 0},
    {"children", &hkxNodeClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"annotations", &hkxNodeAnnotationDataClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT,
     0, 0, 0},
    {"userProperties", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"selected", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Refers to nodes by pointer, so a node can sit in more than one set while still being part of the
// tree under the scene's root.
hkClassMember hkxNodeSelectionSetClass_Members[] = {
    {"selectedNodes", &hkxNodeClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The top of the scene data: rootNode leads into the node tree, while the arrays list objects by
// kind, each with its own class record. The order and number of these 13 entries are mirrored by
// the offsets array of hkxSceneDefaults, so adding, removing or moving a member means changing
// that block too.
hkClassMember hkxSceneClass_Members[] = {
    {"modeller", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"asset", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"sceneLength", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"rootNode", &hkxNodeClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"selectionSets", &hkxNodeSelectionSetClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER,
     0, 0, 0},
    {"cameras", &hkxCameraClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"lights", &hkxLightClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"meshes", &hkxMeshClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"materials", &hkxMaterialClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"inplaceTextures", &hkxTextureInplaceClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER,
     0, 0, 0},
    {"externalTextures", &hkxTextureFileClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0,
     0, 0},
    {"skinBindings", &hkxSkinBindingClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0,
     0},
    {"appliedTransform", nullptr, nullptr, hkClassMember::TYPE_MATRIX3, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Ties a mesh to nodes: mapping holds node pointers and bindPose holds 4x4 matrices stored by
// value. The record states no link between the two lengths, so a reader has to take each count
// from its own array.
hkClassMember hkxSkinBindingClass_Members[] = {
    {"mesh", &hkxMeshClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"mapping", &hkxNodeClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_POINTER, 0, 0, 0},
    {"bindPose", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_MATRIX4, 0, 0, 0},
    {"initSkinTransform", nullptr, nullptr, hkClassMember::TYPE_MATRIX4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Values and times are two separate arrays, each with its own length, not an array of pairs. Code
// that pairs entry i of one with entry i of the other depends on equal lengths, which this
// description does not enforce.
hkClassMember hkxSparselyAnimatedBoolClass_Members[] = {
    {"bools", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_BOOL, 0, 0, 0},
    {"times", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_REAL, 0, 0, 0},
};

// Lists just the added member. The numbers and their times come from the parent record,
// hkxSparselyAnimatedInt, and type points at an hkClassEnum that turns those numbers into names.
// The class of that enum object is the base-layer record hkClassEnumClass.
hkClassMember hkxSparselyAnimatedEnumClass_Members[] = {
    {"type", &hkClassEnumClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// Also serves as the base of the enum variant, so a change to these two members changes that type
// as well.
hkClassMember hkxSparselyAnimatedIntClass_Members[] = {
    {"ints", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_INT32, 0, 0, 0},
    {"times", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_REAL, 0, 0, 0},
};

// Wraps a single C string in a struct, which lets the string list below be described as an array
// of structs with a class record for its elements.
hkClassMember hkxSparselyAnimatedStringStringTypeClass_Members[] = {
    {"string", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Reaching a string takes one more step than in the bool and int variants: the array element is a
// struct, and the text is its string member.
hkClassMember hkxSparselyAnimatedStringClass_Members[] = {
    {"strings", &hkxSparselyAnimatedStringStringTypeClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY,
     hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"times", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_REAL, 0, 0, 0},
};

// Holds file names and no pixel data, in contrast to hkxTextureInplace. filename and
// originalFilename are separate members, so they may differ.
hkClassMember hkxTextureFileClass_Members[] = {
    {"filename", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"originalFilename", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The 4 after the types makes fileType a fixed array of four characters inside the object. It has
// no room for a terminating zero when all four are used, so it must be read by length and not as a
// C string.
hkClassMember hkxTextureInplaceClass_Members[] = {
    {"fileType", nullptr, nullptr, hkClassMember::TYPE_CHAR, hkClassMember::TYPE_VOID, 4, 0, 0},
    {"data", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_UINT8, 0, 0, 0},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"originalFilename", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Has the same layout as the edge and vertex selection channels, but a record of its own, so the
// class name is what tells a reader which kind of element the integers select.
hkClassMember hkxTriangleSelectionChannelClass_Members[] = {
    {"selectedTriangles", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_INT32, 0, 0, 0},
};

// vertexData is a homogeneous array: the element class travels with the data instead of being
// fixed in this table, which is why no class is given here. vertexDesc points at the description
// of how one vertex is laid out.
hkClassMember hkxVertexBufferClass_Members[] = {
    {"vertexData", nullptr, nullptr, hkClassMember::TYPE_HOMOGENEOUSARRAY, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"vertexDesc", &hkxVertexDescriptionClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
};

// Both enums are stored in 16 bits and come from the array published by hkxVertexDescription:
// element 0 for type, element 1 for usage. An element with byteOffset 12, type 6 and usage 4 is a
// normal of three floats that begins 12 bytes into the vertex.
hkClassMember hkxVertexDescriptionElementDeclClass_Members[] = {
    {"byteOffset", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkxVertexDescriptionElementDecl, byteOffset)},
    {"type", nullptr, &hkxVertexDescriptionEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT16, 0, 0,
     HK_CATALOGUE_OFFSET(hkxVertexDescriptionElementDecl, type)},
    {"usage", nullptr, &hkxVertexDescriptionEnums[1], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT16, 0, 0,
     HK_CATALOGUE_OFFSET(hkxVertexDescriptionElementDecl, usage)},
};

// With decls and stride, an element's address is vertex base + index * stride + byteOffset. For a
// stride of 32, the element at byteOffset 12 of vertex 2 lies at 2 * 32 + 12 = 76.
hkClassMember hkxVertexDescriptionClass_Members[] = {
    {"stride", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkxVertexDescription, stride)},
    {"decls", &hkxVertexDescriptionElementDeclClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_STRUCT, 0,
     0, HK_CATALOGUE_OFFSET(hkxVertexDescription, decls)},
};

// dimensions is one value for the whole channel, stored in a byte, so distances and angles cannot
// be mixed within one channel.
hkClassMember hkxVertexFloatDataChannelClass_Members[] = {
    {"perVertexFloats", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_REAL, 0, 0, 0},
    {"dimensions", nullptr, &hkxVertexFloatDataChannelEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0,
     0, 0},
};

// Has no counterpart to the dimensions member of the float channel: the integers come without a
// stated meaning.
hkClassMember hkxVertexIntDataChannelClass_Members[] = {
    {"perVertexInts", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_INT32, 0, 0, 0},
};

// Lists selected vertices as integers, whereas the data channels around it are named as holding a
// value per vertex. Its length need not match the vertex count.
hkClassMember hkxVertexSelectionChannelClass_Members[] = {
    {"selectedVertices", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_INT32, 0, 0, 0},
};

// Each entry is a four-component vector, so the data can be stepped through in units of four
// reals.
hkClassMember hkxVertexVectorDataChannelClass_Members[] = {
    {"perVertexVectors", nullptr, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_VECTOR4, 0, 0, 0},
};

// From here on the member tables are const, so their entries must not be written to at run time.
// The sections are hkMeshSectionCinfo values, not hkMeshSection. The class has a virtual table,
// and the offsets are measured from the start of the complete object, so they already include the
// base class part.
const hkClassMember hkMemoryMeshShapeClass_Members[] = {
    {"sections", &hkMeshSectionCinfoClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryMeshShape, sections)},
    {"indices16", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_UINT16, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryMeshShape, indices16)},
    {"indices32", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_UINT32, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryMeshShape, indices32)},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryMeshShape, name)},
};

// indices is a pointer with subtype TYPE_VOID: its element width is known from indexType alone, so
// generic code cannot follow it by type. numIndices gives the length; with 300 indices of
// INDEX_TYPE_UINT16 the data spans 600 bytes. The vertex buffer and material are pointers to
// objects with their own records.
const hkClassMember hkMeshSectionClass_Members[] = {
    {"primitiveType", nullptr, &hkMeshSectionEnums[1], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, primitiveType)},
    {"numPrimitives", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, numPrimitives)},
    {"numIndices", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, numIndices)},
    {"vertexStartIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, vertexStartIndex)},
    {"transformIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, transformIndex)},
    {"indexType", nullptr, &hkMeshSectionEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, indexType)},
    {"indices", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, indices)},
    {"vertexBuffer", &hkMeshVertexBufferClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, vertexBuffer)},
    {"material", &hkMeshMaterialClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, material)},
    {"sectionIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSection, sectionIndex)},
};

// Close to hkMeshSection but not interchangeable with it: the members come in a different order,
// and numIndices and sectionIndex are absent. Without a stored index count, the length has to be
// worked out from primitiveType and numPrimitives: a triangle list with 4 primitives uses 12
// indices, a strip with 4 uses 6.
const hkClassMember hkMeshSectionCinfoClass_Members[] = {
    {"vertexBuffer", &hkMeshVertexBufferClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, vertexBuffer)},
    {"material", &hkMeshMaterialClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, material)},
    {"primitiveType", nullptr, &hkMeshSectionEnums[1], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, primitiveType)},
    {"numPrimitives", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, numPrimitives)},
    {"indexType", nullptr, &hkMeshSectionEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, indexType)},
    {"indices", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, indices)},
    {"vertexStartIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, vertexStartIndex)},
    {"transformIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMeshSectionCinfo, transformIndex)},
};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkxMaterialTextureStageDefaults {
    // Must have as many entries as hkxMaterialTextureStageClass_Members, in the same order. The
    // entries are byte offsets from the start of this block, not offsets into a stage object.
    hkInt32 offsets[3];
    // Has the same width as the TYPE_INT32 member it supplies, since a reader takes the value by
    // the member's type.
    hkInt32 tcoordChannel;
};
// The -1s mean different things. The first two, inside the braces, mark texture and usageHint as
// having no default; the last is the default value of tcoordChannel. Its offset is 3 * 4 = 12,
// right behind the offsets array.
const hkxMaterialTextureStageDefaults hkxMaterialTextureStageClass_Defaults = {
    {-1, -1, offsetof(hkxMaterialTextureStageDefaults, tcoordChannel)}, -1};

// One offset per declared member (-1: no default), then the values as an instance stores them.
struct hkxSceneDefaults {
    // Sized by hand to match the 13 entries of hkxSceneClass_Members. If a member were added
    // without growing this array, a reader indexing it by member would take the following bytes as
    // an offset.
    hkInt32 offsets[13];
    // A 3x3 matrix is kept as three columns of four reals, hence 12 values and not 9. The 16-byte
    // alignment matches that of such a matrix, so the block can be read as one. It also adds
    // padding: 13 offsets end at byte 52, and the matrix begins at 64.
    alignas(16) hkReal appliedTransform[12];
};
// Twelve members have no default; the thirteenth, appliedTransform, starts as the identity. The
// ones stand at indices 0, 5 and 10, the diagonal of a matrix with four reals per column, and the
// fourth real of each column is unused padding set to 0. The offset comes from offsetof, so the
// alignment gap is accounted for.
const hkxSceneDefaults hkxSceneClass_Defaults = {
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, offsetof(hkxSceneDefaults, appliedTransform)},
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f}};

} // namespace

// constinit makes the compiler reject the record if it could not be built at compile time, so code
// in other sources can use it during their own static initialisation. The first nullptr is the
// parent and the sizeof is the object size; counts follow the tables they belong to.
constinit hkClass hkAlignSceneToNodeOptionsClass("hkAlignSceneToNodeOptions", nullptr,
                                                 sizeof(hkAlignSceneToNodeOptions), nullptr, 0, nullptr, 0,
                                                 hkAlignSceneToNodeOptionsClass_Members,
                                                 HK_COUNT_OF(hkAlignSceneToNodeOptionsClass_Members), nullptr, nullptr,
                                                 0, 0);
// The third argument, the object size, is 0 because the class is not laid out yet. Code must not
// allocate or step through arrays of such a type by this size. Laying the class out means
// replacing this 0 together with the member offsets.
constinit hkClass hkxAnimatedFloatClass("hkxAnimatedFloat", nullptr, 0, nullptr, 0, nullptr, 0,
                                        hkxAnimatedFloatClass_Members, HK_COUNT_OF(hkxAnimatedFloatClass_Members),
                                        nullptr, nullptr, 0, 0);
constinit hkClass hkxAnimatedMatrixClass("hkxAnimatedMatrix", nullptr, 0, nullptr, 0, nullptr, 0,
                                         hkxAnimatedMatrixClass_Members, HK_COUNT_OF(hkxAnimatedMatrixClass_Members),
                                         nullptr, nullptr, 0, 0);
constinit hkClass hkxAnimatedQuaternionClass("hkxAnimatedQuaternion", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxAnimatedQuaternionClass_Members,
                                             HK_COUNT_OF(hkxAnimatedQuaternionClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxAnimatedVectorClass("hkxAnimatedVector", nullptr, 0, nullptr, 0, nullptr, 0,
                                         hkxAnimatedVectorClass_Members, HK_COUNT_OF(hkxAnimatedVectorClass_Members),
                                         nullptr, nullptr, 0, 0);
// Publishes the Hint enum for the animated types, which refer to it through their members while
// their own records list no enums.
constinit hkClass hkxAttributeClass("hkxAttribute", nullptr, 0, nullptr, 0, hkxAttributeEnums,
                                    HK_COUNT_OF(hkxAttributeEnums), hkxAttributeClass_Members,
                                    HK_COUNT_OF(hkxAttributeClass_Members), nullptr, nullptr, 0, 0);
// Its members embed hkxAttribute by value, so the size of hkxAttributeClass has to be filled in
// along with this one before the array can be walked.
constinit hkClass hkxAttributeGroupClass("hkxAttributeGroup", nullptr, 0, nullptr, 0, nullptr, 0,
                                         hkxAttributeGroupClass_Members, HK_COUNT_OF(hkxAttributeGroupClass_Members),
                                         nullptr, nullptr, 0, 0);
// Has no parent itself. A member lookup on a derived type such as hkxNode reaches attributeGroups
// by walking up to this record.
constinit hkClass hkxAttributeHolderClass("hkxAttributeHolder", nullptr, 0, nullptr, 0, nullptr, 0,
                                          hkxAttributeHolderClass_Members, HK_COUNT_OF(hkxAttributeHolderClass_Members),
                                          nullptr, nullptr, 0, 0);
constinit hkClass hkxCameraClass("hkxCamera", nullptr, 0, nullptr, 0, nullptr, 0, hkxCameraClass_Members,
                                 HK_COUNT_OF(hkxCameraClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxEdgeSelectionChannelClass("hkxEdgeSelectionChannel", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkxEdgeSelectionChannelClass_Members,
                                               HK_COUNT_OF(hkxEdgeSelectionChannelClass_Members), nullptr, nullptr, 0,
                                               0);
// Size and offsets both come from the compiler here, so they cannot drift apart from the class
// definition.
constinit hkClass hkxEnvironmentVariableClass("hkxEnvironmentVariable", nullptr, sizeof(hkxEnvironmentVariable),
                                              nullptr, 0, nullptr, 0, hkxEnvironmentVariableClass_Members,
                                              HK_COUNT_OF(hkxEnvironmentVariableClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxEnvironmentClass("hkxEnvironment", nullptr, sizeof(hkxEnvironment), nullptr, 0, nullptr, 0,
                                      hkxEnvironmentClass_Members, HK_COUNT_OF(hkxEnvironmentClass_Members), nullptr,
                                      nullptr, 0, 0);
constinit hkClass hkxIndexBufferClass("hkxIndexBuffer", nullptr, 0, nullptr, 0, hkxIndexBufferEnums,
                                      HK_COUNT_OF(hkxIndexBufferEnums), hkxIndexBufferClass_Members,
                                      HK_COUNT_OF(hkxIndexBufferClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxLightClass("hkxLight", nullptr, 0, nullptr, 0, hkxLightEnums, HK_COUNT_OF(hkxLightEnums),
                                hkxLightClass_Members, HK_COUNT_OF(hkxLightClass_Members), nullptr, nullptr, 0, 0);
// Passes the defaults block by address. The record receives no length for it, so a reader relies
// on the block having one offset per member.
constinit hkClass hkxMaterialTextureStageClass("hkxMaterialTextureStage", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkxMaterialTextureStageClass_Members,
                                               HK_COUNT_OF(hkxMaterialTextureStageClass_Members),
                                               &hkxMaterialTextureStageClass_Defaults, nullptr, 0, 0);
// Derived from hkxAttributeHolder, so the member table covers just the material's own eight
// members. The enum list is the one that the texture stage uses.
constinit hkClass hkxMaterialClass("hkxMaterial", &hkxAttributeHolderClass, 0, nullptr, 0, hkxMaterialEnums,
                                   HK_COUNT_OF(hkxMaterialEnums), hkxMaterialClass_Members,
                                   HK_COUNT_OF(hkxMaterialClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxMaterialEffectClass("hkxMaterialEffect", nullptr, 0, nullptr, 0, hkxMaterialEffectEnums,
                                         HK_COUNT_OF(hkxMaterialEffectEnums), hkxMaterialEffectClass_Members,
                                         HK_COUNT_OF(hkxMaterialEffectClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxMaterialShaderClass("hkxMaterialShader", nullptr, 0, nullptr, 0, hkxMaterialShaderEnums,
                                         HK_COUNT_OF(hkxMaterialShaderEnums), hkxMaterialShaderClass_Members,
                                         HK_COUNT_OF(hkxMaterialShaderClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxMaterialShaderSetClass("hkxMaterialShaderSet", nullptr, 0, nullptr, 0, nullptr, 0,
                                            hkxMaterialShaderSetClass_Members,
                                            HK_COUNT_OF(hkxMaterialShaderSetClass_Members), nullptr, nullptr, 0, 0);
// The parent pointer adds attributeGroups to the two strings in the table, so a full listing of
// the type's members has to include the parent's.
constinit hkClass hkxMeshUserChannelInfoClass("hkxMeshUserChannelInfo", &hkxAttributeHolderClass, 0, nullptr, 0,
                                              nullptr, 0, hkxMeshUserChannelInfoClass_Members,
                                              HK_COUNT_OF(hkxMeshUserChannelInfoClass_Members), nullptr, nullptr, 0, 0);
// Has no parent, unlike hkxNode and hkxMaterial, so a mesh carries no attribute groups of its own;
// its user channel infos do.
constinit hkClass hkxMeshClass("hkxMesh", nullptr, 0, nullptr, 0, nullptr, 0, hkxMeshClass_Members,
                               HK_COUNT_OF(hkxMeshClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxMeshSectionClass("hkxMeshSection", nullptr, 0, nullptr, 0, nullptr, 0, hkxMeshSectionClass_Members,
                                      HK_COUNT_OF(hkxMeshSectionClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxNodeAnnotationDataClass("hkxNodeAnnotationData", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxNodeAnnotationDataClass_Members,
                                             HK_COUNT_OF(hkxNodeAnnotationDataClass_Members), nullptr, nullptr, 0, 0);
// This record and its member table point at each other: the table names &hkxNodeClass for
// children. Code that follows member classes recursively has to remember which records it has
// visited, or it will not end.
constinit hkClass hkxNodeClass("hkxNode", &hkxAttributeHolderClass, 0, nullptr, 0, nullptr, 0, hkxNodeClass_Members,
                               HK_COUNT_OF(hkxNodeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxNodeSelectionSetClass("hkxNodeSelectionSet", &hkxAttributeHolderClass, 0, nullptr, 0, nullptr, 0,
                                           hkxNodeSelectionSetClass_Members,
                                           HK_COUNT_OF(hkxNodeSelectionSetClass_Members), nullptr, nullptr, 0, 0);
// The defaults block supplies appliedTransform alone. The other twelve members have no default
// recorded, so a reader must set them in some other way.
constinit hkClass hkxSceneClass("hkxScene", nullptr, 0, nullptr, 0, nullptr, 0, hkxSceneClass_Members,
                                HK_COUNT_OF(hkxSceneClass_Members), &hkxSceneClass_Defaults, nullptr, 0, 0);
constinit hkClass hkxSkinBindingClass("hkxSkinBinding", nullptr, 0, nullptr, 0, nullptr, 0, hkxSkinBindingClass_Members,
                                      HK_COUNT_OF(hkxSkinBindingClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxSparselyAnimatedBoolClass("hkxSparselyAnimatedBool", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkxSparselyAnimatedBoolClass_Members,
                                               HK_COUNT_OF(hkxSparselyAnimatedBoolClass_Members), nullptr, nullptr, 0,
                                               0);
// Names hkxSparselyAnimatedIntClass as parent before that record is defined below. This works
// because an address is all that is needed, and it is a constant known without the other record
// being initialised first.
constinit hkClass hkxSparselyAnimatedEnumClass("hkxSparselyAnimatedEnum", &hkxSparselyAnimatedIntClass, 0, nullptr, 0,
                                               nullptr, 0, hkxSparselyAnimatedEnumClass_Members,
                                               HK_COUNT_OF(hkxSparselyAnimatedEnumClass_Members), nullptr, nullptr, 0,
                                               0);
constinit hkClass hkxSparselyAnimatedIntClass("hkxSparselyAnimatedInt", nullptr, 0, nullptr, 0, nullptr, 0,
                                              hkxSparselyAnimatedIntClass_Members,
                                              HK_COUNT_OF(hkxSparselyAnimatedIntClass_Members), nullptr, nullptr, 0, 0);
// Takes part in reflection as the element class of the string list; its name joins the outer and
// the inner type name, as class names here are flat strings.
constinit hkClass
    hkxSparselyAnimatedStringStringTypeClass("hkxSparselyAnimatedStringStringType", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkxSparselyAnimatedStringStringTypeClass_Members,
                                             HK_COUNT_OF(hkxSparselyAnimatedStringStringTypeClass_Members), nullptr,
                                             nullptr, 0, 0);
constinit hkClass hkxSparselyAnimatedStringClass("hkxSparselyAnimatedString", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 hkxSparselyAnimatedStringClass_Members,
                                                 HK_COUNT_OF(hkxSparselyAnimatedStringClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkxTextureFileClass("hkxTextureFile", nullptr, 0, nullptr, 0, nullptr, 0, hkxTextureFileClass_Members,
                                      HK_COUNT_OF(hkxTextureFileClass_Members), nullptr, nullptr, 0, 0);
// The name string is what identifies the type in reflection, so the two texture records stay
// distinct even though both have name and originalFilename members.
constinit hkClass hkxTextureInplaceClass("hkxTextureInplace", nullptr, 0, nullptr, 0, nullptr, 0,
                                         hkxTextureInplaceClass_Members, HK_COUNT_OF(hkxTextureInplaceClass_Members),
                                         nullptr, nullptr, 0, 0);
constinit hkClass hkxTriangleSelectionChannelClass("hkxTriangleSelectionChannel", nullptr, 0, nullptr, 0, nullptr, 0,
                                                   hkxTriangleSelectionChannelClass_Members,
                                                   HK_COUNT_OF(hkxTriangleSelectionChannelClass_Members), nullptr,
                                                   nullptr, 0, 0);
constinit hkClass hkxVertexBufferClass("hkxVertexBuffer", nullptr, 0, nullptr, 0, nullptr, 0,
                                       hkxVertexBufferClass_Members, HK_COUNT_OF(hkxVertexBufferClass_Members), nullptr,
                                       nullptr, 0, 0);
// The size serves as the step between elements in the decls array of hkxVertexDescription, so it
// has to be the real sizeof, including any padding at the end.
constinit hkClass hkxVertexDescriptionElementDeclClass("hkxVertexDescriptionElementDecl", nullptr,
                                                       sizeof(hkxVertexDescriptionElementDecl), nullptr, 0, nullptr, 0,
                                                       hkxVertexDescriptionElementDeclClass_Members,
                                                       HK_COUNT_OF(hkxVertexDescriptionElementDeclClass_Members),
                                                       nullptr, nullptr, 0, 0);
// Publishes DataType and DataUsage, although the members that use them belong to the element
// declaration. Both enums are found by name here or through the members' enum pointers there.
constinit hkClass hkxVertexDescriptionClass("hkxVertexDescription", nullptr, sizeof(hkxVertexDescription), nullptr, 0,
                                            hkxVertexDescriptionEnums, HK_COUNT_OF(hkxVertexDescriptionEnums),
                                            hkxVertexDescriptionClass_Members,
                                            HK_COUNT_OF(hkxVertexDescriptionClass_Members), nullptr, nullptr, 0, 0);
// Its enum list has one entry, the same one that the dimensions member points at.
constinit hkClass
    hkxVertexFloatDataChannelClass("hkxVertexFloatDataChannel", nullptr, 0, nullptr, 0, hkxVertexFloatDataChannelEnums,
                                   HK_COUNT_OF(hkxVertexFloatDataChannelEnums), hkxVertexFloatDataChannelClass_Members,
                                   HK_COUNT_OF(hkxVertexFloatDataChannelClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkxVertexIntDataChannelClass("hkxVertexIntDataChannel", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkxVertexIntDataChannelClass_Members,
                                               HK_COUNT_OF(hkxVertexIntDataChannelClass_Members), nullptr, nullptr, 0,
                                               0);
constinit hkClass hkxVertexSelectionChannelClass("hkxVertexSelectionChannel", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 hkxVertexSelectionChannelClass_Members,
                                                 HK_COUNT_OF(hkxVertexSelectionChannelClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkxVertexVectorDataChannelClass("hkxVertexVectorDataChannel", nullptr, 0, nullptr, 0, nullptr, 0,
                                                  hkxVertexVectorDataChannelClass_Members,
                                                  HK_COUNT_OF(hkxVertexVectorDataChannelClass_Members), nullptr,
                                                  nullptr, 0, 0);
// The parent is hkMeshShape, whose own parent is hkReferencedObject, so a walk up the chain passes
// three records. hkMeshShape adds enums but no members, so the four members in the table are all
// that the two mesh classes contribute.
constinit hkClass hkMemoryMeshShapeClass("hkMemoryMeshShape", &hkMeshShapeClass, sizeof(hkMemoryMeshShape), nullptr, 0,
                                         nullptr, 0, hkMemoryMeshShapeClass_Members,
                                         HK_COUNT_OF(hkMemoryMeshShapeClass_Members), nullptr, nullptr, 0, 0);
// An empty member table is passed as nullptr with a count of 0, so code must go by the count
// before touching the pointer. The record is still needed: the section tables point at it as the
// class of their material.
constinit hkClass hkMeshMaterialClass("hkMeshMaterial", &hkReferencedObjectClass, sizeof(hkMeshMaterial), nullptr, 0,
                                      nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
// Publishes the enums that hkMeshSectionCinfo uses too. No parent is given, as a section is a
// plain struct and not a reference-counted object.
constinit hkClass hkMeshSectionClass("hkMeshSection", nullptr, sizeof(hkMeshSection), nullptr, 0, hkMeshSectionEnums,
                                     HK_COUNT_OF(hkMeshSectionEnums), hkMeshSectionClass_Members,
                                     HK_COUNT_OF(hkMeshSectionClass_Members), nullptr, nullptr, 0, 0);
// Passes no enums of its own although two of its members are enums; these point into the array
// published by hkMeshSection. A search by enum name has to go to that record.
constinit hkClass hkMeshSectionCinfoClass("hkMeshSectionCinfo", nullptr, sizeof(hkMeshSectionCinfo), nullptr, 0,
                                          nullptr, 0, hkMeshSectionCinfoClass_Members,
                                          HK_COUNT_OF(hkMeshSectionCinfoClass_Members), nullptr, nullptr, 0, 0);
// Describes a base type: enums and a size, but no members. The size covers the object as the
// compiler lays it out, including what it inherits.
constinit hkClass hkMeshShapeClass("hkMeshShape", &hkReferencedObjectClass, sizeof(hkMeshShape), nullptr, 0,
                                   hkMeshShapeEnums, HK_COUNT_OF(hkMeshShapeEnums), nullptr, 0, nullptr, nullptr, 0, 0);
// The vertex buffer pointers of both section types lead here. With no members listed, reflection
// can name the type and tell its size and parent but cannot reach any vertex data through it.
constinit hkClass hkMeshVertexBufferClass("hkMeshVertexBuffer", &hkReferencedObjectClass, sizeof(hkMeshVertexBuffer),
                                          nullptr, 0, hkMeshVertexBufferEnums, HK_COUNT_OF(hkMeshVertexBufferEnums),
                                          nullptr, 0, nullptr, nullptr, 0, 0);

#pragma GCC diagnostic pop
