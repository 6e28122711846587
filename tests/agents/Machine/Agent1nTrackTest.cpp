// The sub-agent track: one merge pass per step turns the container's key list into entries, keeping the agents of
// children that stay, making one agent per child that arrives, and never writing an entry past its sector.
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Shape/Misc/Transform/hkpTransformShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "agents/Machine/1n/hkpAgent1nMachine.h"

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// The test agents' data: the serial of the agent's creation and the child key it was made for.
struct OneNTestData {
    int serial;
    hkUint32 key;
    hkUint32 pad[2];
};

struct OneNTestLog {
    int created = 0;
    int destroyed = 0;
    // Shape type of body A as each process saw it.
    std::vector<int> processedTypeA;
    // Make every process add one point without an id as a potential contact.
    bool addPotential = false;
    std::set<hkpShapeKey> potentialKeys;
    // Each child's point stands its key's number of units along x from body A, instead of all at one place.
    bool spreadByKey = false;
    int removedPoints = 0;
    std::vector<int> commits;
    // Where the TIM agent was asked to measure its child (body B) at.
    std::vector<hkVector4> measuredAt;
};
OneNTestLog oneNLog;

hkpAgentData* oneNTestOffset(hkpAgentData* data, int bytes) {
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + bytes);
}

hkpAgentData* oneNTestCreate(const hkpAgent3Input& input, hkpAgentEntry*, hkpAgentData* data) {
    auto* d = reinterpret_cast<OneNTestData*>(data);
    d->serial = ++oneNLog.created;
    // Twins see the child as A.
    d->key = input.bodyB->parent ? input.bodyB->shapeKey : input.bodyA->shapeKey;
    return oneNTestOffset(data, 16);
}
void oneNTestDestroy(hkpAgentEntry*, hkpAgentData*, hkpContactMgr*, hkpConstraintOwner&, hkpCollisionDispatcher*) {
    ++oneNLog.destroyed;
}
// Grows the data to 48 bytes on its first process, as a GSK manifold does when it gets points. Writes one point:
// held back as a potential contact when told to, else with an id and listed as representative.
hkpAgentData* oneNTestProcess(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry, hkpAgentData* data, hkVector4*,
                              hkpProcessCollisionOutput& output) {
    oneNLog.processedTypeA.push_back(input.bodyA->shape->getType());
    const bool potential = oneNLog.addPotential || oneNLog.potentialKeys.count(input.bodyB->shapeKey);
    if (hkpProcessCdPoint* record = output.getFreeContactPoint()) {
        record->contact.position = input.bodyA->getTransform().getTranslation();
        if (oneNLog.spreadByKey)
            record->contact.position(0) += hkReal(input.bodyB->shapeKey);
        record->contact.separatingNormal.set(0, 0, 1, -0.1f);
        record->contactPointId = HK_INVALID_CONTACT_POINT;
        if (potential && output.potentialContacts) {
            input.contactMgr->reserveContactPoints(1);
            output.potentialContacts->addPotentialContact(record, entry, data);
            output.commitContactPoint();
        } else if (!potential) {
            record->contactPointId = 0;
            output.commitContactPoint();
            if (output.potentialContacts)
                output.potentialContacts->addRepresentativeContact(record);
        }
    }
    return oneNTestOffset(data, 48);
}
void oneNTestRemovePoint(hkpAgentEntry*, hkpAgentData*, hkContactPointId) {
    ++oneNLog.removedPoints;
}
void oneNTestCommit(hkpAgentEntry*, hkpAgentData* data, hkContactPointId id) {
    oneNLog.commits.push_back(id);
    (void)data;
}
void oneNTestStatistics(hkpAgentEntry*, hkpAgentData* data, const hkpCollisionInput&,
                        hkStatisticsCollector* collector) {
    collector->addChunk("TestAgent", data, 16, 16);
}
void oneNTestSepNormal(const hkpAgent3Input& input, hkpAgentEntry*, hkpAgentData*, hkVector4& normal) {
    oneNLog.measuredAt.push_back(input.bodyB->getTransform().getTranslation());
    normal.set(0, 0, 1, 0);
}

