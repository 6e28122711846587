// Box pairs against answers computed in double: a table of poses through the pair agent the dispatcher creates, the
// single contact of separated pairs against the brute-force distance of the two boxes, and the reference cone that
// decides when a complete manifold searches again.
#include "support/BaseTestContext.h"
#include "support/BoxPairReference.h"
#include "support/IslandDouble.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "agents/Convex/BoxBox/hkpBoxBoxAgent.h"
#include "agents/Convex/BoxBox/hkpBoxBoxCollisionDetection.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace {

// A point in double, and the exact distances the brute force needs.
struct BoxRefPoint {
    double v[3];
};

double boxRefDot(const BoxRefPoint& a, const BoxRefPoint& b) {
    return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2];
}
BoxRefPoint boxRefSub(const BoxRefPoint& a, const BoxRefPoint& b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2]}};
}
BoxRefPoint boxRefMulAdd(const BoxRefPoint& a, double s, const BoxRefPoint& d) {
    return {{a.v[0] + s * d.v[0], a.v[1] + s * d.v[1], a.v[2] + s * d.v[2]}};
}

// The core of a box (half extents, no radius) placed in the world, in double.
struct BoxRefCore {
    BoxRefCore(const hkpBoxShape& box, const hkTransform& t) {
        for (int i = 0; i < 3; i++) {
            half[i] = box.halfExtents(i);
            centre.v[i] = t.getTranslation()(i);
            for (int j = 0; j < 3; j++)
                axis[j].v[i] = t.getRotation()(i, j);
        }
    }
    BoxRefPoint vertex(int k) const {
        BoxRefPoint p = centre;
        for (int j = 0; j < 3; j++)
            p = boxRefMulAdd(p, (k >> j & 1) ? half[j] : -half[j], axis[j]);
        return p;
    }
    // Distance of a world point from the core (0 inside).
    double distanceTo(const BoxRefPoint& p) const {
        const BoxRefPoint d = boxRefSub(p, centre);
        double sq = 0.0;
        for (int j = 0; j < 3; j++) {
            const double out = std::fabs(boxRefDot(d, axis[j])) - half[j];
            sq += out > 0.0 ? out * out : 0.0;
        }
        return std::sqrt(sq);
    }
    BoxRefPoint centre;
    BoxRefPoint axis[3];
    double half[3];
};

double boxRefSegmentDistance(const BoxRefPoint& p0, const BoxRefPoint& p1, const BoxRefPoint& q0,
                             const BoxRefPoint& q1) {
    const BoxRefPoint d1 = boxRefSub(p1, p0), d2 = boxRefSub(q1, q0), r = boxRefSub(p0, q0);
    const double a = boxRefDot(d1, d1), e = boxRefDot(d2, d2), f = boxRefDot(d2, r), c = boxRefDot(d1, r);
    const double b = boxRefDot(d1, d2), denom = a * e - b * b;
    double s = denom > 1e-18 ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = (b * s + f) / e;
    if (t < 0.0 || t > 1.0) {
        t = std::clamp(t, 0.0, 1.0);
        s = std::clamp((b * t - c) / a, 0.0, 1.0);
    }
    const BoxRefPoint gap = boxRefSub(boxRefMulAdd(p0, s, d1), boxRefMulAdd(q0, t, d2));
    return std::sqrt(boxRefDot(gap, gap));
}

