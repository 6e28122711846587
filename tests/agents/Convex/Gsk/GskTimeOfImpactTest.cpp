// The continuous check of a convex pair, driven by hand: swept bodies, a continuous quality record and a recording
// contact manager. The impact it reports is checked against distances computed in double along the same motion.
#include "support/BaseTestContext.h"
#include "support/ConvexDistanceReference.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Agent/hkpGskBaseAgent.h"
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"
#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr hkReal TOI_START = 2.0f;
constexpr hkReal TOI_DT = 1.0f / 60.0f;
// Allowed penetration, trigger and target distances (m) as the predictive agents derive them.
constexpr hkReal TOI_P = 0.05f;
constexpr hkReal TOI_TRIGGER = -0.5f * TOI_P;
constexpr hkReal TOI_TARGET = -0.25f * TOI_P;
constexpr hkReal TOI_ACCURACY_FACTOR = 0.1f;
constexpr hkReal TOI_ACCURACY = TOI_ACCURACY_FACTOR * TOI_P;

struct ToiShapeRelease {
    void operator()(hkReferencedObject* object) const { object->removeReference(); }
};
using ToiShapePtr = std::unique_ptr<hkpConvexShape, ToiShapeRelease>;

// A triangle whose weld can be made to reject every point or to tilt its normal.
class ToiWeldTriangle : public hkpTriangleShape {
public:
    ToiWeldTriangle(const hkVector4& a, const hkVector4& b, const hkVector4& c) : hkpTriangleShape(a, b, c, 0.0f) {}
    int weldContactPoint(hkpVertexId*, hkUint8&, hkVector4&, const hkTransform*, const hkpConvexShape*,
                         const hkTransform*, hkVector4& normal) const override {
        if (reject)
            return WELD_RESULT_REJECT_CONTACT_POINT;
        if (tilt) {
            normal.set(tiltTo(0), tiltTo(1), tiltTo(2), normal(3));
            return WELD_RESULT_ACCEPT_CONTACT_POINT_MODIFIED;
        }
        return WELD_RESULT_ACCEPT_CONTACT_POINT_UNMODIFIED;
    }
    bool reject = false;
    bool tilt = false;
    hkVector4 tiltTo;
};

std::vector<hkVector4> toiBoxCorners(const hkVector4& h) {
    std::vector<hkVector4> corners;
    for (int i = 0; i < 8; i++)
        corners.emplace_back((i & 1) ? h(0) : -h(0), (i & 2) ? h(1) : -h(1), (i & 4) ? h(2) : -h(2), 0.0f);
    return corners;
}

// One body of a pair: its shape, the core points of its hull (for the reference) and its swept motion.
struct ToiBody {
    ToiShapePtr shape;
    std::vector<hkVector4> core;
    std::unique_ptr<MotionBody> body;

    ToiBody(hkpConvexShape* s, std::vector<hkVector4> points, const hkVector4& position, hkUint32 id)
        : shape(s), core(std::move(points)), body(std::make_unique<MotionBody>(s, position, id)) {
        body->collidable.allowedPenetrationDepth = TOI_P;
    }

    // From c0 to c1 over the step while turning by angle (rad) about a world axis through the centre of mass.
    void sweep(const hkVector4& c0, const hkVector4& c1, const hkVector4& axis = hkVector4(0, 0, 1),
               hkReal angle = 0.0f, hkReal objectRadius = 1.0f) {
        hkQuaternion q0;
        q0.setIdentity();
        hkQuaternion turn;
        turn.setAxisAngle(axis, angle);
        hkQuaternion q1;
        q1.setMul(turn, q0);
        hkMotionState& ms = body->motion;
        ms.init(c1, q1);
        ms.sweptTransform.centerOfMass0 = c0;
        ms.sweptTransform.centerOfMass0(3) = TOI_START;
        ms.sweptTransform.centerOfMass1(3) = 1.0f / TOI_DT;
        ms.sweptTransform.rotation0 = q0;
        ms.deltaAngle.setMul4(angle, axis);
        ms.deltaAngle(3) = std::fabs(angle);
        ms.objectRadius = objectRadius;
    }

