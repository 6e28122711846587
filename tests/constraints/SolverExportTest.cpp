#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Jacobian/hkpModifierAtomRecords.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/BaseTestContext.h"
#include "support/ContactAtomBlock.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using Records = hkpJacobianRecord;

hkpConstraintInstance* exportTestInstance(int n) {
    return reinterpret_cast<hkpConstraintInstance*>(std::uintptr_t(0x1000 * n));
}

// A hand-written island after its solve: body 1 moved by (1, 0, 0) over the step, body 2 stood still.
struct ExportFixture {
    ExportFixture() : island(2), table(room.data(), int(room.size())), info(makeTestSolverInfo()), temps(256) {
        island[1].getSumLinearVelocity().set(1.0f, 0.0f, 0.0f);
        island[1].getSumAngularVelocity().set(0.0f, 0.0f, 0.0f);
        island[2].getSumLinearVelocity().set(0.0f, 0.0f, 0.0f);
        island[2].getSumAngularVelocity().set(0.0f, 0.0f, 0.0f);
        for (size_t i = 0; i < temps.size(); ++i)
            temps[i] = 0.125f * hkReal(i + 1);
    }

    // A header naming a new table entry; results null: the constraint has no results location.
    void header(hkpConstraintInstance* instance, void* results, int stride = 8) {
        const int index = table.append(instance, static_cast<hkpSolverResult*>(results));
        stream.header(1, 2);
        auto* h = reinterpret_cast<hkpJacobianHeaderRecord*>(stream.cursor() - 16);
        h->resultStride = hkUint8(stride);
        h->resultsHandle = results ? hkpSolverConstraintTable::handleOf(index) : 0;
        h->constraintIndex = hkUint32(index);
    }
    // A row along x with the given right-hand side; `twelfth` is its D or maximum impulse.
    void row(int type, hkReal rhs, hkReal twelfth = 1.0f) {
        stream.add(type, makeTestLinearRow(hkVector4(1.0f, 0.0f, 0.0f), rhs, hkVector4(0.0f, 0.0f, 0.0f), 1.0f,
                                           hkVector4(0.0f, 0.0f, 0.0f), twelfth));
    }
    int exportResults() {
        return hkpExportSolverResults(info, temps.data(), stream.bytes(), island.data(), table, breaches);
    }

    hkReal errorFactor() const { return info.dampingOverTau * info.subStepDeltaTime; }
    hkReal stepFactor() const { return hkReal(info.numSteps) * info.subStepDeltaTime; }

    TestIsland island;
    std::array<hkpSolverConstraintTable::Entry, 16> room{};
    hkpSolverConstraintTable table;
    hkpSolverInfo info;
    std::vector<hkReal> temps;
    JacobianStreamBuilder stream;
    hkpImpulseLimitBreachedList breaches;
};

} // namespace

TEST(SolverExportTest, RowsStoreTheirImpulseAndTheErrorLeftAfterTheStep) {
    ExportFixture f;
    hkpSolverResult results[4] = {};
    f.header(exportTestInstance(1), results);
    f.row(Records::JACOBIAN_LINEAR, 0.5f);
    f.stream.add(
        Records::JACOBIAN_LINEAR_MOTOR,
        hkpJacobianLinearMotorRow{makeTestLinearRow(hkVector4(1.0f, 0.0f, 0.0f), 0.25f, hkVector4(0.0f, 0.0f, 0.0f),
                                                    1.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f),
                                  {}});
    f.stream.add(Records::JACOBIAN_ANGULAR,
                 makeTestAngularRow(hkVector4(0.0f, 0.0f, 0.0f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f), 0.75f));
    f.stream.end();
    const hkUint8* motor = f.stream.bytes() + 16 + 48;

    EXPECT_EQ(0, f.exportResults());
    const hkReal* t = f.temps.data();
    EXPECT_EQ(t[0], results[0].impulseApplied);
    // The type byte leaves the direction's x a few ulps above 1.
    EXPECT_NEAR(0.5f * f.errorFactor() - 1.0f * f.stepFactor(), results[0].internalSolverData, 1e-8f);
    // The motor's right-hand side takes up the target it moved during the solve first.
    EXPECT_FLOAT_EQ(0.25f + t[3], readRecordField<hkReal>(motor, 12));
    EXPECT_EQ(t[1], results[1].impulseApplied);
    EXPECT_NEAR(t[2] * ((0.25f + t[3]) * f.errorFactor() - f.stepFactor()), results[1].internalSolverData, 1e-8f);
    EXPECT_EQ(t[4], results[2].impulseApplied);
    EXPECT_FLOAT_EQ(0.75f * f.info.subStepDeltaTime, results[2].internalSolverData);
    EXPECT_EQ(0.0f, results[3].impulseApplied);
}

