/*
 * Drives the record builder with hand-made atom lists and checks which rows come out, what is in
 * them and which solver results they use. A fixture points the step input at a runtime block,
 * builds into its stream and keeps the first and last positions, so a test can list the record
 * types or read a field at a byte offset. Several tests also compare the bytes built with the size
 * the accounting reports for the same list, since a build must not outgrow that reservation. One
 * goes on to the export, which writes impulses back into the same runtime block.
 */
#include "constraints/Data/Prismatic/hkpPrismaticConstraintData.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Motor/hkpSpringDamperConstraintMotor.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "support/AtomListBuilder.h"
#include "support/BaseTestContext.h"
#include "support/JacobianBuildInput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Records = hkpJacobianRecord;
using Atom = hkpConstraintAtom;

} // namespace

// A prismatic constraint's runtime: eight results, then the motor's words.
struct alignas(16) DispatcherRuntime {
    // Eight results of 8 bytes each fill bytes 0 to 63, so the motor words that follow begin at
    // byte 64, where the first test looks for them.
    hkpSolverResult results[8];
    hkUint8 motorWords[16];
};

// Each build starts from the stream's current offset and advances a cursor of its own; build()
// does not move the stream itself, so a test that goes on to export must seek to `cursor` first.
// `begin` and `cursor` describe the latest build, and offsets read from `begin` belong to that
// one.
class ConstraintAtomDispatcherTest : public BaseTestContext {
protected:
    // The results are attached before the walk because rows read what the last solve left there,
    // such as a friction's drift or a limit's last angle. Values a test puts into `runtime` must
    // therefore be set before this call.
    std::vector<int> build(const hkpConstraintAtom* atoms, int size) {
        input.setResults(runtime.results);
        begin = input.stream.bytes() + input.stream.offset();
        cursor = begin;
        hkpBuildJacobianRecordsFromAtoms(atoms, size, input.input, cursor);
        return recordTypesBetween(begin, cursor);
    }
    std::vector<int> build(const AtomListBuilder& list) { return build(list.atoms(), list.size()); }

    // Offsets count from the header, which takes 16 bytes: field(16 + 12) is the word at byte 12
    // of the first row. Valid only after a build, as `begin` is null until then.
    hkReal field(int offset) const { return readRecordField<hkReal>(begin, offset); }

    JacobianBuildInput input;
    // Zeroed, so the motor's initialised flag is clear at the first build and the last angles and
    // drifts start at 0 unless a test sets them.
    DispatcherRuntime runtime{};
    hkUint8* begin = nullptr;
    hkUint8* cursor = nullptr;
};

namespace {

// The car's wheel: sliding along y, spring-damper motor on, friction force 0.
struct WheelConstraint {
    // The identity transforms and the pivot at the origin put both bodies' frames on top of each
    // other, so no row starts with an error from the set-up. The motor's creation reference is
    // dropped once the data has taken it; releasing the data then ends both.
    WheelConstraint() : data(new hkpPrismaticConstraintData()) {
        hkTransform identity;
        identity.setIdentity();
        data->setInWorldSpace(identity, identity, hkVector4(0.0f, 0.0f, 0.0f), hkVector4(0.0f, 1.0f, 0.0f));
        auto* motor = new hkpSpringDamperConstraintMotor(20000.0f, 1000.0f, 500.0f);
        data->setMotor(motor);
        motor->removeReference();
        data->setMotorEnabled(nullptr, true);
        // 0.125 has an exact float form, so the test can compare the stored previous target with
        // EXPECT_EQ. It also lies inside the limits of -0.25 to 0.25.
        data->atoms.motor.targetPosition = 0.125f;
        data->atoms.linLimit.min = -0.25f;
        data->atoms.linLimit.max = 0.25f;
    }
    ~WheelConstraint() { data->removeReference(); }

    // The address of the first atom stands for the whole block; callers pair it with
    // sizeOfAllAtoms() as the length of the walk.
    const hkpConstraintAtom* atoms() const { return &data->atoms.transforms; }

    hkpPrismaticConstraintData* data;
};

} // namespace

