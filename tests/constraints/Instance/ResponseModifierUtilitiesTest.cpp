// The set-utilities of a contact's response modifiers on a pair's manager outside an island.
#include "constraints/Contact/hkpReportContactMgr.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "support/IslandDouble.h"
#include "support/WorldTestContext.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// The comparison is exact and includes the fourth component, so it suits values that are stored as
// given or merely negated, not results of rounding arithmetic.
void expectVector(const hkVector4& expected, const hkVector4& actual) {
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(expected(k), actual(k)) << "component " << k;
}

} // namespace

class ResponseModifierUtilitiesTest : public WorldTestContext {
protected:
    void SetUp() override {
        WorldTestContext::SetUp();
        world = makeWorld();
        entityA = makeBody();
        entityB = makeBody();
        manager = new hkpSimpleConstraintContactMgr(world, entityA, entityB);
        instance = manager->getConstraintInstance();
    }
    void TearDown() override {
        // The test holds the manager's reference itself and gives it up before the base class
        // tears down the world the manager was built with. The instance was obtained through the
        // manager and is not released separately.
        manager->removeReference();
        WorldTestContext::TearDown();
    }
    // The cast is unchecked, so the template argument must match the type value. A type absent
    // from the chain gives null.
    template <class Modifier> Modifier* find(hkpConstraintAtom::AtomType type) {
        return static_cast<Modifier*>(hkpFindModifier(instance, type));
    }
    // The walk stops at the first atom that is not a modifier, which is the contact's own and is
    // not counted. An empty chain has a null head and gives 0.
    int chainLength() const {
        int n = 0;
        for (const hkpConstraintAtom* a = instance->constraintModifiers; a && a->isModifierType();
             a = static_cast<const hkpModifierConstraintAtom*>(a)->child)
            ++n;
        return n;
    }

    hkpWorld* world = nullptr;
    hkpRigidBody* entityA = nullptr;
    hkpRigidBody* entityB = nullptr;
    hkpSimpleConstraintContactMgr* manager = nullptr;
    hkpConstraintInstance* instance = nullptr;
};

TEST_F(ResponseModifierUtilitiesTest, ValuesGoToTheSideOfTheEntityTheyAreGivenFor) {
    const hkVector4 v(1.0f, 2.0f, 3.0f, 4.0f);
    // The atom holds a single velocity, so a value given for entity A is stored negated: (1, 2, 3,
    // 4) becomes (-1, -2, -3, -4), fourth component included.
    hkpSetSurfaceVelocity(manager, entityA, nullptr, v);
    expectVector(
        hkVector4(-1.0f, -2.0f, -3.0f, -4.0f),
        find<hkpMovingSurfaceModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE)->velocity);
    // Setting it again for entity B overwrites the same atom, this time with the sign kept, so the
    // chain still has one modifier.
    hkpSetSurfaceVelocity(manager, entityB, nullptr, v);
    expectVector(
        v, find<hkpMovingSurfaceModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE)->velocity);
    EXPECT_EQ(1, chainLength());

    const hkVector4 mine(0.5f, 0.5f, 0.5f, 0.5f), other(2.0f, 2.0f, 2.0f, 2.0f);
    // The entities are passed in reverse order: the first factor belongs to entity B and must land
    // in factorB, the second in factorA.
    hkpSetMassChangerModifier(manager, entityB, entityA, nullptr, mine, other);
    auto* changer = find<hkpMassChangerModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    expectVector(other, changer->factorA);
    expectVector(mine, changer->factorB);

    const hkVector4 d(0.1f, 0.2f, 0.3f, 0.0f), e(-1.0f, 0.0f, 0.0f, 0.0f);
    hkpSetCenterOfMassChangerModifier(manager, entityA, entityB, nullptr, d, e);
    auto* centre =
        find<hkpCenterOfMassChangerModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_CENTER_OF_MASS_CHANGER);
    expectVector(d, centre->displacementA);
    expectVector(e, centre->displacementB);

    hkpSetSoftContactModifier(manager, entityA, entityB, nullptr, 0.3f, 7.0f);
    auto* soft = find<hkpSoftContactModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT);
    EXPECT_EQ(0.3f, soft->tau);
    EXPECT_EQ(7.0f, soft->maxAcceleration);

    hkpSetSurfaceViscous(manager, nullptr);
    // The repeated call must not add a second viscous modifier. The five are moving surface, mass
    // changer, centre of mass changer, soft contact and viscous.
    hkpSetSurfaceViscous(manager, nullptr);
    EXPECT_EQ(5, chainLength());
    hkpClearSurfaceVelocity(manager, nullptr);
    EXPECT_EQ(nullptr, hkpFindModifier(instance, hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE));
    EXPECT_EQ(4, chainLength());
}

