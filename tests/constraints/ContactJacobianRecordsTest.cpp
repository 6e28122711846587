/*
 * Checks the records a contact atom is turned into: their byte layout, the choice of record types,
 * and the state written back into the atom. A test fills a contact block, calls the fixture's
 * build, and reads the written bytes back by offset from their start. The offsets follow from the
 * record sizes: 16 bytes for a header, 48 for a point row, 112 for a pair or a 2D friction record,
 * 144 for a 3D one. The atom and its properties entries are output as well as input, so several
 * tests inspect them after the build.
 */
#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "support/BaseTestContext.h"
#include "support/ContactAtomBlock.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Records = hkpJacobianRecord;
// Set on a point that asks to share one record with the point row before it.
constexpr hkUint8 PAIRED = hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2;

// Body A (record 1, unit masses, centre (0, 1, 0)) rests on the fixed world (record 0).
struct ContactRecordsFixture : JacobianBuildInput {
    // Records start 64 bytes into the stream, so a row that reached back before its contact stays inside it.
    ContactRecordsFixture() : JacobianBuildInput(0) {
        island[1].centerOfMass.set(0.0f, 1.0f, 0.0f);
        stream.seek(64);
    }

    // Builds the contact and returns the types of what was written.
    std::vector<int> build(ContactAtomBlock& block, bool writeHeader = true) {
        // Nothing here moves the stream's own offset, so a second build on the same fixture starts
        // at the same byte and overwrites the first one's records.
        begin = stream.bytes() + stream.offset();
        cursor = begin;
        // The builder advances the cursor past what it wrote, which makes begin and cursor the
        // exact bounds of the records.
        hkpBuildContactJacobianRecords(block.atom(), input, writeHeader, cursor);
        return recordTypesBetween(begin, cursor);
    }
    // Offsets are in bytes from the first record of the latest build. With a header, point rows
    // start at 16; without one, at 0.
    const hkUint8* record(int offset) const { return begin + offset; }
    hkReal field(int offset) const { return readRecordField<hkReal>(begin, offset); }

    // Both stay null until build has run, so record and field may be used only after it.
    hkUint8* begin = nullptr;
    hkUint8* cursor = nullptr;
};

// n points on the ground along x, 0.5 apart, touching with the given distance; friction code 48 (about 1) and an
// impulse of 1 each, so the contact gets friction.
ContactAtomBlock contactOnGround(int n, hkReal distance = -0.01f) {
    ContactAtomBlock block(n);
    for (int i = 0; i < n; ++i) {
        block.setPoint(i, hkVector4(0.5f * i, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), distance);
        block.properties(i).material.friction = 48;
        block.properties(i).result.impulseApplied = 1.0f;
    }
    return block;
}

} // namespace

