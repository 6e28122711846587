/*
 * Checks a constraint that wraps another one and stops acting once the impulses of the last solve
 * exceed a limit. The runtime memory links the parts: the wrapped constraint's solver results come
 * first, followed by the breakable's own block with a broken flag and the bodies' saved
 * velocities. The solver fills the results, the next step's set-up callback compares them with the
 * limit, and a break sets the flag, drops the callback request and tells the listeners. Some tests
 * call these stages by hand with chosen impulses, others step a world.
 */
#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "scenes/JointScenes.h"
#include "support/JacobianBuildInput.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

class BreakableConstraintDataTest : public PhysicsTestContext {};

namespace {

using BreakableRecord = hkpJacobianRecord;

// Writes each break and repair it hears into a log shared by the instance's and the world's listeners.
class BreakableTestListener : public hkpConstraintListener {
public:
    // The log is held by reference and must outlive the listener.
    BreakableTestListener(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    void constraintBroken(const hkpConstraintBrokenEvent& event) override {
        m_log.push_back(std::string(m_name) + " broken");
        // The event is copied so that a test can read it after the callback has returned.
        last = event;
    }
    void constraintRepaired(const hkpConstraintBrokenEvent& event) override {
        m_log.push_back(std::string(m_name) + " repaired");
        last = event;
    }
    hkpConstraintBrokenEvent last{nullptr, nullptr};

private:
    const char* m_name;
    std::vector<std::string>& m_log;
};

// A box hung from the world by a breakable ball-and-socket at its centre, listened to by the instance and the world.
struct BreakableTestScene {
    // The description is assembled in a lambda because the scene member is built in the
    // initializer list, before the constructor's body runs.
    explicit BreakableTestScene(hkReal mass = 1.0f)
        : scene([&] {
              JointSceneDescription d;
              d.bodies.push_back(jointSceneBox(hkVector4(0.2f, 0.2f, 0.2f), mass, hkVector4(0.0f, 0.0f, 0.0f)));
              return d;
          }()) {
        ballSocket = new hkpBallAndSocketConstraintData();
        data = new hkpBreakableConstraintData(ballSocket);
        // Body 0 is the box; -1 stands for the world as the other side.
        instance = scene.addConstraint(0, -1, data);
        instance->addConstraintListener(&instanceListener);
        scene.world->addConstraintListener(&worldListener);
    }
    // The listeners are declared after the scene and so are destroyed before it. They have to be
    // taken off the world and the instance first, or those would keep pointers to dead objects.
    // The two releases at the end give back the references held since the objects were created
    // here.
    ~BreakableTestScene() {
        scene.world->removeConstraintListener(&worldListener);
        instance->removeConstraintListener(&instanceListener);
        data->removeReference();
        ballSocket->removeReference();
    }
    hkpConstraintInternal& internal() const { return *instance->getInternal(); }
    // The runtime begins with the wrapped constraint's results, one per solver row.
    hkpSolverResult* results() const { return static_cast<hkpSolverResult*>(internal().runtime); }
    // The breakable's own block follows the wrapped runtime; its first byte is the broken flag.
    hkUint8* block() const { return static_cast<hkUint8*>(internal().runtime) + data->childRuntimeSize; }
    // The request bit mirrors the state: it is set while the constraint is intact and cleared once
    // it breaks, as there is nothing left to check.
    bool wantsCallback() const {
        return (internal().callbackRequest & hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK) != 0;
    }
    // The solver set-up's call, with the body records of a test island.
    void setupCallback(TestIsland& island) {
        // The impulses come from the instance's real runtime, while the velocities belong to the
        // test island, so a test can set and read them without stepping the world.
        hkpSolverStepInput input{};
        input.accumulatorA = &island[1];
        input.accumulatorB = &island[0];
        input.constraintInstance = instance;
        input.constraintRuntime = results();
        data->setupCallback(input);
    }

