/*
 * Checks chain records, in which the rows of many links are solved together: type 29 has one row
 * per link, type 30 three and type 31 six. Streams are put together from a header, a chain and
 * sometimes a plain row behind it, and then go through the solver walk and the result export. Both
 * find the next record through the chain's size word and the next temporary through its link
 * count, so the two must agree. The tests fix the record layout, compare chains with the same rows
 * solved singly, and feed in unusable divisors and sizes that are too small.
 */
#include "constraints/Solver/hkpChainRecords.h"
#include "constraints/Solver/hkpJacobianStreamWalk.h"
#include "constraints/Solver/hkpPoweredChainSolver.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "scenes/ChainScenes.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>

namespace {

// Expected record sizes in bytes for one link count. For stiff springs, one link needs 24 + 68 =
// 92 bytes and is rounded up to 96, while two need 160, already a multiple of 16, and must not
// grow.
struct ChainLayoutCase {
    int n;
    int stiffSize;
    int ballSize;
    int poweredSize;
};

// 24 + 68n, 36 + 308n and 68 + 1332n, each rounded up to 16.
constexpr ChainLayoutCase CHAIN_LAYOUT_CASES[] = {
    {0, 32, 48, 80}, {1, 96, 352, 1408}, {2, 160, 656, 2736}, {7, 512, 2192, 9392}};

// A stream: a header on bodies n + 2 and n + 3, one chain of n links over bodies 1 to n + 1, then a type-5 row on
// the header's bodies that takes an impulse of exactly 1; its temporary and result tell where the walk and the export
// put the row's.
struct ChainStreamFixture {
    // Writes header, chain, row and end mark in that order. The chain's bodies and the header's do
    // not overlap: with n = 2 the chain uses bodies 1 to 3 and the row bodies 4 and 5, so the
    // chain cannot change the row's impulse.
    ChainStreamFixture(int type, int n, hkpSolverConstraintTable* table = nullptr, hkUint8* states = nullptr)
        : island(n + 3), stream(16 * 1024), type(type), n(n) {
        stream.header(n + 2, n + 3);
        chainOffset = stream.offset();
        const std::vector<hkInt32> offsets = bodyOffsets();
        if (type == 31) {
            const hkpPoweredChainLayout l = hkpGetPoweredChainLayout(n);
            hkUint8* record = stream.cursor();
            // The rows are put at their places in the record before the writer runs, because its
            // input has no field for them. A linear row takes 48 bytes and an angular one 32,
            // three of each per link.
            for (int r = 0; r < 3 * n; ++r) {
                hkpJacobianLinearRow row = chainReferenceRow(axis(r % 3), hkVector4(0, 0, 0), hkVector4(0, 0, 0), 0.5f);
                std::memcpy(record + l.linearRows + 48 * r, &row, sizeof(row));
                hkVector4 negated;
                // Body B's angular part is the opposite of A's, so the row acts on the difference
                // of the two spins.
                negated.setNeg4(axis(r % 3));
                hkpJacobianAngularRow angular = makeTestAngularRow(axis(r % 3), 1.0f, negated, 0.0f);
                std::memcpy(record + l.angularRows + 32 * r, &angular, sizeof(angular));
            }
            std::vector<hkpPoweredChainMotorData> motors(n);
            for (hkpPoweredChainMotorData& m : motors) {
                m.states = 0;
                for (auto& row : m.rows)
                    row = {1.0f, -1.0f, 0.0f, 1.0f, 1.0f};
            }
            hkpPoweredChainBuildInput in{
                n, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, offsets.data(), island.data(), motors.data(), 0, states, table};
            hkUint8* cursor = stream.cursor();
            hkpWritePoweredChainRecord(in, cursor);
            // The writer moved a local cursor, so the stream must be moved to the same place;
            // otherwise the row added next would overwrite the chain.
            stream.seek(int(cursor - stream.bytes()));
        } else {
            const int k = type == 29 ? 1 : 3;
            std::vector<hkpJacobianLinearRow> rows;
            for (int r = 0; r < k * n; ++r)
                rows.push_back(chainReferenceRow(axis(r % 3), hkVector4(0, 0, 0), hkVector4(0, 0, 0), 0.5f));
            // The reference writer returns the record's size, which carries the stream past the
            // chain to where the next row belongs.
            stream.seek(stream.offset() + writeReferenceChainRecord(stream.cursor(), k, n, rows.data(), offsets.data(),
                                                                    island.data(), 1.0f, 1.0f));
        }
        stream.add(hkpJacobianRecord::JACOBIAN_LINEAR,
                   makeTestLinearRow(axis(0), 1.0f, hkVector4(0, 0, 0), 1.0f, hkVector4(0, 0, 0)));
        stream.end();
    }

