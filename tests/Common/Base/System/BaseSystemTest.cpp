/*
 * Starts and stops hkBaseSystem with a real pool and thread memory, and checks which process-wide
 * instances exist at each stage. The base fixture creates both managers, passes them to init
 * together with a report function, and collects the reported texts in m_lines. Its teardown shuts
 * the engine down before dropping the test's own references, so a test may end with the engine
 * still running. A derived fixture swaps the global list of singleton nodes for one that each test
 * builds, to check creation order, retries and failure.
 */
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Singleton/hkDummySingleton.h"
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Io/FileSystem/hkFileSystem.h"
#include "Common/Base/System/hkBaseSystem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The second argument is the pointer handed to init, here always the fixture's m_lines. The text
// is copied into a string, so it can be compared after the reporting call has returned.
void record(const char* text, void* lines) {
    static_cast<std::vector<std::string>*>(lines)->push_back(text);
}

// Fresh managers for each start-up; the test keeps its own reference on both until the end.
class BaseSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts debug breaks instead of letting them interrupt the test run; the previous hook is
        // kept for TearDown.
        m_previousDebugBreak = hkSetDebugBreakHook([] { ++s_debugBreaks; });
        s_debugBreaks = 0;
        m_pool = new hkPoolMemory(16);
        m_threadMemory = new hkThreadMemory(m_pool);
        // Static, so the buffer outlives every fixture that hands it to its thread memory.
        static char stackArea[64 * 1024];
        m_threadMemory->setStackArea(stackArea, sizeof(stackArea));
    }
    void TearDown() override {
        // Comes first because the engine holds references to both managers. A test that already
        // quit, or never started, is fine here: quit then has nothing to do.
        hkBaseSystem::quit();
        m_threadMemory->removeReference();
        m_pool->removeReference();
        hkSetDebugBreakHook(m_previousDebugBreak);
    }
    hkResult init() { return hkBaseSystem::init(m_pool, m_threadMemory, record, &m_lines); }

    // Static because the hook's lambda captures nothing and so cannot reach the fixture object.
    // The value carries over between tests, hence the reset in SetUp.
    static inline int s_debugBreaks = 0;
    hkDebugBreakHook m_previousDebugBreak = nullptr;
    hkPoolMemory* m_pool = nullptr;
    hkThreadMemory* m_threadMemory = nullptr;
    std::vector<std::string> m_lines;
};

TEST_F(BaseSystemTest, StartUpInstallsEverythingAndShutdownTakesItAllBack) {
    EXPECT_EQ(hkBaseSystem::quit(), HK_SUCCESS); // not started: nothing to do
    ASSERT_EQ(init(), HK_SUCCESS);
    EXPECT_TRUE(hkBaseSystem::isInitialized());
    EXPECT_EQ(hkMemory::getInstancePtr(), m_pool);
    EXPECT_EQ(hkThreadMemory::getInstancePtr(), m_threadMemory);
    // One reference from new in SetUp and one taken by init; after quit the count is back to 1.
    EXPECT_EQ(m_pool->getReferenceCount(), 2);
    EXPECT_NE(hkMonitorStream::getInstancePtr(), nullptr);
    EXPECT_TRUE(hkFileSystem::isInstanceCreated());
    EXPECT_TRUE(hkError::isInstanceCreated());
    EXPECT_TRUE(hkReferencedObjectLock::isInstanceCreated());
    EXPECT_TRUE(hkDummySingleton::isInstanceCreated());
    EXPECT_EQ(hkReferencedObject::getLockMode(), hkReferencedObject::LOCK_MODE_AUTO);

    hkErrorMessage(hkError::MESSAGE_WARNING, 3, "reached", "f", 1);
    // The id is printed as eight hexadecimal digits, so 3 becomes 0x00000003, and the line ends
    // with a newline.
    EXPECT_EQ(m_lines, std::vector<std::string>{"f(1): [0x00000003] Warning : reached\n"});

    EXPECT_EQ(hkBaseSystem::quit(), HK_SUCCESS);
    EXPECT_FALSE(hkBaseSystem::isInitialized());
    EXPECT_EQ(hkMemory::getInstancePtr(), nullptr);
    EXPECT_EQ(hkThreadMemory::getInstancePtr(), nullptr);
    EXPECT_EQ(hkMonitorStream::getInstancePtr(), nullptr);
    EXPECT_FALSE(hkFileSystem::isInstanceCreated());
    EXPECT_FALSE(hkError::isInstanceCreated());
    EXPECT_FALSE(hkReferencedObjectLock::isInstanceCreated());
    EXPECT_FALSE(hkDummySingleton::isInstanceCreated());
    EXPECT_EQ(m_pool->getReferenceCount(), 1);
    hkMemoryInfo info;
    m_pool->calcMemoryInfo(info);
    // Shutdown must have given back all it took from the pool, even though the test still holds
    // the thread memory.
    EXPECT_EQ(info.m_inUse, 0);

    // The nodes stay listed, so the engine can start again.
    ASSERT_EQ(init(), HK_SUCCESS);
    EXPECT_TRUE(hkReferencedObjectLock::isInstanceCreated());
}

