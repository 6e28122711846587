// Pairs of boxes face to face slide down a slope in one island solved in batches; one body's velocity turns NaN or
// infinite mid-slide, or a value the solve reads (its mass, inertia, gravity factor or damping) fails for one step.
// Only that body (and a partner it is joined to) loses its motion, and every other body moves on as if it had never
// failed, bit for bit, in the single-threaded step and on any thread count.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpSolver.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/OneIslandSceneRun.h"
#include "support/PhysicsTestContext.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr float FAILED_VELOCITY_DEGREES = 30.0f;
constexpr int FAILED_VELOCITY_PAIRS = 40; // 80 bodies: the island is solved in batches
constexpr int FAILED_VELOCITY_STEPS = 400;
constexpr int FAILED_VELOCITY_AT = 100; // the step before which the velocity fails

// Pairs 4 apart up the slope in 3 columns, each box touching its partner downhill.
PhysicsScene failedVelocityPairs() {
    PhysicsScene d = PhysicsScenes::slope(FAILED_VELOCITY_DEGREES, 0.3f);
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(FAILED_VELOCITY_DEGREES);
    const PhysicsSceneBody box = d.bodies[1];
    d.bodies.resize(1);
    for (int p = 0; p < FAILED_VELOCITY_PAIRS; ++p) {
        PhysicsSceneBody b = box;
        const float up = 4.0f * float(p / 3);
        b.position = {box.position.x - up * downhill.x, box.position.y - up * downhill.y, 3.0f * float(p % 3 - 1)};
        d.bodies.push_back(b);
        const float length = 2.0f * box.halfExtents.x;
        b.position = {b.position.x + length * downhill.x, b.position.y + length * downhill.y, b.position.z};
        d.bodies.push_back(b);
    }
    d.world.enableDeactivation = false;
    return d;
}

// Where the body that fails stands: one of a sliding pair, on the slope uphill of every pair (they slide away from
// it, so it never meets one), or in the air above that place.
enum class FailedBodyPlace { InAPair, AloneOnTheSlope, AloneInTheAir };

// The pairs, with one more box where the place says; returns the failing body's index.
int addFailedBody(PhysicsScene& d, FailedBodyPlace place) {
    if (place == FailedBodyPlace::InAPair)
        return 5;
    const PhysicsSceneVector downhill = PhysicsScenes::slopeDownhill(FAILED_VELOCITY_DEGREES);
    PhysicsSceneBody b = d.bodies[1];
    const float up = 60.0f;
    b.position = {b.position.x - up * downhill.x, b.position.y - up * downhill.y, 0.0f};
    if (place == FailedBodyPlace::AloneInTheAir)
        b.position.y += 200.0f;
    d.bodies.push_back(b);
    return int(d.bodies.size()) - 1;
}

using BodyPose = std::array<float, 7>; // position x, y, z; rotation x, y, z, w

BodyPose poseOf(const hkpRigidBody* body) {
    const hkVector4& p = body->getTransform().getTranslation();
    const hkQuaternion& q = body->getMotion()->motionState.sweptTransform.rotation1;
    return {p(0), p(1), p(2), q(0), q(1), q(2), q(3)};
}

struct FailedVelocityRun {
    std::uint64_t hash = 0;
    std::vector<BodyPose> poses; // every body but the failing one, in scene order
    hkVector4 stoppedVelocity;   // the failing body's linear velocity after the step it failed before
    hkVector4 finalVelocity;     // the failing body's linear velocity at the end
    bool sharesIsland = false;   // the failing body was in the island of the others when it failed
    bool nan = false;
    int stopped = 0;  // Warnings that a body was stopped
    int replaced = 0; // Warnings that the solver or the integration replaced a velocity
    std::string stoppedText;
    hkUint32 failingUid = 0;
};

// What the solve reads of a motion besides its velocities; a way of failing changes these for one step.
struct SolvedMotionValues {
    hkVector4 inertiaAndMassInv;
    hkUint16 gravityFactor;
    hkReal linearDamping;
    hkReal angularDamping;

    explicit SolvedMotionValues(const hkpMotion& m)
        : inertiaAndMassInv(m.inertiaAndMassInv), gravityFactor(m.gravityFactor),
          linearDamping(m.motionState.linearDamping), angularDamping(m.motionState.angularDamping) {}
    void restore(hkpMotion& m) const {
        m.inertiaAndMassInv = inertiaAndMassInv;
        m.gravityFactor = gravityFactor;
        m.motionState.linearDamping = linearDamping;
        m.motionState.angularDamping = angularDamping;
    }
};

