/*
 * Drives the record that tracks which thread has marked an object for reading or writing. A mark
 * changes the stored thread id, a count and a stack of bits with one bit per nested mark, and
 * unmarking takes them back in reverse order. Disabling the checks replaces the id with a special
 * value under which marks have no effect.
 */
#include "Common/Base/Thread/MultiThreadCheck/hkMultiThreadCheck.h"
#include "Common/Base/Thread/Thread/hkThread.h"

#include "support/BaseTestContext.h"

#include <thread>

namespace {

TEST(MultiThreadCheckTest, EnableChecksOnlyWakesADisabledRecord) {
    hkMultiThreadCheck check;
    check.markForWrite();
    // The checks are already on, so the write mark must survive; after a real disable the same
    // call starts from an unmarked record.
    check.enableChecks();
    EXPECT_EQ(check.markCount, 1);
    check.disableChecks();
    EXPECT_FALSE(check.isCheckingEnabled());
    check.enableChecks();
    EXPECT_EQ(check.threadId, hkMultiThreadCheck::UNMARKED);
    EXPECT_EQ(check.markCount, 0);
}

TEST(MultiThreadCheckTest, ReadMarksByMode) {
    const struct {
        hkMultiThreadCheck::ReadMode mode;
        hkUint32 marked;
    } cases[] = {{hkMultiThreadCheck::RECURSIVE, hkMultiThreadCheck::MARKED_RO},
                 {hkMultiThreadCheck::THIS_OBJECT_ONLY, hkMultiThreadCheck::MARKED_RO_SELF_ONLY}};
    for (const auto& c : cases) {
        hkMultiThreadCheck check;
        check.markForRead(c.mode);
        EXPECT_EQ(check.threadId, c.marked);
        EXPECT_EQ(check.markCount, 1);
        // A read mark pushes a 0 bit, so the stack looks empty and the count alone shows the mark.
        EXPECT_EQ(check.markBitStack, 0);
        check.unmarkForRead();
        EXPECT_EQ(check.threadId, hkMultiThreadCheck::UNMARKED);
        EXPECT_EQ(check.markCount, 0);
    }
}

using MultiThreadCheckMarksTest = BaseTestContext;

// Nested marks under the global mark section, which takes thread memory.
TEST_F(MultiThreadCheckMarksTest, NestedMarksStackTheirKinds) {
    // Sets up the shared mark section the nested marks need; staticQuit takes it down after the
    // last unmark.
    hkMultiThreadCheck::staticInit();
    hkMultiThreadCheck check;
    check.markForWrite();
    const hkUint32 me = static_cast<hkUint32>(hkThread::getMyThreadId());
    EXPECT_EQ(check.threadId, me);
    check.markForRead(hkMultiThreadCheck::RECURSIVE); // a writer keeps its id under a read mark
    check.markForWrite();
    EXPECT_EQ(check.threadId, me);
    EXPECT_EQ(check.markCount, 3);
    // A write mark pushes 1 and a read mark 0, so write, read, write gives 101.
    EXPECT_EQ(check.markBitStack, 0b101);
    EXPECT_TRUE(check.isMarkedForWriteByThisThread());
    // Starts as true so that the check fails unless the other thread really stores false.
    bool otherThreadWrites = true;
    std::thread([&] { otherThreadWrites = check.isMarkedForWriteByThisThread(); }).join();
    EXPECT_FALSE(otherThreadWrites);
    check.unmarkForWrite();
    check.unmarkForRead();
    check.unmarkForWrite();
    EXPECT_EQ(check.threadId, hkMultiThreadCheck::UNMARKED);
    EXPECT_EQ(check.markBitStack, 0);
    hkMultiThreadCheck::staticQuit();
}

TEST(MultiThreadCheckTest, DisabledChecksIgnoreMarks) {
    hkMultiThreadCheck check;
    check.disableChecks();
    check.markForWrite();
    check.markForRead(hkMultiThreadCheck::RECURSIVE);
    EXPECT_EQ(check.threadId, hkMultiThreadCheck::CHECKS_DISABLED);
    EXPECT_EQ(check.markCount, 0);
    // With checks disabled the question is answered with yes, though no mark was recorded.
    EXPECT_TRUE(check.isMarkedForWriteByThisThread());
}

} // namespace