    hkTransform at(hkReal f) const {
        hkTransform t;
        hkSweptTransformCalcTransformAtTimePlusDelta(body->motion.sweptTransform, TOI_START, f * TOI_DT, t);
        return t;
    }
};

ToiBody toiSphere(hkReal radius, hkUint32 id) {
    return ToiBody(new hkpSphereShape(radius), {hkVector4(0, 0, 0)}, hkVector4(0, 0, 0), id);
}
ToiBody toiBox(const hkVector4& halfExtents, hkReal radius, hkUint32 id) {
    return ToiBody(new hkpBoxShape(halfExtents, radius), toiBoxCorners(halfExtents), hkVector4(0, 0, 0), id);
}
ToiBody toiHull(hkReal radius, hkUint32 id) {
    // An irregular hull about 1.2 m across.
    std::vector<hkVector4> points = {
        hkVector4(0.6f, 0.1f, 0.0f),    hkVector4(-0.5f, 0.2f, 0.1f),   hkVector4(0.0f, 0.55f, -0.1f),
        hkVector4(0.1f, -0.6f, 0.2f),   hkVector4(0.0f, 0.1f, 0.5f),    hkVector4(-0.1f, -0.1f, -0.6f),
        hkVector4(0.35f, 0.35f, 0.3f),  hkVector4(-0.3f, -0.4f, 0.35f), hkVector4(0.3f, -0.3f, -0.35f),
        hkVector4(-0.35f, 0.3f, -0.3f),
    };
    const hkpConvexVerticesShape::StridedVertices strided{reinterpret_cast<const hkReal*>(points.data()),
                                                          int(points.size()), int(sizeof(hkVector4))};
    return ToiBody(new hkpConvexVerticesShape(strided, hkArray<hkVector4>(), radius), points, hkVector4(0, 0, 0), id);
}

class GskTimeOfImpactTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        m_stackArea.resize(64 * 1024);
        m_threadMemory->setStackArea(m_stackArea.data(), int(m_stackArea.size()));
        quality = {};
        for (hkReal& d : quality.distances)
            d = 0.1f;
        quality.continuousEnabled = 1;
        quality.limits[0] = -0.5f;
        quality.limits[1] = -0.5f;
        // Minimum step: 1 % of the step.
        quality.limits[2] = 0.01f * TOI_DT / TOI_P;
        quality.limits[3] = 1e-6f;
        quality.limits[4] = -0.25f;
        quality.limits[5] = -0.35f;
        quality.limits[6] = TOI_ACCURACY_FACTOR;
        quality.limits[8] = 0.0f;
        input.tolerance = 0.1f;
        input.stepInfo = {TOI_START, TOI_START + TOI_DT, TOI_DT, 1.0f / TOI_DT};
        input.collisionQualityInfo = &quality;
        island = new IslandDouble;
        output = std::make_unique<hkpProcessCollisionOutput>(island);
    }
    void TearDown() override {
        output.reset();
        island->removeReference();
        m_threadMemory->setStackArea(nullptr, 0);
        BaseTestContext::TearDown();
    }

    hkpAgent3ProcessInput agentInput(const ToiBody& a, const ToiBody& b) {
        hkpAgent3ProcessInput in;
        in.bodyA = &a.body->collidable;
        in.bodyB = &b.body->collidable;
        in.overrideBodyA = nullptr;
        in.input = &input;
        in.contactMgr = &contactMgr;
        in.aTb.setMulInverseMul(a.body->motion.transform, b.body->motion.transform);
        in.predictedDistance = -HK_AABB_EMPTY_BOUND;
        in.timFlags = 0;
        hkpGskAgentCalcTimInfo(*in.bodyA, *in.bodyB, TOI_DT, in.timInfo);
        return in;
    }

    // The pair's cache and normal at the step's start, as the agent holds them, then the check; the stack area
    // must be back where it was.
    void check(const ToiBody& a, const ToiBody& b, hkReal p = TOI_P, hkReal trigger = TOI_TRIGGER,
               hkReal target = TOI_TARGET) {
        const hkTransform a0 = a.at(0.0f);
        const hkTransform b0 = b.at(0.0f);
        hkTransform aTb0;
        aTb0.setMulInverseMul(a0, b0);
        hkpGskAgentInitCache(a.body->collidable, b.body->collidable, aTb0, cache);
        const hkpGskClosestPointsInput query{&aTb0, &a0, a.shape.get(), b.shape.get(), 1e9f};
        hkVector4 position;
        hkpGskGetClosestPoint(query, cache, startNormal, position);
        const char* before = m_threadMemory->getStack().m_current;
        hkpGskCheckTimeOfImpact(agentInput(a, b), p, trigger, target, cache, startNormal, *output);
        EXPECT_EQ(m_threadMemory->getStack().m_current, before);
    }

    bool reported() const { return output->toi.time < HK_AABB_EMPTY_BOUND; }
    hkReal impactFraction() const { return (output->toi.time - TOI_START) / TOI_DT; }

    // Surface distance in double at a fraction of the step.
    static double referenceDistance(const ToiBody& a, const ToiBody& b, hkReal f) {
        const hkTransform ta = a.at(f);
        const hkTransform tb = b.at(f);
        std::vector<ConvexDistanceReference::Point> pa, pb;
        for (const hkVector4& v : a.core)
            pa.push_back(ConvexDistanceReference::transformed(ta, v));
        for (const hkVector4& v : b.core)
            pb.push_back(ConvexDistanceReference::transformed(tb, v));
        return ConvexDistanceReference::compute(pa, pb).distance - double(a.shape->radius) - double(b.shape->radius);
    }

    // The least of the reference distances at samples + 1 even fractions of the step.
    static double lowestReferenceDistance(const ToiBody& a, const ToiBody& b, int samples) {
        double lowest = 1e9;
        for (int i = 0; i <= samples; i++)
            lowest = std::min(lowest, referenceDistance(a, b, hkReal(i) / hkReal(samples)));
        return lowest;
    }

    std::vector<char> m_stackArea;
    hkpCollisionQualityRecord quality;
    hkpProcessCollisionInput input;
    IslandDouble* island = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    RecordingContactMgr contactMgr;
    hkpGskCache cache;
    hkVector4 startNormal;
};

// The floor: a box whose top face is y = 0.
ToiBody toiFloor(hkUint32 id = 2) {
    ToiBody floor = toiBox(hkVector4(5.0f, 0.5f, 5.0f), 0.0f, id);
    floor.sweep(hkVector4(0, -0.5f, 0), hkVector4(0, -0.5f, 0));
    return floor;
}

struct ToiEdgeCase {
    const char* name;
    // Sphere centre height (m) at the step's start and end above the floor's top face.
    hkReal y0;
    hkReal y1;
    // The output's impact before the call: none, or its fraction of the step.
    bool held;
    hkReal heldFraction;
    bool refuse;
    // The minimum time offset (s); the quality record holds it per metre of allowed penetration.
    hkReal minTimeOffset;
    bool expectAddToi;
    bool expectReplaced;
};

