// The container stream agents over the track: a body over a MOPP strip gets one child agent per triangle near it,
// created when the tree first returns the triangle and destroyed in the step it is missing; a list keeps one per
// enabled child. A recording child agent stands in for the convex agents.
#include "scenes/MoppTestMeshes.h"
#include "support/ConvexDistanceReference.h"
#include "support/IslandDouble.h"
#include "support/MoppTestContext.h"
#include "support/MotionBody.h"
#include "support/RecordingContactMgr.h"
#include "support/StarvedScratchMemory.h"

#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Filter/Null/hkpNullCollisionFilter.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Collections/hkBvTreeAgent3.h"
#include "agents/Collections/hkCollectionAgent3.h"
#include "agents/Collections/hkListAgent3.h"
#include "agents/Collections/hkpBvTreeAgent.h"
#include "agents/Collections/hkpBvTreeStreamAgent.h"
#include "agents/Collections/hkpCollectionCollectionAgent3.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

// Per child key: agents made and destroyed; the keys processed in the last step.
struct BvTree3ChildLog {
    std::map<hkpShapeKey, int> created;
    std::map<hkpShapeKey, int> destroyed;
    std::set<hkpShapeKey> processed;
    // (keyA, keyB) of each child processed, in processing order.
    std::vector<std::pair<hkpShapeKey, hkpShapeKey>> pairs;
    // The shapes of the bodies A the child agents were run with.
    std::set<const hkpShape*> shapesA;
    int live() const {
        int n = 0;
        for (const auto& [key, count] : created)
            n += count;
        for (const auto& [key, count] : destroyed)
            n -= count;
        return n;
    }
};
BvTree3ChildLog bvTree3Log;

// Records every block the pool hands out; under a thread memory without free lists each allocation reaches it.
class CollectionAgent3CountingPool : public hkPoolMemory {
public:
    CollectionAgent3CountingPool() : hkPoolMemory(0) {}
    void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        sizes.insert(sizes.end(), size_t(nblocks), nbytes);
        hkPoolMemory::allocateChunkBatch(blocks, nblocks, nbytes, memoryClass);
    }
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        sizes.push_back(nbytes);
        return hkPoolMemory::allocateChunk(nbytes, memoryClass);
    }
    // Bytes of each block handed out.
    std::vector<int> sizes;
};

struct BvTree3ChildData {
    hkpShapeKey key;
    hkUint32 pad[3];
};

hkpAgentData* bvTree3ChildCreate(const hkpAgent3Input& input, hkpAgentEntry*, hkpAgentData* data) {
    reinterpret_cast<BvTree3ChildData*>(data)->key = input.bodyB->shapeKey;
    bvTree3Log.created[input.bodyB->shapeKey]++;
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + 16);
}
void bvTree3ChildDestroy(hkpAgentEntry*, hkpAgentData* data, hkpContactMgr*, hkpConstraintOwner&,
                         hkpCollisionDispatcher*) {
    bvTree3Log.destroyed[reinterpret_cast<BvTree3ChildData*>(data)->key]++;
}
hkpAgentData* bvTree3ChildProcess(const hkpAgent3ProcessInput& input, hkpAgentEntry*, hkpAgentData* data, hkVector4*,
                                  hkpProcessCollisionOutput&) {
    bvTree3Log.processed.insert(input.bodyB->shapeKey);
    bvTree3Log.pairs.emplace_back(input.bodyA->shapeKey, input.bodyB->shapeKey);
    bvTree3Log.shapesA.insert(input.bodyA->shape);
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + 16);
}

