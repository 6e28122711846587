#include "support/BaseTestContext.h"
#include "Common/Base/Object/hkReferencedObjectLock.h"
#include "Common/Base/Types/SceneData/Environment/hkxEnvironment.h"
#include "Common/Base/Types/SceneData/Mesh/hkxVertexDescription.h"
#include "Common/Base/Types/SceneData/Scene/hkAlignSceneToNodeOptions.h"

#include <atomic>
#include <future>
#include <thread>

namespace {

class Counted : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_SHAPE)
    explicit Counted(int* deletions = nullptr) : m_deletions(deletions) {}
    ~Counted() override {
        if (m_deletions)
            ++*m_deletions;
    }
    int* m_deletions;
    char m_payload[40] = {};
};

// Holds a Counted made while its own constructor's arguments were still being evaluated.
class Holder : public hkReferencedObject {
public:
    explicit Holder(Counted* child) : m_child(child) {}
    ~Holder() override { m_child->removeReference(); }
    Counted* m_child;
};

// Not reference counted, allocated by its class, with a referenced object inside its block.
struct PlainOwner {
    HK_DECLARE_PLAIN_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)
    char m_header[24] = {};
    Counted m_member;
};

class ReferencedObjectTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        hkReferencedObject::setLockModeAndCreateLock(hkReferencedObject::LOCK_MODE_AUTO);
    }
    void TearDown() override {
        hkReferencedObject::setLockMode(hkReferencedObject::LOCK_MODE_NONE);
        hkReferencedObjectLock::replaceInstance(nullptr);
        BaseTestContext::TearDown();
    }

    // Runs f on another thread while this thread holds the reference lock, and checks whether f waits for it. An f
    // that must not wait is given seconds to finish, so only a real wait fails the check however loaded the machine;
    // one that must wait has to be still waiting after 50 ms, which a slow machine can only make more likely.
    template <typename F> static void expectWaitForTheLock(F f, bool waits) {
        hkReferencedObject::lockAll();
        auto other = std::async(std::launch::async, f);
        const auto patience = waits ? std::chrono::milliseconds(50) : std::chrono::milliseconds(10000);
        EXPECT_EQ(other.wait_for(patience) == std::future_status::ready, !waits)
            << (waits ? "finished while the lock was held" : "still waiting for the lock after 10 s");
        hkReferencedObject::unlockAll();
        EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    }
};

TEST_F(ReferencedObjectTest, ObjectsOffTheHeapAreNeverCounted) {
    int deletions = 0;
    Counted onStack(&deletions);
    EXPECT_EQ(onStack.memSizeAndFlags, 0);
    onStack.addReference();
    onStack.removeReference();
    onStack.removeReference();
    onStack.removeReferenceUnlocked();
    EXPECT_EQ(onStack.getReferenceCount(), 1);
    EXPECT_EQ(deletions, 0);
}

TEST_F(ReferencedObjectTest, LastReleaseDeletesInEveryLockMode) {
    for (auto mode : {hkReferencedObject::LOCK_MODE_NONE, hkReferencedObject::LOCK_MODE_AUTO,
                      hkReferencedObject::LOCK_MODE_MANUAL}) {
        hkReferencedObject::setLockMode(mode);
        int deletions = 0;
        auto* object = new Counted(&deletions);
        EXPECT_EQ(object->memSizeAndFlags, sizeof(Counted));
        object->addReference();
        object->removeReference();
        EXPECT_EQ(deletions, 0);
        object->removeReference();
        EXPECT_EQ(deletions, 1) << "mode " << mode;
    }
}

TEST_F(ReferencedObjectTest, DeletedObjectGoesBackToItsSizeClass) {
    const int sizeClass = m_threadMemory->getSizeClass(sizeof(Counted));
    m_threadMemory->releaseCachedMemory();
    const int inUseBefore = poolBytesInUse();
    auto* object = new Counted();
    const int cached = m_threadMemory->getNumCachedBlocks(sizeClass);
    object->removeReference();
    EXPECT_EQ(m_threadMemory->getNumCachedBlocks(sizeClass), cached + 1);
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), inUseBefore);
}

TEST_F(ReferencedObjectTest, ObjectsMadeInsideConstructorArgumentsAreEachCounted) {
    int deletions = 0;
    auto* holder = new Holder(new Counted(&deletions));
    EXPECT_EQ(holder->memSizeAndFlags, sizeof(Holder));
    EXPECT_EQ(holder->m_child->memSizeAndFlags, sizeof(Counted));
    holder->removeReference();
    EXPECT_EQ(deletions, 1);
}

TEST_F(ReferencedObjectTest, ArrayOperationsWorkOnStridedPointers) {
    int deletions = 0;
    struct Entry {
        hkReferencedObject* object;
        int other;
    } entries[3] = {{new Counted(&deletions), 0}, {new Counted(&deletions), 0}, {new Counted(&deletions), 0}};
    hkReferencedObject::addReferences(&entries[0].object, 3, sizeof(Entry));
    for (const Entry& e : entries)
        EXPECT_EQ(e.object->getReferenceCount(), 2);
    hkReferencedObject::removeReferences(&entries[0].object, 3, sizeof(Entry));
    hkReferencedObject::removeReferences(&entries[0].object, 3, sizeof(Entry));
    EXPECT_EQ(deletions, 3);
}

