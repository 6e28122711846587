#pragma once
// A synthetic island for the solver: bodies in mid-air with assorted velocities and masses, and per contact
// constraint a header, a contact point pair, a single contact point and a friction-3D record between two of them
// (every eighth against the fixed world). The numbers are made up but every field is in a sane range, so each pass
// does real work. Optionally the stream is split by a jump into a second block, as the set-up splits full buffers.
#include "support/JacobianStreamBuilder.h"

#include <random>

struct SolverContactScene {
    SolverContactScene(int numBodies, int numConstraints, bool splitByJump = false, unsigned seed = 7)
        : island(numBodies), stream(numConstraints * (16 + 112 + 48 + 144) + 64 + 1024),
          temps(numConstraints * (2 + 1 + 4) + 8, 0.0f), info(makeTestSolverInfo()) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<hkReal> unit(-1.0f, 1.0f);
        std::uniform_real_distribution<hkReal> positive(0.2f, 2.0f);
        // One draw per statement, so every compiler draws in the same order.
        auto vector = [&] {
            const hkReal x = unit(random);
            const hkReal y = unit(random);
            const hkReal z = unit(random);
            return hkVector4(x, y, z);
        };
        for (int i = 1; i <= numBodies; ++i) {
            hkpVelocityAccumulator& body = island[i];
            body.linearVelocity = vector();
            body.angularVelocity = vector();
            for (int k = 0; k < 4; ++k)
                body.invMasses(k) = positive(random);
        }
        std::uniform_int_distribution<int> pick(1, numBodies);
        for (int c = 0; c < numConstraints; ++c) {
            if (splitByJump && c == numConstraints / 2) {
                // The rest goes 1024 bytes further on, past a gap the walk must not read.
                const int jumpAt = stream.offset();
                stream.jump(1024);
                stream.seek(jumpAt + 1024);
            }
            const int a = pick(random);
            const int b = c % 8 == 7 ? 0 : (a % numBodies) + 1;
            stream.header(a, b);
            hkVector4 normal = vector();
            normal.normalize3();
            auto point = [&](hkReal twelfth) {
                const hkReal rhs = 0.01f * unit(random);
                const hkVector4 angularA = vector();
                const hkReal invEffMass = positive(random) * 0.5f;
                const hkVector4 angularB = vector();
                return makeTestLinearRow(normal, rhs, angularA, invEffMass, angularB, twelfth);
            };
            hkpJacobianContactPointPair pair{};
            pair.row[0] = point(0.4f);
            pair.row[1] = point(0.4f);
            pair.m01 = -0.1f;
            stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR, pair);
            stream.add(hkpJacobianRecord::JACOBIAN_CONTACT_POINT, point(0.0f));
            hkpJacobianFriction3d friction{};
            hkVector4 tangent, bitangent;
            tangent.setUnitPerpendicular(normal);
            bitangent.setCross(normal, tangent);
            const hkVector4 parts[6] = {vector(), vector(), vector(), vector(), vector(), vector()};
            friction.row[0] = makeTestLinearRow(bitangent, 0.0f, parts[0], 0.0f, parts[1], 0.5f);
            friction.row[1] = makeTestLinearRow(tangent, 0.0f, parts[2], 0.0f, parts[3], 0.5f);
            friction.twist = makeTestAngularRow(parts[4], 0.3f, parts[5], 0.0f);
            friction.m01 = 0.05f;
            friction.maxImpulse = 0.02f;
            friction.radius = 0.5f;
            stream.add(hkpJacobianRecord::JACOBIAN_FRICTION_3D, friction);
        }
        stream.end();
    }

    TestIsland island;
    JacobianStreamBuilder stream;
    std::vector<hkReal> temps;
    hkpSolverInfo info;
};
