/*
 * Builds the reflection records of the base library's own types as constant data: what each type
 * is called, which record it derives from, how big it is, and where its members lie and how they
 * are typed. An hkClass record points to its parent record and to tables of enums and members, and
 * member rows point on to further records, so code holding one record can walk an object and all
 * it refers to without knowing the C++ type. The tables are private to this translation unit and
 * are reached through the records at the bottom, which other code can name. Nothing has to be
 * called first, because the cross references are plain addresses. Some records carry the real size
 * and offsets of a C++ type; others hold 0 for both and describe only names, types and order.
 */
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"

#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamColorTable.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamFrameInfo.h"
#include "Common/Base/Monitor/MonitorStreamAnalyzer/hkMonitorStreamStringMap.h"
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabbUint32.h"
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"

#include <cstddef>

// Records of classes with virtual tables take their offsets from the compiler, which lays such classes out by
// the platform ABI just as the records describe them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// The member that uses these names is stored in an unsigned 32-bit slot while item values are
// signed, so ABSOLUTE_TIME_NOT_TIMED is found there as 0xFFFFFFFF. Compare it as a signed 32-bit
// number, or -1 will not match.
const hkClassEnumItem hkMonitorStreamFrameInfoAbsoluteTimeCounterEnumItems[] = {
    {0, "ABSOLUTE_TIME_TIMER_0"},
    {1, "ABSOLUTE_TIME_TIMER_1"},
    {-1, "ABSOLUTE_TIME_NOT_TIMED"},
};
// Member rows refer to an enum by its position in such an array, here
// &hkMonitorStreamFrameInfoEnums[0]. An enum inserted ahead of this one would silently give the
// absoluteTimeCounter row the wrong names, so add new ones at the end.
const hkClassEnum hkMonitorStreamFrameInfoEnums[] = {
    {"AbsoluteTimeCounter", hkMonitorStreamFrameInfoAbsoluteTimeCounterEnumItems,
     HK_COUNT_OF(hkMonitorStreamFrameInfoAbsoluteTimeCounterEnumItems)},
};

// The hideInModeler row stores its value in a signed byte, so an item added here must stay within
// -128 to 127.
const hkClassEnumItem hkUiAttributeHideInModelerEnumItems[] = {
    {0, "NONE"},
    {1, "MAX"},
    {2, "MAYA"},
};
const hkClassEnum hkUiAttributeEnums[] = {
    {"HideInModeler", hkUiAttributeHideInModelerEnumItems, HK_COUNT_OF(hkUiAttributeHideInModelerEnumItems)},
};

// Plain numbers and not bits: PLANE is 2 and ARROW is 3, yet ARROW is not a mix of SPHERE and
// PLANE. The row that uses them is typed as an enum and not as flags for the same reason.
const hkClassEnumItem hkGizmoAttributeGizmoTypeEnumItems[] = {
    {0, "POINT"},
    {1, "SPHERE"},
    {2, "PLANE"},
    {3, "ARROW"},
};
const hkClassEnum hkGizmoAttributeEnums[] = {
    {"GizmoType", hkGizmoAttributeGizmoTypeEnumItems, HK_COUNT_OF(hkGizmoAttributeGizmoTypeEnumItems)},
};

// The numbers are what an object stores and the strings are only labels for them. Renaming an item
// changes how a value is shown or looked up by name, while renumbering it changes the meaning of
// values already stored.
const hkClassEnumItem hkModelerNodeTypeAttributeModelerTypeEnumItems[] = {
    {0, "DEFAULT"},
    {1, "LOCATOR"},
};
const hkClassEnum hkModelerNodeTypeAttributeEnums[] = {
    {"ModelerType", hkModelerNodeTypeAttributeModelerTypeEnumItems,
     HK_COUNT_OF(hkModelerNodeTypeAttributeModelerTypeEnumItems)},
};

// Items are matched by their explicit number and not by their place in the list. Here the two
// happen to agree, CHILD being both the third item and 2, but the enum of hkClass signature flags
// starts at 1, so an item must not be fetched by using its value as an index.
const hkClassEnumItem hkLinkAttributeLinkEnumItems[] = {
    {0, "NONE"}, {1, "DIRECT_LINK"}, {2, "CHILD"}, {3, "MESH"}, {4, "PARENT_NAME"},
};
const hkClassEnum hkLinkAttributeEnums[] = {
    {"Link", hkLinkAttributeLinkEnumItems, HK_COUNT_OF(hkLinkAttributeLinkEnumItems)},
};

// Zero is the UNKNOWN item, so a zero-filled attribute reads as having no stated meaning and not
// as a distance.
const hkClassEnumItem hkSemanticsAttributeSemanticsEnumItems[] = {
    {0, "UNKNOWN"}, {1, "DISTANCE"}, {2, "ANGLE"}, {3, "NORMAL"}, {4, "POSITION"},
};
const hkClassEnum hkSemanticsAttributeEnums[] = {
    {"Semantics", hkSemanticsAttributeSemanticsEnumItems, HK_COUNT_OF(hkSemanticsAttributeSemanticsEnumItems)},
};

const hkClassEnumItem hkArrayTypeAttributeArrayTypeEnumItems[] = {
    {0, "NONE"},
    {1, "POINTSOUP"},
    {2, "ENTITIES"},
};
// HK_COUNT_OF takes the length from the item array itself, so an added item is counted without a
// second edit. It needs the array and not a pointer to it, which is why the items are defined as
// named arrays before the enum that uses them.
const hkClassEnum hkArrayTypeAttributeEnums[] = {
    {"ArrayType", hkArrayTypeAttributeArrayTypeEnumItems, HK_COUNT_OF(hkArrayTypeAttributeArrayTypeEnumItems)},
};