TEST_F(GskTimeOfImpactTest, EdgeCases) {
    const hkReal r = 0.5f;
    const ToiEdgeCase cases[] = {
        {"moving apart", 0.6f, 2.0f, false, 0, false, 0.0f, false, false},
        {"within the target at the start", r + TOI_TARGET - 0.001f, 0.2f, false, 0, false, 0.001f, true, false},
        {"an earlier impact is held", 2.0f, 0.2f, true, 0.1f, false, 0.0f, false, false},
        {"a later impact is held and replaced", 2.0f, 0.2f, true, 0.99f, false, 0.0f, true, true},
        {"the manager refuses", 2.0f, 0.2f, true, 0.99f, true, 0.0f, true, false},
        // The target is reached at 80 % of the step, later than the step's end less the offset.
        {"the impact falls within the minimum offset of the step's end", 2.0f, 0.11f, false, 0, false, 0.3f * TOI_DT,
         false, false},
        // The defaults' record (1/400 per metre) at 90 % of a step: the offset is 1/8000 s, far from the end.
        {"an impact late in the step with the defaults' offset", 2.0f, 0.32f, false, 0, false, 0.0025f * TOI_P, true,
         false},
    };
    for (const ToiEdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToiBody floor = toiFloor();
        ToiBody sphere = toiSphere(r, 1);
        sphere.sweep(hkVector4(0, c.y0, 0), hkVector4(0, c.y1, 0));
        contactMgr = RecordingContactMgr();
        contactMgr.refuseToi = c.refuse;
        quality.limits[8] = c.minTimeOffset / TOI_P;
        output->reset();
        const hkReal heldTime = TOI_START + c.heldFraction * TOI_DT;
        if (c.held) {
            output->toi.time = heldTime;
            output->toi.properties.words[0] = 77;
        }
        check(sphere, floor);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_TOI), c.expectAddToi ? 1 : 0);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_TOI), c.expectReplaced ? 1 : 0);
        const bool newImpact = c.expectAddToi && !c.refuse;
        if (!newImpact) {
            EXPECT_EQ(output->toi.time, c.held ? heldTime : HK_AABB_EMPTY_BOUND);
            if (c.held) {
                EXPECT_EQ(output->toi.properties.words[0], 77u);
            }
            continue;
        }
        EXPECT_LT(output->toi.time, TOI_START + TOI_DT);
        EXPECT_EQ(output->toi.properties.words[0], 0u);
        hkReal mark;
        std::memcpy(&mark, &output->toi.properties.words[4], sizeof(mark));
        EXPECT_EQ(mark, 321.0f);
        EXPECT_LT(output->toi.separatingVelocity, 0.0f);
        EXPECT_NEAR(output->toi.contactPoint.getNormal()(1), 1.0f, 1e-4f);
        EXPECT_NEAR(output->toi.contactPoint.getPosition()(1), 0.0f, 1e-4f);
        EXPECT_GE(output->toi.time, TOI_START + c.minTimeOffset);
        if (c.y0 < r + TOI_TARGET) {
            EXPECT_FLOAT_EQ(output->toi.time, TOI_START + c.minTimeOffset);
        }
    }
}

TEST_F(GskTimeOfImpactTest, ASphereFallingOntoAFaceStopsAtTheAnalyticTime) {
    ToiBody floor = toiFloor();
    ToiBody sphere = toiSphere(0.5f, 1);
    // 1.8 m in the step: 108 m/s, far more than a discrete step resolves.
    sphere.sweep(hkVector4(0.3f, 2.0f, -0.2f), hkVector4(0.3f, 0.2f, -0.2f));
    check(sphere, floor);
    ASSERT_TRUE(reported());
    // Distance along the fall: 1.5 - 1.8 f.
    const double f = double(impactFraction());
    const double atImpact = 1.5 - 1.8 * f;
    EXPECT_LE(std::fabs(atImpact - TOI_TARGET), TOI_ACCURACY + 1e-5);
    EXPECT_GE(f, (1.5 - (TOI_TARGET + TOI_ACCURACY)) / 1.8 - 1e-5);
    EXPECT_NEAR(output->toi.separatingVelocity, -1.8f / TOI_DT, 0.01f * 1.8f / TOI_DT);
    EXPECT_EQ(output->toi.gskCache.dimA, 1);
}

struct ToiMotionCase {
    const char* name;
    std::function<void(ToiBody& a, ToiBody& b)> build;
};

// The reference measures the cores, which stay apart down to the target less the accuracy only with radii above
// that depth: the moving shapes carry 3 cm.
constexpr hkReal TOI_MOVING_RADIUS = 0.03f;

// B as a unit cube at rest at the origin.
ToiBody toiStillCube() {
    ToiBody cube = toiBox(hkVector4(0.5f, 0.5f, 0.5f), 0.0f, 2);
    cube.sweep(hkVector4(0, 0, 0), hkVector4(0, 0, 0));
    return cube;
}

