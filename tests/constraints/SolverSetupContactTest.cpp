// An island's solve with a contact between a moving box and the fixed body: the buffer, and breached contact rows
// that the stream holds behind the set-up's jump.
#include "Contact/ContactMgrTestContext.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpSolverSetup.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "support/JacobianStreamBuilder.h"
#include "support/SolverStreamEnd.h"

#include <cstring>
#include <vector>

struct SolverSetupBreachListener : hkpContactImpulseLimitBreachedListener {
    void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo* breaches,
                                             int count) override {
        for (int i = 0; i < count; ++i)
            exported += breaches[i].source == hkpImpulseLimitBreachedElem::SOURCE_SOLVER_EXPORT &&
                        breaches[i].kind == hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT;
    }
    int exported = 0;
};

class SolverSetupContactTest : public ContactMgrTestContext {
protected:
    void SetUp() override {
        ContactMgrTestContext::SetUp();
        // Points are seeded, never bounced before the solve.
        world->solverInfo.restingVelocity = 1000.0f;
        world->addContactImpulseLimitBreachedListener(&breaches);
        bodyA->setLinearVelocity(hkVector4(0.0f, -2.0f, 0.0f));
    }
    void TearDown() override {
        m_threadMemory->setStackArea(nullptr, 0);
        world->removeContactImpulseLimitBreachedListener(&breaches);
        if (joint) {
            world->removeConstraint(joint);
            joint->removeReference();
        }
        if (jointData)
            jointData->removeReference();
        ContactMgrTestContext::TearDown();
    }
    // Solves A's island in a stack area of the given size, filled with 0xCD first; returns where its free part began.
    hkUint8* solve(int stackBytes) {
        m_area.assign(std::size_t(stackBytes) / sizeof(hkVector4), hkVector4(0.0f, 0.0f, 0.0f));
        std::memset(m_area.data(), 0xCD, m_area.size() * sizeof(hkVector4));
        m_threadMemory->setStackArea(m_area.data(), int(m_area.size() * sizeof(hkVector4)));
        auto* start = reinterpret_cast<hkUint8*>(m_threadMemory->getStack().m_current);
        const hkReal dt = 1.0f / 240.0f;
        const hkpSolverInfo info = makeTestSolverInfo(4, 4, dt);
        const hkpStepInfo step{0.0f, dt, dt, 1.0f / dt};
        hkpSolverStepInput input{};
        input.set(info, step);
        hkpSolveConstrainedIsland(step, info, input, island, island->entities.begin(), island->entities.getSize());
        return start;
    }

    SolverSetupBreachListener breaches;
    hkpPrismaticConstraintData* jointData = nullptr;
    hkpConstraintInstance* joint = nullptr;
    std::vector<hkVector4> m_area;
};

// Record 0 is the fixed world, record 1 the box; the header names both and the stream ends with a zero word.
TEST_F(SolverSetupContactTest, OneBodyOneContact) {
    ASSERT_NE(HK_INVALID_CONTACT_POINT, addPoint(0.0f));
    ASSERT_EQ(1, island->entities.getSize());
    hkUint8* buffer = solve(64 * 1024);
    const auto* records = reinterpret_cast<const hkpVelocityAccumulator*>(buffer);
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED, records[0].type);
    EXPECT_EQ(0.0f, records[0].invMasses.lengthSquared4());
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC, records[1].type);
    EXPECT_EQ(0.5f, records[1].invMasses(3)) << "the box's 2 kg";
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_END, buffer[2 * 128]);

    const hkUint8* stream = buffer + 2 * 128 + 16;
    hkUint16 bodyIndices[2];
    std::memcpy(bodyIndices, stream + 4, sizeof(bodyIndices));
    EXPECT_EQ(1, bodyIndices[0]);
    EXPECT_EQ(0, bodyIndices[1]);
    // The end word is the first record start after which the stream's room is untouched.
    const int schemas = island->constraintInfo.sizeOfSchemas;
    const int end = findSolverStreamEnd(stream, schemas);
    EXPECT_GT(end, 16) << "the stream ends with a zero word";
    EXPECT_GT(bodyA->getMotion()->linearVelocity(1), -2.0f) << "the contact pushed the box";
}

