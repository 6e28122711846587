// An island's solve as the world hands it over: the buffer's records and stream, the order of the constraints in
// the stream, and a stack area too small for the whole buffer.
#include "constraints/Solver/hkpSolverSetup.h"

#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"
#include "support/JacobianStreamBuilder.h"
#include "support/SolverStreamEnd.h"
#include "support/WorldTestContext.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr hkReal setupDeltaTime = 1.0f / 240.0f;

int setupTablePosition(const std::vector<hkVector4>& area, const hkpConstraintInstance* c) {
    return findSolverTableEntry(area.data(), area.size() * sizeof(hkVector4), c);
}

// A kind built through a bridge (its build adds no rows) that asks for the set-up's callback and logs each call.
class SolverSetupCallbackData : public hkpConstraintData {
public:
    explicit SolverSetupCallbackData(std::vector<const hkpConstraintInstance*>* log) : m_log(log) {
        m_atoms.bridgeAtom.init(this);
    }
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_CUSTOM; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const override { infoOut = {}; }
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override {
        infoOut = {};
        infoOut.sizeOfSchemas = 16; // room for the header the dispatcher opens and takes back
        infoOut.atoms = &m_atoms.bridgeAtom;
        infoOut.sizeOfAllAtoms = sizeof(m_atoms);
    }
    bool wantsSetupCallback() const override { return true; }
    void setupCallback(const hkpSolverStepInput& input) override { m_log->push_back(input.constraintInstance); }

private:
    hkpBridgeAtoms m_atoms;
    std::vector<const hkpConstraintInstance*>* m_log;
};

} // namespace

class SolverSetupTest : public WorldTestContext {
protected:
    void TearDown() override {
        m_threadMemory->setStackArea(nullptr, 0);
        for (auto it = m_constraints.rbegin(); it != m_constraints.rend(); ++it) {
            if ((*it)->owner)
                (*it)->getEntityA()->getWorld()->removeConstraint(*it);
            (*it)->removeReference();
        }
        m_constraints.clear();
        for (hkpPrismaticConstraintData* d : m_data)
            d->removeReference();
        m_data.clear();
        WorldTestContext::TearDown();
    }

    // A moving body at x, sliding along z, in the world.
    hkpRigidBody* addBody(hkpWorld* world, hkReal x) {
        hkpRigidBody* body = makeBody(hkpMotion::MOTION_BOX_INERTIA);
        body->setPosition(hkVector4(x, 1.0f, 0.0f));
        body->setLinearVelocity(hkVector4(0.5f, -1.0f, 2.0f));
        world->addEntity(body);
        return body;
    }
    // A prismatic joint along y between a and b (null: the fixed body), its pivot at a.
    hkpConstraintInstance* join(hkpRigidBody* a, hkpRigidBody* b, hkpConstraintInstance::ConstraintPriority p) {
        auto* data = new hkpPrismaticConstraintData();
        hkpRigidBody* other = b ? b : a->getWorld()->fixedRigidBody;
        data->setInWorldSpace(a->getTransform(), other->getTransform(), a->getTransform().getTranslation(),
                              hkVector4(0.0f, 1.0f, 0.0f));
        m_data.push_back(data);
        m_constraints.push_back(new hkpConstraintInstance(a, b, data, p));
        a->getWorld()->addConstraint(m_constraints.back());
        return m_constraints.back();
    }
    // Solves the body's island with a stack area of the given size, every byte of it 0xCD beforehand; returns the
    // address where the area's free part started.
    hkUint8* solve(hkpRigidBody* body, int stackBytes) {
        m_area.assign(std::size_t(stackBytes) / sizeof(hkVector4), hkVector4(0.0f, 0.0f, 0.0f));
        std::memset(m_area.data(), 0xCD, m_area.size() * sizeof(hkVector4));
        m_threadMemory->setStackArea(m_area.data(), int(m_area.size() * sizeof(hkVector4)));
        auto* start = reinterpret_cast<hkUint8*>(m_threadMemory->getStack().m_current);
        const hkpSolverInfo info = makeTestSolverInfo(4, 4, setupDeltaTime);
        const hkpStepInfo step{1.0f, 1.0f + setupDeltaTime, setupDeltaTime, 1.0f / setupDeltaTime};
        hkpSolverStepInput input{};
        input.set(info, step);
        hkpSimulationIsland* island = body->getSimulationIsland();
        hkpSolveConstrainedIsland(step, info, input, island, island->entities.begin(), island->entities.getSize());
        EXPECT_EQ(reinterpret_cast<char*>(start), m_threadMemory->getStack().m_current) << "the area is given back";
        return start;
    }

