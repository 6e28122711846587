// The object agents of a body against a bounding-volume tree: one child agent per tree child near the body, kept
// sorted by key and merged with each query's keys, so a child that stays keeps its agent; the tree is asked again
// only when the body leaves the cached box.
#include "scenes/MoppTestMeshes.h"
#include "support/IslandDouble.h"
#include "support/MoppTestContext.h"
#include "support/MotionBody.h"
#include "support/RandomHull.h"
#include "support/RecordingContactMgr.h"
#include "support/RecordingStatisticsCollector.h"
#include "support/StarvedScratchMemory.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/hkpShapeContainer.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/StatisticsCollector/hkStatisticsCollector.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Agent/hkpSymmetricAgent.h"
#include "agents/Collections/hkpBvTreeAgent.h"
#include "agents/Collections/hkpMoppAgent.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// The MOPP tree with every box query it answers recorded.
class BvTreeObjectRecordingTree : public hkpMoppBvTreeShape {
public:
    using hkpMoppBvTreeShape::hkpMoppBvTreeShape;
    void collectKeysInAabb(const hkAabb& box, hkArray<hkpShapeKey>& keys) const override {
        queries.push_back(box);
        hkpMoppBvTreeShape::collectKeysInAabb(box, keys);
    }
    mutable std::vector<hkAabb> queries;
};

// Rejects the children whose keys it holds.
class BvTreeObjectKeyFilter : public hkpNullCollisionFilter {
public:
    hkBool isCollisionEnabled(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&, const hkpShapeContainer&,
                              hkpShapeKey key) const override {
        return !rejected.count(key);
    }
    using hkpNullCollisionFilter::isCollisionEnabled;
    std::set<hkpShapeKey> rejected;
};

class BvTreeObjectAgentTest : public MoppTestContext {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        // Convex bodies against a tree take the stream agent's object form; these tests want the object agents.
        hkpMoppAgent::registerWithDispatcher(dispatcher);
        // A flat road at y = 0 along x: 2,000 quads of 1 m, 6 m wide, two triangles each.
        for (int i = 0; i <= 2000; i++)
            mesh.vertices.insert(mesh.vertices.end(), {hkReal(i), 0.0f, -3.0f, hkReal(i), 0.0f, 3.0f});
        for (hkUint32 i = 0; i < 2000; i++) {
            const hkUint32 a = 2 * i, b = a + 1, c = a + 2, d = a + 3;
            mesh.indices.insert(mesh.indices.end(), {a, c, b, b, c, d});
        }
        meshShape = mesh.makeShape(0.0f);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        code = hkpBuildMoppCode(meshShape->getContainer(), settings);
        tree = new BvTreeObjectRecordingTree(meshShape, code);
        treeBody = std::make_unique<MotionBody>(tree);
        input.dispatcher = dispatcher;
        input.filter = &filter;
        input.tolerance = 0.1f;
        input.collisionQualityInfo = &quality;
        input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};
        island = new IslandDouble;
        output = std::make_unique<hkpProcessCollisionOutput>(island);
        referenceOutput = std::make_unique<hkpProcessCollisionOutput>(island);
    }
    void TearDown() override {
        hkpBvTreeAgent::enableQueryCaching(true);
        output.reset();
        referenceOutput.reset();
        island->removeReference();
        treeBody.reset();
        tree->removeReference();
        code->removeReference();
        meshShape->removeReference();
        dispatcher->removeReference();
        MoppTestContext::TearDown();
    }

    hkpBvTreeAgent* createAgent(MotionBody& body) {
        hkpCollisionAgent* agent =
            dispatcher->createCollisionAgent(body.collidable, treeBody->collidable, input, &contactMgr);
        auto* bvTree = dynamic_cast<hkpBvTreeAgent*>(agent);
        EXPECT_NE(bvTree, nullptr);
        return bvTree;
    }

    // Keys of the triangles whose boxes overlap the box, grown by the margin (m).
    std::vector<hkpShapeKey> overlapping(const hkAabb& box, hkReal margin) const {
        std::vector<hkpShapeKey> keys;
        const hkpShapeContainer* container = meshShape->getContainer();
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = container->getNextKey(key)) {
            const int t = int(key & 0xFFFF);
            bool overlaps = true;
            for (int k = 0; k < 3; k++) {
                hkReal lo = mesh.corner(t, 0)(k), hi = lo;
                for (int v = 1; v < 3; v++) {
                    lo = std::min(lo, mesh.corner(t, v)(k));
                    hi = std::max(hi, mesh.corner(t, v)(k));
                }
                overlaps = overlaps && lo <= box.max(k) + margin && hi >= box.min(k) - margin;
            }
            if (overlaps)
                keys.push_back(key);
        }
        return keys;
    }

    static std::vector<hkpShapeKey> entryKeys(const hkpBvTreeAgent& agent) {
        std::vector<hkpShapeKey> keys;
        for (const auto& e : agent.entries)
            keys.push_back(e.key);
        return keys;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    MoppTestMesh mesh;
    hkpExtendedMeshShape* meshShape = nullptr;
    hkpMoppCode* code = nullptr;
    BvTreeObjectRecordingTree* tree = nullptr;
    std::unique_ptr<MotionBody> treeBody;
    BvTreeObjectKeyFilter filter;
    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;
    RecordingContactMgr contactMgr;
    RecordingContactMgr referenceMgr;
    IslandDouble* island = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    std::unique_ptr<hkpProcessCollisionOutput> referenceOutput;
};