// What happens to the failing body before step FAILED_VELOCITY_AT; none: the scene without it, the reference.
using FailedVelocityCall = std::function<void(hkpRigidBody*)>;

const float FAILED_VELOCITY_NAN = std::numeric_limits<float>::quiet_NaN();
const float FAILED_VELOCITY_INFINITY = std::numeric_limits<float>::infinity();

} // namespace

// The suites below split the runs (each a few hundred steps of 81 bodies) so that none takes long on a slow machine.
class SlidingPairsWithAFailureContext : public PhysicsTestContext {
protected:
    // threads 0: the single-threaded step; otherwise the job-stepped world on the calling thread and threads - 1
    // workers.
    // forOneStep: what fail changed is put back after the step it fails in.
    // oneStream: a joint whose record says it is not of the normal type holds the last body in place, so the jobs
    // solve the island as one stream (the single-threaded step does not look at the type).
    FailedVelocityRun run(int threads, FailedBodyPlace place, const FailedVelocityCall& fail, bool forOneStep = false,
                          bool oneStream = false) {
        PhysicsScene d = failedVelocityPairs();
        const int failing = fail ? addFailedBody(d, place) : -1;
        OneIslandSceneRun island(d, m_pool, threads);
        PhysicsSceneWorld& s = island.scene;
        if (oneStream) {
            hkpRigidBody* held = s.bodies[FAILED_VELOCITY_PAIRS * 2];
            auto* data = new hkpBallAndSocketConstraintData();
            data->setInWorldSpace(held->getTransform(), hkTransform::getIdentity(), held->getTransform().getTranslation());
            auto* instance = new hkpConstraintInstance(held, nullptr, data, hkpConstraintInstance::PRIORITY_PSI);
            data->removeReference();
            s.world->addConstraint(instance);
            instance->internal->isNormalType = 0;
            instance->removeReference();
        }
        FailedVelocityRun r;
        m_error.reports.clear();
        for (int k = 0; k < FAILED_VELOCITY_STEPS; ++k) {
            const SolvedMotionValues kept(*(fail ? s.bodies[failing] : s.bodies[1])->getMotion());
            if (k == FAILED_VELOCITY_AT && fail) {
                fail(s.bodies[failing]);
                r.failingUid = s.bodies[failing]->getUid();
                r.sharesIsland = s.bodies[failing]->getSimulationIsland() == s.bodies[1]->getSimulationIsland();
            }
            EXPECT_TRUE(island.step());
            if (k == FAILED_VELOCITY_AT && fail) {
                r.stoppedVelocity = s.bodies[failing]->getLinearVelocity();
                if (forOneStep)
                    kept.restore(*s.bodies[failing]->getMotion());
            }
        }
        for (const RecordingError::Report& report : m_error.reports) {
            if (report.id == hkUint32(HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING)) {
                ++r.stopped;
                r.stoppedText = report.text;
            }
            r.replaced += report.id == hkUint32(HK_SOLVER_VELOCITY_REPLACED_WARNING) ||
                          report.id == hkUint32(HK_INTEGRATION_VELOCITY_REPLACED_WARNING);
        }
        for (int i = 0; i < int(s.bodies.size()); ++i)
            if (i != failing)
                r.poses.push_back(poseOf(s.bodies[i]));
        if (failing >= 0)
            r.finalVelocity = s.bodies[failing]->getLinearVelocity();
        r.nan = physicsSceneHasNan(s);
        r.hash = s.hash();
        return r;
    }
};

class SlidingPairsWithAFailedVelocityTest : public SlidingPairsWithAFailureContext {};

// A velocity component that fails, on its own: each is caught before the solver meets it.
struct FailedVelocityCase {
    const char* what;
    FailedVelocityCall fail;
};

const FailedVelocityCase FAILED_VELOCITY_CASES[] = {
    {"NaN linear velocity", [](hkpRigidBody* b) { b->setLinearVelocity(hkVector4(FAILED_VELOCITY_NAN, 0.0f, 0.0f)); }},
    {"NaN angular velocity",
     [](hkpRigidBody* b) { b->setAngularVelocity(hkVector4(0.0f, 0.0f, FAILED_VELOCITY_NAN)); }},
    {"infinite linear velocity",
     [](hkpRigidBody* b) { b->setLinearVelocity(hkVector4(0.0f, -FAILED_VELOCITY_INFINITY, 0.0f)); }},
    {"NaN linear impulse", [](hkpRigidBody* b) { b->applyLinearImpulse(hkVector4(0.0f, FAILED_VELOCITY_NAN, 0.0f)); }},
    {"NaN velocity set on the motion",
     [](hkpRigidBody* b) {
         b->getMotion()->setLinearVelocity(hkVector4(FAILED_VELOCITY_NAN, FAILED_VELOCITY_NAN, 0.0f));
     }},
};