    static hkVector4 axis(int k) {
        hkVector4 v(0.0f, 0.0f, 0.0f);
        v(k) = 1.0f;
        return v;
    }
    // Byte offsets of the chain's bodies from the start of the island, at 128 bytes per body. A
    // chain of n links joins n + 1 bodies: n = 2 gives 128, 256 and 384, and n = 0 still gives one
    // entry.
    std::vector<hkInt32> bodyOffsets() const {
        std::vector<hkInt32> offsets;
        for (int i = 0; i <= n; ++i)
            offsets.push_back(128 * (i + 1));
        return offsets;
    }
    // The number of rows per link, which is also how many temporaries and results a link takes up.
    int perLink() const { return type == 29 ? 1 : type == 30 ? 3 : 6; }
    // Reads the size word from the stream itself, so it reports what the walk will see. It lies at
    // byte 16 of a type 31 record and at byte 4 of the other two.
    int recordSize() {
        hkInt32 size;
        std::memcpy(&size, stream.bytes() + chainOffset + (type == 31 ? 16 : 4), 4);
        return size;
    }

    TestIsland island;
    JacobianStreamBuilder stream;
    int type;
    int n;
    int chainOffset = 0;
};

// The difference as a share of the larger magnitude, so 2 and 1 give 0.5. Two zeros give 0 / 0, a
// NaN, which fails an upper-bound check; callers need at least one value that is not zero.
hkReal chainTestRelativeError(hkReal a, hkReal b) {
    return std::fabs(a - b) / std::max(std::fabs(a), std::fabs(b));
}

void chainTestExpectLayout(const char* kind, const hkpChainRecordLayout& got, const hkpChainRecordLayout& want) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(want.rows, got.rows);
    EXPECT_EQ(want.factors, got.factors);
    EXPECT_EQ(want.elimination, got.elimination);
    EXPECT_EQ(want.bodyOffsets, got.bodyOffsets);
    EXPECT_EQ(want.size, got.size);
}

} // namespace

class ChainRecordsTest : public BaseTestContext {};

// The steps between offsets give the bytes per link. A stiff spring takes 48 + 12 + 4 + 4 = 68, a
// ball and socket 144 + 144 + 16 + 4 = 308, and a powered link 144 + 96 + 960 + 32 + 32 + 4 + 64 =
// 1332. The elimination and forward sweep blocks hold one entry more than there are links.
TEST_F(ChainRecordsTest, LayoutsFollowTheLinkCount) {
    for (const ChainLayoutCase& c : CHAIN_LAYOUT_CASES) {
        SCOPED_TRACE(c.n);
        const hkpChainRecordLayout stiff = hkpGetStiffSpringChainLayout(c.n);
        chainTestExpectLayout("stiff spring", stiff, {16, 16 + 48 * c.n, 16 + 60 * c.n, 20 + 64 * c.n, c.stiffSize});
        const hkpChainRecordLayout ball = hkpGetBallSocketChainLayout(c.n);
        chainTestExpectLayout("ball and socket", ball,
                              {16, 16 + 144 * c.n, 16 + 288 * c.n, 32 + 304 * c.n, c.ballSize});
        const hkpPoweredChainLayout powered = hkpGetPoweredChainLayout(c.n);
        EXPECT_EQ(32, powered.linearRows);
        EXPECT_EQ(32 + 144 * c.n, powered.angularRows);
        EXPECT_EQ(32 + 240 * c.n, powered.blocks);
        EXPECT_EQ(32 + 1200 * c.n, powered.forwardSweep);
        EXPECT_EQ(64 + 1232 * c.n, powered.rhsVectors);
        EXPECT_EQ(64 + 1264 * c.n, powered.bodyOffsets);
        EXPECT_EQ(68 + 1268 * c.n, powered.motorData);
        EXPECT_EQ(c.poweredSize, powered.size);
        // The last field ends inside the record.
        EXPECT_LE(stiff.bodyOffsets + 4 * (c.n + 1), stiff.size);
        EXPECT_LE(ball.bodyOffsets + 4 * (c.n + 1), ball.size);
        EXPECT_LE(powered.motorData + 64 * c.n, powered.size);
    }
}