// The rows account for all eight results in order: motor 0, friction 1, three angular rows 2 to 4,
// two linear rows 5 and 6, limit 7. The motor words lie directly behind them, so a miscounted
// result would make the export run into them.
TEST_F(ConstraintAtomDispatcherTest, TheWheelConstraintBuildsItsRowsWithTheMotorWordsAfterTheResults) {
    WheelConstraint wheel;
    EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR_MOTOR, Records::JACOBIAN_CONTINUE,
                                Records::JACOBIAN_ANGULAR, Records::JACOBIAN_ANGULAR, Records::JACOBIAN_ANGULAR,
                                Records::JACOBIAN_LINEAR, Records::JACOBIAN_LINEAR, Records::JACOBIAN_LINEAR_LIMIT}),
              build(wheel.atoms(), hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms()));
    // The header takes 16 bytes and the motor row 80, so the skip record starts at byte 96 and its
    // count is at byte 100.
    EXPECT_EQ(1, begin[16 + 80 + 4]) << "the switched-off friction stands for one result";
    EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, runtime.motorWords[0])
        << "initialised flag, the motor's kind, at runtime byte 64";
    hkReal previousTarget;
    std::memcpy(&previousTarget, runtime.motorWords + 4, sizeof(previousTarget));
    EXPECT_EQ(0.125f, previousTarget) << "previous target at runtime byte 68";

    // The export writes the eight results and leaves the motor words to the next build.
    input.stream.seek(int(cursor - input.stream.bytes()));
    // The stream is closed where the build stopped, so that the export finds the end of the
    // records right after the last row.
    input.stream.end();
    // Every temporary holds the same 0.5, so each result with a row must come out as 0.5 whatever
    // slot it reads. Result 1 belongs to the skipped friction and must be 0.
    std::vector<hkReal> temps(32, 0.5f);
    hkpImpulseLimitBreachedList breaches;
    hkpExportSolverResults(input.info, temps.data(), input.stream.bytes(), input.island.data(), input.table, breaches);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(i == 1 ? 0.0f : 0.5f, runtime.results[i].impulseApplied) << i;
    EXPECT_EQ(hkpConstraintMotor::TYPE_SPRING_DAMPER, runtime.motorWords[0]);
    std::memcpy(&previousTarget, runtime.motorWords + 4, sizeof(previousTarget));
    EXPECT_EQ(0.125f, previousTarget);
}

TEST_F(ConstraintAtomDispatcherTest, EachAtomReadsTheResultsThatFollowThoseOfTheAtomsBeforeIt) {
    // Motor off and friction on: the friction row reads its drift from result 1, after the motor's.
    WheelConstraint wheel;
    // The disabled motor still occupies result 0 through its skip record. Without that, the
    // friction row would read its drift from the wrong result.
    wheel.data->setMotorEnabled(nullptr, false);
    wheel.data->atoms.friction.maxFrictionForce = 100.0f;
    // The 8 is a decoy: a friction row reading result 0 would show a correction sixteen times the
    // expected one.
    runtime.results[0].internalSolverData = 8.0f;
    runtime.results[1].internalSolverData = 0.5f;
    const std::vector<int> types = build(wheel.atoms(), hkpPrismaticConstraintData::Atoms::sizeOfAllAtoms());
    ASSERT_EQ(Records::JACOBIAN_CONTINUE, types[1]) << "a disabled motor";
    EXPECT_EQ(1, begin[16 + 4]) << "skips one result";
    ASSERT_EQ(Records::JACOBIAN_LINEAR_FRICTION, types[2]);
    // The friction row starts at byte 32, after the 16-byte header and the 16-byte skip record.
    EXPECT_FLOAT_EQ(input.input.errorCorrectionFactor * 0.5f, field(32 + 12));
}

