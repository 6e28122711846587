// The set-utilities of a contact's response modifiers on a pair's manager outside an island.
#include "constraints/Contact/hkpReportContactMgr.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "support/WorldTestContext.h"

#include <gtest/gtest.h>

namespace {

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
        manager->removeReference();
        WorldTestContext::TearDown();
    }
    template <class Modifier> Modifier* find(hkpConstraintAtom::AtomType type) {
        return static_cast<Modifier*>(hkpFindModifier(instance, type));
    }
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
    hkpSetSurfaceVelocity(manager, entityA, nullptr, v);
    expectVector(
        hkVector4(-1.0f, -2.0f, -3.0f, -4.0f),
        find<hkpMovingSurfaceModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE)->velocity);
    hkpSetSurfaceVelocity(manager, entityB, nullptr, v);
    expectVector(
        v, find<hkpMovingSurfaceModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE)->velocity);
    EXPECT_EQ(1, chainLength());

    const hkVector4 mine(0.5f, 0.5f, 0.5f, 0.5f), other(2.0f, 2.0f, 2.0f, 2.0f);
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
    hkpSetSurfaceViscous(manager, nullptr);
    EXPECT_EQ(5, chainLength());
    hkpClearSurfaceVelocity(manager, nullptr);
    EXPECT_EQ(nullptr, hkpFindModifier(instance, hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE));
    EXPECT_EQ(4, chainLength());
}

TEST_F(ResponseModifierUtilitiesTest, AOneSidedMassChangerKeepsTheOtherSideSolvable) {
    hkpSetMassChangerFactor(manager, entityB, nullptr, hkVector4(0.0f, 0.0f, 0.0f, 0.0f));
    auto* changer = find<hkpMassChangerModifierConstraintAtom>(hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER);
    expectVector(hkVector4(1.0f, 1.0f, 1.0f, 1.0f), changer->factorA);
    expectVector(hkVector4(0.0f, 0.0f, 0.0f, 0.0f), changer->factorB);

    // Both sides infinitely heavy cannot be solved: both keep their masses instead.
    hkpSetMassChangerFactor(manager, entityA, nullptr, hkVector4(2.0f, 2.0f, 2.0f, 0.0f));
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
    EXPECT_EQ(0, world->criticalOperationsLockCount);
}
