// The records every agent shares: the symmetric wrappers that serve the reversed shape-type pair, and the bounded
// process output and potential-contact lists.
#include "support/BaseTestContext.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "agents/Agent/hkpSymmetricAgent.h"

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Builds a contact whose normal is +Y with the distance in its w component, so a flip shows up in
// single components: y of the position takes the distance, and y of the normal changes sign.
hkContactPoint recordsPoint(hkReal x, hkReal distance) {
    hkContactPoint p;
    p.position.set(x, 0.0f, 0.0f, 0.0f);
    p.separatingNormal.set(0.0f, 1.0f, 0.0f, distance);
    return p;
}

// The agent class T the wrappers are put around: it writes what it is told and remembers its bodies' order.
struct RecordsPairAgent : hkpCollisionAgent {
    using hkpCollisionAgent::hkpCollisionAgent;

    // Points of distance 0.5 then 0.3, each only while the collector still wants it.
    static void staticGetClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput&,
                                       hkpCdPointCollector& collector) {
        // The bound is read again before each distance, so a collector whose earlyOutDistance
        // changes after the first point decides whether the second is still delivered.
        for (hkReal d : {0.5f, 0.3f}) {
            if (d >= collector.earlyOutDistance)
                continue;
            hkpCdPoint point{recordsPoint(1.0f, d), &bodyA, &bodyB};
            collector.addCdPoint(point);
        }
    }
    // One hit at half the path into each collector given, recording the path it was asked to cast along.
    static void staticLinearCast(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpLinearCastAgentInput& input,
                                 hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) {
        castPath = input.path;
        hkpCdPoint hit{recordsPoint(1.0f, 0.5f), &bodyA, &bodyB};
        castCollector.addCdPoint(hit);
        if (startCollector)
            startCollector->addCdPoint(hit);
    }
    // Static because staticLinearCast has no agent instance to write to; each cast overwrites the
    // value left by the one before.
    static inline hkVector4 castPath;

    void getPenetrations(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                         hkpCdBodyPairCollector&) override {}
    void getClosestPoints(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpCollisionInput& input,
                          hkpCdPointCollector& collector) override {
        // Uses the static query, so the member and static entry points yield the same points and
        // can share one set of expectations.
        staticGetClosestPoints(bodyA, bodyB, input, collector);
    }
    void linearCast(const hkpCdBody&, const hkpCdBody&, const hkpLinearCastAgentInput&, hkpCdPointCollector&,
                    hkpCdPointCollector*) override {}
    // Adds numPoints contacts at x = 0, 1, 2 and so on, then fills the impact if asked. The
    // returned id is stored even when the point was refused, so ids gains exactly numPoints
    // entries per call.
    void processCollision(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpProcessCollisionInput& input,
                          hkpProcessCollisionOutput& output) override {
        processedA = &bodyA;
        for (int i = 0; i < numPoints; i++)
            ids.push_back(output.addContactPoint(*contactMgr, bodyA, bodyB, input, nullptr,
                                                 recordsPoint(hkReal(i), 0.25f)));
        if (impact) {
            output.toi.time = 0.5f;
            output.toi.contactPoint = recordsPoint(0.0f, -0.1f);
            output.toi.gskCache.dimA = 2;
            output.toi.gskCache.dimB = 2;
            output.toi.gskCache.maxDims = 0x43;
            // The first dimA ids belong to the first body and the next dimB to the second, here 10
            // and 11, then 20 and 21.
            const hkUint16 ids4[4] = {10, 11, 20, 21};
            std::memcpy(output.toi.gskCache.vertexIds, ids4, sizeof(ids4));
        }
    }
    void cleanup(hkpConstraintOwner&) override {}
    void updateShapeCollectionFilter(const hkpCdBody&, const hkpCdBody&, const hkpCollisionInput&,
                                     hkpConstraintOwner&) override {}

    // With both defaults left alone, processCollision writes nothing to the output, which the
    // untouched-output test depends on.
    int numPoints = 0;
    bool impact = false;
    const hkpCdBody* processedA = nullptr;
    std::vector<hkContactPointId> ids;
};

