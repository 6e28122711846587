/*
 * Static reflection records: tables of members and enums, and the hkClass objects that tie them
 * together by address. The resource classes exist as C++ types here, so their sizes and offsets
 * come from the compiler and their member tables are const. The packfile headers, the root level
 * container and the older forms of the reflection classes have size 0 and offsets 0 in writable
 * tables. Those numbers are placeholders until a layout pass such as hkCatalogueLayOut computes
 * them in place, so nothing may rely on them earlier.
 */
#include "Common/serialization/Catalogue/hkSerializationClasses.h"

#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"

#include <cstddef>

// Records of classes with virtual tables take their offsets from the compiler, which lays such classes out by
// the platform ABI just as the records describe them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace {

// Each item pairs a value with its name; the value is written out, so the order of the items
// carries no meaning.
const hkClassEnumItem hkResourceBaseTypeEnumItems[] = {
    {0, "TYPE_RESOURCE"},
    {1, "TYPE_CONTAINER"},
};
// HK_COUNT_OF takes the count from the array itself, so an added item is counted without a second
// edit.
const hkClassEnum hkResourceBaseEnums[] = {
    {"Type", hkResourceBaseTypeEnumItems, HK_COUNT_OF(hkResourceBaseTypeEnumItems)},
};

// The values run without a gap from 0 to 31, and TYPE_MAX is 32, the number of types before it.
// They are literals and not hkClassMember's enumerators, so a change to that enum does not
// renumber this older set.
const hkClassEnumItem hkClassMemberOlderTypeEnumItems[] = {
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
    {32, "TYPE_MAX"},
};
// Each value is a single bit, so flags can be combined: POINTER_OPTIONAL with ENUM_8 is 9. The bit
// 4 has no name in this set.
const hkClassEnumItem hkClassMemberOlderFlagsEnumItems[] = {
    {1, "POINTER_OPTIONAL"}, {2, "POINTER_VOIDSTAR"}, {8, "ENUM_8"},
    {16, "ENUM_16"},         {32, "ENUM_32"},         {64, "ARRAY_RAWDATA"},
};
// Apart from INVALID, which is 0, each value is a single bit. RANGE_MAX is 32, the next bit after
// SOFT_MAX.
const hkClassEnumItem hkClassMemberOlderRangeEnumItems[] = {
    {0, "INVALID"},  {1, "DEFAULT"},   {2, "ABS_MIN"},    {4, "ABS_MAX"},
    {8, "SOFT_MIN"}, {16, "SOFT_MAX"}, {32, "RANGE_MAX"},
};
// The order matters: the records of the members type and subtype point to entry 0, so "Type" has
// to stay first.
const hkClassEnum hkClassMemberOlderEnums[] = {
    {"Type", hkClassMemberOlderTypeEnumItems, HK_COUNT_OF(hkClassMemberOlderTypeEnumItems)},
    {"Flags", hkClassMemberOlderFlagsEnumItems, HK_COUNT_OF(hkClassMemberOlderFlagsEnumItems)},
    {"Range", hkClassMemberOlderRangeEnumItems, HK_COUNT_OF(hkClassMemberOlderRangeEnumItems)},
};

// An entry gives, in order, name, class, enum, type, subtype, C array size, flags and offset.
// TYPE_VOID as subtype means there is no element type to tell. The offsets are taken by field
// name, so the order of the entries need not follow the struct.
const hkClassMember hkMemoryResourceHandleExternalLinkClass_Members[] = {
    {"memberName", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandleExternalLink, memberName)},
    {"externalId", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandleExternalLink, externalId)},
    {"externalIdIsAllocated", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandleExternalLink, externalIdIsAllocated)},
    {"memberNameIsAllocated", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandleExternalLink, memberNameIsAllocated)},
};

// Each name string is spelled exactly like the field in its offset macro, and the two have to be
// changed together. The member references is an array of structs held by value, so its entry names
// the class of its elements.
const hkClassMember hkMemoryResourceHandleClass_Members[] = {
    {"variant", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandle, variant)},
    {"objectIsRerencedObject", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandle, objectIsRerencedObject)},
    {"nameIsAllocated", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandle, nameIsAllocated)},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceHandle, name)},
    {"references", &hkMemoryResourceHandleExternalLinkClass, nullptr, hkClassMember::TYPE_ARRAY,
     hkClassMember::TYPE_STRUCT, 0, 0, HK_CATALOGUE_OFFSET(hkMemoryResourceHandle, references)},
};

