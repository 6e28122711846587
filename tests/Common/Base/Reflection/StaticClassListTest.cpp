/*
 * Checks the built-in lists of reflected classes and type infos, the registries filled from them
 * at start-up, and the functions that turn a loaded memory image into a live object and clean it
 * up again. Two helpers copy the lists into vectors, and the tests address entries by position, so
 * list order matters throughout. The start-up tests run the engine over their own pool, while most
 * of the type info tests use the shared context and its memory counters. The first and last tests
 * use no fixture and work on static data without starting the engine.
 */
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Reflection/Catalogue/hkBaseClasses.h"
#include "Common/Base/Reflection/Catalogue/hkSceneDataClasses.h"
#include "Common/Base/Reflection/Catalogue/hkTypeInfoFunctions.h"
#include "Common/Base/Reflection/hkTypeInfo.h"
#include "Common/Base/Singleton/hkDummySingleton.h"
#include "Common/Base/System/Io/TraceStream/hkTraceStream.h"
#include "Common/Base/System/hkBaseSystem.h"
#include "Common/Base/Types/Geometry/LocalFrame/hkLocalFrame.h"
#include "Common/Base/Types/Geometry/Mesh/hkMemoryMeshShape.h"
#include "Common/serialization/Catalogue/hkSerializationClasses.h"
#include "Common/serialization/Registry/hkBuiltinTypeRegistry.h"
#include "Common/serialization/Registry/hkDefaultClassNameRegistry.h"
#include "Common/serialization/Registry/hkStaticClassNameRegistry.h"
#include "Common/serialization/Registry/hkTypeInfoRegistry.h"
#include "Common/serialization/Registry/hkVtableClassRegistry.h"
#include "Common/serialization/ResourceDatabase/hkResourceHandle.h"
#include "Common/serialization/Version/hkVersionRegistry.h"
#include "support/BaseTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<const hkClass*> staticClasses() {
    std::vector<const hkClass*> classes;
    // The list carries no count; a null entry ends it.
    for (const hkClass* const* c = hkBuiltinTypeRegistry::StaticLinkedClasses; *c; ++c)
        classes.push_back(*c);
    return classes;
}

// Entry i describes the same type as entry i of staticClasses(). Tests below pick entries 4, 5 and
// 11 by number, so a change of list order has to be carried over to them.
std::vector<const hkTypeInfo*> staticTypeInfos() {
    std::vector<const hkTypeInfo*> infos;
    for (const hkTypeInfo* const* t = hkBuiltinTypeRegistry::StaticLinkedTypeInfos; *t; ++t)
        infos.push_back(*t);
    return infos;
}

// The classes with a virtual table come first in the list.
const char* const classesWithTables[] = {"hkBaseObject",           "hkLocalFrameGroup",  "hkMonitorStreamColorTable",
                                         "hkReferencedObject",     "hkSimpleLocalFrame", "hkMemoryResourceContainer",
                                         "hkMemoryResourceHandle", "hkMemoryMeshShape"};

TEST(StaticClassListTest, TheTypeInfosPairWithTheListedClassesAndTheAbstractOnesComeLast) {
    const std::vector<const hkClass*> classes = staticClasses();
    const std::vector<const hkTypeInfo*> infos = staticTypeInfos();
    // The difference of 7 is the abstract classes, which are listed as classes but have no type
    // info.
    ASSERT_EQ(classes.size(), 115u);
    ASSERT_EQ(infos.size(), 108u);
    // A set drops repeats, so an unchanged size proves that no class is listed twice.
    EXPECT_EQ(std::set<const hkClass*>(classes.begin(), classes.end()).size(), 115u);
    for (std::size_t i = 0; i < infos.size(); ++i) {
        EXPECT_STREQ(infos[i]->getTypeName(), classes[i]->getName()) << i;
        // A table is required for entries 0 to 7 and forbidden from 8 on, so a class that gains or
        // loses its virtual table has to move across that boundary.
        EXPECT_EQ(infos[i]->getVtable() != nullptr, i < 8) << classes[i]->getName();
    }
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_STREQ(classes[i]->getName(), classesWithTables[i]);
    const char* const abstractClasses[] = {"hkLocalFrame",      "hkResourceBase", "hkResourceContainer",
                                           "hkResourceHandle",  "hkMeshMaterial", "hkMeshShape",
                                           "hkMeshVertexBuffer"};
    // The abstract classes fill positions 108 to 114, straight after the last class that has a
    // type info.
    for (std::size_t i = 0; i < 7; ++i)
        EXPECT_STREQ(classes[108 + i]->getName(), abstractClasses[i]);

    const hkStaticClassNameRegistry& registry = hkBuiltinTypeRegistry::StaticLinkedClassRegistry;
    EXPECT_STREQ(registry.getName(), "Physics-6.6.0-r1");
    EXPECT_TRUE(registry.isReady());
    EXPECT_EQ(registry.getClassVersion(), -1);
    // Comparing addresses shows that the registry hands out the listed class object itself and not
    // a copy.
    EXPECT_EQ(registry.getClassByName("hkReferencedObject"), &hkReferencedObjectClass);
}