// Handles count from one: the contact's entry is number 0 in the table and its handle is 1, which
// leaves 0 free to mean no entry. The results pointer is the first properties entry itself, and
// the header's stride leads from one point's result to the next.
TEST(ContactJacobianRecordsTest, HeaderNamesThePropertiesEntriesAsResultsAndTheFrictionStateInTheTable) {
    ContactRecordsFixture f;
    // The two extra arguments lengthen the properties entries by 1 + 2 words, so the stride must
    // come from the block and not from the size of the plain entry.
    ContactAtomBlock block(2, 1, 2);
    for (int i = 0; i < 2; ++i) {
        block.setPoint(i, hkVector4(i ? 0.5f : -0.5f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -0.01f);
        block.properties(i).material.friction = 48;
        block.properties(i).result.impulseApplied = 1.0f;
    }
    block.atom()->info.flags = hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS;

    EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_CONTACT_POINT,
                                Records::JACOBIAN_CONTACT_POINT, Records::JACOBIAN_FRICTION_3D}),
              f.build(block));
    const auto& header = *reinterpret_cast<const hkpJacobianHeaderRecord*>(f.record(0));
    EXPECT_EQ(32, header.resultStride) << "4 x (1 + 2) + 20";
    EXPECT_EQ(1, header.bodyIndexA);
    EXPECT_EQ(0, header.bodyIndexB);
    ASSERT_EQ(1, f.table.getSize());
    EXPECT_EQ(1u, header.resultsHandle);
    EXPECT_EQ(reinterpret_cast<hkpSolverResult*>(&block.properties(0)), f.table[0].results);
    // The friction state starts at the second word because data[0] holds the friction radius.
    EXPECT_EQ(&block.atom()->info.data[1], f.table[0].frictionState);

    // One 16 byte header and two 48 byte point rows come first, so friction starts at byte 112.
    const auto& friction = *reinterpret_cast<const hkpJacobianFriction3d*>(f.record(16 + 96));
    EXPECT_EQ(1u, friction.frictionStateHandle);
    // The points lie at x = -0.5 and 0.5, so their centre is 0 and the mean distance is (0.5 +
    // 0.5) / 2.
    EXPECT_EQ(0.5f, friction.radius) << "mean distance of the points from their centre";
    EXPECT_EQ(0, block.atom()->info.flags) << "a measured radius clears the request";
    // The bound is the friction coefficient times the summed impulses of the last solve, 1 + 1,
    // spread over the solver's steps and micro steps.
    EXPECT_FLOAT_EQ(hkUnpackUint8ToReal(48) * 2.0f * f.input.invNumStepsTimesMicroSteps, friction.maxImpulse);
}

class ContactJacobianRecordsFullTableTest : public BaseTestContext {};

// The table has no room for the contact's entry: the contact is still built and solved, but its header names no
// entry, and its friction state goes to none, least of all to the entry of the constraint built before it.
TEST_F(ContactJacobianRecordsFullTableTest, AContactWithoutATableEntryLendsNoneOfItsFrictionState) {
    ContactRecordsFixture f;
    // The entry's pointers start out null, so a friction state stored in the wrong entry shows up
    // below.
    hkpSolverConstraintTable::Entry earlier[1] = {{nullptr, nullptr, nullptr}};
    hkpSolverConstraintTable full(earlier, 0, 1, 1);
    f.input.constraintTable = &full;
    ContactAtomBlock block = contactOnGround(2);

    EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_CONTACT_POINT,
                                Records::JACOBIAN_CONTACT_POINT, Records::JACOBIAN_FRICTION_2D}),
              f.build(block));
    const auto& header = *reinterpret_cast<const hkpJacobianHeaderRecord*>(f.record(0));
    EXPECT_EQ(hkpSolverConstraintTable::NO_ENTRY, header.constraintIndex);
    EXPECT_EQ(0u, header.resultsHandle);
    EXPECT_EQ(1, full.getSize());
    EXPECT_EQ(nullptr, earlier[0].frictionState);
    // Handle 0 tells the reader of the friction record that there is no table entry to go through.
    // The record itself still lies at its usual place, after the header and two rows.
    EXPECT_EQ(0u, reinterpret_cast<const hkpJacobianFriction2d*>(f.record(16 + 96))->frictionStateHandle);
    // The full table is reported once for the contact, although both its header and its friction
    // record go without a handle.
    int tableErrors = 0;
    for (const RecordingError::Report& report : reports())
        tableErrors += report.id == hkUint32(HK_SOLVER_CONSTRAINT_TABLE_FULL_ERROR);
    EXPECT_EQ(1, tableErrors);
}

