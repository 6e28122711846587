// The chassis (a list of convex-vertices boxes) through the real registrations: over the track's MOPP strip the
// collection-collection agent keeps one GSK child agent per (piece, triangle) pair whose boxes overlap among the
// triangles the chassis' box finds in the tree, and on the
// ground plane a point the output had no room for is offered again in the next step.
#include "scenes/RoadAgentScene.h"
#include "support/MoppTestContext.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "agents/Collections/hkBvTreeAgent3.h"
#include "agents/Collections/hkListAgent3.h"
#include "agents/Collections/hkpCollectionCollectionAgent3.h"
#include "agents/Compound/List/hkpListAgent.h"
#include "agents/Machine/1n/hkpAgent1nTrack.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using RoadChassisPair = std::pair<hkpShapeKey, hkpShapeKey>;

// Child agents of (piece, triangle) made and destroyed; the real agent functions do the work.
struct RoadChassisCounts {
    hkpAgent3Funcs real;
    int created = 0;
    int destroyed = 0;
};
RoadChassisCounts roadChassisCounts;

hkpAgentData* roadChassisCountingCreate(const hkpAgent3Input& input, hkpAgentEntry* entry, hkpAgentData* data) {
    roadChassisCounts.created++;
    return roadChassisCounts.real.createFunc(input, entry, data);
}
void roadChassisCountingDestroy(hkpAgentEntry* entry, hkpAgentData* data, hkpContactMgr* contactMgr,
                                hkpConstraintOwner& owner, hkpCollisionDispatcher* dispatcher) {
    roadChassisCounts.destroyed++;
    roadChassisCounts.real.destroyFunc(entry, data, contactMgr, owner, dispatcher);
}

// The (keyA, keyB) of every child entry of a container agent's sub-track, in track order.
std::vector<RoadChassisPair> roadChassisSubTrackPairs(hkpAgentNnEntry* entry) {
    std::vector<RoadChassisPair> pairs;
    const hkpAgent1nTrack& track = hkListAgent3::getTrack(entry->getAgentData());
    for (hkpAgent1nSector* sector : track.sectors) {
        for (hkUint32 offset = 0; offset + hkpAgent1nMachineEntry::HEADER_SIZE <= sector->bytesUsed;) {
            const auto* child = reinterpret_cast<const hkpAgent1nMachineEntry*>(sector->data + offset);
            if (child->kind == hkpAgent1nMachineEntry::AGENT1N_END)
                return pairs;
            pairs.emplace_back(child->keyA, child->keyB);
            EXPECT_GE(child->size, hkpAgent1nMachineEntry::HEADER_SIZE);
            offset += child->size;
        }
    }
    ADD_FAILURE() << "sub-track without an end entry";
    return pairs;
}