// A box, a sphere and a hull resting on the road and sliding along it for 300 steps: the entries are the keys of the
// triangles under the cached box, kept children keep their agents, and the points are exactly those of running
// agents for those triangles directly.
TEST_F(BvTreeObjectAgentTest, BodiesSlidingOnTheStripKeepOneAgentPerTriangleUnderTheCachedBox) {
    MathRandom random(5);
    const RandomHull hull = makeRandomHull(random, 12);
    hkArray<hkVector4> planes;
    const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(hull.points.data()),
                                                           int(hull.points.size()), int(sizeof(hkVector4))};
    auto* hullShape = new hkpConvexVerticesShape(vertices, hull.planesInto(planes), 0.02f);
    hkReal hullBottom = 1e9f, hullCentreX = 0.0f, hullCentreZ = 0.0f;
    for (const hkVector4& p : hull.points) {
        hullBottom = std::min(hullBottom, p(1));
        hullCentreX += p(0) / hkReal(hull.points.size());
        hullCentreZ += p(2) / hkReal(hull.points.size());
    }
    auto* box = new hkpBoxShape(hkVector4(0.5f, 0.3f, 0.4f), 0.05f);
    auto* sphere = new hkpSphereShape(0.5f);
    struct Body {
        const char* name;
        const hkpShape* shape;
        hkVector4 offset; // from the road point to the body's origin at rest (m)
    };
    const Body bodies[] = {
        {"box", box, hkVector4(0, 0.34f, 0)},
        {"sphere", sphere, hkVector4(0, 0.49f, 0)},
        {"hull", hullShape, hkVector4(-hullCentreX, 0.01f - hullBottom, -hullCentreZ)},
    };
    for (const Body& b : bodies) {
        MotionBody body(b.shape);
        body.motion.transform.getTranslation().setAdd4(hkVector4(20.0f, 0, 0), b.offset);
        hkpBvTreeAgent* agent = createAgent(body);
        ASSERT_NE(agent, nullptr) << b.name;
        std::map<hkpShapeKey, hkpCollisionAgent*> reference;
        std::map<hkpShapeKey, hkpCollisionAgent*> previous;
        int queries = 0;
        for (int stepIndex = 0; stepIndex < 300; stepIndex++) {
            // Resting for the first 20 steps, then sliding along x with a slow turn about y.
            // The swept centres give the step's motion, which the cached box is widened along.
            hkSweptTransform& swept = body.motion.sweptTransform;
            swept.centerOfMass0 = body.motion.transform.getTranslation();
            swept.centerOfMass0(3) = 0.0f;
            if (stepIndex >= 20) {
                body.motion.transform.getTranslation()(0) += 0.037f;
                hkRotation turn;
                turn.setAxisAngle(hkVector4(0, 1, 0), 0.002f * hkReal(stepIndex - 20));
                body.motion.transform.getRotation() = turn;
            }
            swept.centerOfMass1 = body.motion.transform.getTranslation();
            swept.centerOfMass1(3) = 60.0f;
            const hkAabb cachedBefore = agent->cachedAabb;
            tree->queries.clear();
            output->reset();
            agent->processCollision(body.collidable, treeBody->collidable, input, *output);

            // Whether the step had to ask: A's box (half a tolerance) leaving the cached box.
            hkAabb boxA;
            b.shape->getAabb(body.motion.transform, 0.5f * input.tolerance, boxA);
            bool inside = true, outside = false;
            for (int k = 0; k < 3; k++) {
                inside =
                    inside && cachedBefore.min(k) + 1e-5f < boxA.min(k) && boxA.max(k) + 1e-5f < cachedBefore.max(k);
                outside =
                    outside || cachedBefore.min(k) > boxA.min(k) + 1e-5f || boxA.max(k) > cachedBefore.max(k) + 1e-5f;
            }
            ASSERT_LE(tree->queries.size(), 1u);
            if (inside || outside) {
                ASSERT_EQ(tree->queries.size(), inside ? 0u : 1u) << b.name << " step " << stepIndex;
            }
            inside = tree->queries.empty();
            if (!inside) {
                queries++;
                for (int k = 0; k < 4; k++) {
                    EXPECT_EQ(tree->queries[0].min(k), agent->cachedAabb.min(k));
                    EXPECT_EQ(tree->queries[0].max(k), agent->cachedAabb.max(k));
                }
                for (int k = 0; k < 3; k++) {
                    EXPECT_TRUE(agent->cachedAabb.min(k) < boxA.min(k) && boxA.max(k) < agent->cachedAabb.max(k));
                }
            }

            // The entries: sorted, every triangle under the cached box, and none far outside it (the code's cells
            // may add a few neighbours).
            const std::vector<hkpShapeKey> keys = entryKeys(*agent);
            ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end()));
            const std::set<hkpShapeKey> keySet(keys.begin(), keys.end());
            ASSERT_EQ(keySet.size(), keys.size());
            for (hkpShapeKey k : overlapping(agent->cachedAabb, 0.0f)) {
                ASSERT_TRUE(keySet.count(k)) << b.name << " step " << stepIndex << " misses " << k;
            }
            const std::vector<hkpShapeKey> loose = overlapping(agent->cachedAabb, 1.0f);
            const std::set<hkpShapeKey> looseSet(loose.begin(), loose.end());
            for (hkpShapeKey k : keys) {
                ASSERT_TRUE(looseSet.count(k)) << b.name << " step " << stepIndex << " extra " << k;
            }

            // Kept children keep their agents.
            std::map<hkpShapeKey, hkpCollisionAgent*> now;
            for (const auto& e : agent->entries)
                now[e.key] = e.agent;
            for (const auto& [key, child] : now)
                if (previous.count(key)) {
                    ASSERT_EQ(child, previous[key]) << b.name << " step " << stepIndex << " key " << key;
                }
            previous = now;

            // The same children run directly, made and dropped in the same steps.
            for (auto it = reference.begin(); it != reference.end();) {
                if (!now.count(it->first)) {
                    it->second->cleanup(*island);
                    it = reference.erase(it);
                } else {
                    ++it;
                }
            }
            referenceOutput->reset();
            for (const auto& [key, child] : now) {
                hkpShapeBuffer buffer;
                const hkpShape* triangle = meshShape->getContainer()->getChildShape(key, buffer);
                const hkpCdBody childBody(triangle, treeBody->collidable.motion, &treeBody->collidable, key);
                if (!reference.count(key))
                    reference[key] = dispatcher->createCollisionAgent(body.collidable, childBody, input, &referenceMgr);
                reference[key]->processCollision(body.collidable, childBody, input, *referenceOutput);
            }
            ASSERT_EQ(output->getNumContactPoints(), referenceOutput->getNumContactPoints())
                << b.name << " step " << stepIndex;
            for (int i = 0; i < output->getNumContactPoints(); i++) {
                const hkContactPoint& p = output->contactPoints[i].contact;
                const hkContactPoint& q = referenceOutput->contactPoints[i].contact;
                for (int k = 0; k < 4; k++) {
                    ASSERT_EQ(p.position(k), q.position(k)) << b.name << " step " << stepIndex;
                    ASSERT_EQ(p.separatingNormal(k), q.separatingNormal(k)) << b.name << " step " << stepIndex;
                }
            }
            if (stepIndex < 20) {
                EXPECT_GT(output->getNumContactPoints(), 0) << b.name << " resting";
            }
        }
        // Sliding 14 m asks the tree again now and then, not every step.
        EXPECT_GT(queries, 3) << b.name;
        EXPECT_LT(queries, 150) << b.name;
        agent->cleanup(*island);
        EXPECT_EQ(contactMgr.numPoints, 0) << b.name << ": cleanup removes every child's points";
        for (auto& [key, child] : reference)
            child->cleanup(*island);
    }
    box->removeReference();
    sphere->removeReference();
    hullShape->removeReference();
}