// The distance between two separated cores: vertex against box both ways and every edge against every edge.
double boxRefCoreDistance(const BoxRefCore& a, const BoxRefCore& b) {
    double best = 1e30;
    for (int k = 0; k < 8; k++) {
        best = std::min(best, b.distanceTo(a.vertex(k)));
        best = std::min(best, a.distanceTo(b.vertex(k)));
    }
    for (int ea = 0; ea < 12; ea++) {
        for (int eb = 0; eb < 12; eb++) {
            // Edge e along axis e / 4 from vertex k to vertex k + (1 << axis).
            const auto edgeStart = [](int e) {
                const int axisBit = 1 << (e / 4), rest = e % 4;
                int k = 0, bit = 0;
                for (int j = 0; j < 3; j++) {
                    if ((1 << j) == axisBit)
                        continue;
                    k |= (rest >> bit & 1) << j;
                    bit++;
                }
                return k;
            };
            const int ka = edgeStart(ea), kb = edgeStart(eb);
            best = std::min(best, boxRefSegmentDistance(a.vertex(ka), a.vertex(ka | 1 << (ea / 4)), b.vertex(kb),
                                                        b.vertex(kb | 1 << (eb / 4))));
        }
    }
    return best;
}

// Where a world point lies against a box grown by its radius: the largest face-plane excess and the least
// distance from a face plane.
void boxRefAgainstFaces(const hkpBoxShape& box, const hkTransform& t, const hkVector4& p, double& outside,
                        double& plane) {
    const BoxRefCore core(box, t);
    BoxRefPoint q{{p(0), p(1), p(2)}};
    const BoxRefPoint d = boxRefSub(q, core.centre);
    outside = -1e30;
    plane = 1e30;
    for (int j = 0; j < 3; j++) {
        const double out = std::fabs(boxRefDot(d, core.axis[j])) - core.half[j] - double(box.radius);
        outside = std::max(outside, out);
        plane = std::min(plane, std::fabs(out));
    }
}

hkTransform boxRefPlace(const hkVector4& axis, hkReal angle, const hkVector4& position) {
    hkTransform t;
    t.setIdentity();
    if (angle != 0.0f) {
        hkVector4 a = axis;
        a.normalize3();
        t.getRotation().setAxisAngle(a, angle);
    }
    t.getTranslation() = position;
    return t;
}

class BoxBoxReferenceTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;
        output = std::make_unique<hkpProcessCollisionOutput>(&island);
    }
    void TearDown() override {
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    IslandDouble island;
    RecordingContactMgr contactMgr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
};

struct BoxPoseCase {
    const char* name;
    hkVector4 halfA;
    hkVector4 halfB;
    hkReal radius;      // of both boxes (m)
    hkTransform placeA; // B stays at the origin
    bool separated;     // the separating-axis verdict at the tolerance
    int count;
    double distance;  // of every point; NAN where the points differ
    hkVector4 normal; // of every point; zero where the points differ
};

const hkReal boxPoseQuarter = 0.78539816f;
// The lowest vertex of a unit cube turned 45 degrees about x, then by atan(1 / sqrt 2) about z, points straight
// down at 0.5 sqrt 3 below the centre.
const hkReal boxPoseCornerTilt = 0.61547971f;

hkTransform boxPoseVertexDown(hkReal height) {
    hkRotation x, z;
    x.setAxisAngle(hkVector4(1, 0, 0), boxPoseQuarter);
    z.setAxisAngle(hkVector4(0, 0, 1), boxPoseCornerTilt);
    hkTransform t;
    t.getRotation().setMul(z, x);
    t.getTranslation().set(0.0f, height, 0.0f);
    return t;
}

// A unit cube turned 45 degrees about z and then about x, over B's top front edge (y = z = 0.5), moved out along
// (0, 1, 1) until its nearest edge crosses that edge at the gap (m).
hkTransform boxPoseEdgeAcross(hkReal gap) {
    hkRotation r, s;
    r.setAxisAngle(hkVector4(0, 0, 1), boxPoseQuarter);
    s.setAxisAngle(hkVector4(1, 0, 0), boxPoseQuarter);
    hkTransform t;
    t.getRotation().setMul(s, r);
    hkReal reach = 0.0f;
    for (int j = 0; j < 3; j++)
        reach += 0.5f * std::fabs((t.getRotation()(1, j) + t.getRotation()(2, j)) * 0.70710678f);
    const hkReal along = 0.70710678f + reach + gap;
    t.getTranslation().set(0.1f, along * 0.70710678f, along * 0.70710678f);
    return t;
}

