// A chassis of 16 pieces resting on a dense patch of 4,000 triangles pairs thousands of children, each with
// points, far more than the 256 records of the output: the records after the last one stay untouched, every record
// kept has its id, and the ids held are exactly those in the output.
#include "scenes/RoadAgentScene.h"
#include "support/MoppTestContext.h"
#include "support/RecordingContactMgr.h"

#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace {

// A 40 x 50 grid of 15 cm cells (two triangles each) with millimetre bumps, from the origin along +x and +z.
MoppTestMesh roadOutputBoundPatch() {
    constexpr int NX = 40, NZ = 50;
    constexpr hkReal CELL = 0.15f;
    MoppTestMesh mesh;
    std::mt19937 rng(4000);
    std::uniform_real_distribution<float> bump(-0.003f, 0.003f);
    for (int z = 0; z <= NZ; z++)
        for (int x = 0; x <= NX; x++)
            mesh.vertices.insert(mesh.vertices.end(), {CELL * hkReal(x), bump(rng), CELL * hkReal(z)});
    for (int z = 0; z < NZ; z++) {
        for (int x = 0; x < NX; x++) {
            const hkUint32 a = hkUint32(z * (NX + 1) + x), b = a + 1, c = a + NX + 1, d = c + 1;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
    }
    return mesh;
}

class RoadOutputBoundTest : public MoppTestContext {};

TEST_F(RoadOutputBoundTest, AChassisOverADensePatchNeverWritesPastTheOutputAndEveryKeptPointHasItsId) {
    RecordingContactMgr contactMgr;
    RoadAgentScene scene(roadOutputBoundPatch());
    ASSERT_EQ(scene.mesh.numTriangles(), 4000);
    std::vector<hkVector4> corners;
    for (int i = 0; i < 16; i++)
        corners.emplace_back(1.4f * hkReal(i % 4), 0.0f, 1.4f * hkReal(i / 4));
    MotionBody& chassis = scene.addBody(scene.makeChassis(corners), hkVector4(0.3f, 0.04f, 0.8f));
    hkpAgentNnEntry* entry = scene.addPair(chassis, *scene.road, &contactMgr);
    ASSERT_NE(entry, nullptr);

    hkpProcessCollisionOutput& output = scene.output;
    // What follows the records: it must read the same after every step.
    std::memset(static_cast<void*>(&output.toi.contactPoint), 0x5A, sizeof(output.toi.contactPoint));
    hkContactPoint guard;
    std::memcpy(static_cast<void*>(&guard), &output.toi.contactPoint, sizeof(guard));

    std::set<int> live;
    size_t seenCalls = 0;
    for (int s = 0; s < 4; s++) {
        // Creeping forward 1 cm a step, so children keep their agents and points.
        RoadAgentScene::moveTo(chassis, hkVector4(0.3f + 0.01f * hkReal(s), 0.04f, 0.8f));
        const int points = scene.step(entry);
        EXPECT_EQ(points, hkpProcessCollisionOutput::MAX_CONTACT_POINTS) << "step " << s;
        EXPECT_EQ(std::memcmp(&guard, &output.toi.contactPoint, sizeof(guard)), 0) << "step " << s;
        EXPECT_EQ(output.potentialContacts, nullptr);

        for (; seenCalls < contactMgr.calls.size(); seenCalls++) {
            const RecordingContactMgr::Call& c = contactMgr.calls[seenCalls];
            if (c.kind == RecordingContactMgr::ADD_POINT) {
                ASSERT_NE(c.value, HK_INVALID_CONTACT_POINT);
                EXPECT_TRUE(live.insert(c.value).second);
            } else if (c.kind == RecordingContactMgr::REMOVE_POINT) {
                EXPECT_EQ(live.erase(c.value), 1u) << "id " << c.value << " removed twice or never given";
            }
        }
        std::set<int> kept;
        for (int r = 0; r < points; r++) {
            const int id = int(output.contactPoints[r].contactPointId & 0xFFFF);
            EXPECT_NE(id, HK_INVALID_CONTACT_POINT) << "step " << s << " record " << r;
            EXPECT_TRUE(kept.insert(id).second) << "id " << id << " twice";
        }
        // An id held without a record would hold a point nobody updates.
        EXPECT_EQ(kept, live) << "step " << s;
    }
    hkpAgentNnMachineDestroyAll(scene.island.track, scene.dispatcher, scene.island);
    EXPECT_EQ(contactMgr.numPoints, 0);
}

} // namespace