    JointSceneInWorld scene;
    hkpBallAndSocketConstraintData* ballSocket;
    hkpBreakableConstraintData* data;
    hkpConstraintInstance* instance;
    // Declared before the two listeners, which are given a reference to it.
    std::vector<std::string> log;
    BreakableTestListener instanceListener{"instance", log};
    BreakableTestListener worldListener{"world", log};
};

} // namespace

// The runtime is 92 bytes: 40 for the hinge's five results, then 52 for the breakable's block,
// made of the flag padded to 4 bytes and twelve saved floats of 4 bytes each. Row and temporary
// counts are the hinge's own, since the wrapper adds no rows.
TEST_F(BreakableConstraintDataTest, AroundAHingeItAsksForTheHingeRuntimeAndItsOwnBlock) {
    auto* hinge = new hkpHingeConstraintData();
    {
        hkpBreakableConstraintData breakable(hinge);
        EXPECT_EQ(2, hinge->getReferenceCount());
        EXPECT_EQ(hinge, breakable.getWrappedConstraintData());
        EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_BREAKABLE, breakable.getType());
        EXPECT_TRUE(breakable.wantsSetupCallback());
        EXPECT_EQ(10.0f, breakable.solverResultLimit);
        EXPECT_FALSE(breakable.removeWhenBroken);
        EXPECT_FALSE(breakable.revertBackVelocityOnBreak);
        EXPECT_EQ(40, breakable.childRuntimeSize);
        EXPECT_EQ(5, breakable.childNumSolverResults);
        // The size does not depend on the flag passed in, because the breakable needs the results
        // for its own check.
        for (bool want : {true, false}) {
            hkpConstraintRuntimeInfo runtime;
            breakable.getRuntimeInfo(want, runtime);
            EXPECT_EQ(92, runtime.sizeOfRuntime) << want;
            EXPECT_EQ(5, runtime.numSolverResults) << want;
        }
        hkpConstraintInfo own, wrapped;
        breakable.getConstraintInfo(own);
        hinge->getConstraintInfo(wrapped);
        EXPECT_EQ(wrapped.sizeOfSchemas, own.sizeOfSchemas);
        EXPECT_EQ(wrapped.numSolverResults, own.numSolverResults);
        EXPECT_EQ(wrapped.numSolverElemTemps, own.numSolverElemTemps);
        // The solver is given the wrapper's single bridge atom and not the hinge's atoms. Its
        // pointer back to the breakable lets the build choose between the hinge's rows and a bare
        // header.
        EXPECT_EQ(&breakable.atoms.bridgeAtom, own.atoms);
        EXPECT_EQ(int(sizeof(hkpBridgeAtoms)), own.sizeOfAllAtoms);
        EXPECT_EQ(&breakable, breakable.atoms.bridgeAtom.constraintData);
        EXPECT_EQ(hinge->isValid(), breakable.isValid());
    }
    // The wrapper went out of scope above and gave back the reference it took on the hinge.
    EXPECT_EQ(1, hinge->getReferenceCount());
    hinge->removeReference();
}

