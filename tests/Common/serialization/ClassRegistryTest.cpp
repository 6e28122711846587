// The class-name, type-info and vtable registries and the built-in registry's start-up fill, over small
// hand-made class and type-info lists.
#include "Common/Base/Reflection/hkClass.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkChainedClassNameRegistry.h"
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"
#include "Common/serialization/Registry/hkRenamedClassNameRegistry.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/Registry/hkValidatedClassNameRegistry.h"
#include "Common/serialization/Registry/hkVtableClassRegistry.h"
#include "support/BaseTestContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using M = hkClassMember;

// Classes made here have no members, so the tests can tell them apart only by address, name,
// parent and interface count. The name and parent pointers have to outlive the class, which is why
// the callers pass literals and classes that live at least as long.
hkClass registryPlainClass(const char* name, const hkClass* parent = nullptr, int interfaces = 0) {
    return hkClass(name, parent, 8, nullptr, interfaces, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
}

// The one interface sits on the base alone. RegistryDerived declares none of its own, and the last
// test still expects addType to treat it as a class with interfaces, so the parent has to count.
const hkClass registryBaseClass = registryPlainClass("RegistryBase", nullptr, 1);
const hkClass registryDerivedClass = registryPlainClass("RegistryDerived", &registryBaseClass);
const hkClass registryPlain = registryPlainClass("RegistryPlain");

struct RegistryBase : public hkReferencedObject {};
// No member is added, yet the type has a virtual table of its own, and the vtable tests rely on
// the two tables having different addresses.
struct RegistryDerived : public RegistryBase {};

// Reads the pointer stored in the object's first bytes, where the usual C++ ABIs keep the virtual
// table pointer. The argument must therefore point to the start of a polymorphic object. Copying
// the bytes avoids reading the object through an unrelated pointer type.
const void* registryVtableOf(const void* object) {
    const void* vtable;
    std::memcpy(&vtable, object, sizeof(vtable));
    return vtable;
}

// Finish and cleanup calls both append here, so its size is the sum of the two. It outlives a
// single test, and a test that counts calls has to clear it first.
std::vector<const void*> registryFinished;
// Stays at -1 until registryFinish runs, which separates "not called" from a call that passed 0.
int registryFinishFlag = -1;
void registryFinish(void* object, int finishing) {
    registryFinished.push_back(object);
    registryFinishFlag = finishing;
}
void registryCleanup(void* object) {
    registryFinished.push_back(object);
}

// Returns each listed class's own name, not the key it was registered under: a class registered as
// "User" and as "UserAlias" gives "User" twice. Sorting makes the result independent of the order
// in which getClasses lists them. The strings still belong to the classes.
std::vector<const char*> registryNames(const hkClassNameRegistry& registry) {
    hkArray<const hkClass*> classes;
    registry.getClasses(classes);
    std::vector<const char*> names;
    for (const hkClass* c : classes)
        names.push_back(c->getName());
    // Comparing the pointers themselves would order the names by address, so the text is compared.
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return names;
}

} // namespace

class ClassRegistryTest : public BaseTestContext {
protected:
    // Runs after each test, including those that installed no singleton.
    void TearDown() override {
        // The singletons the tests installed go before the memory does.
        hkBuiltinTypeRegistry::replaceInstance(nullptr);
        hkDefaultClassNameRegistry::replaceInstance(nullptr);
        hkTypeInfoRegistry::replaceInstance(nullptr);
        hkVtableClassRegistry::replaceInstance(nullptr);
        BaseTestContext::TearDown();
    }
};

TEST_F(ClassRegistryTest, RegisteringANameAgainReplacesTheClass) {
    hkDynamicClassNameRegistry registry("test");
    // Two objects with equal names: only the address shows which one the registry kept.
    const hkClass first = registryPlainClass("Same");
    const hkClass second = registryPlainClass("Same");
    registry.registerClass(&first);
    registry.registerClass(&second);
    EXPECT_EQ(registry.getClassByName("Same"), &second);
    // A size of 1 shows that the second registration took the first one's place instead of adding
    // an entry.
    EXPECT_EQ(registryNames(registry).size(), 1u);
    // Under another name the class is listed twice.
    registry.registerClass(&first, "Alias");
    EXPECT_EQ(registry.getClassByName("Alias"), &first);
    // Lookup is case-sensitive.
    EXPECT_EQ(registry.getClassByName("same"), nullptr);
}

