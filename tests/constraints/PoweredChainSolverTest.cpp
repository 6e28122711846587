/*
 * Checks the solver for powered chains, whose links each join two neighbouring bodies by three
 * linear and three angular motor rows, from its 6 x 6 block arithmetic up to the exported results.
 * A fixture lays the rows into a raw record, has the record written and then solved, and hands out
 * a context whose pointers lead into that record. Tests can therefore step through the solver's
 * stages by hand, or solve and then read what the record holds. Row data and motor states must be
 * set before the record is written, because its factorisation is built from them. Expected values
 * come from double arithmetic, hand-set states or worked bounds.
 */
#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpPoweredChainSolver.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "scenes/ChainScenes.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

namespace {

using Double6 = std::array<std::array<double, 6>, 6>;

// Widens the entries so that reference sums run in double, where rounding stays far below the
// tolerances of 1e-5 and 1e-6.
Double6 poweredTestToDouble(const hkpBlock6& b) {
    Double6 m{};
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            m[r][c] = b.at(r, c);
    return m;
}

// Entries lie between -1 and 1, and the diagonal argument is added on the main diagonal only. With
// 4 the diagonal lies between 3 and 5, which is what the inversion tests start from; with the
// default 0 the block serves for sums and products, where near-singularity does not matter.
hkpBlock6 poweredTestRandomBlock(std::mt19937& random, hkReal diagonal = 0.0f) {
    std::uniform_real_distribution<hkReal> unit(-1.0f, 1.0f);
    hkpBlock6 b;
    b.setZero();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            b.at(r, c) = unit(random) + (r == c ? diagonal : 0.0f);
    return b;
}

// Compares magnitudes, so a negative entry counts as much as a positive one. A result of 0 is how
// the one-link test asks for blocks with no entry set.
double poweredTestLargestEntry(const hkpBlock6& b) {
    double largest = 0.0;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            largest = std::max(largest, std::fabs(double(b.at(r, c))));
    return largest;
}

// A powered chain of n links over bodies 1 to n + 1 (random masses and inertias from 0.1 to 10, identity frames,
// random velocities): three linear rows along the axes at a pivot between the bodies, three angular rows about the
// axes; every motor row bounded by +-bound with the given tau and damping.
struct PoweredChainFixture {
    // The record is held as 16-byte vectors to keep it aligned, and the extra one rounds the size
    // up: 100 bytes would take 100 / 16 + 1 = 7 vectors. Only the rows are stored here; the rest
    // of the record waits for write(), so a test can still change rows or motors.
    PoweredChainFixture(std::mt19937& random, int numLinks, hkReal bound = 1.0f, hkReal angularRhs = 0.0f)
        : chain(random, numLinks, 3), n(numLinks), record(size_t(hkpGetPoweredChainLayout(numLinks).size / 16 + 1)) {
        const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(n);
        auto* bytes = reinterpret_cast<hkUint8*>(record.data());
        // Rows are numbered through the whole chain, three to a link: row 4 is link 1's second
        // row. A linear row takes 48 bytes and an angular one 32, which are the strides of 12 and
        // 8 floats used when the tests index the context's rows.
        for (int r = 0; r < 3 * n; ++r) {
            std::memcpy(bytes + l.linearRows + 48 * r, &chain.rows[r], sizeof(hkpJacobianLinearRow));
            // r % 3 picks x, y or z, so each link's three angular rows cover the three axes.
            hkVector4 axis(0.0f, 0.0f, 0.0f);
            axis(r % 3) = 1.0f;
            // Body B gets the opposite axis, so adding both bodies' products gives the relative
            // angular velocity without a subtraction.
            hkVector4 negated;
            negated.setNeg4(axis);
            // The fourth float of the first part is the export's scale q.
            const hkpJacobianAngularRow angular = makeTestAngularRow(axis, 1.0f, negated, angularRhs);
            std::memcpy(bytes + l.angularRows + 32 * r, &angular, sizeof(angular));
        }
        // All rows start free, with symmetric bounds, no target movement, and tau and damping of
        // 1, so a test sets only what it is about.
        motors.resize(n);
        for (hkpPoweredChainMotorData& m : motors) {
            m.states = 0;
            for (auto& row : m.rows)
                row = {bound, -bound, 0.0f, 1.0f, 1.0f};
        }
    }