// Keeps every point it is given and never tightens earlyOutDistance, so points that fail to arrive
// were held back by the agent or its wrapper.
struct RecordsPointCollector : hkpCdPointCollector {
    void addCdPoint(const hkpCdPoint& point) override { points.push_back(point); }
    std::vector<hkpCdPoint> points;
};

// Outputs on the heap, exactly their own size, so the sanitizer sees any write past them.
std::unique_ptr<hkpProcessCollisionOutput> recordsMakeOutput() {
    return std::make_unique<hkpProcessCollisionOutput>(nullptr);
}

class AgentRecordsTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        sphere = new hkpSphereShape(0.5f);
        a = std::make_unique<MotionBody>(sphere);
        b = std::make_unique<MotionBody>(sphere);
    }
    // Undoes SetUp in reverse: the bodies go before the reference to the sphere they were built on
    // is dropped, and the base context goes last.
    void TearDown() override {
        a.reset();
        b.reset();
        sphere->removeReference();
        BaseTestContext::TearDown();
    }

    hkpSphereShape* sphere = nullptr;
    std::unique_ptr<MotionBody> a, b;
    hkpProcessCollisionInput input;
    RecordingContactMgr contactMgr;
};

TEST_F(AgentRecordsTest, ASymmetricProcessThatAddsNothingLeavesTheOutputAsItWas) {
    hkpSymmetricAgent<RecordsPairAgent> agent(&contactMgr);
    auto output = recordsMakeOutput();
    // A known fill in the unused records makes a stray flip visible as changed bytes; the snapshot
    // must be taken after it.
    std::memset(static_cast<void*>(output->contactPoints), 0x5A, sizeof(output->contactPoints));
    std::vector<unsigned char> before(sizeof(hkpProcessCollisionOutput));
    std::memcpy(before.data(), output.get(), before.size());
    agent.processCollision(a->collidable, b->collidable, input, *output);
    // The caller passed a first, yet the wrapped agent saw b first: the wrapper exchanged the
    // bodies even though there was nothing to flip.
    EXPECT_EQ(agent.processedA, &b->collidable);
    EXPECT_EQ(std::memcmp(before.data(), output.get(), before.size()), 0);
}

TEST_F(AgentRecordsTest, ASymmetricProcessFlipsExactlyItsOwnPointsAndItsImpact) {
    hkpSymmetricAgent<RecordsPairAgent> agent(&contactMgr);
    agent.numPoints = 2;
    agent.impact = true;
    auto output = recordsMakeOutput();
    // A point another agent wrote before stays as it is.
    output->addContactPoint(contactMgr, a->collidable, b->collidable, input, nullptr, recordsPoint(7.0f, 0.25f));
    // The output already holds one point here, so the wrapper has to flip from the count at entry,
    // not from the first record.
    agent.processCollision(a->collidable, b->collidable, input, *output);

    ASSERT_EQ(output->getNumContactPoints(), 3);
    EXPECT_EQ(output->contactPoints[0].contact.position(1), 0.0f);
    EXPECT_EQ(output->contactPoints[0].contact.separatingNormal(1), 1.0f);
    // Records 1 and 2 are the agent's points 0 and 1, hence the i - 1. A flip moves the position
    // along the normal by the distance, 0 + 1 * 0.25 = 0.25 in y, and negates the normal; distance
    // and id stay.
    for (int i = 1; i < 3; i++) {
        const hkContactPoint& p = output->contactPoints[i].contact;
        EXPECT_EQ(p.position(0), hkReal(i - 1));
        EXPECT_EQ(p.position(1), 0.25f);
        EXPECT_EQ(p.separatingNormal(1), -1.0f);
        EXPECT_EQ(p.getDistance(), 0.25f);
        EXPECT_EQ(output->contactPoints[i].contactPointId, agent.ids[i - 1]);
    }
    EXPECT_EQ(output->toi.contactPoint.separatingNormal(1), -1.0f);
    EXPECT_EQ(output->toi.contactPoint.getDistance(), -0.1f);
    // The two hex digits of maxDims trade places along with the bodies, 0x43 becoming 0x34.
    EXPECT_EQ(output->toi.gskCache.maxDims, 0x34);
    const hkUint16 flipped[4] = {21, 20, 11, 10};
    EXPECT_EQ(std::memcmp(output->toi.gskCache.vertexIds, flipped, sizeof(flipped)), 0);
}