// A spring-damper row keeps the impulse it had at the step's start where other motors keep their target offset: it
// must not join the right-hand side the drift is read from. Its result's second word is its damper's force in the
// last step (the step's impulse less the spring's pull, kept in the scale's place), which the next build starts from.
TEST(SolverExportTest, SpringRowKeepsItsRightHandSide) {
    ExportFixture f;
    hkpSolverResult results[1] = {};
    f.header(exportTestInstance(1), results);
    hkpJacobianMotorTerms spring{};
    spring.stepImpulseFeedback = 0.5f;
    f.stream.add(
        Records::JACOBIAN_LINEAR_MOTOR,
        hkpJacobianLinearMotorRow{makeTestLinearRow(hkVector4(1.0f, 0.0f, 0.0f), 0.25f, hkVector4(0.0f, 0.0f, 0.0f),
                                                    1.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f),
                                  spring});
    f.stream.end();
    const hkUint8* motor = f.stream.bytes() + 16;

    EXPECT_EQ(0, f.exportResults());
    const hkReal* t = f.temps.data();
    ASSERT_NE(0.0f, t[2]);
    EXPECT_EQ(0.25f, readRecordField<hkReal>(motor, 12));
    EXPECT_EQ(t[0], results[0].impulseApplied);
    EXPECT_FLOAT_EQ((t[0] - t[2] - t[1]) / f.info.subStepDeltaTime, results[0].internalSolverData);
}

TEST(SolverExportTest, ConstraintsWithoutResultsWriteNothingAndKeepTheTemporariesInStep) {
    ExportFixture f;
    hkReal frictionState[6] = {};
    f.header(exportTestInstance(1), nullptr);
    f.row(Records::JACOBIAN_LINEAR, 0.5f);                                           // 1 temporary
    f.stream.add(Records::JACOBIAN_LINEAR_FRICTION, hkpJacobianLinearFrictionRow{}); // 2
    f.stream.raw16(Records::JACOBIAN_CONTINUE, 3);
    hkpJacobianFriction2d friction{};
    friction.frictionStateHandle = hkpSolverConstraintTable::handleOf(0);
    f.table[0].frictionState = frictionState;
    f.stream.add(Records::JACOBIAN_FRICTION_2D, friction);          // 3
    f.row(Records::JACOBIAN_CONTACT_POINT_MAX_IMPULSE, 0.0f, 0.0f); // 1, over its limit
    hkpSolverResult results[4] = {};
    f.header(exportTestInstance(2), results);
    f.stream.raw16(Records::JACOBIAN_CONTINUE, 3);
    f.row(Records::JACOBIAN_LINEAR, 0.5f);
    f.stream.end();

    EXPECT_EQ(0, f.exportResults()) << "a constraint without results reports no breach";
    for (const hkReal word : frictionState)
        EXPECT_EQ(0.0f, word);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0.0f, results[i].impulseApplied) << "a skip of 3 passes 24 bytes of results";
    EXPECT_EQ(f.temps[7], results[3].impulseApplied);
}

