#include "constraints/Solver/hkpIslandIntegration.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Math/Packing/hkPackVectorToBytes.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpSolverPrefetch.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>

namespace {

constexpr hkReal islandIntegratePi = 3.14159265358979f;
// 4 / pi^2: turns the squared half-angle vector into (step angle / pi)^2.
constexpr hkReal islandIntegrateFourOverPiSquared = 0.40528471f;
// Above this the step's rotation is held: a turn of 0.9 pi is the most one step may make.
constexpr hkReal islandIntegrateMaxStepTurn = 0.9f;
// For sleep, a body speeds up when its speed grew over a check's steps by more than this share of the speed gravity
// gives over them (a ball rolling down a slope of 0.2 degrees gains more) plus this share of its earlier speed (more
// than the rounding of a steady drift).
constexpr hkReal islandIntegrateSpeedUpShareOfGravity = 0.002f;
constexpr hkReal islandIntegrateSpeedUpShareOfSpeed = 1.0e-3f;
// A body speeding up steadily from rest travels exactly half of speed x time, so it must be held to a share of that:
// at the full distance the rounding of its start (the pose it was let go from, the solver's push out of a stopper)
// decided whether a rolling ball slept. A body that rocks or jitters travels a far smaller share.
constexpr hkReal islandIntegrateSpeedUpShareOfDistance = 0.5f;

hkReal islandIntegrateMaxLinear(const hkpMotion& m) {
    return hkUnpackUint8ToReal(m.motionState.maxLinearVelocity);
}
hkReal islandIntegrateMaxAngular(const hkpMotion& m) {
    return hkUnpackUint8ToReal(m.motionState.maxAngularVelocity);
}

bool islandIntegrateVelocityFailed(const hkVector4& v) {
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(v(i)) < 1.0e6f))
            return true;
    return false;
}

// Kept off the loops: a failed velocity is rare.
[[gnu::noinline, gnu::cold]] void islandIntegrateReportReplaced(const hkpEntity* body) {
    HK_WARN(HK_INTEGRATION_VELOCITY_REPLACED_WARNING,
            "Body " << body->getUid()
                    << " had a NaN integration velocity or one of 1e6 or more; it moves this step at (1, 0, 0, 0)");
}

// A velocity the step cannot use (NaN, infinite, or 1e6 or more) would reach every body the solver joins to this one
// within a pass, and the solver would then stop them all. The body is stopped alone, before it meets any other, and
// reported once; its pose is kept.
[[gnu::noinline, gnu::cold]] void islandIntegrateStopFailedBody(hkpEntity* body) {
    hkpMotion& m = *body->getMotion();
    m.linearVelocity.setZero4();
    m.angularVelocity.setZero4();
    HK_WARN(HK_INTEGRATION_FAILED_BODY_STOPPED_WARNING,
            "Body " << body->getUid()
                    << " started the step with a NaN or infinite velocity or one of 1e6 or more; it was stopped");
}

// Inline, as the damping below: both run for every body of every record build.
[[gnu::always_inline]] inline bool islandIntegrateStartsWithFailedVelocity(const hkpEntity& body) {
    const hkpMotion& m = *body.getMotion();
    return m.type != hkpMotion::MOTION_FIXED &&
           (islandIntegrateVelocityFailed(m.linearVelocity) || islandIntegrateVelocityFailed(m.angularVelocity));
}

[[gnu::always_inline]] inline void islandIntegrateStopIfFailed(hkpEntity* body) {
    if (islandIntegrateStartsWithFailedVelocity(*body))
        islandIntegrateStopFailedBody(body);
}

[[gnu::always_inline]] inline void islandIntegrateDamp(hkpMotion& m, hkReal dt) {
    m.linearVelocity.mul4(std::max(1.0f - dt * m.motionState.linearDamping, 0.0f));
    m.angularVelocity.mul4(std::max(1.0f - dt * m.motionState.angularDamping, 0.0f));
}