TEST_F(ReferencedObjectTest, HolderOfTheLockChangesCountsWithoutDeadlock) {
    auto* object = new Counted();
    hkReferencedObject::lockAll();
    hkReferencedObject::lockAll();
    object->addReference();
    object->removeReference();
    hkReferencedObject::unlockAll();
    EXPECT_TRUE(hkReferencedObjectLock::isHeldByThisThread());
    // Another thread cannot take the lock until the outermost unlock.
    auto other = std::async(std::launch::async, [] {
        hkReferencedObject::lockAll();
        hkReferencedObject::unlockAll();
    });
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    hkReferencedObject::unlockAll();
    EXPECT_FALSE(hkReferencedObjectLock::isHeldByThisThread());
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    object->removeReference();
}

TEST_F(ReferencedObjectTest, LockModesDecideWhichOperationsLock) {
    auto* object = new Counted();
    const hkReferencedObject* objects[] = {object};
    const struct {
        hkReferencedObject::LockMode mode;
        bool singleLocks;
        bool arrayLocks;
    } cases[] = {{hkReferencedObject::LOCK_MODE_NONE, false, false},
                 {hkReferencedObject::LOCK_MODE_AUTO, true, true},
                 {hkReferencedObject::LOCK_MODE_MANUAL, false, true}};
    for (const auto& c : cases) {
        hkReferencedObject::setLockMode(c.mode);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        expectWaitForTheLock([&] { object->addReference(); }, c.singleLocks);
        expectWaitForTheLock([&] { hkReferencedObject::addReferences(objects, 1, sizeof(void*)); }, c.arrayLocks);
        hkReferencedObject::removeReferences(objects, 1, sizeof(void*));
        object->removeReference();
        EXPECT_EQ(object->getReferenceCount(), 1);
    }
    object->removeReference();
}

// Two holders of the last two references both see a count of 2 and queue on the lock: the second to get it
// brings the count to 0 and must delete.
TEST_F(ReferencedObjectTest, LastTwoReleasesQueuedOnTheLockDeleteOnce) {
    int deletions = 0;
    auto* object = new Counted(&deletions);
    object->addReference();
    hkReferencedObject::lockAll();
    std::vector<std::thread> holders;
    for (int i = 0; i < 2; ++i) {
        holders.emplace_back([&] {
            ThreadMemoryScope threadMemory(m_pool);
            object->removeReference();
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    hkReferencedObject::unlockAll();
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(deletions, 1);
}

// Each round, eight threads add and remove references on one object, and then let go of the references they were
// given, all at once; the object must be deleted exactly once, by whichever thread brings the count to 0.
TEST_F(ReferencedObjectTest, EightThreadsCountCorrectlyInLockModeOne) {
    constexpr int NUM_THREADS = 8;
    constexpr int ROUNDS = 50;
    constexpr int CHANGES = 2000;
    for (int round = 0; round < ROUNDS; ++round) {
        int deletions = 0;
        auto* object = new Counted(&deletions);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < NUM_THREADS; ++t) {
            object->addReference();
            threads.emplace_back([&] {
                ThreadMemoryScope threadMemory(m_pool);
                for (int i = 0; i < CHANGES; ++i) {
                    object->addReference();
                    if (i % 2)
                        object->removeReference();
                }
                for (int i = 0; i < CHANGES / 2; ++i)
                    object->removeReference();
                ready.fetch_add(1);
                while (ready.load() < NUM_THREADS + 1)
                    std::this_thread::yield();
                object->removeReference();
            });
        }
        object->removeReference();
        ready.fetch_add(1);
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(deletions, 1) << "round " << round;
    }
}

// A plain object's allocation must leave nothing for a later constructor to take: a referenced object built inside
// its block would be counted as a heap object of the owner's size, and deleted from the middle of the owner by its
// last release.
TEST_F(ReferencedObjectTest, PlainClassesLeaveNoSizeForLaterObjects) {
    int deletions = 0;
    auto* owner = new PlainOwner;
    owner->m_member.m_deletions = &deletions;
    ASSERT_EQ(owner->m_member.memSizeAndFlags, 0) << "a release would free the middle of the owner";
    owner->m_member.removeReference();
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(owner->m_member.getReferenceCount(), 1);
    delete owner;
    EXPECT_EQ(deletions, 1);

    struct Case {
        const char* name;
        void* (*make)();
        void (*destroy)(void*);
    };
    const Case cases[] = {
        {"hkxEnvironment", [] { return static_cast<void*>(new hkxEnvironment); },
         [](void* p) { delete static_cast<hkxEnvironment*>(p); }},
        {"hkxVertexDescription", [] { return static_cast<void*>(new hkxVertexDescription); },
         [](void* p) { delete static_cast<hkxVertexDescription*>(p); }},
        {"hkAlignSceneToNodeOptions", [] { return static_cast<void*>(new hkAlignSceneToNodeOptions); },
         [](void* p) { delete static_cast<hkAlignSceneToNodeOptions*>(p); }},
    };
    for (const Case& c : cases) {
        void* object = c.make();
        EXPECT_EQ(hkClassAllocator::takeAllocatedSize(object), 0) << c.name;
        c.destroy(object);
    }
}

} // namespace