    std::vector<hkpConstraintInstance*> m_constraints;
    std::vector<hkpPrismaticConstraintData*> m_data;
    std::vector<hkVector4> m_area;
};

// One body jointed to the world: record 0 is the fixed world, record 1 the body, the end slot follows, and the
// stream after the records ends with a zero word.
TEST_F(SolverSetupTest, OneBodyIslandBuffer) {
    hkpWorld* world = makeWorld();
    hkpRigidBody* body = addBody(world, 0.0f);
    join(body, nullptr, hkpConstraintInstance::PRIORITY_PSI);
    hkUint8* buffer = solve(body, 64 * 1024);

    const auto* records = reinterpret_cast<const hkpVelocityAccumulator*>(buffer);
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED, records[0].type);
    hkReal floats[28];
    std::memcpy(floats, buffer + offsetof(hkpVelocityAccumulator, linearVelocity), sizeof(floats));
    for (int i = 0; i < 28; ++i)
        EXPECT_EQ(0.0f, floats[i]) << "float " << i << " of record 0";
    EXPECT_EQ(0.0f, records[0].gravityFactor);
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC, records[1].type);
    EXPECT_EQ(1.0f, records[1].invMasses(3));
    EXPECT_EQ(hkpVelocityAccumulator::ACCUMULATOR_END, buffer[2 * 128]);
    EXPECT_EQ(128u, body->solverData);
    EXPECT_EQ(0u, world->fixedRigidBody->solverData);

    const hkUint8* stream = buffer + 2 * 128 + 16;
    hkUint16 bodyIndices[2];
    std::memcpy(bodyIndices, stream + 4, sizeof(bodyIndices));
    EXPECT_EQ(1, bodyIndices[0]) << "the header names the body";
    EXPECT_EQ(0, bodyIndices[1]) << "and the fixed world";
    // The island's figures bound the stream; past its zero end word nothing is written.
    const int schemas = body->getSimulationIsland()->constraintInfo.sizeOfSchemas;
    const int end = findSolverStreamEnd(stream, schemas);
    EXPECT_GT(end, 16) << "the stream ends with a zero word";
}

// Constraints that must be solved last follow every other constraint of the island, in body order, whatever the
// order of the bodies' own records.
TEST_F(SolverSetupTest, LateConstraintsFollowAllOthers) {
    using P = hkpConstraintInstance;
    hkpWorld* world = makeWorld();
    hkpRigidBody* b[3] = {addBody(world, 0.0f), addBody(world, 3.0f), addBody(world, 6.0f)};
    hkpConstraintInstance* late0 = join(b[0], nullptr, P::PRIORITY_TOI_HIGHER);
    hkpConstraintInstance* normal0 = join(b[0], b[1], P::PRIORITY_PSI);
    hkpConstraintInstance* normal1 = join(b[1], b[2], P::PRIORITY_PSI);
    hkpConstraintInstance* late2 = join(b[2], nullptr, P::PRIORITY_TOI_FORCED);
    hkpConstraintInstance* normal2 = join(b[2], nullptr, P::PRIORITY_TOI);
    ASSERT_EQ(b[0]->getSimulationIsland(), b[2]->getSimulationIsland());
    solve(b[0], 64 * 1024);

    const int lateFirst = setupTablePosition(m_area, late0);
    const int lateSecond = setupTablePosition(m_area, late2);
    ASSERT_GE(lateFirst, 0);
    ASSERT_GE(lateSecond, 0);
    for (hkpConstraintInstance* c : {normal0, normal1, normal2}) {
        const int at = setupTablePosition(m_area, c);
        ASSERT_GE(at, 0);
        EXPECT_LT(at, std::min(lateFirst, lateSecond));
    }
    // Island order decides between the late ones.
    const hkArray<hkpEntity*>& entities = b[0]->getSimulationIsland()->entities;
    int place[3] = {};
    for (int i = 0; i < entities.getSize(); ++i)
        for (int k = 0; k < 3; ++k)
            if (entities[i] == b[k])
                place[k] = i;
    EXPECT_EQ(place[0] < place[2], lateFirst < lateSecond);
}

