// Version paths, the registries of older versions, the update of objects by one version step, and the in-place
// update of class lists written in older metadata.
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/hkClass.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
#include "Common/serialization/Version/hkBindingClassNameRegistry.h"
#include "Common/serialization/Version/hkObjectUpdateTracker.h"
#include "Common/serialization/Version/hkVersionRegistry.h"
#include "support/BaseTestContext.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using M = hkClassMember;
using VR = hkVersionRegistry;

// Keeps an ordered transcript of what an update reports, so a test can compare the sequence of
// events and the objects concerned. Blocks handed over through blockAllocated belong to the
// tracker and are freed with it, so the tracker must outlive reads of objects that an update has
// placed in them.
class RecordingUpdateTracker : public hkObjectUpdateTracker {
public:
    void objectReplaced(void* oldObject, void* newObject, const hkClass* newClass) override {
        // A null newObject marks a removal. The class is read in both cases, so a removal must
        // still pass one; the step test below sees "removed Gone", which is the class the removed
        // object had.
        calls.push_back(std::string(newObject ? "replaced " : "removed ") + newClass->getName());
        // Removals land here as well, with a null second pointer, so this list runs parallel to
        // the "replaced" and "removed" entries of calls but has no entry for a rename.
        replaced.push_back({oldObject, newObject});
    }
    void classRenamed(void*, const hkClass* oldClass, const hkClass* newClass) override {
        calls.push_back(std::string("renamed ") + oldClass->getName() + " " + newClass->getName());
    }
    void blockAllocated(void* block, int) override { blocks.push_back(block); }
    ~RecordingUpdateTracker() override {
        // The size passed to blockAllocated is not kept, so the blocks go back through the call
        // that needs no size from the caller.
        for (void* block : blocks)
            hkThreadMemory::getInstance().deallocateWithHeader(block);
    }
    std::vector<std::string> calls;
    std::vector<std::pair<void*, void*>> replaced;
    std::vector<void*> blocks;
};

// Turns a path into strings such as "A>B", in path order, so that a failed comparison prints the
// steps instead of updater addresses.
std::vector<std::string> versionPathText(const hkArray<const VR::Updater*>& path) {
    std::vector<std::string> text;
    for (const VR::Updater* u : path)
        text.push_back(std::string(u->m_fromVersion) + ">" + u->m_toVersion);
    return text;
}

} // namespace

class VersioningTest : public BaseTestContext {
public:
    void SetUp() override {
        BaseTestContext::SetUp();
        // The default registry is a process-wide pointer. It is saved before being replaced, and
        // the test's own registry is filled with the built-in classes before it is installed, so
        // lookups through s_instance never meet a half-filled one.
        m_previousDefault = hkDefaultClassNameRegistry::s_instance;
        m_default = static_cast<hkDefaultClassNameRegistry*>(hkDefaultClassNameRegistry::create());
        m_default->merge(hkBuiltinTypeRegistry::StaticLinkedClassRegistry);
        hkDefaultClassNameRegistry::s_instance = m_default;
    }
    void TearDown() override {
        // The old pointer goes back before the release. The other way round, s_instance would for
        // a moment point at a registry that may already be destroyed.
        hkDefaultClassNameRegistry::s_instance = m_previousDefault;
        m_default->removeReference();
        BaseTestContext::TearDown();
    }

    hkDefaultClassNameRegistry* m_default = nullptr;
    hkDefaultClassNameRegistry* m_previousDefault = nullptr;
};