TEST_F(ConstraintAtomDispatcherTest, ListsWithoutRowsOfTheirOwn) {
    {
        // No atoms: the header alone.
        EXPECT_EQ(std::vector<int>{Records::JACOBIAN_HEADER}, build(nullptr, 0));
        EXPECT_EQ(1, input.table.getSize());
        // The set-up reserves what the accounting counts: the header must be in it.
        hkpConstraintInfo info;
        hkpGetConstraintInfoFromAtoms(nullptr, 0, info);
        EXPECT_EQ(int(cursor - begin), info.sizeOfSchemas);
    }
    for (const bool afterARow : {false, true}) {
        // Ignoring the constraint takes back its header, its table entry and whatever came before.
        JacobianBuildInput fresh;
        // A separate input gives an empty table, so a count of 0 afterwards shows that the
        // header's entry was taken back and not left from another build.
        AtomListBuilder list;
        if (afterARow)
            list.add(hkpLinConstraintAtom());
        list.add(hkpIgnoreModifierConstraintAtom());
        fresh.setResults(runtime.results);
        hkUint8* start = fresh.stream.bytes();
        hkUint8* at = start;
        hkpBuildJacobianRecordsFromAtoms(list.atoms(), list.size(), fresh.input, at);
        // In the second pass a linear row has already been written when the modifier is met, yet
        // the cursor must return to the very start.
        EXPECT_EQ(start, at) << afterARow;
        EXPECT_EQ(0, fresh.table.getSize()) << afterARow;
    }
}

namespace {

// A wrapper kind's own records: a header with a stride of 16 and a skip of two results.
void dispatcherTestBridgeBuild(const hkpConstraintData* data, const hkpSolverStepInput& input, hkUint8*& cursor) {
    hkpWriteHeaderRecord(input, cursor, input.constraintRuntime, 16);
    // The count depends on the data pointer, so the 2 the test expects also proves that the atom's
    // constraint data reached this function; a null pointer would leave 1.
    hkpWriteSkipRecord(cursor, data ? 2 : 1);
}

} // namespace

TEST_F(ConstraintAtomDispatcherTest, ABridgeBuildsExactlyWhatItsDataWrites) {
    WheelConstraint wrapped;
    AtomListBuilder list;
    hkpBridgeConstraintAtom bridge;
    bridge.buildJacobianFunc = dispatcherTestBridgeBuild;
    bridge.constraintData = wrapped.data;
    list.add(bridge);
    EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_CONTINUE}), build(list));
    EXPECT_EQ(16, begin[1]) << "the bridge's header, not the dispatcher's";
    EXPECT_EQ(2, begin[16 + 4]);
    // A second entry would mean that the dispatcher's own header had been kept beside the
    // bridge's.
    EXPECT_EQ(1, input.table.getSize());
}

// A skip must stand for as many results as the atom would have used, or every later atom in the
// list would read and write its neighbours' results. The cases cover each way an atom can drop
// out, and one that looks like it but still builds.
TEST_F(ConstraintAtomDispatcherTest, SwitchedOffOrDegenerateAtomsStandInWithASkip) {
    struct Case {
        const char* name;
        std::function<void(AtomListBuilder&)> atoms;
        std::vector<int> types;
        int skipCount;
    };
    const int angularFriction = Records::JACOBIAN_ANGULAR_FRICTION;
    const Case cases[] = {
        {"linear motor switched off",
         [](AtomListBuilder& l) { l.add(hkpLinMotorConstraintAtom()); },
         {Records::JACOBIAN_CONTINUE},
         1},
        {"linear friction of force 0",
         [](AtomListBuilder& l) {
             hkpLinFrictionConstraintAtom a;
             a.isEnabled = 1;
             l.add(a);
         },
         {Records::JACOBIAN_CONTINUE},
         1},
        {"linear friction of negative force",
         [](AtomListBuilder& l) {
             hkpLinFrictionConstraintAtom a;
             a.isEnabled = 1;
             a.maxFrictionForce = -1.0f;
             l.add(a);
         },
         {Records::JACOBIAN_CONTINUE},
         1},
        {"linear friction switched off",
         [](AtomListBuilder& l) {
             hkpLinFrictionConstraintAtom a;
             a.maxFrictionForce = 10.0f;
             l.add(a);
         },
         {Records::JACOBIAN_CONTINUE},
         1},
        {"angular friction of torque 0",
         [](AtomListBuilder& l) {
             hkpAngFrictionConstraintAtom a;
             a.isEnabled = 1;
             // Two axes own two results, so one skip record has to carry a count of 2.
             a.numFrictionAxes = 2;
             l.add(a);
         },
         {Records::JACOBIAN_CONTINUE},
         2},
        {"angular friction of negative torque still builds",
         [](AtomListBuilder& l) {
             hkpAngFrictionConstraintAtom a;
             a.isEnabled = 1;
             a.firstFrictionAxis = 1;
             a.numFrictionAxes = 2;
             // Unlike the linear friction above, where a negative force gives a skip, a negative
             // torque still yields one row per axis.
             a.maxFrictionTorque = -1.0f;
             l.add(a);
         },
         {angularFriction, angularFriction},
         0},
        {"cone limit with parallel axes",
         [](AtomListBuilder& l) {
             // With the frames aligned, both axes are x. Their cross product is zero, so there is
             // no direction to push about and no row can be made.
             hkpConeLimitConstraintAtom a;
             a.twistAxisInA = 0;
             a.refAxisInB = 0;
             l.add(a);
         },
         {Records::JACOBIAN_CONTINUE},
         1},
        {"angular limit switched off",
         [](AtomListBuilder& l) { l.add(hkpAngLimitConstraintAtom()); },
         {Records::JACOBIAN_CONTINUE},
         1},
    };
    for (const Case& c : cases) {
        AtomListBuilder list;
        c.atoms(list);
        std::vector<int> expected{Records::JACOBIAN_HEADER};
        expected.insert(expected.end(), c.types.begin(), c.types.end());
        EXPECT_EQ(expected, build(list)) << c.name;
        // A count of 0 marks the case that builds real rows, which has no skip record to inspect.
        if (c.skipCount) {
            EXPECT_EQ(c.skipCount, begin[16 + 4]) << c.name;
        }
    }
}