// More late constraints than the list holds in place: the list grows and keeps every one, in body order.
TEST_F(SolverSetupTest, ManyLateConstraintsAllFollowTheOthersInBodyOrder) {
    using P = hkpConstraintInstance;
    constexpr int perBody = 150; // two bodies' worth passes the 256 kept in place
    hkpWorld* world = makeWorld();
    hkpRigidBody* b[3] = {addBody(world, 0.0f), addBody(world, 3.0f), addBody(world, 6.0f)};
    std::vector<hkpConstraintInstance*> late[2];
    for (int i = 0; i < perBody; ++i) {
        late[0].push_back(join(b[0], nullptr, P::PRIORITY_TOI_HIGHER));
        late[1].push_back(join(b[2], nullptr, P::PRIORITY_TOI_FORCED));
    }
    hkpConstraintInstance* normal[2] = {join(b[0], b[1], P::PRIORITY_PSI), join(b[1], b[2], P::PRIORITY_PSI)};
    ASSERT_EQ(b[0]->getSimulationIsland(), b[2]->getSimulationIsland());
    solve(b[0], 1 << 20);

    const hkArray<hkpEntity*>& entities = b[0]->getSimulationIsland()->entities;
    const int first = std::find(entities.begin(), entities.end(), b[0]) <
                              std::find(entities.begin(), entities.end(), b[2])
                          ? 0
                          : 1;
    int previous = std::max(setupTablePosition(m_area, normal[0]), setupTablePosition(m_area, normal[1]));
    ASSERT_GE(std::min(setupTablePosition(m_area, normal[0]), setupTablePosition(m_area, normal[1])), 0);
    for (const int k : {first, 1 - first})
        for (int i = 0; i < perBody; ++i) {
            SCOPED_TRACE(testing::Message() << k << " " << i);
            const int at = setupTablePosition(m_area, late[k][i]);
            ASSERT_GT(at, previous);
            previous = at;
        }
}

// Set-up callbacks run while the bodies' constraints are walked in island order, also for a constraint whose rows
// are built after all others: a late one on the island's first body is called before an ordinary one on its second.
TEST_F(SolverSetupTest, SetupCallbacksOfLateConstraintsRunInTheFirstPass) {
    using P = hkpConstraintInstance;
    hkpWorld* world = makeWorld();
    hkpRigidBody* a = addBody(world, 0.0f);
    hkpRigidBody* b = addBody(world, 3.0f);
    join(a, b, P::PRIORITY_PSI);
    const hkArray<hkpEntity*>& entities = a->getSimulationIsland()->entities;
    ASSERT_EQ(2, entities.getSize());
    std::vector<const hkpConstraintInstance*> log;
    hkpConstraintInstance* called[2];
    const P::ConstraintPriority priorities[2] = {P::PRIORITY_TOI_HIGHER, P::PRIORITY_PSI};
    for (int i = 0; i < 2; ++i) {
        auto* data = new SolverSetupCallbackData(&log);
        called[i] = new hkpConstraintInstance(entities[i], nullptr, data, priorities[i]);
        data->removeReference();
        m_constraints.push_back(called[i]);
        world->addConstraint(called[i]);
    }
    solve(a, 64 * 1024);
    EXPECT_EQ((std::vector<const hkpConstraintInstance*>{called[0], called[1]}), log);
}