TEST_F(ResponseModifierUtilitiesTest, AOneSidedMassChangerKeepsTheOtherSideSolvable) {
    // Only entity B gets a factor here, so the newly created modifier has to fill entity A's side
    // with ones.
    hkpSetMassChangerFactor(manager, entityB, nullptr, hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    auto* changer = find<hkpMassChangerModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    expectVector(hkVector4(1.0f, 1.0f, 1.0f, 1.0f), changer->factorA);
    expectVector(hkVector4(0.0f, 0.0f, 0.0f, 0.0f), changer->factorB);

    // Both sides infinitely heavy cannot be solved: both keep their masses instead.
    hkpSetMassChangerFactor(manager, entityA, nullptr, hkVector4(2.0f, 2.0f, 2.0f, 0.0f));
    // Only the fourth component is now zero on both sides, so it becomes 1 on both. In the first
    // three, A has 2, so B may keep its 0 from the earlier call.
    expectVector(hkVector4(2.0f, 2.0f, 2.0f, 1.0f), changer->factorA);
    expectVector(hkVector4(0.0f, 0.0f, 0.0f, 1.0f), changer->factorB);
}

TEST_F(ResponseModifierUtilitiesTest, AManagerWithoutAConstraintIsLeftAlone) {
    hkpReportContactMgr report(world, entityA, entityB);
    const hkVector4 v(1.0f, 0.0f, 0.0f, 0.0f);
    hkpSetMassChangerModifier(&report, entityA, entityB, nullptr, v, v);
    hkpSetMassChangerFactor(&report, entityA, nullptr, v);
    hkpSetCenterOfMassChangerModifier(&report, entityA, entityB, nullptr, v, v);
    hkpSetSoftContactModifier(&report, entityA, entityB, nullptr, 0.5f, 1.0f);
    hkpSetSurfaceVelocity(&report, entityA, nullptr, v);
    hkpClearSurfaceVelocity(&report, nullptr);
    hkpSetSurfaceViscous(&report, nullptr);
    EXPECT_EQ(nullptr, report.getConstraintInstance());
    // The count must be back at zero after these calls, so a utility that takes the lock has to
    // release it on this early way out as well.
    EXPECT_EQ(0, world->criticalOperationsLockCount);
}

// The contact's atom moves to a new block as its points come and go; the modifier holding it must follow every move,
// with or without a chain, and after the chain is taken apart again.
TEST_F(ResponseModifierUtilitiesTest, TheChainFollowsTheContactAtomAsItGrowsAndShrinks) {
    IslandDouble owner;
    hkpSimpleContactConstraintData& data = manager->contactConstraintData;
    // Finds the atom the last modifier points to, or null when there is no chain.
    auto tail = [&]() -> const hkpConstraintAtom* {
        const hkpConstraintAtom* a = instance->constraintModifiers;
        if (!a)
            return nullptr;
        while (a->isModifierType())
            a = static_cast<const hkpModifierConstraintAtom*>(a)->child;
        return a;
    };
    std::vector<hkContactPointId> ids;
    auto grow = [&](int count) {
        for (int i = 0; i < count; ++i) {
            hkContactPoint* point = nullptr;
            hkpContactPointPropertiesEntry* properties = nullptr;
            ids.push_back(data.addContactPoint(owner, point, properties));
            if (instance->constraintModifiers) {
                // The atom is read afresh after each point because adding one may have moved it. A
                // failed ASSERT leaves only the lambda, and the test goes on.
                ASSERT_EQ(static_cast<const hkpConstraintAtom*>(data.atom), tail()) << "after adding point " << i;
            }
        }
    };
    auto shrink = [&](int count) {
        // Points go in reverse order of adding, and the loop ends early once none are left.
        for (int i = 0; i < count && !ids.empty(); ++i) {
            data.removeContactPoint(owner, ids.back());
            ids.pop_back();
            if (instance->constraintModifiers) {
                ASSERT_EQ(static_cast<const hkpConstraintAtom*>(data.atom), tail()) << "after removing, " << ids.size();
            }
        }
    };
    const hkVector4 v(1.0f, 0.0f, 0.0f, 0.0f);
    hkpSetSoftContactModifier(manager, entityA, entityB, nullptr, 0.5f, 1.0f);
    grow(1);
    hkpSetMassChangerModifier(manager, entityA, entityB, nullptr, v, v);
    hkpSetSurfaceVelocity(manager, entityA, nullptr, v);
    ASSERT_EQ(3, chainLength());
    // Starting from one point, the rounds go 1, 10, 0, 2, then 2, 11, 1, 3, then 3, 12, 2, 4. The
    // first round thus empties the contact completely while three modifiers hang on its atom.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        grow(9);
        shrink(10);
        grow(2);
    }
    // Taken apart one by one while the atom keeps moving between the removals.
    hkpClearSurfaceVelocity(manager, nullptr);
    grow(8);
    // The owner is null because this constraint was not added to an island.
    hkpRemoveModifier(instance, nullptr, hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT);
    shrink(8);
    ASSERT_EQ(1, chainLength());
    hkpRemoveModifier(instance, nullptr, hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    // Removing the last modifier must leave a null head, not one pointing at the contact's atom.
    EXPECT_EQ(nullptr, instance->constraintModifiers);
    // With no chain the check inside the lambda is skipped. The atom may move unobserved, and the
    // viscous modifier added next must pick up its current address.
    grow(8);
    hkpSetSurfaceViscous(manager, nullptr);
    EXPECT_EQ(static_cast<const hkpConstraintAtom*>(data.atom), tail());
    // This removes all twelve remaining points, and the modifier must still end at the data's atom
    // when the contact is empty.
    shrink(int(ids.size()));
    EXPECT_EQ(static_cast<const hkpConstraintAtom*>(data.atom), tail());
}