// Without caching every step asks the tree with A's box not widened, and the cached box stays as it was.
TEST_F(BvTreeObjectAgentTest, WithoutCachingEveryStepQueriesTheUnwidenedBox) {
    hkpBoxShape box(hkVector4(0.5f, 0.3f, 0.4f), 0.05f);
    MotionBody body(&box, hkVector4(30.0f, 0.34f, 0.0f));
    hkpBvTreeAgent* agent = createAgent(body);
    hkpBvTreeAgent::enableQueryCaching(false);
    hkBool enabled = true;
    hkpBvTreeAgent::isQueryCachingEnabled(enabled);
    EXPECT_FALSE(enabled);
    const hkAabb cached = agent->cachedAabb;
    for (int i = 0; i < 5; i++) {
        tree->queries.clear();
        output->reset();
        agent->processCollision(body.collidable, treeBody->collidable, input, *output);
        ASSERT_EQ(tree->queries.size(), 1u) << i;
        hkAabb expected;
        box.getAabb(body.motion.transform, 0.5f * input.tolerance, expected);
        for (int k = 0; k < 3; k++) {
            EXPECT_EQ(tree->queries[0].min(k), expected.min(k));
            EXPECT_EQ(tree->queries[0].max(k), expected.max(k));
        }
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(agent->cachedAabb.min(k), cached.min(k));
            EXPECT_EQ(agent->cachedAabb.max(k), cached.max(k));
        }
        EXPECT_GT(output->getNumContactPoints(), 0);
    }
    agent->cleanup(*island);
}

