// The sphere, capsule and box pair agents against Bullet's collision algorithms for the same pairs, on the same
// 10,000 poses of each kind in the same run: our agents' process step into a counting contact manager (the box pairs
// through the box stream agent), Bullet's algorithm into a btManifoldResult. Box pairs run warm (the manifold kept
// from the previous call: the refresh path) and fresh (a new manifold every call). The run ends with Bullet's time
// over ours per kind.
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/IslandDouble.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionAgent.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Agent/hkpContactMgr.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/BoxBox/hkBoxBoxAgent3.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The scene builds this many pairs for each kind, and both benchmarks multiply their iterations by
// it, so the reported item rate is pairs per second. The two must stay in step.
constexpr int NUM_POSES = 10000;
// The values serve as benchmark arguments, as indices into the names and the scene's pairs, and as
// an order: the box kinds must stay together at the end, after the kinds that use an agent object.
// A new kind also needs its name at the same place in the table below.
enum PairKind {
    SPHERE_SPHERE,
    SPHERE_BOX,
    SPHERE_TRIANGLE,
    CAPSULE_CAPSULE,
    CAPSULE_TRIANGLE,
    BOX_RESTING,
    BOX_TILTED,
    BOX_EDGES,
    BOX_SEPARATED,
    NUM_PAIR_KINDS
};
const char* const pairKindNames[NUM_PAIR_KINDS] = {"sphere-sphere",   "sphere-box",       "sphere-triangle",
                                                   "capsule-capsule", "capsule-triangle", "box resting",
                                                   "box tilted",      "box edges",        "box separated"};
bool pairKindIsBox(int kind) {
    // Relies on the enum's order: 0 to 4 go through the dispatcher's agents, 5 to 8 through the
    // box stream agent.
    return kind >= BOX_RESTING;
}

// Takes every point it is offered; ids wrap below the invalid id.
class BenchPairContactMgr : public hkpContactMgr {
public:
    hkContactPointId addContactPoint(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                                     hkpProcessCollisionOutput&, const hkpGskCache*, hkpProcessCdPoint&) override {
        // The first id handed out is 1. After 0xFFEF the sum reaches 0xFFF0, whose remainder is 0,
        // so numbering starts again from 0 and can run for any number of iterations.
        m_next = hkContactPointId((m_next + 1) % 0xFFF0);
        return m_next;
    }
    int reserveContactPoints(int) override { return 0; }
    void removeContactPoint(hkContactPointId, hkpConstraintOwner&) override {}
    void processContact(const hkpCollidable&, const hkpCollidable&, const hkpProcessCollisionInput&,
                        hkpProcessCollisionOutput&) override {}
    int addToi(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&, hkpProcessCollisionOutput&, hkReal,
               hkContactPoint&, const hkpGskCache*, hkReal&, hkpContactPointProperties&) override {
        return 0;
    }
    void removeToi(hkpConstraintOwner&, hkpContactPointProperties&) override {}

private:
    hkContactPointId m_next = 0;
};

// Both libraries get the same pose: the rotation is read row by row, the order in which
// btMatrix3x3 takes its nine values, so swapping the indices would hand Bullet the inverse
// rotation.
btTransform pairAgentsBullet(const hkTransform& t) {
    const hkRotation& r = t.getRotation();
    const btMatrix3x3 basis(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2));
    return btTransform(basis, btVector3(t.getTranslation()(0), t.getTranslation()(1), t.getTranslation()(2)));
}

// Turns about the axis, then sets the position. At angle zero the axis is not read, so callers
// that want no rotation may pass any vector there; otherwise it is normalized first and must not
// be zero.
hkTransform pairAgentsPlace(const hkVector4& axis, hkReal angle, const hkVector4& position) {
    hkTransform t;
    t.setIdentity();
    if (angle != 0.0f) {
        hkVector4 a = axis;
        a.normalize3();
        t.getRotation().setAxisAngle(a, angle);
    }
    t.getTranslation() = position;
    return t;
}

// Three normal draws give an axis with no preferred direction, and the angle runs from zero to
// about half a turn. Both come from the caller's generator, so each call moves on the sequence for
// later poses.
hkTransform pairAgentsRandomPlace(std::mt19937& random, const hkVector4& position) {
    std::normal_distribution<float> g;
    hkVector4 axis(g(random), g(random), g(random));
    return pairAgentsPlace(axis, std::uniform_real_distribution<float>(0.0f, 3.14159f)(random), position);
}

