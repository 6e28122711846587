// The container agents against Bullet in the same run: (a) a box resting and sliding on a 100,000-triangle MOPP mesh
// through the MOPP object agent, beside btConvexConcaveCollisionAlgorithm on a btBvhTriangleMeshShape of the same
// mesh; (b) a four-sphere multi-sphere against a box, beside btMultiSphereShape through btConvexConvexAlgorithm;
// (c) a convex list of four boxes against a box in hull and in stream mode, beside btCompoundCollisionAlgorithm on
// a compound of the same boxes (it always works child by child: a report, not a like-for-like comparison).
#include "scenes/MoppTestMeshes.h"
#include "support/BenchComparison.h"
#include "support/BenchMemory.h"
#include "support/IslandDouble.h"
#include "support/TestConvexListShape.h"
#include "support/TestMultiSphereShape.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Dispatch/hkpNullAgent.h"
#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Collections/hkpBvTreeAgent.h"
#include "agents/Compound/ConvexList/hkpConvexListAgent.h"
#include "agents/Dispatch/hkpRegisterAllCollisionAgents.h"
#include "agents/Misc/MultiSphere/hkpMultiSphereAgent.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <memory>
#include <vector>

namespace {

// Takes every point it is offered.
class ContainerBenchContactMgr : public hkpContactMgr {
public:
    hkContactPointId addContactPoint(const hkpCdBody&, const hkpCdBody&, const hkpProcessCollisionInput&,
                                     hkpProcessCollisionOutput&, const hkpGskCache*, hkpProcessCdPoint&) override {
        // Ids run 1, 2, ... 0xFFEF, then wrap to 0, so 0xFFF0 and above are never handed out.
        // Nothing records which ids are in use; after 65,520 points they simply repeat.
        m_next = hkContactPointId((m_next + 1) % 0xFFF0);
        return m_next;
    }
    int reserveContactPoints(int) override { return 0; }
    // Removal, processing and time-of-impact calls do nothing, so the timings hold the agents'
    // work and next to none of the manager's.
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

btTransform containerBenchBullet(const hkTransform& t) {
    const hkRotation& r = t.getRotation();
    // btMatrix3x3 takes its nine values row by row. Reading ours through (row, column) keeps this
    // right however hkRotation stores its elements.
    const btMatrix3x3 basis(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2));
    return btTransform(basis, btVector3(t.getTranslation()(0), t.getTranslation()(1), t.getTranslation()(2)));
}

// A body on both sides: ours on a motion state, Bullet's collision object.
struct ContainerBenchBody {
    explicit ContainerBenchBody(const hkpShape* shape, btCollisionShape* btShape)
        : collidable(shape, &motion.transform) {
        hkQuaternion q;
        q.setIdentity();
        // Bodies that are never placed (ground, table, list) stay at this identity pose, which is
        // also a new btCollisionObject's pose, so both engines agree on them.
        motion.init(hkVector4(0, 0, 0), q);
        object.setCollisionShape(btShape);
    }
    // Writes the pose to both engines, so either benchmark pays the same for moving a body. The
    // collidable is not told: it was given the address of motion.transform.
    void place(const hkTransform& t) {
        motion.transform = t;
        object.setWorldTransform(containerBenchBullet(t));
    }
    // Declared before the collidable, which is built with the address of this member's transform.
    // A copied or moved body would leave that address behind, so the scene holds its bodies by
    // unique_ptr.
    hkMotionState motion;
    hkpCollidable collidable;
    btCollisionObject object;
};

// The value is at once the benchmark argument, the index into the names, poses, agents and
// algorithms, and the case in bodies() and pose(). A new kind goes before NUM_KINDS and needs an
// entry in each.
enum ContainerBenchKind { MOPP_BOX, MULTI_SPHERE_BOX, CONVEX_LIST_HULL, CONVEX_LIST_STREAM, NUM_KINDS };
const char* const containerBenchNames[NUM_KINDS] = {"box on 100k-triangle mesh", "4-sphere multi-sphere vs box",
                                                    "convex list hull mode", "convex list stream mode"};
// Steps in one benchmark iteration: 100 at rest, then 300 sliding.
constexpr int NUM_STEPS = 400;

struct ContainerBenchScene {
    ContainerBenchScene() {
        // Set before anything else is built, so that the agents' and builders' scratch requests
        // find the area in place.
        hkThreadMemory::getInstance().setStackArea(stackArea.get(), STACK_AREA_SIZE);
        dispatcher = new hkpCollisionDispatcher(hkpNullAgent::createNullAgent, nullptr);
        // Must come before the agents are created below, since the dispatcher picks an agent from
        // what is registered for the two shape types.
        hkpRegisterAllCollisionAgents(dispatcher);
        input.dispatcher = dispatcher;
        input.tolerance = 0.1f;
        for (hkReal& d : quality.distances)
            d = input.tolerance;
        input.collisionQualityInfo = &quality;
        // Start, end, length and inverse length of one step of 1/60 s; the four have to be changed
        // together.
        input.stepInfo = {0.0f, 1.0f / 60.0f, 1.0f / 60.0f, 60.0f};

        // 224 x 224 quads of 1 m: 100,352 triangles, gently waved.
        constexpr int N = 224;
        // Both loops include N, giving 225 x 225 = 50,625 vertices, with vertex (i, j) at index i
        // * 225 + j.
        for (int i = 0; i <= N; i++)
            for (int j = 0; j <= N; j++)
                mesh.vertices.insert(mesh.vertices.end(),
                                     {hkReal(i), 0.05f * std::sin(0.3f * hkReal(i + j)), hkReal(j)});
        for (int i = 0; i < N; i++) {
            for (int j = 0; j < N; j++) {
                // The quad's corners: for i = j = 0 they are 0, 1, 225 and 226, giving triangles
                // (0, 1, 225) and (1, 226, 225). Both wind so that their normals point up (+y),
                // towards the box.
                const hkUint32 a = hkUint32(i * (N + 1) + j), b = a + 1, c = a + N + 1, d = c + 1;
                mesh.indices.insert(mesh.indices.end(), {a, b, c, b, d, c});
            }
        }
        meshShape = mesh.makeShape(0.0f);
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        // The code refers to the triangles of this very mesh, so the tree below must be given the
        // same meshShape, and the mesh must not change afterwards.
        code = hkpBuildMoppCode(meshShape->getContainer(), settings);
        tree = new hkpMoppBvTreeShape(meshShape, code);
        // Bullet keeps pointers into the mesh's vectors rather than copying them, so these must
        // neither grow nor be freed while btMesh lives. The strides are in bytes, three values per
        // triangle and per vertex.
        btMesh = std::make_unique<btTriangleIndexVertexArray>(
            mesh.numTriangles(), reinterpret_cast<int*>(mesh.indices.data()), 3 * int(sizeof(hkUint32)),
            int(mesh.vertices.size() / 3), mesh.vertices.data(), 3 * int(sizeof(hkReal)));
        btTree = std::make_unique<btBvhTriangleMeshShape>(btMesh.get(), true);

        box = new hkpBoxShape(hkVector4(0.5f, 0.3f, 0.4f), 0.0f);
        btBox = std::make_unique<btBoxShape>(btVector3(0.5f, 0.3f, 0.4f));
        // Matches the zero radius of our box. Bullet keeps a box's outer size when its margin
        // changes, so both boxes stay 1.0 x 0.6 x 0.8 m.
        btBox->setMargin(0.0f);
        ground = std::make_unique<ContainerBenchBody>(tree, btTree.get());
        slider = std::make_unique<ContainerBenchBody>(box, btBox.get());

        // (b) four spheres in a row.
        std::vector<hkVector4> spheres;
        btVector3 centres[4];
        btScalar radii[4];
        for (int i = 0; i < 4; i++) {
            // The fourth component carries the radius. The centres lie at x = -0.6, -0.2, 0.2 and
            // 0.6, so neighbouring spheres of radius 0.25 overlap by 0.1.
            spheres.push_back(hkVector4(0.4f * hkReal(i) - 0.6f, 0, 0, 0.25f));
            centres[i] = btVector3(0.4f * btScalar(i) - 0.6f, 0, 0);
            radii[i] = 0.25f;
        }
        multiSphere = new TestMultiSphereShape(spheres);
        // The shape copies centres and radii, so the local arrays may go out of scope.
        btMultiSphere = std::make_unique<btMultiSphereShape>(centres, radii, 4);
        multiBody = std::make_unique<ContainerBenchBody>(multiSphere, btMultiSphere.get());
        table = new hkpBoxShape(hkVector4(2.0f, 0.5f, 2.0f), 0.0f);
        btTable = std::make_unique<btBoxShape>(btVector3(2.0f, 0.5f, 2.0f));
        btTable->setMargin(0.0f);
        tableBody = std::make_unique<ContainerBenchBody>(table, btTable.get());

        // (c) four unit boxes in a row, and the same compound.
        unitBox = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f);
        btUnitBox = std::make_unique<btBoxShape>(btVector3(0.5f, 0.5f, 0.5f));
        btUnitBox->setMargin(0.0f);
        btCompound = std::make_unique<btCompoundShape>();
        std::vector<const hkpConvexShape*> children;
        for (int i = 0; i < 4; i++) {
            // The children sit at x = -1.5, -0.5, 0.5 and 1.5: a bar from -2 to 2 with seams at
            // -1, 0 and 1. The poses of both list kinds rely on these places.
            pieces.push_back(new hkpConvexTranslateShape(unitBox, hkVector4(hkReal(i) - 1.5f, 0, 0)));
            children.push_back(pieces.back());
            // The compound stores only the pointer, so all four children share btUnitBox, which
            // must outlive their use.
            btCompound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(btScalar(i) - 1.5f, 0, 0)),
                                      btUnitBox.get());
        }
        list = new TestConvexListShape(children, 0.0f);
        listBody = std::make_unique<ContainerBenchBody>(list, btCompound.get());
        // Shares its shapes with the slider but has its own pose. Both convex list kinds use this
        // one body.
        probe = std::make_unique<ContainerBenchBody>(box, btBox.get());

        for (int kind = 0; kind < NUM_KINDS; kind++) {
            auto [a, b] = bodies(kind);
            // Poses are worked out in advance, so the timed loops only read them.
            for (int s = 0; s < NUM_STEPS; s++)
                poses[kind].push_back(pose(kind, s));
            // Our agent and Bullet's algorithm are both created with the moving body at its first
            // pose. The two list kinds share the probe, so it has to be placed anew for each.
            a->place(poses[kind][0]);
            agents[kind] = dispatcher->createCollisionAgent(a->collidable, b->collidable, input, &contactMgr);
            if (kind == MOPP_BOX) {
                // Inside tracks a box takes the stream agent; the object agent is measured here.
                agents[kind]->cleanup(island);
                agents[kind] = hkpBvTreeAgent::createAgent(a->collidable, b->collidable, input, &contactMgr);
            }
            const btCollisionObjectWrapper wrapA(nullptr, a->object.getCollisionShape(), &a->object,
                                                 a->object.getWorldTransform(), -1, -1);
            const btCollisionObjectWrapper wrapB(nullptr, b->object.getCollisionShape(), &b->object,
                                                 b->object.getWorldTransform(), -1, -1);
            // With no manifold passed in, the algorithm makes and keeps its own. The wrappers are
            // needed only for this call; the benchmark builds new ones each step.
            algorithms[kind] = btDispatcher.findAlgorithm(&wrapA, &wrapB, nullptr, BT_CONTACT_POINT_ALGORITHMS);
        }
    }
    ~ContainerBenchScene() {
        for (int kind = 0; kind < NUM_KINDS; kind++) {
            // Agents and algorithms go first, while the bodies and shapes they were created for
            // still exist.
            agents[kind]->cleanup(island);
            // The memory comes from the dispatcher's own allocator, so the destructor is called by
            // hand and the block handed back; delete would be wrong here.
            algorithms[kind]->~btCollisionAlgorithm();
            btDispatcher.freeCollisionAlgorithm(algorithms[kind]);
        }
        // Bodies go before the shapes they were built on.
        ground.reset();
        slider.reset();
        multiBody.reset();
        tableBody.reset();
        listBody.reset();
        probe.reset();
        // Gives up the reference each new returned, with the outer shapes first: the list before
        // its pieces, the pieces before the unit box, the tree before its code and mesh.
        list->removeReference();
        for (hkpConvexTranslateShape* p : pieces)
            p->removeReference();
        unitBox->removeReference();
        table->removeReference();
        multiSphere->removeReference();
        box->removeReference();
        tree->removeReference();
        code->removeReference();
        meshShape->removeReference();
        dispatcher->removeReference();
    }

    // The first body is the one the poses move; the second stays at the origin. Both convex list
    // kinds fall to the default.
    std::pair<ContainerBenchBody*, ContainerBenchBody*> bodies(int kind) {
        switch (kind) {
        case MOPP_BOX:
            return {slider.get(), ground.get()};
        case MULTI_SPHERE_BOX:
            return {multiBody.get(), tableBody.get()};
        default:
            return {probe.get(), listBody.get()};
        }
    }
    // Resting for the first quarter of the steps, then sliding.
    static hkTransform pose(int kind, int step) {
        hkTransform t;
        t.setIdentity();
        // Zero up to step 100, then 0.02 more per step: 5.98 at step 399. Each kind scales it to
        // suit its shapes.
        const hkReal slide = step < NUM_STEPS / 4 ? 0.0f : 0.02f * hkReal(step - NUM_STEPS / 4);
        switch (kind) {
        case MOPP_BOX:
            // Ends at x = 55.98, z = 53.29, well inside the 224 m mesh, crossing new triangles on
            // the way. The box's underside is at 0.02, while the waves reach from -0.05 to 0.05.
            t.getTranslation().set(50.0f + slide, 0.32f, 50.3f + 0.5f * slide);
            break;
        case MULTI_SPHERE_BOX:
            // The spheres' lowest points are at 0.74 - 0.25 = 0.49, 0.01 below the table top at
            // 0.5. The slide is only about 0.03 m, so all four stay over the table.
            t.getTranslation().set(-0.5f + 0.005f * slide, 0.74f, 0.1f);
            break;
        case CONVEX_LIST_HULL:
            // Beside the last child: one child's vertices.
            t.getTranslation().set(2.49f, 0.001f * slide, 0.0f);
            break;
        default:
            // Over the seam of two children: the hull cannot tie its points to one.
            t.getTranslation().set(0.0f + 0.001f * slide, 0.79f, 0.0f);
            break;
        }
        return t;
    }

    static constexpr int STACK_AREA_SIZE = 128 << 20;
    // Left uninitialised, which spares clearing 128 MB. As the first member it is destroyed last,
    // after everything that may have used it.
    std::unique_ptr<char[]> stackArea = std::make_unique_for_overwrite<char[]>(STACK_AREA_SIZE);
    hkpCollisionDispatcher* dispatcher = nullptr;
    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;
    IslandDouble island;
    ContainerBenchContactMgr contactMgr;
    MoppTestMesh mesh;
    hkpExtendedMeshShape* meshShape = nullptr;
    hkpMoppCode* code = nullptr;
    hkpMoppBvTreeShape* tree = nullptr;
    hkpBoxShape* box = nullptr;
    TestMultiSphereShape* multiSphere = nullptr;
    hkpBoxShape* table = nullptr;
    hkpBoxShape* unitBox = nullptr;
    std::vector<hkpConvexTranslateShape*> pieces;
    TestConvexListShape* list = nullptr;
    std::unique_ptr<btTriangleIndexVertexArray> btMesh;
    std::unique_ptr<btBvhTriangleMeshShape> btTree;
    std::unique_ptr<btBoxShape> btBox, btTable, btUnitBox;
    std::unique_ptr<btMultiSphereShape> btMultiSphere;
    std::unique_ptr<btCompoundShape> btCompound;
    std::unique_ptr<ContainerBenchBody> ground, slider, multiBody, tableBody, listBody, probe;
    std::vector<hkTransform> poses[NUM_KINDS];
    hkpCollisionAgent* agents[NUM_KINDS] = {};
    // Declared before btDispatcher, which holds its address and so has to be destroyed first.
    btDefaultCollisionConfiguration btConfiguration;
    btCollisionDispatcher btDispatcher{&btConfiguration};
    btCollisionAlgorithm* algorithms[NUM_KINDS] = {};
};

