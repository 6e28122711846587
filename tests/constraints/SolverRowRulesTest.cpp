#include "constraints/Solver/hkpSolver.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <bit>
#include <cstring>

namespace {

const hkVector4 rowRulesX(1.0f, 0.0f, 0.0f);
const hkVector4 rowRulesY(0.0f, 1.0f, 0.0f);
const hkVector4 rowRulesZ(0.0f, 0.0f, 1.0f);
const hkVector4 rowRulesNone(0.0f, 0.0f, 0.0f);

// Body 1 (unit mass and inertia) against record 0, the fixed world; rows along y with no angular part.
struct RowRulesFixture {
    explicit RowRulesFixture(const hkVector4& velocity) { island[1].linearVelocity = velocity; }

    // `passes` passes of the stream, each the first pass of its own step.
    void solve(int passes = 1) {
        stream.end();
        for (int pass = 0; pass < passes; ++pass)
            hkpWalkJacobianStream(info, {0, 1.0f}, stream.bytes(), island.data(), temps.data());
    }
    hkReal vy() { return island[1].linearVelocity(1); }

    hkpSolverInfo info = makeTestSolverInfo();
    TestIsland island{2};
    JacobianStreamBuilder stream;
    std::vector<hkReal> temps = std::vector<hkReal>(8, 0.0f);
};

hkpJacobianLinearRow rowRulesUp(hkReal rhs, hkReal twelfth = 0.0f) {
    return makeTestLinearRow(rowRulesY, rhs, rowRulesNone, 1.0f, rowRulesNone, twelfth);
}

bool rowRulesIsZero(const hkpVelocityAccumulator& record) {
    hkpVelocityAccumulator zero{};
    zero.type = record.type;
    return std::memcmp(&zero, &record, sizeof(record)) == 0;
}

} // namespace

TEST(SolverRowRulesTest, LinearRowStopsTheBodyAgainstTheWorld) {
    RowRulesFixture f(hkVector4(0.0f, -2.0f, 0.0f));
    f.stream.header(1, 0);
    f.stream.add(hkpJacobianRecord::JACOBIAN_LINEAR, rowRulesUp(0.0f));
    f.solve();
    EXPECT_EQ(0.0f, f.vy());
    EXPECT_EQ(2.0f, f.temps[0]);
    EXPECT_TRUE(rowRulesIsZero(f.island[0])) << "record 0 has no mass to move";
}

TEST(SolverRowRulesTest, BoundedRowsWithZeroBoundsNeverAct) {
    // Type 6 and the motor with both bounds 0 keep the body as it is; the friction and motor scales become 0.
    for (const int type : {6, 9, 10}) {
        RowRulesFixture f(hkVector4(0.0f, -2.0f, 0.0f));
        f.stream.header(1, 0);
        if (type == 6) {
            f.stream.add(type, rowRulesUp(0.0f, 0.0f));
        } else if (type == 9) {
            f.stream.add(type, hkpJacobianLinearFrictionRow{rowRulesUp(0.0f), 0.0f, {}});
        } else {
            f.stream.add(type, hkpJacobianLinearMotorRow{rowRulesUp(0.0f), {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}});
        }
        f.solve(3);
        EXPECT_EQ(-2.0f, f.vy()) << type;
        EXPECT_EQ(0.0f, f.temps[0]) << type;
        if (type != 6) {
            EXPECT_EQ(0.0f, f.temps[1]) << type << ": scale";
        }
    }
}

TEST(SolverRowRulesTest, LinearLimitNeverFlipsTheSignOfItsImpulse) {
    // Limit terms: lower 1, upper -1 (min -1, max 1 at an error factor 1); the body at rest.
    struct Case {
        hkReal rhs;
        hkReal acc;
        hkReal expectedAcc;
        const char* what;
    };
    const Case cases[] = {
        {3.0f, 0.0f, 2.0f, "beyond the lower limit: pushes"},
        {-3.0f, 0.0f, -2.0f, "beyond the upper limit: pulls"},
        {0.0f, 0.0f, 0.0f, "inside the limits: nothing"},
        {-0.5f, 1.0f, 1.0f, "the lower step would turn acc negative"},
        {0.5f, -1.0f, -1.0f, "the upper step would turn acc positive"},
        {0.5f, 1.0f, 0.5f, "the lower step takes back part of acc"},
    };
    for (const Case& c : cases) {
        RowRulesFixture f(hkVector4(0.0f, 0.0f, 0.0f));
        f.temps[0] = c.acc;
        f.stream.header(1, 0);
        f.stream.add(hkpJacobianRecord::JACOBIAN_LINEAR_LIMIT,
                     hkpJacobianLinearLimitRow{rowRulesUp(c.rhs), 1.0f, -1.0f, {}});
        f.solve();
        EXPECT_EQ(c.expectedAcc, f.temps[0]) << c.what;
        EXPECT_EQ(c.expectedAcc - c.acc, f.vy()) << c.what;
    }
}

