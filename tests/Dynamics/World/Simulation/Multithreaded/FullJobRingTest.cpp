// Jobs that other jobs lead to go into the job queue's rings while the step runs: accumulator parts, the follow-ups
// of a finished job, island splits, broad-phase jobs. When a ring is full and cannot grow, no such job may be lost:
// the thread that queues it does the work itself, and every island is still stepped, with the bits of a step whose
// ring grew.
#include "Collide/BroadPhase/hkpBroadPhase.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "scenes/JointScenes.h"
#include "support/DynamicsJobStep.h"
#include "support/JobRingsThatCannotGrow.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <bit>
#include <memory>
#include <set>
#include <vector>

namespace {

// Long enough for the bodies to leave their broad-phase boxes.
constexpr hkReal FULL_RING_STEP = 0.1f; // (s)
constexpr int QUEUE_MEMORY_ID = 0x6A0B0005;

// Rows of chains side by side, each an island, that fill a new ring's 128 records with one kind of job. The ring
// refuses to grow on the stepping thread only, so with workers other threads may take the jobs first.
struct FullRingCase {
    const char* jobsThatFindTheRingFull;
    int chains;
    int links;
};
const FullRingCase FULL_RING_CASES[] = {
    // 129 links: two accumulator parts an island, 130 parts.
    {"accumulator parts", 65, HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1},
    {"Jacobian, solver-pass and export jobs that follow a finished job", 70, HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1},
    {"island splits queued beside the solve", 120, HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1},
    // Islands this small are solved inside their integrate job, which then queues their broad phase.
    {"broad-phase jobs", 300, 2},
};

std::vector<hkUint32> fullRingStateBits(const JointSceneInWorld& scene) {
    std::vector<hkUint32> bits;
    for (const hkpRigidBody* body : scene.bodies) {
        const hkTransform& t = body->getTransform();
        for (const hkVector4* v :
             {&t.getTranslation(), &t.getRotation().getColumn(0), &t.getRotation().getColumn(1),
              &t.getRotation().getColumn(2), &body->getLinearVelocity(), &body->getAngularVelocity()})
            for (int i = 0; i < 3; ++i)
                bits.push_back(std::bit_cast<hkUint32>((*v)(i)));
    }
    return bits;
}

// The boxes the broad phase holds: an island whose broad-phase job never ran keeps the boxes of the step before.
std::vector<hkUint32> fullRingBroadPhaseBits(const JointSceneInWorld& scene) {
    hkArray<hkAabb> boxes;
    scene.world->broadPhase->getAllAabbs(boxes);
    std::vector<hkUint32> bits;
    for (const hkAabb& box : boxes)
        for (int i = 0; i < 3; ++i) {
            bits.push_back(std::bit_cast<hkUint32>(box.min(i)));
            bits.push_back(std::bit_cast<hkUint32>(box.max(i)));
        }
    return bits;
}

class FullJobRingTest : public PhysicsTestContext {};

TEST_F(FullJobRingTest, EveryIslandIsSteppedWithTheBitsOfAGrownRing) {
    for (const FullRingCase& c : FULL_RING_CASES) {
        SCOPED_TRACE(c.jobsThatFindTheRingFull);
        m_error.reports.clear();
        const JointSceneDescription description = jointSceneChains(JointSceneKind::BALL_AND_SOCKET, c.chains, c.links);
        std::vector<hkUint32> grown;
        std::vector<hkUint32> grownBoxes;
        int grownIslands = 0;
        {
            JointSceneInWorld scene(description);
            DynamicsJobStep(scene.world).run(FULL_RING_STEP);
            grown = fullRingStateBits(scene);
            grownBoxes = fullRingBroadPhaseBits(scene);
            grownIslands = scene.world->activeSimulationIslands.getSize();
        }
        // The pool may say it serves the islands' solver buffers from the system: that is no fault of the ring.
        std::set<hkUint32> grownReports;
        for (const RecordingError::Report& r : m_error.reports)
            grownReports.insert(r.id);

        for (const int workers : {0, 1, 3}) {
            SCOPED_TRACE(workers);
            m_error.reports.clear();
            JointSceneInWorld scene(description);
            {
                JobRingsThatCannotGrow rings(hkpIntegrateJobRecordsToReserve(scene.world->activeSimulationIslands));
                DynamicsJobStep step(scene.world);
                std::unique_ptr<WorkerThreadPool> pool;
                if (workers > 0)
                    pool = std::make_unique<WorkerThreadPool>(m_pool, workers);
                step.run(FULL_RING_STEP, pool.get());
                ASSERT_GT(rings.refusals(), 0) << "the rings grew: the case shows nothing";
            }
            int ringReports = 0;
            for (const RecordingError::Report& r : m_error.reports) {
                ringReports += r.id == hkUint32(QUEUE_MEMORY_ID) ? 1 : 0;
                EXPECT_TRUE(r.id == hkUint32(QUEUE_MEMORY_ID) || grownReports.count(r.id) > 0) << r.text;
            }
            EXPECT_GT(ringReports, 0);

            int unmoved = 0;
            for (size_t i = 0; i < scene.bodies.size(); ++i)
                unmoved += std::bit_cast<hkUint32>(scene.bodies[i]->getTransform().getTranslation()(1)) ==
                                   std::bit_cast<hkUint32>(description.bodies[i].position(1))
                               ? 1
                               : 0;
            EXPECT_EQ(0, unmoved) << "bodies left where they started";
            EXPECT_TRUE(fullRingStateBits(scene) == grown);
            EXPECT_TRUE(fullRingBroadPhaseBits(scene) == grownBoxes) << "a broad-phase job was lost";
            // The islands a split makes join the active ones in their broad phase.
            EXPECT_EQ(grownIslands, scene.world->activeSimulationIslands.getSize());
        }
    }
    m_error.reports.clear();
}

} // namespace