const BoxPoseCase boxPoseCases[] = {
    {"Separated",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxRefPlace({0, 1, 0}, 0, {0, 1.25f, 0}),
     true,
     0,
     0,
     {0, 0, 0}},
    {"Touching",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxRefPlace({0, 1, 0}, 0, {0, 1, 0}),
     false,
     4,
     0,
     {0, 1, 0}},
    {"Shallow",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxRefPlace({0, 1, 0}, 0, {0, 0.96875f, 0}),
     false,
     4,
     -0.03125,
     {0, 1, 0}},
    {"DeepCentresATenthApart",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxRefPlace({0, 1, 0}, 0, {0, 0.1f, 0}),
     false,
     4,
     -0.9,
     {0, 1, 0}},
    {"SmallOnLarge",
     {0.25f, 0.25f, 0.25f},
     {2, 0.5f, 2},
     0.0f,
     boxRefPlace({0, 1, 0}, 0, {0.5f, 0.75f, -0.25f}),
     false,
     4,
     0,
     {0, 1, 0}},
    {"LargeOnSmall",
     {2, 0.5f, 2},
     {0.25f, 0.25f, 0.25f},
     0.0f,
     boxRefPlace({0, 1, 0}, 0, {0.5f, 0.75f, -0.25f}),
     false,
     4,
     0,
     {0, 1, 0}},
    // Turned and slightly tipped: the completed vertices of either box's face go through A's rotation into the world.
    {"SmallOnLargeTurnedAndTipped",
     {0.25f, 0.25f, 0.25f},
     {2, 0.5f, 2},
     0.0f,
     boxRefPlace({0.1f, 1, 0.05f}, 0.5f, {0.5f, 0.74f, -0.25f}),
     false,
     4,
     NAN,
     {0, 0, 0}},
    {"LargeOnSmallTurnedAndTipped",
     {2, 0.5f, 2},
     {0.25f, 0.25f, 0.25f},
     0.0f,
     boxRefPlace({0.1f, 1, 0.05f}, 0.5f, {0.5f, 0.74f, -0.25f}),
     false,
     4,
     NAN,
     {0, 0, 0}},
    {"FaceOnFaceTurned45",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxRefPlace({0, 1, 0}, boxPoseQuarter, {0, 0.98f, 0}),
     false,
     -1,
     -0.02,
     {0, 1, 0}},
    {"EdgeAcrossEdge",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxPoseEdgeAcross(0.03f),
     false,
     1,
     0.03,
     {0, 0.70710678f, 0.70710678f}},
    // Only faces flat on each other are completed: an edge on a face starts with the search's one vertex.
    {"EdgeOnFace",
     {0.5f, 0.5f, 0.5f},
     {2, 0.5f, 2},
     0.0f,
     boxRefPlace({1, 0, 0}, boxPoseQuarter, {0, 0.5f + 0.70710678f - 0.02f, 0}),
     false,
     1,
     -0.02,
     {0, 1, 0}},
    {"VertexOnFace",
     {0.5f, 0.5f, 0.5f},
     {2, 0.5f, 2},
     0.0f,
     boxPoseVertexDown(0.5f + 0.8660254f - 0.01f),
     false,
     1,
     -0.01,
     {0, 1, 0}},
    {"NearlyParallelEdgesSideBySide",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.0f,
     boxRefPlace({0, 1, 0}, 0.0005f, {1.02f, 0.3f, 0.2f}),
     false,
     -1,
     NAN,
     {0, 0, 0}},
    {"RoundedTouching",
     {0.5f, 0.5f, 0.5f},
     {0.5f, 0.5f, 0.5f},
     0.05f,
     boxRefPlace({0, 1, 0}, 0, {0, 1.1f, 0}),
     false,
     4,
     0,
     {0, 1, 0}},
    {"RoundedShallow",
     {0.5f, 0.5f, 0.5f},
     {2, 0.5f, 2},
     0.05f,
     boxRefPlace({0, 1, 0}, 0, {0, 1.08f, 0}),
     false,
     4,
     -0.02,
     {0, 1, 0}},
};

