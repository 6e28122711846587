// A box put down flat on another, the pair tilted as on a slope, turned about the contact normal and moved far from
// the origin: wherever the double-precision axes of the pair overlap, the agent must report contacts at the faces'
// overlap, never the pair apart. Nearly parallel edges give rounding for an axis, which must not separate them.
#include "support/BaseTestContext.h"
#include "support/BoxPairReference.h"
#include "support/IslandDouble.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"

#include <cmath>

namespace {

struct FlushTouchCase {
    const char* name;
    hkVector4 lowerHalf;
    hkVector4 upperHalf;
    // The upper box's centre over the lower's, along the lower's x and z (m).
    hkReal offsetX, offsetZ;
};

const FlushTouchCase flushTouchCases[] = {
    {"SlabOnWideGround", {100.0f, 0.5f, 5.0f}, {1.0f, 0.25f, 0.5f}, 0.0f, 0.0f},
    {"SlabOnSlab", {1.0f, 0.25f, 0.5f}, {1.0f, 0.25f, 0.5f}, 0.0f, 0.0f},
    {"CubeOverCubesCorner", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.3f, 0.2f},
    {"SmallTileOnLargeTile", {4.0f, 0.1f, 4.0f}, {0.2f, 0.1f, 0.3f}, -1.5f, 2.0f},
};

class BoxBoxFlushTouchTest : public BaseTestContext, public ::testing::WithParamInterface<FlushTouchCase> {};

// Tilts (about z, as a slope, and about an oblique axis) from 0 to 45 degrees, the upper box turned about the normal
// from 0 to 45 degrees and leaning by as little as rounding or one step's turning leaves it, sunk as deep as one free
// step of 1/240 s at g = 98 takes it, near the origin and 1e4 away, each box as the pair's first body.
TEST_P(BoxBoxFlushTouchTest, OverlappingPairIsNeverReportedApart) {
    const FlushTouchCase& c = GetParam();
    const double degree = 3.14159265358979 / 180.0;
    const hkReal sink = 0.0015f; // (m)
    const hkVector4 tiltAxes[2] = {hkVector4(0.0f, 0.0f, 1.0f), hkVector4(0.70710678f, 0.0f, 0.70710678f)};
    hkpBoxShape lowerShape(c.lowerHalf, 0.0f), upperShape(c.upperHalf, 0.0f);
    hkpProcessCollisionInput input;
    input.tolerance = 0.1f;
    int overlapping = 0;
    for (const hkVector4& tiltAxis : tiltAxes) {
        for (const double tilt : {0.0, 5.0, 17.0, 30.0, 40.0, 45.0}) {
            for (const double turn : {0.0, 10.0, 30.0, 45.0}) {
                for (const hkReal lean : {0.0f, 2e-7f, -2e-6f}) {
                    for (const hkReal far : {0.0f, 1e4f}) {
                        hkRotation tiltRotation, turnRotation, leanRotation, turned;
                        tiltRotation.setAxisAngle(tiltAxis, hkReal(-tilt * degree));
                        turnRotation.setAxisAngle(hkVector4(0.0f, 1.0f, 0.0f), hkReal(turn * degree));
                        leanRotation.setAxisAngle(hkVector4(0.0f, 0.0f, 1.0f), lean);
                        hkTransform lower, upper;
                        lower.getRotation() = tiltRotation;
                        lower.getTranslation().set(far, 0.5f * far, -0.25f * far);
                        turned.setMul(tiltRotation, turnRotation);
                        upper.getRotation().setMul(turned, leanRotation);
                        const hkVector4 over(c.offsetX, c.lowerHalf(1) + c.upperHalf(1) - sink, c.offsetZ);
                        hkVector4 overInWorld;
                        overInWorld.setRotatedDir(tiltRotation, over);
                        upper.getTranslation().setAdd4(lower.getTranslation(), overInWorld);

                        const BoxPairReference reference(lowerShape, lower, upperShape, upper);
                        if (reference.bestSeparation() > 0.0)
                            continue;
                        overlapping++;
                        // (m) The faces' overlap along the lower box's y axis, the same everywhere on the patch.
                        const double gap = reference.separation[1];

                        for (const bool lowerFirst : {true, false}) {
                            SCOPED_TRACE(testing::Message()
                                         << "tilt " << tilt << " about (" << tiltAxis(0) << ", " << tiltAxis(2)
                                         << "), turn " << turn << ", lean " << lean << ", at " << far
                                         << (lowerFirst ? ", lower first" : ", upper first") << ", overlap " << gap);
                            hkpCollidable lowerBody(&lowerShape, &lower), upperBody(&upperShape, &upper);
                            hkpAgent3ProcessInput in{};
                            in.bodyA = lowerFirst ? &lowerBody : &upperBody;
                            in.bodyB = lowerFirst ? &upperBody : &lowerBody;
                            in.input = &input;
                            IslandDouble island;
                            RecordingContactMgr contactMgr;
                            in.contactMgr = &contactMgr;
                            in.aTb.setMulInverseMul(in.bodyA->getTransform(), in.bodyB->getTransform());
                            alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
                            auto* agentData = reinterpret_cast<hkpAgentData*>(data);
                            hkpAgentEntry entry{};
                            hkBoxBoxAgent3::create(in, &entry, agentData);
                            hkpProcessCollisionOutput output(&island);
                            output.reset();
                            hkBoxBoxAgent3::process(in, &entry, agentData, nullptr, output);

                            const int count = output.getNumContactPoints();
                            EXPECT_GT(count, 0) << "reported apart";
                            for (int i = 0; i < count; i++)
                                EXPECT_NEAR(output.contactPoints[i].contact.getDistance(), gap, 1e-5) << "point " << i;
                            hkBoxBoxAgent3::destroy(&entry, agentData, &contactMgr, island, nullptr);
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(overlapping, 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, BoxBoxFlushTouchTest, ::testing::ValuesIn(flushTouchCases),
                         [](const ::testing::TestParamInfo<FlushTouchCase>& info) { return info.param.name; });

} // namespace
