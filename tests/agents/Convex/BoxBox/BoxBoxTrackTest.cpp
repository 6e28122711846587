// Box pairs inside an island's agent track, through the real registrations: a discrete track runs the box stream
// agent, whose manifold holds the resting polygon and gives every point back when the pair leaves.
#include "scenes/RoadAgentScene.h"
#include "support/BaseTestContext.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"

#include <memory>

namespace {

class BoxBoxTrackTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        scene = std::make_unique<RoadAgentScene>(MoppTestMesh::strip(2));
        cube = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
        floor = new hkpBoxShape(hkVector4(2.0f, 0.5f, 2.0f), 0.0f);
    }
    void TearDown() override {
        scene.reset();
        cube->removeReference();
        floor->removeReference();
        BaseTestContext::TearDown();
    }

    std::unique_ptr<RoadAgentScene> scene;
    hkpBoxShape* cube = nullptr;
    hkpBoxShape* floor = nullptr;
    RecordingContactMgr contactMgr;
};

TEST_F(BoxBoxTrackTest, ADiscreteTrackRunsTheBoxStreamAgent) {
    MotionBody& box = scene->addBody(cube, hkVector4(0.0f, 1.0f, 0.0f));
    MotionBody& ground = scene->addBody(floor, hkVector4(0.0f, 0.0f, 0.0f));
    const int type = scene->dispatcher->agent3Types[HK_SHAPE_BOX][HK_SHAPE_BOX];
    ASSERT_EQ(scene->dispatcher->agent3Funcs[type].processFunc, &hkBoxBoxAgent3::process);
    // Predictive tracks keep the predictive GSK agent for boxes: the box agent predicts nothing.
    EXPECT_NE(scene->dispatcher->agent3TypesPredictive[HK_SHAPE_BOX][HK_SHAPE_BOX], type);
    hkpAgentNnEntry* entry =
        hkpAgentNnMachineCreateAgent(scene->island.track, &box.collidable, &box.collidable, &ground.collidable,
                                     &ground.collidable, 0, type, scene->input, &contactMgr);
    ASSERT_NE(entry, nullptr);
    for (int n = 0; n < 5; n++) {
        ASSERT_EQ(scene->step(entry), 4) << n;
        EXPECT_EQ(entry->numContactPoints, 4) << n;
    }
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 4);
    for (int k = 0; k < 4; k++) {
        const hkContactPoint& p = scene->output.contactPoints[k].contact;
        EXPECT_NEAR(p.getDistance(), 0.0f, 1e-6f);
        EXPECT_NEAR(p.getNormal()(1), 1.0f, 1e-6f);
    }
    hkpAgentNnMachineDestroyAgent(scene->island.track, entry, scene->dispatcher, scene->island);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 4);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

} // namespace