TEST_F(VersioningTest, VersionPathsRunBackwardsFromTheTarget) {
    // A path search needs the two version names alone, so the remaining fields stay null. The
    // updaters live on the stack and are registered by address, which is why the registry is
    // released before the test returns.
    const VR::Updater ab = {"A", "B", nullptr, nullptr};
    const VR::Updater bc = {"B", "C", nullptr, nullptr};
    const VR::Updater dc = {"D", "C", nullptr, nullptr};
    VR* registry = new VR();
    hkArray<const VR::Updater*> path;
    // Equal versions succeed with an empty path even when nothing is registered. An empty array
    // therefore means "nothing to do", and the result code alone tells it from "no path".
    EXPECT_EQ(registry->getVersionPath("A", "A", path), HK_SUCCESS);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(registry->getVersionPath("A", "C", path), HK_FAILURE) << "no updaters";
    registry->registerUpdater(&ab);
    registry->registerUpdater(&bc);
    registry->registerUpdater(&dc);
    // Two updaters end in C, so a search going back from C must choose the one that leads to the
    // start: A to C takes B>C and then A>B, listed in running order. Updaters work in one
    // direction, so C to A fails, and A to D fails because D appears as a source and never as a
    // target.
    const struct {
        const char* from;
        const char* to;
        std::vector<std::string> path; // empty: no path
    } cases[] = {
        {"A", "C", {"A>B", "B>C"}}, {"D", "C", {"D>C"}}, {"B", "C", {"B>C"}}, {"A", "B", {"A>B"}},
        {"E", "C", {}},             {"A", "D", {}},      {"C", "A", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " to " + c.to);
        // The same array is passed for each case, so the exact comparison also shows that steps of
        // an earlier case do not linger: D to C follows a two-step path and must hold one step.
        const hkResult result = registry->getVersionPath(c.from, c.to, path);
        EXPECT_EQ(result, c.path.empty() ? HK_FAILURE : HK_SUCCESS);
        if (!c.path.empty()) {
            EXPECT_EQ(versionPathText(path), c.path);
        }
    }
    // The running version is answered with the registry that SetUp installed as the default, while
    // a version name nobody registered gives null.
    EXPECT_EQ(registry->getClassNameRegistry(VR::RunningVersion), m_default);
    EXPECT_EQ(registry->getClassNameRegistry("Physics-5.5.0-r1"), nullptr);
    registry->removeReference();
}

