#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpResponseModifier.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Jacobian/hkpModifierAtomRecords.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "support/BaseTestContext.h"
#include "support/ContactAtomBlock.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Records = hkpJacobianRecord;

void expectVectorEq(const hkVector4& expected, const hkVector4& actual) {
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(expected(k), actual(k)) << "component " << k;
}

} // namespace

// A contact with two points on a floor (normal +y), penetrating by 1 cm and 3 cm, between body 1 and the body given.
class ModifierRecordsTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        restoreContact(contact);
    }

    // The dispatcher on a list that is the modifier alone, whose child is the contact.
    std::vector<int> build(hkpModifierConstraintAtom& modifier, JacobianBuildInput& in) {
        modifier.child = contact.atom();
        modifier.childSize = contact.atom()->sizeOfAllAtoms;
        in.setResults(nullptr);
        begin = in.stream.bytes() + in.stream.offset();
        cursor = begin;
        hkpBuildJacobianRecordsFromAtoms(&modifier, modifier.modifierAtomSize, in.input, cursor);
        return recordTypesBetween(begin, cursor);
    }
    // The records of an unmodified contact, as the set-up builds it.
    std::vector<hkUint8> plainContact(ContactAtomBlock& block, JacobianBuildInput& in, bool header) {
        in.setResults(nullptr);
        hkUint8* start = in.stream.bytes() + in.stream.offset();
        hkUint8* end = start;
        hkpBuildContactJacobianRecords(block.atom(), in.input, header, end);
        return {start, end};
    }
    // The fixture's contact as SetUp made it, with the same friction state.
    void restoreContact(ContactAtomBlock& block) {
        block.setPoint(0, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -0.01f);
        block.setPoint(1, hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -0.03f);
        for (int i = 0; i < 2; ++i)
            block.properties(i).allowedPenetration = -0.02f;
        block.atom()->info = contact.atom()->info;
    }
    template <class Record> Record recordAt(const hkUint8* p) {
        Record r;
        std::memcpy(&r, p, sizeof(r));
        return r;
    }
    static hkVector4 vec(const hkReal* f) { return hkVector4(f[0], f[1], f[2], f[3]); }

    ContactAtomBlock contact{2};
    hkUint8* begin = nullptr;
    hkUint8* cursor = nullptr;
};