// The row after the chain must find its own temporary and result: the walk and the export step over the chain by
// its size word and over its temporaries by the link count.
TEST_F(ChainRecordsTest, WalkAndExportPassEachChainByItsSizeWord) {
    for (int type : {29, 30, 31})
        for (const ChainLayoutCase& c : CHAIN_LAYOUT_CASES) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", " << c.n << " links");
            std::array<hkpSolverConstraintTable::Entry, 8> room{};
            hkpSolverConstraintTable table(room.data(), int(room.size()));
            ChainStreamFixture f(type, c.n, &table);
            EXPECT_EQ(type == 29 ? c.stiffSize : type == 30 ? c.ballSize : c.poweredSize, f.recordSize());
            // Six per link is enough for the widest kind, and the four spare entries let the
            // checks look behind the last row even when the chain is empty.
            std::vector<hkReal> temps(6 * c.n + 4, 0.0f);
            const hkpSolverInfo info = makeTestSolverInfo();
            hkpWalkJacobianStream(info, {0, 1.0f}, f.stream.bytes(), f.island.data(), temps.data());
            // The chain's temporaries come first, so the row's index is the chain's row count: 7
            // ball and socket links put it at 21, and 7 powered links at 42.
            const int rowTemp = f.perLink() * c.n;
            EXPECT_FLOAT_EQ(1.0f, temps[rowTemp]) << "the row after the chain";
            // The row uses one temporary, and nothing may be written behind it.
            EXPECT_EQ(0.0f, temps[rowTemp + 1]);
            if (c.n == 0) {
                // The empty chain applied nothing to its one body.
                EXPECT_EQ(0.0f, f.island[1].linearVelocity.length3());
                EXPECT_EQ(0.0f, f.island[1].angularVelocity.length3());
            } else {
                EXPECT_NE(0.0f, f.island[1].linearVelocity.length3());
            }

            // The export writes the chain's results, then the row's with the row's temporary.
            std::vector<hkpSolverResult> results(6 * c.n + 4, {-7.0f, -7.0f});
            // The fixture wrote the header before this entry existed, so the handle and index are
            // filled in now. The export needs them to find the results array.
            const int index = table.append(nullptr, results.data());
            auto* header = reinterpret_cast<hkpJacobianHeaderRecord*>(f.stream.bytes());
            header->resultsHandle = hkpSolverConstraintTable::handleOf(index);
            header->constraintIndex = hkUint32(index);
            // Each temporary holds its own index, so a result tells which temporary it was copied
            // from: reading one place off would give a number one higher or lower.
            for (size_t i = 0; i < temps.size(); ++i)
                temps[i] = hkReal(i);
            hkpImpulseLimitBreachedList breaches;
            hkpExportSolverResults(info, temps.data(), f.stream.bytes(), f.island.data(), table, breaches);
            EXPECT_EQ(hkReal(rowTemp), results[rowTemp].impulseApplied);
            // The -7 put in beforehand must survive, which shows that the export stopped writing
            // after the row's result.
            EXPECT_EQ(-7.0f, results[rowTemp + 1].impulseApplied);

            // Without a results location the temporaries still advance: the export must not stop at the chain.
            ChainStreamFixture g(type, c.n, &table);
            auto* bare = reinterpret_cast<hkpJacobianHeaderRecord*>(g.stream.bytes());
            bare->resultsHandle = 0;
            bare->constraintIndex = hkpSolverConstraintTable::NO_ENTRY;
            hkpExportSolverResults(info, temps.data(), g.stream.bytes(), g.island.data(), table, breaches);
            // An export that gave up at the chain would have reported an error, as the last test
            // in this file shows, so an empty list means that it got through.
            EXPECT_TRUE(reports().empty());
        }
}