// There is no item for 0 here, so a value with no bit set has no name in this enum and a lookup by
// value must cope with finding nothing.
const hkClassEnumItem hkClassSignatureFlagsEnumItems[] = {
    {1, "SIGNATURE_LOCAL"},
};
// FLAGS_NONE and the enum name FlagValues occur again for hkClassEnum and hkClassMember with other
// items beside them. Names are unique only within their own class, so a lookup has to start from
// the right class record.
const hkClassEnumItem hkClassFlagValuesEnumItems[] = {
    {0, "FLAGS_NONE"},
    {1, "FLAGS_NOT_SERIALIZABLE"},
};
// The order counts: the flags row of hkClass takes element 1. With element 0 in its place, a
// stored 1 would be shown as SIGNATURE_LOCAL when it means FLAGS_NOT_SERIALIZABLE.
const hkClassEnum hkClassEnums[] = {
    {"SignatureFlags", hkClassSignatureFlagsEnumItems, HK_COUNT_OF(hkClassSignatureFlagsEnumItems)},
    {"FlagValues", hkClassFlagValuesEnumItems, HK_COUNT_OF(hkClassFlagValuesEnumItems)},
};

// Only the empty value has a name, so a set bit in the flags of an hkClassEnum cannot be turned
// into text through this table.
const hkClassEnumItem hkClassEnumFlagValuesEnumItems[] = {
    {0, "FLAGS_NONE"},
};
const hkClassEnum hkClassEnumEnums[] = {
    {"FlagValues", hkClassEnumFlagValuesEnumItems, HK_COUNT_OF(hkClassEnumFlagValuesEnumItems)},
};

// Names for the numbers held in both the type and the subtype of a member row. They are written
// out by hand beside the hkClassMember::TYPE_ constants that the rows use, so the two lists have
// to be changed together. The values run from 0 to 33 without a gap, and TYPE_MAX, 34, equals the
// number of real types before it. It is a bound and not a type a member can have.
const hkClassEnumItem hkClassMemberTypeEnumItems[] = {
    {0, "TYPE_VOID"},         {1, "TYPE_BOOL"},
    {2, "TYPE_CHAR"},         {3, "TYPE_INT8"},
    {4, "TYPE_UINT8"},        {5, "TYPE_INT16"},
    {6, "TYPE_UINT16"},       {7, "TYPE_INT32"},
    {8, "TYPE_UINT32"},       {9, "TYPE_INT64"},
    {10, "TYPE_UINT64"},      {11, "TYPE_REAL"},
    {12, "TYPE_VECTOR4"},     {13, "TYPE_QUATERNION"},
    {14, "TYPE_MATRIX3"},     {15, "TYPE_ROTATION"},
    {16, "TYPE_QSTRANSFORM"}, {17, "TYPE_MATRIX4"},
    {18, "TYPE_TRANSFORM"},   {19, "TYPE_ZERO"},
    {20, "TYPE_POINTER"},     {21, "TYPE_FUNCTIONPOINTER"},
    {22, "TYPE_ARRAY"},       {23, "TYPE_INPLACEARRAY"},
    {24, "TYPE_ENUM"},        {25, "TYPE_STRUCT"},
    {26, "TYPE_SIMPLEARRAY"}, {27, "TYPE_HOMOGENEOUSARRAY"},
    {28, "TYPE_VARIANT"},     {29, "TYPE_CSTRING"},
    {30, "TYPE_ULONG"},       {31, "TYPE_FLAGS"},
    {32, "TYPE_HALF"},        {33, "TYPE_STRINGPTR"},
    {34, "TYPE_MAX"},
};
// Apart from FLAGS_NONE each value is a single bit, so they can be combined: an 8-byte aligned
// member that is also left out of serialization would carry 128 + 1024 = 1152. FLAGS_NONE has no
// bit to test for and is recognised only by comparing the whole value with 0.
const hkClassEnumItem hkClassMemberFlagValuesEnumItems[] = {
    {0, "FLAGS_NONE"}, {128, "ALIGN_8"}, {256, "ALIGN_16"}, {512, "NOT_OWNED"}, {1024, "SERIALIZE_IGNORED"},
};
// Every number appears twice, once under a SIZE name and once under an ENUM name. Going from name
// to number is exact, but going back is not: 16 is both DEPRECATED_SIZE_16 and DEPRECATED_ENUM_16,
// and a search by value gives whichever it meets first. The bits 8, 16 and 32 do not collide with
// those of FlagValues.
const hkClassEnumItem hkClassMemberDeprecatedFlagValuesEnumItems[] = {
    {8, "DEPRECATED_SIZE_8"},   {8, "DEPRECATED_ENUM_8"},   {16, "DEPRECATED_SIZE_16"},
    {16, "DEPRECATED_ENUM_16"}, {32, "DEPRECATED_SIZE_32"}, {32, "DEPRECATED_ENUM_32"},
};
// Rows of hkClassMember use element 0 for type and subtype and element 1 for flags, so these two
// must keep their places. No row uses element 2, which means that the deprecated bits are not
// named when a flags value is shown through its row.
const hkClassEnum hkClassMemberEnums[] = {
    {"Type", hkClassMemberTypeEnumItems, HK_COUNT_OF(hkClassMemberTypeEnumItems)},
    {"FlagValues", hkClassMemberFlagValuesEnumItems, HK_COUNT_OF(hkClassMemberFlagValuesEnumItems)},
    {"DeprecatedFlagValues", hkClassMemberDeprecatedFlagValuesEnumItems,
     HK_COUNT_OF(hkClassMemberDeprecatedFlagValuesEnumItems)},
};