// Each case builds one modifier over the contact and checks the stream against the records it must hold.
TEST_F(ModifierRecordsTest, EachModifierWrapsItsChildsRecords) {
    const hkReal tagSlack = 1e-4f; // a record's first float carries the type in its low byte

    {
        SCOPED_TRACE("mass changer");
        restoreContact(contact);
        ContactAtomBlock copy{2};
        restoreContact(copy);
        JacobianBuildInput in;
        in.island[1].invMasses.set(2.0f, 3.0f, 4.0f, 0.5f);
        in.island[2].invMasses.set(5.0f, 6.0f, 7.0f, 0.25f);
        hkpMassChangerModifierConstraintAtom changer;
        changer.factorA.set(1.0f, 2.0f, 3.0f, 4.0f);
        changer.factorB.set(0.5f, 0.5f, 0.5f, 0.0f);
        const auto types = build(changer, in);
        ASSERT_GE(types.size(), 5u);
        EXPECT_EQ(Records::JACOBIAN_HEADER, types[0]);
        EXPECT_EQ(Records::JACOBIAN_MASS_CHANGER, types[1]);
        EXPECT_EQ(Records::JACOBIAN_HEADER, types[2]);
        EXPECT_EQ(Records::JACOBIAN_MASS_CHANGER, types.back());
        EXPECT_EQ(2, in.table.getSize());
        const auto scaled = recordAt<hkpJacobianMassChanger>(begin + 16);
        EXPECT_NEAR(2.0f, scaled.invMassesA[0], tagSlack);
        expectVectorEq(hkVector4(scaled.invMassesA[0], 6.0f, 12.0f, 2.0f), vec(scaled.invMassesA));
        expectVectorEq(hkVector4(2.5f, 3.0f, 3.5f, 0.0f), vec(scaled.invMassesB));
        const auto restored = recordAt<hkpJacobianMassChanger>(cursor - 32);
        expectVectorEq(hkVector4(restored.invMassesA[0], 3.0f, 4.0f, 0.5f), vec(restored.invMassesA));
        expectVectorEq(in.island[2].invMasses, vec(restored.invMassesB));
        // Between them, the contact's records built on the scaled masses with a header of their own.
        JacobianBuildInput reference;
        reference.island[1].invMasses.set(2.0f, 6.0f, 12.0f, 2.0f);
        reference.island[2].invMasses.set(2.5f, 3.0f, 3.5f, 0.0f);
        const auto child = plainContact(copy, reference, true);
        ASSERT_EQ(child.size(), size_t(cursor - 32 - (begin + 48)));
        EXPECT_EQ(0, std::memcmp(child.data() + 16, begin + 64, child.size() - 16));
    }
    {
        SCOPED_TRACE("soft contact");
        restoreContact(contact);
        ContactAtomBlock copy{2};
        restoreContact(copy);
        JacobianBuildInput in;
        hkpSoftContactModifierConstraintAtom soft;
        soft.tau = 0.5f;
        soft.maxAcceleration = 20.0f;
        const hkReal slack = 20.0f * in.input.microStepDeltaTime * in.input.subStepDeltaTime / 0.5f;
        build(soft, in);
        EXPECT_EQ(1, in.table.getSize()); // the dispatcher's header went back, the contact wrote its own
        // The reference: the allowed penetrations the rule must leave, built with the softened input.
        copy.properties(1).allowedPenetration = -0.03f + slack; // lowered to distance + slack
        // point 0: -0.01 + slack is above -0.02, which stays
        JacobianBuildInput reference;
        reference.input.dampingFactor *= 0.5f;
        reference.input.tau *= 0.5f;
        reference.input.damping *= 0.5f;
        const auto expected = plainContact(copy, reference, true);
        ASSERT_EQ(expected.size(), size_t(cursor - begin));
        EXPECT_EQ(0, std::memcmp(expected.data() + 16, begin + 16, expected.size() - 16));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(copy.properties(i).allowedPenetration, contact.properties(i).allowedPenetration) << i;
    }
    {
        SCOPED_TRACE("viscous surface");
        restoreContact(contact);
        ContactAtomBlock copy{2};
        restoreContact(copy);
        JacobianBuildInput in;
        for (int w = 0; w < 7; ++w)
            contact.atom()->info.data[w] = copy.atom()->info.data[w] = hkReal(w + 1);
        hkpViscousSurfaceModifierConstraintAtom viscous;
        build(viscous, in);
        for (int w : {2, 4, 6})
            copy.atom()->info.data[w] = 0.0f;
        JacobianBuildInput reference;
        const auto expected = plainContact(copy, reference, true);
        ASSERT_EQ(expected.size(), size_t(cursor - begin));
        EXPECT_EQ(0, std::memcmp(expected.data() + 16, begin + 16, expected.size() - 16));
        EXPECT_EQ(0, std::memcmp(&copy.atom()->info, &contact.atom()->info, sizeof(copy.atom()->info)));
    }
    {
        SCOPED_TRACE("centre-of-mass changer with zero displacements");
        restoreContact(contact);
        ContactAtomBlock copy{2};
        restoreContact(copy);
        JacobianBuildInput in;
        in.island[1].angularVelocity.set(1.0f, 2.0f, 3.0f, 0.0f);
        hkpCenterOfMassChangerModifierConstraintAtom changer;
        changer.displacementA.setZero4();
        changer.displacementB.setZero4();
        const auto types = build(changer, in);
        ASSERT_GE(types.size(), 5u);
        EXPECT_EQ(Records::JACOBIAN_HEADER, types[0]);
        EXPECT_EQ(Records::JACOBIAN_CENTER_OF_MASS_CHANGER, types[1]);
        EXPECT_EQ(Records::JACOBIAN_HEADER, types[2]);
        EXPECT_EQ(Records::JACOBIAN_CENTER_OF_MASS_CHANGER, types.back());
        for (const hkUint8* record : {begin + 16, cursor - 96}) {
            const auto m = recordAt<hkpJacobianCenterOfMassChanger>(record);
            EXPECT_NEAR(0.0f, m.matrixA[0], tagSlack);
            for (int k = 1; k < 12; ++k)
                EXPECT_EQ(0.0f, m.matrixA[k]) << k;
            for (hkReal f : m.matrixB)
                EXPECT_EQ(0.0f, f);
        }
    }
}