// Moves the swept transform one step on with world velocities v and w (scaled in place by the clamps); true when
// they had to be replaced by (1, 0, 0, 0).
bool islandIntegrateTransform(hkpMotion& m, const hkpStepInfo& stepInfo, hkVector4& v, hkVector4& w) {
    hkMotionState& ms = m.motionState;
    hkSweptTransform& st = ms.sweptTransform;
    const hkReal dt = stepInfo.deltaTime;
    bool replaced = false;
    // The first column of the identity, not zero: what the body did before is lost either way.
    if (islandIntegrateVelocityFailed(v) || islandIntegrateVelocityFailed(w)) {
        v.set(1.0f, 0.0f, 0.0f, 0.0f);
        w.set(1.0f, 0.0f, 0.0f, 0.0f);
        replaced = true;
    }
    st.centerOfMass0 = st.centerOfMass1;
    st.centerOfMass0(3) = stepInfo.startTime;

    const hkReal maxLinear = islandIntegrateMaxLinear(m);
    const hkReal speedSquared = v.lengthSquared3();
    if (speedSquared > maxLinear * maxLinear)
        v.mul4(maxLinear / std::sqrt(speedSquared));
    st.centerOfMass1.addMul4(dt, v);
    st.centerOfMass1(3) = stepInfo.invDeltaTime;

    st.rotation0 = st.rotation1;
    hkVector4 h;
    h.setMul4(dt * 0.5f, w);
    hkReal x = h.lengthSquared3() * islandIntegrateFourOverPiSquared;
    const hkReal limit = std::min(islandIntegrateMaxAngular(m) * dt, islandIntegrateMaxStepTurn);
    if (limit * limit < x) {
        const hkReal f = limit / std::sqrt(x);
        w.mul4(f);
        h.mul4(f);
        x = limit * limit;
    }
    // (theta / 2) / tan(theta / 2) in terms of x = (theta / pi)^2, so the product stays close to unit length.
    const hkReal s = 1.0f - 0.822948f * x - 0.130529f * x * x - 0.044408f * x * x * x;
    hkQuaternion step(h(0), h(1), h(2), s);
    hkQuaternion rotation;
    rotation.setMul(step, st.rotation1);
    rotation.normalize();
    st.rotation1 = rotation;
    ms.deltaAngle.set(2.0f * h(0), 2.0f * h(1), 2.0f * h(2), islandIntegratePi * std::sqrt(x));

    ms.transform.getRotation().set(st.rotation1);
    hkVector4 offset;
    offset.setRotatedDir(ms.transform.getRotation(), st.centerOfMassLocal);
    ms.transform.getTranslation().setSub4(st.centerOfMass1, offset);
    ms.transform.getTranslation()(3) = 0.0f;
    return replaced;
}

// Limits a motion velocity to its maximum; true when it was not a number and became (1, 0, 0, 0).
bool islandIntegrateClampVelocity(hkVector4& v, hkReal maxSpeed) {
    const hkReal speedSquared = v.lengthSquared3();
    if (!(speedSquared <= maxSpeed * maxSpeed)) {
        v.mul4(maxSpeed / std::sqrt(speedSquared));
        // An infinite component scales to NaN as well: it gets the same replacement.
        if (std::isnan(speedSquared) || !v.isOk3()) {
            v.set(1.0f, 0.0f, 0.0f, 0.0f);
            return true;
        }
    }
    return false;
}

bool islandIntegrateClampMotion(hkpMotion& m) {
    const bool linear = islandIntegrateClampVelocity(m.linearVelocity, islandIntegrateMaxLinear(m));
    const bool angular = islandIntegrateClampVelocity(m.angularVelocity, islandIntegrateMaxAngular(m));
    return linear || angular;
}

hkReal islandIntegrateEnergy(const hkpMotion& m) {
    return hkpMotionDeactivationEnergy(m, std::min(m.motionState.objectRadius, 1.0f));
}