// One link, l = 0 and d = J M^-1 J^T: the chain's impulse is the soft linear row's with invEffMass 1/d.
TEST_F(ChainRecordsTest, OneLinkStiffSpringEqualsASoftRow) {
    // A fixed seed makes the same chains appear in each run, so a failing trial can be repeated.
    std::mt19937 random(54);
    hkpSolverInfo info = makeTestSolverInfo(4, 4, 1.0f / 240.0f, hkVector4(0, -9.81f, 0), 0.6f, 0.8f);
    for (int trial = 0; trial < 20; ++trial) {
        RandomChain chain(random, 1, 1);
        std::uniform_real_distribution<hkReal> unit(-1.0f, 1.0f);
        for (int b = 1; b <= 2; ++b) {
            // Summed velocities that are not zero bring that term into both solves, where a
            // difference in how it is scaled would show.
            chain.bodies[b].getSumLinearVelocity().set(unit(random), unit(random), unit(random));
            chain.bodies[b].getSumAngularVelocity().set(unit(random), unit(random), unit(random));
        }
        const hkReal tauFactor = 0.7f;
        const hkReal dampingFactor = 0.9f;
        const std::vector<hkpVelocityAccumulator> start = chain.bodies;
        // The soft record's tag perturbs its first float, the direction's x: the chain's row takes the same value.
        JacobianStreamBuilder soft;
        soft.header(1, 2);
        // The soft record has to be written before the chain, because the chain takes over its
        // tagged x value. Its effective mass is filled in later, once the chain's divisor is
        // known.
        hkpJacobianLinearSoftRow row{};
        row.row = chain.rows[0];
        row.tauFactor = tauFactor;
        row.dampingFactor = dampingFactor;
        soft.add(hkpJacobianRecord::JACOBIAN_LINEAR_SOFT, row);
        soft.end();
        std::memcpy(&chain.rows[0].direction[0], soft.bytes() + 16, sizeof(hkReal));

        JacobianStreamBuilder chainStream;
        // The header's bodies are both 0 because the chain finds its bodies through its own list
        // of offsets.
        chainStream.header(0, 0);
        chainStream.seek(16 + writeReferenceChainRecord(chainStream.cursor(), 1, 1, chain.rows.data(),
                                                        chain.offsets.data(), chain.bodies.data(), tauFactor,
                                                        dampingFactor));
        chainStream.end();
        hkReal d;
        // The factors take 12 bytes per link, and the divisor is the second float. With one link
        // they start at byte 16 + 48 = 64 of the record, so this reads byte 16 + 64 + 4 = 84 of
        // the stream.
        std::memcpy(&d, chainStream.bytes() + 16 + hkpGetStiffSpringChainLayout(1).factors + 4, 4);
        hkReal chainImpulse = 0.0f;
        hkpWalkJacobianStream(info, {0, 1.0f}, chainStream.bytes(), chain.bodies.data(), &chainImpulse);

        // The chain's solve changed the velocities, so they are put back; otherwise the soft row
        // would start from a state that is already corrected.
        chain.bodies = start;
        const hkReal invEffMass = 1.0f / d;
        std::memcpy(soft.bytes() + 16 + offsetof(hkpJacobianLinearRow, invEffMass), &invEffMass, sizeof(hkReal));
        hkReal softImpulse = 0.0f;
        hkpWalkJacobianStream(info, {0, 1.0f}, soft.bytes(), chain.bodies.data(), &softImpulse);
        EXPECT_LE(chainTestRelativeError(chainImpulse, softImpulse), 1e-6f) << chainImpulse << " " << softImpulse;
    }
}

