// Results an agent computes with the bodies swapped reach the caller as if computed the caller's way round.
#include "support/CollideTestUtil.h"

#include "Collide/Dispatch/hkpSymmetricAgentFlipCollector.h"

#include <vector>

namespace {

// Sends hand-made points and body pairs through the flip collectors and looks at what reaches the
// collector behind them. The two recording collectors keep what arrives and then change their
// early-out state; the flip collectors have to take that change over, because an agent sees only
// the flip collector. Expected positions and normals are worked out from the point the fixture
// makes.
struct FlipRecordingPointCollector : hkpCdPointCollector {
    void addCdPoint(const hkpCdPoint& point) override {
        points.push_back(point);
        earlyOutDistance = 0.25f;
    }
    std::vector<hkpCdPoint> points;
};

struct FlipRecordingBodyCollector : hkpCdBodyPairCollector {
    void addCdBodyPair(const hkpCdBody& a, const hkpCdBody& b) override {
        pairs.push_back({&a, &b});
        earlyOut = true;
    }
    std::vector<std::pair<const hkpCdBody*, const hkpCdBody*>> pairs;
};

class FlipCollectorTest : public BaseTestContext {
protected:
    hkpCdPoint makePoint() {
        hkpCdPoint p;
        p.contact.position = hkVector4(1.0f, 2.0f, 3.0f, 0.0f);
        // The normal has unit length, 0.36 + 0.64 = 1, and its w holds the distance, here 0.5 of
        // penetration.
        p.contact.separatingNormal = hkVector4(0.0f, 0.6f, 0.8f, -0.5f);
        p.cdBodyA = &bodyA;
        p.cdBodyB = &bodyB;
        return p;
    }
    hkpCdBody bodyA{nullptr, nullptr}, bodyB{nullptr, nullptr};
};

TEST_F(FlipCollectorTest, APointArrivesSwappedOnTheOtherSurface) {
    FlipRecordingPointCollector direct;
    hkpSymmetricAgentFlipCollector flip(direct);
    flip.addCdPoint(makePoint());
    ASSERT_EQ(direct.points.size(), 1u);
    const hkpCdPoint& got = direct.points[0];
    EXPECT_EQ(got.cdBodyA, &bodyB);
    EXPECT_EQ(got.cdBodyB, &bodyA);
    // The point moves by normal times distance to the other surface: y is 2 + 0.6 x -0.5 = 1.7.
    // The normal turns round while the distance keeps its sign.
    EXPECT_FLOAT_EQ(got.contact.position(1), 2.0f - 0.3f);
    EXPECT_FLOAT_EQ(got.contact.position(2), 3.0f - 0.4f);
    EXPECT_FLOAT_EQ(got.contact.separatingNormal(2), -0.8f);
    EXPECT_FLOAT_EQ(got.contact.getDistance(), -0.5f);
    EXPECT_EQ(flip.earlyOutDistance, 0.25f);
}

TEST_F(FlipCollectorTest, TwoFlipsGiveThePointBack) {
    FlipRecordingPointCollector direct;
    hkpSymmetricAgentFlipCollector inner(direct);
    // The cast to the base class picks the wrapping constructor; a plain inner would be copied
    // instead.
    hkpSymmetricAgentFlipCollector outer(static_cast<hkpCdPointCollector&>(inner));
    const hkpCdPoint p = makePoint();
    outer.addCdPoint(p);
    ASSERT_EQ(direct.points.size(), 1u);
    const hkpCdPoint& got = direct.points[0];
    EXPECT_EQ(got.cdBodyA, p.cdBodyA);
    EXPECT_EQ(got.cdBodyB, p.cdBodyB);
    // The second flip undoes the first: for y, 1.7 + -0.6 x -0.5 = 2.
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(got.contact.position(k), p.contact.position(k)) << k;
        EXPECT_FLOAT_EQ(got.contact.separatingNormal(k), p.contact.separatingNormal(k)) << k;
    }
    EXPECT_EQ(outer.earlyOutDistance, 0.25f);
}

TEST_F(FlipCollectorTest, CastPointsMoveAlongThePathAndBodyPairsSwap) {
    FlipRecordingPointCollector direct;
    hkpSymmetricAgentFlipCastCollector cast(hkVector4(10.0f, 0.0f, 0.0f, 4.0f), direct);
    hkpCdPoint p = makePoint();
    p.contact.separatingNormal(3) = 0.5f; // a hit fraction
    cast.addCdPoint(p);
    ASSERT_EQ(direct.points.size(), 1u);
    // Here w of the normal is a fraction, so the point moves along the path instead of the normal:
    // x is 1 + 10 x 0.5 = 6, w is 0 + 4 x 0.5 = 2.
    EXPECT_FLOAT_EQ(direct.points[0].contact.position(0), 6.0f);
    EXPECT_FLOAT_EQ(direct.points[0].contact.position(3), 2.0f);
    EXPECT_FLOAT_EQ(direct.points[0].contact.separatingNormal(1), -0.6f);
    EXPECT_FLOAT_EQ(direct.points[0].contact.getDistance(), 0.5f);
    EXPECT_EQ(direct.points[0].cdBodyA, &bodyB);

    FlipRecordingBodyCollector bodies;
    hkpSymmetricAgentFlipBodyCollector flipBodies(bodies);
    flipBodies.addCdBodyPair(bodyA, bodyB);
    ASSERT_EQ(bodies.pairs.size(), 1u);
    EXPECT_EQ(bodies.pairs[0].first, &bodyB);
    EXPECT_TRUE(flipBodies.earlyOut);
}

TEST_F(FlipCollectorTest, ResetOpensEveryDistanceAgain) {
    FlipRecordingPointCollector direct;
    // Starting from 0 shows that reset really writes the limit.
    direct.earlyOutDistance = 0.0f;
    direct.reset();
    EXPECT_EQ(std::bit_cast<hkUint32>(direct.earlyOutDistance), 0x7F7FFFEEu);
}

} // namespace
