// The accumulator parts of a large island go into the job queue's ring as records of their own, and on one thread
// every island's parts are queued before the first runs. When the ring is full and cannot grow, the thread that
// queues a part does its work itself: every island is still stepped, with the bits of a step whose ring grew.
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

constexpr hkReal FULL_RING_STEP = 1.0f / 60.0f; // (s)
constexpr int QUEUE_MEMORY_ID = 0x6A0B0005;

// 65 chains of 129 links: two accumulator parts each, 130 in all, more than a new ring's 128 records.
JointSceneDescription fullRingChains() {
    return jointSceneChains(JointSceneKind::BALL_AND_SOCKET, 65, HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1);
}

std::vector<hkUint32> fullRingStateBits(const JointSceneInWorld& scene) {
    std::vector<hkUint32> bits;
    for (const hkpRigidBody* body : scene.bodies) {
        const hkTransform& t = body->getTransform();
        for (const hkVector4* v : {&t.getTranslation(), &t.getRotation().getColumn(0), &t.getRotation().getColumn(1),
                                   &t.getRotation().getColumn(2), &body->getLinearVelocity(),
                                   &body->getAngularVelocity()})
            for (int i = 0; i < 3; ++i)
                bits.push_back(std::bit_cast<hkUint32>((*v)(i)));
    }
    return bits;
}

class FullJobRingTest : public PhysicsTestContext {};

TEST_F(FullJobRingTest, EveryIslandIsSteppedWithTheBitsOfAGrownRing) {
    const JointSceneDescription description = fullRingChains();
    std::vector<hkUint32> grown;
    {
        JointSceneInWorld scene(description);
        DynamicsJobStep(scene.world).run(FULL_RING_STEP);
        grown = fullRingStateBits(scene);
    }
    // The pool may say it serves the islands' solver buffers from the system: that is no fault of the ring.
    std::set<hkUint32> grownReports;
    for (const RecordingError::Report& r : m_error.reports)
        grownReports.insert(r.id);

    for (const int workers : {0, 3}) {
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
    }
    m_error.reports.clear();
}

} // namespace