// The engine started over a fresh pool for each test.
class StartUpRegistriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pool = new hkPoolMemory(16);
        m_threadMemory = new hkThreadMemory(m_pool);
        ASSERT_EQ(hkBaseSystem::init(m_pool, m_threadMemory, nullptr), HK_SUCCESS);
    }
    // The engine shuts down while its memory still exists. The thread memory was built over the
    // pool, so it is released before the pool.
    void TearDown() override {
        hkBaseSystem::quit();
        m_threadMemory->removeReference();
        m_pool->removeReference();
    }

    hkPoolMemory* m_pool = nullptr;
    hkThreadMemory* m_threadMemory = nullptr;
};

TEST_F(StartUpRegistriesTest, TheSingletonListRunsTheTraceStreamFirstTheRegistriesThenTheLockLast) {
    std::vector<hkReferencedObject*> instances;
    // The nodes are walked after start-up, when each getter can return the instance that was
    // created. The order collected here is the order of the linked list.
    for (hkSingletonInitNode* node = hkSingletonInitNode::s_head; node; node = node->m_next)
        instances.push_back(node->m_getInstance());
    const std::vector<hkReferencedObject*> expected = {
        hkTraceStream::s_instance,         hkVtableClassRegistry::s_instance,
        hkTypeInfoRegistry::s_instance,    hkDefaultClassNameRegistry::s_instance,
        hkVersionRegistry::s_instance,     hkBuiltinTypeRegistry::s_instance,
        hkDummySingleton::s_instance,
        hkReferencedObjectLock::s_instance};
    EXPECT_EQ(instances, expected);
    // The comparison above would also pass if an instance were null on both sides, so null is
    // ruled out separately.
    for (hkReferencedObject* instance : instances)
        EXPECT_NE(instance, nullptr);
}

TEST_F(StartUpRegistriesTest, TheDefaultRegistryHoldsExactlyTheStaticClassesByTheirExactNames) {
    const hkDynamicClassNameRegistry& registry = *hkDefaultClassNameRegistry::s_instance;
    for (const hkClass* klass : staticClasses())
        EXPECT_EQ(registry.getClassByName(klass->getName()), klass) << klass->getName();
    hkArray<const hkClass*> registered;
    registry.getClasses(registered);
    // The loop proves that each static class is present; the total proves that nothing else was
    // registered.
    EXPECT_EQ(registered.getSize(), 115);
    // An unregistered name, a difference in case and a trailing space must each miss, so lookup
    // can neither fold case nor trim.
    EXPECT_EQ(registry.getClassByName("hkpWorld"), nullptr);
    EXPECT_EQ(registry.getClassByName("hkreferencedobject"), nullptr);
    EXPECT_EQ(registry.getClassByName("hkReferencedObject "), nullptr);
}