TEST(SolverRowRulesTest, MotorTargetOffsetGrowsOnlyOnAStepsFirstPass) {
    RowRulesFixture f(hkVector4(0.0f, 0.0f, 0.0f));
    f.stream.header(1, 0);
    f.stream.add(hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR,
                 hkpJacobianLinearMotorRow{rowRulesUp(0.0f), {100.0f, -100.0f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}});
    f.stream.end();
    for (int pass = 0; pass < 3; ++pass)
        hkpWalkJacobianStream(f.info, {0, pass == 0 ? 1.0f : 0.0f}, f.stream.bytes(), f.island.data(), f.temps.data());
    EXPECT_EQ(0.25f, f.temps[2]);
    EXPECT_EQ(1.0f, f.temps[1]) << "within its bounds";
}

// A spring-damper row (feedback above 0) takes back its share of the impulse it gave so far in the solver step, so
// its walks converge on the implicit step instead of pushing again each walk, and its bounds hold the step's impulse
// as a whole. A pure damper with D = h w c = 3 (damping 3/4, feedback 1/4) on u = -2 gives u' = u / (1 + D).
TEST(SolverRowRulesTest, SpringRowTakesBackItsStepImpulseAndBoundsItAsAWhole) {
    struct Case {
        hkReal maxImpulse;
        hkReal afterFirstStep, afterSecondStep; // velocity after the step's walks
        hkReal accumulated;                     // the row's impulse over both steps
    };
    for (const Case c : {Case{100.0f, -0.5f, -0.125f, 1.875f}, Case{1.0f, -1.0f, -0.25f, 1.75f}}) {
        SCOPED_TRACE(testing::Message() << "bound " << c.maxImpulse);
        RowRulesFixture f(hkVector4(0.0f, -2.0f, 0.0f));
        f.stream.header(1, 0);
        f.stream.add(hkpJacobianRecord::JACOBIAN_LINEAR_MOTOR,
                     hkpJacobianLinearMotorRow{rowRulesUp(0.0f), {c.maxImpulse, -c.maxImpulse, 0.0f, 0.0f, 0.75f,
                                                                  0.25f, 0.0f, 0.0f}});
        f.stream.end();
        for (int step = 0; step < 2; ++step) {
            for (int walk = 0; walk < 4; ++walk)
                hkpWalkJacobianStream(f.info, {step, walk == 0 ? 1.0f : 0.0f}, f.stream.bytes(), f.island.data(),
                                      f.temps.data());
            EXPECT_EQ(step == 0 ? c.afterFirstStep : c.afterSecondStep, f.vy()) << "step " << step;
        }
        EXPECT_EQ(c.accumulated, f.temps[0]);
    }
}

TEST(SolverRowRulesTest, ContactPointOnlyPushes) {
    {
        RowRulesFixture separating(hkVector4(0.0f, 1.0f, 0.0f));
        separating.stream.header(1, 0);
        separating.stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT, rowRulesUp(0.0f));
        separating.solve();
        EXPECT_EQ(1.0f, separating.vy());
        EXPECT_EQ(0.0f, separating.temps[0]);
    }
    // Pushed down again before every pass: acc grows, and a pass that would pull takes back no more than acc.
    RowRulesFixture pushing(hkVector4(0.0f, 0.0f, 0.0f));
    pushing.stream.header(1, 0);
    pushing.stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT, rowRulesUp(0.0f));
    pushing.stream.end();
    hkReal previous = 0.0f;
    for (const hkReal push : {-1.0f, -0.5f, 3.0f, -2.0f}) {
        pushing.island[1].linearVelocity.set(0.0f, push, 0.0f);
        hkpWalkJacobianStream(pushing.info, {0, 1.0f}, pushing.stream.bytes(), pushing.island.data(),
                              pushing.temps.data());
        EXPECT_GE(pushing.temps[0], 0.0f);
        if (push < 0.0f) {
            EXPECT_GT(pushing.temps[0], previous);
        }
        previous = pushing.temps[0];
    }
    EXPECT_EQ(2.0f, pushing.temps[0]);
}