// Children by key: key % 3 == 0 a box (its agent is a twin), 1 a sphere (plain agent), 2 a triangle (TIM agent).
class OneNTestContainer : public hkpShapeContainer {
public:
    hkpShapeKey getFirstKey() const override { return 0; }
    hkpShapeKey getNextKey(hkpShapeKey key) const override { return key + 1 < 1000 ? key + 1 : HK_INVALID_SHAPE_KEY; }
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer&) const override { return children[key % 3]; }
    hkBool isWeldingEnabled() const override { return welding; }
    const hkpShape* children[3] = {};
    bool welding = true;
};

class OneNTestFilter : public hkpNullCollisionFilter {
public:
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              const hkpShapeContainer&, hkpShapeKey, hkpShapeKey keyB) const override {
        return !rejected.count(keyB);
    }
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              hkpShapeKey keyB) const override {
        return !rejected.count(keyB);
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    std::set<hkpShapeKey> rejected;
};

// A transform shape with the queries the track never asks of it.
class OneNTestTransformShape : public hkpTransformShape {
public:
    using hkpTransformShape::hkpTransformShape;
    void getAabb(const hkTransform&, hkReal, hkAabb& out) const override { out.setEmpty(); }
    hkBool castRay(const hkpShapeRayInput&, hkpRayHit&) const override { return false; }
    void castRayWithCollector(const hkpShapeRayInput&, const hkpCdBody&, hkpRayHitCollector&) const override {}
};

// Child k is the triangle moved to (k + 1) * 3 along x.
class OneNShiftedTriangles : public hkpShapeContainer {
public:
    explicit OneNShiftedTriangles(const hkpShape* triangle) {
        for (int k = 0; k < 3; k++) {
            hkTransform shift;
            shift.setIdentity();
            shift.getTranslation().set(hkReal(k + 1) * 3.0f, 0.0f, 0.0f);
            children[k] = new OneNTestTransformShape(triangle, shift);
        }
    }
    ~OneNShiftedTriangles() override {
        for (auto* child : children)
            child->removeReference();
    }
    hkpShapeKey getFirstKey() const override { return 0; }
    hkpShapeKey getNextKey(hkpShapeKey key) const override { return key + 1 < 3 ? key + 1 : HK_INVALID_SHAPE_KEY; }
    const hkpShape* getChildShape(hkpShapeKey key, hkpShapeBuffer&) const override { return children[key]; }
    hkBool isWeldingEnabled() const override { return false; }
    OneNTestTransformShape* children[3];
};

struct OneNTestEntry {
    int kind;
    hkpShapeKey keyA;
    hkpShapeKey keyB;
    int size;
    int serial;
};