// The casts are needed because an item value is a signed 32-bit integer and brace initialization
// rejects a constant that does not fit. The bits are kept: 0xFF800000 becomes -8388608 and
// 0xFFFF0000 becomes -65536. Read as unsigned again, the top byte is alpha, followed by red, green
// and blue, so LIGHTPINK is FF, FF, B6, C1.
const hkClassEnumItem hkColorExtendedColorsEnumItems[] = {
    {static_cast<int>(0xFF800000u), "MAROON"},
    {static_cast<int>(0xFF8B0000u), "DARKRED"},
    {static_cast<int>(0xFFFF0000u), "RED"},
    {static_cast<int>(0xFFFFB6C1u), "LIGHTPINK"},
};
const hkClassEnum hkColorEnums[] = {
    {"ExtendedColors", hkColorExtendedColorsEnumItems, HK_COUNT_OF(hkColorExtendedColorsEnumItems)},
};

// These are bits that can be set together: a flags byte of 5 is CONTACT_IS_NEW_AND_POTENTIAL (1)
// with CONTACT_BREAKOFF_OBJECT_ID (4). A combined value matches no single item and has to be split
// before it is looked up.
const hkClassEnumItem hkContactPointMaterialFlagEnumEnumItems[] = {
    {1, "CONTACT_IS_NEW_AND_POTENTIAL"},
    {2, "CONTACT_USES_SOLVER_PATH2"},
    {4, "CONTACT_BREAKOFF_OBJECT_ID"},
};
const hkClassEnum hkContactPointMaterialEnums[] = {
    {"FlagEnum", hkContactPointMaterialFlagEnumEnumItems, HK_COUNT_OF(hkContactPointMaterialFlagEnumEnumItems)},
};

// Not a bit mask, although 1 and 2 look like one: HK_ACCESS_RW is 2 and does not include the 1 of
// HK_ACCESS_RO. A test for read access by that bit would miss read-write access.
const hkClassEnumItem hkMultiThreadCheckAccessTypeEnumItems[] = {
    {0, "HK_ACCESS_IGNORE"},
    {1, "HK_ACCESS_RO"},
    {2, "HK_ACCESS_RW"},
};
const hkClassEnumItem hkMultiThreadCheckReadModeEnumItems[] = {
    {0, "THIS_OBJECT_ONLY"},
    {1, "RECURSIVE"},
};
// No member row of hkMultiThreadCheck is typed with either enum. They describe arguments and not
// stored state, so they are found only through the class record.
const hkClassEnum hkMultiThreadCheckEnums[] = {
    {"AccessType", hkMultiThreadCheckAccessTypeEnumItems, HK_COUNT_OF(hkMultiThreadCheckAccessTypeEnumItems)},
    {"ReadMode", hkMultiThreadCheckReadModeEnumItems, HK_COUNT_OF(hkMultiThreadCheckReadModeEnumItems)},
};

// Rows are filled in the order name, class, enum, type, subtype, C array size, flags, offset, the
// same order in which hkClassMember describes itself further down. The offset comes from the
// compiler, so moving the field in the C++ type needs no edit here, but changing its type does.
const hkClassMember hkLocalFrameGroupClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkLocalFrameGroup, name)},
};

// Only members declared by hkSimpleLocalFrame itself are listed; those of its ancestors are found
// by following the parent records. The subtype tells how a class is reached: children is an ARRAY
// of POINTER, so its elements are addresses of frames, while parentFrame and group are a POINTER
// to STRUCT, one address of one object. The frames are described by the hkLocalFrame record, so a
// walker that needs the members of the concrete type must ask the object for its own class.
const hkClassMember hkSimpleLocalFrameClass_Members[] = {
    {"transform", nullptr, nullptr, hkClassMember::TYPE_TRANSFORM, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSimpleLocalFrame, transform)},
    {"children", &hkLocalFrameClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0, 0,
     HK_CATALOGUE_OFFSET(hkSimpleLocalFrame, children)},
    {"parentFrame", &hkLocalFrameClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkSimpleLocalFrame, parentFrame)},
    {"group", &hkLocalFrameGroupClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkSimpleLocalFrame, group)},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSimpleLocalFrame, name)},
};

// ALIGN_8 is stated because not every platform gives a 64-bit integer 8-byte alignment by itself:
// some 32-bit ABIs place it on a 4-byte boundary inside a structure. Code that lays out the type
// from this record has to honour the flag.
const hkClassMember hkMonitorStreamStringMapStringMapClass_Members[] = {
    {"id", nullptr, nullptr, hkClassMember::TYPE_UINT64, hkClassMember::TYPE_VOID, 0, hkClassMember::ALIGN_8,
     HK_CATALOGUE_OFFSET(hkMonitorStreamStringMap::StringMap, id)},
    {"string", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamStringMap::StringMap, string)},
};

// ARRAY of STRUCT means the entries lie one after another inside the array, so a walker steps by
// the object size in the entry's record. The children array of hkSimpleLocalFrame differs: there
// the step is the size of a pointer.
const hkClassMember hkMonitorStreamStringMapClass_Members[] = {
    {"map", &hkMonitorStreamStringMapStringMapClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_STRUCT, 0,
     0, HK_CATALOGUE_OFFSET(hkMonitorStreamStringMap, map)},
};