// Handles and children are arrays of pointers, unlike the array of structs in the handle's table.
// The pointer parent leads back up the tree and is marked SERIALIZE_IGNORED, so code that honours
// the flag does not write it, and it has to be set again after loading. The table may name the
// container's own class because only the address of that record is needed.
const hkClassMember hkMemoryResourceContainerClass_Members[] = {
    {"nameIsAllocated", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceContainer, nameIsAllocated)},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceContainer, name)},
    {"parent", &hkMemoryResourceContainerClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0,
     hkClassMember::SERIALIZE_IGNORED, HK_CATALOGUE_OFFSET(hkMemoryResourceContainer, parent)},
    {"resourceHandles", &hkMemoryResourceHandleClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER,
     0, 0, HK_CATALOGUE_OFFSET(hkMemoryResourceContainer, resourceHandles)},
    {"children", &hkMemoryResourceContainerClass, nullptr, hkClassMember::TYPE_ARRAY, hkClassMember::TYPE_POINTER, 0, 0,
     HK_CATALOGUE_OFFSET(hkMemoryResourceContainer, children)},
};

// The sixth value is the C array size, with 0 for a single value. With 4-byte integers the members
// need no gaps: magic takes 8 bytes, userTag and fileVersion bring it to 16, layoutRules to 20,
// five integers to 40, contentsVersion to 56 and pad to 64. The entries must keep this order,
// since a layout pass has no other source for the offsets.
hkClassMember hkPackfileHeaderClass_Members[] = {
    {"magic", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 2, 0, 0},
    {"userTag", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"fileVersion", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"layoutRules", nullptr, nullptr, hkClassMember::TYPE_UINT8, hkClassMember::TYPE_VOID, 4, 0, 0},
    {"numSections", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contentsSectionIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contentsSectionOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contentsClassNameSectionIndex", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contentsClassNameSectionOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"contentsVersion", nullptr, nullptr, hkClassMember::TYPE_CHAR, hkClassMember::TYPE_VOID, 16, 0, 0},
    {"pad", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 2, 0, 0},
};

// The 19 characters of sectionTag and the nullByte after them make 20 bytes, so a tag that fills
// its array is still terminated when that byte is zero. Seven 4-byte integers follow, which gives
// 48 bytes in all.
hkClassMember hkPackfileSectionHeaderClass_Members[] = {
    {"sectionTag", nullptr, nullptr, hkClassMember::TYPE_CHAR, hkClassMember::TYPE_VOID, 19, 0, 0},
    {"nullByte", nullptr, nullptr, hkClassMember::TYPE_CHAR, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"absoluteDataStart", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"localFixupsOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"globalFixupsOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"virtualFixupsOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"exportsOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"importsOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"endOffset", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Two strings and a variant; the variant needs no class in its entry, as the type alone describes
// the member.
hkClassMember hkRootLevelContainerNamedVariantClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"className", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"variant", nullptr, nullptr, hkClassMember::TYPE_VARIANT, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The one member is a TYPE_SIMPLEARRAY, a type of its own beside the TYPE_ARRAY of the resource
// classes. The two must not be exchanged, since the type decides how the member is laid out and
// read.
hkClassMember hkRootLevelContainerClass_Members[] = {
    {"namedVariants", &hkRootLevelContainerNamedVariantClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY,
     hkClassMember::TYPE_STRUCT, 0, 0, 0},
};

// The first six entries are the same as in the table that follows, and only the last differs:
// hasVtable here, defaults there. A correction to a shared entry belongs in both tables. The
// member parent is described by the form with defaults, not by this one.
hkClassMember hkClassWithHasVtableOlderClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"parent", &hkClassWithDefaultsOlderClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
    {"objectSize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numImplementedInterfaces", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"declaredEnums", &hkClassEnumOlderClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0,
     0, 0},
    {"declaredMembers", &hkClassMemberOlderClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT,
     0, 0, 0},
    {"hasVtable", nullptr, nullptr, hkClassMember::TYPE_BOOL, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// Here parent points to the record this very table belongs to, which works because only its
// address is taken. The member defaults is a pointer with subtype TYPE_VOID and no class, so the
// record says nothing about what it points to.
hkClassMember hkClassWithDefaultsOlderClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"parent", &hkClassWithDefaultsOlderClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
    {"objectSize", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"numImplementedInterfaces", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"declaredEnums", &hkClassEnumOlderClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0,
     0, 0},
    {"declaredMembers", &hkClassMemberOlderClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT,
     0, 0, 0},
    {"defaults", nullptr, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The members stand in the same order as the values of the entries in these tables. The types type
// and subtype are enums stored in an INT8, one byte each. With 8-byte pointers and natural
// alignment the three pointers fill 24 bytes, type and subtype lie at 24 and 25, cArraySize at 26,
// flags at 28 and offset at 30, 32 bytes in all. A 16-bit offset reaches no further than 65535.
hkClassMember hkClassMemberOlderClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"class", &hkClassWithDefaultsOlderClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
    {"enum", &hkClassEnumOlderClass, nullptr, hkClassMember::TYPE_POINTER, hkClassMember::TYPE_STRUCT, 0, 0, 0},
    {"type", nullptr, &hkClassMemberOlderEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"subtype", nullptr, &hkClassMemberOlderEnums[0], hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0},
    {"cArraySize", nullptr, nullptr, hkClassMember::TYPE_INT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"flags", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"offset", nullptr, nullptr, hkClassMember::TYPE_UINT16, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The integer comes before the pointer, so with 8-byte pointers and natural alignment name lies at
// 8, after a gap of 4 bytes, and an item takes 16 bytes.
hkClassMember hkClassEnumItemOlderClass_Members[] = {
    {"value", nullptr, nullptr, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
};

// The items are structs held in a simple array, so the entry names the class of one item, and
// reading them depends on that record's size being laid out.
hkClassMember hkClassEnumOlderClass_Members[] = {
    {"name", nullptr, nullptr, hkClassMember::TYPE_CSTRING, hkClassMember::TYPE_VOID, 0, 0, 0},
    {"items", &hkClassEnumItemOlderClass, nullptr, hkClassMember::TYPE_SIMPLEARRAY, hkClassMember::TYPE_STRUCT, 0, 0,
     0},
};

} // namespace

// With constinit the record is built at compile time, so static constructors in other sources can
// use it whatever order they run in. The enum Type is declared at this level only; the handle and
// container records reach it through their parent.
constinit hkClass hkResourceBaseClass("hkResourceBase", &hkReferencedObjectClass, sizeof(hkResourceBase), nullptr, 0,
                                      hkResourceBaseEnums, HK_COUNT_OF(hkResourceBaseEnums), nullptr, 0, nullptr,
                                      nullptr, 0, 0);
// Adds no members or enums of its own, but keeps the parent chain whole: hkMemoryResourceHandle,
// hkResourceHandle, hkResourceBase, hkReferencedObject.
constinit hkClass hkResourceHandleClass("hkResourceHandle", &hkResourceBaseClass, sizeof(hkResourceHandle), nullptr, 0,
                                        nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
// An empty step like the handle's, between the memory container and the common base.
constinit hkClass hkResourceContainerClass("hkResourceContainer", &hkResourceBaseClass, sizeof(hkResourceContainer),
                                           nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
// The null parent marks a plain struct outside the hkReferencedObject chain.
constinit hkClass hkMemoryResourceHandleExternalLinkClass("hkMemoryResourceHandleExternalLink", nullptr,
                                                          sizeof(hkMemoryResourceHandleExternalLink), nullptr, 0,
                                                          nullptr, 0, hkMemoryResourceHandleExternalLinkClass_Members,
                                                          HK_COUNT_OF(hkMemoryResourceHandleExternalLinkClass_Members),
                                                          nullptr, nullptr, 0, 0);
// The table lists only the members this class adds; those of its bases belong to the records
// reached through the parent.
constinit hkClass hkMemoryResourceHandleClass("hkMemoryResourceHandle", &hkResourceHandleClass,
                                              sizeof(hkMemoryResourceHandle), nullptr, 0, nullptr, 0,
                                              hkMemoryResourceHandleClass_Members,
                                              HK_COUNT_OF(hkMemoryResourceHandleClass_Members), nullptr, nullptr, 0, 0);
// The size comes from sizeof and the offsets from the same compiler, so a field added to the class
// moves both, but it stays unknown to reflection until it also gets an entry in the table.
constinit hkClass hkMemoryResourceContainerClass("hkMemoryResourceContainer", &hkResourceContainerClass,
                                                 sizeof(hkMemoryResourceContainer), nullptr, 0, nullptr, 0,
                                                 hkMemoryResourceContainerClass_Members,
                                                 HK_COUNT_OF(hkMemoryResourceContainerClass_Members), nullptr, nullptr,
                                                 0, 0);
// The size 0 is filled in later, so neither this record nor its table may become const. The same
// holds for the records that follow.
constinit hkClass hkPackfileHeaderClass("hkPackfileHeader", nullptr, 0, nullptr, 0, nullptr, 0,
                                        hkPackfileHeaderClass_Members, HK_COUNT_OF(hkPackfileHeaderClass_Members),
                                        nullptr, nullptr, 0, 0);
// No parent and no enums: the member table alone determines the layout.
constinit hkClass hkPackfileSectionHeaderClass("hkPackfileSectionHeader", nullptr, 0, nullptr, 0, nullptr, 0,
                                               hkPackfileSectionHeaderClass_Members,
                                               HK_COUNT_OF(hkPackfileSectionHeaderClass_Members), nullptr, nullptr, 0,
                                               0);
// The reflected name joins the outer and the inner name without a separator, and a lookup by name
// has to use it in this form.
constinit hkClass hkRootLevelContainerNamedVariantClass("hkRootLevelContainerNamedVariant", nullptr, 0, nullptr, 0,
                                                        nullptr, 0, hkRootLevelContainerNamedVariantClass_Members,
                                                        HK_COUNT_OF(hkRootLevelContainerNamedVariantClass_Members),
                                                        nullptr, nullptr, 0, 0);
// Refers to the record above only through its member table, as the element class of namedVariants.
constinit hkClass hkRootLevelContainerClass("hkRootLevelContainer", nullptr, 0, nullptr, 0, nullptr, 0,
                                            hkRootLevelContainerClass_Members,
                                            HK_COUNT_OF(hkRootLevelContainerClass_Members), nullptr, nullptr, 0, 0);
// Its reflected name is "hkClass", the same as that of the next record. The name cannot tell the
// two forms apart, so code that needs a certain one must refer to the variable.
constinit hkClass hkClassWithHasVtableOlderClass("hkClass", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 hkClassWithHasVtableOlderClass_Members,
                                                 HK_COUNT_OF(hkClassWithHasVtableOlderClass_Members), nullptr, nullptr,
                                                 0, 0);
// This is the form the other older records point to wherever a member refers to a class.
constinit hkClass hkClassWithDefaultsOlderClass("hkClass", nullptr, 0, nullptr, 0, nullptr, 0,
                                                hkClassWithDefaultsOlderClass_Members,
                                                HK_COUNT_OF(hkClassWithDefaultsOlderClass_Members), nullptr, nullptr, 0,
                                                0);
// Carries the three older enums. The entries of type and subtype point into the same array, so the
// enum a member names is also one its class declares.
constinit hkClass hkClassMemberOlderClass("hkClassMember", nullptr, 0, nullptr, 0, hkClassMemberOlderEnums,
                                          HK_COUNT_OF(hkClassMemberOlderEnums), hkClassMemberOlderClass_Members,
                                          HK_COUNT_OF(hkClassMemberOlderClass_Members), nullptr, nullptr, 0, 0);
// Reached from the older enum record as the element class of items.
constinit hkClass hkClassEnumItemOlderClass("hkClassEnumItem", nullptr, 0, nullptr, 0, nullptr, 0,
                                            hkClassEnumItemOlderClass_Members,
                                            HK_COUNT_OF(hkClassEnumItemOlderClass_Members), nullptr, nullptr, 0, 0);
// Reached from the older class and member records, which describe their enums through it, so it
// has to be laid out along with them.
constinit hkClass hkClassEnumOlderClass("hkClassEnum", nullptr, 0, nullptr, 0, nullptr, 0,
                                        hkClassEnumOlderClass_Members, HK_COUNT_OF(hkClassEnumOlderClass_Members),
                                        nullptr, nullptr, 0, 0);

#pragma GCC diagnostic pop