TEST(SolverRowRulesTest, LimitedContactPointStopsAtItsMaximum) {
    RowRulesFixture f(hkVector4(0.0f, -2.0f, 0.0f));
    f.stream.header(1, 0);
    f.stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE, rowRulesUp(0.0f, 0.5f));
    f.solve(4);
    EXPECT_EQ(0.5f, f.temps[0]);
    EXPECT_EQ(-1.5f, f.vy()) << "still approaching";
}

TEST(SolverRowRulesTest, ContactPairFallsBackToOnePoint) {
    // Two points along y; gaps r0 = rhs0 and r1 = rhs1 with the body at rest.
    struct Case {
        hkReal rhs0, rhs1, m00, m11, m01;
        hkReal acc0, acc1;
        const char* what;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 0.25f, 0.25f, 0.0f, 0.25f, 0.25f, "both push: the block solution"},
        {-1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 1.0f, "point 0 would pull, point 1 pushes: point 1 alone"},
        {-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, "neither pushes: point 0 alone, clamped"},
        {1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, "point 1 would pull: point 0 alone"},
    };
    for (const Case& c : cases) {
        RowRulesFixture f(hkVector4(0.0f, 0.0f, 0.0f));
        f.stream.header(1, 0);
        hkpJacobianContactPointPair pair{{rowRulesUp(c.rhs0, c.m00), rowRulesUp(c.rhs1, c.m11)}, c.m01, {}};
        f.stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair);
        f.solve();
        EXPECT_EQ(c.acc0, f.temps[0]) << c.what;
        EXPECT_EQ(c.acc1, f.temps[1]) << c.what;
        EXPECT_EQ(c.acc0 + c.acc1, f.vy()) << c.what;
    }
}

TEST(SolverRowRulesTest, FrictionBoundsEachPassToItsCircle) {
    // Unbounded impulses (3, 4) along z and y against a limit of 2.5: both halved. Row 0's x (0, which carries the
    // tag) meets no velocity along x.
    RowRulesFixture f(hkVector4(0.0f, -4.0f, -3.0f));
    f.stream.header(1, 0);
    hkpJacobianFriction2d friction{};
    friction.row[0] = makeTestLinearRow(rowRulesZ, 0.0f, rowRulesNone, 0.0f, rowRulesNone, 1.0f);
    friction.row[1] = makeTestLinearRow(rowRulesY, 0.0f, rowRulesNone, 0.0f, rowRulesNone, 1.0f);
    friction.maxImpulse = 2.5f;
    f.stream.add(hkpJacobianRecord::JACOBIAN_FRICTION_2D, friction);
    f.solve();
    EXPECT_EQ(1.5f, f.temps[0]);
    EXPECT_EQ(2.0f, f.temps[1]);
    EXPECT_EQ(0.5f, f.temps[2]);
    EXPECT_EQ(-1.5f, f.island[1].linearVelocity(2));
    EXPECT_EQ(-2.0f, f.vy());
}

TEST(SolverRowRulesTest, Friction3dWithNoAllowanceScalesToZero) {
    struct Case {
        hkVector4 velocity;
        hkReal scale;
    };
    for (const Case& c : {Case{hkVector4(-1.0f, 0.0f, 2.0f), 0.0f}, Case{hkVector4(0.0f, 0.0f, 0.0f), 1.0f}}) {
        RowRulesFixture f(c.velocity);
        f.island[1].angularVelocity.set(0.0f, 0.5f, 0.0f);
        if (c.scale == 1.0f)
            f.island[1].angularVelocity.setZero4();
        f.stream.header(1, 0);
        hkpJacobianFriction3d friction{};
        friction.row[0] = makeTestLinearRow(hkVector4(0.0f, 0.0f, 0.0f), 0.0f, rowRulesNone, 0.0f, rowRulesNone, 1.0f);
        friction.row[1] = makeTestLinearRow(rowRulesZ, 0.0f, rowRulesNone, 0.0f, rowRulesNone, 1.0f);
        friction.twist = makeTestAngularRow(rowRulesY, 1.0f, rowRulesNone, 0.0f);
        friction.radius = 0.5f;
        f.stream.add(hkpJacobianRecord::JACOBIAN_FRICTION_3D, friction);
        const auto before = f.island.records;
        f.solve();
        EXPECT_EQ(c.scale, f.temps[3]);
        EXPECT_EQ(0.0f, f.temps[0] + f.temps[1] + f.temps[2]);
        EXPECT_EQ(0, std::memcmp(before.data(), f.island.data(), before.size() * sizeof(before[0])));
    }
}