// A flagged point turns the record before it into a pair only if that record is a plain point row
// of the same contact. With flags {0, PAIRED, PAIRED} the second point turns the first row into a
// pair; the third then finds a pair before it and gets a row of its own.
TEST(ContactJacobianRecordsTest, OnlyAPlainPointRowOfTheSameContactTakesAPairedPoint) {
    struct Case {
        const char* name;
        // Flags and maxImpulse hold one value per point; types lists the expected records after
        // the header.
        std::vector<hkUint8> flags;
        std::vector<hkUint8> maxImpulse;
        std::vector<int> types;
    };
    const Case cases[] = {
        {"second flagged", {0, PAIRED}, {0, 0}, {Records::JACOBIAN_CONTACT_POINT_PAIR}},
        {"both flagged: the first alone, the second pairs",
         {PAIRED, PAIRED},
         {0, 0},
         {Records::JACOBIAN_CONTACT_POINT_PAIR}},
        {"first point flagged", {PAIRED}, {0}, {Records::JACOBIAN_CONTACT_POINT}},
        {"after a max-impulse row",
         {0, PAIRED},
         {5, 0},
         {Records::JACOBIAN_CONTACT_POINT_MAX_IMPULSE, Records::JACOBIAN_CONTACT_POINT}},
        {"after a pair",
         {0, PAIRED, PAIRED},
         {0, 0, 0},
         {Records::JACOBIAN_CONTACT_POINT_PAIR, Records::JACOBIAN_CONTACT_POINT}},
        {"third flagged",
         {0, 0, PAIRED},
         {0, 0, 0},
         {Records::JACOBIAN_CONTACT_POINT, Records::JACOBIAN_CONTACT_POINT_PAIR}},
    };
    for (const Case& c : cases) {
        ContactRecordsFixture f;
        const int n = int(c.flags.size());
        ContactAtomBlock block = contactOnGround(n);
        for (int i = 0; i < n; ++i) {
            block.properties(i).result.impulseApplied = 0.0f; // no friction record: rows only
            block.properties(i).material.flags = c.flags[size_t(i)];
            block.properties(i).material.maxImpulse = c.maxImpulse[size_t(i)];
        }
        std::vector<int> expected{Records::JACOBIAN_HEADER};
        expected.insert(expected.end(), c.types.begin(), c.types.end());
        EXPECT_EQ(expected, f.build(block)) << c.name;
        // Header and the first row keep their own bytes: nothing was folded into what came before.
        EXPECT_EQ(Records::JACOBIAN_HEADER, *f.record(0)) << c.name;
        // Byte 1 of the header is the result stride. A first point folded backwards would have
        // changed these bytes.
        EXPECT_EQ(int(sizeof(hkpContactPointPropertiesEntry)), f.record(0)[1]) << c.name;
    }
}

// Pairing replaces the two separate denominators by the inverse of the 2 x 2 matrix (k11, k12;
// k12, k22), times the damping factor. The contact is built unpaired first to get the matrix's
// diagonal, then paired to compare the stored inverse with the one worked out here.
TEST(ContactJacobianRecordsTest, APairCouplesItsTwoRowsThroughTheBodies) {
    ContactRecordsFixture alone;
    ContactAtomBlock single = contactOnGround(2);
    for (int i = 0; i < 2; ++i)
        single.properties(i).result.impulseApplied = 0.0f;
    // Without a header the two point rows lie at bytes 0 and 48.
    alone.build(single, false);
    const auto& r1 = *reinterpret_cast<const hkpJacobianLinearRow*>(alone.record(0));
    const auto& r2 = *reinterpret_cast<const hkpJacobianLinearRow*>(alone.record(48));
    const hkpVelocityAccumulator& a = alone.island[1];
    hkReal k12 = 0.0f;
    for (int k = 0; k < 3; ++k)
        k12 += a.invMasses(3) * r1.direction[k] * r2.direction[k] + a.invMasses(k) * r1.angularA[k] * r2.angularA[k];
    // Scaling the coupling down keeps the determinant away from zero. Two equal rows would have
    // k11 = k22 = k12 = k and a determinant of 0; with the factor it is k * k * (1 - 0.9801).
    k12 *= 0.99f;
    const hkReal k11 = r1.effMassDenominator;
    const hkReal k22 = r2.effMassDenominator;
    const hkReal s = alone.input.dampingFactor / (k11 * k22 - k12 * k12);

    ContactRecordsFixture paired;
    ContactAtomBlock block = contactOnGround(2);
    for (int i = 0; i < 2; ++i)
        block.properties(i).result.impulseApplied = 0.0f;
    block.properties(1).material.flags = PAIRED;
    paired.build(block, false);
    // Two rows of 48 bytes and 16 more that begin with m01.
    ASSERT_EQ(paired.begin + 112, paired.cursor);
    const auto& pair = *reinterpret_cast<const hkpJacobianContactPointPair*>(paired.record(0));
    EXPECT_EQ(Records::JACOBIAN_CONTACT_POINT_PAIR, *paired.record(0));
    // In a pair this field holds a diagonal element of the inverse matrix, not the denominator k
    // it holds in a lone row. Inverting swaps the diagonal, so row 0 gets k22 and row 1 gets k11.
    EXPECT_FLOAT_EQ(s * k22, pair.row[0].effMassDenominator);
    EXPECT_FLOAT_EQ(s * k11, pair.row[1].effMassDenominator);
    EXPECT_FLOAT_EQ(-s * k12, pair.m01);
    EXPECT_EQ(r2.rhs, pair.row[1].rhs);
}