    // Writes the record (after the motor data are set) and returns its chain context.
    hkpPoweredChainContext write(hkpSolverConstraintTable* table = nullptr, hkUint8* states = nullptr) {
        // The states pointer and the table go together: with both given, the record also gets a
        // table entry through which the export finds the state array. By default there is neither.
        hkpPoweredChainBuildInput in{
            n, 1.0f,   1.0f, 0.0f, 1.0f, 0.0f, 1.0f, chain.offsets.data(), chain.bodies.data(), motors.data(),
            0, states, table};
        // The writer advances the cursor it is given, so it gets a copy, and the context is taken
        // from the record's start.
        hkUint8* cursor = bytes();
        hkpWritePoweredChainRecord(in, cursor);
        return context();
    }
    // The context points into the record and the bodies rather than holding copies of the rows:
    // what a test writes through it changes the record, and what solve() does to the record can be
    // read through a context taken earlier.
    hkpPoweredChainContext context() {
        return hkpPoweredChainContext::fromRecord(info, bytes(), reinterpret_cast<hkUint8*>(chain.bodies.data()));
    }
    hkUint8* bytes() { return reinterpret_cast<hkUint8*>(record.data()); }

    // One pass over the chain. The impulses restart at zero each time, while the bodies and the
    // record carry on from the previous pass. A factor of 1 marks the first pass of a step, which
    // moves the angular targets; 0 marks a later one.
    void solve(hkReal firstIterationFactor = 1.0f) {
        temps.assign(6 * n, 0.0f);
        hkpSolvePoweredChainRecord(info, {0, firstIterationFactor}, chain.bodies.data(), bytes(), temps.data());
    }

    // Starts at body 1 because the chain runs over bodies 1 to n + 1 and body 0 is not part of it.
    bool bodiesFinite() const {
        for (int b = 1; b <= n + 1; ++b)
            if (!chain.bodies[b].linearVelocity.isOk3() || !chain.bodies[b].angularVelocity.isOk3())
                return false;
        return true;
    }

    RandomChain chain;
    int n;
    std::vector<hkVector4> record;
    std::vector<hkpPoweredChainMotorData> motors;
    // Six impulses to a link, the three linear ones first: link i's angular row k is at 6 * i + 3
    // + k.
    std::vector<hkReal> temps;
    hkpSolverInfo info = makeTestSolverInfo();
};

} // namespace

class PoweredChainSolverTest : public BaseTestContext {};