int islandIntegrateInactiveCount(hkUint16 word) {
    return word & 0x7F;
}

hkReal islandIntegrateWidenHalf(hkInt16 half) {
    return std::bit_cast<hkReal>(static_cast<hkUint32>(static_cast<hkUint16>(half)) << 16);
}

// Whether a body that stayed near its reference for the checks that would put it to sleep is speeding up as a body
// that unbalanced forces accelerate: its speed grew since the window's earlier checks by more than a small share of
// what gravity gives over a check's steps and of the speed it had, and it travelled at least the distance steady
// acceleration gives at its speed (half of speed x the time it has been speeding up), less a margin. That time is
// not the window's: a body held for part of the window (by a stopper, or without gravity) started later, and at the
// check's gain it took speed / gain checks to reach its speed. A body still at rest at every earlier check began within
// the last one, too lately to judge by distance: it is kept for the next check. Such a body moves too little at first
// for the distance test, yet it is not at rest; a body that rocks or jitters gains speed too, but travels less.
bool islandIntegrateSpeedsUp(const hkpSolverInfo& info, const hkpMotion& m, hkReal earlierEnergy, hkReal energy,
                             hkReal travelled, int slot) {
    const int steps = slot == 0 ? 4 : 16;
    const hkReal earlierSpeed = std::sqrt(earlierEnergy);
    const hkReal speed = std::sqrt(energy);
    const hkReal gain = speed - earlierSpeed;
    const hkReal fromGravity = islandIntegrateSpeedUpShareOfGravity * hkReal(steps) * info.gravityPerStep.length3();
    if (!(gain > fromGravity + islandIntegrateSpeedUpShareOfSpeed * earlierSpeed))
        return false;
    if (earlierSpeed <= fromGravity)
        return true;
    const hkReal check = hkReal(steps) * info.subStepDeltaTime * hkReal(info.numSteps);
    // The window holds at least one check more than the frames that keep a body awake.
    const hkReal window = hkReal(HK_DYNAMICS_JOB_AWAKE_FRAMES + 1) * check;
    const hkReal speedingUp = std::min(window, speed / gain * check);
    return travelled >= islandIntegrateSpeedUpShareOfDistance * 0.5f * m.linearVelocity.length3() * speedingUp;
}