// Exchanging the outer pair of ids and, for 2 and 2, the inner pair as well is enough to put the
// other body's ids first. With 1 and 3, only 10 and 22 trade places, giving 22, 20, 21, then 10.
// With 1 and 1 the unused slots keep their zeros. The byte comparison pins this exact order, not
// just which ids belong to which body.
TEST_F(AgentRecordsTest, AGskCacheFlipsToTheOtherBodysOrder) {
    struct Case {
        int dimA, dimB;
        hkUint16 ids[4];
        hkUint16 flipped[4];
    };
    // A's ids 10 to 12, B's 20 to 22.
    const Case cases[] = {
        {2, 2, {10, 11, 20, 21}, {21, 20, 11, 10}},
        {1, 3, {10, 20, 21, 22}, {22, 20, 21, 10}},
        {1, 1, {10, 20, 0, 0}, {20, 10, 0, 0}},
    };
    for (const Case& c : cases) {
        hkpGskCache cache{};
        cache.dimA = hkUint8(c.dimA);
        cache.dimB = hkUint8(c.dimB);
        cache.maxDims = 0x2F;
        std::memcpy(cache.vertexIds, c.ids, sizeof(c.ids));
        hkpSymmetricAgentFlipGskCache(cache);
        EXPECT_EQ(cache.dimA, c.dimB);
        EXPECT_EQ(cache.dimB, c.dimA);
        EXPECT_EQ(cache.maxDims, 0xF2);
        EXPECT_EQ(std::memcmp(cache.vertexIds, c.flipped, sizeof(c.flipped)), 0) << c.dimA << " " << c.dimB;
    }
}

TEST_F(AgentRecordsTest, AFlippedClosestPointQueryDeliversTheFirstPointDespiteASmallEarlyOut) {
    hkpSymmetricAgent<RecordsPairAgent> agent(&contactMgr);
    using Query = std::function<void(RecordsPointCollector&)>;
    // Both routes into the flipped query are held to the same result: the static function, which
    // needs no agent, and the virtual call on an instance.
    const Query queries[] = {
        [&](RecordsPointCollector& c) {
            hkpSymmetricAgent<RecordsPairAgent>::getClosestPointsFlippedFunc(a->collidable, b->collidable, input,
                                                                            c);
        },
        [&](RecordsPointCollector& c) { agent.getClosestPoints(a->collidable, b->collidable, input, c); },
    };
    for (const Query& query : queries) {
        RecordsPointCollector collector;
        // Below both 0.5 and 0.3, so the agent called directly with this collector would deliver
        // nothing; the first point arrives only because the wrapper shows the agent a looser bound
        // at first.
        collector.earlyOutDistance = 0.1f;
        query(collector);
        // The first point arrives; after it the caller's early-out holds and the nearer second one is not asked for.
        ASSERT_EQ(collector.points.size(), 1u);
        // The agent ran with b first and reported b as cdBodyA, so finding a here shows that the
        // bodies were put back in the caller's order.
        EXPECT_EQ(collector.points[0].cdBodyA, &a->collidable);
        EXPECT_EQ(collector.points[0].contact.getDistance(), 0.5f);
        EXPECT_EQ(collector.points[0].contact.separatingNormal(1), -1.0f);
    }
}

TEST_F(AgentRecordsTest, AFlippedLinearCastReversesThePathAndMovesItsHitsBack) {
    hkpLinearCastAgentInput castInput;
    // The fourth component is set too, because reversing the path has to negate all of it, giving
    // -2 in x and -1 in w.
    castInput.path.set(2.0f, 0.0f, 0.0f, 1.0f);
    castInput.tolerance = 0.25f;
    RecordsPointCollector cast;
    RecordsPointCollector start;
    hkpSymmetricAgentLinearCast<RecordsPairAgent>::linearCastFlippedFunc(a->collidable, b->collidable, castInput,
                                                                        cast, &start);
    EXPECT_EQ(RecordsPairAgent::castPath(0), -2.0f);
    EXPECT_EQ(RecordsPairAgent::castPath(3), -1.0f);
    for (const RecordsPointCollector* c : {&cast, &start}) {
        ASSERT_EQ(c->points.size(), 1u);
        const hkpCdPoint& hit = c->points[0];
        EXPECT_EQ(hit.cdBodyA, &a->collidable);
        // The agent reports x = 1 in the reversed cast. The hit's distance, 0.5, is the fraction
        // of the path travelled, so moving it back adds 0.5 * 2 and gives x = 2.
        EXPECT_EQ(hit.contact.position(0), 2.0f);
        EXPECT_EQ(hit.contact.separatingNormal(1), -1.0f);
        EXPECT_EQ(hit.contact.getDistance(), 0.5f);
    }
}

