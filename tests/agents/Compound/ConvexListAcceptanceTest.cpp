// Random poses of a box, a sphere and a capsule against the three-box convex list, through the object agent and the
// stream agent: every point lies on the child it is reported on, none is deeper than the least distance to the
// children (in double), and a pair within the tolerance reports that least distance.
#include "support/MathTestUtil.h"
#include "support/PrimitiveAgentFixture.h"
#include "support/TestConvexListShape.h"

#include "Collide/Agent/hkpAgentNnEntry.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "agents/Compound/ConvexList/hkConvexListAgent3.h"
#include "agents/Compound/ConvexList/hkpConvexListAgent.h"

#include <cmath>

namespace {

// Each point the manager was given, with the key of the body B it came on.
class ConvexListAcceptanceMgr : public RecordingContactMgr {
public:
    // The contact is copied before the base class gets the non-const point, so the record holds
    // exactly what the agent passed in. The test later finds a point's child by comparing these
    // bytes with the output.
    hkContactPointId addContactPoint(const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                                     const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output,
                                     const hkpGskCache* cache, hkpProcessCdPoint& point) override {
        given.push_back({point.contact, bodyB.shapeKey});
        return RecordingContactMgr::addContactPoint(bodyA, bodyB, input, output, cache, point);
    }
    struct Given {
        hkContactPoint contact;
        hkpShapeKey keyB;
    };
    // Grows with each point added and is never trimmed. The test makes a new manager for each
    // pose, so a contact from an earlier pose cannot lend its key.
    std::vector<Given> given;
};

class ConvexListAcceptanceTest : public PrimitiveAgentFixture {
protected:
    // Order matters: the list was built from raw pointers to the pieces, so it goes first, and
    // both go before the base fixture shuts down.
    void TearDown() override {
        list.reset();
        pieces.clear();
        PrimitiveAgentFixture::TearDown();
    }

    // Shared by the three pieces, which are told not to count references to it. Declared before
    // them, it is also destroyed after them.
    hkpBoxShape unitBox{hkVector4(1.0f, 1.0f, 1.0f), 0.0f};
    std::vector<std::unique_ptr<hkpConvexTranslateShape>> pieces;
    std::unique_ptr<TestConvexListShape> list;
};

TEST_F(ConvexListAcceptanceTest, PointsLieOnTheirChildAndMatchTheLeastDistance) {
    // Centres at x = -2, 0 and 2 with half extents of 1 make the boxes touch at x = -1 and x = 1,
    // so the list fills -3 to 3 along x without gaps.
    for (int i = 0; i < 3; i++)
        pieces.push_back(std::make_unique<hkpConvexTranslateShape>(&unitBox, hkVector4(2.0f * hkReal(i - 1), 0, 0),
                                                                   hkpShapeContainer::REFERENCE_POLICY_IGNORE));
    list = std::make_unique<TestConvexListShape>(
        std::vector<const hkpConvexShape*>{pieces[0].get(), pieces[1].get(), pieces[2].get()}, 0.0f);
    // The input keeps only a pointer to this record, so it has to outlive every agent made below.
    hkpCollisionQualityRecord quality{};
    input.tolerance = 0.2f;
    for (hkReal& distance : quality.distances)
        distance = input.tolerance;
    input.collisionQualityInfo = &quality;
    input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};