TEST_F(ConstraintAtomDispatcherTest, RowsFollowTheWorkingFrames) {
    {
        // Coinciding pivots: the spring pulls along x by its whole length.
        AtomListBuilder list;
        hkpStiffSpringConstraintAtom spring;
        // The gap is 0 and the rest length 0.75, so the whole length is the error. A zero gap has
        // no direction of its own, which is why the row falls back to x.
        spring.length = 0.75f;
        list.add(spring);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR}), build(list));
        EXPECT_NEAR(1.0f, field(16), 1e-6f) << "x carries the type byte";
        EXPECT_EQ(0.0f, field(16 + 4));
        EXPECT_EQ(0.0f, field(16 + 8));
        EXPECT_FLOAT_EQ(input.input.errorCorrectionFactor * 0.75f, field(16 + 12));
    }
    {
        // Pivots from the translations atom: a linear row along B's y sees their gap.
        AtomListBuilder list;
        hkpSetLocalTranslationsConstraintAtom translations;
        translations.translationA.set(0.0f, 0.0f, 0.0f);
        translations.translationB.set(0.0f, 0.5f, 0.0f);
        list.add(translations);
        hkpLinConstraintAtom lin;
        lin.axisIndex = 1;
        list.add(lin);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR}), build(list));
        EXPECT_FLOAT_EQ(input.input.errorCorrectionFactor * 0.5f, field(16 + 12));
    }
    {
        // A quarter turn of A about x beyond the last solve's angle of 3: taken within half a turn of it.
        input.transformA.getRotation().setCols(hkVector4(1.0f, 0.0f, 0.0f), hkVector4(0.0f, -1.0f, 0.0f),
                                               hkVector4(0.0f, 0.0f, -1.0f));
        // The columns above turn y to -y and z to -z, half a turn about x, which can be read as
        // +pi or -pi. The result keeps the angle negated, so -3 means 3: +pi is 0.14 away from it
        // and -pi is 6.14 away, so +pi must be chosen. Limits of 4 leave room for either reading.
        runtime.results[0].internalSolverData = -3.0f;
        AtomListBuilder list;
        hkpAngLimitConstraintAtom limit;
        limit.isEnabled = 1;
        limit.limitAxis = 0;
        limit.minAngle = -4.0f;
        limit.maxAngle = 4.0f;
        list.add(limit);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_ANGULAR_LIMIT}), build(list));
        // The row holds the negated angle times the inverse sub-step time; undoing both gives the
        // measured angle back.
        const hkReal angle = -field(16 + 28) / input.input.subStepInvDeltaTime;
        EXPECT_NEAR(3.1415927f, std::fabs(angle), 0.01f);
        EXPECT_GT(angle, 0.0f) << "unwrapped towards the reference";
        EXPECT_FLOAT_EQ(limit.angularLimitsTauFactor * input.input.tau, field(16 + 40));
    }
}