class BoxPoseTest : public BoxBoxReferenceTest, public ::testing::WithParamInterface<BoxPoseCase> {};

// Every point: its distance and normal as the table gives, unit normal from B towards A, its position on a face
// plane of B grown by the radius and the point it stands for on A's (position + normal x distance), and the distance
// equal to their separation along the normal in double.
TEST_P(BoxPoseTest, VerdictCountDistanceNormalAndSurfaces) {
    const BoxPoseCase& c = GetParam();
    auto* boxA = new hkpBoxShape(c.halfA, c.radius);
    auto* boxB = new hkpBoxShape(c.halfB, c.radius);
    hkTransform placeA = c.placeA, placeB = hkTransform::getIdentity();
    hkpCollidable a(boxA, &placeA), b(boxB, &placeB);
    hkpCdBody bodyA(boxA, &placeA), bodyB(boxB, &placeB);
    hkpBoxBoxCollisionDetection detection(bodyA, bodyB, nullptr, nullptr, nullptr, input.tolerance);
    detection.initRelativeTranslations();
    EXPECT_EQ(detection.separatingAxisTest(detection.tolerance4), c.separated ? 1 : 0);
    const BoxPairReference ref(*boxA, placeA, *boxB, placeB);
    EXPECT_EQ(ref.maxSeparation() > double(input.tolerance), c.separated);

    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
    ASSERT_NE(dynamic_cast<hkpBoxBoxAgent*>(agent), nullptr);
    output->reset();
    agent->processCollision(a, b, input, *output);
    const int count = output->getNumContactPoints();
    if (c.count >= 0) {
        EXPECT_EQ(count, c.count);
    } else {
        EXPECT_GT(count, 0);
    }
    for (int i = 0; i < count; i++) {
        const hkContactPoint& p = output->contactPoints[i].contact;
        SCOPED_TRACE(i);
        if (!std::isnan(c.distance)) {
            EXPECT_NEAR(p.getDistance(), c.distance, 1e-5);
        }
        if (c.normal.length3() > 0.0f) {
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(p.getNormal()(k), c.normal(k), 1e-5f);
        }
        EXPECT_NEAR(p.getNormal().length3(), 1.0f, 1e-5f);
        EXPECT_LE(p.getDistance(), input.tolerance + 1e-4f);
        hkVector4 onA = p.getPosition();
        onA.addMul4(p.getDistance(), p.getNormal());
        double outside, plane;
        boxRefAgainstFaces(*boxB, placeB, p.getPosition(), outside, plane);
        EXPECT_LT(plane, 1e-5) << "position on B's surface";
        EXPECT_LT(outside, input.tolerance + 1e-5);
        boxRefAgainstFaces(*boxA, placeA, onA, outside, plane);
        EXPECT_LT(plane, 1e-5) << "A's point on A's surface";
    }
    agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
    boxA->removeReference();
    boxB->removeReference();
}

INSTANTIATE_TEST_SUITE_P(Poses, BoxPoseTest, ::testing::ValuesIn(boxPoseCases),
                         [](const ::testing::TestParamInfo<BoxPoseCase>& info) { return info.param.name; });