// For each motion the reported time is the first at which the pair comes within the target distance: there the
// distance is within the accuracy of the target, and no earlier sample of the step comes below it by more.
TEST_F(GskTimeOfImpactTest, RotatingAndTumblingBodiesStopAtTheirFirstApproach) {
    const ToiMotionCase cases[] = {
        {"a thin box rotating onto a floor",
         [](ToiBody& a, ToiBody& b) {
             a = toiBox(hkVector4(1.0f, 0.05f, 0.2f), TOI_MOVING_RADIUS, 1);
             a.sweep(hkVector4(0, 0.4f, 0), hkVector4(0, 0.4f, 0), hkVector4(0, 0, 1), 0.6f, 1.05f);
             b = toiFloor();
         }},
        {"a box falling and turning onto a floor",
         [](ToiBody& a, ToiBody& b) {
             a = toiBox(hkVector4(0.5f, 0.3f, 0.4f), TOI_MOVING_RADIUS, 1);
             hkVector4 axis(1, 0, 1);
             axis.normalize3();
             a.sweep(hkVector4(0.2f, 1.5f, 0), hkVector4(0.1f, 0.2f, 0.1f), axis, 1.2f, 0.75f);
             b = toiFloor();
         }},
        // Rotation dominates the approach bound, so the advance steps with the vertex sweep, and only a crossing
        // the sweep places no later than the corner's own keeps the advance from jumping past the impact.
        {"a thin box tumbling end over end above a floor",
         [](ToiBody& a, ToiBody& b) {
             a = toiBox(hkVector4(1.0f, 0.05f, 0.2f), TOI_MOVING_RADIUS, 1);
             hkVector4 axis(1, 0, 1);
             axis.normalize3();
             a.sweep(hkVector4(0, 0.8f, 0), hkVector4(0.05f, 0.8f, 0), axis, 3.0f, 1.05f);
             b = toiFloor();
         }},
        {"a hull tumbling past a box's corner",
         [](ToiBody& a, ToiBody& b) {
             a = toiHull(TOI_MOVING_RADIUS, 1);
             hkVector4 axis(1, 2, 0.5f);
             axis.normalize3();
             // Along (1, 1, -2) past the corner (0.5, 0.5, 0.5), 0.38 m out along (1, 1, 1) at mid-step: a
             // brief graze an advance that steps too far would miss.
             const hkReal out = 0.38f / std::sqrt(3.0f);
             const hkReal along = 2.5f / std::sqrt(6.0f);
             a.sweep(hkVector4(0.5f + out - along, 0.5f + out - along, 0.5f + out + 2 * along),
                     hkVector4(0.5f + out + along, 0.5f + out + along, 0.5f + out - 2 * along), axis, 2.5f, 0.65f);
             b = toiStillCube();
         }},
    };
    for (const ToiMotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToiBody a = toiSphere(0.1f, 1);
        ToiBody b = toiSphere(0.1f, 2);
        c.build(a, b);
        ASSERT_LT(lowestReferenceDistance(a, b, 100), TOI_TARGET - TOI_ACCURACY) << "the motion must reach the target";
        ASSERT_GT(referenceDistance(a, b, 0.0f), TOI_TARGET + TOI_ACCURACY);

        contactMgr = RecordingContactMgr();
        output->reset();
        check(a, b);
        ASSERT_TRUE(reported());
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_TOI), 1);
        const hkReal f = impactFraction();
        EXPECT_LE(std::fabs(referenceDistance(a, b, f) - TOI_TARGET), TOI_ACCURACY + 1e-5);
        constexpr int samples = 10000;
        double earliest = 1e9;
        for (int i = 0; i < samples; i++)
            earliest = std::min(earliest, referenceDistance(a, b, f * hkReal(i) / samples));
        EXPECT_GE(earliest, TOI_TARGET - TOI_ACCURACY - 1e-5);
        const hkContactPoint& point = output->toi.contactPoint;
        EXPECT_NEAR(point.getNormal().length3(), 1.0f, 1e-4f);
        EXPECT_NEAR(point.getDistance(), referenceDistance(a, b, f), 2e-3);
        EXPECT_LT(output->toi.separatingVelocity, 0.0f);
    }
}