TEST_F(StartUpRegistriesTest, TheVtableRegistryKnowsTheEightClassesWithTables) {
    const hkVtableClassRegistry& registry = *hkVtableClassRegistry::s_instance;
    hkArray<const hkClass*> registered;
    registry.getClasses(registered);
    std::set<std::string> names;
    for (const hkClass* klass : registered)
        names.insert(klass->getName());
    // Both sides are sets, so the order in which the registry returns its classes does not matter.
    EXPECT_EQ(names, std::set<std::string>(std::begin(classesWithTables), std::end(classesWithTables)));

    hkLocalFrameGroup* group = new hkLocalFrameGroup("frames");
    hkMemoryMeshShape* mesh = new hkMemoryMeshShape();
    // The pointers go in without naming a class, and the registry must still find the exact class
    // of each object.
    EXPECT_EQ(registry.getClassFromVirtualInstance(group), &hkLocalFrameGroupClass);
    EXPECT_EQ(registry.getClassFromVirtualInstance(mesh), &hkMemoryMeshShapeClass);
    EXPECT_EQ(mesh->getClassType(), &hkMemoryMeshShapeClass);
    // Both objects must go before TearDown shuts the engine and its memory down.
    group->removeReference();
    mesh->removeReference();

    // The type infos are found by name and finish a loaded image.
    const hkTypeInfo* info = hkTypeInfoRegistry::s_instance->getTypeInfo("hkSimpleLocalFrame");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->getVtable(), hkGetVirtualTable<hkSimpleLocalFrame>());
}

class TypeInfoGlueTest : public BaseTestContext {};

TEST_F(TypeInfoGlueTest, FinishAndCleanupOfANullObjectDoNothing) {
    for (const hkTypeInfo* info : staticTypeInfos()) {
        info->finishLoadedObject(nullptr, 1);
        info->cleanupLoadedObject(nullptr);
    }
    // The pool is still empty, so no finish or cleanup call left memory allocated for a null
    // object.
    EXPECT_EQ(poolBytesInUse(), 0);
}

TEST_F(TypeInfoGlueTest, CleanupFreesOnlyArrayStorageTheRecordOwns) {
    const hkTypeInfo* bitField = staticTypeInfos()[11];
    ASSERT_STREQ(bitField->getTypeName(), "hkBitField");
    // The offset comes from the reflected member, so the test can place an array inside raw bytes
    // exactly where the cleanup code will look for it.
    const int wordsOffset = hkBitFieldClass.getMemberByName("words")->getOffset();
    alignas(16) unsigned char object[64] = {};
    ASSERT_LE(hkBitFieldClass.getObjectSize(), static_cast<int>(sizeof(object)));

    // Over a caller's buffer: nothing is freed and the buffer keeps its words.
    hkUint32 buffer[4] = {1, 2, 3, 4};
    ::new (object + wordsOffset) hkArray<hkUint32>(buffer, 4, 4);
    // The array has size and capacity 4 over a stack buffer. Treating that storage as its own
    // would hand a stack address to the allocator.
    bitField->cleanupLoadedObject(object);
    EXPECT_EQ(buffer[3], 4u);
    EXPECT_EQ(poolBytesInUse(), 0);

    // Owned storage goes back to thread memory.
    auto* owned = ::new (object + wordsOffset) hkArray<hkUint32>();
    // The array starts empty, so 40 words, 160 bytes, force it to allocate storage of its own.
    for (hkUint32 i = 0; i < 40; ++i)
        owned->pushBack(i);
    // Growing may have left outgrown blocks in the thread's cache. They are flushed before
    // measuring, so that the drop checked below can only come from the cleanup.
    m_threadMemory->releaseCachedMemory();
    const int inUse = poolBytesInUse();
    EXPECT_GT(inUse, 0);
    bitField->cleanupLoadedObject(object);
    m_threadMemory->releaseCachedMemory();
    EXPECT_LT(poolBytesInUse(), inUse);
}

