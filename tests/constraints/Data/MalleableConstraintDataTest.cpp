/*
 * Checks that a malleable constraint answers for the data it wraps, scales the strength of its
 * rows and still holds a body in a running world. The first test compares the wrapper's answers
 * with the wrapped data's and follows the reference count. The second turns constraint data into
 * solver record bytes through one shared build helper, once bare and once wrapped, and compares
 * the two byte streams. The last steps a hanging box at two strengths and compares how far it
 * sinks.
 */
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "scenes/JointScenes.h"
#include "support/ContactAtomBlock.h"
#include "support/JacobianBuildInput.h"
#include "support/PhysicsTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

class MalleableConstraintDataTest : public PhysicsTestContext {};

namespace {

using MalleableRecord = hkpJacobianRecord;

// A contact's atom as the contact data presents it: the malleable builds it through the contact builder.
class MalleableTestContactData : public hkpConstraintData {
public:
    // Keeps only a reference, so the block has to outlive this data.
    explicit MalleableTestContactData(ContactAtomBlock& block) : m_block(block) {}
    bool isValid() const override { return true; }
    ConstraintType getType() const override { return CONSTRAINT_TYPE_CONTACT; }
    void getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const override { infoOut = {}; }
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override {
        infoOut = {};
        // Hands out the block's own atom, not a copy, so whatever a build writes into it stays
        // there for the next build.
        infoOut.atoms = m_block.atom();
        infoOut.sizeOfAllAtoms = m_block.atom()->sizeOfAllAtoms;
    }

private:
    ContactAtomBlock& m_block;
};

// Body A turned and moving, body B elsewhere, so every row has non-trivial terms.
struct MalleableTestBuild {
    MalleableTestBuild() {
        input.transformA.getRotation().setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), 0.3f);
        input.transformA.getTranslation().set(0.1f, -0.2f, 0.05f);
        input.transformB.getTranslation().set(-0.1f, 0.1f, 0.0f);
        input.island[1].invMasses.set(2.0f, 3.0f, 4.0f, 0.5f);
        input.island[2].invMasses.set(1.0f, 1.5f, 0.5f, 0.25f);
        // The build input takes a pointer to solver results, so the zeroed runtime buffer, aligned
        // to 16 bytes, stands in for a constraint's runtime.
        input.setResults(reinterpret_cast<hkpSolverResult*>(runtime));
    }
    // The records of the data's atom list; the table is emptied first, so each build names entry 0.
    std::vector<hkUint8> build(const hkpConstraintData& data) {
        while (input.table.getSize() > 0)
            input.table.removeLast();
        hkpConstraintInfo info;
        data.getConstraintInfo(info);
        hkUint8* begin = input.stream.bytes() + input.stream.offset();
        hkUint8* cursor = begin;
        // The branch looks at the outermost atom only. Bare contact data shows a contact atom and
        // goes straight to the contact builder, while a malleable shows its bridge and takes the
        // general path even when it wraps a contact. The cast is needed because the contact
        // builder writes to the atom.
        if (info.atoms->type == hkpConstraintAtom::TYPE_CONTACT)
            hkpBuildContactJacobianRecords(
                static_cast<hkpSimpleContactConstraintAtom*>(const_cast<hkpConstraintAtom*>(info.atoms)), input.input,
                true, cursor);
        else
            hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, input.input, cursor);
        // Returns a copy, so an earlier result stays intact when the next build writes to the same
        // stream.
        return std::vector<hkUint8>(begin, cursor);
    }

    JacobianBuildInput input;
    alignas(16) hkUint8 runtime[256] = {};
};

} // namespace