namespace {

// Four bytes here against eight in VersionNewThing: an old object has no room for b, so the update
// has to build a new object instead of changing this one.
struct VersionOldThing {
    hkInt32 a;
};
struct VersionNewThing {
    hkInt32 a;
    hkReal b;
};
// Serves as the layout of both the old and the new holder. The old class simply does not describe
// the bytes of extra, which lets the update fill them in place without moving the holder.
struct VersionHolder {
    hkInt32 kept;
    hkInt32 extra;
    hkVariant variant;
};

hkClassMember versionOldThingMembers[] = {{"a", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0}};
// The old class carries the name "Renamed", which the rename table below leads to "Thing".
// Matching goes by these name strings, not by the C++ type names.
hkClass versionOldThingClass("Renamed", nullptr, sizeof(VersionOldThing), nullptr, 0, nullptr, 0,
                             versionOldThingMembers, 1, nullptr, nullptr, 0, 0);
hkClassMember versionNewThingMembers[] = {{"a", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
                                          {"b", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 4}};
// Defaults begin with one offset per member, counted from the start of this struct, with -1 for a
// member without a default. The two offsets take 8 bytes, so b is found at 8 and gets 2.5.
const struct {
    hkInt32 offsets[2];
    hkReal b;
} versionNewThingDefaults = {{-1, 8}, 2.5f};
hkClass versionNewThingClass("Thing", nullptr, sizeof(VersionNewThing), nullptr, 0, nullptr, 0,
                             versionNewThingMembers, 2, &versionNewThingDefaults, nullptr, 0, 0);
hkClassMember versionOldHolderMembers[] = {
    {"kept", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
    {"variant", nullptr, nullptr, M::TYPE_VARIANT, M::TYPE_VOID, 0, 0, offsetof(VersionHolder, variant)}};
hkClass versionOldHolderClass("Holder", nullptr, sizeof(VersionHolder), nullptr, 0, nullptr, 0,
                              versionOldHolderMembers, 2, nullptr, nullptr, 0, 0);
hkClassMember versionNewHolderMembers[] = {
    {"kept", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
    {"extra", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 4},
    {"variant", nullptr, nullptr, M::TYPE_VARIANT, M::TYPE_VOID, 0, 0, offsetof(VersionHolder, variant)}};
// Three members mean three offsets of 4 bytes, so the value for extra starts at byte 12. Adding a
// member to the class shifts that number and needs another offset entry.
const struct {
    hkInt32 offsets[3];
    hkInt32 extra;
} versionNewHolderDefaults = {{-1, 12, -1}, 77};
hkClass versionNewHolderClass("Holder", nullptr, sizeof(VersionHolder), nullptr, 0, nullptr, 0,
                              versionNewHolderMembers, 3, &versionNewHolderDefaults, nullptr, 0, 0);
// Neither this class nor Orphan is registered in the newer registry. What differs is the action:
// Gone is marked as removed, so it needs no new class, while Orphan is to receive defaults and
// cannot be updated without one.
hkClass versionGoneClass("Gone", nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);
hkClass versionOrphanClass("Orphan", nullptr, 4, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr, 0, 0);

// Pairs of old name and new name; a pair of nulls ends the table.
const hkRenamedClassNameRegistry::Rename versionRenames[] = {{"Renamed", "Thing"}, {nullptr, nullptr}};
// Actions are looked up by the old class name, hence "Renamed" and not "Thing". The holder
// combines two flags: its new member is filled from the defaults, and the class inside its variant
// is exchanged. The entry with a null name ends the table.
const VR::ClassAction versionActions[] = {
    {"Renamed", 0, 0, VR::VERSION_COPY, nullptr},
    {"Gone", 0, 0, VR::VERSION_REMOVED, nullptr},
    {"Holder", 0, 0, VR::VERSION_DEFAULTS | VR::VERSION_VARIANT, nullptr},
    {"Orphan", 0, 0, VR::VERSION_DEFAULTS, nullptr},
    {nullptr, 0, 0, 0, nullptr}};
const VR::UpdateDescription versionDescription = {versionRenames, versionActions, nullptr};

} // namespace

TEST_F(VersioningTest, OneStepRenamesCopiesRemovesAndRebinds) {
    // This registry stands for the version being updated to. It holds Thing and Holder under their
    // new names and has no entry for Gone or Orphan.
    hkDynamicClassNameRegistry* newer = new hkDynamicClassNameRegistry("newer");
    newer->registerClass(&versionNewThingClass);
    newer->registerClass(&versionNewHolderClass);

    VersionOldThing thing = {41};
    int gone1 = 0, gone2 = 0;
    // extra starts at -1 so that the 77 checked later can come from the defaults alone. The
    // variant refers to the same thing that is also listed as an object of its own.
    VersionHolder holder = {5, -1, {&thing, &versionOldThingClass}};
    hkArray<hkVariant> objects;
    // The two doomed objects stand at 0 and 2, before and after the thing, so that removing them
    // moves the holder twice.
    objects.pushBack({&gone1, &versionGoneClass});
    objects.pushBack({&thing, &versionOldThingClass});
    objects.pushBack({&gone2, &versionGoneClass});
    objects.pushBack({&holder, &versionOldHolderClass});
    RecordingUpdateTracker tracker;
    ASSERT_EQ(VR::updateSingleVersion(objects, tracker, versionDescription, newer), HK_SUCCESS);

    // Removed from the end of the removal list, each replaced by the last object.
    ASSERT_EQ(objects.getSize(), 2);
    // The list starts as gone1, thing, gone2, holder. Dropping index 2 first moves the holder
    // there, then dropping index 0 moves it to the front, which leaves holder, thing. Working from
    // the higher index down keeps the lower indices valid.
    EXPECT_EQ(objects[0].m_object, &holder);
    EXPECT_EQ(objects[0].m_class, &versionNewHolderClass);
    EXPECT_EQ(objects[1].m_class, &versionNewThingClass);
    const auto* copied = static_cast<const VersionNewThing*>(objects[1].m_object);
    // The thing was copied to a new address because its new class is larger; a kept its 41 and b,
    // which the old class lacked, comes from the defaults.
    EXPECT_NE(static_cast<const void*>(copied), &thing);
    EXPECT_EQ(copied->a, 41);
    EXPECT_EQ(copied->b, 2.5f);
    // The holder was changed where it lies: the value it already had stays and extra is filled in.
    EXPECT_EQ(holder.kept, 5);
    EXPECT_EQ(holder.extra, 77);
    // The class inside the variant follows the rename too, so nothing in the holder still refers
    // to the old class.
    EXPECT_EQ(holder.variant.m_class, &versionNewThingClass);
    // The rename is reported before the replacement, which already names the new class, and the
    // removals come last.
    const std::vector<std::string> calls = {"renamed Renamed Thing", "replaced Thing", "removed Gone", "removed Gone"};
    EXPECT_EQ(tracker.calls, calls);
    ASSERT_EQ(tracker.replaced.size(), 3u);
    EXPECT_EQ(tracker.replaced[0].first, &thing);
    // gone2 comes before gone1 because the removals run from the back of the list.
    EXPECT_EQ(tracker.replaced[1].first, &gone2);
    EXPECT_EQ(tracker.replaced[2].first, &gone1);

    // An action for the class exists, but the newer registry has no class of that name, so the
    // step fails. The tracker can be reused here since its records were checked above.
    int orphan = 0;
    hkArray<hkVariant> orphans;
    orphans.pushBack({&orphan, &versionOrphanClass});
    EXPECT_EQ(VR::updateSingleVersion(orphans, tracker, versionDescription, newer), HK_FAILURE);
    newer->removeReference();
}

// One object whose new class is missing fails the step before any object changes: objects met earlier keep their
// bytes, classes and places, and the tracker hears of nothing.
TEST_F(VersioningTest, MissingNewClassLeavesEveryObjectAsItWas) {
    hkDynamicClassNameRegistry* newer = new hkDynamicClassNameRegistry("newer");
    newer->registerClass(&versionNewThingClass);
    newer->registerClass(&versionNewHolderClass);
    VersionOldThing thing = {41};
    int gone = 0, orphan = 0;
    VersionHolder holder = {5, -1, {&thing, &versionOldThingClass}};
    hkArray<hkVariant> objects;
    // The object that cannot be updated comes last on purpose. A step that changed objects as it
    // met them would by then have filled the holder, dropped gone and copied the thing.
    objects.pushBack({&holder, &versionOldHolderClass});
    objects.pushBack({&gone, &versionGoneClass});
    objects.pushBack({&thing, &versionOldThingClass});
    objects.pushBack({&orphan, &versionOrphanClass});
    std::vector<hkVariant> before(objects.begin(), objects.end());
    VersionHolder holderBefore;
    // A byte copy of the whole holder also covers the class pointer in its variant, so a rebinding
    // done too early would show in the comparison.
    std::memcpy(&holderBefore, &holder, sizeof(holder));

    RecordingUpdateTracker tracker;
    EXPECT_EQ(VR::updateSingleVersion(objects, tracker, versionDescription, newer), HK_FAILURE);
    ASSERT_EQ(objects.getSize(), int(before.size()));
    for (int i = 0; i < objects.getSize(); ++i) {
        EXPECT_EQ(objects[i].m_object, before[size_t(i)].m_object) << i;
        EXPECT_EQ(objects[i].m_class, before[size_t(i)].m_class) << i;
    }
    EXPECT_EQ(std::memcmp(&holder, &holderBefore, sizeof(holder)), 0);
    EXPECT_EQ(thing.a, 41);
    EXPECT_TRUE(tracker.calls.empty());
    // No block was reported either, so the missing class is found before memory for copies is
    // handed to the tracker.
    EXPECT_TRUE(tracker.blocks.empty());
    newer->removeReference();
}

TEST_F(VersioningTest, NoPathLeavesTheObjectsUntouched) {
    // A registry with no updaters has no way from one version to another, so the update fails
    // before the first step and the tracker hears nothing.
    VR* registry = new VR();
    VersionOldThing thing = {3};
    hkArray<hkVariant> objects;
    objects.pushBack({&thing, &versionOldThingClass});
    RecordingUpdateTracker tracker;
    EXPECT_EQ(registry->updateBetweenVersions(objects, tracker, "Physics-4.0.0", VR::RunningVersion), HK_FAILURE);
    EXPECT_EQ(objects[0].m_class, &versionOldThingClass);
    EXPECT_TRUE(tracker.calls.empty());
    registry->removeReference();
}

namespace {

const hkClassEnumItem bindingModeItems[] = {{1, "ON"}, {2, "OFF"}};
const hkClassEnum bindingEnums[] = {{"Mode", bindingModeItems, 2}};
// The offsets here and the object sizes of both classes are left at zero and computed at the start
// of the test.
hkClassMember bindingInnerMembers[] = {{"x", nullptr, nullptr, M::TYPE_REAL, M::TYPE_VOID, 0, 0, 0},
                                       {"v", nullptr, nullptr, M::TYPE_VECTOR4, M::TYPE_VOID, 0, 0, 0}};
hkClass bindingInnerClass("BindingInner", nullptr, 0, nullptr, 0, nullptr, 0, bindingInnerMembers, 2, nullptr,
                          nullptr, 0, 0);
// The members cover the ways in which a class refers to other metadata: an enumeration, an
// embedded class and a pointer to a class. The string refers to none.
hkClassMember bindingOuterMembers[] = {
    {"mode", nullptr, &bindingEnums[0], M::TYPE_ENUM, M::TYPE_INT8, 0, 0, 0},
    {"inner", &bindingInnerClass, nullptr, M::TYPE_STRUCT, M::TYPE_VOID, 0, 0, 0},
    {"self", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_STRUCT, 0, 0, 0},
    {"name", nullptr, nullptr, M::TYPE_CSTRING, M::TYPE_VOID, 0, 0, 0}};
hkClass bindingOuterClass("BindingNew", &hkReferencedObjectClass, 0, nullptr, 0, bindingEnums, 1,
                          bindingOuterMembers, 4, nullptr, nullptr, 0, 0);

} // namespace

TEST_F(VersioningTest, BindingRegistryCopiesNewClassesUnderOldNames) {
    // The table is an initializer of the class it should point to, so the link from the class to
    // itself is closed here, before anything walks the members.
    bindingOuterMembers[2].m_class = &bindingOuterClass;
    hkStructureLayout().computeMemberOffsetsInplace(bindingOuterClass);
    hkDynamicClassNameRegistry* newer = new hkDynamicClassNameRegistry("newer");
    newer->registerClass(&bindingOuterClass);
    // Cached blocks are given back before both readings of the pool, so that the difference shows
    // what the registry holds and not what the thread cache happens to keep.
    m_threadMemory->releaseCachedMemory();
    const int poolBefore = poolBytesInUse();
    {
        const hkRenamedClassNameRegistry::Rename renames[] = {{"BindingOld", "BindingNew"}, {nullptr, nullptr}};
        hkBindingClassNameRegistry* binding = new hkBindingClassNameRegistry(renames, newer);
        // Before a copy exists, the old name leads through the rename to the newer registry's own
        // class. The order of these queries matters: the next call makes the copy, and from then
        // on the same query answers with it.
        EXPECT_EQ(binding->getClassByName("BindingOld"), &bindingOuterClass);
        const hkClass* copy = binding->getClassByNameLocal("BindingOld");
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, &bindingOuterClass);
        EXPECT_STREQ(copy->getName(), "BindingOld");
        EXPECT_EQ(copy->getObjectSize(), bindingOuterClass.getObjectSize());
        EXPECT_EQ(copy->getDescribedVersion(), 0);
        for (int i = 0; i < bindingOuterClass.getNumMembers(); ++i) {
            SCOPED_TRACE(bindingOuterClass.getMember(i).getName());
            EXPECT_EQ(copy->getMember(i).getOffset(), bindingOuterClass.getMember(i).getOffset());
            EXPECT_STREQ(copy->getMember(i).getName(), bindingOuterClass.getMember(i).getName());
        }
        // Member classes, the parent and the enumeration lead to copies too; a class that reaches itself is whole.
        EXPECT_EQ(copy->getDeclaredMemberByName("self")->getClass(), copy);
        // The embedded class was not renamed, so its copy is found under its own name, and it is
        // the very copy that the outer copy's member points to.
        EXPECT_EQ(binding->getClassByNameLocal("BindingInner"), copy->getDeclaredMemberByName("inner")->getClass());
        EXPECT_NE(copy->getParent(), &hkReferencedObjectClass);
        EXPECT_STREQ(copy->getParent()->getName(), "hkReferencedObject");
        ASSERT_NE(copy->getDeclaredMemberByName("mode")->getEnumClass(), &bindingEnums[0]);
        EXPECT_STREQ(copy->getDeclaredMemberByName("mode")->getEnumClass()->getItem(1).getName(), "OFF");
        EXPECT_EQ(binding->getClassByName("BindingOld"), copy);
        binding->removeReference();
    }
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), poolBefore) << "the copies go with the registry";
    newer->removeReference();
}

