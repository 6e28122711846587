// The records that generated reflection source defines equal the catalogue's: names, parents, members, types,
// flags, enumerations and defaults, and the offsets once laid out for this build.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypedUnion.h"
#include "Common/serialization/Util/hkStructureLayout.h"
#include "GeneratedReflection/GeneratedReflectionClasses.h"
#include "GeneratedReflectionClasses.gen.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace hkPhysics660r1Classes {
// Looks up each catalogued class by name in the generated registry and compares the two records
// part by part. The generated record first gets its member offsets computed in place, because
// sizes and offsets are compared afterwards. Classes are matched by name rather than by address,
// since the two sides are separate objects, and one helper compares both the enumerations a class
// declares and those its members refer to.
const char VersionString[] = "Physics-6.6.0-r1";
const int ClassVersion = 5;
} // namespace hkPhysics660r1Classes

namespace {

// A null class gets a name of its own, so a missing parent or member class matches only another
// missing one.
std::string generatedName(const hkClass* klass) {
    return klass ? klass->getName() : "(none)";
}

void generatedCompareEnum(const hkClassEnum* original, const hkClassEnum* generated) {
    // Either both are null or neither is, so testing one below is enough. A failed ASSERT leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(original == nullptr, generated == nullptr);
    if (!original)
        return;
    EXPECT_STREQ(original->getName(), generated->getName());
    ASSERT_EQ(original->getNumItems(), generated->getNumItems());
    for (int i = 0; i < original->getNumItems(); ++i) {
        EXPECT_EQ(original->getItem(i).getValue(), generated->getItem(i).getValue());
        EXPECT_STREQ(original->getItem(i).getName(), generated->getItem(i).getName());
    }
}

} // namespace

TEST(GeneratedReflectionTest, GeneratedRecordsEqualTheCatalogue) {
    const hkClassNameRegistry& registry = hkPhysics660r1Classes::Registry;
    int compared = 0;
    for (const hkClass* const* c = generatedReflectionClasses; *c; ++c, ++compared) {
        const hkClass& original = **c;
        SCOPED_TRACE(original.getName());
        // The registry hands out const records, but the layout step writes offsets into this one.
        hkClass* generated = const_cast<hkClass*>(registry.getClassByName(original.getName()));
        ASSERT_NE(generated, nullptr);
        // If the registry returned the catalogue's own object, every comparison below would hold
        // trivially.
        ASSERT_NE(generated, &original);
        hkStructureLayout().computeMemberOffsetsInplace(*generated);
        EXPECT_EQ(generatedName(generated->getParent()), generatedName(original.getParent()));
        EXPECT_EQ(generated->getObjectSize(), original.getObjectSize());
        EXPECT_EQ(generated->getNumDeclaredInterfaces(), original.getNumDeclaredInterfaces());
        EXPECT_EQ(generated->getSignature(), original.getSignature());
        ASSERT_EQ(generated->getNumDeclaredEnums(), original.getNumDeclaredEnums());
        for (int e = 0; e < original.getNumDeclaredEnums(); ++e)
            generatedCompareEnum(&original.getDeclaredEnum(e), &generated->getDeclaredEnum(e));
        ASSERT_EQ(generated->getNumDeclaredMembers(), original.getNumDeclaredMembers());
        for (int i = 0; i < original.getNumDeclaredMembers(); ++i) {
            const hkClassMember& a = original.getDeclaredMember(i);
            const hkClassMember& b = generated->getDeclaredMember(i);
            SCOPED_TRACE(a.getName());
            EXPECT_STREQ(a.getName(), b.getName());
            EXPECT_EQ(a.getType(), b.getType());
            EXPECT_EQ(a.getSubType(), b.getSubType());
            EXPECT_EQ(a.getCstyleArraySize(), b.getCstyleArraySize());
            EXPECT_EQ(a.getFlags(), b.getFlags());
            EXPECT_EQ(a.getOffset(), b.getOffset());
            EXPECT_EQ(generatedName(a.getClass()), generatedName(b.getClass()));
            generatedCompareEnum(a.getEnumClass(), b.getEnumClass());
            hkTypedUnion da, db;
            const hkResult ra = original.getDeclaredDefault(i, da);
            // Both sides must agree on whether the member has a default; the values are compared
            // only when there is one.
            ASSERT_EQ(ra, generated->getDeclaredDefault(i, db));
            if (ra == HK_SUCCESS) {
                EXPECT_EQ(da.getType(), db.getType());
                EXPECT_EQ(std::memcmp(da.getStorage(), db.getStorage(), 16), 0);
            }
        }
    }
    // Shows that the loop reached the null end of the list after ten classes, so an empty or
    // shortened list cannot pass.
    EXPECT_EQ(compared, 10);
}