// A child the filter rejects holds the null agent; enabled again by the filter update it gets its agent at once,
// and a child rejected by the update loses its agent and its points.
TEST_F(BvTreeObjectAgentTest, TheFilterUpdateMakesAndDropsChildAgentsAtOnce) {
    hkpBoxShape box(hkVector4(0.5f, 0.3f, 0.4f), 0.05f);
    MotionBody body(&box, hkVector4(40.3f, 0.34f, 0.0f));
    hkpBvTreeAgent* agent = createAgent(body);
    output->reset();
    agent->processCollision(body.collidable, treeBody->collidable, input, *output);
    ASSERT_GE(agent->entries.getSize(), 2);
    const hkpShapeKey first = agent->entries[0].key;
    const hkpShapeKey last = agent->entries[agent->entries.getSize() - 1].key;
    agent->cleanup(*island);
    ASSERT_EQ(contactMgr.numPoints, 0);

    filter.rejected = {first};
    agent = createAgent(body);
    output->reset();
    agent->processCollision(body.collidable, treeBody->collidable, input, *output);
    ASSERT_EQ(agent->entries[0].key, first);
    EXPECT_EQ(agent->entries[0].agent, hkpNullAgent::getNullAgent());

    filter.rejected = {last};
    agent->updateShapeCollectionFilter(body.collidable, treeBody->collidable, input, *island);
    EXPECT_NE(agent->entries[0].agent, hkpNullAgent::getNullAgent()) << "enabled child gets its agent now";
    EXPECT_EQ(agent->entries[agent->entries.getSize() - 1].agent, hkpNullAgent::getNullAgent());
    const int removedBefore = contactMgr.count(RecordingContactMgr::REMOVE_POINT);
    output->reset();
    agent->processCollision(body.collidable, treeBody->collidable, input, *output);
    EXPECT_GE(contactMgr.count(RecordingContactMgr::REMOVE_POINT), removedBefore);
    agent->cleanup(*island);
    EXPECT_EQ(contactMgr.numPoints, 0);
    filter.rejected.clear();
}