class Agent1nTrackTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        oneNLog = OneNTestLog();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpAgent3Funcs plain;
        plain.createFunc = oneNTestCreate;
        plain.destroyFunc = oneNTestDestroy;
        plain.processFunc = oneNTestProcess;
        plain.commitPotentialFunc = oneNTestCommit;
        plain.removePointFunc = oneNTestRemovePoint;
        plain.calcStatisticsFunc = oneNTestStatistics;
        dispatcher->registerAgent3(&plain, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        // Registered for (box, sphere): the (sphere, box) pair of the track gets its twin.
        dispatcher->registerAgent3(&plain, HK_SHAPE_BOX, HK_SHAPE_SPHERE);
        hkpAgent3Funcs tim = plain;
        tim.sepNormalFunc = oneNTestSepNormal;
        dispatcher->registerAgent3(&tim, HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE);

        sphere = new hkpSphereShape(0.5f);
        box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
        triangle = new hkpTriangleShape(hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0), 0.0f);
        container.children[0] = box;
        container.children[1] = sphere;
        container.children[2] = triangle;
        bodyA = std::make_unique<MotionBody>(sphere, hkVector4(0, 0, 2));
        bodyB = std::make_unique<MotionBody>(sphere, hkVector4(0, 0, 0));

        quality.distances[0] = quality.distances[1] = quality.distances[2] = quality.distances[3] = 0.1f;
        quality.limits[0] = -5e19f;
        input.dispatcher = dispatcher;
        input.filter = &filter;
        input.tolerance = 0.1f;
        input.collisionQualityInfo = &quality;
        input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};

        processInput.bodyA = &bodyA->collidable;
        processInput.bodyB = &bodyB->collidable;
        processInput.overrideBodyA = nullptr;
        processInput.input = &input;
        processInput.contactMgr = &contactMgr;
        processInput.aTb.setMulInverseMul(bodyA->collidable.getTransform(), bodyB->collidable.getTransform());
        processInput.predictedDistance = -HK_AABB_EMPTY_BOUND;
        processInput.timFlags = 0;
        processInput.timInfo.setZero4();

        island = new IslandDouble;
        output = std::make_unique<hkpProcessCollisionOutput>(island);
        hkpAgent1nMachineInit(track);
    }
    void TearDown() override {
        hkpAgent1nMachineDestroy(track, dispatcher, &contactMgr, *island);
        output.reset();
        island->removeReference();
        bodyA.reset();
        bodyB.reset();
        sphere->removeReference();
        box->removeReference();
        triangle->removeReference();
        dispatcher->removeReference();
        BaseTestContext::TearDown();
    }

    void pass(std::vector<hkpShapeKey> keys) {
        keys.push_back(HK_INVALID_SHAPE_KEY);
        output->reset();
        hkpAgent1nMachineProcess(track, nullptr, processInput, &container, keys.data(), *output);
    }

    // Keys below `range`, each listed with one random density for the whole list.
    static std::vector<hkpShapeKey> randomKeys(std::mt19937& random, hkpShapeKey range) {
        std::vector<hkpShapeKey> keys;
        const int density = int(random() % 100);
        for (hkpShapeKey k = 0; k < range; k++)
            if (int(random() % 100) < density)
                keys.push_back(k);
        return keys;
    }

    // The entries in track order, checked against their sectors: none past its sector's entry area, the sizes
    // adding up to each sector's bytes, the end entry last.
    std::vector<OneNTestEntry> entries() {
        std::vector<OneNTestEntry> list;
        bool ended = false;
        for (int s = 0; s < track.sectors.getSize(); s++) {
            hkpAgent1nSector* sector = track.sectors[s];
            EXPECT_LE(int(sector->bytesUsed), hkpAgent1nSector::NET_SECTOR_SIZE) << "sector " << s;
            EXPECT_FALSE(ended) << "a sector after the end entry";
            hkUint32 offset = 0;
            while (offset < sector->bytesUsed && offset < hkUint32(hkpAgent1nSector::NET_SECTOR_SIZE)) {
                auto* e = reinterpret_cast<hkpAgent1nMachineEntry*>(sector->data + offset);
                EXPECT_GE(e->size, 16);
                EXPECT_EQ(e->size % 16, 0);
                if (e->size < 16)
                    return list;
                const bool hasAgent = (e->kind & 7) >= 2;
                const int serial =
                    hasAgent ? reinterpret_cast<OneNTestData*>(hkpAgent1nMachineGetAgentData(e))->serial : 0;
                list.push_back({e->kind, e->keyA, e->keyB, e->size, serial});
                ended = e->kind == hkpAgent1nMachineEntry::AGENT1N_END;
                offset += e->size;
            }
            EXPECT_EQ(offset, sector->bytesUsed);
        }
        EXPECT_TRUE(ended);
        return list;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpSphereShape* sphere = nullptr;
    hkpBoxShape* box = nullptr;
    hkpTriangleShape* triangle = nullptr;
    OneNTestContainer container;
    OneNTestFilter filter;
    std::unique_ptr<MotionBody> bodyA;
    std::unique_ptr<MotionBody> bodyB;
    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;
    hkpAgent3ProcessInput processInput;
    RecordingContactMgr contactMgr;
    IslandDouble* island = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    hkpAgent1nTrack track;
};

