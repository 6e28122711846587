#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <gtest/gtest.h>

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// The records must describe the objects this build makes, whichever library's static construction ran first: the
// atoms that hold pointers are 16-aligned here, which no computed layout knows.
TEST(ConstraintReflectionLayoutTest, RecordsKeepTheCompilersLayout) {
    struct Case {
        const hkClass* klass;
        int size;
        const char* member;
        int offset;
    };
    const Case cases[] = {
        {&hkpLinMotorConstraintAtomClass, int(sizeof(hkpLinMotorConstraintAtom)), "motor",
         int(offsetof(hkpLinMotorConstraintAtom, motor))},
        {&hkpAngMotorConstraintAtomClass, int(sizeof(hkpAngMotorConstraintAtom)), "targetAngle",
         int(offsetof(hkpAngMotorConstraintAtom, targetAngle))},
        {&hkpBridgeConstraintAtomClass, int(sizeof(hkpBridgeConstraintAtom)), "constraintData",
         int(offsetof(hkpBridgeConstraintAtom, constraintData))},
        {&hkpMassChangerModifierConstraintAtomClass, int(sizeof(hkpMassChangerModifierConstraintAtom)), "factorB",
         int(offsetof(hkpMassChangerModifierConstraintAtom, factorB))},
        {&hkpRagdollMotorConstraintAtomClass, int(sizeof(hkpRagdollMotorConstraintAtom)), "motors",
         int(offsetof(hkpRagdollMotorConstraintAtom, motors))},
        {&hkpConstraintInstanceClass, int(sizeof(hkpConstraintInstance)), "uid",
         int(offsetof(hkpConstraintInstance, uid))},
        {&hkpConstraintInstanceClass, int(sizeof(hkpConstraintInstance)), "listeners",
         int(offsetof(hkpConstraintInstance, listeners))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, c.klass->getObjectSize()) << c.klass->getName();
        const int index = c.klass->getDeclaredMemberIndexByName(c.member);
        ASSERT_GE(index, 0) << c.klass->getName() << "." << c.member;
        EXPECT_EQ(c.offset, c.klass->getDeclaredMember(index).getOffset()) << c.klass->getName() << "." << c.member;
    }
}

#pragma GCC diagnostic pop
