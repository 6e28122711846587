#include "constraints/Solver/hkpContactLaneSchedule.h"
#include "constraints/Solver/hkpJacobianStreamWalk.h"
#include "constraints/Solver/hkpSolver.h"
#include "support/BaseTestContext.h"
#include "support/JacobianStreamBuilder.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

// A random stream of contact constraints, solved by the stream walk and by the lane schedule from the same start:
// both must leave every body record and every temporary with the same bits.
struct LaneCase {
    const char* name;
    unsigned seed;
    int numBodies;
    int numConstraints;
    int numUnmoved; // bodies 1.. that are keyframed (moving, never pushed)
    bool mixed;     // record sequences of every kind beside the common two point pairs and 3D friction
    bool blocks;    // the stream split by continue records and a jump into a second block
    float impulse;  // scale of the rows' right-hand sides: large ones drive the friction bounds and the clamps
};

class LaneScene {
public:
    explicit LaneScene(const LaneCase& c) : island(c.numBodies), m_random(c.seed), m_case(c) {
        for (int i = 1; i <= c.numBodies; ++i) {
            hkpVelocityAccumulator& r = island[i];
            r.linearVelocity.set(uniform(-1, 1), uniform(-1, 1), i % 3 == 0 ? -0.0f : uniform(-1, 1), -0.0f);
            r.angularVelocity.set(uniform(-2, 2), i % 5 == 0 ? -0.0f : uniform(-2, 2), uniform(-2, 2), 0.0f);
            r.invMasses.set(uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.5f, 2), uniform(0.1f, 1));
            if (i <= c.numUnmoved) {
                r.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
                r.invMasses.setZero4();
            }
        }
        island[0].linearVelocity.set(0.0f, -0.0f, 0.0f, 0.0f);
        temps.assign(8 * c.numConstraints, 0.0f);
        for (hkReal& t : temps)
            t = uniform(0, 1) < 0.5f ? 0.0f : uniform(0, 0.5f * c.impulse);
        for (int k = 0; k < c.numConstraints; ++k) {
            if (c.blocks && k % 7 == 3)
                stream.raw16(hkpJacobianRecord::JACOBIAN_CONTINUE);
            if (c.blocks && k == c.numConstraints / 2) {
                // The rest lies in a second block further on, reached by a jump as the set-up lays it.
                const int here = stream.offset();
                stream.jump(64 * 1024);
                stream.seek(here + 64 * 1024);
            }
            addConstraint();
        }
        stream.end();
    }

    hkReal uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(m_random); }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    hkVector4 vector(float scale) {
        return hkVector4(uniform(-scale, scale), uniform(-scale, scale), uniform(-scale, scale));
    }

    hkpJacobianLinearRow row() {
        return makeTestLinearRow(vector(1), uniform(-m_case.impulse, m_case.impulse), vector(1), uniform(0.1f, 1),
                                 vector(1), uniform(0.1f, 1));
    }

    void addConstraint() {
        const int bodyA = 1 + pick(m_case.numBodies);
        const int bodyB = pick(4) == 0 ? 0 : 1 + pick(m_case.numBodies);
        stream.header(bodyA, bodyB);
        // Even a mixed stream is mostly the common sequence, so that lane groups form beside the rest.
        const bool varied = m_case.mixed && pick(10) < 3;
        const int numPairs = varied ? pick(3) : 2;
        for (int p = 0; p < numPairs; ++p)
            stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR,
                       hkpJacobianContactPointPair{{row(), row()}, uniform(-0.3f, 0.3f), {}});
        if (numPairs == 0 || (varied && pick(2) == 0))
            stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT, row());
        const int friction = varied ? pick(3) : 0;
        if (friction == 0)
            stream.add(hkpJacobianRecord::JACOBIAN_FRICTION_3D,
                       hkpJacobianFriction3d{{row(), row()},
                                             makeTestAngularRow(vector(1), uniform(0.1f, 1), vector(1),
                                                                uniform(-m_case.impulse, m_case.impulse)),
                                             uniform(-0.3f, 0.3f),
                                             uniform(0.01f, m_case.impulse),
                                             uniform(0.1f, 1),
                                             0});
        else if (friction == 1)
            stream.add(
                hkpJacobianRecord::JACOBIAN_FRICTION_2D,
                hkpJacobianFriction2d{{row(), row()}, uniform(-0.3f, 0.3f), uniform(0.01f, m_case.impulse), 0, 0.0f});
    }

    TestIsland island;
    std::vector<hkReal> temps;
    JacobianStreamBuilder stream{1024 * 1024};