TEST(SolverRowRulesTest, ModifierPairsLeaveNoTrace) {
    // A moving surface on body B in step 2 (its weight tau/damping x 2 = 1), then taken back. The surface velocity's
    // x is 0 and carries the tag in both records; body B moves along x fast enough that the tag cannot show.
    hkpSolverInfo info = makeTestSolverInfo(4, 4, 1.0f / 240.0f, hkVector4(0.0f, -9.81f, 0.0f), 0.5f, 1.0f);
    TestIsland island(2);
    island[2].linearVelocity.set(64.0f, 2.0f, -3.0f);
    island[2].getSumLinearVelocity().set(64.0f, 0.25f, 0.125f);
    island[1].invMasses.set(0.5f, 0.25f, 2.0f, 0.75f);
    island[2].invMasses.set(1.5f, 0.5f, 0.25f, 4.0f);
    const auto before = island.records;
    JacobianStreamBuilder stream;
    stream.header(1, 2);
    hkpJacobianMovingSurface surface{{0.0f, -0.25f, 0.75f, 0.0f}, 1, {}};
    stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, surface);
    stream.add(hkpJacobianRecord::JACOBIAN_MASS_CHANGER,
               hkpJacobianMassChanger{{0.25f, 0.125f, 1.0f, 0.375f}, {3.0f, 1.0f, 0.5f, 8.0f}});
    const hkpJacobianMassChanger restore{{0.5f, 0.25f, 2.0f, 0.75f}, {1.5f, 0.5f, 0.25f, 4.0f}};
    stream.add(hkpJacobianRecord::JACOBIAN_MASS_CHANGER, restore);
    for (int i = 1; i < 3; ++i)
        surface.velocity[i] = -surface.velocity[i];
    stream.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, surface);
    stream.end();
    std::vector<hkReal> temps(4, 0.0f);
    hkpSolveJacobianRecordsIteration(info, 2, 1, stream.bytes(), island.data(), temps.data());

    EXPECT_EQ(0, std::memcmp(&before[2], &island[2], sizeof(hkpVelocityAccumulator))) << "body B as it was";
    // Body A's first float is the restoring record's first float, which carries that record's tag.
    hkReal taggedX;
    std::memcpy(&taggedX, stream.bytes() + 16 + 32 + 32, sizeof(taggedX));
    EXPECT_EQ(std::bit_cast<hkUint32>(taggedX), std::bit_cast<hkUint32>(island[1].invMasses(0)));
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(before[1].invMasses(i), island[1].invMasses(i));
    EXPECT_EQ(0, std::memcmp(&before[1].linearVelocity, &island[1].linearVelocity, 32));

    // The first record alone: the velocity takes the surface velocity and its weighted share, the sum the share.
    JacobianStreamBuilder forward;
    forward.header(1, 2);
    surface.velocity[1] = -0.25f;
    forward.add(hkpJacobianRecord::JACOBIAN_MOVING_SURFACE, surface);
    forward.end();
    hkpSolveJacobianRecordsIteration(info, 2, 1, forward.bytes(), island.data(), temps.data());
    EXPECT_EQ(1.5f, island[2].linearVelocity(1));
    EXPECT_EQ(0.0f, island[2].getSumLinearVelocity()(1));
    EXPECT_EQ(0.0f, temps[0]);
}

