// Bodies of many islands start a step with a NaN velocity at once, so their islands' jobs stop and report them on
// several threads together: each is stopped, and reported once, whichever thread solved its island.
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "scenes/PhysicsSceneWorld.h"
#include "scenes/PhysicsScenes.h"
#include "support/PhysicsTestContext.h"
#include "support/WorkerThreadPool.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>

class FailedBodiesOnSeveralThreadsTest : public PhysicsTestContext {};

TEST_F(FailedBodiesOnSeveralThreadsTest, EachStoppedBodyIsReportedOnce) {
    PhysicsSceneWorld scene(PhysicsScenes::smallPiles(), nullptr, PhysicsSceneWorldKind::Multithreaded);
    hkJobQueue queue(hkJobQueue::Cinfo{});
    hkpWorld::registerWithJobQueue(&queue);
    WorkerThreadPool pool(m_pool, 3);
    // The piles settle into islands first (the world joins small ones), enough of them to keep four threads busy.
    for (int s = 0; s < 8; ++s)
        scene.world->stepMultithreaded(&queue, &pool, scene.stepLength);
    ASSERT_GE(scene.world->activeSimulationIslands.getSize(), 8);

    m_error.reports.clear();
    std::map<hkUint32, int> reportsOf; // by the failing body's uid
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int p = 0; p < PhysicsScenes::SMALL_PILES; ++p) {
        hkpRigidBody* body = scene.bodies[size_t(1 + p * PhysicsScenes::SMALL_PILE_BOXES)];
        body->setLinearVelocity(hkVector4(nan, 0.0f, 0.0f));
        reportsOf[body->getUid()] = 0;
    }
    scene.world->stepMultithreaded(&queue, &pool, scene.stepLength);

    int others = 0; // reports that name no failing body, or are of another kind
    for (const RecordingError::Report& r : m_error.reports) {
        bool named = false;
        for (auto& [uid, count] : reportsOf)
            if (r.id == hkUint32(HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING) &&
                r.text.starts_with("Body " + std::to_string(uid) + " ")) {
                ++count;
                named = true;
            }
        others += named ? 0 : 1;
    }
    EXPECT_EQ(0, others);
    for (const auto& [uid, count] : reportsOf)
        EXPECT_EQ(1, count) << "body " << uid;
    for (int p = 0; p < PhysicsScenes::SMALL_PILES; ++p) {
        const hkVector4& v = scene.bodies[size_t(1 + p * PhysicsScenes::SMALL_PILE_BOXES)]->getLinearVelocity();
        EXPECT_TRUE(std::isfinite(v(0)) && std::isfinite(v(1)) && std::isfinite(v(2))) << "pile " << p;
    }
}