private:
    std::mt19937 m_random;
    LaneCase m_case;
};

const LaneCase laneCases[] = {
    {"PairsAndFriction3d", 1, 400, 900, 0, false, false, 1.0f},
    {"EverySequence", 2, 300, 700, 0, true, false, 1.0f},
    {"KeyframedBodiesShared", 3, 200, 500, 20, false, false, 1.0f},
    {"BoundsAndClampsActive", 4, 300, 700, 5, true, false, 50.0f},
    {"ContinueAndJump", 5, 300, 600, 5, true, true, 5.0f},
    {"CrowdedBodies", 6, 60, 400, 3, true, false, 2.0f},
};

class ContactLanesTest : public BaseTestContext, public ::testing::WithParamInterface<LaneCase> {};

TEST_P(ContactLanesTest, PassesGiveTheWalksBits) {
    const hkpSolverInfo info = makeTestSolverInfo();
    LaneScene walked(GetParam());
    LaneScene laned(GetParam());
    hkpContactLaneSchedule schedule(laned.stream.bytes(), laned.island.data(), laned.temps.data());
    ASSERT_TRUE(schedule.isUsable());
    for (int pass = 0; pass < 8; ++pass) {
        const hkpSolverIterationState state{pass / 4, pass % 4 == 0 ? 1.0f : 0.0f};
        hkpWalkJacobianStream(info, state, walked.stream.bytes(), walked.island.data(), walked.temps.data());
        schedule.solve(info, state, laned.temps.data());
    }
    schedule.writeTemps(laned.temps.data());
    const auto& a = walked.island.records;
    const auto& b = laned.island.records;
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(0, std::memcmp(&a[i], &b[i], sizeof(a[i]))) << "body record " << i;
    for (std::size_t i = 0; i < walked.temps.size(); ++i)
        ASSERT_EQ(0, std::memcmp(&walked.temps[i], &laned.temps[i], sizeof(hkReal))) << "temporary " << i;
    // The scene moved: a schedule that solved nothing would pass the comparison above only if the walk did nothing.
    LaneScene start(GetParam());
    EXPECT_NE(0, std::memcmp(start.island.data(), b.data(), sizeof(b[0]) * b.size()));
}

INSTANTIATE_TEST_SUITE_P(Streams, ContactLanesTest, ::testing::ValuesIn(laneCases),
                         [](const ::testing::TestParamInfo<LaneCase>& info) { return std::string(info.param.name); });

// One contact point pair whose two rows push along y: a constraint the lanes can take.
hkpJacobianContactPointPair laneTestPointPair() {
    return {
        {makeTestLinearRow(hkVector4(0.0f, 1.0f, 0.0f), 1, hkVector4(0.0f, 0.0f, 0.0f), 1, hkVector4(0.0f, 0.0f, 0.0f)),
         makeTestLinearRow(hkVector4(0.0f, 1.0f, 0.0f), 1, hkVector4(0.0f, 0.0f, 0.0f), 1,
                           hkVector4(0.0f, 0.0f, 0.0f))},
        0.0f,
        {}};
}

} // namespace

class ContactLaneScheduleTest : public BaseTestContext {};

// Streams the lanes leave to the walk: anything but contacts, contacts that mostly lean on one another in turn, and
// contacts of a single point or pair each.
TEST_F(ContactLaneScheduleTest, StreamsTheLanesCannotSpeedUpStayWithTheWalk) {
    TestIsland island(40);
    const hkpJacobianContactPointPair pair = laneTestPointPair();
    const auto disjointContacts = [&](int recordsEach) {
        JacobianStreamBuilder contacts(8192);
        for (int i = 1; i <= 40; i += 2) {
            contacts.header(i, i + 1);
            for (int r = 0; r < recordsEach; ++r)
                contacts.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair);
        }
        return contacts;
    };
    JacobianStreamBuilder contacts = disjointContacts(2);
    JacobianStreamBuilder withJoint = contacts;
    contacts.end();
    const std::vector<hkReal> temps(80, 0.0f);
    EXPECT_TRUE(hkpContactLaneSchedule(contacts.bytes(), island.data(), temps.data()).isUsable());

    JacobianStreamBuilder lonePairs = disjointContacts(1);
    lonePairs.end();
    EXPECT_FALSE(hkpContactLaneSchedule(lonePairs.bytes(), island.data(), temps.data()).isUsable());

    withJoint.header(1, 0);
    withJoint.add(
        hkpJacobianRecord::JACOBIAN_LINEAR,
        makeTestLinearRow(hkVector4(0.0f, 1.0f, 0.0f), 1, hkVector4(0.0f, 0.0f, 0.0f), 1, hkVector4(0.0f, 0.0f, 0.0f)));
    withJoint.end();
    EXPECT_FALSE(hkpContactLaneSchedule(withJoint.bytes(), island.data(), nullptr).isUsable());

    // A tower: each contact shares a body with the one before, so every level holds one constraint.
    JacobianStreamBuilder tower(16384);
    for (int i = 1; i < 40; ++i) {
        tower.header(i + 1, i);
        tower.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair);
        tower.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair);
    }
    tower.end();
    EXPECT_FALSE(hkpContactLaneSchedule(tower.bytes(), island.data(), nullptr).isUsable());
}