TEST_F(SlidingPairsWithAFailedVelocityTest, EveryThreadCountEndsAsTheSingleThreadedStep) {
    for (const FailedVelocityCase& c : FAILED_VELOCITY_CASES) {
        SCOPED_TRACE(c.what);
        const FailedVelocityRun single = run(0, FailedBodyPlace::InAPair, c.fail);
        EXPECT_FALSE(single.nan);
        for (const int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const FailedVelocityRun jobs = run(threads, FailedBodyPlace::InAPair, c.fail);
            EXPECT_EQ(single.hash, jobs.hash);
            EXPECT_FALSE(jobs.nan);
        }
    }
}

// The failing body meets no other. The reference is the same scene with that body stopped by hand instead: the
// others must end exactly as there (taking the body out of the scene would reorder their contacts), and the failing
// body must be stopped, then move on from rest as gravity takes it.
TEST_F(SlidingPairsWithAFailedVelocityTest, OnlyTheFailingBodyIsStopped) {
    const FailedVelocityCall stopByHand = [](hkpRigidBody* b) {
        b->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
        b->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    };
    const hkReal fallInOneStep = 98.0f / 240.0f; // (m/s)
    for (const FailedBodyPlace place : {FailedBodyPlace::AloneOnTheSlope, FailedBodyPlace::AloneInTheAir}) {
        const bool inTheAir = place == FailedBodyPlace::AloneInTheAir;
        const FailedVelocityRun reference = run(0, place, stopByHand);
        ASSERT_EQ(0, reference.stopped);
        if (inTheAir) {
            // Released from rest, it falls at the rate gravity gives (two-sided: no gain, no loss).
            EXPECT_NEAR(-fallInOneStep, reference.stoppedVelocity(1), 1e-3f * fallInOneStep);
            const hkReal steps = FAILED_VELOCITY_STEPS - FAILED_VELOCITY_AT;
            EXPECT_NEAR(-steps * fallInOneStep, reference.finalVelocity(1), 1e-3f * steps * fallInOneStep);
        }
        for (const FailedVelocityCase& c : FAILED_VELOCITY_CASES) {
            for (const int threads : {0, 1, 4}) {
                SCOPED_TRACE(testing::Message()
                             << c.what << (inTheAir ? ", in the air, " : ", on the slope, ") << threads << " threads");
                const FailedVelocityRun r = run(threads, place, c.fail);
                ASSERT_TRUE(r.sharesIsland);
                ASSERT_EQ(reference.poses.size(), r.poses.size());
                for (std::size_t i = 0; i < r.poses.size(); ++i)
                    EXPECT_EQ(reference.poses[i], r.poses[i]) << "body " << i;
                EXPECT_EQ(reference.hash, r.hash);
                EXPECT_FALSE(r.nan);
                EXPECT_EQ(1, r.stopped);
                EXPECT_EQ(0, r.replaced);
                const std::string named = "Body " + std::to_string(r.failingUid) + " ";
                EXPECT_EQ(0u, r.stoppedText.find(named)) << r.stoppedText;
            }
        }
    }
}

// A value the solve reads fails for one step; the public setters refuse each of them, so they are forced into the
// motion. Inside the solve the failure reaches the body's velocity, and from there the fixed ground's record if
// anything lets it (0 times NaN is NaN).
const FailedVelocityCase FAILED_VALUE_CASES[] = {
    {"NaN inverse mass", [](hkpRigidBody* b) { b->getMotion()->inertiaAndMassInv(3) = FAILED_VELOCITY_NAN; }},
    {"NaN inverse inertia",
     [](hkpRigidBody* b) {
         b->getMotion()->inertiaAndMassInv.set(FAILED_VELOCITY_NAN, FAILED_VELOCITY_NAN, FAILED_VELOCITY_NAN,
                                               b->getMotion()->getMassInv());
     }},
    {"infinite inverse inertia about one axis",
     [](hkpRigidBody* b) { b->getMotion()->inertiaAndMassInv(1) = FAILED_VELOCITY_INFINITY; }},
    // The stored upper halves of a quiet NaN and of +infinity.
    {"NaN gravity factor", [](hkpRigidBody* b) { b->getMotion()->gravityFactor = 0x7FC0; }},
    {"infinite gravity factor", [](hkpRigidBody* b) { b->getMotion()->gravityFactor = 0x7F80; }},
    {"NaN linear damping",
     [](hkpRigidBody* b) { b->getMotion()->motionState.linearDamping = FAILED_VELOCITY_NAN; }},
    {"negative infinite angular damping",
     [](hkpRigidBody* b) { b->getMotion()->motionState.angularDamping = -FAILED_VELOCITY_INFINITY; }},
};