// For an enum the subtype gives the storage and not the meaning: absoluteTimeCounter takes the
// four bytes of a UINT32, and the enum pointer supplies only the names. Reading it with another
// width would pick up too few bytes or part of the next field.
const hkClassMember hkMonitorStreamFrameInfoClass_Members[] = {
    {"heading", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, heading)},
    {"indexOfTimer0", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, indexOfTimer0)},
    {"indexOfTimer1", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, indexOfTimer1)},
    {"absoluteTimeCounter", nullptr, &hkMonitorStreamFrameInfoEnums[0], hkClassMember::TYPE_ENUM,
     hkClassMember::TYPE_UINT32, 0, 0, HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, absoluteTimeCounter)},
    {"timerFactor0", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, timerFactor0)},
    {"timerFactor1", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, timerFactor1)},
    {"threadId", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, threadId)},
    {"frameStreamStart", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, frameStreamStart)},
    {"frameStreamEnd", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamFrameInfo, frameStreamEnd)},
};

// The colour is typed by the ExtendedColors enum, which names only four values. A pair may hold
// any 32-bit colour, so a failed lookup by value is normal, and the number must then be kept as it
// is.
const hkClassMember hkMonitorStreamColorTableColorPairClass_Members[] = {
    {"colorName", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamColorTable::ColorPair, colorName)},
    {"color", nullptr, &hkColorEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT32, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamColorTable::ColorPair, color)},
};

// defaultColor is a bare UINT32 with no enum, unlike the color of a pair, so it is shown as a
// number even when it equals one of the named colours.
const hkClassMember hkMonitorStreamColorTableClass_Members[] = {
    {"colorPairs", &hkMonitorStreamColorTableColorPairClass, nullptr, hkClassMember::TYPE_ARRAY,
     hkClassMember::TYPE_STRUCT, 0, 0, HK_CATALOGUE_OFFSET(hkMonitorStreamColorTable, colorPairs)},
    {"defaultColor", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMonitorStreamColorTable, defaultColor)},
};

// Both fields are bookkeeping of one object on one heap, its allocated size and its current number
// of holders, and say nothing about its content, so both carry SERIALIZE_IGNORED. The rows are
// still needed to account for the bytes they occupy. Types that derive from hkReferencedObject get
// them through the parent record and must not list them again.
const hkClassMember hkReferencedObjectClass_Members[] = {
    {"memSizeAndFlags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkReferencedObject, memSizeAndFlags)},
    {"referenceCount", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkReferencedObject, referenceCount)},
};

const hkClassMember hkAabbClass_Members[] = {
    {"min", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAabb, min)},
    {"max", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAabb, max)},
};

// The 3 before the flags is the C array size, so min stands for three 32-bit integers and not one;
// plain members have 0 there. Laid out in this order the fields fill two 16-byte halves without
// padding: min at 0 takes 12 bytes, expansionMin at 12 takes 3, expansionShift is at 15, then max
// at 16, expansionMax at 28 and shapeKeyByte at 31. ALIGN_16 on the first member asks for each box
// to start on a 16-byte boundary, which keeps each half within one such block.
const hkClassMember hkAabbUint32Class_Members[] = {
    {"min", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 3, hkClassMember::ALIGN_16,
     HK_CATALOGUE_OFFSET(hkAabbUint32, min)},
    {"expansionMin", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 3, 0,
     HK_CATALOGUE_OFFSET(hkAabbUint32, expansionMin)},
    {"expansionShift", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAabbUint32, expansionShift)},
    {"max", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 3, 0,
     HK_CATALOGUE_OFFSET(hkAabbUint32, max)},
    {"expansionMax", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 3, 0,
     HK_CATALOGUE_OFFSET(hkAabbUint32, expansionMax)},
    {"shapeKeyByte", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkAabbUint32, shapeKeyByte)},
};