class BvTreeAgent3Test : public MoppTestContext {
protected:
    void SetUp() override {
        MoppTestContext::SetUp();
        bvTree3Log = BvTree3ChildLog();
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        hkpAgent3Funcs child;
        child.createFunc = bvTree3ChildCreate;
        child.destroyFunc = bvTree3ChildDestroy;
        child.processFunc = bvTree3ChildProcess;
        child.noSymmetricTwin = 1;
        dispatcher->registerAgent3(&child, HK_SHAPE_SPHERE, HK_SHAPE_TRIANGLE);
        // One stored record serves all three pairs: the dispatcher's sixteen records are nearly all taken.
        child.reusePreviousEntry = 1;
        dispatcher->registerAgent3(&child, HK_SHAPE_SPHERE, HK_SHAPE_SPHERE);
        dispatcher->registerAgent3(&child, HK_SHAPE_CONVEX_TRANSLATE, HK_SHAPE_TRIANGLE);

        mesh = MoppTestMesh::strip(100);
        meshShape = mesh.makeShape(0.0f);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        code = hkpBuildMoppCode(meshShape->getContainer(), settings);
        tree = new hkpMoppBvTreeShape(meshShape, code);
        sphere = new hkpSphereShape(0.5f);
        treeBody = std::make_unique<MotionBody>(tree);

        input.dispatcher = dispatcher;
        input.filter = &filter;
        input.tolerance = 0.1f;
        input.collisionQualityInfo = &quality;
        input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};
        // Millimetres from (-1000, -1000, -1000).
        input.aabb32Info[0].set(1000.0f, 1000.0f, 1000.0f, 0.0f);
        input.aabb32Info[1].set(1000.0f, 1000.0f, 1000.0f, 0.0f);
        input.aabb32Info[2].set(1000.0f, 1000.0f, 1000.0f, 0.0f);
        island = new IslandDouble;
        output = std::make_unique<hkpProcessCollisionOutput>(island);
    }
    void TearDown() override {
        output.reset();
        island->removeReference();
        body.reset();
        treeBody.reset();
        sphere->removeReference();
        tree->removeReference();
        code->removeReference();
        meshShape->removeReference();
        dispatcher->removeReference();
        MoppTestContext::TearDown();
    }

    // The centre of the strip's triangle t, raised by the height.
    hkVector4 above(int t, hkReal height) const {
        hkVector4 c(0, 0, 0);
        for (int k = 0; k < 3; k++)
            c.setAdd4(c, mesh.corner(t, k));
        c.setMul4(1.0f / 3.0f, c);
        c(1) += height;
        c(3) = 0.0f;
        return c;
    }

    const hkpAgent3Funcs& agentFor(const hkpShape* a, const hkpShape* b) const {
        return dispatcher->agent3Funcs[dispatcher->agent3Types[a->getType()][b->getType()]];
    }

    // One step of the pair (body, track) through the table the dispatcher chose.
    void step(const hkpAgent3Funcs& funcs, MotionBody& a, MotionBody& b) {
        hkpAgent3ProcessInput in;
        in.bodyA = &a.collidable;
        in.bodyB = &b.collidable;
        in.overrideBodyA = nullptr;
        in.input = &input;
        in.contactMgr = &contactMgr;
        in.aTb.setMulInverseMul(a.collidable.getTransform(), b.collidable.getTransform());
        in.predictedDistance = -HK_AABB_EMPTY_BOUND;
        in.timFlags = 0;
        in.timInfo.setZero4();
        output->reset();
        bvTree3Log.processed.clear();
        bvTree3Log.pairs.clear();
        EXPECT_EQ(funcs.processFunc(in, &entry, agentData(), nullptr, *output), agentData(16));
    }
    hkpAgentData* agentData(int offset = 0) { return reinterpret_cast<hkpAgentData*>(data + offset); }

    // Keys of the strip's triangles that come within the sphere's radius plus half the tolerance of its centre,
    // found by sampling each triangle on a fine grid (a sampled point within reach proves the triangle is).
    std::set<hkpShapeKey> bruteForceKeys(const hkVector4& centre, hkReal radius = 0.5f) const {
        std::set<hkpShapeKey> keys;
        const hkReal reach = radius + 0.5f * input.tolerance;
        const hkpShapeContainer* container = meshShape->getContainer();
        constexpr int STEPS = 40;
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = container->getNextKey(key)) {
            hkpShapeBuffer buffer;
            const auto* triangle = static_cast<const hkpTriangleShape*>(container->getChildShape(key, buffer));
            bool near = false;
            for (int i = 0; i <= STEPS && !near; i++) {
                for (int j = 0; i + j <= STEPS && !near; j++) {
                    const hkReal u = hkReal(i) / STEPS, v = hkReal(j) / STEPS;
                    hkVector4 d;
                    for (int k = 0; k < 3; k++)
                        d(k) = (1 - u - v) * triangle->vertices[0](k) + u * triangle->vertices[1](k) +
                               v * triangle->vertices[2](k) - centre(k);
                    d(3) = 0.0f;
                    near = d.length3() <= reach - 1e-3f;
                }
            }
            if (near)
                keys.insert(key);
        }
        return keys;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    MoppTestMesh mesh;
    hkpExtendedMeshShape* meshShape = nullptr;
    hkpMoppCode* code = nullptr;
    hkpMoppBvTreeShape* tree = nullptr;
    hkpSphereShape* sphere = nullptr;
    std::unique_ptr<MotionBody> treeBody;
    std::unique_ptr<MotionBody> body;
    hkpNullCollisionFilter filter;
    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;
    RecordingContactMgr contactMgr;
    IslandDouble* island = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
    hkpAgentEntry entry{};
    alignas(16) char data[hkListAgent3::DATA_SIZE + 16] = {};
};

TEST_F(BvTreeAgent3Test, ABodyOverTheStripHasOneChildAgentPerNearTriangleForAsLongAsItIsNear) {
    const hkpAgent3Funcs& funcs = agentFor(sphere, tree);
    ASSERT_EQ(funcs.processFunc, &hkBvTreeAgent3::process);
    EXPECT_EQ(funcs.createFunc(hkpAgent3Input{}, &entry, agentData()), agentData(16));

    struct Pose {
        const char* name;
        int triangle;
        hkReal height;
    };
    // Resting on a triangle, then 1 cm higher (every agent kept), then over the next quad, then far above.
    const Pose poses[] = {
        {"resting", 40, 0.45f}, {"raised 1 cm", 40, 0.46f}, {"next quad", 42, 0.45f}, {"far above", 42, 30.0f}};
    std::set<hkpShapeKey> previous;
    for (const Pose& pose : poses) {
        const std::map<hkpShapeKey, int> createdBefore = bvTree3Log.created;
        body = std::make_unique<MotionBody>(sphere, above(pose.triangle, pose.height));
        step(funcs, *body, *treeBody);
        const std::set<hkpShapeKey> expected = bruteForceKeys(above(pose.triangle, pose.height));
        // The tree may return more than overlap, never less; every live child is processed once.
        for (hkpShapeKey key : expected)
            EXPECT_TRUE(bvTree3Log.processed.count(key)) << pose.name << " key " << key;
        EXPECT_EQ(bvTree3Log.live(), int(bvTree3Log.processed.size())) << pose.name;
        for (hkpShapeKey key : bvTree3Log.processed) {
            const int madeNow = bvTree3Log.created[key] - (createdBefore.count(key) ? createdBefore.at(key) : 0);
            // A child that stays keeps its agent; a new one gets exactly one.
            EXPECT_EQ(madeNow, previous.count(key) ? 0 : 1) << pose.name << " key " << key;
        }
        for (hkpShapeKey key : previous) {
            if (!bvTree3Log.processed.count(key)) {
                EXPECT_EQ(bvTree3Log.destroyed[key], 1) << pose.name << " key " << key;
            }
        }
        previous = bvTree3Log.processed;
        if (pose.height < 1.0f) {
            EXPECT_FALSE(expected.empty()) << pose.name;
        }
    }
    EXPECT_EQ(bvTree3Log.live(), 0);
    funcs.destroyFunc(&entry, agentData(), &contactMgr, *island, dispatcher);
}

