#pragma once
// Fast spheres, each in its own island, converge on one point: their impacts merge islands one after another inside
// one step, while bodies of the islands merged away still wait for their own impacts. The crash needs the exact float
// values below (angles computed in float as here); a tidier ring of the same shape does not reach it.
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

struct ConvergingRingCase {
    const char* name;
    int spheres;
    hkReal farAway;              // the ring's centre along x (m)
    bool blockPendingOperations; // no merge runs inside the step: every pair the impacts meet spans two islands
};

inline const ConvergingRingCase convergingRings[] = {{"Two", 2, 0.0f, false},
                                                     {"Five", 5, 0.0f, false},
                                                     {"FiveBlocked", 5, 0.0f, true},
                                                     {"FiveFarAway", 5, 1e4f, false},
                                                     {"FiveFarAwayBlocked", 5, 1e4f, true},
                                                     {"Twelve", 12, 0.0f, false},
                                                     {"TwelveBlocked", 12, 0.0f, true}};

inline void PrintTo(const ConvergingRingCase& c, std::ostream* os) {
    *os << c.name;
}

// The bodies' total linear momentum (kg m/s) into `momentum`; returns their linear kinetic energy (J).
inline double spheresMomentumAndEnergy(const std::vector<hkpRigidBody*>& spheres, hkVector4& momentum) {
    momentum.setZero4();
    double energy = 0;
    for (const hkpRigidBody* s : spheres) {
        const hkVector4 v = s->getLinearVelocity();
        momentum.addMul4(s->getMass(), v);
        energy += 0.5 * s->getMass() * v.lengthSquared3();
    }
    return energy;
}

// The ring in the context's new world, stepped six times by `step`.
inline void convergeRing(ContinuousSimulationTestContext& context, const ConvergingRingCase& ring,
                         const std::function<hkpStepResult()>& step) {
    const int n = ring.spheres;
    constexpr hkReal radius = 0.1f;
    constexpr hkReal speed = 120.0f;
    std::vector<hkpRigidBody*> spheres;
    for (int i = 0; i < n; ++i) {
        const float angle = 2.0f * 3.14159265f * i / n;
        const float ringRadius = 1.0f + 0.05f * (i % 3);
        const hkVector4 place(ring.farAway + ringRadius * std::cos(angle), ringRadius * std::sin(angle),
                              0.01f * (i % 2));
        const hkVector4 velocity(-speed * std::cos(angle), -speed * std::sin(angle), 0);
        spheres.push_back(context.addSphere(radius, place, velocity, 6, 0.8f));
    }
    context.addFixedSphere(0.05f, hkVector4(ring.farAway, 0, 5));
    context.world->setBlockExecutingPendingOperations(ring.blockPendingOperations);
    hkVector4 startMomentum;
    const double startEnergy = spheresMomentumAndEnergy(spheres, startMomentum);
    const hkReal allowed = spheres[0]->getCollidable()->allowedPenetrationDepth;
    for (int k = 0; k < 6; ++k) {
        ASSERT_EQ(HK_STEP_RESULT_SUCCESS, step()) << "step " << k;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                hkVector4 apart;
                apart.setSub4(spheres[i]->getMotion()->getCenterOfMassInWorld(),
                              spheres[j]->getMotion()->getCenterOfMassInWorld());
                EXPECT_GE(apart.length3(), 2.0f * radius - allowed - 1e-3f)
                    << "spheres " << i << " and " << j << " overlap after step " << k;
            }
    }
    context.world->setBlockExecutingPendingOperations(false);
    // Nothing outside the ring is touched (the fixed sphere is far above), so the spheres' momentum is kept; the
    // impacts lose energy at restitution 0.8 and must never make any.
    hkVector4 endMomentum;
    const double endEnergy = spheresMomentumAndEnergy(spheres, endMomentum);
    hkVector4 change;
    change.setSub4(endMomentum, startMomentum);
    const hkReal oneSphere = spheres[0]->getMass() * speed;
    EXPECT_LE(change.length3(), 0.02f * oneSphere);
    EXPECT_LE(endEnergy, startEnergy * 1.001);
    EXPECT_GE(endEnergy, 0.8 * 0.8 * 0.8 * 0.8 * startEnergy * 0.5) << "the ring lost more than its impacts allow";
}