// A diverged solve leaves a last angle that is not finite or far beyond any turn a float can step to: the limit
// then measures the angle as it is instead of stepping towards it for ever.
TEST_F(ConstraintAtomDispatcherTest, AnAngularLimitTakesNoTurnTowardsADivergedSolve) {
    input.transformA.getRotation().setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), 0.5f);
    AtomListBuilder list;
    hkpAngLimitConstraintAtom limit;
    limit.isEnabled = 1;
    limit.minAngle = -1.0f;
    limit.maxAngle = 1.0f;
    list.add(limit);
    // Floats near 3e9 are 256 apart, so adding a turn of 6.28 changes nothing and a loop stepping
    // by turns would never arrive. The infinities and NaN cannot be approached by stepping either.
    for (const hkReal internal : {-1.0e30f, 3.0e9f, -HUGE_VALF, HUGE_VALF, NAN}) {
        runtime.results[0].internalSolverData = internal;
        ASSERT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_ANGULAR_LIMIT}), build(list));
        const hkReal angle = -field(16 + 28) / input.input.subStepInvDeltaTime;
        EXPECT_NEAR(0.5f, std::fabs(angle), 0.01f) << internal;
    }
}

TEST_F(ConstraintAtomDispatcherTest, PaddingIsPassedOnceWhereverItSits) {
    {
        // Padding on a 16-byte boundary fills a whole 16 bytes.
        AtomListBuilder list;
        list.pad();
        list.add(hkpLinConstraintAtom());
        // 16 bytes of padding and a 4-byte atom. Taking the padding as shorter would start reading
        // the next atom in the wrong place.
        ASSERT_EQ(20, list.size());
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR}), build(list));
    }
    {
        // Here the padding begins at byte 4, behind the first atom, and has to lead on to the
        // boundary at byte 16.
        AtomListBuilder list;
        list.add(hkpLinConstraintAtom());
        list.pad();
        list.add(hkpLinConstraintAtom());
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR, Records::JACOBIAN_LINEAR}),
                  build(list));
    }
}

TEST_F(ConstraintAtomDispatcherTest, AnAtomWithoutARuleEndsTheConstraintsRecords) {
    for (const hkUint16 type :
         {hkUint16(Atom::TYPE_OVERWRITE_PIVOT), hkUint16(Atom::TYPE_CONTACT),
          hkUint16(Atom::TYPE_MODIFIER_SOFT_CONTACT), hkUint16(Atom::TYPE_MAX), hkUint16(0x7FFF)}) {
        // Reports pile up over the loop, so each type is checked against the count taken just
        // before its build.
        const size_t reported = reports().size();
        AtomListBuilder list;
        list.add(hkpLinConstraintAtom());
        // The stray atom is followed by a valid one whose row must not appear: with no rule for
        // the type, the walk stops there and does not try to step over it.
        list.addRaw(type, 48);
        list.add(hkpLinConstraintAtom());
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR}), build(list)) << type;
        ASSERT_EQ(reported + 1, reports().size()) << type;
        EXPECT_EQ(hkUint32(HK_SOLVER_UNKNOWN_ATOM_ERROR), reports().back().id) << type;
    }
}

// A list whose size ends inside its last atom: that atom is not read past the list, and the walk ends where the
// accounting's does, so no more is built than was counted.
TEST_F(ConstraintAtomDispatcherTest, AnAtomRunningPastTheListsEndEndsTheRecords) {
    // A cut of 2 leaves just the 16-bit type readable, while 4 and 8 also leave part of the
    // fields. The type alone must not be enough to build the row.
    for (const int cut : {2, 4, 8}) {
        const size_t reported = reports().size();
        hkpLinLimitConstraintAtom limit;
        limit.min = -1.0f;
        limit.max = 1.0f;
        // Exactly the list's bytes on the heap: a lin atom, then the limit cut after `cut` bytes.
        std::vector<hkUint8> bytes(sizeof(hkpLinConstraintAtom) + size_t(cut));
        const hkpLinConstraintAtom lin;
        std::memcpy(bytes.data(), &lin, sizeof(lin));
        std::memcpy(bytes.data() + sizeof(lin), &limit, size_t(cut));
        const auto* atoms = reinterpret_cast<const hkpConstraintAtom*>(bytes.data());
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_LINEAR}),
                  build(atoms, int(bytes.size())))
            << cut;
        EXPECT_EQ(reported + 1, reports().size()) << cut;
        hkpConstraintInfo info;
        hkpGetConstraintInfoFromAtoms(atoms, int(bytes.size()), info);
        // Both walks stop after the linear atom: 16 bytes of header and 48 of row, 64 in all.
        EXPECT_EQ(int(cursor - begin), info.sizeOfSchemas) << cut;
        EXPECT_EQ(1, info.numSolverResults) << cut;
    }
}