TEST_F(BvTreeAgent3Test, ACachedBoxSkipsTheQueryUntilTheBodyLeavesItOnAnyAxis) {
    hkpShapeKey keys[hkBvTreeAgent3::MAX_KEYS + 1];
    hkAabb cached;
    cached.setEmpty();
    hkVector4 still;
    still.setZero4();
    const hkVector4 start = above(40, 0.45f);
    auto queryAt = [&](hkReal dx, hkReal dy, hkReal dz, const hkVector4& timInfo) {
        hkVector4 p = start;
        p(0) += dx;
        p(1) += dy;
        p(2) += dz;
        body = std::make_unique<MotionBody>(sphere, p);
        return hkBvTreeAgent3::queryTree(body->collidable, treeBody->collidable, body->collidable.getTransform(),
                                         timInfo, input, &cached, keys, hkBvTreeAgent3::MAX_KEYS);
    };
    const int first = queryAt(0, 0, 0, still);
    ASSERT_GT(first, 0);
    EXPECT_EQ(keys[first], HK_INVALID_SHAPE_KEY);
    for (int i = 1; i < first; i++)
        EXPECT_LT(keys[i - 1], keys[i]);
    EXPECT_EQ(queryAt(0, 0, 0, still), -1);
    // At rest the cached box keeps half the tolerance (5 cm) of room on every side.
    EXPECT_EQ(queryAt(0.03f, 0.02f, -0.03f, still), -1);
    struct Case {
        const char* name;
        hkReal dx, dy, dz;
    };
    for (const Case& c : {Case{"x", 0.08f, 0, 0}, Case{"y", 0, -0.08f, 0}, Case{"z", 0, 0, 0.08f}}) {
        cached.setEmpty();
        ASSERT_GE(queryAt(0, 0, 0, still), 0);
        EXPECT_GE(queryAt(c.dx, c.dy, c.dz, still), 0) << c.name;
        EXPECT_EQ(queryAt(c.dx, c.dy, c.dz, still), -1) << c.name;
    }
    // Moving, the box grows ahead of the body (the tree moves +x relative to it, so it moves -x) by up to 0.4 of
    // its size, and not behind it.
    const hkVector4 moving(0.5f, 0.0f, 0.0f, 0.0f);
    cached.setEmpty();
    ASSERT_GE(queryAt(0, 0, 0, moving), 0);
    EXPECT_EQ(queryAt(-0.4f, 0, 0, moving), -1);
    EXPECT_GE(queryAt(0.08f, 0, 0, moving), 0);
}

// A continuous pair's query box reaches along the step's path, which is the tree's motion against the body's: it
// points from the body's end pose back to where the body started, so the box covers the way the body came (where
// the impacts of this step lie), not the way it goes on.
TEST_F(BvTreeAgent3Test, AContinuousQueryCoversTheWayTheBodyCame) {
    quality.continuousEnabled = 1;
    struct Case {
        const char* name;
        hkReal pathY; // (m) tree against body over the step
        bool meetsStrip;
    };
    // The sphere ends the step 2 m above triangle 40, out of the strip's reach.
    const Case cases[] = {{"came up through the strip", -4.0f, true}, {"came down from above", 4.0f, false}};
    body = std::make_unique<MotionBody>(sphere, above(40, 2.0f));
    const std::set<hkpShapeKey> underneath = bruteForceKeys(above(40, 0.45f));
    ASSERT_FALSE(underneath.empty());
    for (const Case& c : cases) {
        const hkVector4 path(0.0f, c.pathY, 0.0f, 0.0f);
        hkpShapeKey keys[hkBvTreeAgent3::MAX_KEYS + 1];
        const int count =
            hkBvTreeAgent3::queryTree(body->collidable, treeBody->collidable, body->collidable.getTransform(), path,
                                      input, nullptr, keys, hkBvTreeAgent3::MAX_KEYS);
        ASSERT_GE(count, 0) << c.name;
        const std::set<hkpShapeKey> found(keys, keys + count);
        if (c.meetsStrip) {
            for (hkpShapeKey key : underneath)
                EXPECT_TRUE(found.count(key)) << c.name << " key " << key;
        } else {
            EXPECT_EQ(0, count) << c.name;
        }
    }
}