// Body 1 turns at 1 rad/s about z over the step. A centre-of-mass changer that moves its centre by d = (1, 0, 0)
// gives the rows it wraps the body's velocity at d, w x d = (0, 1, 0); a moving surface of (0, 1, 0) on body 1
// does the same. The modifier's rows follow the child's own header, and a row along y then moves by 1; the
// record that undoes the modifier takes it back to 0 for the rows after it. The modifier's own header may have
// no results location (a contact's has none).
TEST(SolverExportTest, RowsUnderAModifierSeeTheShiftedBodiesUntilTheModifierEnds) {
    struct Case {
        const char* name;
        int type;
        bool modifierHeaderResults;
    };
    const Case cases[] = {
        {"centre-of-mass changer", Records::JACOBIAN_CENTER_OF_MASS_CHANGER, false},
        {"centre-of-mass changer, header with results", Records::JACOBIAN_CENTER_OF_MASS_CHANGER, true},
        {"moving surface", Records::JACOBIAN_MOVING_SURFACE, false},
        {"moving surface, header with results", Records::JACOBIAN_MOVING_SURFACE, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExportFixture f;
        f.island[1].getSumLinearVelocity().set(0.0f, 0.0f, 0.0f);
        f.island[1].getSumAngularVelocity().set(0.0f, 0.0f, 1.0f);
        // The opening record and the one that undoes it, as the builders write them.
        const auto modifier = [&](hkReal sign) {
            hkUint8* cursor = f.stream.cursor();
            if (c.type == Records::JACOBIAN_CENTER_OF_MASS_CHANGER) {
                // -skew(d) for d = (1, 0, 0); body 2 is not shifted.
                hkMatrix3 q;
                q.setCols(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 0.0f, -sign), hkVector4(0.0f, sign, 0.0f));
                hkMatrix3 zero;
                zero.setZero();
                hkpWriteCenterOfMassChangerRecord(q, zero, cursor);
            } else {
                hkpWriteMovingSurfaceRecord(hkVector4(0.0f, sign, 0.0f, 0.0f), 0, cursor);
            }
            f.stream.seek(int(cursor - f.stream.bytes()));
        };
        const auto rowAlongY = [&] {
            f.stream.add(Records::JACOBIAN_LINEAR,
                         makeTestLinearRow(hkVector4(0.0f, 1.0f, 0.0f), 0.5f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f,
                                           hkVector4(0.0f, 0.0f, 0.0f)));
        };
        hkpSolverResult own[1] = {};
        hkpSolverResult modified[1] = {};
        hkpSolverResult after[1] = {};
        f.header(exportTestInstance(1), c.modifierHeaderResults ? own : nullptr);
        modifier(1.0f);
        f.header(exportTestInstance(1), modified);
        rowAlongY();
        modifier(-1.0f);
        f.header(exportTestInstance(2), after);
        rowAlongY();
        f.stream.end();

        EXPECT_EQ(0, f.exportResults());
        EXPECT_NEAR(0.5f * f.errorFactor() - 1.0f * f.stepFactor(), modified[0].internalSolverData, 1e-6f);
        EXPECT_NEAR(0.5f * f.errorFactor(), after[0].internalSolverData, 1e-6f);
        EXPECT_EQ(0.0f, own[0].impulseApplied) << "the modifier's header has no rows of its own";
    }
}