class RoadChassisTest : public MoppTestContext {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        scene = std::make_unique<RoadAgentScene>(MoppTestMesh::strip(50));
        chassisShape = scene->makeRowChassis();
    }
    void TearDown() override {
        scene.reset();
        MoppTestContext::TearDown();
    }

    // The triangles the chassis' query box (its shape's box with half the tolerance) meets, by brute force over
    // the triangles' exact boxes; the tree may return more, never fewer.
    std::set<hkpShapeKey> bruteForceQuery(const MotionBody& chassis) const {
        std::set<hkpShapeKey> keys;
        hkAabb query;
        chassisShape->getAabb(chassis.motion.transform, 0.5f * scene->input.tolerance, query);
        const hkpShapeContainer* triangles = scene->meshShape->getContainer();
        for (hkpShapeKey key = triangles->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = triangles->getNextKey(key)) {
            hkpShapeBuffer buffer;
            hkAabb box;
            triangles->getChildShape(key, buffer)->getAabb(scene->road->motion.transform, 0.0f, box);
            bool overlap = true;
            for (int i = 0; i < 3; i++)
                overlap = overlap && box.min(i) <= query.max(i) && query.min(i) <= box.max(i);
            if (overlap)
                keys.insert(key);
        }
        return keys;
    }
    // Every (piece, triangle of the keys) whose boxes overlap in the integer space; `strict` leaves out pairs whose
    // boxes only share a bound, which the one-axis sweep may or may not pair.
    std::set<RoadChassisPair> bruteForceOverlaps(const MotionBody& chassis, const std::vector<hkpShapeKey>& keys,
                                                 bool strict) const {
        std::set<RoadChassisPair> pairs;
        const hkpShapeContainer* triangles = scene->meshShape->getContainer();
        for (int p = 0; p < chassisShape->getNumChildren(); p++) {
            hkpShapeBuffer pieceBuffer;
            hkVector4 min, max;
            hkpCollectionCollectionAgent3::calcChildAabb(
                chassis.collidable, chassisShape->getChildShape(hkpShapeKey(p), pieceBuffer), scene->input, min, max);
            hk1AxisSweepAabb piece;
            hkpCollectionCollectionAgent3::convertAabb(scene->input, min, max, hkpShapeKey(p), piece);
            for (hkpShapeKey key : keys) {
                hkpShapeBuffer buffer;
                hkpCollectionCollectionAgent3::calcChildAabb(
                    scene->road->collidable, triangles->getChildShape(key, buffer), scene->input, min, max);
                hk1AxisSweepAabb triangle;
                hkpCollectionCollectionAgent3::convertAabb(scene->input, min, max, key, triangle);
                bool overlap = true;
                for (int i = 0; i < 3; i++)
                    overlap = overlap && (strict ? piece.min[i] < triangle.max[i] && triangle.min[i] < piece.max[i]
                                                 : piece.min[i] <= triangle.max[i] && triangle.min[i] <= piece.max[i]);
                if (overlap)
                    pairs.insert({hkpShapeKey(p), key});
            }
        }
        return pairs;
    }

    std::unique_ptr<RoadAgentScene> scene;
    hkpListShape* chassisShape = nullptr;
    RecordingContactMgr contactMgr;
};