// A fast body's way across the axes: the box round the whole way holds triangles the body never comes near. The
// query keeps every triangle within the sphere's radius plus half the tolerance of the way (the exact distance of
// the way's segment from the triangle, in double), and none whose box lies farther from the way than the body's end
// box reaches (its half size, 1.05 m for an object radius of 1, along a box diagonal, plus the tolerance).
TEST_F(BvTreeAgent3Test, AContinuousQueryAcrossTheAxesKeepsOnlyTheTrianglesNearTheWay) {
    quality.continuousEnabled = 1;
    struct Case {
        const char* name;
        int triangle;
        hkReal height;  // (m) of the end pose over the triangle's centre
        hkVector4 path; // (m) tree against body over the step: the end pose plus the path is where the body started
    };
    const Case cases[] = {
        {"down across the strip", 40, 0.3f, hkVector4(9.0f, 6.0f, 9.0f)},
        {"down along the strip", 60, 0.2f, hkVector4(-12.0f, 5.0f, 2.0f)},
        {"level, through the edge", 80, 0.0f, hkVector4(4.0f, 0.0f, -11.0f)},
        {"up from below", 20, -0.4f, hkVector4(7.0f, -8.0f, -7.0f)},
        {"grazing above", 50, 0.45f, hkVector4(10.0f, 0.5f, 10.0f)},
    };
    const hkReal nearReach = 0.5f + 0.5f * input.tolerance - 1e-3f;
    const hkReal farReach = std::sqrt(3.0f) * 1.1f + input.tolerance + 1e-3f;
    const hkpShapeContainer* container = meshShape->getContainer();
    for (const Case& c : cases) {
        const hkVector4 end = above(c.triangle, c.height);
        body = std::make_unique<MotionBody>(sphere, end);
        hkpShapeKey keys[hkBvTreeAgent3::MAX_KEYS + 1];
        const int count =
            hkBvTreeAgent3::queryTree(body->collidable, treeBody->collidable, body->collidable.getTransform(), c.path,
                                      input, nullptr, keys, hkBvTreeAgent3::MAX_KEYS);
        ASSERT_GE(count, 0) << c.name;
        const std::set<hkpShapeKey> found(keys, keys + count);
        hkVector4 start;
        start.setAdd4(end, c.path);
        const std::vector<ConvexDistanceReference::Point> way = {ConvexDistanceReference::point(end),
                                                                 ConvexDistanceReference::point(start)};
        int near = 0;
        for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
             key = container->getNextKey(key)) {
            hkpShapeBuffer buffer;
            const auto* t = static_cast<const hkpTriangleShape*>(container->getChildShape(key, buffer));
            const std::vector<ConvexDistanceReference::Point> corners = {
                ConvexDistanceReference::point(t->vertices[0]), ConvexDistanceReference::point(t->vertices[1]),
                ConvexDistanceReference::point(t->vertices[2])};
            const double distance = ConvexDistanceReference::compute(way, corners).distance;
            if (distance <= nearReach) {
                near++;
                EXPECT_TRUE(found.count(key)) << c.name << ": key " << key << " at " << distance << " m is missing";
            }
            if (found.count(key)) {
                hkAabb box;
                ASSERT_TRUE(container->getChildAabb(key, box));
                std::vector<ConvexDistanceReference::Point> boxCorners;
                for (int k = 0; k < 8; k++)
                    boxCorners.push_back({(k & 1) ? box.max(0) : box.min(0), (k & 2) ? box.max(1) : box.min(1),
                                          (k & 4) ? box.max(2) : box.min(2)});
                EXPECT_LE(ConvexDistanceReference::compute(way, boxCorners).distance, farReach)
                    << c.name << ": key " << key << " is off the way";
            }
        }
        EXPECT_GT(near, 0) << c.name;
    }
}

TEST_F(BvTreeAgent3Test, AFullQueryKeepsOneKeyLessThanTheCapacityInAscendingOrder) {
    auto* big = new hkpSphereShape(20.0f);
    body = std::make_unique<MotionBody>(big, above(40, 0.0f));
    hkVector4 still;
    still.setZero4();
    hkpShapeKey keys[9];
    const int count = hkBvTreeAgent3::queryTree(body->collidable, treeBody->collidable, body->collidable.getTransform(),
                                                still, input, nullptr, keys, 8);
    EXPECT_EQ(count, 7);
    for (int i = 1; i < count; i++)
        EXPECT_LT(keys[i - 1], keys[i]);
    EXPECT_EQ(keys[7], HK_INVALID_SHAPE_KEY);
    body.reset();
    big->removeReference();
}

TEST_F(BvTreeAgent3Test, AListAgentKeepsOneChildAgentPerEnabledChildAndAlwaysTakesChildrenFrom256On) {
    std::vector<const hkpShape*> children(300, sphere);
    auto* list = new hkpListShape(children.data(), 300);
    list->disableChild(5);
    // Children from 256 on cannot be disabled (the request is refused with an error).
    list->disableChild(270);
    EXPECT_FALSE(reports().empty());

    std::vector<hkpShapeKey> keys(301);
    const int count = hkListAgent3::collectEnabledKeys(*list, keys.data());
    ASSERT_EQ(count, 299);
    EXPECT_EQ(keys[5], 6u);
    EXPECT_EQ(keys[269], 270u);
    EXPECT_EQ(keys[299], HK_INVALID_SHAPE_KEY);

    hkpAgent3Funcs funcs = hkListAgent3::makeSharedFuncs();
    funcs.processFunc = hkListAgent3::process;
    auto listBody = std::make_unique<MotionBody>(list);
    body = std::make_unique<MotionBody>(sphere, hkVector4(0, 3, 0));
    funcs.createFunc(hkpAgent3Input{}, &entry, agentData());
    for (int i = 0; i < 2; i++)
        step(funcs, *body, *listBody);
    EXPECT_EQ(bvTree3Log.processed.size(), 299u);
    EXPECT_FALSE(bvTree3Log.processed.count(5));
    EXPECT_TRUE(bvTree3Log.processed.count(270));
    EXPECT_EQ(bvTree3Log.live(), 299);
    funcs.destroyFunc(&entry, agentData(), &contactMgr, *island, dispatcher);
    EXPECT_EQ(bvTree3Log.live(), 0);
    listBody.reset();
    list->removeReference();
}

