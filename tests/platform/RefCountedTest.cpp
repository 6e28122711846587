/*
 * Checks that a counted object is freed when its last reference goes and not before. The test
 * object adds one to a counter owned by the test as it is destroyed, so its deletion can still be
 * seen once the object is gone.
 */
#include "platform/ref_counted.h"

#include <gtest/gtest.h>

namespace {

class RefCountedTestInterface {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~RefCountedTestInterface() = default;
};

class RefCountedTestObject : public platform::RefCounted<RefCountedTestInterface> {
public:
    explicit RefCountedTestObject(int& destroyed) : destroyed(destroyed) {}

protected:
    ~RefCountedTestObject() override { ++destroyed; }

private:
    int& destroyed;
};

// Holding again what is held, with only the holder's reference on it, must not free it on the way.
TEST(RefCountedTest, ReplacingTheHeldInterfaceWithItselfKeepsIt) {
    int destroyed = 0;
    auto* object = new RefCountedTestObject(destroyed);
    RefCountedTestInterface* held = object;
    platform::replaceHeld(held, held);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(held, object);
    EXPECT_EQ(object->getReferenceCount(), 1u);
    // Null takes the place of the only reference, so the count drops from 1 to 0 and the
    // destructor runs.
    platform::replaceHeld(held, static_cast<RefCountedTestInterface*>(nullptr));
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(held, nullptr);
    platform::replaceHeld(held, static_cast<RefCountedTestInterface*>(nullptr)); // nothing held, nothing let go
    EXPECT_EQ(destroyed, 1);
}

TEST(RefCountedTest, TheLastReleaseDeletesAndReportsWhatIsLeft) {
    int destroyed = 0;
    auto* object = new RefCountedTestObject(destroyed);
    // A new object already carries one reference, so AddRef reports 2 and two releases are needed.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_EQ(destroyed, 1);
}

} // namespace