// Random separated pairs within the tolerance: the single contact never reports more than the true distance of the
// cores less both radii (a face axis only bounds it), and reports it exactly for square boxes' edge pairs and for a
// vertex that lies over the face it meets.
TEST_F(BoxBoxReferenceTest, SeparatedPairsNeverReportMoreThanTheTrueDistance) {
    std::mt19937 rng(4118);
    std::uniform_real_distribution<float> extent(0.05f, 2.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const hkReal tolerance = input.tolerance;
    int checked = 0, exact = 0;
    for (int n = 0; n < 20000; n++) {
        const hkReal radius = (n & 1) ? 0.05f : 0.0f;
        hkpBoxShape boxA(hkVector4(extent(rng), extent(rng), extent(rng)), radius);
        hkpBoxShape boxB(hkVector4(extent(rng), extent(rng), extent(rng)), radius);
        const hkTransform placeA = randomBoxPlacement(rng, hkVector4(0, 0, 0));
        hkTransform placeB = randomBoxPlacement(rng, hkVector4(0, 0, 0));
        hkVector4 dir(unit(rng), unit(rng), unit(rng));
        dir.normalize3();
        // Move B out along the direction until it just clears A, then by up to the tolerance more.
        const BoxRefCore coreA(boxA, placeA);
        double lo = 0.0, hi = 10.0;
        for (int it = 0; it < 60; it++) {
            const double mid = 0.5 * (lo + hi);
            hkVector4 at;
            at.setMul4(hkReal(mid), dir);
            placeB.getTranslation() = at;
            const BoxPairReference r(boxA, placeA, boxB, placeB);
            (r.maxSeparation() > 0.0 ? hi : lo) = mid;
        }
        hkVector4 at;
        at.setMul4(hkReal(hi) + std::uniform_real_distribution<float>(0.0f, tolerance)(rng), dir);
        placeB.getTranslation() = at;
        const BoxRefCore coreB(boxB, placeB);
        const double trueDistance = boxRefCoreDistance(coreA, coreB) - 2.0 * double(radius);
        hkpCdBody bodyA(&boxA, &placeA), bodyB(&boxB, &placeB);
        hkpBoxBoxCollisionDetection d(bodyA, bodyB, nullptr, nullptr, nullptr, tolerance);
        hkContactPoint point;
        if (!d.calcClosestPoint(point))
            continue;
        checked++;
        const double distance = point.getDistance();
        ASSERT_LE(distance, trueDistance + 1e-5) << n;
        ASSERT_LE(distance, tolerance + 1e-4) << n;
        // The reported pair is the feature pair's own distance: exact for sharp boxes when the contact's points on
        // both surfaces are the boxes' nearest points.
        if (radius == 0.0f) {
            hkVector4 onA = point.getPosition();
            onA.addMul4(point.getDistance(), point.getNormal());
            const double onBFromA = coreA.distanceTo({{onA(0), onA(1), onA(2)}});
            const hkVector4& pb = point.getPosition();
            const double onAFromB = coreB.distanceTo({{pb(0), pb(1), pb(2)}});
            if (onBFromA < 1e-5 && onAFromB < 1e-5) {
                ASSERT_NEAR(distance, trueDistance, 1e-5) << n;
                exact++;
            }
        }
    }
    EXPECT_GT(checked, 5000);
    EXPECT_GT(exact, 1000);
}

// A complete manifold skips the search while the relative orientation stays inside the 0.95 cone (about 18
// degrees) of the last search's axis. The tolerance here keeps the lifted corners in reach, so only the cone
// decides: at 17 degrees nothing is searched or asked for and the ids stay. At 19 degrees the search runs again, but
// the held front corners are the deepest vertices of the axis they stand for, so it finds nothing nearer: the four
// points, their ids and the axis stay, and no point lies outside the cone of the floor's face.
TEST_F(BoxBoxReferenceTest, TiltingPastTheReferenceConeSearchesAgain) {
    input.tolerance = 0.5f;
    auto* cube = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
    auto* floor = new hkpBoxShape(hkVector4(2.0f, 0.5f, 2.0f), 0.0f);
    hkTransform placeCube = boxRefPlace({0, 1, 0}, 0, {0, 1, 0}), placeFloor = hkTransform::getIdentity();
    hkpCollidable a(cube, &placeCube), b(floor, &placeFloor);
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a, b, input, &contactMgr);
    auto* boxAgent = dynamic_cast<hkpBoxBoxAgent*>(agent);
    ASSERT_NE(boxAgent, nullptr);
    const auto run = [&] {
        output->reset();
        agent->processCollision(a, b, input, *output);
        return output->getNumContactPoints();
    };
    run();
    ASSERT_EQ(run(), 4);
    ASSERT_EQ(boxAgent->manifold.isComplete, 1);
    // Tilted about the cube's bottom front edge (z = 0.5), which stays on the floor.
    const auto tiltTo = [&](double degrees) {
        const hkReal angle = hkReal(degrees * 3.14159265358979 / 180.0);
        placeCube = boxRefPlace({1, 0, 0}, angle,
                                {0.0f, 0.5f + 0.5f * std::cos(angle) + 0.5f * std::sin(angle),
                                 0.5f + 0.5f * std::sin(angle) - 0.5f * std::cos(angle)});
    };
    const hkVector4 referenceBefore = boxAgent->manifold.referenceNormal;
    std::vector<hkUint32> ids;
    for (int i = 0; i < 4; i++)
        ids.push_back(output->contactPoints[i].contactPointId);
    const size_t calls = contactMgr.calls.size();
    tiltTo(17.0);
    ASSERT_EQ(run(), 4);
    EXPECT_EQ(contactMgr.calls.size(), calls);
    EXPECT_EQ(boxAgent->manifold.isComplete, 1);
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(boxAgent->manifold.referenceNormal(k), referenceBefore(k)) << "no search at 17 degrees";
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(output->contactPoints[i].contactPointId, ids[i]);

    tiltTo(19.0);
    const int n = run();
    ASSERT_EQ(n, 4);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 4);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 0);
    const hkVector4 up(0, 1, 0);
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(output->contactPoints[i].contactPointId, ids[i]);
        EXPECT_GE(output->contactPoints[i].contact.getNormal().dot3(up), 0.95f) << i;
    }
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(boxAgent->manifold.referenceNormal(k), referenceBefore(k));
    agent->cleanup(island);
    EXPECT_EQ(contactMgr.numPoints, 0);
    cube->removeReference();
    floor->removeReference();
}

