// The header and source texts the reflection source generator writes, byte for byte, for a hand-picked list.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/serialization/Version/hkReflectionSourceGenerator.h"
#include "support/BaseTestContext.h"

#include <cstdio>
#include <string>

namespace {

using M = hkClassMember;

// The gap between 0 and 3 shows that the generator writes the item values and not their positions.
const hkClassEnumItem generatorShapeItems[] = {{0, "SPHERE"}, {3, "BOX"}};
// Passed to GenEnum as its own enumeration list, which is why the expected text calls the entry
// GenEnumShapeEnum, with the class name in front.
const hkClassEnum generatorEnums[] = {{"Shape", generatorShapeItems, 2}};
const hkClassEnumItem generatorOutsideItems[] = {{1, "ONE"}};
// No class lists this enumeration; it is reached solely through the member "kind". The expected
// source therefore puts it in a shared table under the plain name OutsideEnum.
const hkClassEnum generatorOutsideEnum("Outside", generatorOutsideItems, 1);

// Serves as the parent of GenEnum and as the class of the member "inner". It is left out of the
// list in the source test, so it shows how a class that is merely referred to gets declared.
const hkClass generatorEmptyClass("GenEmpty", nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
const hkClassMember generatorEnumMembers[] = {{"shape", nullptr, &generatorEnums[0], M::TYPE_ENUM, M::TYPE_INT8, 0, 0, 0}};
const hkClass generatorEnumClass("GenEnum", &generatorEmptyClass, 8, nullptr, 0, generatorEnums, 1, generatorEnumMembers,
                                 1, nullptr, nullptr, 0, 0);
// The last number is the offset, 4 for "scale". The expected text has 0 in that place, so offsets
// of the record do not reach the generated source.
const hkClassMember generatorDefaultMembers[] = {{"count", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                                 {"scale", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 4}};
// Default values start with one offset per member, in member order. Here -1 says that "count" has
// no default, and 8 is where scale lies, right after two 4-byte integers. Adding a member needs
// another offset and shifts the values behind them.
const struct {
    hkInt32 offsets[2];
    hkReal scale;
} generatorDefaults = {{-1, 8}, 1.0f};
const hkClass generatorDefaultClass("GenDefault", nullptr, 8, nullptr, 0, nullptr, 0, generatorDefaultMembers, 2,
                                    &generatorDefaults, nullptr, 0, 0);
// One member refers to an enumeration outside any class, the other to a class outside the list, so
// both kinds of outside reference are met in one class.
const hkClassMember generatorOutsideMembers[] = {
    {"kind", nullptr, &generatorOutsideEnum, M::TYPE_ENUM, M::TYPE_UINT8, 0, 0, 0},
    {"inner", &generatorEmptyClass, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, 4}};
const hkClass generatorOutsideClass("GenOutside", nullptr, 8, nullptr, 0, nullptr, 0, generatorOutsideMembers, 2,
                                    nullptr, nullptr, 0, 0);

// The signature is taken from the class at run time, so the expected texts need no fixed hash. It
// is padded to eight upper-case digits, so 0x1A2B reads 0x00001A2B; with the terminator that is 11
// characters, which fits the buffer.
std::string generatorSignature(const hkClass& klass) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", klass.getSignature());
    return text;
}

// Shared by the header and the source, so a change to the generated opening is made once here.
// Lines end in carriage return and line feed, and the comparisons are exact.
const char* const GENERATED_PRELUDE =
    "#include <Common/Base/Reflection/hkClass.h>\r\n"
    "#include <Common/Base/Reflection/hkInternalClassMember.h>\r\n"
    "\r\n"
    "#include <Common/Compat/hkPhysicsAllClasses.h>\r\n"
    "\r\n"
    "namespace hkPhysics660r1Classes\r\n"
    "{\r\n"
    "\textern const char VersionString[];\r\n"
    "\textern const int ClassVersion;\r\n"
    "\textern const hkStaticClassNameRegistry Registry;\r\n"
    "\r\n";

} // namespace

class ReflectionSourceGeneratorTest : public BaseTestContext {
public:
    // Runs one generator call against a stream that writes into a local array, and returns what
    // arrived there.
    template <typename Write> std::string written(Write write) {
        hkArray<char> text;
        {
            hkOstream* stream = new hkOstream(text);
            // A fatal assertion would need a function returning void, so a failed write is
            // recorded and the text written so far is still returned for comparison.
            EXPECT_EQ(write(*stream), HK_SUCCESS);
            // The stream is let go before the array is read, so the text is taken once writing has
            // ended.
            stream->removeReference();
        }
        // The length is passed explicitly, so the result does not depend on a terminator in the
        // array and would keep an embedded zero.
        return std::string(text.begin(), static_cast<std::size_t>(text.getSize()));
    }
};

TEST_F(ReflectionSourceGeneratorTest, HeaderDeclaresEachClassOnceWithItsSignature) {
    // The same class stands in the list twice, yet the expected header declares it once. The null
    // entry ends the list.
    const hkClass* const classes[] = {&generatorEmptyClass, &generatorEmptyClass, nullptr};
    const std::string header = written([&](hkOstream& s) {
        return hkReflectionSourceGenerator::writeHeader(s, "GEN_H", classes, "Registry");
    });
    const std::string expected = std::string("#ifndef GEN_H\r\n#define GEN_H\r\n\r\n") + GENERATED_PRELUDE +
                                 "\textern hkClass GenEmptyClass; /* " + generatorSignature(generatorEmptyClass) +
                                 " */\r\n} // namespace hkPhysics660r1Classes\r\n#endif // GEN_H\r\n";
    EXPECT_EQ(header, expected);

    hkArray<char> unused;
    hkOstream* stream = new hkOstream(unused);
    // The first call lacks the guard name and the class list, the second the header name and the
    // registry name. Both must fail, and the size check afterwards shows that neither wrote a
    // partial text.
    EXPECT_EQ(hkReflectionSourceGenerator::writeHeader(*stream, nullptr, nullptr, "Registry"), HK_FAILURE);
    EXPECT_EQ(hkReflectionSourceGenerator::writeSource(*stream, classes, nullptr, nullptr), HK_FAILURE);
    stream->removeReference();
    EXPECT_EQ(unused.getSize(), 0);
}

TEST_F(ReflectionSourceGeneratorTest, SourceDefinesEnumsMembersAndDefaults) {
    // The order matters: definitions and the final Classes table are expected in the order of this
    // list.
    const hkClass* const classes[] = {&generatorEnumClass, &generatorDefaultClass, &generatorOutsideClass, nullptr};
    const std::string source = written([&](hkOstream& s) {
        return hkReflectionSourceGenerator::writeSource(s, classes, "Gen.h", "Registry");
    });
    // Declarations follow the order in which classes are met. GenEnum comes first, then its parent
    // GenEmpty, then the other two; GenEmpty is not repeated when "inner" refers to it.
    // Definitions and the Classes table cover the three listed classes only. The offset 8 of the
    // default appears as an HK_OFFSET_OF expression, so it is worked out when the generated source
    // is compiled, while -1 is written as it is.
    const std::string expected =
        std::string("#include <Gen.h>\r\n") + GENERATED_PRELUDE +
        // Declarations of every class met, listed or not.
        "\textern hkClass GenEnumClass; /* " + generatorSignature(generatorEnumClass) + " */\r\n" +
        "\textern hkClass GenEmptyClass; /* " + generatorSignature(generatorEmptyClass) + " */\r\n" +
        "\textern hkClass GenDefaultClass; /* " + generatorSignature(generatorDefaultClass) + " */\r\n" +
        "\textern hkClass GenOutsideClass; /* " + generatorSignature(generatorOutsideClass) + " */\r\n" +
        "\r\n"
        "\textern const hkClassEnum* GenEnumShapeEnum;\r\n"
        "\r\n"
        // The enumeration no listed class declares.
        "\tstatic const hkInternalClassEnumItem OutsideEnumItems[] =\r\n\t{\r\n\t\t{1, \"ONE\"},\r\n\t};\r\n"
        "\tstatic const hkInternalClassEnum Enums[] =\r\n\t{\r\n"
        "\t\t{\"Outside\", OutsideEnumItems, 1, HK_NULL, 0 },\r\n\t};\r\n"
        "\textern const hkClassEnum* OutsideEnum = reinterpret_cast<const hkClassEnum*>(&Enums[0]);\r\n"
        // GenEnum: its parent GenEmpty is not listed, so it is declared only.
        "\tstatic const hkInternalClassEnumItem GenEnumShapeEnumItems[] =\r\n\t{\r\n"
        "\t\t{0, \"SPHERE\"},\r\n\t\t{3, \"BOX\"},\r\n\t};\r\n"
        "\tstatic const hkInternalClassEnum GenEnumEnums[] =\r\n\t{\r\n"
        "\t\t{\"Shape\", GenEnumShapeEnumItems, 2, HK_NULL, 0 },\r\n\t};\r\n"
        "\textern const hkClassEnum* GenEnumShapeEnum = reinterpret_cast<const hkClassEnum*>(&GenEnumEnums[0]);\r\n"
        "\tstatic hkInternalClassMember GenEnumClass_Members[] =\r\n\t{\r\n"
        "\t\t{ \"shape\", HK_NULL, GenEnumShapeEnum, hkClassMember::TYPE_ENUM, hkClassMember::TYPE_INT8, 0, 0, 0, "
        "HK_NULL },\r\n\t};\r\n"
        "\thkClass GenEnumClass(\r\n\t\t\"GenEnum\",\r\n\t\t&GenEmptyClass,\r\n\t\t0,\r\n\t\tHK_NULL,\r\n\t\t0,\r\n"
        "\t\treinterpret_cast<const hkClassEnum*>(GenEnumEnums),\r\n\t\t1,\r\n"
        "\t\treinterpret_cast<const hkClassMember*>(GenEnumClass_Members),\r\n"
        "\t\tint(sizeof(GenEnumClass_Members)/sizeof(hkInternalClassMember)),\r\n\t\tHK_NULL\r\n\t);\r\n"
        // GenDefault: the only default is the real 1.0.
        "\tstatic hkInternalClassMember GenDefaultClass_Members[] =\r\n\t{\r\n"
        "\t\t{ \"count\", HK_NULL, HK_NULL, hkClassMember::TYPE_INT32, hkClassMember::TYPE_VOID, 0, 0, 0, HK_NULL },\r\n"
        "\t\t{ \"scale\", HK_NULL, HK_NULL, hkClassMember::TYPE_REAL, hkClassMember::TYPE_VOID, 0, 0, 0, HK_NULL },\r\n"
        "\t};\r\n"
        "\tnamespace\r\n\t{\r\n"
        "\t\tstruct GenDefault_DefaultStruct\r\n\t\t{\r\n\t\t\tint s_defaultOffsets[2];\r\n"
        "\t\t\ttypedef hkInt8 _hkBool;\r\n\t\t\ttypedef hkReal _hkVector4[4];\r\n\t\t\ttypedef hkReal _hkQuaternion[4];\r\n"
        "\t\t\ttypedef hkReal _hkMatrix3[12];\r\n\t\t\ttypedef hkReal _hkRotation[12];\r\n"
        "\t\t\ttypedef hkReal _hkQsTransform[12];\r\n\t\t\ttypedef hkReal _hkMatrix4[16];\r\n"
        "\t\t\ttypedef hkReal _hkTransform[16];\r\n"
        "\t\t\thkReal m_scale;\r\n\t\t};\r\n"
        "\t\tconst GenDefault_DefaultStruct GenDefault_Default =\r\n\t\t{\r\n"
        "\t\t\t{-1,HK_OFFSET_OF(GenDefault_DefaultStruct,m_scale),},\r\n\t\t\t1.000000f,\r\n\t\t};\r\n\t}\r\n"
        "\thkClass GenDefaultClass(\r\n\t\t\"GenDefault\",\r\n\t\tHK_NULL,\r\n\t\t0,\r\n\t\tHK_NULL,\r\n\t\t0,\r\n"
        "\t\tHK_NULL,\r\n\t\t0,\r\n\t\treinterpret_cast<const hkClassMember*>(GenDefaultClass_Members),\r\n"
        "\t\tint(sizeof(GenDefaultClass_Members)/sizeof(hkInternalClassMember)),\r\n\t\t&GenDefault_Default\r\n\t);\r\n"
        // GenOutside: its enumeration comes from the shared table.
        "\tstatic hkInternalClassMember GenOutsideClass_Members[] =\r\n\t{\r\n"
        "\t\t{ \"kind\", HK_NULL, OutsideEnum, hkClassMember::TYPE_ENUM, hkClassMember::TYPE_UINT8, 0, 0, 0, HK_NULL },\r\n"
        "\t\t{ \"inner\", &GenEmptyClass, HK_NULL, hkClassMember::TYPE_STRUCT, hkClassMember::TYPE_VOID, 0, 0, 0, "
        "HK_NULL },\r\n\t};\r\n"
        "\thkClass GenOutsideClass(\r\n\t\t\"GenOutside\",\r\n\t\tHK_NULL,\r\n\t\t0,\r\n\t\tHK_NULL,\r\n\t\t0,\r\n"
        "\t\tHK_NULL,\r\n\t\t0,\r\n\t\treinterpret_cast<const hkClassMember*>(GenOutsideClass_Members),\r\n"
        "\t\tint(sizeof(GenOutsideClass_Members)/sizeof(hkInternalClassMember)),\r\n\t\tHK_NULL\r\n\t);\r\n"
        "\tstatic hkClass* const Classes[] =\r\n\t{\r\n\t\t&GenEnumClass,\r\n\t\t&GenDefaultClass,\r\n"
        "\t\t&GenOutsideClass,\r\n\t\tHK_NULL\r\n\t};\r\n\r\n"
        "\tconst hkStaticClassNameRegistry Registry(Classes, ClassVersion, VersionString);\r\n"
        "} // namespace hkPhysics660r1Classes\r\n";
    // Compares the whole text at once, so any change in spacing, order or number format, such as
    // 1.000000f for the default, has to be repeated in the expected string.
    EXPECT_EQ(source, expected);
}