// Counts the step for deactivation; returns the larger of the motion's two inactive-frame counts. A body that has
// not moved far but is speeding up counts no further than the frames that keep it awake: only the check that would
// put it to sleep asks, so a jolt while a body settles does not delay its sleep.
int islandIntegrateCountDeactivation(const hkpSolverInfo& info, hkpMotion& m) {
    const int c = m.deactivationIntegrateCounter + 1;
    m.deactivationIntegrateCounter = static_cast<hkUint8>(c);
    if (c % 4 == 0) {
        int slot = 0;
        bool check = true;
        if (c % 16 == 0) {
            if (c == 256) {
                // 255 marks a motion that never deactivates: it keeps the mark.
                m.deactivationIntegrateCounter = 255;
                check = false;
            } else {
                m.deactivationIntegrateCounter = 0;
                slot = 1;
            }
        }
        const int classIndex = m.motionState.deactivationClass;
        // A class outside the settings has no thresholds to check against.
        if (check && classIndex < hkpSolverInfo::NUM_DEACTIVATION_CLASSES) {
            const hkpSolverInfo::DeactivationClass& cls = info.deactivationClasses[classIndex];
            hkVector4& refPosition = m.deactivationRefPosition[slot];
            const hkReal energy = islandIntegrateEnergy(m);
            const hkReal earlierEnergy = refPosition(3);
            refPosition(3) = std::max(earlierEnergy, energy);
            const hkSweptTransform& st = m.motionState.sweptTransform;
            hkVector4 moved;
            moved.setSub4(refPosition, st.centerOfMass1);
            bool hasMoved = moved.lengthSquared3() > cls.maxDistanceSquared[slot];
            if (!hasMoved) {
                const hkUint32 packed = m.deactivationRefOrientation[slot];
                hkReal distanceSquared = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    const hkReal ref = (hkReal((packed >> (8 * k)) & 0xFF) - 128.0f) * 0.00859375f;
                    const hkReal d = st.rotation1(k) - ref;
                    distanceSquared += d * d;
                }
                hasMoved = distanceSquared > islandIntegrateWidenHalf(cls.maxDistanceSquaredHalf[slot]);
            }
            // The island's split job may read the word while other jobs integrate its bodies: it gets this step's
            // value or the last one's, but the access must be atomic.
            std::atomic_ref<hkUint16> word(m.deactivationNumInactiveFrames[slot]);
            const int count = islandIntegrateInactiveCount(word.load(std::memory_order_relaxed));
            const int flags = (info.deactivationSelectFlags[slot] & 3) << 14;
            if (hasMoved) {
                word.store(static_cast<hkUint16>(flags | (count << 7)), std::memory_order_relaxed);
                refPosition = st.centerOfMass1;
                refPosition(3) = 0.0f;
                m.deactivationRefOrientation[slot] = hkPackVectorToBytes(st.rotation1.m_vec);
            } else {
                const bool speedsUp = count + 1 > HK_DYNAMICS_JOB_AWAKE_FRAMES &&
                                      islandIntegrateSpeedsUp(info, m, earlierEnergy, energy, moved.length3(), slot);
                const int kept = std::min(count + 1, speedsUp ? HK_DYNAMICS_JOB_AWAKE_FRAMES : 64);
                word.store(static_cast<hkUint16>(flags | (count << 7) | kept), std::memory_order_relaxed);
            }
        }
    }
    return std::max(islandIntegrateInactiveCount(m.deactivationNumInactiveFrames[0]),
                    islandIntegrateInactiveCount(m.deactivationNumInactiveFrames[1]));
}

// I o v with I the reciprocals of the inverse inertia: the angular momentum of a body-frame velocity.
hkVector4 islandIntegrateMomentum(const hkpMotion& m, const hkVector4& bodyVelocity) {
    hkVector4 inertia;
    inertia.setDiv4(hkVector4(1.0f, 1.0f, 1.0f, 1.0f), m.inertiaAndMassInv);
    hkVector4 momentum;
    momentum.setMul4(inertia, bodyVelocity);
    return momentum;
}

// The thin box's angular velocity from its kept world angular momentum and its new rotation.
void islandIntegrateVelocityFromMomentum(hkpMotion& m, const hkVector4& worldMomentum) {
    const hkRotation& r = m.motionState.transform.getRotation();
    hkVector4 local;
    local.setRotatedByTranspose(r, worldMomentum);
    local.mul4(m.inertiaAndMassInv);
    m.angularVelocity.setRotatedDir(r, local);
}

// Reports a replaced velocity (once for the body this step) and counts the step; returns the body's inactive frames.
int islandIntegrateFinishBody(const hkpSolverInfo& info, hkpEntity* body, bool replaced) {
    if (replaced)
        islandIntegrateReportReplaced(body);
    return islandIntegrateCountDeactivation(info, *body->getMotion());
}

// The motion types whose records the solver moves: dynamic and character records.
bool islandIntegrateMoves(int type) {
    return type == hkpMotion::MOTION_INVALID || type == hkpMotion::MOTION_SPHERE_INERTIA ||
           type == hkpMotion::MOTION_BOX_INERTIA || type == hkpMotion::MOTION_THIN_BOX_INERTIA ||
           type == hkpMotion::MOTION_CHARACTER;
}

