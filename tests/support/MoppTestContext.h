#pragma once
// The context of tests that build MOPP codes: BaseTestContext with a stack area for the build's work buffer, as
// the game's physics scene gives one (without it every build reports the missing stack area).
#include "support/BaseTestContext.h"

#include <memory>

class MoppTestContext : public BaseTestContext {
protected:
    // Room for the work buffer of a whole-tree build of 20,000 triangles.
    static constexpr int STACK_AREA_SIZE = 16 << 20;

    void SetUp() override {
        BaseTestContext::SetUp();
        // One buffer for all tests: the thread memory of each test only borrows it.
        static const std::unique_ptr<char[]> area = std::make_unique_for_overwrite<char[]>(STACK_AREA_SIZE);
        m_threadMemory->setStackArea(area.get(), STACK_AREA_SIZE);
    }
};