TEST_F(ClassRegistryTest, ChainedRenamedAndStaticRegistriesAnswerTheirWay) {
    // The null entry ends the list. With -1 in place of a count, the registry stops there and
    // lists two classes.
    const hkClass* const list[] = {&registryBaseClass, &registryDerivedClass, nullptr};
    hkStaticClassNameRegistry staticRegistry(list, -1, "Static");
    EXPECT_EQ(staticRegistry.getClassByName("RegistryDerived"), &registryDerivedClass);
    EXPECT_EQ(staticRegistry.getClassByName("RegistryPlain"), nullptr);
    EXPECT_EQ(registryNames(staticRegistry).size(), 2u);

    // With no next registry, a chained one answers from its own classes alone, and a miss gives
    // null.
    hkChainedClassNameRegistry lonely(nullptr);
    lonely.registerClass(&registryPlain);
    EXPECT_EQ(lonely.getClassByName("RegistryPlain"), &registryPlain);
    EXPECT_EQ(lonely.getClassByName("RegistryBase"), nullptr);

    auto* next = new hkDynamicClassNameRegistry("next");
    next->registerClass(&registryBaseClass);
    auto* chained = new hkChainedClassNameRegistry(next);
    // The test gives up its reference only after the chained registry has been built on top. The
    // lookup below goes through to this registry, so the chained one must be keeping it alive by
    // then.
    next->removeReference();
    EXPECT_EQ(chained->getClassByName("RegistryBase"), &registryBaseClass);

    // Pairs of old name and current name, closed by a pair of nulls.
    const hkRenamedClassNameRegistry::Rename renames[] = {{"OldBase", "RegistryBase"}, {nullptr, nullptr}};
    auto* renamed = new hkRenamedClassNameRegistry(renames, chained);
    chained->removeReference();
    // "OldBase" is turned into "RegistryBase", which the chained registry does not hold itself and
    // finds in the next one. A name without an entry in the table, as in the following line, is
    // passed on unchanged.
    EXPECT_EQ(renamed->getClassByName("OldBase"), &registryBaseClass);
    EXPECT_EQ(renamed->getClassByName("RegistryBase"), &registryBaseClass);
    EXPECT_EQ(renamed->getClassByName("Missing"), nullptr);
    // The test's last reference to the heap registries; those to the other two were dropped once
    // their holders existed.
    renamed->removeReference();

    // Even a name found in the table gives null when there is no registry to pass it to, and the
    // registry's own name is null as well.
    hkRenamedClassNameRegistry withoutTarget(renames, nullptr);
    EXPECT_EQ(withoutTarget.getClassByName("OldBase"), nullptr);
    EXPECT_EQ(withoutTarget.getName(), nullptr);
}

TEST_F(ClassRegistryTest, ValidatedRegistryAddsWhatAClassDependsOn) {
    const hkClass reflectionClass = registryPlainClass("hkClass");
    // The two members reach their classes in different ways, one as an embedded struct and one
    // through a pointer. Their last values, 8 and 16, are offsets within the 24 bytes of User.
    const hkClassMember members[] = {{"plain", &registryPlain, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, 8},
                                     {"record", &reflectionClass, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0, 16}};
    const hkClass user("User", &registryDerivedClass, 24, nullptr, 0, nullptr, 0, members, 2, nullptr, nullptr, 0, 0);
    ValidatedClassNameRegistry registry;
    // One call gives five entries: User under its own name and under the alias, RegistryDerived as
    // its parent, RegistryBase as the parent's parent, and RegistryPlain through the first member.
    // The class named "hkClass" is left out.
    registry.registerClass(&user, "UserAlias");
    const std::vector<const char*> names = registryNames(registry);
    // An assertion that stops the test, because the indexing below would run past the end of a
    // shorter list.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_STREQ(names[0], "RegistryBase");
    EXPECT_STREQ(names[1], "RegistryDerived");
    EXPECT_STREQ(names[2], "RegistryPlain");
    EXPECT_STREQ(names[3], "User");
    EXPECT_STREQ(names[4], "User");
    EXPECT_EQ(registry.getClassByName("hkClass"), nullptr);
    EXPECT_EQ(registry.getClassByName("UserAlias"), &user);
}

TEST_F(ClassRegistryTest, OnlyTheExactClassOfAnObjectIsFoundByItsVtable) {
    RegistryBase base;
    RegistryDerived derived;
    hkVtableClassRegistry registry;
    registry.registerVtable(registryVtableOf(&base), &registryBaseClass);
    EXPECT_EQ(registry.getClassFromVirtualInstance(&base), &registryBaseClass);
    // The derived object has a different table address, so it is not answered with its base class.
    EXPECT_EQ(registry.getClassFromVirtualInstance(&derived), nullptr);

    hkVtableClassRegistry merged;
    // The count of 2 at the end is made up of one class taken over here and one registered
    // afterwards.
    merged.merge(registry);
    merged.registerVtable(registryVtableOf(&derived), &registryDerivedClass);
    EXPECT_EQ(merged.getClassFromVirtualInstance(&derived), &registryDerivedClass);
    hkArray<const hkClass*> classes;
    merged.getClasses(classes);
    EXPECT_EQ(classes.getSize(), 2);
}

