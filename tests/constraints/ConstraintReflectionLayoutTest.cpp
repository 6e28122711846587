/*
 * Checks that the reflection data for constraint classes agrees with the compiled objects, and
 * that the finishing step for loaded objects repairs what an image cannot supply. The layout test
 * walks a table of class records and compares sizes and member offsets with sizeof and offsetof.
 * The finishing tests call finishLoadedObject through type info objects, first with flag 0, which
 * must change nothing, then on null, then with flag 1. The bridge test goes one step further and
 * calls the function that finishing installed, counting the calls that arrive at a small test
 * constraint.
 */
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

// The records must describe the objects this build makes, whichever library's static construction ran first: the
// atoms that hold pointers are 16-aligned here, which no computed layout knows.
TEST(ConstraintReflectionLayoutTest, RecordsKeepTheCompilersLayout) {
    // One row of the table: the class record, the size the compiler gives the type, and one member
    // with its offset. A class that needs several members checked appears once per member, so its
    // size is compared again each time.
    struct Case {
        const hkClass* klass;
        int size;
        const char* member;
        int offset;
    };
    // The chosen members mostly lie behind a pointer or other fields, so padding that the record
    // counts differently shows up as a wrong offset even where the total size happens to agree.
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
        {&hkpSimpleContactConstraintAtomClass, int(sizeof(hkpSimpleContactConstraintAtom)), "info",
         int(offsetof(hkpSimpleContactConstraintAtom, info))},
        {&hkpSimpleContactConstraintDataInfoClass, int(sizeof(hkpSimpleContactConstraintDataInfo)), "data",
         int(offsetof(hkpSimpleContactConstraintDataInfo, data))},
        {&hkpConstraintInstanceClass, int(sizeof(hkpConstraintInstance)), "uid",
         int(offsetof(hkpConstraintInstance, uid))},
        {&hkpConstraintInstanceClass, int(sizeof(hkpConstraintInstance)), "listeners",
         int(offsetof(hkpConstraintInstance, listeners))},
        {&hkpBreakableConstraintDataClass, int(sizeof(hkpBreakableConstraintData)), "atoms",
         int(offsetof(hkpBreakableConstraintData, atoms))},
        {&hkpBreakableConstraintDataClass, int(sizeof(hkpBreakableConstraintData)), "solverResultLimit",
         int(offsetof(hkpBreakableConstraintData, solverResultLimit))},
        {&hkpBreakableConstraintDataClass, int(sizeof(hkpBreakableConstraintData)), "revertBackVelocityOnBreak",
         int(offsetof(hkpBreakableConstraintData, revertBackVelocityOnBreak))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.size, c.klass->getObjectSize()) << c.klass->getName();
        // The lookup gives a negative index for a name the record does not declare. The ASSERT
        // then leaves the whole test, so getDeclaredMember is not called with that index and the
        // remaining rows are not checked.
        const int index = c.klass->getDeclaredMemberIndexByName(c.member);
        ASSERT_GE(index, 0) << c.klass->getName() << "." << c.member;
        EXPECT_EQ(c.offset, c.klass->getDeclaredMember(index).getOffset()) << c.klass->getName() << "." << c.member;
    }
}

#pragma GCC diagnostic pop

// A loaded contact atom strides its properties entries by its own user data words, whatever the image said; images
// that are not being finished, and null, are left alone.
TEST(ConstraintReflectionLayoutTest, FinishingAContactAtomSetsItsPropertiesStriding) {
    hkpSimpleContactConstraintAtom atom;
    atom.numUserDatasForBodyA = 2;
    atom.numUserDatasForBodyB = 1;
    atom.numContactPoints = 3;
    // 7 is a value the formula below cannot give, since that is a multiple of 4, so a striding
    // left untouched cannot pass for a finished one.
    atom.contactPointPropertiesStriding = 7;
    // The image is later read as an atom through a cast, so the raw buffer needs the atom's
    // 16-byte alignment as well as its size.
    alignas(16) unsigned char image[sizeof(atom)];
    std::memcpy(image, static_cast<const void*>(&atom), sizeof(image));
    hkpSimpleContactConstraintAtomTypeInfo.finishLoadedObject(image, 0);
    EXPECT_EQ(0, std::memcmp(image, static_cast<const void*>(&atom), sizeof(image)));
    // The flag is 1 here, so it is the null pointer and not the flag that has to stop the work.
    hkpSimpleContactConstraintAtomTypeInfo.finishLoadedObject(nullptr, 1);
    hkpSimpleContactConstraintAtomTypeInfo.finishLoadedObject(image, 1);
    const auto& finished = *reinterpret_cast<const hkpSimpleContactConstraintAtom*>(image);
    // Two words for body A, one for body B and five more make 8 words of 4 bytes, so 7 becomes 32.
    // The point count and the type must come through unchanged.
    EXPECT_EQ(4 * (2 + 1 + 5), finished.contactPointPropertiesStriding);
    EXPECT_EQ(3, finished.numContactPoints);
    EXPECT_EQ(hkpConstraintAtom::TYPE_CONTACT, finished.type);
}

namespace {

// Counts the bridge builds that reach it and writes one 16-byte mark.
class ReflectionBridgeData : public hkpConstraintData {
public:
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_CUSTOM; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const override { infoOut = {}; }
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override { infoOut = {}; }
    void buildJacobian(const hkpSolverStepInput&, hkUint8*& cursor) const override {
        // The method is const, so the counter has to be mutable. The cursor moves by 16 without
        // the bytes being touched, which is why the caller can pass a buffer with no contents set.
        ++builds;
        cursor += 16;
    }
    mutable int builds = 0;
};

} // namespace

// A loaded bridge atom holds its data but no build function (it is not saved): finishing gives it the one that
// builds through the data.
TEST(ConstraintReflectionLayoutTest, FinishingABridgeAtomBuildsThroughItsData) {
    ReflectionBridgeData data;
    hkpBridgeAtoms atoms;
    atoms.bridgeAtom.constraintData = &data;
    // Set to null explicitly, so the check after the flag 0 call shows that nothing was installed.
    atoms.bridgeAtom.buildJacobianFunc = nullptr;
    hkpBridgeAtomsTypeInfo.finishLoadedObject(&atoms, 0);
    EXPECT_EQ(nullptr, atoms.bridgeAtom.buildJacobianFunc);
    hkpBridgeAtomsTypeInfo.finishLoadedObject(nullptr, 1);
    hkpBridgeConstraintAtom single;
    single.constraintData = &data;
    // Both forms go through the same steps: the atom inside its hkpBridgeAtoms holder, and an atom
    // on its own.
    for (auto [info, atom] : {std::pair{&hkpBridgeAtomsTypeInfo, &atoms.bridgeAtom},
                              std::pair{&hkpBridgeConstraintAtomTypeInfo, &single}}) {
        // finishLoadedObject takes an untyped pointer, so it must be given the object its type
        // info describes: the holder for hkpBridgeAtoms, the atom itself otherwise.
        info->finishLoadedObject(info == &hkpBridgeAtomsTypeInfo ? static_cast<void*>(&atoms) : atom, 1);
        ASSERT_NE(nullptr, atom->buildJacobianFunc) << info->getTypeName();
        hkUint8 stream[16];
        hkUint8* cursor = stream;
        atom->buildJacobianFunc(atom->constraintData, hkpSolverStepInput{}, cursor);
        EXPECT_EQ(stream + 16, cursor);
    }
    // One build for each of the two forms; the earlier flag 0 and null calls add none.
    EXPECT_EQ(2, data.builds);
}
