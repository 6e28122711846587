#pragma once
// The input of Jacobian building as the simulation and the solver set-up fill it: the per-step figures from solver
// settings and a step delta time, the two bodies of an island, their transforms and a constraint table with room.
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "support/JacobianStreamBuilder.h"

#include <vector>

inline void fillTestStepFigures(hkpSolverStepInput& input, const hkpSolverInfo& info, hkReal deltaTime) {
    input.subStepDeltaTime = info.subStepDeltaTime;
    input.microStepDeltaTime = info.subStepDeltaTime * info.invNumMicroSteps;
    input.subStepInvDeltaTime = info.subStepInvDeltaTime;
    input.frameDeltaTime = deltaTime;
    input.frameInvDeltaTime = 1.0f / deltaTime;
    input.invNumSteps = info.invNumSteps;
    input.invNumStepsTimesMicroSteps = info.invNumSteps * info.invNumMicroSteps;
    input.errorCorrectionFactor = info.tau / info.damping * info.subStepInvDeltaTime;
    input.dampingFactor = info.damping;
    input.frictionErrorCorrectionFactor = info.tau * 0.5f / info.damping * info.subStepInvDeltaTime;
    input.tau = info.tau;
    input.damping = info.damping;
}

// Body A is island record 1, body B record `bodyB` (0: the fixed world); both transforms are the identity.
struct JacobianBuildInput {
    static constexpr hkReal DELTA_TIME = 1.0f / 60.0f;

    explicit JacobianBuildInput(int bodyB = 2, int roomEntries = 16)
        : island(2), room(size_t(roomEntries)), table(room.data(), roomEntries),
          info(makeTestSolverInfo(4, 4, DELTA_TIME)) {
        transformA.setIdentity();
        transformB.setIdentity();
        fillTestStepFigures(input, info, DELTA_TIME);
        input.accumulatorA = &island[1];
        input.accumulatorB = &island[bodyB];
        input.accumulatorIndexA = 1;
        input.accumulatorIndexB = hkUint32(bodyB);
        input.transformA = &transformA;
        input.transformB = &transformB;
        input.constraintTable = &table;
    }
    // The results location of the constraint to build next.
    void setResults(hkpSolverResult* results) {
        input.constraintRuntime = results;
        input.constraintRuntimeAgain = results;
    }

    TestIsland island;
    hkTransform transformA;
    hkTransform transformB;
    std::vector<hkpSolverConstraintTable::Entry> room;
    hkpSolverConstraintTable table;
    hkpSolverInfo info;
    hkpSolverStepInput input{};
    JacobianStreamBuilder stream{8192};
};

// The types of the records in [from, to), walked by the records' sizes.
inline std::vector<int> recordTypesBetween(const hkUint8* from, const hkUint8* to) {
    std::vector<int> types;
    while (from < to) {
        const int type = *from;
        types.push_back(type);
        const int size = type < hkpJacobianRecord::NUM_TYPES ? hkpJacobianRecord::s_sizes[type] : 255;
        if (size == hkpJacobianRecord::NOT_FIXED)
            break;
        from += size;
    }
    return types;
}

template <class T> T readRecordField(const hkUint8* record, int offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof(T));
    return value;
}
