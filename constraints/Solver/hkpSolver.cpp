#include "constraints/Solver/hkpSolver.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "constraints/Solver/hkpContactGroups.h"
#include "constraints/Solver/hkpContactLaneSchedule.h"

#include <cmath>

namespace {

// Kept off the passes' loops: the set-up writes no such record.
[[gnu::noinline, gnu::cold]] void solverReportBadRecord(const char* what, int value, const char* outcome) {
    HK_ERROR(HK_SOLVER_BAD_BODY_RECORD_ERROR, "Body velocity record with " << what << " " << value << "; " << outcome);
}

bool solverIsEnd(const hkpVelocityAccumulator* record, const hkpVelocityAccumulator* end) {
    if (end && record >= end)
        return true;
    if (record->type == hkpVelocityAccumulator::ACCUMULATOR_END)
        return true;
    if (record->type > hkpVelocityAccumulator::ACCUMULATOR_END) {
        // The records past it cannot be trusted either.
        solverReportBadRecord("the unknown kind", record->type, "the pass ends there");
        return true;
    }
    return false;
}

__m128 solverGravity(const hkpSolverInfo& info, const hkpVelocityAccumulator& record) {
    return _mm_mul_ps(info.gravityPerSubStep.m_quad, _mm_set1_ps(record.gravityFactor));
}

// The split of step 2 of the velocity pass; gravity is added between steps to dynamic records only.
void solverSplitVelocities(hkpVelocityAccumulator& record, hkReal f, __m128 finalScale, const __m128* gravity,
                           bool isLastStep) {
    const __m128 splitLinear = _mm_sub_ps(record.linearVelocity.m_quad, record.getSumLinearVelocity().m_quad);
    const __m128 splitAngular = _mm_sub_ps(record.angularVelocity.m_quad, record.getSumAngularVelocity().m_quad);
    const __m128 weight = _mm_set1_ps(f);
    __m128 sumLinear = _mm_add_ps(record.getSumLinearVelocity().m_quad, _mm_mul_ps(weight, splitLinear));
    __m128 sumAngular = _mm_add_ps(record.getSumAngularVelocity().m_quad, _mm_mul_ps(weight, splitAngular));
    if (isLastStep) {
        sumLinear = _mm_mul_ps(sumLinear, finalScale);
        sumAngular = _mm_mul_ps(sumAngular, finalScale);
        record.linearVelocity.m_quad = splitLinear;
        record.angularVelocity.m_quad = splitAngular;
    } else {
        __m128 linear = _mm_add_ps(splitLinear, sumLinear);
        if (gravity)
            linear = _mm_add_ps(linear, *gravity);
        record.linearVelocity.m_quad = linear;
        record.angularVelocity.m_quad = _mm_add_ps(splitAngular, sumAngular);
    }
    record.getSumLinearVelocity().m_quad = sumLinear;
    record.getSumAngularVelocity().m_quad = sumAngular;
}

// Lanes 0..2 of a comparison all true (a NaN compares false).
bool solverAllOf3(__m128 comparison) {
    return (_mm_movemask_ps(comparison) & 7) == 7;
}

__m128 solverAbs(__m128 v) {
    return _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
}

bool solverVelocityFailed(const hkVector4& v) {
    return !solverAllOf3(_mm_cmplt_ps(solverAbs(v.m_quad), _mm_set1_ps(1.0e6f)));
}

// Kept off the pass's loop: a failed velocity is rare.
[[gnu::noinline, gnu::cold]] void solverReportReplacedVelocity(int recordIndex, int stepIndex) {
    HK_WARN(HK_SOLVER_VELOCITY_REPLACED_WARNING,
            "Body velocity record " << recordIndex << " had a NaN velocity or one of 1e6 or more after solver step "
                                    << stepIndex << "; both velocities were set to zero");
}

// The squared part of v across gravity g (gg: g's squared length, not zero).
hkReal solverAcrossGravitySquared(const hkVector4& v, const hkVector4& g, hkReal gg) {
    const hkReal along = v.dot3(g);
    return v.lengthSquared3() - along * along / gg;
}

// Whether gravity drives the record across itself: a body sliding down a slope or swinging on a joint gains velocity
// across gravity, a body held against it (resting, stacked, jittering on its contacts, bouncing on a spring) gains
// along it. Slowing the first would stop it against the forces that move it. The gain is the split velocity now
// less the velocity the solve began with. What the slowing itself took is given back: it says nothing of a force,
// and a ball rolling on a floor would be spared for it. So is the part of the rest that brakes the start velocity
// beyond what gravity brakes it by: the rows taking back a jitter or friction braking a slide say nothing of a
// force either, but gravity braking a body sent up a slope is the force that turns it.
// Below 0.5 % of the gravity received the gain is the solver's own noise (a ball on a 1-degree slope gains 1.2 %).
// In the first solver step the rows take back the last step's drift and the gain says little, so there the
// velocity the body brought into the step decides too, above 2 % of the step's gravity.
bool solverGravityDrivesAcross(const hkpVelocityAccumulator& record, __m128 gravityPerSolverStep, int stepIndex,
                               int numSteps) {
    hkVector4 g;
    g.m_quad = gravityPerSolverStep;
    const hkReal gg = g.lengthSquared3();
    if (!(gg > 0.0f))
        return false;
    constexpr hkReal minGainShare = 0.005f;
    const hkReal received = minGainShare * hkReal(stepIndex + 1);
    const hkVector4& start = record.getStartLinearVelocity();
    hkVector4 gained;
    gained.m_quad = _mm_add_ps(
        _mm_sub_ps(_mm_sub_ps(record.linearVelocity.m_quad, record.getSumLinearVelocity().m_quad), start.m_quad),
        record.getSlowedLinearVelocity().m_quad);
    // Gravity's own braking along the start velocity (a body rolled up a slope) is a force and stays in the gain,
    // but only where the rows let the body feel it: a rolling body keeps at least half of gravity's pull along its
    // path (a ball five sevenths; within a solve its split shows no less than about a fifth of the gravity received),
    // while friction that holds a body takes all of it, and what it keeps along its start velocity is only its
    // jitter taken back. Counting gravity there would spare a held body's uphill jitter and slow its downhill one.
    const hkReal pull = hkReal(stepIndex + 1) * g.dot3(start);
    const hkReal along = gained.dot3(start);
    constexpr hkReal minPullShare = 0.2f;
    const hkReal gravityAlong = pull < 0.0f && along <= minPullShare * pull ? pull : 0.0f;
    const hkReal braking = along - gravityAlong;
    const hkReal startSquared = start.lengthSquared3();
    if (braking < 0.0f && startSquared > 0.0f)
        gained.addMul4(-braking / startSquared, start);
    if (solverAcrossGravitySquared(gained, g, gg) > received * received * gg)
        return true;
    constexpr hkReal minShare = 0.02f;
    const hkReal wholeStep = minShare * hkReal(numSteps);
    return stepIndex == 0 &&
           solverAcrossGravitySquared(record.getStartLinearVelocity(), g, gg) > wholeStep * wholeStep * gg;
}

// Whether the record slides rather than turns: its turning energy is a small share of its linear energy across
// gravity (a rolling ball holds two fifths). A body rolling on its contacts keeps its velocity whatever started it,
// so only a sliding one tells its rows apart from a push.
bool solverSlidesWithoutTurning(const hkpVelocityAccumulator& record, hkReal acrossSquared) {
    hkVector4 w;
    w.m_quad = _mm_sub_ps(record.angularVelocity.m_quad, record.getSumAngularVelocity().m_quad);
    hkReal turning = 0.0f;
    for (int i = 0; i < 3; ++i)
        if (record.invMasses(i) > 0.0f)
            turning += w(i) * w(i) / record.invMasses(i);
    constexpr hkReal turningShare = 0.01f;
    return turning * record.invMasses(3) < turningShare * acrossSquared;
}

// Whether the rows left a sliding record a good share of the velocity across gravity it began the solve with: a body
// pushed along a floor that does not hold it back, or one that sliding friction brakes, which takes a steady bit
// of its velocity each solver step and leaves the rest. Slowing either would stop it short of where the forces
// take it. Bodies held in place lose that velocity to their rows, down to the last bit; a quarter keeps a slide
// spared until its last solver steps, where what is left of it travels a few thousandths of its distance.
bool solverRowsKeepAcrossGravity(const hkpVelocityAccumulator& record, __m128 gravityPerSolverStep) {
    hkVector4 g;
    g.m_quad = gravityPerSolverStep;
    const hkReal gg = g.lengthSquared3();
    if (!(gg > 0.0f))
        return false;
    const hkVector4& start = record.getStartLinearVelocity();
    hkVector4 split;
    split.m_quad = _mm_sub_ps(record.linearVelocity.m_quad, record.getSumLinearVelocity().m_quad);
    const hkReal startAcross = solverAcrossGravitySquared(start, g, gg);
    const hkReal kept = split.dot3(start) - split.dot3(g) * start.dot3(g) / gg;
    constexpr hkReal keptShare = 0.25f;
    return startAcross > 0.0f && kept >= keptShare * startAcross && solverSlidesWithoutTurning(record, startAcross);
}

// The part of a resting record's velocity that its contacts give it to push it straight up out of a floor it has
// sunk into: zeroing it would leave the body that deep for good, and its friction braking the next push by the
// push-out too. Only a velocity all but straight up: a body held on a slope is pushed out across gravity as well,
// and keeping the upward part alone would walk it up the slope; so at most 5 % of it may lie across gravity.
hkVector4 solverPushedOutOfSupport(const hkVector4& v, __m128 gravityPerSolverStep) {
    hkVector4 g;
    g.m_quad = gravityPerSolverStep;
    hkVector4 out;
    out.setZero4();
    const hkReal gg = g.lengthSquared3();
    const hkReal along = v.dot3(g);
    if (!(gg > 0.0f) || !(along < 0.0f))
        return out;
    constexpr hkReal maxAcrossShare = 0.05f;
    if (solverAcrossGravitySquared(v, g, gg) > maxAcrossShare * maxAcrossShare * along * along / gg)
        return out;
    out.setMul4(along / gg, g);
    out(3) = 0.0f; // the w lane of gravity is not set everywhere, and the zeroing cleared it
    return out;
}

// Step 1 of the velocity pass for dynamic and character records; gravity: what each solver step adds to the record
// (zero for a character record). Only a record that no row joins to another moving body is judged by what drives it.
void solverCheckVelocities(const hkpSolverInfo& info, hkpVelocityAccumulator& record, int recordIndex, int stepIndex,
                           __m128 gravity) {
    // A class the settings do not hold slows nothing down; the velocities are still checked.
    const hkInt32 classIndex = record.deactivationClass;
    const bool knownClass = hkUint32(classIndex) < hkUint32(hkpSolverInfo::NUM_DEACTIVATION_CLASSES);
    if (!knownClass)
        solverReportBadRecord("the unknown deactivation class", classIndex, "its velocities are not slowed down");
    const hkpSolverInfo::DeactivationClass& c = info.deactivationClasses[knownClass ? classIndex : 0];
    const hkVector4 v = record.linearVelocity;
    const hkVector4 w = record.angularVelocity;
    // Each axis's weighted speed, one a lane.
    const __m128 t = _mm_add_ps(_mm_mul_ps(solverAbs(v.m_quad), _mm_set1_ps(c.invLinearSleepVelocity)),
                                _mm_mul_ps(solverAbs(w.m_quad), _mm_set1_ps(c.invAngularSleepVelocity)));
    const bool slow = knownClass && solverAllOf3(_mm_cmple_ps(t, _mm_set1_ps(info.one)));
    const bool resting = solverAllOf3(_mm_cmple_ps(t, _mm_set1_ps(c.relativeSleepVelocity)));
    // Zero, not a unit velocity: the body keeps what it is given here, and a made-up one would drive it for good.
    if (solverVelocityFailed(v) || solverVelocityFailed(w)) {
        record.linearVelocity.setZero4();
        record.angularVelocity.setZero4();
        solverReportReplacedVelocity(recordIndex, stepIndex);
        return;
    }
    // A body that no contact touches has nothing to rest on or jitter against: its joints and gravity swing it, and
    // slowing it would take energy out of a swing that exact physics keeps. Bodies that lean on each other are
    // spared together while their group as a whole speeds up.
    if (slow && !record.swingsFree && !record.drivenTogether &&
        !(record.movesAlone && (solverGravityDrivesAcross(record, gravity, stepIndex, info.numSteps) ||
                                solverRowsKeepAcrossGravity(record, gravity)))) {
        const hkVector4 before = record.linearVelocity;
        if (resting) {
            // Only where contacts alone hold the body: a joint's or an action's spring pushes it up too (a car on its
            // suspension), and there the zeroing is what settles it.
            if (record.movesAlone || record.leansOnContacts)
                record.linearVelocity = solverPushedOutOfSupport(before, gravity);
            else
                record.linearVelocity.setZero4();
            record.angularVelocity.setZero4();
        } else {
            record.linearVelocity.mul4(c.slowObjectVelocityScale);
            record.angularVelocity.mul4(c.slowObjectVelocityScale);
        }
        // Only a lone body's judgement reads it; a contact group's first record keeps its group's gain there.
        if (record.movesAlone)
            record.getSlowedLinearVelocity().m_quad = _mm_add_ps(
                record.getSlowedLinearVelocity().m_quad, _mm_sub_ps(before.m_quad, record.linearVelocity.m_quad));
    }
}

// firstIndex: the number of `first` in its island's body records, which reports name.
void solverVelocityPass(const hkpSolverInfo& info, int stepIndex, hkpVelocityAccumulator* first,
                        const hkpVelocityAccumulator* end, bool isLastStep, int firstIndex) {
    const hkReal f = info.tauOverDampingVector(0);
    const __m128 finalScale = _mm_set1_ps(info.invNumSteps * info.dampingOverTauVector(0));
    for (hkpVelocityAccumulator* record = first; !solverIsEnd(record, end); ++record) {
        if (record->type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED) {
            solverSplitVelocities(*record, f, finalScale, nullptr, isLastStep);
            continue;
        }
        if (record->type == hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC) {
            const __m128 gravity = solverGravity(info, *record);
            solverCheckVelocities(info, *record, firstIndex + int(record - first), stepIndex, gravity);
            solverSplitVelocities(*record, f, finalScale, &gravity, isLastStep);
        } else {
            solverCheckVelocities(info, *record, firstIndex + int(record - first), stepIndex, _mm_setzero_ps());
            solverSplitVelocities(*record, f, finalScale, nullptr, isLastStep);
        }
    }
}

} // namespace