TEST_F(PoweredChainSolverTest, BlockOperationsMatchADoubleReference) {
    std::mt19937 random(6211);
    for (int trial = 0; trial < 1000; ++trial) {
        const hkpBlock6 a = poweredTestRandomBlock(random);
        const hkpBlock6 b = poweredTestRandomBlock(random);
        const Double6 da = poweredTestToDouble(a);
        const Double6 db = poweredTestToDouble(b);
        hkpBlock6 product, sum, difference, transposed;
        hkpBlock6Multiply(a, b, product);
        hkpBlock6Add(a, b, sum);
        hkpBlock6Subtract(a, b, difference);
        hkpBlock6Transpose(a, transposed);
        hkpBlockVector6 v{};
        for (int k = 0; k < 6; ++k)
            v.at(k) = std::uniform_real_distribution<hkReal>(-1.0f, 1.0f)(random);
        hkpBlockVector6 av;
        hkpBlock6MultiplyVector(a, v, av);
        // The six components are spread over eight lanes in two groups of four. Lanes 3 and 7 are
        // padding and must come out as exact zeros, not merely small values.
        EXPECT_EQ(0.0f, av.lane[3]);
        EXPECT_EQ(0.0f, av.lane[7]);
        for (int r = 0; r < 6; ++r) {
            double expectedVector = 0.0;
            for (int c = 0; c < 6; ++c) {
                double expectedProduct = 0.0;
                for (int k = 0; k < 6; ++k)
                    expectedProduct += da[r][k] * db[k][c];
                EXPECT_NEAR(expectedProduct, product.at(r, c), 1e-5);
                EXPECT_NEAR(da[r][c] + db[r][c], sum.at(r, c), 1e-6);
                EXPECT_NEAR(da[r][c] - db[r][c], difference.at(r, c), 1e-6);
                // A transpose only moves entries, so it is compared exactly, whereas the
                // arithmetic results get a tolerance.
                EXPECT_EQ(a.at(c, r), transposed.at(r, c));
                expectedVector += da[r][c] * double(v.at(c));
            }
            EXPECT_NEAR(expectedVector, av.at(r), 1e-5);
        }
        // A diagonally dominant block: block x inverse is the identity.
        const hkpBlock6 regular = poweredTestRandomBlock(random, 4.0f);
        hkpBlock6 inverse;
        hkpBlock6Invert(regular, inverse);
        const Double6 dr = poweredTestToDouble(regular);
        const Double6 di = poweredTestToDouble(inverse);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c) {
                double e = 0.0;
                for (int k = 0; k < 6; ++k)
                    e += dr[r][k] * di[k][c];
                EXPECT_NEAR(r == c ? 1.0 : 0.0, e, 1e-5);
            }
    }
}

// Dependent rows make a pivot vanish during the elimination: the inverse must stay finite.
TEST_F(PoweredChainSolverTest, InversionOfASingularBlockIsFinite) {
    std::mt19937 random(3);
    hkpBlock6 dependent = poweredTestRandomBlock(random, 4.0f);
    // Row 4 becomes twice row 1, so eliminating one with the other leaves nothing but rounding to
    // divide by. The zero block goes further: it has no usable pivot from the very first step.
    for (int c = 0; c < 6; ++c)
        dependent.at(4, c) = dependent.at(1, c) * 2.0f;
    hkpBlock6 zero;
    zero.setZero();
    for (const hkpBlock6& block : {dependent, zero}) {
        hkpBlock6 inverse;
        hkpBlock6Invert(block, inverse);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 6; ++c)
                EXPECT_TRUE(std::isfinite(inverse.at(r, c))) << r << ", " << c;
    }
}

// One link has no coupling: the factorisation is the inverse of its diagonal block with the held rows as identity
// rows.
TEST_F(PoweredChainSolverTest, OneLinkFactorisationInvertsTheClampedDiagonal) {
    // Each row's state takes two bits, row k at bit 2 * k: 0 is free, 1 held at the maximum, 2
    // held at zero, 3 held at the minimum. The cases are all free, only row 1 at its maximum, and
    // all three rows held in different ways.
    const hkUint32 stateCases[] = {0u, 1u << 2, (3u << 0) | (1u << 2) | (2u << 4)};
    for (hkUint32 states : stateCases) {
        SCOPED_TRACE(states);
        std::mt19937 random(11);
        PoweredChainFixture f(random, 1);
        f.motors[0].states = states;
        const hkpPoweredChainContext c = f.write();
        // Works on a copy, in which each held angular row becomes an identity row. The equation
        // for that row then reads impulse = right-hand side, and the record's inverse must undo
        // exactly this matrix.
        hkpBlock6 clamped = c.blocks[HK_CHAIN_BLOCK_DIAGONAL];
        for (int k = 0; k < 3; ++k)
            if (f.motors[0].getState(k) != HK_CHAIN_ROW_FREE)
                for (int col = 0; col < 6; ++col)
                    clamped.at(3 + k, col) = col == 3 + k ? 1.0f : 0.0f;
        hkpBlock6 identity;
        hkpBlock6Multiply(clamped, c.blocks[HK_CHAIN_BLOCK_SCHUR_INVERSE], identity);
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 6; ++col)
                EXPECT_NEAR(r == col ? 1.0f : 0.0f, identity.at(r, col), 1e-5) << r << ", " << col;
        EXPECT_EQ(0.0, poweredTestLargestEntry(c.blocks[HK_CHAIN_BLOCK_COUPLING]));
        EXPECT_EQ(0.0, poweredTestLargestEntry(c.blocks[HK_CHAIN_BLOCK_UPPER]));
    }
}