// A chain solved in one pass is exact: with tau and damping factors 1 and no summed velocity, every row's relative
// velocity reaches its right-hand side. Four passes over the same rows as separate type-5 rows leave more.
TEST_F(ChainRecordsTest, OnePassOfAChainIsExact) {
    std::mt19937 random(2054);
    std::uniform_int_distribution<int> links(1, 30);
    const hkpSolverInfo info = makeTestSolverInfo();
    // The worst ratio for each kind, index 0 for stiff springs and 1 for ball and sockets. The
    // trials alternate, so each kind gets 100 of the 200.
    double worstChain[2] = {0.0, 0.0};
    double worstRows[2] = {0.0, 0.0};
    for (int trial = 0; trial < 200; ++trial) {
        const int kind = trial % 2; // 0: stiff spring, 1: ball and socket
        const int k = kind == 0 ? 1 : 3;
        RandomChain chain(random, links(random), k);
        const std::vector<hkpVelocityAccumulator> start = chain.bodies;
        // The largest right-hand side sets the scale of the tolerance, as the random targets have
        // no fixed size.
        double largestTarget = 0.0;
        for (const hkpJacobianLinearRow& row : chain.rows)
            largestTarget = std::max(largestTarget, std::fabs(double(row.rhs)));

        // The longest case is 30 ball and socket links: 36 + 308 * 30 = 9276 bytes, rounded up to
        // 9280. The same rows on their own take 30 * (16 + 3 * 48) = 4800, so both streams fit
        // easily.
        JacobianStreamBuilder stream(64 * 1024);
        stream.header(0, 0);
        stream.seek(16 + writeReferenceChainRecord(stream.cursor(), k, chain.n, chain.rows.data(), chain.offsets.data(),
                                                   chain.bodies.data(), 1.0f, 1.0f));
        stream.end();
        std::vector<hkReal> temps(3 * chain.n, 0.0f);
        hkpWalkJacobianStream(info, {0, 1.0f}, stream.bytes(), chain.bodies.data(), temps.data());
        double error = 0.0;
        for (int r = 0; r < int(chain.rows.size()); ++r)
            error = std::max(error, std::fabs(chain.rowVelocity(r) - double(chain.rows[r].rhs)));
        // The residual is read from the body velocities after the walk, not from the record, so it
        // also covers how the impulses were applied to the bodies.
        EXPECT_LE(error, 1e-4 * largestTarget) << "trial " << trial << ", " << chain.n << " links";
        worstChain[kind] = std::max(worstChain[kind], error / largestTarget);

        // The same rows one by one, each with its own effective mass.
        const std::vector<hkpVelocityAccumulator> solvedByChain = chain.bodies;
        chain.bodies = start;
        JacobianStreamBuilder rows(64 * 1024);
        for (int i = 0; i < chain.n; ++i) {
            // Plain rows take their bodies from the header in front of them, so each link needs a
            // header of its own, with link i joining bodies i + 1 and i + 2.
            rows.header(i + 1, i + 2);
            for (int j = 0; j < k; ++j) {
                hkpJacobianLinearRow row = chain.rows[k * i + j];
                // The coupling of a row with itself is the velocity change along the row for a
                // unit impulse, and its reciprocal is the effective mass. A single row solved with
                // it meets its target, until a neighbour moves the shared body.
                const double dii = chainReferenceCoupling(row, chain.offsets[i], chain.offsets[i + 1], row,
                                                          chain.offsets[i], chain.offsets[i + 1], start.data());
                row.invEffMass = hkReal(1.0 / dii);
                rows.add(hkpJacobianRecord::JACOBIAN_LINEAR, row);
            }
        }
        rows.end();
        std::vector<hkReal> rowTemps(3 * chain.n, 0.0f);
        // Neighbouring links share a body, so solving one disturbs the link before it and the
        // error shrinks from pass to pass. The temporaries are kept between passes because they
        // add up the impulses.
        for (int pass = 0; pass < 4; ++pass)
            hkpWalkJacobianStream(info, {0, pass == 0 ? 1.0f : 0.0f}, rows.bytes(), chain.bodies.data(),
                                  rowTemps.data());
        double rowError = 0.0;
        for (int r = 0; r < int(chain.rows.size()); ++r)
            rowError = std::max(rowError, std::fabs(chain.rowVelocity(r) - double(chain.rows[r].rhs)));
        worstRows[kind] = std::max(worstRows[kind], rowError / largestTarget);
    }
    for (int kind = 0; kind < 2; ++kind) {
        const char* name = kind == 0 ? "stiff_spring" : "ball_socket";
        std::printf("%s chains: worst residual / largest target: one chain pass %.3g, four passes of type-5 rows "
                    "%.3g\n",
                    name, worstChain[kind], worstRows[kind]);
        RecordProperty(std::string(name) + "_chain_residual", std::to_string(worstChain[kind]));
        RecordProperty(std::string(name) + "_rows_residual", std::to_string(worstRows[kind]));
        // Compares the worst case over the trials, not trial by trial: a chain of one stiff spring
        // has a single row, which plain solving gets right as well.
        EXPECT_GT(worstRows[kind], worstChain[kind]);
    }
}