TEST(SolverRowRulesTest, MassChangerOnTheWorldKeepsItFixed) {
    // A mass changer pair on a constraint whose body A is record 0: the world's inverse masses are 0 scaled or not,
    // but the records' first float (the world's inverse inertia about x) carries the tag, 2^-23. A later row with an
    // angular part about x must still leave the world as it was.
    for (const int bodyA : {0, 1}) {
        const int bodyB = 1 - bodyA;
        RowRulesFixture f(hkVector4(0.0f, -2.0f, 0.0f));
        f.stream.header(bodyA, bodyB);
        hkpJacobianMassChanger scaled{{0.0f, 0.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.5f, 0.5f}};
        hkpJacobianMassChanger restore{{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
        if (bodyA == 1) {
            std::swap(scaled.invMassesA, scaled.invMassesB);
            std::swap(restore.invMassesA, restore.invMassesB);
        }
        f.stream.add(hkpJacobianRecord::JACOBIAN_MASS_CHANGER, scaled);
        f.stream.add(hkpJacobianRecord::JACOBIAN_MASS_CHANGER, restore);
        f.stream.header(0, 1);
        f.stream.add(hkpJacobianRecord::JACOBIAN_LINEAR,
                     makeTestLinearRow(rowRulesY, 0.0f, rowRulesX, 1.0f, rowRulesNone));
        f.solve();
        EXPECT_TRUE(rowRulesIsZero(f.island[0])) << "body A " << bodyA;
        EXPECT_EQ(0.0f, f.island[1].linearVelocity(1)) << "body A " << bodyA;
    }
}

TEST(SolverRowRulesTest, TwoRowVelocitiesAddEachRowsTermsXYZInTurn) {
    // Terms whose float sum depends on the order: (1 + 1e8) - 1e8 is 0, (-1e8 + 1e8) + 1 is 1; any other order or a
    // row's terms in the other row's lane gives the other value.
    TestIsland island{2};
    island[1].linearVelocity.set(1.0f, 1e8f, -1e8f);
    island[1].angularVelocity.set(1.0f, 1.0f, 1.0f);
    const hkpJacobianLinearRow rows[2] = {
        makeTestLinearRow(hkVector4(1.0f, 1.0f, 1.0f), 0.0f, rowRulesNone, 1.0f, rowRulesNone),
        makeTestLinearRow(rowRulesNone, 0.0f, hkVector4(-1e8f, 1e8f, 1.0f), 1.0f, rowRulesNone)};
    const hkReal* row0 = &rows[0].direction[0];
    const hkReal* row1 = &rows[1].direction[0];
    hkReal velocity0 = -1.0f;
    hkReal velocity1 = -1.0f;
    hkpSolverRules::rowVelocities(row0, row1, island[1], island[0], velocity0, velocity1);
    EXPECT_EQ(0.0f, velocity0);
    EXPECT_EQ(1.0f, velocity1);
    EXPECT_EQ(std::bit_cast<hkUint32>(hkpSolverRules::rowVelocity(row0, island[1], island[0])),
              std::bit_cast<hkUint32>(velocity0));
    EXPECT_EQ(std::bit_cast<hkUint32>(hkpSolverRules::rowVelocity(row1, island[1], island[0])),
              std::bit_cast<hkUint32>(velocity1));
}

TEST(SolverRowRulesTest, RecordsOfSeveralRowsAddTheirImpulsesRowByRow) {
    // Each row pushes body 1 by 4 along y and turns it by 4 about y, from 1e8 where floats lie 8 apart: 1e8 + 4 rounds
    // back to 1e8 (to even), so row by row the velocities stay at 1e8, while rows summed first would reach 1e8 + 8.
    // Rows along y with angular part y see 2e8 (16 apart): a gap of 16 at a mass of 0.25 is the impulse 4.
    const hkVector4 turnY(0.0f, 1.0f, 0.0f);
    const hkpJacobianLinearRow row = makeTestLinearRow(rowRulesY, 2e8f + 16.0f, turnY, 0.25f, rowRulesNone, 0.25f);
    hkpJacobianContactPointPair pair{{row, row}, 0.0f, {}};
    hkpJacobianFriction2d friction2d{};
    friction2d.row[0] = row;
    friction2d.row[1] = row;
    friction2d.maxImpulse = 100.0f;
    hkpJacobianFriction3d friction3d{};
    friction3d.row[0] = row;
    friction3d.row[1] = row;
    friction3d.twist = makeTestAngularRow(turnY, 0.5f, rowRulesNone, 1e8f + 8.0f);
    friction3d.maxImpulse = 100.0f;
    friction3d.radius = 1.0f;
    struct Case {
        int type;
        int twistTemp; // the twist's accumulated impulse, or -1
    };
    for (const Case c :
         {Case{hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, -1}, Case{hkpJacobianRecord::JACOBIAN_FRICTION_2D, -1},
          Case{hkpJacobianRecord::JACOBIAN_FRICTION_3D, 2}}) {
        RowRulesFixture f(hkVector4(0.0f, 1e8f, 0.0f));
        f.island[1].angularVelocity.set(0.0f, 1e8f, 0.0f);
        f.stream.header(1, 0);
        if (c.type == hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR)
            f.stream.add(c.type, pair);
        else if (c.type == hkpJacobianRecord::JACOBIAN_FRICTION_2D)
            f.stream.add(c.type, friction2d);
        else
            f.stream.add(c.type, friction3d);
        f.solve();
        EXPECT_EQ(4.0f, f.temps[0]) << "type " << c.type;
        EXPECT_EQ(4.0f, f.temps[1]) << "type " << c.type;
        if (c.twistTemp >= 0) {
            EXPECT_EQ(4.0f, f.temps[c.twistTemp]) << "type " << c.type;
        }
        EXPECT_EQ(1e8f, f.vy()) << "type " << c.type;
        EXPECT_EQ(1e8f, f.island[1].angularVelocity(1)) << "type " << c.type;
        EXPECT_TRUE(rowRulesIsZero(f.island[0])) << "type " << c.type;
    }
}
