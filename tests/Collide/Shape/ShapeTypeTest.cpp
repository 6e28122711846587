/*
 * Checks the lookup from a shape type to its name, and the tables of alternate types a collision
 * dispatcher builds from declared pairs. A pair of type and alternate is stored in
 * shapeInheritanceArray in declaration order, and its effect shows in shapeInheritance, a 32-bit
 * mask per type that includes the type's own bit. The tests register pairs, through
 * hkpRegisterAlternateShapeTypes or one by one, then inspect these tables. They cover late pairs
 * reaching earlier types, repeated pairs, cycles and types too large for a 32-bit mask.
 */
#include "support/BaseTestContext.h"

#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/hkpShapeType.h"

#include <cstring>

namespace {

struct NameCase {
    hkUint32 type;
    const char* name; // null: no name
};

TEST(ShapeTypeTest, NamesTypesAndNothingElse) {
    // Includes the edges of the named range: 32 has a name and 33 has none, and 0xFFFFFFFF is
    // named while its neighbour 0xFFFFFFFE is not.
    const NameCase cases[] = {
        {0, "HK_SHAPE_INVALID"},       {1, "HK_SHAPE_SPHERE"},
        {4, "HK_SHAPE_BOX"},           {16, "HK_SHAPE_MAX_ID_SPU"},
        {17, "HK_SHAPE_CONVEX"},       {24, "HK_SHAPE_MULTI_RAY"},
        {28, "HK_SHAPE_PLANE"},        {32, "HK_SHAPE_USER2"},
        {0xFFFFFFFFu, "HK_SHAPE_ALL"}, {33, nullptr},
        {0xFFFFFFFEu, nullptr},        {0x80000000u, nullptr},
    };
    for (const NameCase& c : cases) {
        const char* name = hkpGetShapeTypeName(static_cast<hkpShapeType>(c.type));
        if (!c.name)
            EXPECT_EQ(name, nullptr) << c.type;
        else
            EXPECT_STREQ(name, c.name) << c.type;
    }
}

// Turns type numbers into the mask form of shapeInheritance: {4, 17, 26} gives 0x10 | 0x20000 |
// 0x4000000 = 0x04020010. Types must lie in 0 to 31, since shifting a 32-bit value further is
// undefined.
hkUint32 bits(std::initializer_list<int> types) {
    hkUint32 result = 0;
    for (int t : types)
        result |= 1u << t;
    return result;
}

class AlternateShapeTypeTest : public BaseTestContext {};

TEST_F(AlternateShapeTypeTest, RegistersTheSixteenPairsInOrderAndSpreadsInheritance) {
    hkpCollisionDispatcher dispatcher(hkpNullAgent::createNullAgent, nullptr);
    hkpRegisterAlternateShapeTypes(&dispatcher);

    const hkArray<hkpCollisionDispatcher::ShapeInheritance>& pairs = dispatcher.shapeInheritanceArray;
    ASSERT_EQ(pairs.getSize(), 16);
    EXPECT_EQ(pairs[0].type, HK_SHAPE_SPHERE);
    EXPECT_EQ(pairs[0].alternate, HK_SHAPE_CONVEX);
    EXPECT_EQ(pairs[12].type, HK_SHAPE_MOPP);
    EXPECT_EQ(pairs[12].alternate, HK_SHAPE_BV_TREE);
    EXPECT_EQ(pairs[13].type, HK_SHAPE_CONVEX);
    EXPECT_EQ(pairs[13].alternate, HK_SHAPE_SPHERE_REP);
    EXPECT_EQ(pairs[15].type, HK_SHAPE_SAMPLED_HEIGHT_FIELD);

    // Convex kinds declared before CONVEX -> SPHERE_REP still count as sphere-representable.
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_BOX], bits({4, 17, 26}));
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_CONVEX], bits({17, 26}));
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_PLANE], bits({28, 25}));
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_MOPP], bits({10, 8}));
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_LIST], bits({9, 7}));
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_MULTI_RAY], bits({24}));
}

TEST_F(AlternateShapeTypeTest, RedeclaringAPairKeepsOneCopyAtTheEnd) {
    hkpCollisionDispatcher dispatcher(hkpNullAgent::createNullAgent, nullptr);
    dispatcher.registerAlternateShapeType(HK_SHAPE_BOX, HK_SHAPE_CONVEX);
    dispatcher.registerAlternateShapeType(HK_SHAPE_SPHERE, HK_SHAPE_CONVEX);
    // The repeat removes the earlier copy and appends a new one, so BOX moves behind SPHERE and
    // two pairs remain, not three.
    dispatcher.registerAlternateShapeType(HK_SHAPE_BOX, HK_SHAPE_CONVEX);
    ASSERT_EQ(dispatcher.shapeInheritanceArray.getSize(), 2);
    EXPECT_EQ(dispatcher.shapeInheritanceArray[0].type, HK_SHAPE_SPHERE);
    EXPECT_EQ(dispatcher.shapeInheritanceArray[1].type, HK_SHAPE_BOX);
}

TEST_F(AlternateShapeTypeTest, ACycleOfPairsEnds) {
    hkpCollisionDispatcher dispatcher(hkpNullAgent::createNullAgent, nullptr);
    dispatcher.registerAlternateShapeType(HK_SHAPE_USER0, HK_SHAPE_USER1);
    dispatcher.registerAlternateShapeType(HK_SHAPE_USER1, HK_SHAPE_USER0);
    dispatcher.registerAlternateShapeType(HK_SHAPE_SPHERE, HK_SHAPE_USER1);
    // CONVEX has to travel backwards: USER1 and SPHERE both reach USER0, so both gain bit 17. The
    // spreading must also end although USER0 and USER1 name each other.
    dispatcher.registerAlternateShapeType(HK_SHAPE_USER0, HK_SHAPE_CONVEX);
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_USER1], bits({30, 31, 17}));
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_SPHERE], bits({1, 30, 31, 17}));
}

TEST_F(AlternateShapeTypeTest, TypesBeyondTheTablesAreRefusedWithAReport) {
    hkpCollisionDispatcher dispatcher(hkpNullAgent::createNullAgent, nullptr);
    // USER2 is 32, one past the last mask bit, and is refused as the type; on the next line ALL is
    // refused as the alternate.
    dispatcher.registerAlternateShapeType(HK_SHAPE_USER2, HK_SHAPE_CONVEX);
    dispatcher.registerAlternateShapeType(HK_SHAPE_BOX, HK_SHAPE_ALL);
    EXPECT_EQ(dispatcher.shapeInheritanceArray.getSize(), 0);
    ASSERT_EQ(reports().size(), 2u);
    EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR);
    // The refused pair must leave the mask alone, so BOX still has just its own bit.
    EXPECT_EQ(dispatcher.shapeInheritance[HK_SHAPE_BOX], bits({4}));
}

} // namespace