// A ball over the strip's mesh (a collection, not a tree) is wrapped each step into a one-child list: the child
// agents are keyed by the mesh's keys and run with the ball itself. The agent lives in a thread memory without free
// lists, so the pool sees every block a step takes: nothing but the sub-agent track's copy of its sector, given
// back for the old one, and the ball's shape keeps its reference count.
TEST_F(BvTreeAgent3Test, ACollectionAgentRunsTheBodyItselfAgainstEachNearChildAndAllocatesNothing) {
    const hkpAgent3Funcs& funcs = agentFor(sphere, meshShape);
    ASSERT_EQ(funcs.processFunc, &hkCollectionAgent3::process);
    EXPECT_EQ(agentFor(meshShape, sphere).createFunc, &hkListAgent3::create);
    const hkVector4 centre = above(40, 0.45f);
    body = std::make_unique<MotionBody>(sphere, centre);
    auto meshBody = std::make_unique<MotionBody>(meshShape);
    const int references = sphere->referenceCount;

    auto* counting = new CollectionAgent3CountingPool;
    auto* stepMemory = new hkThreadMemory(counting);
    std::vector<char> stackArea(1 << 20);
    stepMemory->setStackArea(stackArea.data(), int(stackArea.size()));
    m_threadMemory->addReference();
    hkThreadMemory::replaceInstance(stepMemory);

    funcs.createFunc(hkpAgent3Input{}, &entry, agentData());
    // The first step makes the child agents.
    step(funcs, *body, *meshBody);
    const std::set<hkpShapeKey> firstKeys = bvTree3Log.processed;
    for (hkpShapeKey key : bruteForceKeys(centre))
        EXPECT_TRUE(firstKeys.count(key)) << "key " << key;
    EXPECT_EQ(bvTree3Log.live(), int(firstKeys.size()));
    hkMemoryInfo before;
    counting->calcMemoryInfo(before);
    counting->sizes.clear();
    bvTree3Log.shapesA.clear();
    for (int i = 0; i < 100; i++)
        step(funcs, *body, *meshBody);
    hkMemoryInfo after;
    counting->calcMemoryInfo(after);
    EXPECT_EQ(after.m_inUse, before.m_inUse);
    EXPECT_EQ(std::count(counting->sizes.begin(), counting->sizes.end(), hkpAgent1nSector::SECTOR_SIZE),
              std::ssize(counting->sizes))
        << "blocks other than track sectors";
    EXPECT_EQ(sphere->referenceCount, references);

    EXPECT_EQ(bvTree3Log.processed, firstKeys);
    EXPECT_EQ(bvTree3Log.live(), int(firstKeys.size()));
    EXPECT_EQ(bvTree3Log.shapesA, std::set<const hkpShape*>{sphere});
    for (const auto& [keyA, keyB] : bvTree3Log.pairs)
        EXPECT_EQ(keyA, HK_INVALID_SHAPE_KEY) << "the real body, not the list's child, for key " << keyB;

    // Raised far above the road: every child agent goes in that step.
    body = std::make_unique<MotionBody>(sphere, above(40, 30.0f));
    step(funcs, *body, *meshBody);
    EXPECT_TRUE(bvTree3Log.processed.empty());
    EXPECT_EQ(bvTree3Log.live(), 0);
    funcs.destroyFunc(&entry, agentData(), &contactMgr, *island, dispatcher);
    EXPECT_EQ(sphere->referenceCount, references);

    hkThreadMemory::replaceInstance(m_threadMemory);
    m_threadMemory->removeReference();
    stepMemory->removeReference();
    counting->removeReference();
    meshBody.reset();
}