void hkpApplyGravityToBodyVelocityRecords(const hkpSolverInfo& info, hkpVelocityAccumulator* first,
                                          const hkpVelocityAccumulator* end) {
    for (hkpVelocityAccumulator* record = first; !solverIsEnd(record, end); ++record) {
        record->getSumLinearVelocity().setZero4();
        record->getSumAngularVelocity().setZero4();
        record->getStartLinearVelocity() = record->linearVelocity;
        record->getSlowedLinearVelocity().setZero4();
        if (record->type == hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC)
            record->linearVelocity.m_quad = _mm_add_ps(record->linearVelocity.m_quad, solverGravity(info, *record));
    }
}

int hkpSolveJacobianRecordsAllSteps(const hkpSolverInfo& info, const void* stream, hkpVelocityAccumulator* accumulators,
                                    hkReal* temps, const hkpSolverStepHook* hook) {
    const bool groups = hkpLinkContactGroups(stream, accumulators);
    return hkpSolveLinkedJacobianRecordsAllSteps(info, stream, accumulators, temps, groups, hook);
}

int hkpSolveLinkedJacobianRecordsAllSteps(const hkpSolverInfo& info, const void* stream,
                                          hkpVelocityAccumulator* accumulators, hkReal* temps, bool groups,
                                          const hkpSolverStepHook* hook) {
    hkpApplyGravityToBodyVelocityRecords(info, accumulators, nullptr);
    hkpContactLaneSchedule lanes(stream, accumulators, temps);
    for (int step = 0; step < info.numSteps; ++step) {
        if (hook && step > 0)
            hook->beforeStep(hook->context, accumulators);
        hkpSolverIterationState state{step, 1.0f};
        int pass = 0;
        do {
            if (lanes.isUsable())
                lanes.solve(info, state, temps);
            else
                hkpWalkJacobianStream(info, state, stream, accumulators, temps);
            state.firstIterationFactor = 0.0f;
        } while (++pass < info.numMicroSteps);
        if (groups)
            hkpJudgeContactGroups(info, step, accumulators);
        solverVelocityPass(info, step, accumulators, nullptr, step == info.numSteps - 1, 0);
    }
    if (lanes.isUsable())
        lanes.writeTemps(temps);
    return 1;
}