// All four offsets are 0 and the class record gives the size as 0, so this table tells names,
// types and order but not where the members lie. Do not add these offsets to an object's address:
// every member would land on the first. Tables of this kind are not const, unlike those whose
// offsets come from HK_CATALOGUE_OFFSET.
hkClassMember hkRangeRealAttributeClass_Members[] = {
    {"absmin", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"absmax", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"softmin", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"softmax", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The same four names as in hkRangeRealAttribute but with integer values. A reader that handles
// both has to go by the type in the row, because the bits of a REAL and an INT32 with the same
// value differ: 1 is stored as 0x3F800000 in a 32-bit float and as 0x00000001 in an integer.
hkClassMember hkRangeInt32AttributeClass_Members[] = {
    {"absmin", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"absmax", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"softmin", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"softmax", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Check the type before treating a row as a switch: hideBaseClassMembers is a string, though its
// name reads like a yes or no, while visible, endGroup, endGroup2 and advanced are booleans.
// hideInModeler is an enum kept in one byte.
hkClassMember hkUiAttributeClass_Members[] = {
    {"visible", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"hideInModeler", nullptr, &hkUiAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"label", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"group", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"hideBaseClassMembers", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"endGroup", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"endGroup2", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"advanced", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Here the type row comes after visible and label, while several attributes below have a type row
// as their only member. Find it by name and not by index.
hkClassMember hkGizmoAttributeClass_Members[] = {
    {"visible", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"label", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"type", nullptr, &hkGizmoAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

hkClassMember hkModelerNodeTypeAttributeClass_Members[] = {
    {"type", nullptr, &hkModelerNodeTypeAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

// The row is called type here as in several other attributes, but each points to its own enum. The
// number 2 is CHILD in this one, ANGLE in hkSemanticsAttribute and ENTITIES in
// hkArrayTypeAttribute, so a value means nothing without its class.
hkClassMember hkLinkAttributeClass_Members[] = {
    {"type", nullptr, &hkLinkAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

hkClassMember hkSemanticsAttributeClass_Members[] = {
    {"type", nullptr, &hkSemanticsAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

hkClassMember hkDescriptionAttributeClass_Members[] = {
    {"string", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

hkClassMember hkArrayTypeAttributeClass_Members[] = {
    {"type", nullptr, &hkArrayTypeAttributeEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
};

// Unlike its neighbours this table has a compiler-supplied offset, and its class record the real
// size, so it can be used to reach the field in an object and can be const.
const hkClassMember hkDataObjectTypeAttributeClass_Members[] = {
    {"typeName", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkDataObjectTypeAttribute, typeName)},
};

hkClassMember hkDocumentationAttributeClass_Members[] = {
    {"docsSectionTag", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// numBits is needed besides the array because the words hold 32 bits each: a field of 40 bits
// takes two words, or 64 bits, and only numBits tells that the last 24 are not part of it.
hkClassMember hkBitFieldClass_Members[] = {
    {"words", nullptr, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_UINT32, 0, 0, 0},
    {"numBits", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The record format described in its own terms. The parent row points to hkClassClass, the very
// record that owns this table, so code that follows class pointers has to stop at null parents or
// remember what it has visited. Row names leave out the m_ of the C++ fields, so the name and the
// HK_CATALOGUE_OFFSET argument differ on purpose. defaults is a pointer with no known target type,
// and like attributes it is marked SERIALIZE_IGNORED, so neither is carried along when a record is
// serialized.
const hkClassMember hkClassClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_name)},
    {"parent", &hkClassClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_parent)},
    {"objectSize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_objectSize)},
    {"numImplementedInterfaces", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_numImplementedInterfaces)},
    {"declaredEnums", &hkClassEnumClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_declaredEnums)},
    {"declaredMembers", &hkClassMemberClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_declaredMembers)},
    {"defaults", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkClass, m_defaults)},
    {"attributes", &hkCustomAttributesClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkClass, m_attributes)},
    {"flags", nullptr, &hkClassEnums[1], hkClassMember::TYPE_FLAGS, hkClassMember::TYPE_UINT32, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_flags)},
    {"describedVersion", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClass, m_describedVersion)},
};

// The value is a signed 32-bit integer, which is what forces the casts in the colour items above
// and allows the -1 of ABSOLUTE_TIME_NOT_TIMED.
const hkClassMember hkClassEnumItemClass_Members[] = {
    {"value", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassEnumItem, m_value)},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassEnumItem, m_name)},
};

// items is one SIMPLEARRAY row although the enum definitions above pass a pointer and a count
// separately: the type covers both together. A change to the pointer without the count would make
// a walker read past the items.
const hkClassMember hkClassEnumClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassEnum, m_name)},
    {"items", &hkClassEnumItemClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassEnum, m_items)},
    {"attributes", &hkCustomAttributesClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkClassEnum, m_attributes)},
    {"flags", nullptr, &hkClassEnumEnums[0], hkClassMember::TYPE_FLAGS, hkClassMember::TYPE_UINT32, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassEnum, m_flags)},
};

// The key to every member table here, with the widths that limit a row. type and subtype share one
// enum and take a byte each. flags needs 16 bits because SERIALIZE_IGNORED is 1024, beyond what a
// byte can hold. cArraySize is a signed 16-bit number, so an array member can have at most 32767
// elements, and offset is an unsigned one, so no member can be described more than 65535 bytes
// into its type.
const hkClassMember hkClassMemberClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_name)},
    {"class", &hkClassClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_class)},
    {"enum", &hkClassEnumClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_enum)},
    {"type", nullptr, &hkClassMemberEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_type)},
    {"subtype", nullptr, &hkClassMemberEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_subtype)},
    {"cArraySize", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_cArraySize)},
    {"flags", nullptr, &hkClassMemberEnums[1], hkClassMember::TYPE_FLAGS, hkClassMember::TYPE_UINT16, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_flags)},
    {"offset", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkClassMember, m_offset)},
    {"attributes", &hkCustomAttributesClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkClassMember, m_attributes)},
};

hkClassMember hkContactPointClass_Members[] = {
    {"position", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"separatingNormal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// flags is a bare UINT8 with no enum pointer, so its row does not lead to the names of the bits;
// they have to be taken from the FlagEnum listed in the class record. friction, restitution and
// maxImpulse are single bytes too and must not be read as reals.
hkClassMember hkContactPointMaterialClass_Members[] = {
    {"userData", nullptr, nullptr, hkClassMember::TYPE_ULONG, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"friction", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"restitution", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"maxImpulse", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"flags", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The value row names no class because a variant can hold objects of different types. What it
// holds has to be learned from the variant itself and not from this record.
const hkClassMember hkCustomAttributesAttributeClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkCustomAttributes::Attribute, m_name)},
    {"value", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkCustomAttributes::Attribute, m_value)},
};

const hkClassMember hkCustomAttributesClass_Members[] = {
    {"attributes", &hkCustomAttributesAttributeClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY,
     hkClassMember::TYPE_STRUCT, 0, 0, HK_CATALOGUE_OFFSET(hkCustomAttributes, m_attributes)},
};

