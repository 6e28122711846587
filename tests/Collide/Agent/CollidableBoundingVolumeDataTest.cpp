// The collidable's bounding-volume record: empty when made, a child-box cache that is freed with exactly the
// sizes it was allocated with, a refused cache for more children than its 16-bit counts hold, and which shape
// layouts the collection agents handle well.
#include "support/CollideTestUtil.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <vector>

namespace {

// Sees every block the thread memory takes from or gives back to the main memory, with its size and class.
class BoundingVolumeRecordingPool : public hkPoolMemory {
public:
    BoundingVolumeRecordingPool() : hkPoolMemory(0) {}
    struct Block {
        int nbytes;
        HK_MEMORY_CLASS memoryClass;
        // Lets whole vectors of blocks be compared, so size, class and order must all match.
        bool operator==(const Block&) const = default;
    };
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        // Records the size as requested, before the pool can round it, then passes the call on
        // unchanged so that allocation works as usual.
        allocated.push_back({nbytes, memoryClass});
        return hkPoolMemory::allocateChunk(nbytes, memoryClass);
    }
    void deallocateChunk(void* p, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        freed.push_back({nbytes, memoryClass});
        hkPoolMemory::deallocateChunk(p, nbytes, memoryClass);
    }
    // Both lists keep call order and are never cleared, so each test case needs a pool of its own.
    std::vector<Block> allocated, freed;
};

class CollidableBoundingVolumeDataTest : public BaseTestContext {};