// updateChildAgents asks for memory only for keys beyond the entries it holds: a query that shrank the set never
// asks for a negative amount, which a limited manager refuses, so it never reports running out.
TEST_F(BvTreeObjectAgentTest, UpdatingChildAgentsForFewerKeysNeverRunsOutOfMemory) {
    hkpSphereShape big(4.0f);
    MotionBody body(&big, hkVector4(50.0f, 3.9f, 0.0f));
    hkpBvTreeAgent* agent = createAgent(body);
    m_pool->setHardLimit(1u << 30);
    agent->updateChildAgents(body.collidable, treeBody->collidable, input, *island);
    const int many = agent->entries.getSize();
    ASSERT_GT(many, 8);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OK);

    // Lifted off the road: no key near, fewer than the entries held.
    body.motion.transform.getTranslation()(1) = 4.2f;
    agent->updateChildAgents(body.collidable, treeBody->collidable, input, *island);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OK);
    EXPECT_EQ(agent->entries.getSize(), 0);
    EXPECT_EQ(contactMgr.numPoints, 0);
    m_pool->setHardLimit(0);
    agent->cleanup(*island);
}

// Memory at its limit: the pool refuses even an empty request (it reads one as a page's worth), so a query that
// only shrank the set must not ask at all.
TEST_F(BvTreeObjectAgentTest, ShrinkingTheChildSetAtTheMemoryLimitNeedsNoMemory) {
    hkpSphereShape big(4.0f);
    MotionBody body(&big, hkVector4(50.0f, 3.9f, 0.0f));
    hkpBvTreeAgent* agent = createAgent(body);
    agent->updateChildAgents(body.collidable, treeBody->collidable, input, *island);
    ASSERT_GT(agent->entries.getSize(), 8);

    // The lowest limit the pool accepts is what it has in use.
    hkUint32 lo = 1, hi = 1u << 30;
    while (lo < hi) {
        const hkUint32 mid = lo + (hi - lo) / 2;
        m_pool->setHardLimit(mid);
        if (m_pool->getHardLimit() == mid)
            hi = mid;
        else
            lo = mid + 1;
    }
    m_pool->setHardLimit(lo + 64);
    ASSERT_EQ(m_pool->getHardLimit(), lo + 64);
    ASSERT_FALSE(hkMemory::getInstance().hasMemoryAvailable(0));

    body.motion.transform.getTranslation()(1) = 4.2f;
    agent->updateChildAgents(body.collidable, treeBody->collidable, input, *island);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OK);
    EXPECT_EQ(agent->entries.getSize(), 0);

    // Back on the road, still at the limit: the new children are refused, and once memory is back the same pose
    // must query again rather than trust the box of the refused query.
    body.motion.transform.getTranslation()(1) = 3.9f;
    agent->updateChildAgents(body.collidable, treeBody->collidable, input, *island);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY);
    EXPECT_EQ(agent->entries.getSize(), 0);
    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    m_pool->setHardLimit(0);
    agent->updateChildAgents(body.collidable, treeBody->collidable, input, *island);
    EXPECT_GT(agent->entries.getSize(), 8) << "the refused children are made once memory allows";
    agent->cleanup(*island);
}