TEST_F(Agent1nTrackTest, AnEmptyKeyListDestroysEveryAgentAndKeepsTheEndEntry) {
    pass({1, 4, 7});
    EXPECT_EQ(oneNLog.created, 3);
    pass({});
    EXPECT_EQ(oneNLog.destroyed, 3);
    const std::vector<OneNTestEntry> list = entries();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].kind, hkpAgent1nMachineEntry::AGENT1N_END);
    EXPECT_EQ(list[0].keyA, HK_INVALID_SHAPE_KEY);
    EXPECT_EQ(list[0].keyB, HK_INVALID_SHAPE_KEY);
    ASSERT_EQ(track.sectors.getSize(), 1);
    EXPECT_EQ(track.sectors[0]->bytesUsed, 16u);
}

TEST_F(Agent1nTrackTest, AFilteredChildGetsASmallEntryAndNoAgentWhileItsKeyStays) {
    filter.rejected = {4};
    pass({1, 4, 7});
    pass({1, 4, 7});
    const std::vector<OneNTestEntry> list = entries();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].kind, hkpAgent1nMachineEntry::AGENT1N_FILTERED);
    EXPECT_EQ(list[1].keyA, HK_INVALID_SHAPE_KEY);
    EXPECT_EQ(list[1].keyB, 4u);
    EXPECT_EQ(list[1].size, 16);
    EXPECT_EQ(oneNLog.created, 2);
}

TEST_F(Agent1nTrackTest, KeysThatStayKeepTheirAgentsAndTheirOrder) {
    pass({2, 5, 9, 12});
    const std::vector<OneNTestEntry> first = entries();
    pass({0, 5, 9, 13});
    const std::vector<OneNTestEntry> second = entries();
    EXPECT_EQ(oneNLog.created, 6);
    EXPECT_EQ(oneNLog.destroyed, 2);
    std::vector<hkpShapeKey> keys;
    for (const OneNTestEntry& e : second)
        keys.push_back(e.keyB);
    EXPECT_EQ(keys, (std::vector<hkpShapeKey>{0, 5, 9, 13, HK_INVALID_SHAPE_KEY}));
    EXPECT_EQ(second[1].serial, first[1].serial);
    EXPECT_EQ(second[2].serial, first[2].serial);
    // A TIM agent (triangle child) has the normal in its entry and grew on its first process.
    EXPECT_EQ(second[1].kind, hkpAgent1nMachineEntry::AGENT1N_TIM);
    EXPECT_EQ(second[1].size, 80);
    EXPECT_EQ(second[2].kind, hkpAgent1nMachineEntry::AGENT1N_PLAIN_FLIPPED);
    EXPECT_EQ(second[2].size, 64);
}

TEST_F(Agent1nTrackTest, ATwinAgentSeesTheChildAsAAndItsPointsComeOutForTheContainer) {
    pass({3});
    const std::vector<OneNTestEntry> list = entries();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, hkpAgent1nMachineEntry::AGENT1N_PLAIN_FLIPPED);
    ASSERT_EQ(oneNLog.processedTypeA.size(), 1u);
    EXPECT_EQ(oneNLog.processedTypeA[0], HK_SHAPE_BOX);
    // The agent wrote a point on the container's body (at its origin) with the normal up; the container sees it
    // on the sphere's side with the normal down.
    ASSERT_EQ(output->getNumContactPoints(), 1);
    const hkContactPoint& c = output->contactPoints[0].contact;
    EXPECT_FLOAT_EQ(c.getNormal()(2), -1.0f);
    EXPECT_FLOAT_EQ(c.getDistance(), -0.1f);
    EXPECT_FLOAT_EQ(c.getPosition()(2), -0.1f);
}