// Whether the constraint joins `body` to another moving body by rows: a contact only while it holds points; a
// fixed or keyframed partner holds the body but is not moved by it.
bool islandIntegrateJoinsMovingBody(const hkpEntity& body, const hkpEntity* a, const hkpEntity* b,
                                    const hkpConstraintAtom* atoms) {
    const hkpEntity* other = a == &body ? b : a;
    if (!other || !islandIntegrateMoves(other->getMotion()->type))
        return false;
    return !atoms || atoms->type != hkpConstraintAtom::TYPE_CONTACT ||
           static_cast<const hkpSimpleContactConstraintAtom*>(atoms)->numContactPoints > 0;
}

bool islandIntegrateTouches(const hkpConstraintAtom* atoms) {
    return atoms && atoms->type == hkpConstraintAtom::TYPE_CONTACT &&
           static_cast<const hkpSimpleContactConstraintAtom*>(atoms)->numContactPoints > 0;
}

// The record's bodyFrame of a box body that a joint (any constraint but a contact) holds as the record is written.
// Its rows follow the body's frame as the solver steps turn it, so the integration reads its record's angular
// velocity in the frame where the steps left the body; known here, that spares the integration a second walk of the
// body's constraints.
constexpr hkUint8 islandIntegrateBodyFrameHeldByJoint = 2;

struct IslandIntegrateCompany {
    bool movesAlone = true;
    bool touchesNothing = true;
    bool joinedByContactsOnly = true; // no joint or action joins it to another moving body
    bool heldByJoint = false;         // a constraint other than a contact holds it, to any body
};

// Whether no constraint row joins the body to another moving body. Bodies that lean on each other (stacks, piles,
// jointed parts) are calmed together, since sparing one while its neighbour is slowed lets a resting stack creep.
// Only the body's own constraints decide, so its motion does not depend on unrelated bodies that share its island.
// A body with an action counts as joined: a chain's links are listed only by its action, and an action between
// bodies couples them as rows do. Also whether any contact point touches the body, and whether contacts alone join it.
IslandIntegrateCompany islandIntegrateCompany(const hkpEntity& body) {
    IslandIntegrateCompany company;
    company.movesAlone = body.actions.getSize() == 0;
    company.joinedByContactsOnly = company.movesAlone;
    const auto meet = [&](const hkpEntity* a, const hkpEntity* b, const hkpConstraintAtom* atoms) {
        if (islandIntegrateJoinsMovingBody(body, a, b, atoms)) {
            company.movesAlone = false;
            if (!atoms || atoms->type != hkpConstraintAtom::TYPE_CONTACT)
                company.joinedByContactsOnly = false;
        }
        if (islandIntegrateTouches(atoms))
            company.touchesNothing = false;
        if (atoms && atoms->type != hkpConstraintAtom::TYPE_CONTACT)
            company.heldByJoint = true;
    };
    for (const hkpConstraintInternal& internal : body.getConstraintMasters())
        meet(internal.entities[0], internal.entities[1], internal.atoms);
    for (const hkpConstraintInstance* instance : body.getConstraintSlaves()) {
        const hkpConstraintInternal* internal = instance->getInternal();
        meet(instance->getEntityA(), instance->getEntityB(), internal ? internal->atoms : nullptr);
    }
    return company;
}

// The company walk chases pointers from each body to its constraint lists, their constraints and their atoms, all
// apart on the heap; the bodies at their other ends miss little. Each stage asks for what the stage before it fetched
// two bodies earlier (see islandIntegrateFetchAhead), so every load is in flight before the walk reads it.
[[gnu::always_inline]] inline void islandIntegrateFetchBody(const hkpEntity* body) {
    hkpPrefetchLine(&body->constraintsMaster);
    hkpPrefetchLine(&body->constraintsSlave);
    hkpPrefetchLine(&body->actions);
    hkpPrefetchLine(&body->getMotion()->type);
}

[[gnu::always_inline]] inline void islandIntegrateFetchConstraintLists(const hkpEntity* body) {
    const hkSmallArray<hkpConstraintInternal>& masters = body->getConstraintMasters();
    const hkArray<hkpConstraintInstance*>& slaves = body->getConstraintSlaves();
    hkpPrefetchBytes(masters.begin(), masters.getSize() * int(sizeof(hkpConstraintInternal)), 8);
    hkpPrefetchBytes(slaves.begin(), slaves.getSize() * int(sizeof(hkpConstraintInstance*)), 2);
}

