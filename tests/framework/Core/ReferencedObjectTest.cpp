#include "framework/Core/ObjectBase.h"

#include <gtest/gtest.h>

namespace {

class Counted : public Game::ObjectBase {
public:
    explicit Counted(int* destroyed) : destroyed(destroyed) {}
    ~Counted() override { ++*destroyed; }
    const char* getTypeName() const override { return "Counted"; }

private:
    int* destroyed;
};

// How holders let go of a reference.
void release(Game::ReferencedObject* object) {
    if (--object->referenceCount == 0)
        delete object;
}

TEST(ReferencedObjectTest, TheLastReleaseDeletes) {
    int destroyed = 0;
    Game::ReferencedObject* object = new Counted(&destroyed);
    EXPECT_EQ(object->referenceCount, 1);
    release(object);
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedObjectTest, ASecondReferenceSurvivesTheFirstRelease) {
    int destroyed = 0;
    Game::ReferencedObject* object = new Counted(&destroyed);
    ++object->referenceCount;
    release(object);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(object->referenceCount, 1);
    release(object);
    EXPECT_EQ(destroyed, 1);
}

TEST(ReferencedObjectTest, ACopyStartsWithItsOwnSingleReference) {
    int destroyed = 0;
    Counted original(&destroyed);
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