// Filled through runSceneBenchmarks in main. Both benchmarks dereference it unchecked, so a scene
// must exist before either runs.
ContainerBenchScene* theContainerBenchScene = nullptr;

void BM_KorvaldeContainerAgents(benchmark::State& state) {
    const int kind = int(state.range(0));
    ContainerBenchScene& scene = *theContainerBenchScene;
    auto [a, b] = scene.bodies(kind);
    hkpProcessCollisionOutput output(&scene.island);
    for (auto _ : state) {
        // The agent lives on from step to step, so what it caches counts in its favour. Each new
        // iteration jumps from the last sliding pose back to rest, and that jump is timed too.
        for (const hkTransform& t : scene.poses[kind]) {
            a->place(t);
            // Empties the output of the previous step's points; otherwise they would pile up in it
            // over the steps.
            output.reset();
            scene.agents[kind]->processCollision(a->collidable, b->collidable, scene.input, output);
            benchmark::DoNotOptimize(output.contactPoints[0]);
        }
    }
    // One iteration is 400 steps, so the reported time is for the whole path and items per second
    // counts single collision calls.
    state.SetItemsProcessed(state.iterations() * NUM_STEPS);
    state.SetLabel(containerBenchNames[kind]);
}

void BM_BulletContainerAgents(benchmark::State& state) {
    const int kind = int(state.range(0));
    ContainerBenchScene& scene = *theContainerBenchScene;
    auto [a, b] = scene.bodies(kind);
    btDispatcherInfo info;
    for (auto _ : state) {
        for (const hkTransform& t : scene.poses[kind]) {
            a->place(t);
            // Built inside the timed loop, as the result object needs wrappers for the current
            // step. The contact points themselves persist in the algorithm's manifold.
            const btCollisionObjectWrapper wrapA(nullptr, a->object.getCollisionShape(), &a->object,
                                                 a->object.getWorldTransform(), -1, -1);
            const btCollisionObjectWrapper wrapB(nullptr, b->object.getCollisionShape(), &b->object,
                                                 b->object.getWorldTransform(), -1, -1);
            btManifoldResult result(&wrapA, &wrapB);
            scene.algorithms[kind]->processCollision(&wrapA, &wrapB, info, &result);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * NUM_STEPS);
    state.SetLabel(containerBenchNames[kind]);
}

// Runs once per kind with arguments 0 to 3, which the library appends to the name as "/0" to "/3";
// main looks the times up by those names.
BENCHMARK(BM_KorvaldeContainerAgents)->DenseRange(0, NUM_KINDS - 1);
BENCHMARK(BM_BulletContainerAgents)->DenseRange(0, NUM_KINDS - 1);

} // namespace

int main(int argc, char** argv) {
    BenchComparison comparison;
    // The result is held back until the ratios are printed, then becomes the exit code.
    const int result = runSceneBenchmarks(argc, argv, theContainerBenchScene, &comparison);
    for (int kind = 0; kind < NUM_KINDS; kind++) {
        const std::string arg = "/" + std::to_string(kind);
        // The third name's time is divided by the second's, so a value above 1 means Bullet was
        // slower: 30 against 20 gives 1.5.
        comparison.printRatio(std::string("Bullet over Korvalde, ") + containerBenchNames[kind],
                              "BM_KorvaldeContainerAgents" + arg, "BM_BulletContainerAgents" + arg);
    }
    return result;
}