TEST_F(Agent1nTrackTest, PotentialContactsAreResolvedOnlyWhenThereAreAny) {
    pass({1, 4});
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::RESERVE), 0);

    // Each child holds its point back, each at a place of its own; the pass commits both and gives the
    // reservations back.
    oneNLog.addPotential = true;
    oneNLog.spreadByKey = true;
    pass({1, 4});
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 2);
    EXPECT_EQ(oneNLog.commits.size(), 2u);
    EXPECT_EQ(output->getNumContactPoints(), 2);
    EXPECT_EQ(output->potentialContacts, nullptr);
    for (int i = 0; i < 2; i++)
        EXPECT_NE(hkContactPointId(output->contactPoints[i].contactPointId), HK_INVALID_CONTACT_POINT);
}

TEST_F(Agent1nTrackTest, APotentialContactCoveredByAnotherChildsPointIsDropped) {
    // Key 1's point has an id and is as deep as key 4's held-back point at the same place.
    oneNLog.potentialKeys = {4};
    pass({1, 4});
    EXPECT_EQ(oneNLog.removedPoints, 1);
    EXPECT_TRUE(oneNLog.commits.empty());
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);
    ASSERT_EQ(output->getNumContactPoints(), 1);
    EXPECT_EQ(output->contactPoints[0].contactPointId, 0u);
    // The reservation the child made is given back.
    int reserved = 0;
    for (const RecordingContactMgr::Call& call : contactMgr.calls)
        reserved += call.kind == RecordingContactMgr::RESERVE ? call.value : 0;
    EXPECT_EQ(reserved, 0);
}

// Points of one plane: a held point covers only a new one at its own place, and of new points at one place (two
// triangles' shared edge) one is kept, whichever child comes first.
TEST_F(Agent1nTrackTest, APotentialContactIsCoveredOnlyAtThePlaceOfAnotherPoint) {
    struct Case {
        const char* name;
        std::set<hkpShapeKey> potentialKeys;
        bool spreadByKey;
        int committed; // potential points given an id
        int points;    // points in the output
    };
    const Case cases[] = {
        {"held point elsewhere on the plane", {4}, true, 1, 2},
        {"two new points at one place", {1, 4}, false, 1, 1},
        {"two new points apart", {1, 4}, true, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        contactMgr.calls.clear();
        oneNLog.commits.clear();
        oneNLog.potentialKeys = c.potentialKeys;
        oneNLog.spreadByKey = c.spreadByKey;
        pass({1, 4});
        EXPECT_EQ(int(oneNLog.commits.size()), c.committed);
        EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), c.committed);
        EXPECT_EQ(output->getNumContactPoints(), c.points);
        int reserved = 0;
        for (const RecordingContactMgr::Call& call : contactMgr.calls)
            reserved += call.kind == RecordingContactMgr::RESERVE ? call.value : 0;
        EXPECT_EQ(reserved, 0) << "a reservation kept";
    }
}

TEST_F(Agent1nTrackTest, ATwoKeyPassLeavesTheCallersPotentialContactsAsSet) {
    oneNLog.addPotential = true;
    hkpPotentialContacts callers;
    std::vector<hkpShapeKeyPair> pairs = {{1, 1}, {4, 1}, {HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY}};
    output->reset();
    output->potentialContacts = &callers;
    hkpAgent1nMachineProcessPairs(track, nullptr, processInput, &container, &container, pairs.data(), *output);
    EXPECT_EQ(output->potentialContacts, &callers);
    EXPECT_EQ(callers.getNumPotentialContacts(), 2);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), 0);
    EXPECT_TRUE(oneNLog.commits.empty());
    // Pairs are kept by keyB, then keyA.
    hkpAgentData* data = nullptr;
    EXPECT_NE(hkpAgent1nMachineFindEntry(track, 4, 1, &data), nullptr);
    EXPECT_NE(data, nullptr);
    output->potentialContacts = nullptr;
}