// The signed distance of a manifold point's own feature pair, in double in A's frame: a vertex against a face plane,
// or the lines of two edges.
double boxRefFeatureDistance(const BoxPairReference& ref, const hkpBoxBoxManifoldPoint& f) {
    const auto corner = [](int featureByte, const double* e, double* out) {
        for (int m = 0; m < 3; m++)
            out[m] = ((featureByte >> (7 - m)) & 1) ? -e[m] : e[m];
    };
    const double s = (f.featureB & 8) ? -1.0 : 1.0;
    if (f.featureA < 3) {
        // B's vertex in A's frame against A's face.
        double v[3], p[3];
        corner(f.featureB, ref.eB, v);
        for (int m = 0; m < 3; m++)
            p[m] = ref.t[m] + ref.r[m][0] * v[0] + ref.r[m][1] * v[1] + ref.r[m][2] * v[2];
        return s * p[f.featureA] - ref.eA[f.featureA];
    }
    if (f.featureA < hkpBoxBoxManifold::FACE_VERTEX_LIMIT) {
        // A's vertex in B's frame against B's face.
        const int k = f.featureA - 4;
        double v[3];
        corner(f.featureB, ref.eA, v);
        double q = 0.0;
        for (int m = 0; m < 3; m++)
            q += ref.r[m][k] * (v[m] - ref.t[m]);
        return -s * q - ref.eB[k];
    }
    // A's edge along axis i through its corner, B's edge along its axis j, both in A's frame; the normal points out
    // of A at its edge.
    const int i = f.featureA & 0xF, j = f.featureB & 0xF;
    double startA[3], cornerB[3], startB[3], dB[3], n[3];
    corner(f.featureA & ~(0x80 >> i), ref.eA, startA);
    corner(f.featureB | (0x80 >> j), ref.eB, cornerB);
    for (int m = 0; m < 3; m++) {
        startB[m] = ref.t[m] + ref.r[m][0] * cornerB[0] + ref.r[m][1] * cornerB[1] + ref.r[m][2] * cornerB[2];
        dB[m] = ref.r[m][j];
    }
    const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    n[i] = 0.0;
    n[i1] = -dB[i2];
    n[i2] = dB[i1];
    const double length = std::sqrt(n[i1] * n[i1] + n[i2] * n[i2]);
    const double out = n[i1] * startA[i1] + n[i2] * startA[i2];
    const double sign = out < 0.0 ? -1.0 : 1.0;
    double d = 0.0;
    for (int m = 0; m < 3; m++)
        d += n[m] * (startB[m] - startA[m]);
    return sign * d / length;
}