// The allowance moves towards zero by m, the smaller of dt and 5 % of its depth, and the function
// returns the distance measured against the new allowance. For -0.01 at 1/60 s, m is 0.0005: the
// allowance becomes -0.0095 and the result -0.01 + 0.0095 = -0.0005.
TEST(ContactJacobianRecordsTest, AllowedPenetrationShrinksTowardsZeroAndFollowsALargeDrift) {
    struct Case {
        // The first four are the inputs: the stored allowance, the drift left by the last solve,
        // the current distance and the step. The other two are the returned distance and the
        // allowance left in the entry.
        hkReal allowed, internal, distance, dt;
        hkReal corrected, nextAllowed;
    };
    const hkReal dt = 1.0f / 60.0f;
    const Case cases[] = {
        // At the allowed penetration: 5 % of it is let go.
        {-0.01f, 0.0f, -0.01f, dt, -0.0005f, -0.01f + 0.0005f},
        // A deep allowance shrinks by dt at most.
        {-1.0f, 0.0f, -1.0f, dt, -dt, -1.0f + dt},
        // The last solve left a drift beyond dt + 2m: the allowance takes it up.
        {-0.01f, -1.0f, -0.01f, dt, -0.0005f + 1.0f, -0.01f + 0.0005f - 1.0f},
        // Never above -2^-23.
        {0.0f, 0.0f, 0.0f, dt, 0.0f, -1.1920929e-07f},
    };
    for (const Case& c : cases) {
        hkpContactPointPropertiesEntry entry{};
        entry.allowedPenetration = c.allowed;
        entry.result.internalSolverData = c.internal;
        // The call rewrites entry.allowedPenetration, so the next check is valid only after it. In
        // the last case the returned distance stays 0 although the allowance is moved to -2^-23.
        EXPECT_FLOAT_EQ(c.corrected, hkpUpdateContactAllowedPenetration(entry, c.distance, c.dt)) << c.allowed;
        EXPECT_FLOAT_EQ(c.nextAllowed, entry.allowedPenetration) << c.allowed;
    }

    // Through the builder: the right-hand side lets the allowed part stand.
    ContactRecordsFixture f;
    ContactAtomBlock block = contactOnGround(1, -0.01f);
    block.properties(0).allowedPenetration = -0.01f;
    f.build(block);
    // The same m as above, with the builder's frame time in place of dt.
    const hkReal m = std::fmin(f.input.frameDeltaTime, 0.05f * 0.01f);
    // Byte 12 of the row, right after the three direction components, is its right-hand side. Only
    // the part m beyond the new allowance is pushed out, although the point is 0.01 deep.
    EXPECT_FLOAT_EQ(m * f.input.errorCorrectionFactor, f.field(16 + 12));
    EXPECT_FLOAT_EQ(-0.01f + m, block.properties(0).allowedPenetration);
}