TEST_F(Agent1nTrackTest, ManyNewKeysInOnePassStayInsideTheirSectors) {
    std::vector<hkpShapeKey> keys;
    for (hkpShapeKey k = 0; k < 40; k++)
        keys.push_back(3 * k + 1);
    pass(keys);
    const std::vector<OneNTestEntry> list = entries();
    EXPECT_EQ(list.size(), 41u);
    EXPECT_GT(track.sectors.getSize(), 1);
    // And again with the entries grown: old entries are tested against their sector as well.
    pass(keys);
    EXPECT_EQ(entries().size(), 41u);
    EXPECT_EQ(oneNLog.created, 40);
}

TEST_F(Agent1nTrackTest, RandomKeyListsAgreeWithABruteForceModel) {
    std::mt19937 random(20261212);
    filter.rejected = {0, 7, 14, 21, 28, 35, 42, 49, 56, 63, 70, 77, 84, 91, 98};
    // Brute force: the serial of every listed, allowed key's agent.
    std::map<hkpShapeKey, int> model;
    int expectedCreated = 0;
    for (int step = 0; step < 300; step++) {
        const std::vector<hkpShapeKey> keys = randomKeys(random, 100);
        pass(keys);
        const std::vector<OneNTestEntry> list = entries();
        std::vector<hkpShapeKey> agentKeys, filteredKeys, expectedAgents, expectedFiltered;
        std::map<hkpShapeKey, int> serials;
        for (const OneNTestEntry& e : list) {
            if (e.kind == hkpAgent1nMachineEntry::AGENT1N_FILTERED)
                filteredKeys.push_back(e.keyB);
            else if (e.kind != hkpAgent1nMachineEntry::AGENT1N_END) {
                agentKeys.push_back(e.keyB);
                serials[e.keyB] = e.serial;
            }
        }
        std::map<hkpShapeKey, int> next;
        for (hkpShapeKey k : keys) {
            if (filter.rejected.count(k)) {
                expectedFiltered.push_back(k);
                continue;
            }
            expectedAgents.push_back(k);
            if (model.count(k)) {
                next[k] = model[k];
                EXPECT_EQ(serials[k], model[k]) << "step " << step << " key " << k;
            } else {
                next[k] = serials[k];
                expectedCreated++;
            }
        }
        model = next;
        ASSERT_EQ(agentKeys, expectedAgents) << "step " << step;
        ASSERT_EQ(filteredKeys, expectedFiltered) << "step " << step;
        ASSERT_EQ(oneNLog.created, expectedCreated) << "step " << step;
        EXPECT_EQ(oneNLog.created - oneNLog.destroyed, int(expectedAgents.size()));
    }
}

// A transformed child is unwrapped into a motion state that the pass builds in the same place for every child, so
// each one's start-of-step place must be worked out for it, not taken from the child before.
TEST_F(Agent1nTrackTest, EveryStaleTransformedChildIsMeasuredWhereItWasAtTheStepStart) {
    OneNShiftedTriangles shifted(triangle);
    quality.continuousEnabled = 1;
    bodyB->motion.init(hkVector4(0.0f, 5.0f, 0.0f), hkQuaternion::getIdentity());
    processInput.aTb.setMulInverseMul(bodyA->collidable.getTransform(), bodyB->collidable.getTransform());
    const std::vector<hkpShapeKey> keys = {0, 1, 2, HK_INVALID_SHAPE_KEY};
    // New children, then the same children made stale by a step that does not follow on from the last.
    for (const hkReal start : {0.0f, 0.5f}) {
        SCOPED_TRACE(start);
        input.stepInfo = {start, start + 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};
        oneNLog.measuredAt.clear();
        output->reset();
        hkpAgent1nMachineProcess(track, nullptr, processInput, &shifted, keys.data(), *output);
        ASSERT_EQ(oneNLog.measuredAt.size(), 3u);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(oneNLog.measuredAt[k](0), hkReal(k + 1) * 3.0f) << "child " << k;
            EXPECT_EQ(oneNLog.measuredAt[k](1), 5.0f) << "child " << k;
        }
    }
}