TEST_F(MalleableConstraintDataTest, AnswersForItsWrappedDataThroughOneBridge) {
    auto* hinge = new hkpLimitedHingeConstraintData();
    {
        hkpMalleableConstraintData malleable(hinge);
        // One reference belongs to the test and one to the wrapper. Leaving the inner scope
        // destroys the wrapper, which brings the count back to 1.
        EXPECT_EQ(2, hinge->getReferenceCount());
        EXPECT_EQ(hinge, malleable.getWrappedConstraintData());
        EXPECT_EQ(hkpConstraintData::CONSTRAINT_TYPE_MALLEABLE, malleable.getType());
        // No strength has been set yet, so this pins the default.
        EXPECT_EQ(0.01f, malleable.getStrength());
        EXPECT_EQ(hinge->isValid(), malleable.isValid());
        for (bool want : {true, false}) {
            hkpConstraintRuntimeInfo own, wrapped;
            malleable.getRuntimeInfo(want, own);
            hinge->getRuntimeInfo(want, wrapped);
            EXPECT_EQ(wrapped.sizeOfRuntime, own.sizeOfRuntime) << want;
            EXPECT_EQ(wrapped.numSolverResults, own.numSolverResults) << want;
        }
        hkpConstraintInfo own, wrapped;
        malleable.getConstraintInfo(own);
        hinge->getConstraintInfo(wrapped);
        EXPECT_EQ(wrapped.sizeOfSchemas, own.sizeOfSchemas);
        EXPECT_EQ(wrapped.numSolverResults, own.numSolverResults);
        EXPECT_EQ(wrapped.numSolverElemTemps, own.numSolverElemTemps);
        // Schema and solver counts come from the wrapped data, but the atom list is the wrapper's
        // own single bridge. That bridge points back at the malleable and not at the hinge, so a
        // build reaches the wrapper first, where the strength can be applied.
        EXPECT_EQ(&malleable.atoms.bridgeAtom, own.atoms);
        EXPECT_EQ(int(sizeof(hkpBridgeAtoms)), own.sizeOfAllAtoms);
        EXPECT_EQ(&malleable, malleable.atoms.bridgeAtom.constraintData);
        // An invalid wrapped frame makes the wrapper invalid too.
        hinge->atoms.transforms.transformA.getRotation().getColumn(0).set(2.0f, 0.0f, 0.0f);
        // A column of length 2 can't belong to a rotation. The change is made after wrapping, so
        // the wrapper has to ask the hinge again and can't rely on an earlier answer.
        EXPECT_FALSE(malleable.isValid());
    }
    EXPECT_EQ(1, hinge->getReferenceCount());
    hinge->removeReference();
}