TEST_F(ClassRegistryTest, TypeInfoRegistryFinishesOnlyKnownClasses) {
    registryFinished.clear();
    const hkTypeInfo known("Known", registryFinish, registryCleanup, nullptr);
    // A type info without functions is still found and returned, but there is nothing to call, so
    // it adds nothing to registryFinished.
    const hkTypeInfo bare("Bare", nullptr, nullptr, nullptr);
    hkTypeInfoRegistry registry;
    registry.registerTypeInfo(&known);
    registry.registerTypeInfo(&bare);
    int object = 0;
    EXPECT_EQ(registry.finishLoadedObject(&object, "Unknown"), nullptr);
    EXPECT_EQ(registry.cleanupLoadedObject(&object, "Unknown"), nullptr);
    EXPECT_TRUE(registryFinished.empty());
    EXPECT_EQ(registry.finishLoadedObject(&object, "Bare"), &bare);
    EXPECT_EQ(registry.finishLoadedObject(&object, "Known"), &known);
    // A finish through the registry passes 1 to the function.
    EXPECT_EQ(registryFinishFlag, 1);
    EXPECT_EQ(registry.cleanupLoadedObject(&object, "Known"), &known);
    // One finish and one cleanup, both of "Known". The calls for "Unknown" and "Bare" leave no
    // trace.
    EXPECT_EQ(registryFinished.size(), 2u);

    hkTypeInfoRegistry merged;
    merged.merge(registry);
    EXPECT_EQ(merged.getTypeInfo("Bare"), &bare);
}

TEST_F(ClassRegistryTest, BuiltinRegistryWaitsForTheOtherThreeThenFillsThem) {
    RegistryBase base;
    // Only this type info carries a virtual table, so the fill gives the vtable registry one class
    // while the name registry gets three.
    const hkTypeInfo baseInfo("RegistryBase", registryFinish, registryCleanup, registryVtableOf(&base));
    const hkTypeInfo plainInfo("RegistryPlain", nullptr, nullptr, nullptr);
    const hkTypeInfo* const typeInfos[] = {&baseInfo, &plainInfo, nullptr};
    // The abstract class at the end has no type info.
    const hkClass* const classes[] = {&registryBaseClass, &registryPlain, &registryDerivedClass, nullptr};
    const hkStaticClassNameRegistry staticRegistry(classes, -1, "Static");

    hkTypeInfoRegistry::replaceInstance(static_cast<hkTypeInfoRegistry*>(hkTypeInfoRegistry::create()));
    hkVtableClassRegistry::replaceInstance(static_cast<hkVtableClassRegistry*>(hkVtableClassRegistry::create()));
    // The class name registry has not been installed yet, so creation gives null. The same call
    // succeeds below once all three exist.
    EXPECT_EQ(hkDefaultBuiltinTypeRegistry::create(typeInfos, classes, staticRegistry), nullptr);

    hkDefaultClassNameRegistry::replaceInstance(
        static_cast<hkDefaultClassNameRegistry*>(hkDefaultClassNameRegistry::create()));
    hkReferencedObject* created = hkDefaultBuiltinTypeRegistry::create(typeInfos, classes, staticRegistry);
    // Stops the test before a null registry is installed and then used through getInstance.
    ASSERT_NE(created, nullptr);
    hkBuiltinTypeRegistry::replaceInstance(static_cast<hkBuiltinTypeRegistry*>(created));

    hkDefaultClassNameRegistry& names = hkDefaultClassNameRegistry::getInstance();
    EXPECT_STREQ(names.getName(), "Physics-6.6.0-r1");
    EXPECT_EQ(registryNames(names).size(), 3u);
    EXPECT_EQ(names.getClassByName("RegistryDerived"), &registryDerivedClass);
    EXPECT_EQ(hkTypeInfoRegistry::getInstance().getTypeInfo("RegistryPlain"), &plainInfo);
    EXPECT_EQ(hkVtableClassRegistry::getInstance().getClassFromVirtualInstance(&base), &registryBaseClass);
    hkArray<const hkClass*> vtableClasses;
    hkVtableClassRegistry::getInstance().getClasses(vtableClasses);
    EXPECT_EQ(vtableClasses.getSize(), 1);

    // addType registers a virtual table only for a class with interfaces.
    RegistryDerived derived;
    const hkTypeInfo derivedInfo("RegistryDerived", nullptr, nullptr, registryVtableOf(&derived));
    hkBuiltinTypeRegistry::getInstance().addType(&derivedInfo, &registryDerivedClass);
    const hkTypeInfo plainAgain("RegistryPlain", nullptr, nullptr, nullptr);
    // RegistryPlain has no interfaces, so this adds no virtual table. Its new type info replaces
    // the one from the fill, as both have the same name.
    hkBuiltinTypeRegistry::getInstance().addType(&plainAgain, &registryPlain);
    EXPECT_EQ(hkVtableClassRegistry::getInstance().getClassFromVirtualInstance(&derived), &registryDerivedClass);
    EXPECT_EQ(hkTypeInfoRegistry::getInstance().getTypeInfo("RegistryPlain"), &plainAgain);
    vtableClasses.clear();
    hkVtableClassRegistry::getInstance().getClasses(vtableClasses);
    // One class from the fill and one from addType for RegistryDerived.
    EXPECT_EQ(vtableClasses.getSize(), 2);
}
