// The set of children a cast has run: every stored key is found again, whatever its hash neighbours, and the
// scratch it grew into goes back whole.
#include "support/BaseTestContext.h"
#include "support/RefusedScratchFrames.h"

#include "Collide/Mopp/Machine/hkpMoppVisitedKeys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class MoppVisitedKeysTest : public BaseTestContext {};

namespace {
// Keys that all land on the first slot of the in-object table, then keys spread from both ends of the range.
std::vector<hkpShapeKey> hostileKeys(int spread) {
    std::vector<hkpShapeKey> keys;
    for (hkUint32 k = 0; keys.size() < 300; k++) {
        if (((k * 2654435769u) >> 24) == 0)
            keys.push_back(k);
    }
    for (int i = 1; i < spread; i++) {
        keys.push_back(hkpShapeKey(i * 7919u));
        keys.push_back(hkpShapeKey(0xFFFFFFFEu - hkUint32(i)));
    }
    return keys;
}
} // namespace

TEST_F(MoppVisitedKeysTest, EveryKeptKeyIsFoundAgainAndScratchReturns) {
    struct Case {
        const char* name;
        int stackAreaBytes; // -1: no stack area, frames from the heap
        bool refused;       // the area holds two frames and the rest is refused
    };
    const Case cases[] = {
        {"heap frames", -1, false}, {"stack-area frames", 4 << 20, false}, {"refused mid-way", 8192, true}};
    const std::vector<hkpShapeKey> keys = hostileKeys(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RefusedScratchFrames> frames;
        if (c.stackAreaBytes >= 0)
            frames = std::make_unique<RefusedScratchFrames>(c.stackAreaBytes);
        const char* stackBefore = hkThreadMemory::getInstance().getStack().m_current;
        const int poolBefore = poolBytesInUse();
        {
            hkpMoppVisitedKeys set;
            for (hkpShapeKey key : keys) {
                ASSERT_TRUE(set.insert(key)) << key;
            }
            if (c.stackAreaBytes >= 0 && !c.refused) {
                EXPECT_EQ(poolBytesInUse(), poolBefore) << "a cast with a stack area takes no heap";
            }
            int found = 0;
            for (hkpShapeKey key : keys)
                found += set.insert(key) ? 0 : 1;
            if (c.refused) {
                EXPECT_GE(found, 128);
            } else {
                EXPECT_EQ(found, int(keys.size()));
            }
            // The key that marks a free slot is never kept: its child runs every time.
            EXPECT_TRUE(set.insert(HK_INVALID_SHAPE_KEY));
            EXPECT_TRUE(set.insert(HK_INVALID_SHAPE_KEY));
        }
        EXPECT_EQ(hkThreadMemory::getInstance().getStack().m_current, stackBefore);
        // Freed heap frames may wait in the thread's free lists; what is left after those go back is a leak.
        hkThreadMemory::getInstance().releaseCachedMemory();
        EXPECT_EQ(poolBytesInUse(), poolBefore);
    }
    EXPECT_TRUE(reports().empty());
}