// A stack area that holds the records and only part of the stream: the stream goes on in a second block through one
// jump, and the bodies come out bit for bit as with room for everything.
TEST_F(SolverSetupTest, SplitBufferSolvesAsOneBuffer) {
    constexpr int numBodies = 6;
    hkpRigidBody* bodies[2][numBodies];
    for (int w = 0; w < 2; ++w) {
        hkpWorld* world = makeWorld();
        for (int i = 0; i < numBodies; ++i)
            bodies[w][i] = addBody(world, 2.0f * hkReal(i));
        for (int i = 0; i < numBodies; ++i)
            join(bodies[w][i], i + 1 < numBodies ? bodies[w][i + 1] : nullptr, hkpConstraintInstance::PRIORITY_PSI);
    }
    solve(bodies[0][0], 64 * 1024);

    // Room for the records, a whole constraint and a jump, and half of the rest of the stream.
    const hkpSimulationIsland* island = bodies[1][0]->getSimulationIsland();
    ASSERT_EQ(numBodies, island->entities.getSize());
    const hkpConstraintOwnerInfo& info = island->constraintInfo;
    const int records = (numBodies + 1) * 128 + 16;
    const int firstBlock = records + info.maxSizeOfSchema + 16 + (info.sizeOfSchemas - info.maxSizeOfSchema) / 2;
    ASSERT_LT(firstBlock, records + info.sizeOfSchemas + 16) << "the stream does not fit";
    solve(bodies[1][0], (firstBlock + 16 + 15) & ~15);

    for (int i = 0; i < numBodies; ++i) {
        SCOPED_TRACE(i);
        const hkpMotion& whole = *bodies[0][i]->getMotion();
        const hkpMotion& split = *bodies[1][i]->getMotion();
        EXPECT_EQ(0, std::memcmp(&whole.linearVelocity, &split.linearVelocity, sizeof(hkVector4)));
        EXPECT_EQ(0, std::memcmp(&whole.angularVelocity, &split.angularVelocity, sizeof(hkVector4)));
        EXPECT_EQ(0, std::memcmp(&whole.motionState.transform, &split.motionState.transform, sizeof(hkTransform)));
    }
    EXPECT_NE(0.5f, bodies[1][0]->getMotion()->linearVelocity(0)) << "the joints acted";
}

// Every stack area from one vector up to more than the whole buffer: whichever way the buffer is placed (temporaries
// apart, the stream split by a jump, the stream all in the second block, everything in one heap frame), the bodies
// come out as with room for everything.
TEST_F(SolverSetupTest, EveryStackAreaSizeSolvesAsOneBuffer) {
    constexpr int numBodies = 6;
    auto build = [&](hkpRigidBody** bodies) {
        hkpWorld* world = makeWorld();
        for (int i = 0; i < numBodies; ++i)
            bodies[i] = addBody(world, 2.0f * hkReal(i));
        for (int i = 0; i < numBodies; ++i)
            join(bodies[i], i + 1 < numBodies ? bodies[i + 1] : nullptr, hkpConstraintInstance::PRIORITY_PSI);
    };
    hkpRigidBody* whole[numBodies];
    build(whole);
    const hkpConstraintOwnerInfo& info = whole[0]->getSimulationIsland()->constraintInfo;
    const int total = (numBodies + 1) * 128 + 16 + info.sizeOfSchemas + 16 + 4 * info.numSolverElemTemps + 8;
    solve(whole[0], 64 * 1024);
    for (int bytes = 16; bytes <= total + 64; bytes += 16) {
        SCOPED_TRACE(bytes);
        hkpRigidBody* split[numBodies];
        build(split);
        solve(split[0], bytes);
        for (int i = 0; i < numBodies; ++i) {
            const hkpMotion& a = *whole[i]->getMotion();
            const hkpMotion& b = *split[i]->getMotion();
            ASSERT_EQ(0, std::memcmp(&a.linearVelocity, &b.linearVelocity, sizeof(hkVector4))) << i;
            ASSERT_EQ(0, std::memcmp(&a.motionState.transform, &b.motionState.transform, sizeof(hkTransform))) << i;
        }
    }
}