ToiBody toiStillTriangle(const hkVector4& p, const hkVector4& q, const hkVector4& r) {
    ToiBody triangle(new hkpTriangleShape(p, q, r, 0.0f), {p, q, r}, hkVector4(0, 0, 0), 2);
    triangle.sweep(hkVector4(0, 0, 0), hkVector4(0, 0, 0));
    return triangle;
}

// A small sphere flying past an edge or a corner a centimetre clear: the normal from B to it turns round as it
// goes by, though it never comes near the target distance, so no impact may be reported.
TEST_F(GskTimeOfImpactTest, BodiesFlyingPastAnEdgeOrCornerReportNoImpact) {
    const ToiMotionCase cases[] = {
        {"past a triangle's edge, along the triangle's normal",
         [](ToiBody& a, ToiBody& b) {
             a.sweep(hkVector4(0.03f, 0, 1.0f), hkVector4(0.03f, 0, -1.0f));
             b = toiStillTriangle(hkVector4(0, -1, 0), hkVector4(0, 1, 0), hkVector4(-1, 0, 0));
         }},
        {"past a triangle's corner",
         [](ToiBody& a, ToiBody& b) {
             a.sweep(hkVector4(0.03f, 0, 1.0f), hkVector4(0.03f, 0, -1.0f));
             b = toiStillTriangle(hkVector4(0, 0, 0), hkVector4(-1, 1, 0), hkVector4(-1, -1, 0));
         }},
        {"past a box's edge",
         [](ToiBody& a, ToiBody& b) {
             a.sweep(hkVector4(0.53f, 0, 1.5f), hkVector4(0.53f, 0, -1.5f));
             b = toiStillCube();
         }},
        {"past a box's corner and along its face, slanting",
         [](ToiBody& a, ToiBody& b) {
             a.sweep(hkVector4(0.6f, 0.53f, 1.5f), hkVector4(0.46f, 0.53f, -1.5f));
             b = toiStillCube();
         }},
    };
    for (const ToiMotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        ToiBody a = toiSphere(0.02f, 1);
        ToiBody b = toiSphere(0.1f, 2);
        c.build(a, b);
        ASSERT_GT(lowestReferenceDistance(a, b, 10000), TOI_TARGET + TOI_ACCURACY) << "the motion must stay clear";

        contactMgr = RecordingContactMgr();
        output->reset();
        check(a, b);
        EXPECT_FALSE(reported()) << "at " << impactFraction() << " of the step, where the reference reads "
                                 << referenceDistance(a, b, impactFraction());
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_TOI), 0);
    }
}

TEST_F(GskTimeOfImpactTest, AWeldedAwayPointOnATriangleIsRejectedOnlyWhenTheRecordSaysSo) {
    struct WeldCase {
        const char* name;
        bool reject;
        bool tilt;
        hkVector4 tiltTo;
        hkUint8 weldRejection;
        bool expectImpact;
        // Where the point ends: on the floor, or (after the sweep) at the sphere's centre.
        bool atCentre;
    };
    const WeldCase cases[] = {
        {"rejected, record rejects", true, false, hkVector4(0, 1, 0), 1, false, false},
        {"rejected, record keeps the point", true, false, hkVector4(0, 1, 0), 0, true, false},
        {"modified", false, true, hkVector4(0, 0.8f, 0.6f), 1, true, false},
        // Nothing approaches along the welded normal, so the sweep runs from the impact; the sphere's centre lies
        // behind the plane through any vertex of the small triangle, so the point moves there.
        {"modified to a normal the motion does not approach along", false, true, hkVector4(1, 0, 0), 1, true, true},
    };
    for (const WeldCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A small triangle about the origin, under the sphere's path.
        auto* triangle =
            new ToiWeldTriangle(hkVector4(-0.01f, 0, -0.01f), hkVector4(0.01f, 0, -0.01f), hkVector4(0, 0, 0.01f));
        triangle->reject = c.reject;
        triangle->tilt = c.tilt;
        triangle->tiltTo = c.tiltTo;
        ToiBody floor(triangle, {triangle->vertices[0], triangle->vertices[1], triangle->vertices[2]},
                      hkVector4(0, 0, 0), 2);
        floor.sweep(hkVector4(0, 0, 0), hkVector4(0, 0, 0));
        ToiBody sphere = toiSphere(0.5f, 1);
        sphere.sweep(hkVector4(0, 2.0f, 0), hkVector4(0, 0.2f, 0));
        quality.weldRejection = c.weldRejection;
        contactMgr = RecordingContactMgr();
        output->reset();
        check(sphere, floor);
        EXPECT_EQ(reported(), c.expectImpact);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_TOI), c.expectImpact ? 1 : 0);
        if (c.expectImpact) {
            const hkContactPoint& point = output->toi.contactPoint;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(point.getNormal()(k), c.tiltTo(k), 1e-5f);
            const hkReal centreHeight = 2.0f - 1.8f * impactFraction();
            EXPECT_NEAR(point.getPosition()(1), c.atCentre ? centreHeight : 0.0f, 1e-4f);
            EXPECT_LE(output->toi.separatingVelocity, 0.0f);
        }
    }
}

