/*
 * Feeds hand-built bodies straight to a collector of body pairs and reads back what it kept, with
 * no agents or dispatcher involved. Pairs come back in the order they were added, each side as the
 * root of its parent chain together with the shape key of the body that was passed in. The other
 * tests check that a reset collector can start over and that one made with new gives its memory
 * back.
 */
#include "support/CollideTestUtil.h"

#include "Collide/Query/Collector/BodyPairCollector/hkpAllCdBodyPairCollector.h"

namespace {

class AllCdBodyPairCollectorTest : public BaseTestContext {};

TEST_F(AllCdBodyPairCollectorTest, KeepsTheRootsWithTheBodiesOwnKeys) {
    const hkpCollidable rootA(nullptr, &hkTransform::getIdentity());
    const hkpCollidable rootB(nullptr, &hkTransform::getIdentity());
    const hkpCdBody childA(nullptr, &hkTransform::getIdentity(), &rootA, 4);
    const hkpCdBody grandChildA(nullptr, &hkTransform::getIdentity(), &childA, 9);

    hkpAllCdBodyPairCollector collector;
    collector.addCdBodyPair(grandChildA, rootB);
    collector.addCdBodyPair(rootB, childA);
    const auto& pairs = collector.getPairs();
    ASSERT_EQ(pairs.getSize(), 2);
    EXPECT_EQ(pairs[0].rootCollidableA, &rootA);
    EXPECT_EQ(pairs[0].shapeKeyA, 9u);
    EXPECT_EQ(pairs[0].rootCollidableB, &rootB);
    // rootB was passed in itself and was given no key.
    EXPECT_EQ(pairs[0].shapeKeyB, HK_INVALID_SHAPE_KEY);
    EXPECT_EQ(pairs[1].rootCollidableA, &rootB);
    EXPECT_EQ(pairs[1].shapeKeyB, 4u);
}

TEST_F(AllCdBodyPairCollectorTest, ResetEmptiesAndClearsTheEarlyOut) {
    const hkpCollidable root(nullptr, &hkTransform::getIdentity());
    hkpAllCdBodyPairCollector collector;
    for (int i = 0; i < 5; i++)
        collector.addCdBodyPair(root, root);
    collector.earlyOut = true;
    collector.reset();
    EXPECT_EQ(collector.getPairs().getSize(), 0);
    EXPECT_FALSE(collector.earlyOut);
}

TEST_F(AllCdBodyPairCollectorTest, AHeapCollectorComesFromThreadMemory) {
    const int before = poolBytesInUse();
    hkpCdBodyPairCollector* collector = new hkpAllCdBodyPairCollector;
    const hkpCollidable root(nullptr, &hkTransform::getIdentity());
    collector->addCdBodyPair(root, root);
    EXPECT_GT(poolBytesInUse(), before);
    delete collector;
    // Freed blocks can stay in the thread's cache, so it is emptied before the pool's count is
    // compared.
    m_threadMemory->releaseCachedMemory();
    EXPECT_EQ(poolBytesInUse(), before);
}

} // namespace