TEST_F(Agent1nTrackTest, TimeOfImpactDataIsInvalidatedAndWarped) {
    pass({2, 5});
    auto timeOf = [&](hkpShapeKey key) {
        return hkpAgent1nMachineFindEntry(track, HK_INVALID_SHAPE_KEY, key, nullptr)->separatingNormalTime;
    };
    EXPECT_FLOAT_EQ(timeOf(2), 1.0f / 60.0f);
    hkpAgent1nMachineWarpTime(track, 1.0f / 60.0f, 0.5f, input);
    EXPECT_FLOAT_EQ(timeOf(2), 0.5f);
    hkpAgent1nMachineWarpTime(track, 1.0f / 60.0f, 0.7f, input);
    EXPECT_FLOAT_EQ(timeOf(2), -1.0f);
    pass({2, 5});
    hkpAgent1nMachineInvalidateTim(track, input);
    EXPECT_FLOAT_EQ(timeOf(5), -1.0f);
    EXPECT_FLOAT_EQ(timeOf(2), -1.0f);
    EXPECT_EQ(hkpAgent1nMachineFindEntry(track, HK_INVALID_SHAPE_KEY, 3, nullptr), nullptr);
}

TEST_F(Agent1nTrackTest, StatisticsReportThePointersTheSectorsAndEveryAgent) {
    std::vector<hkpShapeKey> keys;
    for (hkpShapeKey k = 1; k < 40; k += 3)
        keys.push_back(k);
    filter.rejected = {4};
    pass(keys);
    RecordingStatisticsCollector collector;
    hkpAgent1nMachineCalcStatistics(track, input, &collector);
    std::vector<std::string> expected = {"chunk 1 SectorPtrs " + std::to_string(8 * track.sectors.getSize()) + " " +
                                         std::to_string(8 * track.sectors.getCapacity())};
    for (hkpAgent1nSector* sector : track.sectors)
        expected.push_back("chunk 1 Sector " + std::to_string(sector->bytesUsed + 16) + " 512");
    for (size_t i = 0; i + 1 < keys.size(); i++)
        expected.push_back("chunk 1 TestAgent 16 16");
    EXPECT_EQ(collector.m_lines, expected);
}

TEST_F(Agent1nTrackTest, AFilterUpdateRemovesTheChildrenItNowRejects) {
    std::vector<hkpShapeKey> keys;
    for (hkpShapeKey k = 1; k < 120; k += 3)
        keys.push_back(k);
    pass(keys);
    pass(keys);
    filter.rejected = {4, 10, 58, 118};
    const hkpAgent1nMachineFilterContext context{
        &bodyA->collidable, &bodyB->collidable, nullptr, &container, &input, &contactMgr, island};
    hkpAgent1nMachineUpdateFilter(track, context);
    EXPECT_EQ(oneNLog.destroyed, 4);
    std::vector<hkpShapeKey> expected, listed;
    for (hkpShapeKey k : keys)
        if (!filter.rejected.count(k))
            expected.push_back(k);
    expected.push_back(HK_INVALID_SHAPE_KEY);
    for (const OneNTestEntry& e : entries())
        listed.push_back(e.keyB);
    EXPECT_EQ(listed, expected);
    // The next pass meets the rejected keys as new children and files them as filtered.
    pass(keys);
    int filtered = 0;
    for (const OneNTestEntry& e : entries())
        filtered += e.kind == hkpAgent1nMachineEntry::AGENT1N_FILTERED;
    EXPECT_EQ(filtered, 4);
    EXPECT_EQ(oneNLog.created, int(keys.size()));
}