void hkpSolveJacobianRecordsOnce(const hkpSolverInfo& info, const void* stream, hkpVelocityAccumulator* accumulators,
                                 hkReal* temps) {
    hkpWalkJacobianStream(info, hkpSolverIterationState{0, 0.0f}, stream, accumulators, temps);
}

int hkpSolveJacobianRecordsIteration(const hkpSolverInfo& info, int stepIndex, int iterationIndex, const void* stream,
                                     hkpVelocityAccumulator* accumulators, hkReal* temps) {
    const hkpSolverIterationState state{stepIndex, iterationIndex == 0 ? 1.0f : 0.0f};
    hkpWalkJacobianStream(info, state, stream, accumulators, temps);
    return 1;
}

int hkpIntegrateBodyVelocityRecords(const hkpSolverInfo& info, int stepIndex, hkpVelocityAccumulator* first,
                                    const hkpVelocityAccumulator* end, hkUint8* isLastStep,
                                    const hkpVelocityAccumulator* islandRecords) {
    const bool last = stepIndex >= info.numSteps - 1;
    *isLastStep = last ? 1 : 0;
    solverVelocityPass(info, stepIndex, first, end, last, int(first - islandRecords));
    return 1;
}

void hkpIntegrateVelocityAccumulator(hkpVelocityAccumulator& accumulator, const hkVector4& gravity,
                                     const hkVector4& finalScale, const hkpSolverInfo& info, bool isLastStep) {
    const __m128 g = _mm_mul_ps(gravity.m_quad, _mm_set1_ps(accumulator.gravityFactor));
    solverSplitVelocities(accumulator, info.tauOverDampingVector(0), finalScale.m_quad, &g, isLastStep);
}
