#pragma once
// Pair agents run directly: full registration on a null-agent dispatcher, bodies placed by hand, a recording contact
// manager and an output of our own. Used by the sphere and capsule agent suites.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/PrimitiveContactCheck.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <memory>
#include <vector>

class PrimitiveAllPointsCollector : public hkpCdPointCollector {
public:
    void addCdPoint(const hkpCdPoint& point) override { points.push_back(point.contact); }
    std::vector<hkContactPoint> points;
};

class PrimitiveAgentFixture : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;
        output = std::make_unique<hkpProcessCollisionOutput>(&island);
    }
    void TearDown() override {
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    // Places a body: translation and, optionally, a rotation.
    static void place(MotionBody& body, const hkVector4& position, const hkQuaternion* rotation = nullptr) {
        hkQuaternion q;
        if (rotation)
            q = *rotation;
        else
            q.setIdentity();
        body.motion.transform.getRotation().set(q);
        body.motion.transform.getTranslation() = position;
    }

    // One step of the agent: the points it wrote this step.
    std::vector<hkContactPoint> step(hkpCollisionAgent* agent, MotionBody& a, MotionBody& b) {
        output->reset();
        agent->processCollision(a.collidable, b.collidable, input, *output);
        std::vector<hkContactPoint> points;
        for (int i = 0; i < output->getNumContactPoints(); i++)
            points.push_back(output->contactPoints[i].contact);
        return points;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    IslandDouble island;
    RecordingContactMgr contactMgr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
};