TEST_F(ConstraintAtomDispatcherTest, LimitSoftAndPulleyAtomsBuildTheirRecords) {
    const hkReal invDt = input.input.subStepInvDeltaTime;
    {
        AtomListBuilder list;
        list.add(hkp2dAngConstraintAtom());
        hkpLinSoftConstraintAtom soft;
        soft.axisIndex = 1;
        soft.tau = 0.25f;
        soft.damping = 0.5f;
        list.add(soft);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_ANGULAR, Records::JACOBIAN_ANGULAR,
                                    Records::JACOBIAN_LINEAR_SOFT}),
                  build(list));
        // The soft row follows the header and two angular rows of 32 bytes each, so it starts at
        // byte 80, with its tau and damping at bytes 48 and 52 of the row.
        EXPECT_EQ(0.25f, field(16 + 64 + 48));
        EXPECT_EQ(0.5f, field(16 + 64 + 52));
    }
    {
        // Aligned frames: no twist, the sum of the twist axes at full length.
        AtomListBuilder list;
        hkpTwistLimitConstraintAtom twist;
        twist.twistAxis = 0;
        twist.refAxis = 1;
        twist.angularLimitsTauFactor = 0.5f;
        list.add(twist);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_ANGULAR_LIMIT}), build(list));
        EXPECT_EQ(0.0f, field(16 + 28));
        EXPECT_FLOAT_EQ(0.5f * input.input.tau, field(16 + 40));
    }
    {
        // Perpendicular axes measured from perpendicular: about 0, pushed about z; the kept angle offset starts at
        // 0 and gives way by half a step's time.
        AtomListBuilder list;
        hkpConeLimitConstraintAtom cone;
        cone.twistAxisInA = 0;
        cone.refAxisInB = 1;
        cone.angleMeasurementMode = hkpConeLimitConstraintAtom::ZERO_WHEN_VECTORS_PERPENDICULAR;
        // The offset is in bytes from the results. With 8 bytes per result, 8 lands on results[1],
        // the slot after the one the limit's own row uses.
        cone.memOffsetToAngleOffset = 8;
        list.add(cone);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_ANGULAR_LIMIT}), build(list));
        const hkReal angle = -field(16 + 28) / invDt;
        EXPECT_NEAR(0.5f * input.input.frameDeltaTime, angle, 0.01f);
        EXPECT_EQ(1.1920929e-07f, runtime.results[1].impulseApplied) << "the offset kept at results + 8";
        // Twist axis x crossed with reference axis y gives +z.
        EXPECT_EQ(1.0f, field(16 + 8)) << "pushed about +z";
    }
    {
        AtomListBuilder list;
        hkpPulleyConstraintAtom pulley;
        pulley.fixedPivotAinWorld.set(0.0f, 2.0f, 0.0f);
        pulley.fixedPivotBinWorld.set(1.0f, 2.0f, 0.0f);
        pulley.ropeLength = 3.0f;
        pulley.leverageOnBodyB = 2.0f;
        list.add(pulley);
        EXPECT_EQ((std::vector<int>{Records::JACOBIAN_HEADER, Records::JACOBIAN_PULLEY}), build(list));
        // Both body pivots are at the origin. A's side of the rope is 2 long and B's is sqrt(1 +
        // 4) = 2.236, counted twice for the leverage: 2 + 4.472 - 3 = 3.472 too long.
        EXPECT_FLOAT_EQ((2.0f + 2.0f * std::sqrt(5.0f) - 3.0f) * invDt, field(16 + 12));
        EXPECT_FLOAT_EQ(2.0f * -1.0f / std::sqrt(5.0f), field(16 + 16)) << "leverage x direction from B's point";
    }
}
