/*
 * Follows a reference count kept inside the object, using a small class that adds one to a counter
 * of the test when it is destroyed. Creation gives the count 1, each added reference needs a
 * release of its own, and the release that ends the count destroys the object.
 */
#include "framework/Core/ObjectBase.h"

#include <gtest/gtest.h>

namespace {

class Counted : public Game::ObjectBase {
public:
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    const char* getTypeName() const override { return "Counted"; }

private:
    // Not owned. The counter must outlive the object, so each test declares it first.
    int* destroyed;
};

TEST(ReferencedObjectTest, TheLastReleaseDeletesAndClearsTheHoldersPointer) {
    int destroyed = 0;
    // Held through the base type, so the counter rises only if deletion reaches the derived
    // destructor.
    Game::ReferencedObject* object = new Counted(&destroyed);
    EXPECT_EQ(object->referenceCount, 1);
    Game::releaseReference(object);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(object, nullptr);
    Game::releaseReference(object); // a cleared holder lets nothing go
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedObjectTest, ASecondReferenceSurvivesTheFirstRelease) {
    int destroyed = 0;
    Counted* creator = new Counted(&destroyed);
    Counted* holder = Game::addReference(creator);
    EXPECT_EQ(holder, creator);
    Game::releaseReference(creator);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(holder->referenceCount, 1);
    Game::releaseReference(holder);
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedObjectTest, ACopyStartsWithItsOwnSingleReference) {
    int destroyed = 0;
    Counted original(&destroyed);
    // Neither copying nor assigning may carry the 5 over: those references belong to holders of
    // the original, and nobody would ever release them on the copy.
    original.referenceCount = 5;
    Counted copy(original);
    EXPECT_EQ(copy.referenceCount, 1);
    copy = original;
    EXPECT_EQ(copy.referenceCount, 1);
}

TEST(ObjectBaseTest, EachClassNamesItself) {
    int destroyed = 0;
    Counted counted(&destroyed);
    const Game::ObjectBase& base = counted;
    EXPECT_STREQ(base.getTypeName(), "Counted");
    EXPECT_STREQ(Game::ObjectBase().getTypeName(), "ObjectBase");
}

} // namespace
