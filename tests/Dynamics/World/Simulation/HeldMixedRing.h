// The scene of the held-merge tests: bodies of every collision quality, spheres and boxes, converge on a floor and a
// fixed post, each in an island of its own; and the check that every island's solver figures are the sum of its
// constraints' own.
#pragma once

#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "tests/Dynamics/World/Simulation/Continuous/ContinuousSimulationTestContext.h"

#include <cmath>
#include <random>
#include <string>

// Each body's speed lies in [0.5, 1.5] times speedScale (m/s).
inline void addHeldMixedRing(ContinuousSimulationTestContext& context, unsigned seed, int bodies, hkReal speedScale) {
    context.addFixedBox(hkVector4(5.0f, 5.0f, 0.1f), hkVector4(0.0f, 0.0f, -0.5f));
    context.addFixedSphere(0.2f, hkVector4(0.0f, 0.0f, 0.0f));
    const int qualities[] = {-1, 1, 2, 3, 4, 5, 6};
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < bodies; ++i) {
        const float angle = 2.0f * 3.14159265f * i / bodies + 0.3f * unit(rng);
        const float ringRadius = 1.0f + 0.3f * unit(rng);
        const float speed = speedScale * (0.5f + unit(rng));
        const int quality = qualities[int(unit(rng) * 7) % 7];
        const hkVector4 position(ringRadius * std::cos(angle), ringRadius * std::sin(angle), 0.1f * unit(rng));
        const hkVector4 velocity(-speed * std::cos(angle), -speed * std::sin(angle), 0.0f);
        if (unit(rng) < 0.3f) {
            context.addMovingBox(position, hkpMotion::MOTION_BOX_INERTIA, true, quality)->setLinearVelocity(velocity);
        } else {
            const float radius = 0.1f + 0.2f * unit(rng);
            context.addSphere(radius, position, velocity, quality, unit(rng));
        }
    }
}

// Empty when every listed island's figures equal the sum of its constraints' records; else the first that does not,
// as "constraints, temps, schemas, results" summed / held.
inline std::string heldMixedIslandMismatch(const hkpWorld& world) {
    for (const auto* list : {&world.activeSimulationIslands, &world.inactiveSimulationIslands})
        for (const hkpSimulationIsland* island : *list) {
            int constraints = 0, temps = 0, schemas = 0, results = 0;
            for (const hkpEntity* e : island->entities)
                for (const hkpConstraintInternal& c : e->getConstraintMasters()) {
                    ++constraints;
                    temps += c.numSolverElemTemps;
                    schemas += c.sizeOfSchemas;
                    results += c.numSolverResults;
                }
            const hkpConstraintOwnerInfo& held = island->constraintInfo;
            if (constraints != island->numConstraints || temps != held.numSolverElemTemps ||
                schemas != held.sizeOfSchemas || results != held.numSolverResults)
                return "island c " + std::to_string(constraints) + "/" + std::to_string(island->numConstraints) +
                       " t " + std::to_string(temps) + "/" + std::to_string(held.numSolverElemTemps) + " s " +
                       std::to_string(schemas) + "/" + std::to_string(held.sizeOfSchemas) + " r " +
                       std::to_string(results) + "/" + std::to_string(held.numSolverResults);
        }
    return {};
}
