/*
 * Checks a block of memory whose usable span starts at a base rounded up to a multiple of four.
 * The rounding is tried alone first, then the pointers a new stack holds for sizes from 0 to
 * 0x100000, and last the exit when no block can be had.
 */
#include "framework/Core/MemoryStack.h"
#include "support/RecordedMessages.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MemoryStackTest, RoundingUpToAMultipleOfFour) {
    const std::uintptr_t cases[][2] = {{0x1000, 0x1000}, {0x1001, 0x1004}, {0x1002, 0x1004},
                                       {0x1003, 0x1004}, {0x1004, 0x1004}, {0x1005, 0x1008}};
    for (const auto& c : cases)
        EXPECT_EQ(Game::MemoryStack::roundUpTo4(c[0]), c[1]) << std::hex << c[0];
}

TEST(MemoryStackTest, BaseIsAlignedAndSpansTheSize) {
    for (std::size_t size :
         {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{0x24000}, std::size_t{0x100000}}) {
        Game::MemoryStack stack(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(stack.base) % 4, 0u);
        EXPECT_GE(stack.base, stack.rawBlock);
        // Rounding up adds 3 bytes at most, as from 0x1001 to 0x1004, so the base can't lie
        // further than that into the raw block.
        EXPECT_LE(stack.base, stack.rawBlock + 3);
        EXPECT_EQ(stack.top, stack.base);
        EXPECT_EQ(static_cast<std::size_t>(stack.end - stack.base), size);
        // With size 0 the base equals the end, so there is no byte to write, and end[-1] would lie
        // before the span.
        if (size > 0) {
            stack.base[0] = 1; // the whole span is usable memory
            stack.end[-1] = 2;
        }
    }
}

TEST(MemoryStackTest, AStackThatCannotBeAllocatedIsFatal) {
    GTEST_FLAG_SET(death_test_style, "fast");
    const testing_support::RecordedMessages messages;
    EXPECT_EXIT(Game::MemoryStack stack(SIZE_MAX), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(messages.text(), "0x2030\nA fatal error has occured\nOut of memory. Unable to create requested stack.\n");
}

} // namespace