TEST(SolverExportTest, RowsAtTheirImpulseLimitAreListedOncePerConstraintAndStep) {
    struct Case {
        const char* name;
        int type;
        std::vector<hkReal> impulses; // temporaries of the rows, limit 1 each
        int entries;
    };
    const Case cases[] = {
        {"contact point at 0.995 of its limit", Records::JACOBIAN_CONTACT_POINT_MAX_IMPULSE, {0.995f}, 1},
        {"contact point at 0.98", Records::JACOBIAN_CONTACT_POINT_MAX_IMPULSE, {0.98f}, 0},
        {"contact point pushed the other way", Records::JACOBIAN_CONTACT_POINT_MAX_IMPULSE_B, {-2.0f}, 0},
        {"three limited rows over their limits", Records::JACOBIAN_LINEAR_MAX_IMPULSE, {1.0f, -1.0f, 2.0f}, 1},
        {"one of three limited rows", Records::JACOBIAN_LINEAR_MAX_IMPULSE, {0.0f, -1.0f, 0.0f}, 1},
        {"rows without a limit", Records::JACOBIAN_LINEAR, {5.0f, 5.0f}, 0},
    };
    for (const Case& c : cases) {
        ExportFixture f;
        hkpContactPointPropertiesEntry properties[4] = {};
        f.header(exportTestInstance(3), properties, sizeof(hkpContactPointPropertiesEntry));
        for (size_t i = 0; i < c.impulses.size(); ++i) {
            f.row(c.type, 0.0f, 1.0f);
            f.temps[i] = c.impulses[i];
        }
        f.stream.end();
        for (int step = 0; step < 2; ++step) {
            ASSERT_EQ(c.entries, f.exportResults()) << c.name;
            EXPECT_EQ(c.entries, readRecordField<hkInt32>(f.stream.bytes(), 0)) << c.name;
            if (c.entries == 0)
                continue;
            const hkpImpulseLimitBreachedElem& entry = f.breaches[0];
            const bool contact = c.type != Records::JACOBIAN_LINEAR_MAX_IMPULSE;
            EXPECT_EQ(0, entry.source) << c.name;
            EXPECT_EQ(contact ? 1 : 0, entry.kind) << c.name;
            EXPECT_EQ(exportTestInstance(3), entry.constraintInstance) << c.name;
            EXPECT_EQ(contact ? &properties[0] : nullptr, entry.properties) << c.name;
            // The next step's stream starts with a header again.
            f.stream.bytes()[0] = Records::JACOBIAN_HEADER;
        }
    }
}

TEST(SolverExportTest, WhatTheExportWritesIsWhatTheNextContactBuildReads) {
    JacobianBuildInput build;
    ContactAtomBlock block(2);
    for (int i = 0; i < 2; ++i) {
        block.setPoint(i, hkVector4(i ? 0.5f : -0.5f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -0.01f);
        block.properties(i).material.friction = 48;
        block.properties(i).result.impulseApplied = 1.0f;
    }
    block.atom()->info.flags = hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS;
    hkUint8* cursor = build.stream.bytes();
    hkpBuildContactJacobianRecords(block.atom(), build.input, true, cursor);
    ASSERT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_CONTACT_POINT,
                                Records::JACOBIAN_CONTACT_POINT, Records::JACOBIAN_FRICTION_3D}),
              recordTypesBetween(build.stream.bytes(), cursor));
    build.stream.seek(int(cursor - build.stream.bytes()));
    build.stream.end();
    const hkpJacobianLinearRow firstRow = *reinterpret_cast<const hkpJacobianLinearRow*>(build.stream.bytes() + 16);

    // After the solve body A's summed velocity runs along x: the friction row along x drifted, the points did not.
    build.island[1].getSumLinearVelocity().set(1.0f, 0.0f, 0.0f);
    const hkReal temps[6] = {0.5f, 0.25f, 0.125f, -0.0625f, 0.03125f, 2.0f};
    hkpImpulseLimitBreachedList breaches;
    EXPECT_EQ(
        0, hkpExportSolverResults(build.info, temps, build.stream.bytes(), build.island.data(), build.table, breaches));
    const hkReal errorFactor = build.info.dampingOverTau * build.info.subStepDeltaTime;
    EXPECT_EQ(0.5f, block.properties(0).result.impulseApplied);
    EXPECT_EQ(0.25f, block.properties(1).result.impulseApplied);
    EXPECT_FLOAT_EQ(firstRow.rhs * errorFactor, block.properties(0).result.internalSolverData)
        << "no motion along the normal";
    const hkReal* state = block.atom()->info.data;
    EXPECT_EQ(0.125f, state[1]);
    EXPECT_EQ(-0.0625f, state[3]);
    EXPECT_EQ(0.03125f, state[5]);

    // Drifts written for the next build, which reads them into its friction rows.
    build.stream.seek(0);
    cursor = build.stream.bytes();
    hkpBuildContactJacobianRecords(block.atom(), build.input, true, cursor);
    const auto& friction = *reinterpret_cast<const hkpJacobianFriction3d*>(cursor - 144);
    EXPECT_EQ(Records::JACOBIAN_FRICTION_3D, *(cursor - 144));
    const hkReal fef = build.input.frictionErrorCorrectionFactor;
    EXPECT_EQ(state[2] * fef, friction.row[0].rhs);
    EXPECT_EQ(state[4] * fef, friction.row[1].rhs);
    EXPECT_EQ(state[6] * fef, friction.twist.rhs);
    EXPECT_NE(0.0f, state[2]);
}