TEST_F(RoadChassisTest, TheChassisOverTheStripKeepsOneGskChildPerOverlappingPieceAndTriangleBox) {
    hkpCollisionDispatcher* dispatcher = scene->dispatcher;
    const int childType = dispatcher->agent3TypesPredictive[HK_SHAPE_CONVEX_VERTICES][HK_SHAPE_TRIANGLE];
    roadChassisCounts = RoadChassisCounts();
    roadChassisCounts.real = dispatcher->agent3Funcs[childType];
    dispatcher->agent3Funcs[childType].createFunc = roadChassisCountingCreate;
    dispatcher->agent3Funcs[childType].destroyFunc = roadChassisCountingDestroy;

    // The chassis' middle (2.5, 0, 0.5 in its frame) over triangle 50.
    auto poseAt = [&](hkReal height, hkReal slide) {
        hkVector4 p = scene->above(50, height);
        p(0) += slide - 2.5f;
        p(2) -= 0.5f;
        return p;
    };
    MotionBody& chassis = scene->addBody(chassisShape, poseAt(0.05f, 0.0f));
    hkpAgentNnEntry* entry = scene->addPair(chassis, *scene->road, &contactMgr);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(dispatcher->agent3Funcs[entry->agentType].processFunc, &hkpCollectionCollectionAgent3::process);

    struct Pose {
        const char* name;
        hkReal height, slide;
    };
    const Pose poses[] = {
        {"resting", 0.05f, 0.0f}, {"raised 1 cm", 0.06f, 0.0f}, {"slid 3 m", 0.06f, 3.0f}, {"far above", 30.0f, 3.0f}};
    std::set<RoadChassisPair> previous;
    for (const Pose& pose : poses) {
        RoadAgentScene::moveTo(chassis, poseAt(pose.height, pose.slide));
        const int createdBefore = roadChassisCounts.created, destroyedBefore = roadChassisCounts.destroyed;
        const int points = scene->step(entry);

        const std::vector<RoadChassisPair> pairs = roadChassisSubTrackPairs(entry);
        for (size_t i = 1; i < pairs.size(); i++)
            EXPECT_LT(std::make_pair(pairs[i - 1].second, pairs[i - 1].first),
                      std::make_pair(pairs[i].second, pairs[i].first))
                << pose.name << " at " << i;
        const std::set<RoadChassisPair> now(pairs.begin(), pairs.end());
        // The triangles the tree returns for the chassis' box, then the pairs of their boxes with the pieces'.
        std::vector<hkpShapeKey> keys(hkBvTreeAgent3::MAX_KEYS + 1);
        hkVector4 still;
        still.setZero4();
        const int count =
            hkBvTreeAgent3::queryTree(chassis.collidable, scene->road->collidable, chassis.motion.transform, still,
                                      scene->input, nullptr, keys.data(), hkBvTreeAgent3::MAX_KEYS);
        keys.resize(size_t(count));
        for (hkpShapeKey key : bruteForceQuery(chassis))
            EXPECT_TRUE(std::count(keys.begin(), keys.end(), key)) << pose.name << " query misses " << key;
        const std::set<RoadChassisPair> inclusive = bruteForceOverlaps(chassis, keys, false);
        for (const RoadChassisPair& pair : bruteForceOverlaps(chassis, keys, true))
            EXPECT_TRUE(now.count(pair)) << pose.name << " misses " << pair.first << "," << pair.second;
        for (const RoadChassisPair& pair : now)
            EXPECT_TRUE(inclusive.count(pair)) << pose.name << " pairs " << pair.first << "," << pair.second;

        int fresh = 0, lost = 0;
        for (const RoadChassisPair& pair : now)
            fresh += previous.count(pair) ? 0 : 1;
        for (const RoadChassisPair& pair : previous)
            lost += now.count(pair) ? 0 : 1;
        EXPECT_EQ(roadChassisCounts.created - createdBefore, fresh) << pose.name;
        EXPECT_EQ(roadChassisCounts.destroyed - destroyedBefore, lost) << pose.name;

        if (pose.height < 1.0f) {
            EXPECT_FALSE(now.empty()) << pose.name;
            // The real convex agents touch the road: every point kept has its id and lies within the tolerance.
            EXPECT_GT(points, 0) << pose.name;
            for (int r = 0; r < points; r++) {
                const hkpProcessCdPoint& point = scene->output.contactPoints[r];
                EXPECT_NE(point.contactPointId & 0xFFFF, HK_INVALID_CONTACT_POINT) << pose.name;
                EXPECT_LE(point.contact.getDistance(), RoadAgentScene::TOLERANCE) << pose.name;
                EXPECT_GT(point.contact.getNormal()(1), 0.0f) << pose.name;
            }
        } else {
            EXPECT_TRUE(now.empty());
            EXPECT_EQ(points, 0);
        }
        if (pose.slide == 0.0f && pose.height > 0.05f) {
            EXPECT_EQ(now, previous) << "1 cm keeps every pair";
        }
        if (pose.slide > 0.0f && pose.height < 1.0f) {
            EXPECT_GT(lost, 0) << "the slide must take pieces out of triangle boxes";
        }
        previous = now;
    }
    EXPECT_EQ(roadChassisCounts.created, roadChassisCounts.destroyed);
    hkpAgentNnMachineDestroyAll(scene->island.track, dispatcher, scene->island);
    dispatcher->agent3Funcs[childType].createFunc = roadChassisCounts.real.createFunc;
    dispatcher->agent3Funcs[childType].destroyFunc = roadChassisCounts.real.destroyFunc;
}