// sweptTransform is a STRUCT with no subtype, so the whole hkSweptTransform lies inside the motion
// state and its member offsets are added to that of this row; there is no pointer to follow. The
// two velocity limits and deactivationClass are single bytes although the damping values before
// them are reals, and writing a four-byte real to one of them would overwrite the bytes behind it.
const hkClassMember hkMotionStateClass_Members[] = {
    {"transform", nullptr, nullptr, hkClassMember::TYPE_TRANSFORM, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, transform)},
    {"sweptTransform", &hkSweptTransformClass, nullptr, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, sweptTransform)},
    {"deltaAngle", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, deltaAngle)},
    {"objectRadius", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, objectRadius)},
    {"linearDamping", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, linearDamping)},
    {"angularDamping", nullptr, nullptr, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, angularDamping)},
    {"maxLinearVelocity", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, maxLinearVelocity)},
    {"maxAngularVelocity", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, maxAngularVelocity)},
    {"deactivationClass", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMotionState, deactivationClass)},
};

// All three members are marked SERIALIZE_IGNORED: the thread id and the marks describe which
// thread is using the object at this moment and would be meaningless in another run.
const hkClassMember hkMultiThreadCheckClass_Members[] = {
    {"threadId", nullptr, nullptr, hkClassMember::TYPE_UINT32, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkMultiThreadCheck, threadId)},
    {"markCount", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkMultiThreadCheck, markCount)},
    {"markBitStack", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkMultiThreadCheck, markBitStack)},
};

// One VECTOR4 is all that is described. There is no row for a radius, so code that looks for one
// by name must expect to find none.
hkClassMember hkSphereClass_Members[] = {
    {"pos", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Rows ending in 0 and 1 are the two ends of the movement, and each end needs both its centre of
// mass and its rotation. The rotations are QUATERNION and not VECTOR4: both hold four numbers, but
// the type tells a tool that they are not a point and must not be moved or scaled like one.
const hkClassMember hkSweptTransformClass_Members[] = {
    {"centerOfMass0", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSweptTransform, centerOfMass0)},
    {"centerOfMass1", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSweptTransform, centerOfMass1)},
    {"rotation0", nullptr, nullptr, hkClassMember::TYPE_QUATERNION, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSweptTransform, rotation0)},
    {"rotation1", nullptr, nullptr, hkClassMember::TYPE_QUATERNION, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSweptTransform, rotation1)},
    {"centerOfMassLocal", nullptr, nullptr, hkClassMember::TYPE_VECTOR4, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkSweptTransform, centerOfMassLocal)},
};

} // namespace

// No enums and no members of its own, so both tables are null with a count of 0. The record is
// still needed: it is the link between hkSimpleLocalFrame and hkReferencedObject, and the children
// and parentFrame rows point to it. constinit makes the build fail if a record could not be set up
// before any code runs, so other static objects can use it during their own start-up.
constinit hkClass hkLocalFrameClass("hkLocalFrame", &hkReferencedObjectClass, sizeof(hkLocalFrame), nullptr, 0, nullptr,
                                    0, nullptr, 0, nullptr, nullptr, 0, 0);
constinit hkClass hkLocalFrameGroupClass("hkLocalFrameGroup", &hkReferencedObjectClass, sizeof(hkLocalFrameGroup),
                                         nullptr, 0, nullptr, 0, hkLocalFrameGroupClass_Members,
                                         HK_COUNT_OF(hkLocalFrameGroupClass_Members), nullptr, nullptr, 0, 0);
// The closing 1 is the described version; most records have 0 there. Its parent chain runs through
// hkLocalFrame and hkReferencedObject to hkBaseObject, so a full list of members is gathered from
// four records.
constinit hkClass hkSimpleLocalFrameClass("hkSimpleLocalFrame", &hkLocalFrameClass, sizeof(hkSimpleLocalFrame), nullptr,
                                          0, nullptr, 0, hkSimpleLocalFrameClass_Members,
                                          HK_COUNT_OF(hkSimpleLocalFrameClass_Members), nullptr, nullptr, 0, 1);
// The name joins the outer and the nested type without a separator, while sizeof uses the C++
// spelling hkMonitorStreamStringMap::StringMap. A lookup by name has to use the joined form. The
// parent is null, so a walk over ancestors ends here at once.
constinit hkClass hkMonitorStreamStringMapStringMapClass("hkMonitorStreamStringMapStringMap", nullptr,
                                                         sizeof(hkMonitorStreamStringMap::StringMap), nullptr, 0,
                                                         nullptr, 0, hkMonitorStreamStringMapStringMapClass_Members,
                                                         HK_COUNT_OF(hkMonitorStreamStringMapStringMapClass_Members),
                                                         nullptr, nullptr, 0, 0);
constinit hkClass hkMonitorStreamStringMapClass("hkMonitorStreamStringMap", nullptr, sizeof(hkMonitorStreamStringMap),
                                                nullptr, 0, nullptr, 0, hkMonitorStreamStringMapClass_Members,
                                                HK_COUNT_OF(hkMonitorStreamStringMapClass_Members), nullptr, nullptr, 0,
                                                0);
// Enums come before members in the argument list, each as a pointer followed by its count. The
// enum array is given here as well as in the absoluteTimeCounter row: the row serves a reader of
// the value, the record a search for the enum by name.
constinit hkClass hkMonitorStreamFrameInfoClass("hkMonitorStreamFrameInfo", nullptr, sizeof(hkMonitorStreamFrameInfo),
                                                nullptr, 0, hkMonitorStreamFrameInfoEnums,
                                                HK_COUNT_OF(hkMonitorStreamFrameInfoEnums),
                                                hkMonitorStreamFrameInfoClass_Members,
                                                HK_COUNT_OF(hkMonitorStreamFrameInfoClass_Members), nullptr, nullptr, 0,
                                                0);