// A stiff-spring link whose divisor is not a positive number applies nothing; the other links still solve.
TEST_F(ChainRecordsTest, StiffSpringLinkWithoutAUsableDivisorAppliesNothing) {
    // NaN needs its own case because it fails each ordered comparison, so a check for d <= 0 alone
    // would let it through.
    const hkReal badDivisors[] = {0.0f, -1.0f, std::nanf(""), INFINITY};
    for (hkReal bad : badDivisors) {
        SCOPED_TRACE(bad);
        std::mt19937 random(7);
        RandomChain chain(random, 3, 1);
        JacobianStreamBuilder stream;
        stream.header(0, 0);
        stream.seek(16 + writeReferenceChainRecord(stream.cursor(), 1, 3, chain.rows.data(), chain.offsets.data(),
                                                   chain.bodies.data(), 1.0f, 1.0f));
        stream.end();
        // Overwrites the divisor of the middle link after the record is complete. The factors of
        // three links start at 16 + 48 * 3 = 160, so the float is at byte 16 + 160 + 12 + 4 = 192
        // of the stream.
        std::memcpy(stream.bytes() + 16 + hkpGetStiffSpringChainLayout(3).factors + 12 * 1 + 4, &bad, 4);
        std::vector<hkReal> temps(3, 0.0f);
        hkpWalkJacobianStream(makeTestSolverInfo(), {0, 1.0f}, stream.bytes(), chain.bodies.data(), temps.data());
        EXPECT_EQ(0.0f, temps[1]);
        // Three links join four bodies. Links 0 and 2 each share a body with the bad link, so a
        // NaN or infinity that got into its impulse would spread to their velocities.
        for (int b = 1; b <= 4; ++b) {
            EXPECT_TRUE(chain.bodies[b].linearVelocity.isOk3());
            EXPECT_TRUE(chain.bodies[b].angularVelocity.isOk3());
        }
        EXPECT_TRUE(std::isfinite(temps[0]) && std::isfinite(temps[2]));
    }
}