// Everything one pose needs in both libraries. It lives on the heap behind a unique_ptr because
// the collidables are given the addresses of its transforms, which must not move when the scene's
// vector grows.
struct PairAgentsPair {
    hkTransform transformA, transformB;
    std::unique_ptr<hkpCollidable> a, b;
    // Stays null for the box kinds, which keep their state in data and entry instead; the scene's
    // destructor tests for this.
    hkpCollisionAgent* agent = nullptr;
    // The box agent's manifold memory, carried from one process call to the next. What a warm run
    // measures depends on it surviving between calls.
    alignas(16) hkUint8 data[hkBoxBoxAgent3::DATA_SIZE];
    hkpAgentEntry entry{};
    btCollisionObject objectA, objectB;
    btCollisionAlgorithm* algorithm = nullptr;
};

// Builds each pair once, before timing, and holds it for both benchmarks. The agents must be
// registered with the dispatcher before the first pair asks it for one, and the shapes must exist
// before the poses that use them.
struct PairAgentsScene {
    PairAgentsScene() {
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;

        sphere = new hkpSphereShape(0.3f);
        capsule = new hkpCapsuleShape(hkVector4(0, -0.4f, 0), hkVector4(0, 0.4f, 0), 0.2f);
        cube = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
        // The top face lies at y = 0.5, so an upright cube of half extent 0.5 rests with its
        // centre at y = 1. The box pose heights below are measured from this.
        floor = new hkpBoxShape(hkVector4(2.0f, 0.5f, 2.0f), 0.0f);
        const hkVector4 corners[3] = {hkVector4(-1, 0, -1), hkVector4(1, 0, -1), hkVector4(0, 0, 1)};
        triangle = new hkpTriangleShape(corners[0], corners[1], corners[2], 0.0f);
        btSphere = std::make_unique<btSphereShape>(0.3f);
        // Bullet's height is the distance between the two cap centres, so 0.8 matches the segment
        // from -0.4 to 0.4 along y, with the same radius.
        btCapsule = std::make_unique<btCapsuleShape>(0.2f, 0.8f);
        btCube = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        // Setting the margin to zero keeps the box's outer size and leaves its corners sharp, like
        // the zero radius passed to the other library's cube.
        btCube->setMargin(0.0f);
        btFloor = std::make_unique<btBoxShape>(btVector3(2.0f, 0.5f, 2.0f));
        btFloor->setMargin(0.0f);
        btTriangle = std::make_unique<btTriangleShape>(btVector3(-1, 0, -1), btVector3(1, 0, -1), btVector3(0, 0, 1));
        btTriangle->setMargin(0.0f);

        // A fixed seed gives the same poses on every run of a build, so timings of separate runs
        // can be compared.
        std::mt19937 random(4748);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::normal_distribution<float> g;
        const auto direction = [&] {
            hkVector4 d(g(random), g(random), g(random));
            d.normalize3();
            return d;
        };
        // Picks a point over the triangle at the given height, walking u and v along the two edges
        // from the first corner. A draw with u + v above 1 lies in the other half of the
        // parallelogram and is folded back: 0.75 and 0.5 become 0.25 and 0.5, which gives x = -1 +
        // 0.5 + 0.5 = 0 and z = -1 + 1 = 0.
        const auto inTriangle = [&](hkReal height) {
            hkReal u = unit(random), v = unit(random);
            if (u + v > 1.0f) {
                u = 1.0f - u;
                v = 1.0f - v;
            }
            hkVector4 p = corners[0];
            p.addMul4(u, hkVector4(2, 0, 0));
            p.addMul4(v, hkVector4(1, 0, 2));
            p(1) = height;
            p(3) = 0.0f;
            return p;
        };
        // The centre height at which a turned cube's lowest corner just meets the floor: the
        // floor's top at 0.5 plus the half extents projected on y. Unturned this is 0.5 + 0.5 = 1;
        // tilted by 45 degrees about x it is about 0.5 + 0.707 = 1.207.
        const auto restingHeight = [](const hkTransform& t) {
            hkReal reach = 0.0f;
            for (int j = 0; j < 3; j++)
                reach += 0.5f * std::fabs(t.getRotation()(1, j));
            return 0.5f + reach;
        };
        for (int kind = 0; kind < NUM_PAIR_KINDS; kind++) {
            for (int n = 0; n < NUM_POSES; n++) {
                auto p = std::make_unique<PairAgentsPair>();
                // The box kinds start from a cube over the floor; the other cases, and the edge
                // case for its second body, replace these. Each change of a shape needs the
                // matching change on the Bullet side.
                const hkpShape *shapeA = cube, *shapeB = floor;
                btCollisionShape *btA = btCube.get(), *btB = btFloor.get();
                p->transformB.setIdentity();
                hkVector4 d = direction();
                switch (kind) {
                case SPHERE_SPHERE:
                    shapeA = shapeB = sphere;
                    btA = btB = btSphere.get();
                    // The radii add up to 0.6, so centre distances from 0.45 to 0.7 run from 0.15
                    // deep to a gap of 0.1, the tolerance.
                    d.mul4(0.45f + 0.25f * unit(random));
                    p->transformA = pairAgentsPlace(d, 0.0f, d);
                    break;
                case SPHERE_BOX:
                    shapeA = sphere;
                    btA = btSphere.get();
                    shapeB = cube;
                    btB = btCube.get();
                    // Along a face axis the sphere touches at 0.5 + 0.3 = 0.8 and at 1.2 is 0.4
                    // clear. Towards a corner, 0.866 from the centre, a distance of 0.8 puts the
                    // sphere's centre inside the cube, so the range mixes deep, touching and
                    // separated pairs.
                    d.mul4(0.8f + 0.4f * unit(random));
                    p->transformA = pairAgentsPlace(d, 0.0f, d);
                    break;
                case SPHERE_TRIANGLE:
                    shapeA = sphere;
                    btA = btSphere.get();
                    shapeB = triangle;
                    btB = btTriangle.get();
                    // With a radius of 0.3, heights from 0.2 to 0.4 reach from 0.1 deep to 0.1
                    // clear of the triangle's plane.
                    p->transformA = pairAgentsPlace(d, 0.0f, inTriangle(0.2f + 0.2f * unit(random)));
                    break;
                case CAPSULE_CAPSULE:
                    shapeA = shapeB = capsule;
                    btA = btB = btCapsule.get();
                    d.mul4(0.3f + 0.4f * unit(random));
                    p->transformA = pairAgentsRandomPlace(random, d);
                    p->transformB = pairAgentsRandomPlace(random, hkVector4(0, 0, 0));
                    break;
                case CAPSULE_TRIANGLE:
                    shapeA = capsule;
                    btA = btCapsule.get();
                    shapeB = triangle;
                    btB = btTriangle.get();
                    // A capsule reaches 0.2 below its centre when lying and 0.6 when upright, so
                    // heights from 0.1 to 0.6 give both overlapping and separated poses.
                    p->transformA = pairAgentsRandomPlace(random, inTriangle(0.1f + 0.5f * unit(random)));
                    break;
                case BOX_RESTING:
                    p->transformA = pairAgentsPlace(hkVector4(0, 1, 0), 6.28f * unit(random),
                                                    hkVector4(2 * unit(random) - 1, 0, 2 * unit(random) - 1));
                    // Within 1 cm of the resting height of 1, so the faces either overlap slightly
                    // or stand slightly apart.
                    p->transformA.getTranslation()(1) = 1.0f + 0.02f * unit(random) - 0.01f;
                    break;
                case BOX_TILTED: {
                    const hkReal angle = 0.09f + 0.43f * unit(random);
                    // Tilts by about 5 to 30 degrees round a horizontal axis. The rotation is set
                    // first, at the origin, because the resting height on the next step is read
                    // from it.
                    p->transformA = pairAgentsPlace(hkVector4(d(0), 0, d(2)), angle, hkVector4(0, 0, 0));
                    p->transformA.getTranslation().set(2 * unit(random) - 1,
                                                       restingHeight(p->transformA) + 0.04f * unit(random) - 0.02f,
                                                       2 * unit(random) - 1);
                    break;
                }
                case BOX_EDGES: {
                    shapeB = cube;
                    btB = btCube.get();
                    // Both cubes stand on edge, the lower one's top edge along x and the upper
                    // one's bottom edge along z, so they cross. Each edge is 0.7071 from its
                    // cube's centre, hence the centre height of 1.41421, varied by 2 cm.
                    p->transformB = pairAgentsPlace(hkVector4(1, 0, 0), 0.785398f, hkVector4(0, 0, 0));
                    p->transformA = pairAgentsPlace(hkVector4(0, 0, 1), 0.785398f + 0.2f * unit(random) - 0.1f,
                                                    hkVector4(0.2f * unit(random) - 0.1f, 0, 0));
                    p->transformA.getTranslation()(1) = 1.41421f + 0.04f * unit(random) - 0.02f;
                    break;
                }
                default:
                    p->transformA = pairAgentsPlace(hkVector4(0, 1, 0), 6.28f * unit(random),
                                                    hkVector4(2 * unit(random) - 1, 0, 2 * unit(random) - 1));
                    // The gap runs from 1.15 - 1 = 0.15 to 0.5, beyond the tolerance of 0.1
                    // throughout.
                    p->transformA.getTranslation()(1) = 1.15f + 0.35f * unit(random);
                    break;
                }
                p->a = std::make_unique<hkpCollidable>(shapeA, &p->transformA);
                p->b = std::make_unique<hkpCollidable>(shapeB, &p->transformB);
                if (pairKindIsBox(kind)) {
                    hkpAgent3Input in = streamInput(*p);
                    hkBoxBoxAgent3::create(in, &p->entry, reinterpret_cast<hkpAgentData*>(p->data));
                } else {
                    p->agent = dispatcher->createCollisionAgent(*p->a, *p->b, input, &contactMgr);
                }
                p->objectA.setCollisionShape(btA);
                p->objectA.setWorldTransform(pairAgentsBullet(p->transformA));
                p->objectB.setCollisionShape(btB);
                p->objectB.setWorldTransform(pairAgentsBullet(p->transformB));
                const btCollisionObjectWrapper wrapA(nullptr, btA, &p->objectA, p->objectA.getWorldTransform(), -1, -1);
                const btCollisionObjectWrapper wrapB(nullptr, btB, &p->objectB, p->objectB.getWorldTransform(), -1, -1);
                // The wrappers last just for this lookup; the benchmark makes new ones for its
                // calls. No shared manifold is passed, so the algorithm keeps its own from call to
                // call.
                p->algorithm = btDispatcher.findAlgorithm(&wrapA, &wrapB, nullptr, BT_CONTACT_POINT_ALGORITHMS);
                pairs[kind].push_back(std::move(p));
            }
        }
    }
    // Agents and algorithms go before the shapes and the dispatchers they were made with. An
    // algorithm sits in memory owned by Bullet's dispatcher, so its destructor is called by hand
    // and the memory then handed back, in that order.
    ~PairAgentsScene() {
        for (auto& kindPairs : pairs) {
            for (auto& p : kindPairs) {
                if (p->agent)
                    p->agent->cleanup(island);
                p->algorithm->~btCollisionAlgorithm();
                btDispatcher.freeCollisionAlgorithm(p->algorithm);
            }
        }
        for (hkpShape* s :
             {static_cast<hkpShape*>(sphere), static_cast<hkpShape*>(capsule), static_cast<hkpShape*>(cube),
              static_cast<hkpShape*>(floor), static_cast<hkpShape*>(triangle)})
            s->removeReference();
        dispatcher->removeReference();
    }
    PairAgentsScene(const PairAgentsScene&) = delete;
    PairAgentsScene& operator=(const PairAgentsScene&) = delete;

