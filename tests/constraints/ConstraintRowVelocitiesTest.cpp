// Row velocities of one constraint's records against two body records: which records give rows, how contact rows
// read separation, where the row limit stops the walk, and how the walk passes over or ends at other records.
#include "constraints/Solver/hkpConstraintRowVelocities.h"

#include "support/JacobianStreamBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Body 1 (A) moves at (1, -2, 0) turning at (0, 0, 0.5), body 2 (B) at (0, 1, 0) turning at (0.25, 0, 0). Along
// these rows the velocity is:
//   up    (0, 1, 0):                 -2 - 1 = -3      (approaching)
//   down  (0, -1, 0):                          3      (separating)
//   sideA (1, 0, 0), A's (0, 0, 2):  1 + 0.5 x 2 = 2
//   turnB angular B (1, 0, 0):                 0.25
static hkpJacobianLinearRow rowVelocityUp() {
    // No angular parts, so the result is the difference of the linear velocities along y, A's
    // minus B's.
    return makeTestLinearRow(hkVector4(0.0f, 1.0f, 0.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f,
                             hkVector4(0.0f, 0.0f, 0.0f));
}
static hkpJacobianLinearRow rowVelocityDown() {
    return makeTestLinearRow(hkVector4(0.0f, -1.0f, 0.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f,
                             hkVector4(0.0f, 0.0f, 0.0f));
}
static hkpJacobianLinearRow rowVelocitySideA() {
    // The angular part is already a lever arm product, so it is multiplied straight into A's
    // angular velocity. The result is positive, which lets contact cases show that a positive
    // speed reads as zero.
    return makeTestLinearRow(hkVector4(1.0f, 0.0f, 0.0f), 0.0f, hkVector4(0.0f, 0.0f, 2.0f), 1.0f,
                             hkVector4(0.0f, 0.0f, 0.0f));
}
static hkpJacobianLinearRow rowVelocityTurnB() {
    // The direction is zero, so the value can come from B's angular velocity alone; a walk that
    // dropped that term would give 0 here.
    return makeTestLinearRow(hkVector4(0.0f, 0.0f, 0.0f), 0.0f, hkVector4(0.0f, 0.0f, 0.0f), 1.0f,
                             hkVector4(1.0f, 0.0f, 0.0f));
}

// A record of `size` bytes whose content the walk does not read, with 32-bit words placed where asked.
template <int SIZE> struct RowVelocityOpaque {
    // Zeroed, so a size word that a case does not set reads as 0, which the case of a chain
    // without size relies on.
    alignas(16) hkUint8 bytes[SIZE] = {};
    // Copies the value in bytewise and returns the record itself, so several words can be set in
    // one expression. The offset must leave room for four bytes within SIZE.
    RowVelocityOpaque& word(int offset, hkUint32 value) {
        std::memcpy(bytes + offset, &value, sizeof(value));
        return *this;
    }
};

struct RowVelocityCase {
    // Also becomes part of the test's name, so it must be unique and hold letters and digits
    // without spaces.
    const char* name;
    std::function<void(JacobianStreamBuilder&)> write; // the records after the header
    // The row limit handed to the walk. It must not exceed the 256 places of the test's output
    // buffer.
    int maxRows;
    // The velocities in stream order; its length is also the row count the walk has to return.
    std::vector<hkReal> expected;
};

// GoogleTest finds this overload by the argument's type and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const RowVelocityCase& c, std::ostream* os) {
    *os << c.name;
}

static std::vector<RowVelocityCase> rowVelocityCases() {
    using B = JacobianStreamBuilder;
    // These rows are locals, and the writers run long after this function has returned, so the
    // lambdas that use them capture by value.
    const auto linearLimit = hkpJacobianLinearLimitRow{rowVelocityUp(), 0.0f, 0.0f, {}};
    const auto linearFriction = hkpJacobianLinearFrictionRow{rowVelocityUp(), 1.0f, {}};
    const auto linearMotor = hkpJacobianLinearMotorRow{rowVelocityUp(), {}};
    const auto angular = makeTestAngularRow(hkVector4(1.0f, 0.0f, 0.0f), 1.0f, hkVector4(0.0f, 1.0f, 0.0f), 0.0f);
    const auto angularLimit = hkpJacobianAngularLimitRow{angular, 0.0f, 0.0f, 0.0f, 0.0f};
    const auto angularFriction = hkpJacobianAngularFrictionRow{angular, 1.0f, {}};
    const auto angularMotor = hkpJacobianAngularMotorRow{angular, {}};
    const auto pair = [](const hkpJacobianLinearRow& first, const hkpJacobianLinearRow& second) {
        hkpJacobianContactPointPair p{};
        p.row[0] = first;
        p.row[1] = second;
        return p;
    };
    // Builds a writer for a record that must end the walk. The linear row behind it would give 3,
    // so an empty result shows that the walk stopped and did not merely pass over the record.
    const auto endWith = [](int type) {
        return [type](B& s) {
            s.add(type, RowVelocityOpaque<16>{});
            s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
            s.end();
        };
    };

    return {
        {"OnlyFrictionLimitsMotorsAndAngularRowsGiveNone",
         [=](B& s) {
             s.add(hkpJacobianRecord::JACOBIAN_ANGULAR, angular);
             s.add(hkpJacobianRecord::JACOBIAN_ANGULAR, angular);
             s.add(hkpJacobianRecord::JACOBIAN_ANGULAR_LIMIT, angularLimit);
             s.add(hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION, angularFriction);
             s.add(hkpJacobianRecord::JACOBIAN_ANGULAR_MOTOR, angularMotor);
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR_LIMIT, linearLimit);
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR_FRICTION, linearFriction);
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR, linearMotor);
             s.end();
         },
         256,
         {}},
        {"LinearRowsAsTheyAre",
         [](B& s) {
             // Separating speeds keep their sign in plain linear rows: down gives 3 and sideA 2,
             // where the contact rows of the next case give 0.
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR_MAX_IMPULSE, rowVelocitySideA());
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR_SOFT, hkpJacobianLinearSoftRow{rowVelocityUp(), 1.0f, 1.0f, {}});
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityTurnB());
             s.end();
         },
         256,
         {3.0f, 2.0f, -3.0f, 0.25f}},
        {"ContactRowsReadSeparationAsZero",
         [](B& s) {
             // Four contact types, each giving the smaller of the velocity and zero: up stays -3,
             // while down at 3 and sideA at 2 become 0. The zeros are still counted as rows.
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT, rowVelocityUp());
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_B, rowVelocityDown());
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE, rowVelocitySideA());
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE_B, rowVelocityUp());
             s.end();
         },
         256,
         {-3.0f, 0.0f, 0.0f, -3.0f}},
        // The second point's row is the record's second 48 bytes.
        {"TwoPointContactGivesTwoRows",
         [=](B& s) {
             // The separating row is first in one record and second in the other, so swapping the
             // two points would change the result.
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair(rowVelocityDown(), rowVelocityUp()));
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR_B, pair(rowVelocityUp(), rowVelocitySideA()));
             s.end();
         },
         256,
         {0.0f, -3.0f, -3.0f, 0.0f}},
        {"MaximumOfOneStopsBeforeATwoPointContact",
         [=](B& s) {
             // A pair needs two free places. With room for one, neither of its rows is written.
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair(rowVelocityUp(), rowVelocityUp()));
             s.end();
         },
         1,
         {}},
        {"MaximumStopsBeforeTheRowPastIt",
         [=](B& s) {
             // The first contact leaves one place, too few for the pair. The linear row behind it
             // would fit, but the walk has stopped by then and does not look for smaller records.
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT, rowVelocityUp());
             s.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair(rowVelocityUp(), rowVelocityUp()));
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         2,
         {-3.0f}},
        // A's shift: z column (0, 4, 0) turns its 0.5 into +2 along y; B's: x column (0, 4, 0) turns 0.25 into +1.
        {"RowsAfterACentreOfMassChangerSeeShiftedVelocities",
         [](B& s) {
             // The same row stands before and after the changer, so the difference between the two
             // results is the shift alone: the first still gives -3.
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityUp());
             hkpJacobianCenterOfMassChanger shift{};
             shift.matrixA[9] = 4.0f; // column 2, y
             shift.matrixB[1] = 4.0f; // column 0, y
             s.add(hkpJacobianRecord::JACOBIAN_CENTER_OF_MASS_CHANGER, shift);
             // A's y velocity is now -2 + 2 = 0 and B's is 1 + 1 = 2, so the row gives -2.
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityUp());
             s.end();
         },
         256,
         {-3.0f, -2.0f}},
        {"JumpIsFollowed",
         [](B& s) {
             // The distance counts from the start of the jump record: 16 bytes for the jump itself
             // and 16 for the end record, which lands on the linear row.
             s.jump(32);
             s.end(); // jumped over
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {3.0f}},
        {"JumpOfNoDistanceEnds",
         [](B& s) {
             // A distance of zero leads back to the same jump, so following it would never finish.
             s.jump(0);
             s.end();
         },
         256,
         {}},
        {"JumpOffTheRecordGridEnds",
         [](B& s) {
             s.jump(24); // would land inside the row below
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {}},
        // The stream goes back into its second block once; a second jump back would repeat the rows without end.
        {"SecondJumpBackEnds",
         [](B& s) {
             // The row takes 48 bytes, so -48 from the jump lands on its start. It is read twice,
             // then the walk meets the jump again and ends with two rows.
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.jump(-48);
             s.end();
         },
         256,
         {3.0f, 3.0f}},
        // Direction A (0, 1, 0), B's direction with the leverage (0, 2, 0): -2 - 2 + 0.5 x 2 + 0.25 x 1.
        {"PulleyIsOneRowAsItIs",
         [](B& s) {
             const hkpJacobianPulleyRow pulley{
                 {0.0f, 1.0f, 0.0f}, 0.0f, {0.0f, 2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 2.0f}, 1.0f,
                 {1.0f, 0.0f, 0.0f}, 0.0f};
             s.add(hkpJacobianRecord::JACOBIAN_PULLEY, pulley);
             // The row behind the pulley shows that the walk steps on by the pulley's full size.
             // The pulley's own -2.75 is not clamped.
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {-2.75f, 3.0f}},
        {"ChainRecordsPassByTheirSizeWords",
         [](B& s) {
             s.add(hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN, RowVelocityOpaque<64>{}.word(4, 64));
             s.add(hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN, RowVelocityOpaque<96>{}.word(4, 96));
             // The first two chains keep their size in bytes at offset 4, the powered chain at
             // offset 16. The 1 at its offset 4 is there to catch a walk that reads the size from
             // the wrong word.
             s.add(hkpJacobianRecord::JACOBIAN_POWERED_CHAIN, RowVelocityOpaque<48>{}.word(4, 1).word(16, 48));
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {3.0f}},
        {"ChainRecordOfNoSizeEnds",
         [](B& s) {
             // The size word is left at zero, so stepping by it would stay on this record; the
             // walk has to end instead.
             s.add(hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN, RowVelocityOpaque<64>{});
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {}},
        {"ModifiersAndSkipRecordsArePassedOver",
         [](B& s) {
             s.raw16(hkpJacobianRecord::JACOBIAN_CONTINUE, 2);
             // Unlike the centre of mass changer, these two leave the velocities as they are, so
             // the row behind them still gives 3.
             s.add(hkpJacobianRecord::JACOBIAN_MASS_CHANGER, RowVelocityOpaque<32>{});
             s.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, RowVelocityOpaque<32>{});
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {3.0f}},
        {"NextHeaderEnds",
         [](B& s) {
             // A second header opens another constraint, whose rows do not belong to the one being
             // evaluated, so the linear row behind it must not be counted.
             s.header(2, 1);
             s.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowVelocityDown());
             s.end();
         },
         256,
         {}},
        {"FrictionRecordEnds", endWith(hkpJacobianRecord::JACOBIAN_FRICTION_2D), 256, {}},
        {"TypeFourEnds", endWith(4), 256, {}},
        {"TypeTwentyEightEnds", endWith(28), 256, {}},
        {"TypeAboveThirtyOneEnds", endWith(40), 256, {}},
    };
}

class RowVelocityTest : public ::testing::TestWithParam<RowVelocityCase> {};

TEST_P(RowVelocityTest, RowsAsExpected) {
    const RowVelocityCase& c = GetParam();
    TestIsland island(2);
    island[1].linearVelocity.set(1.0f, -2.0f, 0.0f, 0.0f);
    island[1].angularVelocity.set(0.0f, 0.0f, 0.5f, 0.0f);
    island[2].linearVelocity.set(0.0f, 1.0f, 0.0f, 0.0f);
    island[2].angularVelocity.set(0.25f, 0.0f, 0.0f, 0.0f);
    // A copy taken before the walk, compared byte by byte afterwards. The shifted velocities of
    // the centre of mass case must therefore be held elsewhere than in these records.
    const std::vector<hkpVelocityAccumulator> before = island.records;

    JacobianStreamBuilder stream;
    stream.header(1, 2);
    c.write(stream);
    // None of the cases expects -99, so a place that still holds it was not written.
    std::vector<hkReal> out(256, -99.0f);
    const int rows = hkpEvaluateConstraintRowVelocities(nullptr, stream.bytes(), island.data(), c.maxRows, out.data());

    // Has to stop the test on a mismatch, because the loop below indexes the expected values by
    // the returned count.
    ASSERT_EQ(int(c.expected.size()), rows);
    for (int i = 0; i < rows; ++i)
        EXPECT_NEAR(c.expected[std::size_t(i)], out[std::size_t(i)], 1e-5f) << "row " << i;
    // Reads one place past the last row, which needs the count to be below 256.
    EXPECT_EQ(-99.0f, out[std::size_t(rows)]) << "nothing written past the rows counted";
    EXPECT_EQ(0, std::memcmp(before.data(), island.data(), before.size() * sizeof(hkpVelocityAccumulator)))
        << "the body records are only read";
}

// Uses the case's own name instead of a number, so a single case can be picked out with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Records, RowVelocityTest, ::testing::ValuesIn(rowVelocityCases()),
                         [](const auto& info) { return std::string(info.param.name); });
