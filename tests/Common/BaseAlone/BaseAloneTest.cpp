// The engine started by a program that links the base library and nothing above it: no static construction of
// the layers above runs, yet the base library's own singletons are created, the reference lock last.
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Singleton/hkDummySingleton.h"
#include "Common/Base/System/hkBaseSystem.h"

#include <gtest/gtest.h>

TEST(BaseAloneTest, StartUpCreatesTheBaseSingletonsWithTheLockLast) {
    hkPoolMemory* pool = new hkPoolMemory(16);
    hkThreadMemory* threadMemory = new hkThreadMemory(pool);
    ASSERT_EQ(hkBaseSystem::init(pool, threadMemory, nullptr), HK_SUCCESS);
    EXPECT_TRUE(hkReferencedObjectLock::isInstanceCreated());
    EXPECT_TRUE(hkDummySingleton::isInstanceCreated());
    int listed = 0;
    const hkSingletonInitNode* last = nullptr;
    for (const hkSingletonInitNode* node = hkSingletonInitNode::s_head; node; node = node->m_next) {
        last = node;
        ++listed;
    }
    EXPECT_EQ(listed, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_getInstance(), hkReferencedObjectLock::s_instance);
    hkBaseSystem::quit();
    threadMemory->removeReference();
    pool->removeReference();
}