    // Points at the pair's collidables and the scene's members, so the result must not outlive
    // either. The relative transform, B's pose in A's space, is worked out anew on each call and
    // counts towards the box timing.
    hkpAgent3ProcessInput streamInput(PairAgentsPair& p) {
        hkpAgent3ProcessInput in{};
        in.bodyA = p.a.get();
        in.bodyB = p.b.get();
        in.input = &input;
        in.contactMgr = &contactMgr;
        in.aTb.setMulInverseMul(p.transformA, p.transformB);
        // About the lowest finite float: it promises no distance between the bodies, so the agent
        // is not told that they are apart.
        in.predictedDistance = -3.40282e38f;
        return in;
    }

    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpProcessCollisionInput input;
    IslandDouble island;
    BenchPairContactMgr contactMgr;
    hkpSphereShape* sphere = nullptr;
    hkpCapsuleShape* capsule = nullptr;
    hkpBoxShape* cube = nullptr;
    hkpBoxShape* floor = nullptr;
    hkpTriangleShape* triangle = nullptr;
    std::unique_ptr<btSphereShape> btSphere;
    std::unique_ptr<btCapsuleShape> btCapsule;
    std::unique_ptr<btBoxShape> btCube, btFloor;
    std::unique_ptr<btTriangleShape> btTriangle;
    btDefaultCollisionConfiguration btConfiguration;
    btCollisionDispatcher btDispatcher{&btConfiguration};
    std::vector<std::unique_ptr<PairAgentsPair>> pairs[NUM_PAIR_KINDS];
};