// A stream that can just fill one lane group, or just hold half its constraints in lanes, takes the lanes; one
// constraint fewer in lanes, or one more alone, leaves it to the walk. Disjoint pairs of bodies: one level.
TEST_F(ContactLaneScheduleTest, StreamsAtTheEdgeOfALaneGroup) {
    TestIsland island(40);
    const hkpJacobianContactPointPair pair = laneTestPointPair();
    struct Edge {
        int laned; // contacts of two point pairs, which go in lanes
        int alone; // contacts of one point pair, solved alone
        bool usable;
    };
    const Edge edges[] = {{4, 0, true}, {3, 0, false}, {4, 4, true}, {4, 5, false}, {8, 8, true}, {7, 8, false}};
    const std::vector<hkReal> temps(80, 0.0f);
    for (const Edge& edge : edges) {
        SCOPED_TRACE(::testing::Message() << edge.laned << " in lanes, " << edge.alone << " alone");
        JacobianStreamBuilder stream(8192);
        int body = 1;
        for (int i = 0; i < edge.laned + edge.alone; ++i, body += 2) {
            stream.header(body, body + 1);
            for (int r = 0; r < (i < edge.laned ? 2 : 1); ++r)
                stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair);
        }
        stream.end();
        EXPECT_EQ(edge.usable, hkpContactLaneSchedule(stream.bytes(), island.data(), temps.data()).isUsable());
    }
}

// The whole solve lays its lane groups out in the thread memory. A thread without one, or memory refused part way,
// must still get the solve, through the walk, with the bits it gives where memory is plenty.
TEST_F(ContactLaneScheduleTest, SolveWithoutMemoryForTheLanesGivesTheSameBits) {
    const hkpSolverInfo info = makeTestSolverInfo();
    const LaneCase& streamCase = laneCases[1];
    const auto solve = [&](LaneScene& scene) {
        hkpSolveLinkedJacobianRecordsAllSteps(info, scene.stream.bytes(), scene.island.data(), scene.temps.data(),
                                              false, nullptr);
    };
    LaneScene plenty(streamCase);
    solve(plenty);
    const auto expectSameBits = [&](const LaneScene& scene) {
        for (std::size_t i = 0; i < plenty.island.records.size(); ++i)
            ASSERT_EQ(
                0, std::memcmp(&plenty.island.records[i], &scene.island.records[i], sizeof(plenty.island.records[i])))
                << "body record " << i;
        ASSERT_EQ(0, std::memcmp(plenty.temps.data(), scene.temps.data(), sizeof(hkReal) * plenty.temps.size()));
    };

    // Each count of refused system allocations stops the schedule's arrays at another point of their growth.
    for (int refused : {1, 2, 3, 5, 8, 1000}) {
        SCOPED_TRACE(refused);
        LaneScene refusedMemory(streamCase);
        m_threadMemory->releaseCachedMemory();
        m_pool->garbageCollect();
        m_pool->releaseFreePages();
        RecordingSystemAllocator::failures = refused;
        solve(refusedMemory);
        EXPECT_LT(RecordingSystemAllocator::failures, refused) << "nothing was refused";
        RecordingSystemAllocator::failures = 0;
        expectSameBits(refusedMemory);
    }

    LaneScene noThreadMemory(streamCase);
    hkThreadMemory::replaceInstance(nullptr);
    solve(noThreadMemory);
    hkThreadMemory::replaceInstance(m_threadMemory);
    expectSameBits(noThreadMemory);
}