// A record without a minimum step and a pair without allowed penetration: the advance creeps towards the trigger
// distance, which lies above the target, so it never gets within the target and must still end.
TEST_F(GskTimeOfImpactTest, AnAdvanceWithoutAMinimumStepEnds) {
    quality.limits[2] = 0.0f;
    quality.limits[3] = 0.0f;
    ToiBody floor = toiFloor();
    ToiBody sphere = toiSphere(0.5f, 1);
    // The spin adds to the approach bound without bringing the sphere nearer.
    sphere.sweep(hkVector4(0, 2.0f, 0), hkVector4(0, 0.2f, 0), hkVector4(0, 0, 1), 1.0f, 1.0f);
    check(sphere, floor, 0.0f, 0.01f, 0.0f);
    EXPECT_FALSE(reported());
}

// A box spinning about its long axis above a floor: rotation dominates the approach bound, so the advance
// refines with the vertex sweep, which finds no corner reaching the floor before the step's end.
TEST_F(GskTimeOfImpactTest, ARefinementThatFindsNoCrossingEndsWithoutAnImpact) {
    ToiBody floor = toiFloor();
    ToiBody box = toiBox(hkVector4(1.0f, 0.05f, 0.2f), 0.01f, 1);
    box.sweep(hkVector4(0, 0.3f, 0), hkVector4(0, 0.3f, 0), hkVector4(1, 0, 0), 1.0f, 1.03f);
    check(box, floor);
    EXPECT_FALSE(reported());
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_TOI), 0);
}

TEST_F(GskTimeOfImpactTest, ThePredictiveStreamAgentReachesTheCheckUnderAContinuousRecord) {
    ToiBody floor = toiFloor();
    ToiBody sphere = toiSphere(0.5f, 1);
    sphere.sweep(hkVector4(0, 2.0f, 0), hkVector4(0, 0.2f, 0));
    hkpAgent3ProcessInput in = agentInput(sphere, floor);
    alignas(16) hkUint8 data[80];
    auto* agentData = reinterpret_cast<hkpAgentData*>(data);
    hkpAgentEntry entry{};
    hkPredGskfAgent3::create(in, &entry, agentData);
    // At the end of the step the sphere is 0.3 m deep; at its start 1.5 m clear.
    in.predictedDistance = -0.3f;
    hkVector4 normal(0, 1, 0, 1.5f);
    const char* before = m_threadMemory->getStack().m_current;
    hkPredGskfAgent3::process(in, &entry, agentData, &normal, *output);
    EXPECT_EQ(m_threadMemory->getStack().m_current, before);
    ASSERT_TRUE(reported());
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_TOI), 1);
    EXPECT_NEAR(impactFraction(), (1.5f - TOI_TARGET) / 1.8f, TOI_ACCURACY / 1.8f + 1e-4f);
    hkPredGskfAgent3::cleanup(&entry, agentData, &contactMgr, *island);
}

} // namespace