// A constraint solved last comes after the contacts even when its body is walked before theirs.
TEST_F(SolverSetupContactTest, LateConstraintFollowsTheContacts) {
    // Two jointed bodies form the larger island, which keeps its order when the box's island joins it.
    hkpRigidBody* other = addBox(hkpMotion::MOTION_BOX_INERTIA, hkVector4(3.0f, 50.0f, 0.0f, 0.0f));
    hkpRigidBody* third = addBox(hkpMotion::MOTION_BOX_INERTIA, hkVector4(6.0f, 50.0f, 0.0f, 0.0f));
    auto* pairData = new hkpPrismaticConstraintData();
    pairData->setInWorldSpace(other->getTransform(), third->getTransform(), other->getTransform().getTranslation(),
                              hkVector4(0.0f, 1.0f, 0.0f));
    auto* pair = new hkpConstraintInstance(other, third, pairData, hkpConstraintInstance::PRIORITY_PSI);
    world->addConstraint(pair);
    ASSERT_NE(HK_INVALID_CONTACT_POINT, addPoint(0.0f));
    jointData = new hkpPrismaticConstraintData();
    jointData->setInWorldSpace(other->getTransform(), bodyA->getTransform(), other->getTransform().getTranslation(),
                               hkVector4(0.0f, 1.0f, 0.0f));
    joint = new hkpConstraintInstance(other, bodyA, jointData, hkpConstraintInstance::PRIORITY_TOI_HIGHER);
    world->addConstraint(joint);
    island = bodyA->getSimulationIsland();
    ASSERT_EQ(island, other->getSimulationIsland());
    ASSERT_EQ(other, island->entities[0]) << "the late joint's record is walked first";
    solve(64 * 1024);
    const std::size_t areaBytes = m_area.size() * sizeof(hkVector4);
    const int contactAt = findSolverTableEntry(m_area.data(), areaBytes, &mgr->constraint);
    const int jointAt = findSolverTableEntry(m_area.data(), areaBytes, joint);
    ASSERT_GE(contactAt, 0);
    EXPECT_GT(jointAt, contactAt);
    world->removeConstraint(pair);
    pair->removeReference();
    pairData->removeReference();
}

// A joint first, then a contact of 100 points whose impulse limit every solve reaches, with a stack area that ends
// the stream's first part inside the contact's room: each breached point reaches the listeners once.
TEST_F(SolverSetupContactTest, BreachedPointsAfterTheJumpAllReachTheListeners) {
    jointData = new hkpPrismaticConstraintData();
    jointData->setInWorldSpace(bodyA->getTransform(), world->fixedRigidBody->getTransform(),
                               bodyA->getTransform().getTranslation(), hkVector4(0.0f, 1.0f, 0.0f));
    joint = new hkpConstraintInstance(bodyA, nullptr, jointData, hkpConstraintInstance::PRIORITY_PSI);
    world->addConstraint(joint);
    constexpr int numPoints = 100;
    for (int i = 0; i < numPoints; ++i) {
        const hkContactPointId id = addPoint(-0.5f + 0.01f * hkReal(i));
        ASSERT_NE(HK_INVALID_CONTACT_POINT, id);
        mgr->getContactPointProperties(id)->material.maxImpulse = hkPackRealToUint8(0.01f);
    }
    const hkSmallArray<hkpConstraintInternal>& masters = bodyA->getConstraintMasters();
    ASSERT_EQ(2, masters.getSize());
    ASSERT_EQ(joint, masters[0].constraint) << "the joint's records come first";

    const hkpConstraintOwnerInfo& info = island->constraintInfo;
    const int records = 2 * 128 + 16;
    const int jointBytes = masters[0].sizeOfSchemas;
    const int firstBlock = records + info.maxSizeOfSchema + 16 + jointBytes / 2;
    solve((firstBlock + 16 + 15) & ~15);
    EXPECT_EQ(numPoints, breaches.exported);
}