// Both benchmarks dereference this unchecked, so the scene must be in place before they run.
PairAgentsScene* thePairAgentsScene = nullptr;

void BM_KorvaldePairAgents(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool warm = state.range(1) != 0;
    PairAgentsScene& scene = *thePairAgentsScene;
    hkpProcessCollisionOutput output(&scene.island);
    for (auto _ : state) {
        for (auto& p : scene.pairs[kind]) {
            // Empties the result of the previous pair, so points do not pile up in the one output
            // shared by the whole loop.
            output.reset();
            if (pairKindIsBox(kind)) {
                auto* data = reinterpret_cast<hkpAgentData*>(p->data);
                const hkpAgent3ProcessInput in = scene.streamInput(*p);
                if (!warm)
                    hkBoxBoxAgent3::create(in, &p->entry, data);
                hkBoxBoxAgent3::process(in, &p->entry, data, nullptr, output);
            } else {
                p->agent->processCollision(*p->a, *p->b, scene.input, output);
            }
            benchmark::DoNotOptimize(output.contactPoints[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_POSES);
    state.SetLabel(std::string(pairKindNames[kind]) + (warm ? "" : " fresh"));
}

void BM_BulletPairAgents(benchmark::State& state) {
    const int kind = int(state.range(0));
    const bool warm = state.range(1) != 0;
    PairAgentsScene& scene = *thePairAgentsScene;
    btDispatcherInfo info;
    for (auto _ : state) {
        for (auto& p : scene.pairs[kind]) {
            // The wrappers and the result are made per call inside the timed loop, so their small
            // cost is part of Bullet's figure.
            const btCollisionObjectWrapper wrapA(nullptr, p->objectA.getCollisionShape(), &p->objectA,
                                                 p->objectA.getWorldTransform(), -1, -1);
            const btCollisionObjectWrapper wrapB(nullptr, p->objectB.getCollisionShape(), &p->objectB,
                                                 p->objectB.getWorldTransform(), -1, -1);
            btManifoldResult result(&wrapA, &wrapB);
            p->algorithm->processCollision(&wrapA, &wrapB, info, &result);
            // Clearing after the call leaves the next one an empty manifold, and is timed like our
            // side's creation. The result may hold no manifold, hence the test.
            if (!warm && result.getPersistentManifold())
                result.getPersistentManifold()->clearManifold();
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_POSES);
    state.SetLabel(std::string(pairKindNames[kind]) + (warm ? "" : " fresh"));
}

// The second argument is 1 for warm and 0 for fresh, which just the box kinds get. The loop in
// main rebuilds the benchmark names from the same rule, so the two must change together.
void pairAgentsArgs(benchmark::internal::Benchmark* b) {
    for (int kind = 0; kind < NUM_PAIR_KINDS; kind++) {
        b->Args({kind, 1});
        if (pairKindIsBox(kind))
            b->Args({kind, 0});
    }
}
BENCHMARK(BM_KorvaldePairAgents)->Apply(pairAgentsArgs);
BENCHMARK(BM_BulletPairAgents)->Apply(pairAgentsArgs);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    // The comparison is passed by address and read after the run, so it must outlive the call. The
    // result is kept while the ratios are printed, then becomes the exit code.
    const int result = runSceneBenchmarks(argc, argv, thePairAgentsScene, &comparison);
    for (int kind = 0; kind < NUM_PAIR_KINDS; kind++) {
        // Box kinds run warm and then fresh, the others warm alone. The suffix follows the
        // benchmark library's naming of arguments, so fresh tilted boxes are looked up under /6/0.
        for (int warm = 1; warm >= (pairKindIsBox(kind) ? 0 : 1); warm--) {
            const std::string arg = "/" + std::to_string(kind) + "/" + std::to_string(warm);
            comparison.printRatio(std::string("Bullet over Korvalde, ") + pairKindNames[kind] + (warm ? "" : " fresh"),
                                  "BM_KorvaldePairAgents" + arg, "BM_BulletPairAgents" + arg);
        }
    }
    return result;
}