[[gnu::always_inline]] inline void islandIntegrateFetchConstraints(const hkpEntity* body) {
    for (const hkpConstraintInternal& internal : body->getConstraintMasters())
        hkpPrefetchLine(internal.atoms);
    for (const hkpConstraintInstance* instance : body->getConstraintSlaves())
        hkpPrefetchLine(instance);
}

[[gnu::always_inline]] inline void islandIntegrateFetchSlaveInternals(const hkpEntity* body) {
    for (const hkpConstraintInstance* instance : body->getConstraintSlaves())
        hkpPrefetchLine(instance->getInternal());
}

[[gnu::always_inline]] inline void islandIntegrateFetchSlaveAtoms(const hkpEntity* body) {
    for (const hkpConstraintInstance* instance : body->getConstraintSlaves())
        if (const hkpConstraintInternal* internal = instance->getInternal())
            hkpPrefetchLine(internal->atoms);
}

// Bodies ahead of the walk at which each stage runs: a body's work is short, so two apart give each load time.
[[gnu::always_inline]] inline void islandIntegrateFetchAhead(hkpEntity* const* bodies, int count, int i) {
    if (i + 10 < count)
        islandIntegrateFetchBody(bodies[i + 10]);
    if (i + 8 < count)
        islandIntegrateFetchConstraintLists(bodies[i + 8]);
    if (i + 6 < count)
        islandIntegrateFetchConstraints(bodies[i + 6]);
    if (i + 4 < count)
        islandIntegrateFetchSlaveInternals(bodies[i + 4]);
    if (i + 2 < count)
        islandIntegrateFetchSlaveAtoms(bodies[i + 2]);
}

} // namespace

bool hkpBodyStartsWithFailedVelocity(const hkpEntity& body) {
    return islandIntegrateStartsWithFailedVelocity(body);
}

void hkpWriteFixedBodyVelocityRecord(hkpVelocityAccumulator& record) {
    record.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
    record.gravityFactor = 0.0f;
    record.drivenTogether = 0;
    record.contactGroup = hkpVelocityAccumulator::NO_CONTACT_GROUP;
    record.movesAlone = 0;
    record.swingsFree = 0;
    record.bodyFrame = 0;
    record.leansOnContacts = 0;
    record.linearVelocity.setZero4();
    record.angularVelocity.setZero4();
    record.invMasses.setZero4();
    record.centerOfMass.setZero4();
    record.worldToLocal.setZero();
}