// A chassis of three spheres (radius 0.3, 1.2 m apart along x) over the strip: pairs of (piece, triangle) in the
// sub-agent track's order, one child agent per pair for as long as the two boxes overlap.
TEST_F(BvTreeAgent3Test, AChassisOverTheStripHasOneChildAgentPerOverlappingPieceAndTriangle) {
    auto* ball = new hkpSphereShape(0.3f);
    std::vector<hkpConvexTranslateShape*> pieces;
    for (int i = 0; i < 3; i++)
        pieces.push_back(new hkpConvexTranslateShape(ball, hkVector4(1.2f * hkReal(i - 1), 0.0f, 0.0f)));
    auto* chassis = new hkpListShape(reinterpret_cast<const hkpShape* const*>(pieces.data()), 3);
    const hkpAgent3Funcs& funcs = agentFor(chassis, tree);
    ASSERT_EQ(funcs.processFunc, &hkpCollectionCollectionAgent3::process);
    funcs.createFunc(hkpAgent3Input{}, &entry, agentData());

    struct Pose {
        const char* name;
        int triangle;
        hkReal height;
    };
    const Pose poses[] = {
        {"resting", 40, 0.25f}, {"raised 1 cm", 40, 0.26f}, {"next quad", 44, 0.25f}, {"far above", 44, 30.0f}};
    std::set<std::pair<hkpShapeKey, hkpShapeKey>> previous;
    int createdTotal = 0;
    for (const Pose& pose : poses) {
        const hkVector4 centre = above(pose.triangle, pose.height);
        body = std::make_unique<MotionBody>(chassis, centre);
        step(funcs, *body, *treeBody);
        const auto& seen = bvTree3Log.pairs;
        const std::set<std::pair<hkpShapeKey, hkpShapeKey>> now(seen.begin(), seen.end());
        EXPECT_EQ(now.size(), seen.size()) << pose.name;
        // The track's order: by B's key, then A's.
        for (size_t i = 1; i < seen.size(); i++)
            EXPECT_TRUE(std::make_pair(seen[i - 1].second, seen[i - 1].first) <
                        std::make_pair(seen[i].second, seen[i].first))
                << pose.name;

        // Brute force over every (piece, triangle) in the integer space: no pair without overlapping boxes, and every
        // triangle that truly touches a piece is paired with it.
        const hkpShapeContainer* mesh = meshShape->getContainer();
        std::set<std::pair<hkpShapeKey, hkpShapeKey>> overlapping;
        for (int p = 0; p < 3; p++) {
            hkVector4 pmin, pmax;
            hkpCollectionCollectionAgent3::calcChildAabb(body->collidable, pieces[size_t(p)], input, pmin, pmax);
            hk1AxisSweepAabb piece;
            hkpCollectionCollectionAgent3::convertAabb(input, pmin, pmax, hkpShapeKey(p), piece);
            for (hkpShapeKey key = mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh->getNextKey(key)) {
                hkpShapeBuffer buffer;
                hkVector4 tmin, tmax;
                hkpCollectionCollectionAgent3::calcChildAabb(treeBody->collidable, mesh->getChildShape(key, buffer),
                                                             input, tmin, tmax);
                hk1AxisSweepAabb triangle;
                hkpCollectionCollectionAgent3::convertAabb(input, tmin, tmax, key, triangle);
                bool overlap = true;
                for (int i = 0; i < 3; i++)
                    overlap = overlap && piece.min[i] <= triangle.max[i] && triangle.min[i] <= piece.max[i];
                if (overlap)
                    overlapping.insert({hkpShapeKey(p), key});
            }
        }
        for (const auto& pair : now)
            EXPECT_TRUE(overlapping.count(pair)) << pose.name << " " << pair.first << "," << pair.second;
        for (int p = 0; p < 3; p++) {
            hkVector4 pieceCentre = centre;
            pieceCentre(0) += 1.2f * hkReal(p - 1);
            std::set<hkpShapeKey> touching = bruteForceKeys(pieceCentre, 0.3f);
            for (hkpShapeKey key : touching)
                EXPECT_TRUE(now.count({hkpShapeKey(p), key})) << pose.name << " piece " << p << " key " << key;
            if (pose.height < 1.0f) {
                EXPECT_FALSE(touching.empty()) << pose.name;
            }
        }
        // Pairs that stay keep their agents; each new pair gets one; pairs that went lost theirs this step.
        int created = 0;
        for (const auto& [key, count] : bvTree3Log.created)
            created += count;
        int fresh = 0;
        for (const auto& pair : now)
            fresh += previous.count(pair) ? 0 : 1;
        EXPECT_EQ(created - createdTotal, fresh) << pose.name;
        createdTotal = created;
        EXPECT_EQ(bvTree3Log.live(), int(now.size())) << pose.name;
        previous = now;
    }
    EXPECT_EQ(bvTree3Log.live(), 0);
    funcs.destroyFunc(&entry, agentData(), &contactMgr, *island, dispatcher);
    body.reset();
    chassis->removeReference();
    for (auto* piece : pieces)
        piece->removeReference();
    ball->removeReference();
}

// Records (child key of B, distance) of every point, and counts the pairs, asking for an early out when told to.
class BvTree3PointCollector : public hkpCdPointCollector {
public:
    void addCdPoint(const hkpCdPoint& point) override {
        // Flipped queries report the tree's child as A.
        const hkpCdBody* child = point.cdBodyB->parent ? point.cdBodyB : point.cdBodyA;
        points.emplace(child->shapeKey, point.contact.getDistance());
    }
    std::multimap<hkpShapeKey, hkReal> points;
};
class BvTree3PairCollector : public hkpCdBodyPairCollector {
public:
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override {
        ++pairs;
        earlyOut = stopAtFirst;
    }
    int pairs = 0;
    bool stopAtFirst = false;
};