TEST_F(TypeInfoGlueTest, FinishStampsTheTableAndKeepsTheLoadedFields) {
    hkLocalFrameGroup* group = new hkLocalFrameGroup("frames");
    hkSimpleLocalFrame* frame = new hkSimpleLocalFrame();
    // The assignment adds no reference: the one from creating the group now belongs to the frame.
    frame->group = group;
    hkLocalFrame* child = new hkSimpleLocalFrame();
    // The array takes over the child's first reference; the one added next is the test's own and
    // keeps the child alive for the later checks.
    frame->children.pushBack(child);
    child->addReference();

    // An image of the frame as a loader leaves it: every field, no virtual table.
    alignas(hkSimpleLocalFrame) unsigned char image[sizeof(hkSimpleLocalFrame)];
    // A byte copy duplicates the pointers without adding references, so the image and the frame
    // now share the group, the child and the array storage.
    std::memcpy(image, static_cast<void*>(frame), sizeof(image));
    // The virtual table pointer is the first word of the object, so clearing that much leaves the
    // other fields as they were.
    std::memset(image, 0, sizeof(void*));
    const hkTypeInfo* info = staticTypeInfos()[4];
    ASSERT_STREQ(info->getTypeName(), "hkSimpleLocalFrame");
    info->finishLoadedObject(image, 1);
    auto* finished = reinterpret_cast<hkSimpleLocalFrame*>(image);
    // Matching the untouched original byte for byte proves two things at once: the table pointer
    // is back, and no other field changed.
    EXPECT_EQ(std::memcmp(image, static_cast<void*>(frame), sizeof(image)), 0);
    EXPECT_EQ(finished->children.getSize(), 1);
    EXPECT_EQ(finished->group, group);

    // Cleanup runs the destructor in place: the image's child and group references go, its memory stays.
    group->addReference();
    // The child goes from 2 references to 1. The group was raised to 2 just above to give the
    // image a reference of its own, and also returns to 1, which is the frame's.
    info->cleanupLoadedObject(image);
    EXPECT_EQ(child->getReferenceCount(), 1);
    EXPECT_EQ(group->getReferenceCount(), 1);

    // The original still owned the array storage the image shared; it gave it back above.
    ::new (&frame->children) hkArray<hkLocalFrame*>();
    // With its array replaced by an empty one, the frame releases only the group here. The child's
    // last reference is the test's, dropped next.
    frame->removeReference();
    child->removeReference();
}

TEST_F(TypeInfoGlueTest, FinishingMarksTheLoadedTextsOfAResourceAsNotOwned) {
    alignas(hkMemoryResourceHandle) unsigned char image[sizeof(hkMemoryResourceHandle)] = {};
    // Both flags start as true, so finding them false later shows that finishing reaches into the
    // elements of the array and not just the handle.
    hkMemoryResourceHandleExternalLink links[1] = {{"member", "id", true, true}};
    {
        hkMemoryResourceHandle* handle = ::new (image) hkMemoryResourceHandle();
        handle->nameIsAllocated = true;
        ::new (&handle->references) hkArray<hkMemoryResourceHandleExternalLink>(links, 1, 1);
    }
    // As in a loaded image, the table pointer is missing and has to be restored by the finish
    // call.
    std::memset(image, 0, sizeof(void*));
    hkFinishVirtualObject<hkMemoryResourceHandle>(image, 1);
    const auto* handle = reinterpret_cast<const hkMemoryResourceHandle*>(image);
    EXPECT_FALSE(handle->nameIsAllocated);
    EXPECT_FALSE(links[0].externalIdIsAllocated);
    EXPECT_FALSE(links[0].memberNameIsAllocated);
    EXPECT_EQ(handle->getReferenceCount(), 1);
}

// A plain test without a fixture, so no memory system exists; the assertion stops the test if one
// was left running.
TEST(TypeInfoGlueBeforeStartUpTest, TableGettersNeedNoEngine) {
    ASSERT_EQ(hkThreadMemory::getInstancePtr(), nullptr);
    hkMemoryResourceContainer container;
    const void* table;
    // Reads the table pointer from the first word of a real object, giving a reference value that
    // does not depend on the getters under test.
    std::memcpy(&table, static_cast<const void*>(&container), sizeof(table));
    EXPECT_EQ(hkGetVirtualTable<hkMemoryResourceContainer>(), table);
    EXPECT_EQ(staticTypeInfos()[5]->getVtable(), table);
}

} // namespace
