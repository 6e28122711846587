// Of many points on patches of a plane, the ones kept span each patch as all of them do: a body held by the kept
// points alone is held over the same outline, whichever way the patch is turned and whatever other patch is mixed in.
#include "agents/Machine/1n/hkpAgent1nSupportPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

hkContactPoint pointAt(double x, double y, double z, const double* normal, double distance) {
    hkContactPoint p;
    p.position.set(hkReal(x), hkReal(y), hkReal(z), 0.0f);
    p.separatingNormal.set(hkReal(normal[0]), hkReal(normal[1]), hkReal(normal[2]), hkReal(distance));
    return p;
}

// The farthest reach of a point set along d, in double precision.
double reachAlong(const std::vector<const hkContactPoint*>& set, const double* d) {
    double best = -1e300;
    for (const hkContactPoint* p : set)
        best = std::fmax(best, p->position(0) * d[0] + p->position(1) * d[1] + p->position(2) * d[2]);
    return best;
}

TEST(Agent1nSupportPointsTest, KeptPointsSpanEveryPatchAsAllItsPointsDo) {
    struct Case {
        const char* name;
        double turn;   // (rad) the patch's turn about its normal
        bool withWall; // a second patch, on a wall, interleaved with the floor's points
    };
    const Case cases[] = {{"square", 0.0, false},
                          {"turned 30 degrees", 0.5236, false},
                          {"turned 45 degrees", 0.7854, false},
                          {"with a wall", 0.3, true}};
    const double up[3] = {0.0, 1.0, 0.0};
    const double side[3] = {1.0, 0.0, 0.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<hkContactPoint> points;
        // A 1.5 x 1 floor patch sampled 0.1 apart, as a box face on 0.1 triangles gives it, and a 1 x 0.5 wall patch:
        // 242 points, within the output's records.
        for (int i = 0; i <= 15; i++) {
            for (int k = 0; k <= 10; k++) {
                const double u = -0.75 + 0.1 * i, v = -0.5 + 0.1 * k;
                points.push_back(pointAt(u * std::cos(c.turn) - v * std::sin(c.turn), 0.0,
                                         u * std::sin(c.turn) + v * std::cos(c.turn), up, -0.001));
                if (c.withWall && i <= 10 && k <= 5)
                    points.push_back(pointAt(2.0, 0.1 * k, -0.5 + 0.1 * i, side, 0.0));
            }
        }
        std::vector<const hkContactPoint*> all;
        for (const hkContactPoint& p : points)
            all.push_back(&p);
        ASSERT_LE(all.size(), size_t(hkpProcessCollisionOutput::MAX_CONTACT_POINTS));
        bool keep[hkpProcessCollisionOutput::MAX_CONTACT_POINTS];
        hkpAgent1nMarkSupportPoints(all.data(), int(all.size()), keep);

        for (const double* normal : {up, side}) {
            std::vector<const hkContactPoint*> patch, kept;
            for (size_t i = 0; i < all.size(); i++) {
                if (all[i]->separatingNormal(0) != hkReal(normal[0]))
                    continue;
                patch.push_back(all[i]);
                if (keep[i])
                    kept.push_back(all[i]);
            }
            if (patch.empty())
                continue;
            EXPECT_LE(kept.size(), 17u);
            for (int a = 0; a < 360; a++) {
                const double t = a * 3.14159265358979 / 180.0;
                // Directions in the patch's plane.
                const double d[3] = {normal[0] ? 0.0 : std::cos(t), normal[0] ? std::cos(t) : 0.0, std::sin(t)};
                ASSERT_NEAR(reachAlong(kept, d), reachAlong(patch, d), 1e-5) << "direction " << a;
            }
        }
    }
}

TEST(Agent1nSupportPointsTest, TheDeepestPointStaysWhereverItLies) {
    const double up[3] = {0.0, 1.0, 0.0};
    std::vector<hkContactPoint> points;
    for (int i = 0; i <= 10; i++)
        for (int k = 0; k <= 10; k++)
            points.push_back(pointAt(0.1 * i, 0.0, 0.1 * k, up, (i == 4 && k == 6) ? -0.02 : -0.001));
    std::vector<const hkContactPoint*> all;
    for (const hkContactPoint& p : points)
        all.push_back(&p);
    bool keep[hkpProcessCollisionOutput::MAX_CONTACT_POINTS];
    hkpAgent1nMarkSupportPoints(all.data(), int(all.size()), keep);
    EXPECT_TRUE(keep[4 * 11 + 6]);
    EXPECT_FALSE(keep[5 * 11 + 5]) << "an inner point of the patch at the common depth";
}

} // namespace