    hkpBoxShape box(hkVector4(0.6f, 0.3f, 0.4f), 0.0f);
    hkpSphereShape sphere(0.45f);
    hkpCapsuleShape capsule(hkVector4(-0.5f, 0, 0), hkVector4(0.5f, 0, 0), 0.25f);
    using R = ConvexDistanceReference;
    MathRandom random(31);
    // Poses counted by the mode the agent ended in: index 0 for stream, 1 for hull.
    int modes[2] = {0, 0};
    int matched = 0;
    for (int shapeIndex = 0; shapeIndex < 3; shapeIndex++) {
        for (int pose = 0; pose < 500; pose++) {
            // Even poses run the object agent and odd ones the stream agent, 250 of each per
            // shape.
            const bool streamAgent = pose % 2 == 1;
            const hkpShape* shapeA = shapeIndex == 0   ? static_cast<const hkpShape*>(&box)
                                     : shapeIndex == 1 ? static_cast<const hkpShape*>(&sphere)
                                                       : static_cast<const hkpShape*>(&capsule);
            MotionBody a(shapeA), b(list.get());
            a.collidable.allowedPenetrationDepth = 0.05f;
            b.collidable.allowedPenetrationDepth = 0.05f;
            const hkQuaternion qa = random.rotation(), qb = random.rotation();
            // The list reaches 3 along x and 1 along y and z, so these ranges give anything from
            // deep overlap to gaps well beyond the 0.2 tolerance.
            place(a, hkVector4(random.real(-4.0f, 4.0f), random.real(-1.9f, 1.9f), random.real(-1.9f, 1.9f)), &qa);
            place(b, hkVector4(0, 0, 0), &qb);
            // A in B's frame, so the placement above is relative to the list.
            a.motion.transform.setMul(b.motion.transform, hkTransform(a.motion.transform));

            ConvexListAcceptanceMgr mgr;
            output->reset();
            bool hullMode = false;
            hkpAgentEntry entry{};
            // Zeroed, aligned storage for the stream agent's state. Create, process and destroy
            // must all be given this same buffer and entry.
            alignas(16) char data[128] = {};
            auto* d = reinterpret_cast<hkpAgentData*>(data);
            hkpCollisionAgent* agent = nullptr;
            if (streamAgent) {
                hkpAgent3ProcessInput in;
                in.bodyA = &a.collidable;
                in.bodyB = &b.collidable;
                in.overrideBodyA = nullptr;
                in.input = &input;
                in.contactMgr = &mgr;
                // Inverse of A times B: takes points from B's space into A's.
                in.aTb.setMulInverseMul(a.motion.transform, b.motion.transform);
                in.predictedDistance = -HK_AABB_EMPTY_BOUND;
                in.timFlags = 0;
                in.timInfo.setZero4();
                hkConvexListAgent3::create(in, &entry, d);
                hkVector4 normal;
                hkConvexListAgent3::process(in, &entry, d, &normal, *output);
                // Read after the step, so it is the mode that produced the points checked below.
                hullMode = hkConvexListAgent3::isHullMode(d);
            } else {
                agent = new hkpConvexListAgent(a.collidable, b.collidable, input, &mgr);
                agent->processCollision(a.collidable, b.collidable, input, *output);
                hullMode = static_cast<hkpConvexListAgent*>(agent)->inGskMode;
            }
            modes[hullMode ? 1 : 0]++;

            // The cores in double: A's, and each child's eight corners.
            std::vector<R::Point> coreA;
            double radiusA = 0.0;
            if (shapeIndex == 0) {
                // Each bit of c picks the sign on one axis: c = 5 (binary 101) gives (0.6, -0.3,
                // 0.4).
                for (int c = 0; c < 8; c++)
                    coreA.push_back(
                        R::transformed(a.motion.transform, hkVector4((c & 1 ? 0.6f : -0.6f), (c & 2 ? 0.3f : -0.3f),
                                                                     (c & 4 ? 0.4f : -0.4f))));
            } else if (shapeIndex == 1) {
                // A sphere is its centre plus a radius and a capsule its segment plus a radius;
                // the radius is taken off the core distance afterwards.
                coreA.push_back(R::point(a.motion.transform.getTranslation()));
                radiusA = 0.45;
            } else {
                coreA.push_back(R::transformed(a.motion.transform, hkVector4(-0.5f, 0, 0)));
                coreA.push_back(R::transformed(a.motion.transform, hkVector4(0.5f, 0, 0)));
                radiusA = 0.25;
            }
            double least = 1e9;
            bool separatedFromAll = true;
            for (int child = 0; child < 3; child++) {
                std::vector<R::Point> corners;
                for (int c = 0; c < 8; c++)
                    corners.push_back(
                        R::transformed(b.motion.transform, hkVector4(2.0f * hkReal(child - 1) + (c & 1 ? 1.0f : -1.0f),
                                                                     (c & 2 ? 1.0f : -1.0f), (c & 4 ? 1.0f : -1.0f))));
                const auto result = R::compute(coreA, corners);
                const double core = result.distance;
                // The reference's distance only holds for hulls that are apart: the plane between its two closest
                // points must have every point of each core on its own side.
                bool apart = core > radiusA + 1e-3;
                // Requiring a real gap first also keeps the division by core below away from zero.
                if (apart) {
                    // Unit normal from the child towards A. Measured along it from pointB, A's
                    // core must start at core or beyond and the child's corners must end at zero,
                    // give or take rounding.
                    const R::Point n = R::scale(R::sub(result.pointA, result.pointB), 1.0 / core);
                    for (const R::Point& x : coreA)
                        apart = apart && R::dot(n, R::sub(x, result.pointB)) >= core - 1e-7;
                    for (const R::Point& y : corners)
                        apart = apart && R::dot(n, R::sub(y, result.pointB)) <= 1e-7;
                }
                // One child that is not clearly apart turns off the distance checks for the whole
                // pose; the check that points lie on their child still runs.
                separatedFromAll = separatedFromAll && apart;
                // For a sphere whose centre is 0.6 from a child this gives 0.6 - 0.45 = 0.15,
                // inside the tolerance.
                least = std::min(least, core - radiusA);
            }

            bool reportedLeast = false;
            for (int p = 0; p < output->getNumContactPoints(); p++) {
                const hkContactPoint& point = output->contactPoints[p].contact;
                const hkReal distance = point.getDistance();
                ASSERT_TRUE(std::isfinite(distance) && std::isfinite(point.getPosition()(0)) &&
                            std::isfinite(point.getNormal()(0)))
                    << pose;
                // The child the point was reported on.
                hkpShapeKey key = HK_INVALID_SHAPE_KEY;
                // If several records have the same bytes the last one wins. With no match the key
                // stays invalid and the next assertion stops the test.
                for (const auto& g : mgr.given)
                    if (std::memcmp(&g.contact, &point, sizeof(hkContactPoint)) == 0)
                        key = g.keyB;
                ASSERT_LT(key, 3u) << "shape " << shapeIndex << " pose " << pose << " hull " << hullMode;
                hkVector4 local;
                local.setTransformedInversePos(b.motion.transform, point.getPosition());
                // Moves the origin to the child's centre: for key 2, x = 2.7 becomes 0.7.
                local(0) -= 2.0f * hkReal(int(key) - 1);
                // Signed distance to the child's surface.
                double outside = 0.0, inside = -1e9;
                // Excess over the half extent on each axis. Local (1.3, 1.4, 0) gives 0.3, 0.4 and
                // -1, so the point is 0.5 outside; (0.9, 0.2, 0) gives -0.1 as the largest, so it
                // is 0.1 inside.
                for (int k = 0; k < 3; k++) {
                    const double e = std::fabs(double(local(k))) - 1.0;
                    outside += std::max(e, 0.0) * std::max(e, 0.0);
                    inside = std::max(inside, e);
                }
                const double surface = outside > 0.0 ? std::sqrt(outside) : inside;
                EXPECT_NEAR(surface, 0.0, 1e-4) << "shape " << shapeIndex << " pose " << pose << " key " << key;
                if (separatedFromAll) {
                    // Only a lower bound, since further points of a manifold, or points on other
                    // children, may rightly be farther away.
                    EXPECT_GE(distance, least - 1e-4) << "shape " << shapeIndex << " pose " << pose;
                    reportedLeast = reportedLeast || std::fabs(distance - least) < 1e-4;
                }
            }
            // The millimetre of margin leaves out pairs at the very edge of the tolerance, where
            // rounding decides whether a point is reported.
            if (separatedFromAll && least < input.tolerance - 1e-3) {
                EXPECT_TRUE(reportedLeast)
                    << "shape " << shapeIndex << " pose " << pose << " least " << least << " hull " << hullMode;
                matched += reportedLeast;
            }
            if (streamAgent)
                hkConvexListAgent3::destroy(&entry, d, &mgr, island, dispatcher);
            else
                agent->cleanup(island);
            // The agent must have handed back through the manager every point it was given.
            EXPECT_EQ(mgr.numPoints, 0);
        }
    }
    // These floors keep the test from passing emptily: the random poses must have reached both
    // modes and compared enough least distances.
    EXPECT_GT(modes[0], 20) << "stream mode";
    EXPECT_GT(modes[1], 20) << "hull mode";
    EXPECT_GT(matched, 20);
}

} // namespace
