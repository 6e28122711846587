// Spheres and capsules dropped on a box floor and on a flat triangle mesh: once landed they must stand still with
// deactivation off (no creep, no rolling away), and a capsule lying on its side must keep the same contact points
// for as long as it lies there.
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "scenes/PhysicsSceneWorld.h"
#include "support/PhysicsTestContext.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int ROUND_STEPS_PER_SECOND = 240;
constexpr int ROUND_STEPS_PER_FRAME = 4;

// The ids a body holds against the floor, sorted, so that two moments compare as sets.
std::vector<hkContactPointId> roundFloorIds(const PhysicsSceneWorld& s, std::size_t body) {
    std::vector<hkContactPointId> ids;
    auto* mgr = static_cast<hkpDynamicsContactMgr*>(s.bodies[body]->findContactMgrTo(s.bodies[0]));
    if (!mgr)
        return ids;
    hkArray<hkContactPointId> held;
    mgr->getAllContactPointIds(held);
    ids.assign(held.begin(), held.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

class RoundBodiesSceneTest : public PhysicsTestContext, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override {
        scene.reset();
        PhysicsTestContext::TearDown();
    }
    std::unique_ptr<PhysicsSceneWorld> scene;
};

TEST_P(RoundBodiesSceneTest, LandedBodiesStandStillAndCapsulesKeepTheirPoints) {
    const bool onStrip = GetParam();
    PhysicsScene d = PhysicsScenes::roundBodies(onStrip);
    d.world.enableDeactivation = false;
    scene = std::make_unique<PhysicsSceneWorld>(d);
    PhysicsSceneWorld& s = *scene;
    ASSERT_TRUE(s.step(2 * ROUND_STEPS_PER_SECOND));
    ASSERT_FALSE(physicsSceneHasNan(s));

    std::vector<hkVector4> at2;
    std::vector<std::vector<hkContactPointId>> capsuleIds(s.bodies.size());
    for (std::size_t i = 0; i < s.bodies.size(); ++i) {
        at2.push_back(s.bodies[i]->getMotion()->getCenterOfMassInWorld());
        if (i == 0 || d.bodies[i].shape != PhysicsSceneBody::Shape::Capsule)
            continue;
        capsuleIds[i] = roundFloorIds(s, i);
        // On the box floor the pair's manifold holds both ends; on the mesh each triangle under the capsule holds
        // at most its two end points, so a capsule over a diagonal may hold more.
        if (onStrip)
            EXPECT_GE(capsuleIds[i].size(), 2u) << "body " << i;
        else
            EXPECT_EQ(capsuleIds[i].size(), 2u) << "body " << i;
    }

    hkReal move = 0.0f;
    for (int frame = 1; frame <= 10 * ROUND_STEPS_PER_SECOND / ROUND_STEPS_PER_FRAME; ++frame) {
        ASSERT_TRUE(s.step(ROUND_STEPS_PER_FRAME));
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            const hkVector4& c = s.bodies[i]->getMotion()->getCenterOfMassInWorld();
            for (int k = 0; k < 3; ++k) {
                const hkReal m = std::fabs(c(k) - at2[i](k));
                // Written so that a NaN raises the figure instead of passing unseen.
                if (!(m <= move))
                    move = m;
            }
        }
        if (frame % 30 != 0)
            continue;
        for (std::size_t i = 1; i < s.bodies.size(); ++i) {
            if (!capsuleIds[i].empty()) {
                ASSERT_EQ(capsuleIds[i], roundFloorIds(s, i)) << "body " << i << " frame " << frame;
            }
        }
    }
    EXPECT_FALSE(physicsSceneHasNan(s));
    EXPECT_LE(move, 0.005f);
    // Still awake: a sleeping island would show no drift whatever the agents report.
    EXPECT_GT(s.world->getActiveSimulationIslands().getSize(), 0);
}

INSTANTIATE_TEST_SUITE_P(Floors, RoundBodiesSceneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "OnAStripMesh" : "OnABoxFloor";
                         });

} // namespace