class SolverExportMemoryTest : public BaseTestContext {};

TEST_F(SolverExportMemoryTest, BreachesAfterAJumpGoToTheListNotPastTheFirstBlock) {
    // The first block holds a header and a jump only and ends the allocation, as a full buffer would; the jump
    // leads back to the second block at the allocation's start (jumps are 32-bit, so both share one allocation).
    std::vector<hkVector4> storage(3 * 100 + 1 + 2);
    auto* b = reinterpret_cast<hkUint8*>(storage.data());
    auto* a = b + 16 * (3 * 100 + 1);
    hkpSolverConstraintTable::Entry room[4];
    hkpSolverConstraintTable table(room, 4);
    hkpContactPointPropertiesEntry properties[100] = {};
    table.append(exportTestInstance(5), reinterpret_cast<hkpSolverResult*>(properties));
    {
        auto* header = reinterpret_cast<hkpJacobianHeaderRecord*>(a);
        hkpTagEmptyJacobianRecord(header, Records::JACOBIAN_HEADER);
        header->resultStride = sizeof(hkpContactPointPropertiesEntry);
        header->bodyIndexA = 1;
        header->bodyIndexB = 0;
        header->resultsHandle = 1;
        header->constraintIndex = 0;
        auto* jump = reinterpret_cast<hkpJacobianJumpRecord*>(a + 16);
        hkpTagEmptyJacobianRecord(jump, Records::JACOBIAN_JUMP);
        jump->offset = hkInt32(b - (a + 16));
    }
    for (int i = 0; i < 100; ++i) {
        hkUint8* row = b + 48 * i;
        const hkpJacobianLinearRow payload = makeTestLinearRow(
            hkVector4(0.0f, 1.0f, 0.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f);
        std::memcpy(row, &payload, sizeof(payload));
        hkpTagJacobianRecord(row, Records::JACOBIAN_CONTACT_POINT_MAX_IMPULSE);
    }
    std::memset(b + 4800, 0, 16);
    hkUint8 before[32];
    std::memcpy(before, a, sizeof(before));
    TestIsland island(1);
    std::vector<hkReal> temps(100, 2.0f);
    const hkpSolverInfo info = makeTestSolverInfo();

    hkpImpulseLimitBreachedList breaches;
    EXPECT_EQ(100, hkpExportSolverResults(info, temps.data(), a, island.data(), table, breaches));
    ASSERT_EQ(100, breaches.getSize());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(&properties[i], breaches[i].properties);
    EXPECT_EQ(100, readRecordField<hkInt32>(a, 0));
    EXPECT_EQ(0, std::memcmp(a + 4, before + 4, 28)) << "only the count is written over the first block";
}

TEST_F(SolverExportMemoryTest, ARecordNoWriterProducesEndsTheExport) {
    ExportFixture f;
    hkpSolverResult results[2] = {};
    f.header(exportTestInstance(1), results);
    f.stream.raw16(28);
    f.row(Records::JACOBIAN_LINEAR, 0.5f);
    f.stream.end();
    EXPECT_EQ(0, f.exportResults());
    EXPECT_EQ(0.0f, results[0].impulseApplied);
    ASSERT_EQ(1u, reports().size());
    EXPECT_EQ(hkUint32(HK_SOLVER_EXPORT_UNREADABLE_ERROR), reports()[0].id);
}