// The statistics: the entry array as one chunk, then each child agent, rejected children's shared null agent too.
TEST_F(BvTreeObjectAgentTest, StatisticsReportTheEntriesAndEveryChildAgent) {
    hkpBoxShape box(hkVector4(0.5f, 0.3f, 0.4f), 0.05f);
    MotionBody body(&box, hkVector4(60.3f, 0.34f, 0.0f));
    hkpBvTreeAgent* agent = createAgent(body);
    output->reset();
    agent->processCollision(body.collidable, treeBody->collidable, input, *output);
    const int n = agent->entries.getSize();
    ASSERT_GT(n, 0);
    RecordingStatisticsCollector collector;
    agent->calcContentStatistics(&collector, nullptr);
    std::vector<std::string> expected = {"chunk 3 AgentPtrs " + std::to_string(n * 16) + " " +
                                         std::to_string(agent->entries.getCapacity() * 16)};
    for (int i = 0; i < n; i++)
        expected.push_back("ref Agent");
    EXPECT_EQ(collector.m_lines, expected);
    agent->cleanup(*island);
}

struct BvTreePairCase {
    const char* name;
    hkReal radiusA, radiusB; // object radii (m)
    bool symmetric;
};

// Two trees: the larger object radius is queried, a tie queries A through the symmetric agent; two MOPP trees
// compare their code sizes the same way.
TEST_F(BvTreeObjectAgentTest, TreePairsQueryTheLargerTree) {
    const BvTreePairCase cases[] = {
        {"B larger", 1.0f, 2.0f, false}, {"A larger", 2.0f, 1.0f, true}, {"equal", 1.5f, 1.5f, true}};
    for (const BvTreePairCase& c : cases) {
        MotionBody a(tree), b(tree);
        a.motion.objectRadius = c.radiusA;
        b.motion.objectRadius = c.radiusB;
        hkpCollisionAgent* agent = hkpBvTreeAgent::createTreePairAgent(a.collidable, b.collidable, input, &contactMgr);
        EXPECT_EQ(dynamic_cast<hkpSymmetricAgent<hkpBvTreeAgent>*>(agent) != nullptr, c.symmetric) << c.name;
        agent->cleanup(*island);
    }
    // Same code on both sides: equal sizes give the symmetric MOPP agent.
    MotionBody a(tree), b(tree);
    hkpCollisionAgent* agent = dispatcher->createCollisionAgent(a.collidable, b.collidable, input, &contactMgr);
    EXPECT_NE(dynamic_cast<hkpSymmetricAgent<hkpMoppAgent>*>(agent), nullptr);
    agent->cleanup(*island);
}

} // namespace

namespace {

// Scratch that neither a stack area nor the heap can give at the first step: no child agent is made or run, nothing
// is written and the memory manager is marked out of memory. The next step, with memory, must query the tree again
// rather than trust the box of the step that could not use it.
TEST_F(BvTreeObjectAgentTest, WithoutScratchMemoryTheStepMakesNoChildAndTheNextOneQueriesAgain) {
    hkpSphereShape ball(0.5f);
    MotionBody body(&ball, hkVector4(50.3f, 0.45f, 0.2f));
    hkpBvTreeAgent* agent = createAgent(body);
    {
        StarvedScratchMemory starved;
        output->reset();
        agent->processCollision(body.collidable, treeBody->collidable, input, *output);
    }
    EXPECT_TRUE(output->isEmpty());
    EXPECT_EQ(agent->entries.getSize(), 0);
    EXPECT_EQ(contactMgr.numPoints, 0);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY);

    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    output->reset();
    agent->processCollision(body.collidable, treeBody->collidable, input, *output);
    EXPECT_GT(agent->entries.getSize(), 0);
    EXPECT_GT(output->getNumContactPoints(), 0);
    agent->cleanup(*island);
}

} // namespace