constinit hkClass hkMonitorStreamColorTableColorPairClass("hkMonitorStreamColorTableColorPair", nullptr,
                                                          sizeof(hkMonitorStreamColorTable::ColorPair), nullptr, 0,
                                                          nullptr, 0, hkMonitorStreamColorTableColorPairClass_Members,
                                                          HK_COUNT_OF(hkMonitorStreamColorTableColorPairClass_Members),
                                                          nullptr, nullptr, 0, 0);
// Derives from hkReferencedObject, unlike the string map and the frame info, so its described
// members also include the allocated size and the reference count. The parent given here must
// agree with the C++ base class, because offsets in the parent's table are applied to the same
// object address.
constinit hkClass hkMonitorStreamColorTableClass("hkMonitorStreamColorTable", &hkReferencedObjectClass,
                                                 sizeof(hkMonitorStreamColorTable), nullptr, 0, nullptr, 0,
                                                 hkMonitorStreamColorTableClass_Members,
                                                 HK_COUNT_OF(hkMonitorStreamColorTableClass_Members), nullptr, nullptr,
                                                 0, 0);
// Its parent, hkBaseObjectClass, is defined last in this file. That is harmless, as only its
// address is taken and an address is a constant that does not depend on the order of definition.
constinit hkClass hkReferencedObjectClass("hkReferencedObject", &hkBaseObjectClass, sizeof(hkReferencedObject), nullptr,
                                          0, nullptr, 0, hkReferencedObjectClass_Members,
                                          HK_COUNT_OF(hkReferencedObjectClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkAabbClass("hkAabb", nullptr, sizeof(hkAabb), nullptr, 0, nullptr, 0, hkAabbClass_Members,
                              HK_COUNT_OF(hkAabbClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkAabbUint32Class("hkAabbUint32", nullptr, sizeof(hkAabbUint32), nullptr, 0, nullptr, 0,
                                    hkAabbUint32Class_Members, HK_COUNT_OF(hkAabbUint32Class_Members), nullptr, nullptr,
                                    0, 0);
// A size of 0 means that the record does not know how large an object is. Code must not allocate,
// copy or step through an array by it: a step of 0 would stay on the first element for ever.
constinit hkClass hkRangeRealAttributeClass("hkRangeRealAttribute", nullptr, 0, nullptr, 0, nullptr, 0,
                                            hkRangeRealAttributeClass_Members,
                                            HK_COUNT_OF(hkRangeRealAttributeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkRangeInt32AttributeClass("hkRangeInt32Attribute", nullptr, 0, nullptr, 0, nullptr, 0,
                                             hkRangeInt32AttributeClass_Members,
                                             HK_COUNT_OF(hkRangeInt32AttributeClass_Members), nullptr, nullptr, 0, 0);
// The described version is 2, the highest here. It belongs to the described layout, so a change to
// the member table has to be weighed against data written under the same number.
constinit hkClass hkUiAttributeClass("hkUiAttribute", nullptr, 0, nullptr, 0, hkUiAttributeEnums,
                                     HK_COUNT_OF(hkUiAttributeEnums), hkUiAttributeClass_Members,
                                     HK_COUNT_OF(hkUiAttributeClass_Members), nullptr, nullptr, 0, 2);
constinit hkClass hkGizmoAttributeClass("hkGizmoAttribute", nullptr, 0, nullptr, 0, hkGizmoAttributeEnums,
                                        HK_COUNT_OF(hkGizmoAttributeEnums), hkGizmoAttributeClass_Members,
                                        HK_COUNT_OF(hkGizmoAttributeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkModelerNodeTypeAttributeClass("hkModelerNodeTypeAttribute", nullptr, 0, nullptr, 0,
                                                  hkModelerNodeTypeAttributeEnums,
                                                  HK_COUNT_OF(hkModelerNodeTypeAttributeEnums),
                                                  hkModelerNodeTypeAttributeClass_Members,
                                                  HK_COUNT_OF(hkModelerNodeTypeAttributeClass_Members), nullptr,
                                                  nullptr, 0, 0);
constinit hkClass hkLinkAttributeClass("hkLinkAttribute", nullptr, 0, nullptr, 0, hkLinkAttributeEnums,
                                       HK_COUNT_OF(hkLinkAttributeEnums), hkLinkAttributeClass_Members,
                                       HK_COUNT_OF(hkLinkAttributeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkSemanticsAttributeClass("hkSemanticsAttribute", nullptr, 0, nullptr, 0, hkSemanticsAttributeEnums,
                                            HK_COUNT_OF(hkSemanticsAttributeEnums), hkSemanticsAttributeClass_Members,
                                            HK_COUNT_OF(hkSemanticsAttributeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkDescriptionAttributeClass("hkDescriptionAttribute", nullptr, 0, nullptr, 0, nullptr, 0,
                                              hkDescriptionAttributeClass_Members,
                                              HK_COUNT_OF(hkDescriptionAttributeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkArrayTypeAttributeClass("hkArrayTypeAttribute", nullptr, 0, nullptr, 0, hkArrayTypeAttributeEnums,
                                            HK_COUNT_OF(hkArrayTypeAttributeEnums), hkArrayTypeAttributeClass_Members,
                                            HK_COUNT_OF(hkArrayTypeAttributeClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkDataObjectTypeAttributeClass("hkDataObjectTypeAttribute", nullptr,
                                                 sizeof(hkDataObjectTypeAttribute), nullptr, 0, nullptr, 0,
                                                 hkDataObjectTypeAttributeClass_Members,
                                                 HK_COUNT_OF(hkDataObjectTypeAttributeClass_Members), nullptr, nullptr,
                                                 0, 0);
constinit hkClass hkDocumentationAttributeClass("hkDocumentationAttribute", nullptr, 0, nullptr, 0, nullptr, 0,
                                                hkDocumentationAttributeClass_Members,
                                                HK_COUNT_OF(hkDocumentationAttributeClass_Members), nullptr, nullptr, 0,
                                                0);
constinit hkClass hkBitFieldClass("hkBitField", nullptr, 0, nullptr, 0, nullptr, 0, hkBitFieldClass_Members,
                                  HK_COUNT_OF(hkBitFieldClass_Members), nullptr, nullptr, 0, 0);
// Describes the type of every record defined here, itself included, so records can be examined by
// the same code that examines ordinary objects. The size is that of the record structure and not
// of any object it describes.
constinit hkClass hkClassClass("hkClass", nullptr, sizeof(hkClass), nullptr, 0, hkClassEnums, HK_COUNT_OF(hkClassEnums),
                               hkClassClass_Members, HK_COUNT_OF(hkClassClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkClassEnumItemClass("hkClassEnumItem", nullptr, sizeof(hkClassEnumItem), nullptr, 0, nullptr, 0,
                                       hkClassEnumItemClass_Members, HK_COUNT_OF(hkClassEnumItemClass_Members), nullptr,
                                       nullptr, 0, 0);
constinit hkClass hkClassEnumClass("hkClassEnum", nullptr, sizeof(hkClassEnum), nullptr, 0, hkClassEnumEnums,
                                   HK_COUNT_OF(hkClassEnumEnums), hkClassEnumClass_Members,
                                   HK_COUNT_OF(hkClassEnumClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkClassMemberClass("hkClassMember", nullptr, sizeof(hkClassMember), nullptr, 0, hkClassMemberEnums,
                                     HK_COUNT_OF(hkClassMemberEnums), hkClassMemberClass_Members,
                                     HK_COUNT_OF(hkClassMemberClass_Members), nullptr, nullptr, 0, 0);
// Has an enum but no members and a size of 0, so it serves as a named home for the colours and not
// as a type to create objects from. A member that stores a colour refers to the enum directly and
// not to this record.
constinit hkClass hkColorClass("hkColor", nullptr, 0, nullptr, 0, hkColorEnums, HK_COUNT_OF(hkColorEnums), nullptr, 0,
                               nullptr, nullptr, 0, 0);
constinit hkClass hkContactPointClass("hkContactPoint", nullptr, 0, nullptr, 0, nullptr, 0, hkContactPointClass_Members,
                                      HK_COUNT_OF(hkContactPointClass_Members), nullptr, nullptr, 0, 0);
// The enum array is needed here in particular, because no member row points to it: without it the
// names of the contact flags could not be reached from outside.
constinit hkClass hkContactPointMaterialClass("hkContactPointMaterial", nullptr, 0, nullptr, 0,
                                              hkContactPointMaterialEnums, HK_COUNT_OF(hkContactPointMaterialEnums),
                                              hkContactPointMaterialClass_Members,
                                              HK_COUNT_OF(hkContactPointMaterialClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkCustomAttributesAttributeClass("hkCustomAttributesAttribute", nullptr,
                                                   sizeof(hkCustomAttributes::Attribute), nullptr, 0, nullptr, 0,
                                                   hkCustomAttributesAttributeClass_Members,
                                                   HK_COUNT_OF(hkCustomAttributesAttributeClass_Members), nullptr,
                                                   nullptr, 0, 0);
constinit hkClass hkCustomAttributesClass("hkCustomAttributes", nullptr, sizeof(hkCustomAttributes), nullptr, 0,
                                          nullptr, 0, hkCustomAttributesClass_Members,
                                          HK_COUNT_OF(hkCustomAttributesClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkMotionStateClass("hkMotionState", nullptr, sizeof(hkMotionState), nullptr, 0, nullptr, 0,
                                     hkMotionStateClass_Members, HK_COUNT_OF(hkMotionStateClass_Members), nullptr,
                                     nullptr, 0, 0);
constinit hkClass hkMultiThreadCheckClass("hkMultiThreadCheck", nullptr, sizeof(hkMultiThreadCheck), nullptr, 0,
                                          hkMultiThreadCheckEnums, HK_COUNT_OF(hkMultiThreadCheckEnums),
                                          hkMultiThreadCheckClass_Members, HK_COUNT_OF(hkMultiThreadCheckClass_Members),
                                          nullptr, nullptr, 0, 0);
constinit hkClass hkSphereClass("hkSphere", nullptr, 0, nullptr, 0, nullptr, 0, hkSphereClass_Members,
                                HK_COUNT_OF(hkSphereClass_Members), nullptr, nullptr, 0, 0);
constinit hkClass hkSweptTransformClass("hkSweptTransform", nullptr, sizeof(hkSweptTransform), nullptr, 0, nullptr, 0,
                                        hkSweptTransformClass_Members, HK_COUNT_OF(hkSweptTransformClass_Members),
                                        nullptr, nullptr, 0, 0);
// The root of the parent chain: its null parent is where a walk over ancestors from the
// reference-counted types ends. It has no member table, so code must check the count before
// touching the pointer.
constinit hkClass hkBaseObjectClass("hkBaseObject", nullptr, sizeof(hkBaseObject), nullptr, 1, nullptr, 0, nullptr, 0,
                                    nullptr, nullptr, 0, 0);

#pragma GCC diagnostic pop