TEST_F(BvTreeAgent3Test, StaticQueriesAgainstTheTreeMatchTheConvexQueryRunOnEveryTriangle) {
    auto* box = new hkpBoxShape(hkVector4(0.8f, 0.3f, 1.5f), 0.0f);
    hkVector4 centre = above(40, 0.32f);
    body = std::make_unique<MotionBody>(box, centre);
    BvTree3PointCollector viaTree;
    hkpBvTreeAgent::getClosestPointsFunc(body->collidable, treeBody->collidable, input, viaTree);

    BvTree3PointCollector bruteForce;
    const hkpShapeContainer* mesh = meshShape->getContainer();
    const hkpCollisionAgentFuncs& convex =
        dispatcher->agentFuncs[dispatcher->agentTypes[HK_SHAPE_BOX][HK_SHAPE_TRIANGLE]];
    ASSERT_NE(convex.getClosestPointsFunc, nullptr);
    for (hkpShapeKey key = mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh->getNextKey(key)) {
        hkpShapeBuffer buffer;
        const hkpCdBody child(mesh->getChildShape(key, buffer), treeBody->collidable.motion, &treeBody->collidable,
                              key);
        convex.getClosestPointsFunc(body->collidable, child, input, bruteForce);
    }
    ASSERT_FALSE(bruteForce.points.empty());
    EXPECT_EQ(viaTree.points, bruteForce.points);

    // Dropped 2 m onto the road: the cast meets the same children with the same fractions, and the flipped form
    // (tree as A) the same fractions again.
    hkpLinearCastAgentInput cast;
    static_cast<hkpCollisionInput&>(cast) = input;
    hkpCollisionAgentConfig config;
    cast.agentConfig = &config;
    cast.path.set(0.0f, -2.0f, 0.0f, 0.0f);
    cast.pathLength = 2.0f;
    body = std::make_unique<MotionBody>(box, above(40, 1.5f));
    BvTree3PointCollector castViaTree, castBruteForce, castFlipped;
    hkpBvTreeAgent::linearCastFunc(body->collidable, treeBody->collidable, cast, castViaTree, nullptr);
    for (hkpShapeKey key = mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh->getNextKey(key)) {
        hkpShapeBuffer buffer;
        const hkpCdBody child(mesh->getChildShape(key, buffer), treeBody->collidable.motion, &treeBody->collidable,
                              key);
        convex.linearCastFunc(body->collidable, child, cast, castBruteForce, nullptr);
    }
    ASSERT_FALSE(castBruteForce.points.empty());
    EXPECT_EQ(castViaTree.points, castBruteForce.points);
    hkpLinearCastAgentInput reversed = cast;
    reversed.path.setNeg4(cast.path);
    hkpBvTreeAgent::linearCastFlippedFunc(treeBody->collidable, body->collidable, reversed, castFlipped, nullptr);
    EXPECT_EQ(castFlipped.points.size(), castBruteForce.points.size());

    // Pushed into the road over several triangles: every overlapping child is reported unless the collector asks
    // to stop, then only the first.
    body = std::make_unique<MotionBody>(box, above(40, 0.1f));
    BvTree3PairCollector all, first;
    first.stopAtFirst = true;
    hkpBvTreeAgent::getPenetrationsFunc(body->collidable, treeBody->collidable, input, all);
    hkpBvTreeAgent::getPenetrationsFunc(body->collidable, treeBody->collidable, input, first);
    EXPECT_GT(all.pairs, 1);
    EXPECT_EQ(first.pairs, 1);
    body.reset();
    box->removeReference();
}

// The object agent of a wheel-like body against the tree queries only when the body leaves the cached box; the w of
// the cached minimum (never compared) marks whether a step queried.
TEST_F(BvTreeAgent3Test, TheStreamAgentQueriesOnlyWhenTheBodyLeavesItsCachedBox) {
    body = std::make_unique<MotionBody>(sphere, above(40, 0.45f));
    auto* agent = static_cast<hkpBvTreeStreamAgent*>(
        hkpBvTreeStreamAgent::createAgent(body->collidable, treeBody->collidable, input, &contactMgr));
    constexpr hkReal UNQUERIED = 12345.0f;
    auto stepQueried = [&] {
        agent->cachedAabb.min(3) = UNQUERIED;
        output->reset();
        bvTree3Log.processed.clear();
        agent->processCollision(body->collidable, treeBody->collidable, input, *output);
        return agent->cachedAabb.min(3) != UNQUERIED;
    };
    EXPECT_TRUE(stepQueried());
    const size_t children = bvTree3Log.processed.size();
    ASSERT_GT(children, 0u);
    // At rest: no query, but every child agent still runs.
    for (int i = 0; i < 3; i++) {
        EXPECT_FALSE(stepQueried());
        EXPECT_EQ(bvTree3Log.processed.size(), children);
    }
    body->motion.transform.getTranslation()(2) += 0.08f;
    EXPECT_TRUE(stepQueried()) << "poking out on z";
    EXPECT_FALSE(stepQueried());
    agent->updateShapeCollectionFilter(body->collidable, treeBody->collidable, input, *island);
    EXPECT_TRUE(stepQueried()) << "after the filter update";
    agent->cleanup(*island);
    EXPECT_EQ(bvTree3Log.live(), 0);
}

// More than 128 children spill the key array to the heap; every child gets its agent. A track left with more
// sectors than the next key list needs asks the memory manager for nothing rather than a negative amount, which a
// limited manager would refuse, keeping the stale children.
TEST_F(BvTreeAgent3Test, TheStreamAgentSpillsLargeKeyListsAndNeverAsksForNegativeMemory) {
    struct Estimate {
        int keys, sectors, bytes;
    };
    for (const Estimate& e : {Estimate{400, 2, 99 * 512}, Estimate{4, 1, 512}, Estimate{8, 10, 0}, Estimate{0, 1, 0}})
        EXPECT_EQ(hkpBvTreeStreamAgent::estimateTrackMemory(e.keys, e.sectors), e.bytes) << e.keys << " " << e.sectors;

    m_pool->setHardLimit(1u << 30);
    auto* big = new hkpSphereShape(120.0f);
    body = std::make_unique<MotionBody>(big, above(100, 0.0f));
    auto* agent = static_cast<hkpBvTreeStreamAgent*>(
        hkpBvTreeStreamAgent::createAgent(body->collidable, treeBody->collidable, input, &contactMgr));
    output->reset();
    agent->processCollision(body->collidable, treeBody->collidable, input, *output);
    EXPECT_GT(bvTree3Log.live(), hkpBvTreeStreamAgent::INLINE_KEYS);
    EXPECT_EQ(bvTree3Log.live(), int(bvTree3Log.processed.size()));
    ASSERT_GT(agent->agentTrack.sectors.getSize(), 2);

    // Far above the road: no child is near, and all of them go in the next step that queries.
    body = std::make_unique<MotionBody>(sphere, above(40, 100.0f));
    agent->updateShapeCollectionFilter(body->collidable, treeBody->collidable, input, *island);
    output->reset();
    agent->processCollision(body->collidable, treeBody->collidable, input, *output);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OK);
    EXPECT_EQ(bvTree3Log.live(), 0);
    agent->cleanup(*island);
    m_pool->setHardLimit(0);
    body.reset();
    big->removeReference();
}