TEST_F(CollidableBoundingVolumeDataTest, FreshRecordAndCollidableHoldNoBoxAndNoCache) {
    hkpCollidableBoundingVolumeData data;
    EXPECT_FALSE(data.isValid());
    // The fresh box is inverted, its minimum above its maximum on x, which no real box can be.
    EXPECT_GT(data.min[0], data.max[0]);
    EXPECT_FALSE(data.hasAllocations());
    EXPECT_EQ(data.numChildShapeAabbs, 0);
    EXPECT_EQ(data.capacityChildShapeAabbs, 0);
    EXPECT_EQ(data.childShapeKeys, nullptr);

    hkpCollidable collidable(nullptr, nullptr, hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
    EXPECT_FALSE(collidable.boundingVolumeData.isValid());
    EXPECT_FALSE(collidable.boundingVolumeData.hasAllocations());
    // Made without a shape, the collidable has a depth of -1, not 0.
    EXPECT_EQ(collidable.allowedPenetrationDepth, -1.0f);
}

TEST_F(CollidableBoundingVolumeDataTest, CacheIsFreedWithTheSizesItWasAllocatedWith) {
    // A thread memory that caches nothing hands each request to the main memory with its exact size.
    struct Case {
        int children;
        int boxBytes;
        int keyBytes;
    };
    // Each box takes 32 bytes. Keys take 4 bytes each, with their number rounded up to a multiple
    // of four: 5 children need room for 8 keys and 4001 for 4004, while 4004 needs no rounding.
    // The large counts show that the exact sizes also hold for big blocks.
    const Case cases[] = {{5, 5 * 32, 8 * 4}, {4001, 4001 * 32, 4004 * 4}, {4004, 4004 * 32, 4004 * 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        auto* pool = new BoundingVolumeRecordingPool;
        {
            // The inner block ends this scope before the pool's lists are compared and its
            // reference is dropped; the record is declared after the scope, so it goes first.
            ThreadMemoryScope scope(pool);
            hkpCollidableBoundingVolumeData data;
            ASSERT_EQ(data.allocateChildCachedAabbs(c.children), HK_SUCCESS);
            EXPECT_EQ(data.numChildShapeAabbs, c.children);
            EXPECT_EQ(data.capacityChildShapeAabbs, c.children);
            // An assertion that stops the test, because the next lines write through both arrays.
            ASSERT_TRUE(data.hasAllocations());
            // The whole cache is writable (the sanitizer build checks the ends).
            data.childShapeAabbs[c.children - 1].shapeKeyByte = 1;
            data.childShapeKeys[c.children - 1] = 7;
            data.deallocateChildCachedAabbs();
            EXPECT_FALSE(data.hasAllocations());
            EXPECT_EQ(data.capacityChildShapeAabbs, 0);
            EXPECT_EQ(data.childShapeKeys, nullptr);
            // Freeing an empty cache again is harmless.
            data.deallocateChildCachedAabbs();
        }
        // Boxes come before keys, in freeing as well as in allocating; a swapped order would fail
        // the comparison even with the right sizes.
        const std::vector<BoundingVolumeRecordingPool::Block> expected = {
            {c.boxBytes, HK_MEMORY_CLASS_CHILD_AABB_CACHE}, {c.keyBytes, HK_MEMORY_CLASS_CHILD_AABB_CACHE}};
        EXPECT_EQ(pool->allocated, expected);
        EXPECT_EQ(pool->freed, expected);
        // The size helpers must agree with what was really requested, since the expected numbers
        // are written out by hand in the cases.
        EXPECT_EQ(hkpCollidableBoundingVolumeData::childAabbBytes(c.children), c.boxBytes);
        EXPECT_EQ(hkpCollidableBoundingVolumeData::childKeyBytes(c.children), c.keyBytes);
        // Drops the reference held since new, only now that the recorded lists have been read.
        pool->removeReference();
    }
}

TEST_F(CollidableBoundingVolumeDataTest, CacheBeyondTheSixteenBitCountsIsRefused) {
    // The level before any request; both the refused cache and the served one must bring the pool
    // back to it.
    const int accepted = poolBytesInUse();
    hkpCollidableBoundingVolumeData data;
    // 65536 is one more than 16 bits can hold and would wrap to 0 if it were stored in the counts.
    EXPECT_EQ(data.allocateChildCachedAabbs(65536), HK_FAILURE);
    EXPECT_FALSE(data.hasAllocations());
    EXPECT_EQ(data.childShapeKeys, nullptr);
    EXPECT_EQ(data.capacityChildShapeAabbs, 0);
    EXPECT_EQ(data.numChildShapeAabbs, 0);
    EXPECT_EQ(poolBytesInUse(), accepted);
    // The refusal is reported exactly once, as a warning, so a caller has to look at the result
    // code to notice it.
    ASSERT_EQ(reports().size(), 1u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_WARNING);
    // Freeing after a refusal must do nothing, so callers need not remember whether the request
    // succeeded.
    data.deallocateChildCachedAabbs();

    // The largest count that fits is still served.
    EXPECT_EQ(data.allocateChildCachedAabbs(65535), HK_SUCCESS);
    EXPECT_EQ(data.capacityChildShapeAabbs, 65535);
    data.deallocateChildCachedAabbs();
    EXPECT_EQ(poolBytesInUse(), accepted);
}

// A cache made again replaces the one before it: nothing of the first stays allocated, whether the second is
// served or refused.
TEST_F(CollidableBoundingVolumeDataTest, ACacheMadeAgainReplacesTheOldOne) {
    // A larger second cache, a smaller one and a refused one: the old cache must go in each case,
    // even where the new one could have fitted into it.
    for (const int second : {9, 3, 65536}) {
        SCOPED_TRACE(second);
        auto* pool = new BoundingVolumeRecordingPool;
        const bool served = second <= hkpCollidableBoundingVolumeData::MAX_CHILD_SHAPE_AABBS;
        {
            ThreadMemoryScope scope(pool);
            hkpCollidableBoundingVolumeData data;
            ASSERT_EQ(data.allocateChildCachedAabbs(5), HK_SUCCESS);
            EXPECT_EQ(data.allocateChildCachedAabbs(second), served ? HK_SUCCESS : HK_FAILURE);
            // A refused second request leaves the record empty; it doesn't keep the first five
            // boxes.
            EXPECT_EQ(data.hasAllocations(), served);
            EXPECT_EQ(data.capacityChildShapeAabbs, served ? second : 0);
            data.deallocateChildCachedAabbs();
        }
        // A served cache takes two blocks, boxes and keys, so two served requests make four and a
        // refused second one leaves two.
        EXPECT_EQ(pool->allocated.size(), served ? 4u : 2u);
        auto bytes = [](const std::vector<BoundingVolumeRecordingPool::Block>& blocks) {
            int sum = 0;
            for (const auto& b : blocks)
                sum += b.nbytes;
            return sum;
        };
        // Sums are compared, so the order of freeing doesn't matter here. For 5 then 9 children
        // both sides come to (160 + 32) + (288 + 48) = 528 bytes.
        EXPECT_EQ(bytes(pool->freed), bytes(pool->allocated));
        pool->removeReference();
    }
}

TEST_F(CollidableBoundingVolumeDataTest, ShapeLayoutEfficiency) {
    auto* sphere = new hkpSphereShape(1.0f);
    auto* box = new hkpBoxShape(hkVector4(1.0f, 1.0f, 1.0f), 0.0f);
    // The same sphere stands in for all 101 children, as only their number matters here; the first
    // list takes 100 of them.
    std::vector<const hkpShape*> children(101, sphere);
    auto* list100 = new hkpListShape(children.data(), 100);
    auto* list101 = new hkpListShape(children.data(), 101);
    auto* transform = new TypedStandInShape(HK_SHAPE_TRANSFORM);
    struct Case {
        const char* name;
        const hkpShape* shape;
        bool efficient;
    };
    // The two lists pin the limit: 100 children still count as efficient and 101 don't. A missing
    // shape and a transform are inefficient whatever their size.
    const Case cases[] = {{"no shape", nullptr, false},
                          {"box", box, true},
                          {"list of 100", list100, true},
                          {"list of 101", list101, false},
                          {"transform", transform, false}};
    for (const Case& c : cases) {
        hkpCollidable collidable(c.shape, nullptr);
        EXPECT_EQ(collidable.isShapeLayoutEfficient(), c.efficient) << c.name;
    }
    // Gives up the test's own references once the collidables of the loop above are gone; the
    // sphere comes last, after the lists built on it.
    for (const hkpShape* s : {static_cast<const hkpShape*>(list100), static_cast<const hkpShape*>(list101),
                              static_cast<const hkpShape*>(transform), static_cast<const hkpShape*>(box),
                              static_cast<const hkpShape*>(sphere)})
        s->removeReference();
}

// Copying carries over plain settings such as the penetration depth but leaves the cache behind;
// with shared arrays, both records would free the same blocks.
TEST_F(CollidableBoundingVolumeDataTest, CopyOfACollidableSharesNoCache) {
    hkpCollidable original(nullptr, nullptr, hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY);
    original.allowedPenetrationDepth = 0.25f;
    ASSERT_EQ(original.boundingVolumeData.allocateChildCachedAabbs(3), HK_SUCCESS);
    hkpCollidable copy(original);
    EXPECT_FALSE(copy.boundingVolumeData.hasAllocations());
    EXPECT_EQ(copy.allowedPenetrationDepth, 0.25f);
    // Both records are freed: the original gives back its three boxes and keys, and the copy must
    // accept the call while holding nothing.
    original.boundingVolumeData.deallocateChildCachedAabbs();
    copy.boundingVolumeData.deallocateChildCachedAabbs();
}

} // namespace