// The export's per-row internal value: rhs x f_sub - summed row motion x f_step, with the chain's temporaries.
TEST_F(ChainRecordsTest, ExportWritesEveryChainRow) {
    // The powered chain is left out here; the two kinds tested differ in rows per link, with 4
    // results for type 29 and 12 for type 30.
    for (int type : {29, 30}) {
        SCOPED_TRACE(type);
        const int k = type == 29 ? 1 : 3;
        std::mt19937 random(type);
        RandomChain chain(random, 4, k);
        for (int b = 1; b <= 5; ++b)
            chain.bodies[b].getSumLinearVelocity() = chain.bodies[b].linearVelocity;
        const hkpSolverInfo info = makeTestSolverInfo();
        std::array<hkpSolverConstraintTable::Entry, 4> room{};
        hkpSolverConstraintTable table(room.data(), int(room.size()));
        std::vector<hkpSolverResult> results(3 * 4 + 1, {-7.0f, -7.0f});
        const int index = table.append(nullptr, results.data());
        JacobianStreamBuilder stream(16 * 1024);
        stream.header(0, 0);
        auto* header = reinterpret_cast<hkpJacobianHeaderRecord*>(stream.bytes());
        header->resultsHandle = hkpSolverConstraintTable::handleOf(index);
        header->constraintIndex = hkUint32(index);
        stream.seek(16 + writeReferenceChainRecord(stream.cursor(), k, 4, chain.rows.data(), chain.offsets.data(),
                                                   chain.bodies.data(), 1.0f, 1.0f));
        stream.end();
        // The temporaries are made up and no walk is run, so the bodies keep their velocities and
        // the expected values can be worked out from them. The values 0.25 to 3 are all different,
        // which shows a result taken from the wrong row.
        std::vector<hkReal> temps(12);
        for (int i = 0; i < 12; ++i)
            temps[i] = 0.25f * hkReal(i + 1);
        hkpImpulseLimitBreachedList breaches;
        hkpExportSolverResults(info, temps.data(), stream.bytes(), chain.bodies.data(), table, breaches);
        const hkReal fSub = info.subStepDeltaTime;
        // The right-hand side is scaled by one substep and the summed motion by the whole step,
        // that is, the substep times their number.
        const hkReal fStep = hkReal(info.numSteps) * info.subStepDeltaTime;
        for (int r = 0; r < k * 4; ++r) {
            // Rows are stored link by link: for type 30, row 7 belongs to link 7 / 3 = 2, which
            // joins bodies 3 and 4.
            const int link = r / k;
            const hkReal motion = hkpSolverRules::rowSumVelocity(&chain.rows[r].direction[0], chain.bodies[link + 1],
                                                                 chain.bodies[link + 2]);
            EXPECT_EQ(temps[r], results[r].impulseApplied);
            EXPECT_FLOAT_EQ(chain.rows[r].rhs * fSub - motion * fStep, results[r].internalSolverData);
        }
        // The results array has room for 13 entries, so there is one behind the chain's last row
        // for both kinds, and it must keep its first value.
        EXPECT_EQ(-7.0f, results[k * 4].impulseApplied);
    }
}

// A size word too small for the record's links would let the solver read past the record: the walk and the export
// report it and end there, before the row that follows.
TEST_F(ChainRecordsTest, ChainShorterThanItsLinksEndsThePass) {
    for (int type : {29, 30, 31}) {
        SCOPED_TRACE(type);
        std::array<hkpSolverConstraintTable::Entry, 8> room{};
        hkpSolverConstraintTable table(room.data(), int(room.size()));
        ChainStreamFixture f(type, 2, &table);
        // The record has two links but gets the size of one: 96 bytes in place of 160 for type 29,
        // 352 for 656 and 1408 for 2736. The link count stays at two, so the two values contradict
        // each other.
        const hkInt32 shorter = hkpGetChainRecordSize(type, 1);
        std::memcpy(f.stream.bytes() + f.chainOffset + (type == 31 ? 16 : 4), &shorter, 4);
        std::vector<hkReal> temps(16, 0.0f);
        // Reports add up over the three types, so the checks count from here. The walk and the
        // export must each add exactly one.
        const int before = int(reports().size());
        hkpWalkJacobianStream(makeTestSolverInfo(), {0, 1.0f}, f.stream.bytes(), f.island.data(), temps.data());
        // Stops the test when the report is missing, since the next line reads the last entry of
        // the list.
        ASSERT_EQ(before + 1, int(reports().size()));
        EXPECT_EQ(hkUint32(HK_SOLVER_UNREADABLE_STREAM_ERROR), reports().back().id);
        // Zeros throughout mean that the pass ended before the chain wrote an impulse and did not
        // go on to the row behind it.
        for (hkReal t : temps)
            EXPECT_EQ(0.0f, t);
        hkpImpulseLimitBreachedList breaches;
        hkpExportSolverResults(makeTestSolverInfo(), temps.data(), f.stream.bytes(), f.island.data(), table, breaches);
        ASSERT_EQ(before + 2, int(reports().size()));
        EXPECT_EQ(hkUint32(HK_SOLVER_EXPORT_UNREADABLE_ERROR), reports().back().id);
    }
}