hkpVelocityAccumulator* hkpBuildBodyVelocityRecords(const hkpStepInfo& stepInfo, hkpEntity* const* bodies, int count,
                                                    hkpVelocityAccumulator* first) {
    for (int i = 0; i < count; ++i) {
        islandIntegrateFetchAhead(bodies, count, i);
        hkpMotion& m = *bodies[i]->getMotion();
        hkpVelocityAccumulator& record = first[i];
        const int type = m.type;
        islandIntegrateStopIfFailed(bodies[i]);
        if (islandIntegrateMoves(type)) {
            islandIntegrateDamp(m, stepInfo.deltaTime);
            const hkSweptTransform& st = m.motionState.sweptTransform;
            const hkReal t = (stepInfo.startTime - st.centerOfMass0(3)) * st.centerOfMass1(3);
            record.centerOfMass.setMul4(1.0f - t, st.centerOfMass0);
            record.centerOfMass.addMul4(t, st.centerOfMass1);
            record.type = type == hkpMotion::MOTION_CHARACTER ? hkpVelocityAccumulator::ACCUMULATOR_CHARACTER
                                                              : hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC;
            record.deactivationClass = m.motionState.deactivationClass;
            record.gravityFactor = m.getGravityFactor();
            const IslandIntegrateCompany company = islandIntegrateCompany(*bodies[i]);
            record.movesAlone = company.movesAlone ? 1 : 0;
            record.swingsFree = company.movesAlone && company.touchesNothing ? 1 : 0;
            record.leansOnContacts = !company.movesAlone && company.joinedByContactsOnly ? 1 : 0;
            record.drivenTogether = 0;
            record.contactGroup = hkpVelocityAccumulator::NO_CONTACT_GROUP;
            record.linearVelocity = m.linearVelocity;
            record.invMasses = m.inertiaAndMassInv;
            record.bodyFrame = !hkpMotionKeepsBodyFrameVelocity(type) ? 0
                               : company.heldByJoint                  ? islandIntegrateBodyFrameHeldByJoint
                                                                      : 1;
            if (!record.bodyFrame) {
                record.angularVelocity = m.angularVelocity;
                record.worldToLocal.setIdentity();
            } else {
                const hkRotation& r = m.motionState.transform.getRotation();
                record.angularVelocity.setRotatedByTranspose(r, m.angularVelocity);
                record.worldToLocal.setTranspose(r);
            }
        } else if (type == hkpMotion::MOTION_KEYFRAMED) {
            record.type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
            record.gravityFactor = m.getGravityFactor();
            record.drivenTogether = 0;
            record.contactGroup = hkpVelocityAccumulator::NO_CONTACT_GROUP;
            record.movesAlone = 0;
            record.swingsFree = 0;
            record.bodyFrame = 0;
            record.leansOnContacts = 0;
            record.linearVelocity = m.linearVelocity;
            record.angularVelocity = m.angularVelocity;
            record.invMasses.setZero4();
            record.centerOfMass = m.motionState.sweptTransform.centerOfMass1;
            record.worldToLocal.setIdentity();
        } else if (type == hkpMotion::MOTION_FIXED) {
            hkpWriteFixedBodyVelocityRecord(record);
        }
    }
    return first + count;
}

int hkpIntegrateFromBodyVelocityRecords(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                        const hkpVelocityAccumulator* first, hkpEntity* const* bodies, int count) {
    int result = HK_INTEGRATION_NO_BODIES;
    for (int i = 0; i < count; ++i) {
        hkpMotion& m = *bodies[i]->getMotion();
        const hkpVelocityAccumulator& record = first[i];
        const hkRotation oldRotation = m.motionState.transform.getRotation();
        hkVector4 v;
        hkVector4 w;
        bool integrate = true;
        bool thinBox = false;
        hkVector4 momentum;
        bool replaced = false;
        // The frame the record's velocity is read in at the frame's end: the start one, or for a jointed box body the
        // one the integration turns it to, which also keeps its twist about a free axis exactly.
        const bool endFrame =
            hkpMotionKeepsBodyFrameVelocity(m.type) && record.bodyFrame == islandIntegrateBodyFrameHeldByJoint;
        switch (m.type) {
        case hkpMotion::MOTION_THIN_BOX_INERTIA: {
            // Read in the end frame, the body-frame velocity is already the one the kept momentum gives.
            thinBox = !endFrame;
            if (thinBox)
                momentum.setRotatedDir(oldRotation, islandIntegrateMomentum(m, record.angularVelocity));
            [[fallthrough]];
        }
        case hkpMotion::MOTION_INVALID:
        case hkpMotion::MOTION_BOX_INERTIA:
            m.linearVelocity = record.linearVelocity;
            m.angularVelocity.setRotatedDir(oldRotation, record.angularVelocity);
            v = record.getSumLinearVelocity();
            w.setRotatedDir(oldRotation, record.getSumAngularVelocity());
            break;
        case hkpMotion::MOTION_SPHERE_INERTIA:
        case hkpMotion::MOTION_CHARACTER:
            m.linearVelocity = record.linearVelocity;
            m.angularVelocity = record.angularVelocity;
            v = record.getSumLinearVelocity();
            w = record.getSumAngularVelocity();
            break;
        case hkpMotion::MOTION_KEYFRAMED:
            v = m.linearVelocity;
            w = m.angularVelocity;
            break;
        default:
            integrate = false;
            break;
        }
        if (integrate)
            replaced = islandIntegrateTransform(m, stepInfo, v, w);
        if (endFrame)
            m.angularVelocity.setRotatedDir(m.motionState.transform.getRotation(), record.angularVelocity);
        if (thinBox) {
            m.linearVelocity = record.linearVelocity;
            islandIntegrateVelocityFromMomentum(m, momentum);
        }
        replaced = islandIntegrateClampMotion(m) || replaced;
        result = std::min(result, islandIntegrateFinishBody(solverInfo, bodies[i], replaced));
    }
    return result;
}