TEST(ContactJacobianRecordsTest, ContactsWithoutImpulseOrPointsGetNoFriction) {
    {
        ContactRecordsFixture f;
        ContactAtomBlock block = contactOnGround(2);
        for (int i = 0; i < 2; ++i)
            block.properties(i).result.impulseApplied = 0.0f;
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_CONTACT_POINT,
                                    Records::JACOBIAN_CONTACT_POINT}),
                  f.build(block));
    }
    // A contact without points writes a lone header, or nothing at all if no header is asked for.
    for (const bool writeHeader : {true, false}) {
        ContactRecordsFixture f;
        ContactAtomBlock block(0);
        const std::vector<int> types = f.build(block, writeHeader);
        EXPECT_EQ(writeHeader ? std::vector<int>{Records::JACOBIAN_HEADER} : std::vector<int>{}, types);
        EXPECT_EQ(0xCD, f.cursor[0]) << "nothing written past the header";
        // Averaging over zero points would divide 0 by 0, and a NaN kept in the atom would reach
        // the following steps.
        for (const hkReal word : block.atom()->info.data)
            EXPECT_FALSE(std::isnan(word));
    }
}

TEST(ContactJacobianRecordsTest, FrictionFrameFallsBackWhenNormalsCancelOrTheReferenceAxisIsTheNormal) {
    {
        // Opposite normals of length 0.5: no usable normal, friction along the world's y with no impulse.
        ContactRecordsFixture f;
        ContactAtomBlock block = contactOnGround(2);
        block.setPoint(0, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.5f, 0.0f, 0.0f), -0.01f);
        block.setPoint(1, hkVector4(0.5f, 0.0f, 0.0f), hkVector4(-0.5f, 0.0f, 0.0f), -0.01f);
        f.build(block);
        const auto& friction = *reinterpret_cast<const hkpJacobianFriction2d*>(f.record(16 + 96));
        EXPECT_EQ(Records::JACOBIAN_FRICTION_2D, *f.record(16 + 96));
        // Both points carry an impulse of 1, yet the bound is zero because their normals cancel:
        // 0.5 - 0.5.
        EXPECT_EQ(0.0f, friction.maxImpulse);
        EXPECT_EQ(0.0f, friction.row[0].direction[1]);
        EXPECT_EQ(0.0f, friction.row[1].direction[1]) << "both tangents lie in the plane normal to y";
        EXPECT_EQ(1.0f, friction.row[1].direction[2]);
    }
    {
        // Reference axis y on a y normal: the axis furthest from the normal (z wins over x) is taken and the
        // tangential drifts are dropped.
        ContactRecordsFixture f;
        ContactAtomBlock block = contactOnGround(1);
        hkpSimpleContactConstraintDataInfo& info = block.atom()->info;
        // With the reference axis along the normal, their cross product is zero and gives no
        // tangent, so the builder has to pick another axis and store its index.
        info.index = 1;
        // A nonzero value in the words tells a cleared one from one left as it was.
        for (int k = 0; k < 7; ++k)
            info.data[k] = 0.25f;
        f.build(block);
        EXPECT_EQ(2, info.index);
        // The drifts were measured along the old tangents and mean nothing in the new frame, while
        // the word at 6 does not depend on it and is kept.
        EXPECT_EQ(0.0f, info.data[2]);
        EXPECT_EQ(0.0f, info.data[4]);
        EXPECT_EQ(0.25f, info.data[6]);
        const auto& friction = *reinterpret_cast<const hkpJacobianFriction2d*>(f.record(16 + 48));
        EXPECT_EQ(-1.0f, friction.row[1].direction[0]) << "z x y";
        EXPECT_EQ(0.0f, friction.row[0].rhs);
    }
}