// The limit is 10: a sum of squares of exactly 100 holds, anything above breaks, and either way the impulses start
// the next step from zero.
TEST_F(BreakableConstraintDataTest, BreaksOnlyWhenTheImpulsesGoStrictlyPastTheLimit) {
    struct Case {
        hkReal impulses[3];
        bool breaks;
    };
    // The sums of squares are 100, about 100.0016, 100 and 110.25. Squaring makes the sign of an
    // impulse irrelevant.
    const Case cases[] = {{{6.0f, 8.0f, 0.0f}, false},
                          {{0.0f, 6.0f, 8.0001f}, true},
                          {{-10.0f, 0.0f, 0.0f}, false},
                          {{0.0f, 0.0f, -10.5f}, true}};
    for (const Case& c : cases) {
        // One number that identifies the case in a failure message, 86 for the first.
        SCOPED_TRACE(c.impulses[0] + 10.0f * c.impulses[1] + 100.0f * c.impulses[2]);
        BreakableTestScene s;
        ASSERT_TRUE(s.wantsCallback());
        for (int i = 0; i < 3; ++i)
            s.results()[i].impulseApplied = c.impulses[i];
        TestIsland island(1);
        s.setupCallback(island);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(0.0f, s.results()[i].impulseApplied) << i;
        EXPECT_EQ(c.breaks ? 1 : 0, *s.block());
        // A broken constraint no longer asks for the callback, so later steps do not test it
        // again.
        EXPECT_EQ(!c.breaks, s.wantsCallback());
        if (!c.breaks) {
            EXPECT_TRUE(s.log.empty());
            continue;
        }
        // The instance's listeners hear of the break before the world's.
        EXPECT_EQ((std::vector<std::string>{"instance broken", "world broken"}), s.log);
        const hkpConstraintBrokenEvent& e = s.worldListener.last;
        EXPECT_EQ(s.scene.world, e.world);
        EXPECT_EQ(s.instance, e.constraintInstance);
        EXPECT_EQ(&hkpBreakableConstraintDataClass, e.breakerClass);
        EXPECT_EQ(0u, e.flags);
        // Added in index order because the root is compared for exact equality; another order
        // could round differently.
        const hkReal sum =
            c.impulses[0] * c.impulses[0] + c.impulses[1] * c.impulses[1] + c.impulses[2] * c.impulses[2];
        EXPECT_EQ(std::sqrt(sum), e.actualImpulse);
        EXPECT_EQ(10.0f, e.impulseLimit);
        EXPECT_EQ(s.instance, s.instanceListener.last.constraintInstance);
    }
}

// Twice the limit: f = 0.5, so every velocity becomes the mean of the current and the saved one; w is halved.
TEST_F(BreakableConstraintDataTest, RevertingOnBreakTakesTheVelocitiesPartWayBack) {
    BreakableTestScene s;
    s.data->revertBackVelocityOnBreak = true;
    TestIsland island(1);
    // The same order as the saved floats: linear A, linear B, angular A, angular B.
    hkVector4* velocities[4] = {&island[1].linearVelocity, &island[0].linearVelocity, &island[1].angularVelocity,
                                &island[0].angularVelocity};
    for (int v = 0; v < 4; ++v)
        velocities[v]->set(hkReal(v + 1), -hkReal(v + 1), 2.0f, 8.0f);
    hkReal saved[12];
    // Component k of velocity v is saved as 10 * (3v + k). For v = 1 and k = 2 the saved value is
    // 50 and the current one 2, so 26 is expected.
    for (int i = 0; i < 12; ++i)
        saved[i] = hkReal(10 * i);
    std::memcpy(s.block() + hkpBreakableConstraintData::RUNTIME_SAVED_VELOCITIES_OFFSET, saved, sizeof(saved));
    // The root of 144 + 256 is 20, twice the limit of 10.
    s.results()[0].impulseApplied = 12.0f;
    s.results()[1].impulseApplied = 16.0f;
    s.setupCallback(island);
    ASSERT_EQ(1, *s.block());
    EXPECT_EQ(20.0f, s.worldListener.last.actualImpulse);
    for (int v = 0; v < 4; ++v) {
        const hkReal current[3] = {hkReal(v + 1), -hkReal(v + 1), 2.0f};
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(0.5f * (current[k] + saved[3 * v + k]), (*velocities[v])(k)) << v << " " << k;
        // Only three floats per velocity are saved, so the fourth component is blended with zero:
        // 0.5 * 8 = 4.
        EXPECT_EQ(4.0f, (*velocities[v])(3)) << v;
    }
}