// The surface velocity's tangential part goes out before the contact's rows and back after them, on body A, or on
// body B with the opposite sign when A is the fixed world.
TEST_F(ModifierRecordsTest, AMovingSurfaceWritesTheTangentialVelocityAroundTheContact) {
    struct Case {
        bool bodyAFixed;
        hkReal expectedX;
        int flag;
    };
    for (const Case& c : {Case{false, 1.0f, 0}, Case{true, -1.0f, 1}}) {
        SCOPED_TRACE(c.bodyAFixed ? "body A fixed" : "body A dynamic");
        ContactAtomBlock fresh{2};
        restoreContact(fresh);
        std::memcpy(static_cast<void*>(contact.atom()), fresh.atom(), contact.atom()->sizeOfAllAtoms);
        JacobianBuildInput in;
        if (c.bodyAFixed) {
            in.input.accumulatorIndexA = 0;
            in.input.accumulatorA = &in.island[0];
        }
        hkpMovingSurfaceModifierConstraintAtom surface;
        surface.velocity.set(1.0f, 2.0f, 0.0f, 0.0f); // 2 m/s into the floor is not surface motion
        const auto types = build(surface, in);
        ASSERT_GE(types.size(), 4u);
        EXPECT_EQ(Records::JACOBIAN_HEADER, types[0]);
        EXPECT_EQ(Records::JACOBIAN_MOVING_SURFACE, types[1]);
        EXPECT_EQ(Records::JACOBIAN_MOVING_SURFACE, types.back());
        EXPECT_EQ(1, in.table.getSize());
        const auto header = recordAt<hkpJacobianHeaderRecord>(begin);
        EXPECT_EQ(contact.atom()->contactPointPropertiesStriding, header.resultStride);
        EXPECT_EQ(reinterpret_cast<hkpSolverResult*>(contact.atom()->getContactPointPropertiesStream()),
                  in.table[0].results);
        const auto before = recordAt<hkpJacobianMovingSurface>(begin + 16);
        const auto after = recordAt<hkpJacobianMovingSurface>(cursor - 32);
        EXPECT_NEAR(-c.expectedX, before.velocity[0], 1e-4f); // the type sits in the low byte
        EXPECT_NEAR(c.expectedX, after.velocity[0], 1e-4f);
        for (int k = 1; k < 4; ++k) {
            EXPECT_EQ(0.0f, std::fabs(before.velocity[k])) << k;
            EXPECT_EQ(0.0f, std::fabs(after.velocity[k])) << k;
        }
        EXPECT_EQ(c.flag, before.bodySelector);
        EXPECT_EQ(c.flag, after.bodySelector);
        // Between them the contact's rows, written without a header of their own.
        ContactAtomBlock copy{2};
        restoreContact(copy);
        JacobianBuildInput reference;
        if (c.bodyAFixed) {
            reference.input.accumulatorIndexA = 0;
            reference.input.accumulatorA = &reference.island[0];
        }
        const auto rows = plainContact(copy, reference, true);
        ASSERT_EQ(rows.size() - 16, size_t(cursor - 32 - (begin + 48)));
        EXPECT_EQ(0, std::memcmp(rows.data() + 16, begin + 48, rows.size() - 16));
    }
}