// A rotation row needs a radius above zero. The measure request stays set while the points
// coincide, so a later build can still measure; once a radius is found the request is cleared and
// the stored value serves from then on.
TEST(ContactJacobianRecordsTest, PointsAtTheirCentreNeverGetARotationRow) {
    struct Case {
        const char* name;
        hkReal spacing;
        hkUint16 flags;
        hkReal radius;
        int frictionType;
        hkUint16 flagsAfter;
    };
    const hkUint16 measure = hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS;
    const Case cases[] = {
        {"all at one place", 0.0f, measure, 0.0f, Records::JACOBIAN_FRICTION_2D, measure},
        {"within 1e-6 of their centre", 1e-7f, measure, 0.0f, Records::JACOBIAN_FRICTION_2D, measure},
        {"spread out", 1.0f, measure, 0.0f, Records::JACOBIAN_FRICTION_3D, 0},
        {"radius kept from before", 1.0f, 0, 0.5f, Records::JACOBIAN_FRICTION_3D, 0},
        {"no radius measured yet", 1.0f, 0, 0.0f, Records::JACOBIAN_FRICTION_2D, 0},
    };
    for (const Case& c : cases) {
        ContactRecordsFixture f;
        ContactAtomBlock block = contactOnGround(3);
        for (int i = 0; i < 3; ++i)
            block.setPoint(i, hkVector4(c.spacing * i, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -0.01f);
        block.atom()->info.flags = c.flags;
        block.atom()->info.data[0] = c.radius;
        // The second build starts from the flags and radius the first one left in the atom, so it
        // shows that the choice of friction record is stable.
        for (int step = 0; step < 2; ++step) {
            const std::vector<int> types = f.build(block);
            ASSERT_EQ(5u, types.size()) << c.name;
            EXPECT_EQ(c.frictionType, types.back()) << c.name << ", step " << step;
            EXPECT_EQ(c.flagsAfter, block.atom()->info.flags) << c.name;
        }
        if (c.frictionType == Records::JACOBIAN_FRICTION_3D) {
            // The 3D friction record is written last and is 144 bytes long, so it is found by
            // stepping back from the cursor.
            const auto& friction = *reinterpret_cast<const hkpJacobianFriction3d*>(f.cursor - 144);
            EXPECT_GT(friction.radius, 0.0f) << c.name;
            EXPECT_TRUE(std::isfinite(friction.twist.invEffMass)) << c.name;
        }
    }
}

// The sizes count a header, the points in pairs where possible, and the friction record: 16 + 112
// + 48 + 144 = 320 for three points, 16 + 2 * 112 + 144 = 384 for four. With one point or none, 2D
// friction is enough: 16 + 48 + 112 = 176. Results are one per point plus two friction rows, or
// three with the rotation row; the temporaries are one more.
TEST(ContactJacobianRecordsTest, AccountingCountsAContactFromItsPoints) {
    struct Case {
        int points, sizeOfSchemas, maxSizeOfSchema, results, temps;
    };
    for (const Case& c :
         {Case{0, 128, 160, 2, 3}, Case{1, 176, 208, 3, 4}, Case{3, 320, 320, 6, 7}, Case{4, 384, 384, 7, 8}}) {
        ContactAtomBlock block(c.points);
        hkpConstraintInfo info;
        hkpGetConstraintInfoFromAtoms(block.atom(), block.atom()->sizeOfAllAtoms, info);
        EXPECT_EQ(c.sizeOfSchemas, info.sizeOfSchemas) << c.points;
        EXPECT_EQ(c.maxSizeOfSchema, info.maxSizeOfSchema) << c.points;
        EXPECT_EQ(c.results, info.numSolverResults) << c.points;
        EXPECT_EQ(c.temps, info.numSolverElemTemps) << c.points;
    }
}
