// The record queries on a small hand-made hierarchy: lookups over the parent chain, sizes and alignments from the
// type table, type names and their parsing, enumeration lookups, defaults and the member accessor.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkClassMemberAccessor.h"
#include "Common/Base/Reflection/hkCustomAttributes.h"
#include "Common/Base/Reflection/hkTypedUnion.h"
#include "support/BaseTestContext.h"
#include "support/RecordingStreamWriter.h"

#include <bit>
#include <cstring>
#include <functional>
#include <string>

namespace {

using M = hkClassMember;

// A stand-in record named "hkClass", so that pointers to it print the way the real one's do.
const hkClass queriesClassClass("hkClass", nullptr, 48, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
// Has a size but no members. A struct member of this class therefore reports 36 bytes, while its
// alignment falls back to 1 because there is no member to widen it.
const hkClass queriesStruct36("Struct36", nullptr, 36, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);

// The values have gaps, so a lookup cannot pass by treating the value as an item index:
// TYPE_STRUCT sits at index 2 but holds 25, and 99 matches no item.
const hkClassEnumItem queriesTypeItems[] = {{0, "TYPE_VOID"}, {1, "TYPE_BOOL"}, {25, "TYPE_STRUCT"}, {34, "TYPE_MAX"}};
const hkClassEnum queriesTypeEnum("Type", queriesTypeItems, 4);
// Item order matters to decomposeFlags, which walks from the last item to the first. With
// ascending values the highest bits are tried first, and the zero item is reached only if bits are
// still left after the others.
const hkClassEnumItem queriesFlagItems[] = {
    {0, "FLAGS_NONE"}, {128, "ALIGN_8"}, {256, "ALIGN_16"}, {512, "NOT_OWNED"}, {1024, "SERIALIZE_IGNORED"}};
const hkClassEnum queriesFlagEnum("FlagValues", queriesFlagItems, 5);

// "shared" is declared here as a real and again in the derived class as an int16, so the type a
// lookup returns tells which of the two records was found.
const hkClassMember queriesRootMembers[] = {
    {"first", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 8},
    {"shared", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 12},
};
// The interface count is 1 while the interface pointer is null. The count alone makes
// getNumInterfaces return 1 and hasVtable hold for the derived class, and getInterface(0) still
// gives null.
const hkClass queriesRoot("QueriesRoot", nullptr, 16, nullptr, 1, &queriesFlagEnum, 1, queriesRootMembers, 2, nullptr,
                          nullptr, 0, 0);

// Defaults of the derived class: none for most members, 7 for "mode" (int8 enum), a pointer for "pointer", a
// 3-vector array's first element for "vectors".
struct QueriesDefaults {
    // One slot for each member the derived class declares, in declaration order. A slot holds the
    // byte offset of that member's default from the start of this block, or -1 for no default. The
    // table must come first and stay as long as the member list, because slots are found by
    // declared index.
    hkInt32 offsets[12];
    // One byte, matching the int8 storage of the enum member that reads it.
    hkInt8 mode;
    alignas(8) const void* pointer;
    // Only one hkVector4 is stored, although "vectors" is a fixed array of three; the default
    // query for that member copies a single element.
    alignas(16) float vector[4];
};
// Slots 5, 6 and 7 belong to "mode", "pointer" and "vectors". Moving a member in
// queriesDerivedMembers means moving its slot here as well. Using offsetof keeps the offsets right
// despite the padding before the aligned fields.
const QueriesDefaults queriesDefaults = {{-1, -1, -1, -1, -1, offsetof(QueriesDefaults, mode),
                                          offsetof(QueriesDefaults, pointer), offsetof(QueriesDefaults, vector), -1, -1,
                                          -1, -1},
                                         7,
                                         &queriesStruct36,
                                         {1.0f, 2.0f, 3.0f, 4.0f}};

// The object half is null and only the class is set. The attribute tests check that the attribute
// is found, not what its value points to.
const hkVariant queriesAttributeValue = {nullptr, &queriesStruct36};
const hkCustomAttributes::Attribute queriesAttributeList[] = {{"hk.Test", queriesAttributeValue}};
// The same list is attached to the derived class and to its "reals" member, so class and member
// lookups can both search for "hk.Test".
const hkCustomAttributes queriesAttributes(queriesAttributeList, 1);

// Declared indices run from 0 to 11. A global index adds the root's two members in front, so
// "mode" is declared index 5 and global index 7, and "flags" is 11 and 13. The tests and the
// defaults table rely on these positions. The offsets follow the member sizes: "embedded" at 80
// plus 36 bytes gives 116 for "mode", and "vectors" at 128 plus 48 gives 176 for "shared".
const hkClassMember queriesDerivedMembers[] = {
    {"classes", &queriesClassClass, nullptr, M::TYPE_ARRAY, M::TYPE_POINTER, 0, 0, 16},
    {"chars", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_CHAR, 0, 0, 32},
    {"aligned16", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, M::ALIGN_16, 48},
    {"vectorAlign8", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, M::ALIGN_8, 64},
    {"embedded", &queriesStruct36, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, 80},
    {"mode", nullptr, &queriesTypeEnum, M::TYPE_ENUM, M::TYPE_INT8, 0, 0, 116},
    {"pointer", &queriesStruct36, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0, 120},
    {"vectors", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 3, 0, 128},
    {"shared", nullptr, nullptr, M::TYPE_INT16, M::TYPE_VOID, 0, 0, 176},
    {"structs", &queriesStruct36, nullptr, M::TYPE_SIMPLEARRAY, M::TYPE_STRUCT, 0, 0, 184},
    {"reals", nullptr, nullptr, M::TYPE_ARRAY, M::TYPE_REAL, 0, 0, 200, &queriesAttributes},
    {"flags", nullptr, &queriesFlagEnum, M::TYPE_FLAGS, M::TYPE_UINT16, 0, 0, 216},
};
// Declares only the enum "Type"; "FlagValues" belongs to the root. That split lets the enum
// lookups tell a search over the chain from a search of this class alone.
const hkClass queriesDerived("QueriesDerived", &queriesRoot, 224, nullptr, 0, &queriesTypeEnum, 1,
                             queriesDerivedMembers, 12, &queriesDefaults, &queriesAttributes, 0, 0);

// The lookup runs over the parent chain and its result is dereferenced unchecked, so the name must
// exist. "shared" would give the root's real member, not the int16 declared in the derived class.
std::string queriesTypeName(const char* memberName) {
    char buffer[128];
    queriesDerived.getMemberByName(memberName)->getTypeName(buffer, sizeof(buffer));
    return buffer;
}

// Has the same precondition as queriesTypeName: the name must be found in the chain, or a null
// pointer is dereferenced.
const hkClassMember& queriesMember(const char* name) {
    return *queriesDerived.getMemberByName(name);
}

// The query is kept as a callable and runs in the checking loop, while the expected text is built
// together with the table. Both sides are strings, so one table can hold names, numbers, flags and
// joined results.
struct QueryCase {
    const char* what;
    std::function<std::string()> actual;
    std::string expected;
};

// Booleans, type codes and hkResult values convert implicitly, so a found pointer reads "1",
// HK_SUCCESS reads "0" and HK_FAILURE reads "1". Keep this in mind when reading the table: "1"
// means yes for a test of presence but failure for a result.
std::string str(long long v) {
    return std::to_string(v);
}

} // namespace

// The decomposition and the default writers take thread memory.
class ReflectionQueriesTest : public BaseTestContext {};

// The rows are independent of each other and a mismatch does not stop the loop, so one run reports
// all the failing rows by their description.
TEST_F(ReflectionQueriesTest, AnswersEveryQueryOfTheTable) {
    const QueryCase cases[] = {
        {"inherited member found by getMemberByName",
         [] { return std::string(queriesDerived.getMemberByName("first")->getName()); }, "first"},
        {"inherited member not declared",
         [] { return str(queriesDerived.getDeclaredMemberByName("first") != nullptr); }, "0"},
        {"global index 0 is the root's first member", [] { return std::string(queriesDerived.getMember(0).getName()); },
         "first"},
        {"a negative index gives the first declared record",
         [] { return std::string(queriesDerived.getMember(-1).getName()); }, "classes"},
        {"the last global index is this class's last member",
         [] { return std::string(queriesDerived.getMember(13).getName()); }, "flags"},
        {"the first match in index order wins (root first)",
         [] { return str(queriesDerived.getMemberByName("shared")->getType()); }, str(M::TYPE_REAL)},
        {"declared index by name", [] { return str(queriesDerived.getDeclaredMemberIndexByName("shared")); }, "8"},
        {"global index by name", [] { return str(queriesDerived.getMemberIndexByName("mode")); }, "7"},
        {"names compare case-sensitively", [] { return str(queriesDerived.getMemberIndexByName("First")); }, "-1"},
        {"members over the chain", [] { return str(queriesDerived.getNumMembers()); }, "14"},
        {"enums over the chain, root first", [] { return std::string(queriesDerived.getEnum(0).getName()); },
         "FlagValues"},
        {"enum by name through the parent", [] { return str(queriesDerived.getEnumByName("FlagValues") != nullptr); },
         "1"},
        {"declared enum by name stays in the class",
         [] { return str(queriesDerived.getDeclaredEnumByName("FlagValues") != nullptr); }, "0"},
        {"interfaces over the chain", [] { return str(queriesDerived.getNumInterfaces()); }, "1"},
        {"no interface record is kept", [] { return str(queriesDerived.getInterface(0) != nullptr); }, "0"},
        {"inheritance depth", [] { return str(queriesDerived.getInheritanceDepth()); }, "2"},
        {"a root with an interface gives every derived class a vtable", [] { return str(queriesDerived.hasVtable()); },
         "1"},
        {"a root without interfaces has no vtable", [] { return str(queriesStruct36.hasVtable()); }, "0"},
        {"the root is a super class of the derived one", [] { return str(queriesRoot.isSuperClass(queriesDerived)); },
         "1"},
        {"super class is decided by name, not by address",
         [] {
             // Shares only the name with queriesRoot: the address, object size, members and
             // interface count all differ. A match can therefore come only from comparing names
             // along the chain.
             static const hkClass copy("QueriesRoot", nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                                       0, 0);
             return str(copy.isSuperClass(queriesDerived));
         },
         "1"},
        {"the derived class is no super class of the root",
         [] { return str(queriesDerived.isSuperClass(queriesRoot)); }, "0"},
        {"class attribute by name", [] { return str(queriesDerived.getAttribute("hk.Test") != nullptr); }, "1"},
        {"a missing attribute is null", [] { return str(queriesDerived.getAttribute("hk.Other") != nullptr); }, "0"},
        {"no attribute list is null", [] { return str(queriesRoot.getAttribute("hk.Test") != nullptr); }, "0"},
        {"member attribute", [] { return str(queriesMember("reals").getAttribute("hk.Test") != nullptr); }, "1"},
        {"vector4[3] is 48 bytes", [] { return str(queriesMember("vectors").getSizeInBytes()); }, "48"},
        {"a struct member takes its class's size", [] { return str(queriesMember("embedded").getSizeInBytes()); },
         "36"},
        {"an int8 enum is 1 byte", [] { return str(queriesMember("mode").getSizeInBytes()); }, "1"},
        {"an array header is 16 bytes here", [] { return str(queriesMember("classes").getSizeInBytes()); }, "16"},
        {"int32 with ALIGN_16 aligns to 16", [] { return str(queriesMember("aligned16").getAlignment()); }, "16"},
        {"vector4 with ALIGN_8 stays 16", [] { return str(queriesMember("vectorAlign8").getAlignment()); }, "16"},
        {"a struct aligns to its widest member", [] { return str(queriesMember("embedded").getAlignment()); }, "1"},
        {"array element of pointers", [] { return str(queriesMember("classes").getArrayMemberSize()); }, "8"},
        {"array element of structs", [] { return str(queriesMember("structs").getArrayMemberSize()); }, "36"},
        {"array of pointers to hkClass", [] { return queriesTypeName("classes"); }, "hkArray&lt;hkClass*&gt;"},
        {"char pointer without class", [] { return queriesTypeName("chars"); }, "char*"},
        {"pointer to a class", [] { return queriesTypeName("pointer"); }, "struct Struct36*"},
        {"fixed array of a plain type", [] { return queriesTypeName("vectors"); }, "hkVector4[3]"},
        {"simple array of structs", [] { return queriesTypeName("structs"); }, "hkSimpleArray&lt;struct Struct36&gt;"},
        {"array of reals", [] { return queriesTypeName("reals"); }, "hkArray&lt;hkReal&gt;"},
        {"enum", [] { return queriesTypeName("mode"); }, "enum Type"},
        {"flags", [] { return queriesTypeName("flags"); }, "flags FlagValues"},
        {"a cut type name still reports the full length",
         [] {
             // Room for five characters and the terminator, so the text is cut to "hkArr".
             char small[6];
             // The returned length is that of the uncut name, with the angle brackets counted in
             // their escaped form: 7 for hkArray, 4 for the opening bracket, 8 for hkClass* and 4
             // for the closing one make 23.
             const int n = queriesMember("classes").getTypeName(small, sizeof(small));
             return str(n) + ":" + small;
         },
         "23:hkArr"},
        {"hkReal[4] is TYPE_REAL", [] { return str(M::getTypeOfName("hkReal[4]")); }, str(M::TYPE_REAL)},
        {"hkReal[4] has array size 4", [] { return str(M::getSubTypeOrArraySizeOfName("hkReal[4]")); }, "4"},
        {"any text ending in * is a pointer", [] { return str(M::getTypeOfName("struct Anything*")); },
         str(M::TYPE_POINTER)},
        {"char* is a C string", [] { return str(M::getTypeOfName("char*")); }, str(M::TYPE_CSTRING)},
        {"hkArray element type", [] { return str(M::getSubTypeOrArraySizeOfName("hkArray<hkUint16>")); },
         str(M::TYPE_UINT16)},
        {"an unknown name is void", [] { return str(M::getTypeOfName("hkNothing")); }, str(M::TYPE_VOID)},
        {"getValueOfName ignores case",
         [] {
             // Starts at a value that no item has, so the 25 in the result must have been written
             // by the call.
             int value = -1;
             const hkResult r = queriesTypeEnum.getValueOfName("type_struct", &value);
             return str(r) + ":" + str(value);
         },
         "0:25"},
        {"getNameOfValue of 99 is not found",
         [] {
             const char* name = nullptr;
             // Only the result code is checked; the name pointer is not looked at after a failed
             // lookup.
             return str(queriesTypeEnum.getNameOfValue(99, &name));
         },
         "1"},
        // The walk runs from the last item while bits remain, so the zero item is met and taken.
        {"decomposeFlags leaves uncovered bits",
         [] {
             // Receives pointers to the item names, in the order the walk takes them.
             hkArray<const char*> names;
             int remainder = 0;
             // The input is 641. Going backwards, 1024 does not fit, 512 is taken and leaves 129,
             // 256 does not fit, 128 is taken and leaves 1, and the zero item fits any value and
             // takes nothing away. Bit 1 stays in the remainder, so the result is a failure even
             // though three names were collected.
             const hkResult r = queriesFlagEnum.decomposeFlags(128 | 512 | 1, names, remainder);
             std::string text = str(r) + ":" + str(remainder);
             for (const char* n : names)
                 text += std::string(":") + n;
             // The text reads result, remainder, then the names from the highest item down.
             return text;
         },
         "1:1:NOT_OWNED:ALIGN_8:FLAGS_NONE"},
        {"has a declared default", [] { return str(queriesDerived.hasDeclaredDefault(5)); }, "1"},
        {"has no default", [] { return str(queriesDerived.hasDeclaredDefault(4)); }, "0"},
        {"global default index of a root member", [] { return str(queriesDerived.hasDefault(0)); }, "0"},
        {"enum default in a typed union",
         [] {
             hkTypedUnion u;
             // getDefault takes a global index: 7 minus the root's two members is declared index
             // 5, the "mode" member, whose stored default is 7.
             const hkResult r = queriesDerived.getDefault(7, u);
             // The union keeps the enum record along with the value, so a caller can turn the
             // number back into a name. The 24 is the type code it reports for the enum.
             return str(r) + ":" + str(u.getType()) + ":" + str(u.getEnumValue()) + ":" +
                    str(u.getEnumClass() == &queriesTypeEnum);
         },
         "0:24:7:1"},
        {"pointer default in a typed union",
         [] {
             hkTypedUnion u;
             // Takes a declared index, so 6 is "pointer". The union holds the pointer stored in
             // the block, not the address of the slot that stores it, and the class comes from the
             // member record.
             const hkResult r = queriesDerived.getDeclaredDefault(6, u);
             return str(r) + ":" + str(u.getPointer() == &queriesStruct36) + ":" +
                    str(u.getPointerClass() == &queriesStruct36);
         },
         "0:1:1"},
        {"a plain default copies one element",
         [] {
             hkTypedUnion u;
             const hkResult r = queriesDerived.getDeclaredDefault(7, u);
             float v[4];
             // Copies 16 bytes, which is the one vector element the union holds for this member.
             std::memcpy(v, u.getStorage(), sizeof(v));
             // Adding the first and last component, 1 and 4, gives 5 and so checks both ends of
             // the copied vector.
             return str(r) + ":" + str(static_cast<int>(v[0] + v[3]));
         },
         "0:5"},
        {"a missing default fails",
         [] {
             hkTypedUnion u;
             // Slot 0 of the offset table is -1, so "classes" has no default to copy.
             return str(queriesDerived.getDeclaredDefault(0, u));
         },
         "1"},
        {"a value without bits left stops the walk",
         [] {
             hkArray<const char*> names;
             // Starts nonzero so that the expected 0 shows the call wrote it.
             int remainder = -1;
             // 1024 and 512 do not fit, then 256 takes the whole value. The walk ends there,
             // before the zero item, so FLAGS_NONE is not added and exactly one name is returned.
             const hkResult r = queriesFlagEnum.decomposeFlags(256, names, remainder);
             return str(r) + ":" + str(remainder) + ":" + str(names.getSize());
         },
         "0:0:1"},
    };
    // The callables run here, inside the test body, after the fixture has been set up.
    for (const QueryCase& c : cases)
        EXPECT_EQ(c.actual(), c.expected) << c.what;
}

// Covers the overload that sends a default to a stream writer, where the byte count must match the
// member's storage and not the width of an int.
TEST_F(ReflectionQueriesTest, DefaultsGoToAWriterAsTheMemberStoresThem) {
    RecordingStreamWriter writer;
    // The int8 enum's one byte, as an instance stores it.
    EXPECT_EQ(queriesDerived.getDeclaredDefault(5, &writer), HK_SUCCESS);
    // Stops the test on a wrong size, because the next check indexes the first byte.
    ASSERT_EQ(writer.m_bytes.size(), 1u);
    EXPECT_EQ(writer.m_bytes[0], 7);
    // Declared index 3 is "vectorAlign8", whose slot is -1. The failure must leave the writer as
    // it was, so the byte count stays at 1.
    EXPECT_EQ(queriesDerived.getDeclaredDefault(3, &writer), HK_FAILURE);
    EXPECT_EQ(writer.m_bytes.size(), 1u);
}

// Both members have a default in the block, so the failures come from their types, struct and
// flags, and not from a missing offset.
TEST_F(ReflectionQueriesTest, TypedUnionRefusesTypesOfNoFixedSize) {
    static const hkClassMember members[] = {{"s", &queriesStruct36, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, 0},
                                            {"f", nullptr, &queriesFlagEnum, M::TYPE_FLAGS, M::TYPE_UINT8, 0, 0, 36}};
    // The first two integers are the offset slots of the two members. Both point to byte 8, just
    // past the slots, where the last two integers serve as the default data.
    static const hkInt32 defaults[4] = {8, 8, 0, 0};
    static const hkClass withDefaults("WithDefaults", nullptr, 40, nullptr, 0, nullptr, 0, members, 2, defaults,
                                      nullptr, 0, 0);
    hkTypedUnion u;
    EXPECT_EQ(withDefaults.getDeclaredDefault(0, u), HK_FAILURE);
    EXPECT_EQ(withDefaults.getDeclaredDefault(1, u), HK_FAILURE);
}

// Reads and writes go through the storage type named by the member's subtype. Each value is
// negative, to check sign extension, and b and c are too large for the next smaller type: -300
// does not fit in 8 bits and -70000 does not fit in 16.
TEST_F(ReflectionQueriesTest, EnumValuesReadAndWriteTheirStorageSize) {
    struct Values {
        hkInt8 a;
        hkInt16 b;
        hkInt32 c;
    } values = {-3, -300, -70000};
    // The offsets 0, 2 and 4 match the layout of Values, where a padding byte follows a. The last
    // record names a 64-bit storage type, which the enum accessors do not handle.
    const hkClassMember members[] = {{"a", nullptr, &queriesTypeEnum, M::TYPE_ENUM, M::TYPE_INT8, 0, 0, 0},
                                     {"b", nullptr, &queriesTypeEnum, M::TYPE_ENUM, M::TYPE_INT16, 0, 0, 2},
                                     {"c", nullptr, &queriesTypeEnum, M::TYPE_ENUM, M::TYPE_INT32, 0, 0, 4},
                                     {"d", nullptr, &queriesTypeEnum, M::TYPE_ENUM, M::TYPE_INT64, 0, 0, 0}};
    const char* bytes = reinterpret_cast<const char*>(&values);
    // The caller passes the address of the value itself. The offset in the record is not added,
    // otherwise b would be read from byte 4 instead of byte 2.
    EXPECT_EQ(members[0].getEnumValue(bytes + 0), -3);
    EXPECT_EQ(members[1].getEnumValue(bytes + 2), -300);
    EXPECT_EQ(members[2].getEnumValue(bytes + 4), -70000);
    // The bytes here are not zero, so the 0 is the answer for an unhandled storage type and not a
    // value read from memory.
    EXPECT_EQ(members[3].getEnumValue(bytes), 0);
    members[1].setEnumValue(reinterpret_cast<char*>(&values) + 2, 1234);
    EXPECT_EQ(values.b, 1234);
    // The neighbour just before b keeps its value, so the write did not reach below its own two
    // bytes.
    EXPECT_EQ(values.a, -3);
    const Values before = values;
    // With the 64-bit storage type the write does nothing, just as the read above gives 0. An
    // 8-byte store would have replaced the whole struct.
    members[3].setEnumValue(&values, 99);
    EXPECT_EQ(std::memcmp(&before, &values, sizeof(values)), 0);
}

// An accessor pairs an address with a member record. Asking an accessor on a struct member for
// another member continues from the embedded object with the embedded class.
TEST_F(ReflectionQueriesTest, AccessorReachesMembersOfEmbeddedStructs) {
    struct Inner {
        hkInt32 x;
        float y;
    };
    struct Outer {
        hkInt64 id;
        Inner inner;
    } object = {5, {6, 7.5f}};
    // These offsets count from the start of Inner. Reached through Outer, y lies at 8 + 4 = 12.
    static const hkClassMember innerMembers[] = {{"x", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                                 {"y", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 4}};
    static const hkClass innerClass("Inner", nullptr, 8, nullptr, 0, nullptr, 0, innerMembers, 2, nullptr, nullptr, 0,
                                    0);
    static const hkClassMember outerMembers[] = {
        {"id", nullptr, nullptr, M::TYPE_INT64, M::TYPE_VOID, 0, 0, 0},
        {"inner", &innerClass, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, offsetof(Outer, inner)}};
    static const hkClass outerClass("Outer", nullptr, 16, nullptr, 0, nullptr, 0, outerMembers, 2, nullptr, nullptr, 0,
                                    0);

    const hkVariant variant = {&object, &outerClass};
    // Looks the name up in the variant's class; the constructor used further down takes the object
    // and class separately and does the same.
    hkClassMemberAccessor inner(variant, "inner");
    // The checks below go through this accessor, so the test stops here if the lookup failed.
    ASSERT_TRUE(inner.isOk());
    EXPECT_EQ(inner.member("y").asReal(), 7.5f);
    // asInt32 gives a reference into the object, so the assignment changes object.inner.x
    // directly.
    inner.member("x").asInt32() = 9;
    EXPECT_EQ(object.inner.x, 9);
    EXPECT_EQ(inner.asVariant().m_class, &innerClass);
    EXPECT_EQ(hkClassMemberAccessor(&object, &outerClass, "id").asInt64(), 5);
    // An unknown name yields an accessor that is not ok, both for a direct lookup and for one
    // inside an embedded struct.
    EXPECT_FALSE(hkClassMemberAccessor(&object, &outerClass, "missing").isOk());
    EXPECT_FALSE(inner.member("missing").isOk());
}

// The expected numbers hold for 8-byte pointers and would differ on a 32-bit build.
TEST_F(ReflectionQueriesTest, TypeTableHoldsThisBuildsPointerSizes) {
    // TYPE_STRUCT has -1 for size and alignment because the table cannot know them; they come from
    // the member's class, as for "embedded" above.
    const struct {
        M::Type type;
        int size;
        int align;
    } expected[] = {{M::TYPE_POINTER, 8, 8},      {M::TYPE_FUNCTIONPOINTER, 8, 8},   {M::TYPE_CSTRING, 8, 8},
                    {M::TYPE_ULONG, 8, 8},        {M::TYPE_STRINGPTR, 8, 8},         {M::TYPE_ARRAY, 16, 8},
                    {M::TYPE_SIMPLEARRAY, 16, 8}, {M::TYPE_HOMOGENEOUSARRAY, 24, 8}, {M::TYPE_VARIANT, 16, 8},
                    {M::TYPE_HALF, 2, 2},         {M::TYPE_TRANSFORM, 64, 16},       {M::TYPE_STRUCT, -1, -1}};
    for (const auto& e : expected) {
        const M::TypeProperties& p = M::getClassMemberTypeProperties(e.type);
        EXPECT_EQ(p.m_type, e.type);
        EXPECT_EQ(p.m_size, e.size) << p.m_name;
        EXPECT_EQ(p.m_align, e.align) << p.m_name;
    }
    // The table's own records for the host types agree with the compiler.
    EXPECT_EQ(M::getClassMemberTypeProperties(M::TYPE_ARRAY).m_size, static_cast<int>(sizeof(hkArray<int>)));
    EXPECT_EQ(M::getClassMemberTypeProperties(M::TYPE_VARIANT).m_size, static_cast<int>(sizeof(hkVariant)));
    // The table is indexed directly by type code, so a row out of place would give a type the
    // wrong size. The loop includes the closing TYPE_MAX row.
    for (int code = 0; code <= M::TYPE_MAX; ++code)
        EXPECT_EQ(M::getTypeTable()[code].m_type, code);
}