// Out of memory for the moving surface's header entry: the contact is solved, but its friction state goes to no
// entry, least of all to the entry of the constraint built before it.
TEST_F(ModifierRecordsTest, AMovingSurfaceContactWithoutATableEntryLendsNoneOfItsFrictionState) {
    JacobianBuildInput in(2, 1);
    ContactAtomBlock before{2};
    restoreContact(before);
    plainContact(before, in, true);
    ASSERT_EQ(1, in.table.getSize());
    ASSERT_EQ(&before.atom()->info.data[1], in.table[0].frictionState);

    // Pressed and rough, so the contact writes its friction record.
    for (int i = 0; i < 2; ++i) {
        contact.properties(i).material.friction = 48;
        contact.properties(i).result.impulseApplied = 1.0f;
    }
    hkpMovingSurfaceModifierConstraintAtom surface;
    surface.velocity.set(1.0f, 0.0f, 0.0f, 0.0f);
    RecordingSystemAllocator::failures = 1000;
    build(surface, in);
    RecordingSystemAllocator::failures = 0;
    EXPECT_EQ(1, in.table.getSize());
    EXPECT_EQ(&before.atom()->info.data[1], in.table[0].frictionState);
    EXPECT_EQ(hkpSolverConstraintTable::NO_ENTRY, recordAt<hkpJacobianHeaderRecord>(begin).constraintIndex);
    // The contact's friction record names no entry either.
    int friction = 0;
    for (const hkUint8* p = begin; p < cursor; p += Records::s_sizes[*p])
        if (*p == Records::JACOBIAN_FRICTION_2D) {
            EXPECT_EQ(0u, recordAt<hkpJacobianFriction2d>(p).frictionStateHandle);
            ++friction;
        }
    EXPECT_EQ(1, friction);
    int tableErrors = 0;
    for (const RecordingError::Report& report : reports())
        tableErrors += report.id == hkUint32(HK_SOLVER_CONSTRAINT_TABLE_FULL_ERROR);
    EXPECT_GE(tableErrors, 1);
}

// What each modifier adds to its constraint's solver figures and which callbacks it asks for.
TEST(ModifierAccountingTest, EachModifierAddsItsOwnRecordsAndRequests) {
    hkpSoftContactModifierConstraintAtom soft;
    hkpMassChangerModifierConstraintAtom mass;
    hkpViscousSurfaceModifierConstraintAtom viscous;
    hkpMovingSurfaceModifierConstraintAtom moving;
    hkpCenterOfMassChangerModifierConstraintAtom centre;
    struct Case {
        const hkpModifierConstraintAtom* modifier;
        int bytes;
        int request;
    };
    for (const Case& c :
         {Case{&soft, 0, 2}, Case{&mass, 80, 0}, Case{&viscous, 0, 2}, Case{&moving, 80, 0}, Case{&centre, 208, 2}}) {
        SCOPED_TRACE(c.modifier->type);
        hkpConstraintInfo info;
        info.sizeOfSchemas = 100;
        EXPECT_EQ(c.request, hkpGetModifierInfo(c.modifier, info));
        EXPECT_EQ(100 + c.bytes, info.sizeOfSchemas);
        EXPECT_EQ(0, info.numSolverResults);
    }

    // An ignore modifier takes out the whole cost of the atoms at the chain's end.
    hkpPrismaticConstraintData::Atoms atoms;
    hkpIgnoreModifierConstraintAtom ignore;
    ignore.child = &mass;
    ignore.childSize = mass.modifierAtomSize;
    mass.child = &atoms.transforms;
    mass.childSize = hkUint16(hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms());
    hkpConstraintInfo info;
    EXPECT_EQ(0, hkpGetModifierChainInfo(&ignore, info));
    EXPECT_EQ(80 - 464, info.sizeOfSchemas);
    EXPECT_EQ(-8, info.numSolverResults);
    EXPECT_EQ(-11, info.numSolverElemTemps);
}
