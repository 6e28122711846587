/*
 * Checks the list that registered critical sections form and the locking itself. The list is a
 * ring closed by a sentinel: new sections are linked in just before it, and destruction unlinks
 * them. The locking test uses a second thread to show that the owner must leave as often as it
 * entered.
 */
#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>

namespace {

// The sentinel's previous link is the tail of the ring, or the sentinel itself when no section is
// registered. Tests compare with an earlier result instead of assuming an empty list.
const hkCriticalSection* newest() {
    return hkCriticalSection::getListSentinel().getPrevious();
}

TEST(CriticalSectionTest, UnregisteredSectionStaysOffTheList) {
    const hkCriticalSection* before = newest();
    {
        hkCriticalSection section(0, false);
        EXPECT_EQ(section.getNext(), nullptr);
        EXPECT_EQ(section.getPrevious(), nullptr);
        EXPECT_EQ(newest(), before);
    }
    EXPECT_EQ(newest(), before);
}

TEST(CriticalSectionTest, RemovingTheMiddleOfThreeKeepsTheOthersLinked) {
    const hkCriticalSection* before = newest();
    auto first = std::make_unique<hkCriticalSection>(4000, true);
    auto middle = std::make_unique<hkCriticalSection>(4000, true);
    auto last = std::make_unique<hkCriticalSection>(4000, true);
    EXPECT_EQ(first->getPrevious(), before);
    EXPECT_EQ(first->getNext(), middle.get());
    EXPECT_EQ(last->getNext(), &hkCriticalSection::getListSentinel());
    EXPECT_EQ(newest(), last.get());

    middle.reset();
    EXPECT_EQ(first->getNext(), last.get());
    EXPECT_EQ(last->getPrevious(), first.get());

    last.reset();
    EXPECT_EQ(newest(), first.get());
    EXPECT_EQ(first->getNext(), &hkCriticalSection::getListSentinel());
    first.reset();
    EXPECT_EQ(newest(), before);
}

TEST(CriticalSectionTest, OwnerEntersAgainWhileOthersWait) {
    hkCriticalSection section(4000, true);
    section.enter();
    section.enter();
    // The async policy forces a real second thread; a deferred call would not run until asked for
    // and wait_for would not report a timeout.
    auto other = std::async(std::launch::async, [&] {
        section.enter();
        section.leave();
    });
    // Two enters and one leave: the section is still held, so the other thread must stay blocked.
    section.leave();
    EXPECT_EQ(other.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    section.leave();
    EXPECT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
