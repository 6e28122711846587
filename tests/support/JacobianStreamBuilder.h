#pragma once
// Hand-written solver inputs: a solver settings block filled as the world fills it, an island's body records and a
// Jacobian record stream written record by record, tagged as the builders tag them.
#include "Dynamics/World/hkpSolverInfo.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>
#include <cstring>
#include <vector>

// Solver settings for `numSteps` steps of `numMicroSteps` passes over a simulation step of dt seconds. Every
// deactivation class is the world's class 0: the velocity pass never slows a moving body down.
inline hkpSolverInfo makeTestSolverInfo(int numSteps = 4, int numMicroSteps = 4, hkReal dt = 1.0f / 240.0f,
                                        const hkVector4& gravity = hkVector4(0.0f, -9.81f, 0.0f), hkReal tau = 0.6f,
                                        hkReal damping = 1.0f) {
    hkpSolverInfo info{};
    info.one = 1.0f;
    info.tau = tau;
    info.damping = damping;
    info.frictionTau = 0.5f * tau;
    info.tauOverDampingVector.setAll(tau / damping);
    info.dampingOverTauVector.setAll(damping / tau);
    info.dampingOverTau = damping / tau;
    info.tauOverDamping = tau / damping;
    info.dampingOverFrictionTau = damping / info.frictionTau;
    info.frictionTauOverDamping = info.frictionTau / damping;
    info.numSteps = numSteps;
    info.numMicroSteps = numMicroSteps;
    info.invNumSteps = numSteps > 0 ? 1.0f / hkReal(numSteps) : 0.0f;
    info.invNumMicroSteps = numMicroSteps > 0 ? 1.0f / hkReal(numMicroSteps) : 0.0f;
    info.subStepDeltaTime = dt * info.invNumSteps;
    info.subStepInvDeltaTime = hkReal(numSteps) / dt;
    info.gravityPerSubStep.setMul4(info.subStepDeltaTime, gravity);
    info.gravityPerStep.setMul4(dt, gravity);
    const hkReal g = gravity.length3();
    const hkReal v = 1.1920929e-07f;
    for (hkpSolverInfo::DeactivationClass& c : info.deactivationClasses) {
        c.invLinearSleepVelocity = 1.0f / (v * g);
        c.invAngularSleepVelocity = 1.0f / ((v * g) * 0.1f * g);
        c.slowObjectVelocityScale = 1.0f;
        c.relativeSleepVelocity = 2.1267625e37f;
    }
    return info;
}

// Record 0 (the fixed world), `numBodies` dynamic bodies of unit mass and inertia with identity frames, then the end.
struct TestIsland {
    explicit TestIsland(int numBodies) : records(numBodies + 2) {
        records[0].type = hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED;
        for (int i = 1; i <= numBodies; ++i) {
            hkpVelocityAccumulator& r = records[i];
            r.type = hkpVelocityAccumulator::ACCUMULATOR_DYNAMIC;
            r.gravityFactor = 1.0f;
            r.invMasses.set(1.0f, 1.0f, 1.0f, 1.0f);
            r.worldToLocal.setIdentity();
        }
        records.back().type = hkpVelocityAccumulator::ACCUMULATOR_END;
    }
    hkpVelocityAccumulator& operator[](int i) { return records[i]; }
    hkpVelocityAccumulator* data() { return records.data(); }

    std::vector<hkpVelocityAccumulator> records;
};

// Row payloads by field, w lanes of the Jacobian vectors in the record's own order.
inline hkpJacobianLinearRow makeTestLinearRow(const hkVector4& direction, hkReal rhs, const hkVector4& angularA,
                                              hkReal invEffMass, const hkVector4& angularB, hkReal twelfth = 0.0f) {
    return {{direction(0), direction(1), direction(2)}, rhs,    {angularA(0), angularA(1), angularA(2)}, invEffMass,
            {angularB(0), angularB(1), angularB(2)},    twelfth};
}

inline hkpJacobianAngularRow makeTestAngularRow(const hkVector4& angularA, hkReal invEffMass, const hkVector4& angularB,
                                                hkReal rhs) {
    return {{angularA(0), angularA(1), angularA(2)}, invEffMass, {angularB(0), angularB(1), angularB(2)}, rhs};
}

class JacobianStreamBuilder {
public:
    explicit JacobianStreamBuilder(int bytes = 4096) : m_storage((bytes + 15) / 16) {
        std::memset(static_cast<void*>(m_storage.data()), 0xCD, m_storage.size() * sizeof(hkVector4));
    }

    void header(int bodyA, int bodyB) {
        auto* h = reinterpret_cast<hkpJacobianHeaderRecord*>(cursor());
        hkpTagEmptyJacobianRecord(h, hkpJacobianRecord::JACOBIAN_HEADER);
        h->resultStride = 8;
        h->bodyIndexA = hkUint16(bodyA);
        h->bodyIndexB = hkUint16(bodyB);
        h->resultsHandle = 0;
        h->constraintIndex = 0;
        m_offset += 16;
    }
    // A record of the given type from its payload, tagged as the builders tag it.
    template <class Payload> void add(int type, const Payload& payload) {
        std::memcpy(cursor(), &payload, sizeof(Payload));
        hkpTagJacobianRecord(cursor(), hkUint8(type));
        m_offset += int(sizeof(Payload));
    }
    // A 16-byte record with no payload, its type byte and 16-bit words at 4 and 6.
    void raw16(int type, hkUint16 word4 = 0, hkUint16 word6 = 0) {
        hkpTagEmptyJacobianRecord(cursor(), hkUint8(type));
        std::memcpy(cursor() + 4, &word4, 2);
        std::memcpy(cursor() + 6, &word6, 2);
        m_offset += 16;
    }
    void jump(int offset) {
        auto* j = reinterpret_cast<hkpJacobianJumpRecord*>(cursor());
        hkpTagEmptyJacobianRecord(j, hkpJacobianRecord::JACOBIAN_JUMP);
        j->offset = offset;
        m_offset += 16;
    }
    void end() {
        const hkReal zero = 0.0f;
        std::memcpy(cursor(), &zero, sizeof(zero));
        m_offset += 16;
    }
    // Writing continues at this byte offset.
    void seek(int offset) { m_offset = offset; }
    int offset() const { return m_offset; }
    hkUint8* bytes() { return reinterpret_cast<hkUint8*>(m_storage.data()); }
    hkUint8* cursor() { return bytes() + m_offset; }

private:
    std::vector<hkVector4> m_storage;
    int m_offset = 0;
};