// Random pairs, overlapping and near, through the stream agent fresh and once more refreshed: every point the
// manifold reports lies at its own feature pair's distance and within the tolerance.
TEST_F(BoxBoxReferenceTest, ManifoldPointsLieAtTheirFeaturesDistance) {
    std::mt19937 rng(4119);
    std::uniform_real_distribution<float> extent(0.05f, 2.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int points = 0, edgePoints = 0;
    for (int n = 0; n < 20000; n++) {
        const hkReal radius = (n & 1) ? 0.05f : 0.0f;
        hkpBoxShape boxA(hkVector4(extent(rng), extent(rng), extent(rng)), radius);
        hkpBoxShape boxB(hkVector4(extent(rng), extent(rng), extent(rng)), radius);
        hkVector4 dir(unit(rng), unit(rng), unit(rng));
        dir.normalize3();
        const hkReal reach = boxA.halfExtents.length3() + boxB.halfExtents.length3();
        dir.mul4(reach * std::uniform_real_distribution<float>(0.05f, 1.0f)(rng));
        const hkTransform placeA = randomBoxPlacement(rng, hkVector4(0.0f, 0.0f, 0.0f));
        const hkTransform placeB = randomBoxPlacement(rng, dir);
        const BoxPairReference ref(boxA, placeA, boxB, placeB);
        hkpCollidable a(&boxA, &placeA), b(&boxB, &placeB);
        alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
        auto* agentData = reinterpret_cast<hkpAgentData*>(data);
        hkpAgentEntry entry{};
        hkpAgent3ProcessInput in{};
        in.bodyA = &a;
        in.bodyB = &b;
        in.input = &input;
        in.contactMgr = &contactMgr;
        in.aTb.setMulInverseMul(placeA, placeB);
        hkBoxBoxAgent3::create(in, &entry, agentData);
        const hkpBoxBoxManifold& m = hkBoxBoxAgent3::getManifold(agentData);
        for (int pass = 0; pass < 2; pass++) {
            output->reset();
            hkBoxBoxAgent3::process(in, &entry, agentData, nullptr, *output);
            ASSERT_EQ(output->getNumContactPoints(), int(m.numPoints)) << n;
            for (int k = 0; k < m.numPoints; k++) {
                const hkpProcessCdPoint& record = output->contactPoints[k];
                ASSERT_EQ(record.contactPointId & 0xFFFF, m.points[k].contactPointId) << n;
                const double distance = record.contact.getDistance();
                ASSERT_NEAR(distance, boxRefFeatureDistance(ref, m.points[k]), 1e-5)
                    << n << " pass " << pass << " feature " << int(m.points[k].featureA) << "/"
                    << int(m.points[k].featureB);
                ASSERT_LE(distance, input.tolerance + 1e-4) << n;
                points++;
                edgePoints += m.points[k].featureA >= hkpBoxBoxManifold::FACE_VERTEX_LIMIT;
            }
        }
        hkBoxBoxAgent3::destroy(&entry, agentData, &contactMgr, island, dispatcher);
    }
    EXPECT_EQ(contactMgr.numPoints, 0);
    EXPECT_GT(points, 20000);
    EXPECT_GT(edgePoints, 1000);
}

} // namespace