// A step the memory manager refuses leaves the child agents as they were; the next step must still ask the tree, or
// the triangles the refused step found would get no child agent while the body stays inside the new cached box.
TEST_F(BvTreeAgent3Test, AStepRefusedForMemoryQueriesAgainInTheNextStep) {
    body = std::make_unique<MotionBody>(sphere, above(40, 0.45f));
    auto* agent = static_cast<hkpBvTreeStreamAgent*>(
        hkpBvTreeStreamAgent::createAgent(body->collidable, treeBody->collidable, input, &contactMgr));
    // A soft limit below what is in use: every request is refused.
    m_pool->setSoftLimit(1);
    output->reset();
    agent->processCollision(body->collidable, treeBody->collidable, input, *output);
    EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY);
    EXPECT_EQ(bvTree3Log.live(), 0);

    m_pool->setSoftLimit(0);
    hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
    output->reset();
    agent->processCollision(body->collidable, treeBody->collidable, input, *output);
    const std::set<hkpShapeKey> near = bruteForceKeys(above(40, 0.45f));
    ASSERT_FALSE(near.empty());
    EXPECT_TRUE(std::includes(bvTree3Log.processed.begin(), bvTree3Log.processed.end(), near.begin(), near.end()));
    agent->cleanup(*island);
    EXPECT_EQ(bvTree3Log.live(), 0);
}

} // namespace

namespace {

// Scratch that neither a stack area nor the heap can give: each stream agent over a collection
// writes nothing, runs and removes no child agent, and marks the memory manager out of memory; with memory back, the
// next step finds the children it had.
TEST_F(BvTreeAgent3Test, WithoutScratchMemoryTheCollectionAgentsKeepTheirChildrenAndMarkTheMemory) {
    auto* ball = new hkpSphereShape(0.3f);
    std::vector<hkpConvexTranslateShape*> pieces;
    for (int i = 0; i < 3; i++)
        pieces.push_back(new hkpConvexTranslateShape(ball, hkVector4(1.2f * hkReal(i - 1), 0.0f, 0.0f)));
    auto* chassis = new hkpListShape(reinterpret_cast<const hkpShape* const*>(pieces.data()), 3);
    const std::vector<const hkpShape*> children(4, sphere);
    auto* list = new hkpListShape(children.data(), 4);
    auto listBody = std::make_unique<MotionBody>(list);

    struct Case {
        const char* name;
        const hkpShape* shapeA;
        hkVector4 position;
        MotionBody* bodyB;
        hkpAgentData* (*process)(const hkpAgent3ProcessInput&, hkpAgentEntry*, hkpAgentData*, hkVector4*,
                                 hkpProcessCollisionOutput&);
    };
    const Case cases[] = {
        {"sphere over the tree", sphere, above(40, 0.45f), treeBody.get(), hkBvTreeAgent3::process},
        {"chassis over the tree", chassis, above(40, 0.25f), treeBody.get(), hkpCollectionCollectionAgent3::process},
        {"sphere against a list", sphere, hkVector4(0, 0.5f, 0), listBody.get(), hkListAgent3::process},
    };
    for (const Case& c : cases) {
        hkpAgent3Funcs funcs = hkListAgent3::makeSharedFuncs();
        funcs.processFunc = c.process;
        body = std::make_unique<MotionBody>(c.shapeA, c.position);
        funcs.createFunc(hkpAgent3Input{}, &entry, agentData());
        step(funcs, *body, *c.bodyB);
        const std::set<hkpShapeKey> held = bvTree3Log.processed;
        const int live = bvTree3Log.live();
        ASSERT_GT(live, 0) << c.name;

        {
            StarvedScratchMemory starved;
            step(funcs, *body, *c.bodyB);
        }
        EXPECT_TRUE(output->isEmpty()) << c.name;
        EXPECT_TRUE(bvTree3Log.processed.empty()) << c.name;
        EXPECT_EQ(bvTree3Log.live(), live) << c.name;
        EXPECT_EQ(hkMemory::getInstance().memoryState, hkMemory::MEMORY_STATE_OUT_OF_MEMORY) << c.name;

        hkMemory::getInstance().memoryState = hkMemory::MEMORY_STATE_OK;
        step(funcs, *body, *c.bodyB);
        EXPECT_EQ(bvTree3Log.processed, held) << c.name;
        EXPECT_EQ(bvTree3Log.live(), live) << c.name;
        funcs.destroyFunc(&entry, agentData(), &contactMgr, *island, dispatcher);
        EXPECT_EQ(bvTree3Log.live(), 0) << c.name;
    }
    body.reset();
    listBody.reset();
    list->removeReference();
    chassis->removeReference();
    for (hkpConvexTranslateShape* piece : pieces)
        piece->removeReference();
    ball->removeReference();
}

} // namespace
