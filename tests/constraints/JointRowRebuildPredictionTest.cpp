// A joint's rows rebuilt between solver steps stand on its bodies as the steps' summed velocities so far place them. A
// rebuild keeps each body's prediction from step to step and writes again only what the steps move, so a body turned
// by the earlier steps of a frame and back to no summed turn must be predicted unturned, exactly as a rebuild that
// meets it for the first time predicts it, never left at an earlier step's turn.
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Solver/hkpJointRowRebuild.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/BaseTestContext.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

class JointRowRebuildPredictionTest : public BaseTestContext {};

TEST_F(JointRowRebuildPredictionTest, BodyBackToNoTurnIsPredictedAsWhenFirstMet) {
    // A hinge between body A (record 1, velocities in its own turned frame) and body B (record 2, world axes).
    JacobianBuildInput build(2);
    hkpVelocityAccumulator& a = build.island[1];
    a.bodyFrame = 1;
    a.worldToLocal.setAxisAngle(hkVector4(0.6f, 0.0f, 0.8f), 0.7f);
    a.centerOfMass.set(0.1f, -0.5f, 0.0f);
    build.island[2].centerOfMass.set(0.0f, -1.2f, 0.05f);
    build.transformA.getTranslation() = a.centerOfMass;
    build.transformB.getTranslation() = build.island[2].centerOfMass;
    hkpHingeConstraintData hinge;
    hinge.setInWorldSpace(build.transformA, build.transformB, hkVector4(0.05f, -0.85f, 0.0f),
                          hkVector4(0.0f, 0.0f, 1.0f));
    hkpConstraintInfo info;
    hinge.getConstraintInfo(info);
    hkpSolverResult results[8] = {};
    build.setResults(results);
    hkUint8* const records = build.stream.bytes();
    hkUint8* cursor = records;
    hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, build.input, cursor);
    std::memset(cursor, 0, 4); // the stream's end
    const std::vector<hkUint8> built(records, cursor + 4);

    // The live records of two solver steps: during a solve a record's centre holds the summed linear velocity and
    // its frame's first column the summed angular one.
    TestIsland turned = build.island;
    for (int body = 1; body <= 2; ++body) {
        turned[body].getSumLinearVelocity().set(0.2f, -0.1f * hkReal(body), 0.0f);
        turned[body].getSumAngularVelocity().setZero4();
    }
    TestIsland still = turned;
    turned[1].getSumAngularVelocity().set(0.5f, 0.0f, 3.0f);
    turned[2].getSumAngularVelocity().set(0.0f, -2.0f, 0.0f);

    const auto rowsAfter = [&](std::initializer_list<const TestIsland*> steps) {
        std::memcpy(records, built.data(), built.size());
        hkpJointRowRebuild rebuild(build.input);
        rebuild.add({info.atoms, nullptr, nullptr, &build.transformA, &build.transformB, records, 1, 2,
                     hkUint16(info.sizeOfAllAtoms), hkUint16(info.sizeOfSchemas), 0});
        rebuild.keepStartRecords(build.island.data(), 3);
        for (const TestIsland* step : steps)
            rebuild.rebuild(step->records.data());
        return std::vector<hkUint8>(records, records + built.size());
    };
    const std::vector<hkUint8> firstMet = rowsAfter({&still});
    EXPECT_NE(firstMet, rowsAfter({&turned})) << "the turn must move the rows for this case to see anything";
    EXPECT_EQ(firstMet, rowsAfter({&turned, &still}));
    EXPECT_EQ(rowsAfter({&turned}), rowsAfter({&still, &turned}));
}