// A second init reports success but ignores its arguments: the error handler stays the same object
// and otherPool is not installed, so the test releases it itself.
TEST_F(BaseSystemTest, SecondStartUpChangesNothing) {
    ASSERT_EQ(init(), HK_SUCCESS);
    hkError* handler = &hkError::getInstance();
    auto* otherPool = new hkPoolMemory(4);
    EXPECT_EQ(hkBaseSystem::init(otherPool, m_threadMemory, record, &m_lines), HK_SUCCESS);
    EXPECT_EQ(&hkError::getInstance(), handler);
    EXPECT_EQ(hkMemory::getInstancePtr(), m_pool);
    otherPool->removeReference();
}

TEST_F(BaseSystemTest, MissingManagersAreReportedThroughTheReportFunction) {
    EXPECT_EQ(hkBaseSystem::init(nullptr, m_threadMemory, record, &m_lines), HK_FAILURE);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_EQ(m_lines[0], "No memory manager system specified. " + std::string(8, '\t') +
                              " You must specify a memory manager when initializing hkBaseSystem. " +
                              std::string(8, '\t') +
                              " Use hkPoolMemory if no memory manager is present or no custom memory " +
                              std::string(8, '\t') + " manager is available.");
    EXPECT_EQ(hkMemory::getInstancePtr(), nullptr);

    EXPECT_EQ(hkBaseSystem::init(m_pool, nullptr, record, &m_lines), HK_FAILURE);
    ASSERT_EQ(m_lines.size(), 2u);
    EXPECT_EQ(m_lines[1], "No thread memory manager specified. " + std::string(9, '\t') +
                              "  You must specify a thread memory manager when initializing hkBaseSystem.");
    // The memory manager is installed before the thread memory is checked, so this failure leaves
    // the pool in place, unlike the one above.
    EXPECT_EQ(hkMemory::getInstancePtr(), m_pool);
    EXPECT_FALSE(hkBaseSystem::isInitialized());
    // The engine does not count as started, so quit in TearDown would not take the pool out; it is
    // removed by hand.
    hkMemory::replaceInstance(nullptr);
}