// Breaking and repairing by hand: asking for the state it is in changes and fires nothing; outside a world there
// is no state to change.
TEST_F(BreakableConstraintDataTest, SetBrokenFiresOnlyOnAChange) {
    BreakableTestScene s;
    s.data->setBroken(s.instance, false, 5.0f);
    EXPECT_TRUE(s.log.empty());
    s.data->setBroken(s.instance, true, 12.0f);
    EXPECT_FALSE(s.wantsCallback());
    EXPECT_EQ(12.0f, s.instanceListener.last.actualImpulse);
    // Already broken: the new impulse of 13 is dropped and no event is sent, so the log below
    // holds one break only.
    s.data->setBroken(s.instance, true, 13.0f);
    s.data->setBroken(s.instance, false);
    // Repairing restores the request, so the constraint can break again.
    EXPECT_TRUE(s.wantsCallback());
    EXPECT_EQ(0, *s.block());
    EXPECT_EQ((std::vector<std::string>{"instance broken", "world broken", "instance repaired", "world repaired"}),
              s.log);
    // The repair was given no impulse, and its event reports 0.
    EXPECT_EQ(0.0f, s.worldListener.last.actualImpulse);
    EXPECT_EQ(&hkpBreakableConstraintDataClass, s.worldListener.last.breakerClass);

    auto* outside = new hkpConstraintInstance(s.scene.bodies[0], nullptr, s.data, hkpConstraintInstance::PRIORITY_PSI);
    std::vector<std::string> log;
    BreakableTestListener listener("outside", log);
    outside->addConstraintListener(&listener);
    s.data->setBroken(outside, true, 50.0f);
    EXPECT_TRUE(log.empty());
    outside->removeConstraintListener(&listener);
    outside->removeReference();
}

// Intact, the wrapped rows are built and the bodies' velocities saved; broken, a header alone without results.
TEST_F(BreakableConstraintDataTest, BuildsTheWrappedRowsOrAHeaderAlone) {
    hkpHingeConstraintData hinge;
    hkpBreakableConstraintData breakable(&hinge);
    for (int broken = 0; broken < 2; ++broken) {
        SCOPED_TRACE(broken);
        JacobianBuildInput build;
        // The 92 bytes of the breakable around a hinge, rounded up to 96. Byte 40 is the broken
        // flag and the saved velocities start at 44.
        alignas(16) hkUint8 runtime[96] = {};
        runtime[40] = hkUint8(broken);
        build.setResults(reinterpret_cast<hkpSolverResult*>(runtime));
        // One velocity of each body, at opposite ends of the saved block, so that a wrong order
        // would show.
        build.island[1].linearVelocity.set(1.0f, 2.0f, 3.0f);
        build.island[2].angularVelocity.set(4.0f, 5.0f, 6.0f);
        hkpConstraintInfo info;
        breakable.getConstraintInfo(info);
        hkUint8* begin = build.stream.bytes() + build.stream.offset();
        hkUint8* cursor = begin;
        hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, build.input, cursor);
        const std::vector<int> types = recordTypesBetween(begin, cursor);
        const auto header = readRecordField<hkpJacobianHeaderRecord>(begin, 0);
        // The constraint takes a table entry in both states; when broken, its header just does not
        // refer to the results.
        EXPECT_EQ(1, build.table.getSize());
        hkReal saved[12];
        std::memcpy(saved, runtime + 44, sizeof(saved));
        if (broken) {
            EXPECT_EQ(std::vector<int>{BreakableRecord::JACOBIAN_HEADER}, types);
            EXPECT_EQ(0u, header.resultsHandle);
            // The build leaves the saved velocities alone when the constraint is broken.
            EXPECT_EQ(0.0f, saved[0]);
        } else {
            constexpr int H = BreakableRecord::JACOBIAN_HEADER, A = BreakableRecord::JACOBIAN_ANGULAR,
                          L = BreakableRecord::JACOBIAN_LINEAR;
            // Two angular and three linear rows, matching the hinge's five solver results.
            EXPECT_EQ((std::vector<int>{H, A, A, L, L, L}), types);
            EXPECT_EQ(reinterpret_cast<hkpSolverResult*>(runtime),
                      build.table.fromHandle(header.resultsHandle)->results);
            const hkReal expected[12] = {1, 2, 3, 0, 0, 0, 0, 0, 0, 4, 5, 6};
            for (int i = 0; i < 12; ++i)
                EXPECT_EQ(expected[i], saved[i]) << i;
        }
    }
}