namespace {

// Class records as an older engine wrote them, writable for the update.
struct OlderMetadataList {
    // The class and the list hold addresses inside this object, so it must stay where it was
    // built; a copy would still point into the first one.
    explicit OlderMetadataList(std::vector<hkClassMember> rows, const char* name = "Older", bool hasVtable = true)
        : members(std::move(rows)),
          klass(name, nullptr, 0, nullptr, 0, nullptr, 0, members.data(), static_cast<int>(members.size()), nullptr,
                nullptr, 0, 0) {
        // The flag is written as a raw byte at the offset that the older class layout gives for
        // it, because the record is meant to be read in that older form.
        const int flag = hkClassWithHasVtableOlderClass.getMemberByName("hasVtable")->getOffset();
        reinterpret_cast<hkUint8*>(&klass)[flag] = hasVtable;
        list[0] = &klass;
    }
    // Must stay declared before klass: members are initialized in declaration order, and the
    // constructor of klass takes the address and the count of these rows.
    std::vector<hkClassMember> members;
    hkClass klass;
    // The second entry stays null and ends the list.
    hkClass* list[2] = {nullptr, nullptr};
};

} // namespace

TEST_F(VersioningTest, OlderMetadataIsUpdatedOnFirstQuery) {
    // Three older spellings: a string as a pointer to char, a member left out of serialization as
    // type zero with its real type in the subtype, and an enumeration whose width is held in the
    // flags.
    const std::vector<hkClassMember> rows = {
        {"text", nullptr, nullptr, M::TYPE_POINTER, M::TYPE_CHAR, 0, 0, 0},
        {"skipped", nullptr, nullptr, M::TYPE_ZERO, M::TYPE_INT32, 0, 0, 0},
        {"mode", nullptr, nullptr, M::TYPE_ENUM, M::TYPE_VOID, 0, M::DEPRECATED_ENUM_16, 0}};
    // Which changes apply depends on the version of the list. Version 1 gets all of them,
    // including the vtable flag turned into one interface; version 3 no longer gets that one;
    // version 4 keeps its char pointer; version 5 is left as written.
    const struct {
        int version;
        int textType;
        int skippedType;
        int modeSubtype;
        int interfaces;
    } cases[] = {
        {1, M::TYPE_CSTRING, M::TYPE_INT32, M::TYPE_UINT16, 1},
        {3, M::TYPE_CSTRING, M::TYPE_INT32, M::TYPE_UINT16, 0},
        {4, M::TYPE_POINTER, M::TYPE_INT32, M::TYPE_UINT16, 0},
        {5, M::TYPE_POINTER, M::TYPE_ZERO, M::TYPE_VOID, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The update writes into the rows, so each case starts from a fresh copy.
        OlderMetadataList older(rows);
        hkStaticClassNameRegistry registry(older.list, c.version, "older");
        EXPECT_FALSE(registry.isReady());
        const hkClass* found = registry.getClassByName("Older");
        // The registry returns the very class it was given, which shows that the records were
        // changed in place.
        ASSERT_EQ(found, &older.klass);
        EXPECT_TRUE(registry.isReady());
        EXPECT_EQ(older.members[0].getType(), c.textType);
        EXPECT_EQ(older.members[1].getType(), c.skippedType);
        // Where the real type is restored from the subtype, a flag takes over the meaning that
        // type zero had. From version 5 on, type zero itself remains.
        EXPECT_EQ((older.members[1].getFlags() & M::SERIALIZE_IGNORED) != 0, c.version < 5);
        EXPECT_EQ(older.members[2].getSubType(), c.modeSubtype);
        EXPECT_EQ(older.klass.getNumDeclaredInterfaces(), c.interfaces);
        // The update runs once: a row changed afterwards stays as it is.
        older.members[0].m_type = M::TYPE_POINTER;
        hkArray<const hkClass*> classes;
        registry.getClasses(classes);
        EXPECT_EQ(classes.getSize(), 1);
        EXPECT_EQ(older.members[0].getType(), M::TYPE_POINTER);
        EXPECT_TRUE(reports().empty());
    }
}

TEST_F(VersioningTest, OlderMetadataThatDoesNotCheckIsRefused) {
    // One list fails on a type code and the other on the number of members in a class of a
    // particular name, so both a bad row and an unexpected shape are covered.
    const struct {
        const char* what;
        const char* className;
        std::vector<hkClassMember> rows;
    } cases[] = {
        {"type code 200", "Older", {{"bad", nullptr, nullptr, static_cast<M::Type>(200), M::TYPE_VOID, 0, 0, 0}}},
        {"two-member constraint instance",
         "hkpConstraintInstance",
         {{"a", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0},
          {"b", nullptr, nullptr, M::TYPE_INT32, M::TYPE_VOID, 0, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_error.reports.clear();
        OlderMetadataList older(c.rows, c.className);
        const std::vector<hkClassMember> before = older.members;
        // Version 1 is the version with the most changes to apply, so a partial update would be
        // easiest to see.
        hkStaticClassNameRegistry registry(older.list, 1, "older");
        EXPECT_EQ(registry.getClassByName(c.className), nullptr);
        hkArray<const hkClass*> classes;
        // Asking again gives nothing and leaves the registry not ready. Two queries still make one
        // report, so the refusal is remembered and not announced anew.
        registry.getClasses(classes);
        EXPECT_TRUE(classes.isEmpty());
        EXPECT_FALSE(registry.isReady());
        ASSERT_EQ(reports().size(), 1u);
        EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
        // The check comes before the first write: the rows are the same byte for byte, and the
        // vtable flag that was set has not become an interface.
        EXPECT_EQ(std::memcmp(before.data(), older.members.data(), before.size() * sizeof(hkClassMember)), 0);
        EXPECT_EQ(older.klass.getNumDeclaredInterfaces(), 0);
    }
}