class SlidingPairsWithAFailedSolveValueTest : public SlidingPairsWithAFailureContext {};

TEST_F(SlidingPairsWithAFailedSolveValueTest, AValueFailingInsideTheSolveEndsAlikeOnEveryThreadCount) {
    for (const FailedVelocityCase& c : FAILED_VALUE_CASES) {
        SCOPED_TRACE(c.what);
        const FailedVelocityRun single = run(0, FailedBodyPlace::InAPair, c.fail, true);
        EXPECT_FALSE(single.nan);
        for (const int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const FailedVelocityRun jobs = run(threads, FailedBodyPlace::InAPair, c.fail, true);
            EXPECT_EQ(single.hash, jobs.hash);
            EXPECT_FALSE(jobs.nan);
        }
    }
}

// The failing body meets only the ground: every other body ends as in the scene where it is stopped by hand. The
// body's own failed velocity is replaced in the solve, with a Warning each solver step it fails in, and it moves on
// with finite values.
TEST_F(SlidingPairsWithAFailedSolveValueTest, AValueFailingInsideTheSolveReachesNoOtherBody) {
    const FailedVelocityCall stopByHand = [](hkpRigidBody* b) {
        b->setLinearVelocity(hkVector4(0.0f, 0.0f, 0.0f));
        b->setAngularVelocity(hkVector4(0.0f, 0.0f, 0.0f));
    };
    const FailedVelocityRun reference = run(0, FailedBodyPlace::AloneOnTheSlope, stopByHand);
    for (const FailedVelocityCase& c : FAILED_VALUE_CASES) {
        for (const int threads : {0, 1, 4}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << threads << " threads");
            const FailedVelocityRun r = run(threads, FailedBodyPlace::AloneOnTheSlope, c.fail, true);
            ASSERT_TRUE(r.sharesIsland);
            ASSERT_EQ(reference.poses.size(), r.poses.size());
            for (std::size_t i = 0; i < r.poses.size(); ++i)
                EXPECT_EQ(reference.poses[i], r.poses[i]) << "body " << i;
            EXPECT_FALSE(r.nan);
            EXPECT_TRUE(r.stoppedVelocity.isOk3());
            EXPECT_LE(1, r.replaced);
            EXPECT_GE(4, r.replaced) << "at most one per solver step";
        }
    }
}

// The jobs solve an island holding a constraint of another type as one stream, in one job: a velocity or a value
// that fails there must end as the single-threaded step ends, on every thread count.
enum class FailureTable { Velocities, SolveValues };

class SlidingPairsFailingInTheOneStreamSolveTest : public SlidingPairsWithAFailureContext,
                                                   public testing::WithParamInterface<FailureTable> {};

TEST_P(SlidingPairsFailingInTheOneStreamSolveTest, EndsAlikeOnEveryThreadCount) {
    using Cases = std::span<const FailedVelocityCase>;
    const Cases cases =
        GetParam() == FailureTable::Velocities ? Cases(FAILED_VELOCITY_CASES) : Cases(FAILED_VALUE_CASES);
    for (const FailedVelocityCase& c : cases) {
        SCOPED_TRACE(c.what);
        const FailedVelocityRun single = run(0, FailedBodyPlace::InAPair, c.fail, true, true);
        EXPECT_FALSE(single.nan);
        for (const int threads : {1, 2, 4, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const FailedVelocityRun jobs = run(threads, FailedBodyPlace::InAPair, c.fail, true, true);
            EXPECT_EQ(single.hash, jobs.hash);
            EXPECT_FALSE(jobs.nan);
            EXPECT_EQ(single.stopped, jobs.stopped);
        }
    }
}

// One case of CTest each.
INSTANTIATE_TEST_SUITE_P(Velocities, SlidingPairsFailingInTheOneStreamSolveTest,
                         testing::Values(FailureTable::Velocities));
INSTANTIATE_TEST_SUITE_P(SolveValues, SlidingPairsFailingInTheOneStreamSolveTest,
                         testing::Values(FailureTable::SolveValues));
