/*
 * Builds the solver's Jacobian records for one joint at a time and compares their order, skip
 * counts and total size with figures written out by hand. A table case makes the joint's data,
 * JointRecordsBuild turns its atoms into records in a stream, and the tests read back the bytes
 * between its begin and cursor. The last test puts an impulse bound on a ball and socket and looks
 * for it in each row. No world is stepped here.
 */
#include "constraints/Data/BallAndSocket/hkpBallAndSocketConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeConstraintData.h"
#include "constraints/Data/Hinge/hkpHingeLimitsData.h"
#include "constraints/Data/Hinge/hkpLimitedHingeConstraintData.h"
#include "constraints/Data/PointToPlane/hkpPointToPlaneConstraintData.h"
#include "constraints/Data/Pulley/hkpPulleyConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollConstraintData.h"
#include "constraints/Data/Ragdoll/hkpRagdollLimitsData.h"
#include "constraints/Data/StiffSpring/hkpStiffSpringConstraintData.h"
#include "constraints/Data/Wheel/hkpWheelConstraintData.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/BaseTestContext.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

class JointRecordsTest : public BaseTestContext {};

namespace {

using JointRecordTypes = hkpJacobianRecord;

// Constraint data is reference-counted, so the owning pointer gives up its reference instead of
// deleting the object.
struct JointRecordsReleaser {
    void operator()(hkpConstraintData* data) const { data->removeReference(); }
};

// make returns data whose one reference passes to the caller; types lists the records in stream
// order, header first.
struct JointRecordsCase {
    const char* name;
    std::function<hkpConstraintData*()> make;
    std::vector<int> types;
    std::vector<int> continueCounts; // the skip records' counts, in order
};

// Builds the kind's records at identity frames, both bodies at the origin; the runtime is wide enough for any kind.
struct JointRecordsBuild {
    explicit JointRecordsBuild(const hkpConstraintData& data) {
        hkpConstraintInfo info;
        data.getConstraintInfo(info);
        // The results pointer goes in before the build, since the builder gets everything but the
        // atoms and the cursor through the input.
        input.setResults(reinterpret_cast<hkpSolverResult*>(runtime));
        begin = input.stream.bytes() + input.stream.offset();
        cursor = begin;
        // The builder moves cursor past the last record it writes, so begin to cursor is exactly
        // this joint's output.
        hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, input.input, cursor);
        expectedBytes = info.sizeOfSchemas;
    }

    JacobianBuildInput input;
    alignas(16) hkUint8 runtime[256] = {};
    hkUint8* begin = nullptr;
    hkUint8* cursor = nullptr;
    int expectedBytes = 0;
};

} // namespace

TEST_F(JointRecordsTest, RecordsAtIdentityFrames) {
    constexpr int H = JointRecordTypes::JACOBIAN_HEADER, C = JointRecordTypes::JACOBIAN_CONTINUE, L = JointRecordTypes::JACOBIAN_LINEAR,
                  A = JointRecordTypes::JACOBIAN_ANGULAR, AL = JointRecordTypes::JACOBIAN_ANGULAR_LIMIT;
    const JointRecordsCase cases[] = {
        {"hinge", [] { return new hkpHingeConstraintData(); }, {H, A, A, L, L, L}, {}},
        {"limited hinge", [] { return new hkpLimitedHingeConstraintData(); }, {H, C, C, AL, A, A, L, L, L}, {1, 1}},
        {"ragdoll", [] { return new hkpRagdollConstraintData(); }, {H, C, C, AL, C, AL, L, L, L}, {3, 3, 1}},
        {"wheel",
         [] { return new hkpWheelConstraintData(); },
         {H, JointRecordTypes::JACOBIAN_LINEAR_LIMIT, JointRecordTypes::JACOBIAN_LINEAR_SOFT, L, L, A, A},
         {}},
        {"hinge limits", [] { return new hkpHingeLimitsData(); }, {H, AL, A, A}, {}},
        {"ragdoll limits", [] { return new hkpRagdollLimitsData(); }, {H, AL, C, AL}, {1}},
        {"ball-and-socket", [] { return new hkpBallAndSocketConstraintData(); }, {H, L, L, L}, {}},
        {"point-to-plane", [] { return new hkpPointToPlaneConstraintData(); }, {H, L}, {}},
        {"stiff spring",
         [] {
             // The spring acts along the line between its pivots, so they are set 1 apart, equal
             // to its length: with both bodies at the origin, coinciding pivots would give that
             // line no direction.
             auto* d = new hkpStiffSpringConstraintData();
             d->setInBodySpace(hkVector4(0.0f, 0.0f, 0.0f), hkVector4(1.0f, 0.0f, 0.0f), 1.0f);
             return d;
         },
         {H, L},
         {}},
        {"pulley", [] { return new hkpPulleyConstraintData(); }, {H, JointRecordTypes::JACOBIAN_PULLEY}, {}},
    };
    for (const JointRecordsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the build, so the data outlives the records made from it.
        std::unique_ptr<hkpConstraintData, JointRecordsReleaser> data(c.make());
        JointRecordsBuild build(*data);
        EXPECT_EQ(c.types, recordTypesBetween(build.begin, build.cursor));
        // Skip records are smaller than the rows they stand for: never more than the kind's figures counted.
        EXPECT_LE(build.cursor - build.begin, build.expectedBytes);
        std::vector<int> counts;
        // A record's first byte is its type, and the type gives its size, so the walk can step
        // from record to record. The ragdoll's skips sit second, third and fifth in the stream and
        // yield 3, 3 and 1.
        for (const hkUint8* r = build.begin; r < build.cursor; r += JointRecordTypes::s_sizes[*r])
            if (*r == C)
                counts.push_back(readRecordField<hkUint8>(r, 4));
        EXPECT_EQ(c.continueCounts, counts);
    }
}

// Without a bound the same joint writes plain linear rows, as the table above shows; with one, all
// three change to the type that has room for it.
TEST_F(JointRecordsTest, BallAndSocketWithAnImpulseBoundCarriesItInEachRow) {
    hkpBallAndSocketConstraintData data;
    data.setMaximumLinearImpulse(1000.0f);
    JointRecordsBuild build(data);
    constexpr int M = JointRecordTypes::JACOBIAN_LINEAR_MAX_IMPULSE;
    // Fatal on a mismatch, because the fixed offsets below hold only for this sequence.
    ASSERT_EQ((std::vector<int>{JointRecordTypes::JACOBIAN_HEADER, M, M, M}), recordTypesBetween(build.begin, build.cursor));
    // The header takes 16 bytes and each row 48, with the bound in the row's last four: for i = 2
    // it is read at 16 + 96 + 44 = 156.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1000.0f, readRecordField<hkReal>(build.begin + 16 + 48 * i, 44)) << i;
}
