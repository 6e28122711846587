#pragma once
// Two boxes placed in the world, and the separations of their fifteen candidate axes recomputed in double from the
// same float placements: the reference the box pair tests check the single-precision detector against.
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/Quaternion/hkQuaternion.h"

#include <algorithm>
#include <cmath>
#include <random>

struct BoxPairReference {
    // Separations in the detector's order: A's faces, B's faces, A-x x B-(x, y, z), A-y x ..., A-z x ...
    double separation[15];
    // Edge axes whose edges are parallel within 0.001: never a contact axis.
    bool parallel[15];
    // B's rotation and centre in A's frame, and the boxes' half extents plus radius (m).
    double r[3][3];
    double t[3];
    double eA[3];
    double eB[3];
    // A's rotation and centre in the world.
    double ra[3][3];
    double ca[3];

    BoxPairReference(const hkpBoxShape& a, const hkTransform& ta, const hkpBoxShape& b, const hkTransform& tb) {
        double rb[3][3], d[3];
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                ra[i][j] = ta.getRotation()(i, j);
                rb[i][j] = tb.getRotation()(i, j);
            }
            ca[i] = ta.getTranslation()(i);
            d[i] = double(tb.getTranslation()(i)) - double(ta.getTranslation()(i));
            eA[i] = double(a.halfExtents(i)) + double(a.radius);
            eB[i] = double(b.halfExtents(i)) + double(b.radius);
        }
        for (int i = 0; i < 3; i++) {
            t[i] = 0.0;
            for (int k = 0; k < 3; k++)
                t[i] += ra[k][i] * d[k];
            for (int j = 0; j < 3; j++) {
                r[i][j] = 0.0;
                for (int k = 0; k < 3; k++)
                    r[i][j] += ra[k][i] * rb[k][j];
            }
        }
        for (int i = 0; i < 3; i++) {
            double proj = 0.0, tb2 = 0.0, projA = 0.0;
            for (int j = 0; j < 3; j++) {
                proj += std::fabs(r[i][j]) * eB[j];
                tb2 += r[j][i] * t[j];
                projA += std::fabs(r[j][i]) * eA[j];
            }
            separation[i] = std::fabs(t[i]) - eA[i] - proj;
            separation[3 + i] = std::fabs(tb2) - projA - eB[i];
            parallel[i] = parallel[3 + i] = false;
        }
        for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
                // a_i x b_j with b_j the column j of r.
                double n[3] = {0.0, 0.0, 0.0};
                n[i1] = -r[i2][j];
                n[i2] = r[i1][j];
                const double length = std::sqrt(n[i1] * n[i1] + n[i2] * n[i2]);
                const double rA = eA[i1] * std::fabs(r[i2][j]) + eA[i2] * std::fabs(r[i1][j]);
                const double rB = eB[j1] * std::fabs(r[i][j2]) + eB[j2] * std::fabs(r[i][j1]);
                const int k = 6 + 3 * i + j;
                parallel[k] = length < 0.001;
                separation[k] = length == 0.0 ? -1e30 : (std::fabs(t[i1] * n[i1] + t[i2] * n[i2]) - rA - rB) / length;
            }
        }
    }

    // The largest separation over the axes a contact may use.
    double bestSeparation() const {
        double best = -1e30;
        for (int k = 0; k < 15; k++) {
            if (!parallel[k])
                best = std::max(best, separation[k]);
        }
        return best;
    }
    double maxSeparation() const { return *std::max_element(separation, separation + 15); }

    // A world point in A's frame (inA) and in B's (inB).
    void frames(const hkVector4& p, double inA[3], double inB[3]) const {
        for (int j = 0; j < 3; j++) {
            inA[j] = 0.0;
            for (int k = 0; k < 3; k++)
                inA[j] += ra[k][j] * (double(p(k)) - ca[k]);
        }
        for (int j = 0; j < 3; j++) {
            inB[j] = 0.0;
            for (int k = 0; k < 3; k++)
                inB[j] += r[k][j] * (inA[k] - t[k]);
        }
    }
};

// A uniformly random rotation.
inline hkTransform randomBoxPlacement(std::mt19937& rng, const hkVector4& position) {
    std::normal_distribution<float> g;
    hkQuaternion q;
    hkVector4 v(g(rng), g(rng), g(rng), g(rng));
    v.mul4(1.0f / std::sqrt(v.dot4(v)));
    q.m_vec = v;
    hkTransform t;
    t.getRotation().set(q);
    t.getTranslation() = position;
    return t;
}