// Strength 1 changes nothing, bit for bit; 0.1 scales every row's damped virtual mass, and nothing else of it.
TEST_F(MalleableConstraintDataTest, StrengthScalesTheVirtualMassOfEveryRow) {
    ContactAtomBlock contact(2);
    contact.setPoint(0, hkVector4(0.1f, -0.05f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f), -0.01f);
    contact.setPoint(1, hkVector4(-0.1f, -0.05f, 0.02f), hkVector4(0.0f, 1.0f, 0.0f), 0.02f);
    MalleableTestContactData contactData(contact);
    hkpHingeConstraintData hinge;
    hkpBallAndSocketConstraintData ballSocket;
    ballSocket.setPivotsInBodySpace(hkVector4(0.0f, 0.5f, 0.0f), hkVector4(0.1f, 0.0f, 0.0f));
    struct Case {
        const char* name;
        hkpConstraintData* wrapped;
    };
    const Case cases[] = {{"hinge", &hinge}, {"ball-and-socket", &ballSocket}, {"contact", &contactData}};
    // The contact builder keeps per-point state in the atom: each build starts from the same atom.
    const int contactBytes = contact.atom()->sizeOfAllAtoms;
    std::vector<hkUint8> contactImage(contactBytes);
    std::memcpy(contactImage.data(), static_cast<const void*>(contact.atom()), std::size_t(contactBytes));
    // Has to run before each build of the contact case, or the second build would start from state
    // the first one left and the bytes could differ for reasons other than strength. For the other
    // cases it changes nothing they use.
    const auto restoreContact = [&] {
        std::memcpy(static_cast<void*>(contact.atom()), contactImage.data(), std::size_t(contactBytes));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hkpMalleableConstraintData malleable(c.wrapped);
        MalleableTestBuild build;
        restoreContact();
        const std::vector<hkUint8> wrapped = build.build(*c.wrapped);
        malleable.setStrength(1.0f);
        restoreContact();
        EXPECT_EQ(wrapped, build.build(malleable));

        malleable.setStrength(0.1f);
        restoreContact();
        const std::vector<hkUint8> soft = build.build(malleable);
        // Equal sizes are required before the loop, which steps by the bare build's records and
        // reads both streams at the same position.
        ASSERT_EQ(wrapped.size(), soft.size());
        int rows = 0;
        // The first byte of a record is its type, and the type gives the size to step by. The
        // assertion in the body runs before the step, so a type without a fixed size ends the test
        // instead of being used as a distance.
        for (std::size_t at = 0; at < wrapped.size(); at += MalleableRecord::s_sizes[wrapped[at]]) {
            const int type = wrapped[at];
            ASSERT_NE(MalleableRecord::NOT_FIXED, MalleableRecord::s_sizes[type]);
            if (type == MalleableRecord::JACOBIAN_HEADER)
                continue;
            // invEffMass is the eighth float of linear and angular rows alike.
            const int offset = type == MalleableRecord::JACOBIAN_ANGULAR ? 12 : 28;
            // The offset counts bytes from the record's start: 12 is the fourth float, read for
            // JACOBIAN_ANGULAR, and 28 the eighth, read for the other rows. The tolerance follows
            // the bare value: 5 must become 0.5 to within 0.000005.
            EXPECT_NEAR(0.1f * readRecordField<hkReal>(wrapped.data() + at, offset),
                        readRecordField<hkReal>(soft.data() + at, offset),
                        1e-6f * std::fabs(readRecordField<hkReal>(wrapped.data() + at, offset)))
                << "record at " << at;
            ++rows;
        }
        // Without this, a stream holding nothing but headers would pass with no row compared.
        EXPECT_GT(rows, 0);
    }
}

// A 1 kg box hung from the world at its top end: softened, the joint gives more under the load, yet stays close.
TEST_F(MalleableConstraintDataTest, ASoftenedJointSagsMoreButHolds) {
    hkReal sag[2];
    const hkReal strengths[] = {1.0f, 0.1f};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(strengths[i]);
        JointSceneDescription d;
        d.bodies.push_back(jointSceneBox(hkVector4(0.05f, 0.5f, 0.05f), 1.0f, hkVector4(0.0f, -0.5f, 0.0f)));
        JointSceneInWorld scene(d);
        auto* ballSocket = new hkpBallAndSocketConstraintData();
        // The box's centre starts at y = -0.5 and its pivot is 0.5 above that, so both pivots
        // begin at the world origin and the joint starts with no error.
        ballSocket->setPivotsInBodySpace(hkVector4(0.0f, 0.5f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f));
        auto* malleable = new hkpMalleableConstraintData(ballSocket);
        malleable->setStrength(strengths[i]);
        scene.addConstraint(0, -1, malleable);
        // The test gives up its own references here. The malleable keeps the ball-and-socket
        // alive, and the scene has to keep the malleable for the steps that follow.
        ballSocket->removeReference();
        malleable->removeReference();
        hkReal worst = 0.0f;
        for (int s = 0; s < 120; ++s) {
            ASSERT_TRUE(scene.step());
            hkVector4 pivotA;
            pivotA.setTransformedPos(scene.bodies[0]->getTransform(), hkVector4(0.0f, 0.5f, 0.0f));
            // The world pivot is the origin, so the length of the body's pivot position is the
            // joint's error. Keeping the largest one catches a swing or drop that has recovered by
            // the last step.
            worst = std::fmax(worst, pivotA.length3());
        }
        // Measures how far the centre ends below its start: at y = -0.503 the sag is 0.003. Index
        // 0 is full strength and index 1 a tenth of it.
        sag[i] = -0.5f - scene.bodies[0]->getTransform().getTranslation()(1);
        EXPECT_LT(worst, 0.05f);
    }
    EXPECT_GT(sag[1], sag[0]);
    EXPECT_GT(sag[1], 0.0f);
}