// A free row is held only once its impulse lies more than 5 % beyond a bound.
TEST_F(PoweredChainSolverTest, RowsAreClampedBeyondTheMarginOnly) {
    struct Case {
        hkReal value; // in units of the bound
        int link;     // -1: nothing clamped
        int state;
    };
    // With the bound of 2 used below, the limit is 1.05 x 2 = 2.1. A value of 1.04 gives 2.08 and
    // stays free; 1.06 gives 2.12 and is held at the maximum, state 1. The negative cases mirror
    // this and end at the minimum, state 3.
    const Case cases[] = {{1.04f, -1, 0}, {1.06f, 0, 1}, {-1.04f, -1, 0}, {-1.06f, 0, 3}, {0.5f, -1, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        std::mt19937 random(5);
        PoweredChainFixture f(random, 1, 2.0f);
        const hkpPoweredChainContext c = f.write();
        // With one link the solution is the forward sweep's vector.
        c.forwardSweep[1] = hkpBlockVector6{};
        // Component 4 is angular row 1, after the three linear components. Link 0's vector sits at
        // index 1 of the sweep.
        c.forwardSweep[1].at(4) = 2.0f * k.value;
        int row = -1;
        // The search itself stores the new state in the motor data. It returns the link and puts
        // the row into its second argument, which is only looked at when a link was found.
        EXPECT_EQ(k.link, hkpFindChainRowToClamp(c, row));
        EXPECT_EQ(k.state, c.motorData[0].getState(1));
        if (k.link >= 0) {
            EXPECT_EQ(1, row);
        }
    }
}

// With all three angular rows held the factorisation sees identity rows, their right-hand sides are the held
// impulses and so are the impulses applied.
TEST_F(PoweredChainSolverTest, HeldRowsApplyTheirBounds) {
    struct Case {
        hkUint32 states;
        hkReal expected[3];
    };
    // The rows want far more than their bounds, so none is released.
    const Case cases[] = {{1u | (1u << 2) | (1u << 4), {0.5f, 0.5f, 0.5f}},
                          {2u | (2u << 2) | (2u << 4), {0.0f, 0.0f, 0.0f}},
                          {1u | (2u << 2) | (1u << 4), {0.5f, 0.0f, 0.5f}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.states);
        std::mt19937 random(17);
        // A right-hand side of 100 against a bound of 0.5 keeps the rows pressing against their
        // bounds, so the release search has no reason to free one.
        PoweredChainFixture f(random, 2, 0.5f, 100.0f);
        for (hkpPoweredChainMotorData& m : f.motors)
            m.states = k.states;
        const hkpPoweredChainContext c = f.write();
        f.solve();
        for (int i = 0; i < 2; ++i) {
            const hkpBlock6& inverse = c.blocks[HK_CHAIN_NUM_BLOCKS * i + HK_CHAIN_BLOCK_SCHUR_INVERSE];
            for (int row = 0; row < 3; ++row) {
                // If a row of a matrix is an identity row, the same row of its inverse is too,
                // hence the exact comparison. It also makes the row's impulse equal to its
                // right-hand side, whatever the other rows do.
                for (int col = 0; col < 6; ++col)
                    EXPECT_EQ(col == 3 + row ? 1.0f : 0.0f, inverse.at(3 + row, col));
                EXPECT_EQ(k.expected[row], c.rhs[i].at(3 + row));
                EXPECT_FLOAT_EQ(k.expected[row], f.temps[6 * i + 3 + row]);
            }
            EXPECT_EQ(k.states, c.motorData[i].states);
        }
    }
}

// The release and clamp loops each change one row's state per round and none back: within 3n rounds each; the
// applied angular impulses end within their bounds and 5 %.
TEST_F(PoweredChainSolverTest, ActiveSetLoopsEndAndRespectTheBounds) {
    std::mt19937 random(31);
    std::uniform_int_distribution<int> links(1, 12);
    std::uniform_real_distribution<hkReal> bounds(0.01f, 1.0f);
    std::uniform_real_distribution<hkReal> unit(-5.0f, 5.0f);
    int clampedRows = 0;
    int releasedRows = 0;
    for (int trial = 0; trial < 100; ++trial) {
        const int n = links(random);
        PoweredChainFixture f(random, n, bounds(random), unit(random));
        for (hkpPoweredChainMotorData& m : f.motors)
            for (int k = 0; k < 3; ++k) {
                // One row in four on average starts held at its minimum, which gives the release
                // loop work; the others start free. The states must be set before write(), since
                // the first factorisation depends on them.
                m.setState(k, std::uniform_int_distribution<int>(0, 3)(random) == 0 ? HK_CHAIN_ROW_AT_MIN : 0);
                m.rows[k].targetTerm = unit(random);
            }
        const hkpPoweredChainContext c = f.write();
        // Taken after the write but before the steps below, which change targets, states, factors
        // and right-hand sides inside the record. The solver's own run later needs the record and
        // the bodies as they are now.
        std::vector<hkVector4> pristine = f.record;
        const std::vector<hkpVelocityAccumulator> bodies = f.chain.bodies;

        // The interpreter's order, driven step by step.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                c.angularRows[8 * (3 * i + k) + 7] += c.motorData[i].rows[k].targetTerm;
        // Has to follow the target movement, since it reads the moved right-hand sides.
        hkpComputeChainRightHandSides(c);
        // Rows held from the start get the impulse they are held at in place of a velocity target,
        // so this comes after the general computation.
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                if (c.motorData[i].getState(k) != HK_CHAIN_ROW_FREE)
                    hkpSetClampedRowRightHandSide(c, i, k);
        int row = 0;
        int rounds = 0;
        // Each round that goes on frees one row, so rounds counts the released rows. The limit in
        // the exit test turns a loop that would not end into a failed check: with 2 links it stops
        // at 7 rounds, and the check allows 6.
        for (;; ++rounds) {
            hkpChainForwardSweep(c);
            const int link = hkpFindChainRowToRelease(c, row);
            if (link < 0 || rounds > 3 * n)
                break;
            // A changed state swaps a row of the link's block, so the factors are redone from that
            // link to the chain's end. The freed row then needs its velocity target back before
            // the next forward sweep.
            hkpRefactorizeChainFrom(link, n, c.motorData, c.blocks);
            hkpRecomputeAngularRowRightHandSide(c, link, row);
        }
        EXPECT_LE(rounds, 3 * n);
        releasedRows += rounds;
        // Clamping starts only once no row is left to release, and again one row is changed per
        // round. The sweep is repeated each time because holding one row shifts load onto the
        // others.
        for (rounds = 0;; ++rounds) {
            hkpChainForwardSweep(c);
            const int link = hkpFindChainRowToClamp(c, row);
            if (link < 0 || rounds > 3 * n)
                break;
            hkpRefactorizeChainFrom(link, n, c.motorData, c.blocks);
            // The opposite of the release step: the row's right-hand side becomes the bound it has
            // just been set to.
            hkpSetClampedRowRightHandSide(c, link, row);
        }
        EXPECT_LE(rounds, 3 * n);
        clampedRows += rounds;

        // The solver itself on the untouched record.
        f.record = pristine;
        f.chain.bodies = bodies;
        f.solve();
        ASSERT_TRUE(f.bodiesFinite());
        // Taken afresh after the record was restored and solved, so the bounds are read from the
        // record the solver used.
        const hkpPoweredChainContext solved = f.context();
        for (int i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k) {
                const hkpPoweredChainMotorData::Row& m = solved.motorData[i].rows[k];
                const hkReal impulse = f.temps[6 * i + 3 + k];
                // The 5 % margin belongs to the clamp rule; this is only for rounding. With a
                // bound of 1 an impulse may reach 1.05 + 0.0001.
                const hkReal slack = 1e-4f * m.maxImpulse;
                EXPECT_LE(impulse, 1.05f * m.maxImpulse + slack) << "trial " << trial << ", link " << i;
                EXPECT_GE(impulse, 1.05f * m.minImpulse - slack) << "trial " << trial << ", link " << i;
            }
    }
    // The random chains reach both loops.
    EXPECT_GT(clampedRows, 0);
    EXPECT_GT(releasedRows, 0);
}

// The angular targets move once per solver step: by the target term on the step's first pass, not on the others.
TEST_F(PoweredChainSolverTest, TargetsMoveOnTheFirstPassOnly) {
    for (hkReal factor : {0.0f, 1.0f}) {
        std::mt19937 random(23);
        PoweredChainFixture f(random, 3, 10.0f, 0.25f);
        for (hkpPoweredChainMotorData& m : f.motors)
            for (auto& row : m.rows)
                row.targetTerm = 0.5f;
        const hkpPoweredChainContext c = f.write();
        // With a factor of 1 every right-hand side goes from 0.25 to 0.75; with 0 it stays at
        // 0.25. These values are exact in binary, so no tolerance is needed.
        f.solve(factor);
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ(0.25f + 0.5f * factor, c.angularRows[8 * r + 7]);
    }
}

// The right-hand side of each row is the chain row's target: tau x rhs - (tau x dOT x summed + damping x split).
TEST_F(PoweredChainSolverTest, RightHandSidesAreTheRowTargets) {
    std::mt19937 random(41);
    PoweredChainFixture f(random, 1, 1.0f, 0.75f);
    std::uniform_real_distribution<hkReal> unit(-1.0f, 1.0f);
    // Gives the bodies summed velocities unrelated to their current ones, so that a mix-up of the
    // two terms in the formula would show.
    for (int b = 1; b <= 2; ++b) {
        f.chain.bodies[b].getSumLinearVelocity().set(unit(random), unit(random), unit(random));
        f.chain.bodies[b].getSumAngularVelocity().set(unit(random), unit(random), unit(random));
    }
    // Only angular row 1 gets softer factors; rows 0 and 2 keep 1 and 1. This shows that the
    // factors are applied per row: row 1's right-hand side contributes 0.3 x 0.75 = 0.225, the
    // others' 0.75.
    f.motors[0].rows[1].tau = 0.3f;
    f.motors[0].rows[1].damping = 0.6f;
    const hkpPoweredChainContext c = f.write();
    // The linear rows' factors are the record's.
    const hkReal linearTau = 0.5f;
    std::memcpy(f.bytes() + HK_POWERED_CHAIN_TAU_OFFSET, &linearTau, sizeof(linearTau));
    // Taken after the tau in the record was overwritten, so that it is built from the changed
    // record.
    hkpPoweredChainContext soft = f.context();
    hkpComputeChainRightHandSides(soft);
    const hkpVelocityAccumulator& a = f.chain.bodies[1];
    const hkpVelocityAccumulator& b = f.chain.bodies[2];
    const double dOT = f.info.dampingOverTauVector(0);
    // The relative velocity along a row, from either the summed or the current velocities. A
    // linear row holds the direction in floats 0 to 2, its right-hand side in 3 and the angular
    // parts from 4 and 8; an angular row has its parts from 0 and 4 and its right-hand side in 7.
    // Only the linear part is subtracted for body B, as its angular part is stored with its sign.
    auto velocity = [&](const hkReal* j, bool linear, bool sum) {
        double v = 0.0;
        const hkVector4& va = sum ? a.getSumLinearVelocity() : a.linearVelocity;
        const hkVector4& vb = sum ? b.getSumLinearVelocity() : b.linearVelocity;
        const hkVector4& wa = sum ? a.getSumAngularVelocity() : a.angularVelocity;
        const hkVector4& wb = sum ? b.getSumAngularVelocity() : b.angularVelocity;
        const int angA = linear ? 4 : 0;
        const int angB = linear ? 8 : 4;
        for (int k = 0; k < 3; ++k)
            v += (linear ? double(j[k]) * (double(va(k)) - double(vb(k))) : 0.0) + double(j[angA + k]) * wa(k) +
                 double(j[angB + k]) * wb(k);
        return v;
    };
    for (int k = 0; k < 3; ++k) {
        const hkReal* lin = c.linearRows + 12 * k;
        const double vSum = velocity(lin, true, true);
        // The split part is what the current velocity has beyond the summed one; damping applies
        // to it, tau to the summed part.
        const double vSplit = velocity(lin, true, false) - vSum;
        const double expected = 0.5 * lin[3] - (0.5 * dOT * vSum + 1.0 * vSplit);
        EXPECT_NEAR(expected, soft.rhs[0].at(k), 1e-5);
        const hkReal* ang = c.angularRows + 8 * k;
        const double tau = f.motors[0].rows[k].tau;
        const double damping = f.motors[0].rows[k].damping;
        const double aSum = velocity(ang, false, true);
        const double aSplit = velocity(ang, false, false) - aSum;
        EXPECT_NEAR(tau * ang[7] - (tau * dOT * aSum + damping * aSplit), soft.rhs[0].at(3 + k), 1e-5);
    }
    EXPECT_EQ(0.0f, soft.rhs[0].lane[3]);
    EXPECT_EQ(0.0f, soft.rhs[0].lane[7]);
}

// A link whose two linear rows are the same row has a singular block: the pass must leave finite velocities.
TEST_F(PoweredChainSolverTest, ASingularLinkGivesFiniteResults) {
    std::mt19937 random(43);
    PoweredChainFixture f(random, 3, 1.0f, 2.0f);
    const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(3);
    // Rows 3 to 5 belong to link 1, so its first two linear rows become identical. This must come
    // before write(), which builds the blocks from the rows.
    std::memcpy(f.bytes() + l.linearRows + 48 * 4, f.bytes() + l.linearRows + 48 * 3, 48);
    f.write();
    // Passes build on each other's velocities, so an infinity or NaN from one would spread through
    // the chain in the next.
    for (int pass = 0; pass < 4; ++pass) {
        f.solve(pass == 0 ? 1.0f : 0.0f);
        ASSERT_TRUE(f.bodiesFinite()) << "pass " << pass;
        for (hkReal t : f.temps)
            EXPECT_TRUE(std::isfinite(t));
    }
}

// The export copies the row states into the array the record's table entry names, with or without results; held
// rows bound their internal value, and a tau of 0 leaves it unbounded instead of infinite.
TEST_F(PoweredChainSolverTest, ExportCopiesStatesAndWritesRows) {
    for (bool withResults : {false, true})
        for (hkReal tau : {1.0f, 0.0f}) {
            SCOPED_TRACE(testing::Message() << "results " << withResults << ", tau " << tau);
            std::mt19937 random(47);
            PoweredChainFixture f(random, 2, 0.001f, 1.0f);
            // Link 0 has row 0 at its maximum and row 1 at its minimum: 1 + 3 x 4 = 13, exported
            // as 0x0D. Link 1 has only row 2 held, at zero: 2 x 16 = 32, exported as 0x20.
            f.motors[0].states = 1u | (3u << 2);
            f.motors[1].states = 2u << 4;
            for (hkpPoweredChainMotorData& m : f.motors)
                for (auto& row : m.rows)
                    row.tau = tau;
            // Without the guard a bound of 0 over a tau of 0 gives 0/0.
            if (tau == 0.0f)
                f.motors[0].rows[0].maxImpulse = 0.0f;
            std::array<hkpSolverConstraintTable::Entry, 4> room{};
            hkpSolverConstraintTable table(room.data(), int(room.size()));
            // Twelve results for two links of six rows. The -7 marks results that were not
            // written, as 0xEE does for the states below.
            std::vector<hkpSolverResult> results(12, {-7.0f, -7.0f});
            const int owner = table.append(nullptr, withResults ? results.data() : nullptr);
            hkUint8 states[2] = {0xEE, 0xEE};
            // Stream: header, the chain record, end.
            JacobianStreamBuilder stream(16 * 1024);
            stream.header(0, 0);
            auto* header = reinterpret_cast<hkpJacobianHeaderRecord*>(stream.bytes());
            // A handle of 0 means that the constraint has no results; the states must still be
            // copied in that case.
            header->resultsHandle = withResults ? hkpSolverConstraintTable::handleOf(owner) : 0;
            header->constraintIndex = hkUint32(owner);
            hkpPoweredChainBuildInput in{2,
                                         1.0f,
                                         1.0f,
                                         0.0f,
                                         1.0f,
                                         0.0f,
                                         1.0f,
                                         f.chain.offsets.data(),
                                         f.chain.bodies.data(),
                                         f.motors.data(),
                                         0,
                                         states,
                                         &table};
            const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(2);
            // Copies the linear and angular rows, which lie before the blocks, into the stream.
            // They must be there before the writer factorises the chain.
            std::memcpy(stream.cursor() + l.linearRows, f.bytes() + l.linearRows, l.blocks - l.linearRows);
            // The writer moves this copy, so the stream's own cursor still marks the record's
            // start when the state handle is read from it. The stream is then moved on behind the
            // record for its end marker.
            hkUint8* cursor = stream.cursor();
            hkpWritePoweredChainRecord(in, cursor);
            hkUint32 handle;
            std::memcpy(&handle, stream.cursor() + HK_POWERED_CHAIN_STATE_HANDLE_OFFSET, 4);
            EXPECT_EQ(hkpSolverConstraintTable::handleOf(owner + 1), handle);
            stream.seek(int(cursor - stream.bytes()));
            stream.end();
            // Every impulse equals its index, so a result that landed in the wrong place would
            // show.
            std::vector<hkReal> temps(12);
            for (int i = 0; i < 12; ++i)
                temps[i] = hkReal(i);
            hkpImpulseLimitBreachedList breaches;
            hkpExportSolverResults(f.info, temps.data(), stream.bytes(), f.chain.bodies.data(), table, breaches);
            EXPECT_EQ(0x0D, states[0]);
            EXPECT_EQ(0x20, states[1]);
            EXPECT_TRUE(reports().empty());
            if (!withResults) {
                EXPECT_EQ(-7.0f, results[0].impulseApplied);
                continue;
            }
            for (int r = 0; r < 12; ++r) {
                EXPECT_EQ(hkReal(r), results[r].impulseApplied);
                EXPECT_TRUE(std::isfinite(results[r].internalSolverData)) << r;
            }
            const hkReal fSub = f.info.subStepDeltaTime;
            // The whole step: a right-hand side is scaled by one substep, but the summed velocity
            // by all of them.
            const hkReal fStep = hkReal(f.info.numSteps) * fSub;
            // The chain record begins 16 bytes into the stream, behind the header. This is link
            // 0's angular row 0, whose result is number 3, after the three linear ones.
            const auto* ang = reinterpret_cast<const hkReal*>(stream.bytes() + 16 + l.angularRows);
            const hkReal free =
                ang[7] * fSub -
                hkpSolverRules::angularRowSumVelocity(ang, f.chain.bodies[1], f.chain.bodies[2]) * fStep;
            if (tau == 0.0f) {
                EXPECT_FLOAT_EQ(free, results[3].internalSolverData);
            } else {
                // Held at its maximum: no more than 1.5 x the bound's velocity.
                EXPECT_FLOAT_EQ(std::min(free, 1.5f * 0.001f * fSub), results[3].internalSolverData);
            }
        }
}