TEST_F(BaseSystemTest, DiscardingReportFunctionSilencesEverything) {
    ASSERT_EQ(hkBaseSystem::init(
                  m_pool, m_threadMemory, [](const char*, void*) {}, nullptr),
              HK_SUCCESS);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The return value still depends on the kind, 1 for an error and 0 for a warning, though the
    // text is discarded.
    EXPECT_EQ(hkErrorMessage(hkError::MESSAGE_ERROR, 1, "lost", "f", 1), 1);
    EXPECT_EQ(hkErrorMessage(hkError::MESSAGE_WARNING, 2, "lost", "f", 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(BaseSystemTest, OtherThreadsInstallTheirOwnMemoryAndMonitorStream) {
    ASSERT_EQ(init(), HK_SUCCESS);
    bool hadStream = false;
    bool streamGone = false;
    std::thread worker([&] {
        auto* memory = new hkThreadMemory(m_pool);
        hkBaseSystem::initThread(memory);
        // The worker gives up its own reference at once; the allocation below works because
        // initThread took another.
        memory->removeReference();
        hadStream = hkMonitorStream::getInstancePtr() != nullptr;
        void* block = hkThreadMemory::getInstance().allocateChunk(64, HK_MEMORY_CLASS_ARRAY);
        hkThreadMemory::getInstance().deallocateChunk(block, 64, HK_MEMORY_CLASS_ARRAY);
        // Must run on the worker itself, as the instances it removes belong to the calling thread.
        hkBaseSystem::quitThread();
        streamGone = hkMonitorStream::getInstancePtr() == nullptr && hkThreadMemory::getInstancePtr() == nullptr;
    });
    // The flags are plain bools written by the worker, so they may be read only after the join.
    worker.join();
    EXPECT_TRUE(hadStream);
    EXPECT_TRUE(streamGone);
}

TEST_F(BaseSystemTest, ProcessorCountIsCappedAtFour) {
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // With 8 processors online the expected count is 4, with 2 it is 2.
    EXPECT_EQ(hkGetProcessorCount(), std::min<long>(processors, 4));
}

// Singletons of the test's own list, created in list order; Late needs Early.
class Early : public hkReferencedObject, public hkSingleton<Early> {};
class Middle : public hkReferencedObject, public hkSingleton<Middle> {};
class Late : public hkReferencedObject, public hkSingleton<Late> {};
class Never : public hkReferencedObject, public hkSingleton<Never> {};

// Global so that the capture-free create functions can reach it. It records attempts, including
// those that return null.
std::vector<const char*> creations;

// Replaces the process's list by the test's nodes for the test's life.
class SingletonListTest : public BaseSystemTest {
protected:
    void SetUp() override {
        BaseSystemTest::SetUp();
        m_savedHead = hkSingletonInitNode::s_head;
        // With an empty head, init sees only the nodes a test constructs afterwards.
        hkSingletonInitNode::s_head = nullptr;
        creations.clear();
    }
    void TearDown() override {
        // The engine stops before the process's own nodes return to the list, so this shutdown
        // does not meet nodes that its start-up never handled.
        BaseSystemTest::TearDown();
        hkSingletonInitNode::s_head = m_savedHead;
    }
    static std::vector<hkSingletonInitNode*> listOrder() {
        std::vector<hkSingletonInitNode*> nodes;
        for (hkSingletonInitNode* n = hkSingletonInitNode::s_head; n; n = n->m_next)
            nodes.push_back(n);
        return nodes;
    }

    hkSingletonInitNode* m_savedHead = nullptr;
};

TEST_F(SingletonListTest, NodeThatIsNotReadyIsCreatedAfterTheRest) {
    // Pushed in reverse: the list reads Late, Early, Middle.
    hkSingletonInitNode middle(std::type_identity<Middle>{}, []() -> hkReferencedObject* {
        creations.push_back("Middle");
        return new Middle();
    });
    hkSingletonInitNode early(std::type_identity<Early>{}, []() -> hkReferencedObject* {
        creations.push_back("Early");
        return new Early();
    });
    hkSingletonInitNode late(std::type_identity<Late>{}, []() -> hkReferencedObject* {
        creations.push_back("Late");
        // Returning null tells init that the node is not ready yet and should be tried again
        // later.
        return Early::isInstanceCreated() ? new Late() : nullptr;
    });
    ASSERT_EQ(init(), HK_SUCCESS);
    // Late is tried first and returns null, so it moves behind Middle; Early and Middle are
    // created, then the second try at Late succeeds. The list keeps this new order, as the next
    // check shows.
    EXPECT_EQ(creations, (std::vector<const char*>{"Late", "Early", "Middle", "Late"}));
    EXPECT_EQ(listOrder(), (std::vector<hkSingletonInitNode*>{&early, &middle, &late}));
    EXPECT_TRUE(Late::isInstanceCreated());
    hkBaseSystem::quit();
    EXPECT_FALSE(Early::isInstanceCreated() || Middle::isInstanceCreated() || Late::isInstanceCreated());
    // The nodes are locals of this test and TearDown runs after they are gone, so the head must
    // not point at them any longer.
    hkSingletonInitNode::s_head = nullptr;
}

// A node that never becomes ready ends start-up with a report instead of holding it for ever.
TEST_F(SingletonListTest, NodeThatNeverBecomesReadyIsReportedAndKept) {
    hkSingletonInitNode middle(std::type_identity<Middle>{}, []() -> hkReferencedObject* { return new Middle(); });
    hkSingletonInitNode never(std::type_identity<Never>{}, []() -> hkReferencedObject* {
        creations.push_back("Never");
        return nullptr;
    });
    // Never heads the list, fails, and moves behind Middle. Once Middle exists, Never fails again
    // with no other node left to wait for, and init gives up on it.
    EXPECT_EQ(init(), HK_FAILURE);
    // Despite HK_FAILURE the engine is running with the singletons it could create, so it still
    // has to be shut down.
    EXPECT_TRUE(hkBaseSystem::isInitialized());
    EXPECT_TRUE(Middle::isInstanceCreated());
    // Only Never's function records its calls here, so 2 means one first try and one retry.
    EXPECT_EQ(creations.size(), 2u);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_THAT(m_lines[0], testing::HasSubstr("] Error : The singleton of create function 0x"));
    EXPECT_THAT(m_lines[0], testing::HasSubstr("could not be created; the engine starts without it."));
    // The single error report also triggers exactly one debug break, caught by the fixture's hook.
    EXPECT_EQ(s_debugBreaks, 1);
    EXPECT_EQ(listOrder(), (std::vector<hkSingletonInitNode*>{&middle, &never}));
    hkBaseSystem::quit();
    hkSingletonInitNode::s_head = nullptr;
}

} // namespace