TEST_F(AgentRecordsTest, AnAgentWritingMoreThanTheOutputHoldsGetsTheRestRefused) {
    struct Case {
        // What the contact manager holds at most; negative for no limit.
        int capacity;
        int kept;
        // Counts every request to add a point, including those the manager refused.
        int managerCalls;
    };
    // Without a limit the output fills at 256 and the last 44 points never reach the manager. With
    // a limit of 10 the output still has room, so the manager is asked all 300 times and refuses
    // 290.
    const Case cases[] = {{-1, 256, 256}, {10, 10, 300}};
    for (const Case& c : cases) {
        // A fresh manager per case, so that the call count starts from zero.
        RecordingContactMgr mgr;
        mgr.capacity = c.capacity;
        RecordsPairAgent agent(&mgr);
        agent.numPoints = 300;
        auto output = recordsMakeOutput();
        hkpPotentialContacts potentials;
        output->potentialContacts = &potentials;
        agent.processCollision(a->collidable, b->collidable, input, *output);

        EXPECT_EQ(output->getNumContactPoints(), c.kept);
        EXPECT_EQ(mgr.count(RecordingContactMgr::ADD_POINT), c.managerCalls);
        int refused = 0;
        for (hkContactPointId id : agent.ids)
            refused += id == HK_INVALID_CONTACT_POINT;
        EXPECT_EQ(refused, 300 - c.kept);
        // Kept points are the earliest ones and lie without gaps, so record i pairs with the id
        // from call i.
        for (int i = 0; i < c.kept; i++)
            EXPECT_EQ(output->contactPoints[i].contactPointId, agent.ids[i]);
        // Nothing reached the fields behind the records.
        EXPECT_EQ(output->toi.time, HK_AABB_EMPTY_BOUND);
        EXPECT_EQ(output->potentialContacts, &potentials);
    }
    auto full = recordsMakeOutput();
    // Sets the free pointer one past the last record, the state a full output is in, without
    // adding 256 points.
    full->firstFreeContactPoint = full->contactPoints + hkpProcessCollisionOutput::MAX_CONTACT_POINTS;
    EXPECT_EQ(full->getFreeContactPoint(), nullptr);
    // Committing on a full output must not advance the pointer, or the count would read 257.
    full->commitContactPoint();
    EXPECT_EQ(full->getNumContactPoints(), 256);
}

TEST_F(AgentRecordsTest, ThePotentialContactListsKeep256AndRefuseTheRest) {
    auto output = recordsMakeOutput();
    auto lists = std::make_unique<hkpPotentialContacts>();
    int representatives = 0;
    int potentials = 0;
    for (int i = 0; i < 300; i++) {
        // The output has 256 records, so the index wraps to stay inside the array; only the
        // addresses matter, as the records are never filled.
        hkpProcessCdPoint* point = &output->contactPoints[i % 256];
        // The result of each add is summed, so the total is the number of accepted entries out of
        // 300 tries.
        representatives += lists->addRepresentativeContact(point);
        potentials += lists->addPotentialContact(point, nullptr, nullptr);
    }
    EXPECT_EQ(representatives, 256);
    EXPECT_EQ(potentials, 256);
    EXPECT_EQ(lists->getNumRepresentativeContacts(), 256);
    EXPECT_EQ(lists->getNumPotentialContacts(), 256);
    EXPECT_EQ(lists->potentialContacts[0].contactPoint, &output->contactPoints[0]);
    // A full list that kept overwriting its last slot would end with record 43 here, from try 299
    // (299 % 256), instead of record 255.
    EXPECT_EQ(lists->representativeContacts[255], &output->contactPoints[255]);
}

} // namespace