// Broken with removeWhenBroken, the instance leaves the world through the removal its next build queues; without
// it, the instance stays.
TEST_F(BreakableConstraintDataTest, ABrokenConstraintLeavesTheWorldOnlyWhenAskedTo) {
    for (bool remove : {false, true}) {
        SCOPED_TRACE(remove);
        BreakableTestScene s;
        s.data->removeWhenBroken = remove;
        ASSERT_TRUE(s.scene.step());
        s.data->setBroken(s.instance, true, 20.0f);
        // Breaking does not remove the instance on the spot. The removal is queued by the next
        // build and carried out while the world steps.
        EXPECT_NE(nullptr, s.instance->owner);
        ASSERT_TRUE(s.scene.step(3));
        EXPECT_EQ(remove, s.instance->owner == nullptr);
        // The break itself was heard by both listeners, and leaving the world adds no further
        // event.
        EXPECT_EQ(2u, s.log.size());
    }
}

// Gravity 9.8, steps of 1/60 s, limit 10: each step the joint takes m g dt. 50 kg (8.17) holds; 70 kg (11.4)
// breaks in its second step's set-up, which reads the first step's impulses, and from there falls freely.
TEST_F(BreakableConstraintDataTest, AHeavyEnoughBodyBreaksItsJointAndFalls) {
    {
        BreakableTestScene s(50.0f);
        // Ten seconds at 50 * 9.8 / 60 = 8.17 per step, under the limit of 10 throughout.
        ASSERT_TRUE(s.scene.step(600));
        EXPECT_TRUE(s.log.empty());
        EXPECT_LT(s.scene.bodies[0]->getTransform().getTranslation().length3(), 0.01f);
    }
    BreakableTestScene s(70.0f);
    ASSERT_TRUE(s.scene.step());
    // The first step has already needed 11.4, but the limit is checked only in the next set-up, so
    // nothing has broken yet.
    EXPECT_TRUE(s.log.empty());
    // Position and velocity before the break are the starting point of the fall worked out below.
    const hkReal y1 = s.scene.bodies[0]->getTransform().getTranslation()(1);
    const hkReal v1 = s.scene.bodies[0]->getLinearVelocity()(1);
    ASSERT_TRUE(s.scene.step());
    EXPECT_EQ((std::vector<std::string>{"instance broken", "world broken"}), s.log);
    EXPECT_NEAR(70.0f * 9.8f / 60.0f, s.worldListener.last.actualImpulse, 0.2f);
    // With the step that broke the joint, which already solves without its rows, this makes 60
    // steps of free fall.
    ASSERT_TRUE(s.scene.step(59));
    // Free fall from the break, as the solver integrates it: each step moves the body by the mean velocity of its
    // S sub-steps, v + g dt (S + 1) / 2S, then ends with v + g dt.
    const int n = 60;
    const hkReal S = hkReal(s.scene.world->getSolverInfo().numSteps);
    const hkReal dt = JOINT_SCENE_STEP;
    // The velocity at the start of step k is v1 - g dt k, and summing k over 60 steps gives 1770.
    // The sub-step term adds 60 * (S + 1) / 2S, for example 37.5 for S = 4, which makes a drop of
    // about 4.92 from rest.
    const hkReal expectedDrop =
        -v1 * n * dt + 9.8f * dt * dt * (hkReal(n * (n - 1) / 2) + hkReal(n) * (S + 1.0f) / (2.0f * S));
    const hkReal drop = y1 - s.scene.bodies[0]->getTransform().getTranslation()(1);
    EXPECT_NEAR(expectedDrop, drop, 0.01f * expectedDrop);
}