// The chassis 0.05 above the ground plane holds 12 points; an output with room for only 5 more records keeps 5 of
// them with ids and asks for no id for the rest, which come back with ids in the next step.
TEST_F(RoadChassisTest, PointsTheOutputHadNoRoomForAreOfferedAgainNextStep) {
    auto* plane =
        new hkpPlaneShape(hkVector4(0.0f, 1.0f, 0.0f), hkVector4(0.0f, 0.0f, 0.0f), hkVector4(100.0f, 10.0f, 100.0f));
    scene->ownedShapes.push_back(plane);
    MotionBody& ground = scene->addBody(plane, hkVector4(0.0f, 0.0f, 0.0f));
    MotionBody& chassis = scene->addBody(chassisShape, hkVector4(0.0f, 0.05f, 0.0f));
    for (int order = 0; order < 2; order++) {
        contactMgr.calls.clear();
        hkpAgentNnEntry* entry =
            order == 0 ? scene->addPair(chassis, ground, &contactMgr) : scene->addPair(ground, chassis, &contactMgr);
        ASSERT_NE(entry, nullptr);
        constexpr int ROOM = 5;
        hkpProcessCollisionOutput& output = scene->output;
        output.reset();
        output.firstFreeContactPoint = output.contactPoints + hkpProcessCollisionOutput::MAX_CONTACT_POINTS - ROOM;
        hkpAgentNnMachineProcessAgent(entry, scene->input, output);
        EXPECT_EQ(output.getNumContactPoints(), hkpProcessCollisionOutput::MAX_CONTACT_POINTS) << order;
        // No id is asked for a point without a record.
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), ROOM) << order;
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 0) << order;
        std::set<int> held;
        for (const RecordingContactMgr::Call& c : contactMgr.calls)
            if (c.kind == RecordingContactMgr::ADD_POINT)
                held.insert(c.value);

        EXPECT_EQ(scene->step(entry), 12) << order;
        std::set<int> stepTwo;
        for (int r = 0; r < 12; r++)
            stepTwo.insert(output.contactPoints[r].contactPointId & 0xFFFF);
        EXPECT_EQ(stepTwo.size(), 12u) << order;
        for (int id : held)
            EXPECT_TRUE(stepTwo.count(id)) << order << " kept id " << id;
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 12) << order;
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 0) << order;
        hkpAgentNnMachineDestroyAgent(scene->island.track, entry, scene->dispatcher, scene->island);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::REMOVE_POINT), 12) << order;
    }
}

// The chassis' object agent against a single body (the list agent) reports its sub-agent track: the sector pointers,
// then each sector with the bytes it uses.
TEST_F(RoadChassisTest, TheListAgentReportsItsSubAgentTrack) {
    MotionBody& ball = scene->addBody(scene->wheelShape, hkVector4(0.5f, 1.0f, 0.5f));
    MotionBody& chassis = scene->addBody(chassisShape, hkVector4(0.0f, 0.0f, 0.0f));
    hkpCollisionAgent* agent =
        scene->dispatcher->createCollisionAgent(ball.collidable, chassis.collidable, scene->input, &contactMgr);
    auto* list = dynamic_cast<hkpListAgent*>(agent);
    ASSERT_NE(list, nullptr);
    scene->output.reset();
    agent->processCollision(ball.collidable, chassis.collidable, scene->input, scene->output);
    const hkpAgent1nTrack& track = list->agentTrack;
    ASSERT_GT(track.sectors.getSize(), 0);
    RecordingStatisticsCollector statistics;
    agent->calcContentStatistics(&statistics, nullptr);
    // The sectors, then each child's object agent behind its bridge entry.
    const std::vector<std::string> sectors = RoadAgentScene::trackReport(track);
    ASSERT_GT(statistics.m_lines.size(), sectors.size());
    EXPECT_EQ(std::vector<std::string>(statistics.m_lines.begin(), statistics.m_lines.begin() + long(sectors.size())),
              sectors);
    for (size_t i = sectors.size(); i < statistics.m_lines.size(); ++i)
        EXPECT_EQ(statistics.m_lines[i], "ref ChildAgent2") << i;
    agent->cleanup(scene->island);
}

} // namespace