// Thread memory pools the sectors, so an overrun or a lost sector stays invisible to the sanitizers: the pool's bytes
// in use must always be the track's sectors and its pointer array, across passes, filter updates, destroy and reuse.
TEST_F(Agent1nTrackTest, TheSectorsInUseAreExactlyTheTracksThroughPassesFilterUpdatesAndReuse) {
    hkpAgent1nMachineDestroy(track, dispatcher, &contactMgr, *island);
    m_threadMemory->releaseCachedMemory();
    const int base = poolBytesInUse();
    auto check = [&](const char* what, int step) {
        m_threadMemory->releaseCachedMemory();
        const int arrayBytes = track.sectors.ownsStorage() && track.sectors.getCapacity()
                                   ? m_pool->getAllocatedSize(8 * track.sectors.getCapacity())
                                   : 0;
        EXPECT_EQ(poolBytesInUse() - base - arrayBytes, 512 * track.sectors.getSize()) << what << " " << step;
    };
    hkpAgent1nMachineInit(track);
    check("init", 0);
    pass({});
    check("empty", 0);
    std::mt19937 random(7);
    filter.rejected = {3, 9, 27};
    for (int step = 0; step < 200; step++) {
        const std::vector<hkpShapeKey> keys = randomKeys(random, 150);
        pass(keys);
        check("pass", step);
        entries();
        if (step % 17 == 0) {
            filter.rejected.insert(hkpShapeKey(random() % 150));
            const hkpAgent1nMachineFilterContext context{
                &bodyA->collidable, &bodyB->collidable, nullptr, &container, &input, &contactMgr, island};
            hkpAgent1nMachineUpdateFilter(track, context);
            check("filter", step);
            entries();
        }
        if (step % 23 == 0) {
            hkpAgent1nMachineInvalidateTim(track, input);
            hkpAgent1nMachineWarpTime(track, 0.0f, 1.0f, input);
        }
        if (step % 41 == 0) {
            hkpAgent1nMachineDestroy(track, dispatcher, &contactMgr, *island);
            check("destroy", step);
            if (step % 2)
                hkpAgent1nMachineInit(track);
        }
    }
    EXPECT_EQ(oneNLog.created - oneNLog.destroyed, [&] {
        int n = 0;
        for (const OneNTestEntry& e : entries())
            n += (e.kind & 7) >= 2;
        return n;
    }());
}

// The two-key form orders by B's key, then A's: random pair lists come out as listed, filtered by B's key.
TEST_F(Agent1nTrackTest, RandomKeyPairListsKeepTheirOrderAndTheirSectors) {
    std::mt19937 random(20261213);
    filter.rejected = {5, 11};
    for (int step = 0; step < 200; step++) {
        std::vector<hkpShapeKeyPair> pairs;
        const int density = int(random() % 100);
        for (hkpShapeKey b = 0; b < 12; b++)
            for (hkpShapeKey a = 0; a < 12; a++)
                if (int(random() % 100) < density)
                    pairs.push_back({a, b});
        pairs.push_back({HK_INVALID_SHAPE_KEY, HK_INVALID_SHAPE_KEY});
        output->reset();
        hkpAgent1nMachineProcessPairs(track, nullptr, processInput, &container, &container, pairs.data(), *output);
        std::vector<std::pair<hkpShapeKey, hkpShapeKey>> listed, expected;
        for (const OneNTestEntry& e : entries())
            listed.push_back({e.keyA, e.keyB});
        for (const hkpShapeKeyPair& p : pairs)
            expected.push_back({p.keyA, p.keyB});
        ASSERT_EQ(listed, expected) << "step " << step;
        for (const OneNTestEntry& e : entries()) {
            if (e.kind != hkpAgent1nMachineEntry::AGENT1N_END) {
                ASSERT_EQ(e.kind == hkpAgent1nMachineEntry::AGENT1N_FILTERED, filter.rejected.count(e.keyB) == 1)
                    << "step " << step;
            }
        }
    }
}

} // namespace