int hkpIntegrateUnconstrainedIsland(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                    const hkVector4& gravityPerStep, hkpEntity* const* bodies, int count) {
    int result = HK_INTEGRATION_NO_BODIES;
    for (int i = 0; i < count; ++i) {
        hkpMotion& m = *bodies[i]->getMotion();
        const int type = m.type;
        if (type == hkpMotion::MOTION_FIXED)
            continue;
        islandIntegrateStopIfFailed(bodies[i]);
        if (type != hkpMotion::MOTION_KEYFRAMED) {
            if (type != hkpMotion::MOTION_CHARACTER)
                m.linearVelocity.addMul4(m.getGravityFactor(), gravityPerStep);
            islandIntegrateDamp(m, stepInfo.deltaTime);
        }
        const bool thinBox = type == hkpMotion::MOTION_THIN_BOX_INERTIA;
        hkVector4 momentum;
        if (thinBox) {
            const hkRotation& r = m.motionState.transform.getRotation();
            hkVector4 local;
            local.setRotatedByTranspose(r, m.angularVelocity);
            momentum.setRotatedDir(r, islandIntegrateMomentum(m, local));
        }
        bool replaced = islandIntegrateTransform(m, stepInfo, m.linearVelocity, m.angularVelocity);
        if (thinBox) {
            islandIntegrateVelocityFromMomentum(m, momentum);
            replaced = islandIntegrateClampMotion(m) || replaced;
        }
        result = std::min(result, islandIntegrateFinishBody(solverInfo, bodies[i], replaced));
    }
    return result;
}

void hkpIntegrateEntityTransforms(const hkpStepInfo& stepInfo, hkpEntity* const* bodies, int count) {
    for (int i = 0; i < count; ++i) {
        hkpMotion& m = *bodies[i]->getMotion();
        if (m.type == hkpMotion::MOTION_FIXED)
            continue;
        if (islandIntegrateTransform(m, stepInfo, m.linearVelocity, m.angularVelocity))
            islandIntegrateReportReplaced(bodies[i]);
    }
}

bool hkpMotionKeepsBodyFrameVelocity(int motionType) {
    return motionType == hkpMotion::MOTION_INVALID || motionType == hkpMotion::MOTION_BOX_INERTIA ||
           motionType == hkpMotion::MOTION_THIN_BOX_INERTIA;
}

hkReal hkpMotionDeactivationEnergy(const hkpMotion& motion, hkReal radiusFactor) {
    return motion.linearVelocity.lengthSquared3() +
           radiusFactor * radiusFactor * motion.angularVelocity.lengthSquared3();
}

int hkpIntegrateAndRecalcEntityAabbs(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                     const hkpVelocityAccumulator* records, hkpEntity* const* bodies, int count) {
    const int result = hkpIntegrateFromBodyVelocityRecords(solverInfo, stepInfo, records + 1, bodies, count);
    if (count > 0 && bodies[0]->getWorld())
        hkpRecalcEntityAabbsBatch(*bodies[0]->getWorld()->getCollisionInput(), bodies, count);
    return result;
}
