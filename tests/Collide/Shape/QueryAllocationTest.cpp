// Collision queries run inside the simulation step and must allocate nothing. A main memory manager that counts
// every block it hands out, under a thread memory that caches nothing, sees each allocation a query would make.
#include "support/CollideTestUtil.h"
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/RandomHull.h"

#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"
#include "Collide/Shape/Query/hkpRayBundleInput.h"

#include "Common/Base/Memory/Memory/Pool/hkPoolMemory.h"

namespace {

// Counts blocks in both chunk entry points and then forwards to the pool, so memory behaves as
// usual. Frees are not counted, so the number only grows: a query that allocates a block and gives
// it back before returning still shows up.
class CountingPoolMemory : public hkPoolMemory {
public:
    CountingPoolMemory() : hkPoolMemory(0) {}
    void allocateChunkBatch(void** blocks, int nblocks, int nbytes, HK_MEMORY_CLASS memoryClass) override {
        // A batch counts by its blocks, not as one call: a request for 8 blocks adds 8.
        allocations += nblocks;
        hkPoolMemory::allocateChunkBatch(blocks, nblocks, nbytes, memoryClass);
    }
    void* allocateChunk(int nbytes, HK_MEMORY_CLASS memoryClass) override {
        allocations++;
        return hkPoolMemory::allocateChunk(nbytes, memoryClass);
    }
    int allocations = 0;
};

class QueryAllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pool comes first because the thread memory is built on it.
        m_pool = new CountingPoolMemory;
        m_threadMemory = new hkThreadMemory(m_pool);
        hkThreadMemory::replaceInstance(m_threadMemory);
    }
    void TearDown() override {
        // The pair is uninstalled before it is released, and the thread memory goes before the
        // pool under it. The shapes are gone by now, since the locals of the test body are
        // destroyed before TearDown runs.
        hkThreadMemory::replaceInstance(nullptr);
        m_threadMemory->removeReference();
        m_pool->removeReference();
    }
    CountingPoolMemory* m_pool = nullptr;
    hkThreadMemory* m_threadMemory = nullptr;
};

TEST_F(QueryAllocationTest, ShapeQueriesAllocateNothing) {
    MathRandom random(4);
    const RandomHull hull = makeRandomHull(random, 12);
    const hkTransform t = random.transform(3.0f);
    hkArray<hkVector4> planes;
    hull.planesInto(planes);
    std::vector<hkpMultiRayShape::Ray> rays(40);
    for (auto& ray : rays)
        ray = {random.vector(2.0f), random.vector(2.0f)};

    const hkpSphereShape sphere(1.0f);
    const hkpBoxShape box(hkVector4(1, 2, 3), 0.1f);
    const hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(10, 1, 10));
    const hkpConvexVerticesShape hullShape(
        {reinterpret_cast<const hkReal*>(hull.points.data()), int(hull.points.size()), int(sizeof(hkVector4))}, planes,
        0.05f);
    const hkpMultiRayShape multiRay(rays.data(), int(rays.size()), 0.01f);
    const hkpTriangleShape triangle(hkVector4(-2, 0, -2), hkVector4(0, 0, 2), hkVector4(2, 0, -2));
    // From here on shapes point at shapes declared above them. Locals are destroyed in reverse, so
    // the users go first; keep that order when adding one.
    const hkpConvexTranslateShape moved(&box, hkVector4(1, 0, 0));
    const hkpConvexTransformShape placed(&box, t);
    const hkpShape* children[] = {&sphere, &moved, &placed, &triangle};
    const hkpListShape list(children, 4);
    // The corners of a 10 by 10 square in the plane y = 0; its two triangles share the diagonal
    // from vertex 1 to vertex 2.
    const hkReal vertices[] = {-5, 0, -5, 5, 0, -5, -5, 0, 5, 5, 0, 5};
    const hkUint16 indices[] = {0, 2, 1, 1, 2, 3};
    const hkpConvexShape* convexChildren[] = {&box, &sphere};
    hkpExtendedMeshShape mesh(0.05f, 12);
    mesh.addTrianglesSubpart(makeTrianglesSubpart(vertices, 4, indices, 2));
    // The same two convex shapes go in twice, placed by a translation and then by a full
    // transform, so that both kinds of subpart are queried.
    mesh.addShapesSubpart(hkpExtendedMeshShape::ShapesSubpart(convexChildren, 2, hkVector4(0, 3, 0)));
    mesh.addShapesSubpart(hkpExtendedMeshShape::ShapesSubpart(convexChildren, 2, t));
    // A tree over the mesh's two triangles: a split on x at its centre, one triangle on each side.
    hkpMoppCode* code = new hkpMoppCode;
    const hkUint8 bytes[] = {0x20, 0x80, 0x01, 0x30, 0x31};
    code->data.setSize(int(sizeof(bytes)));
    std::copy(std::begin(bytes), std::end(bytes), code->data.begin());
    code->codeInfo.set(-8.0f, -8.0f, -8.0f, 16.0f * 65536.0f);
    const hkpMoppBvTreeShape mopp(&mesh, code);
    code->removeReference();
    const hkpShape* shapes[] = {&sphere, &box,    &plane, &hullShape, &multiRay, &triangle,
                                &moved,  &placed, &list,  &mesh,      &mopp};

    hkpRayBundleInput bundle;
    for (int k = 0; k < 3; k++) {
        // Bundles are grouped by axis: from[k] holds component k of the rays, one ray per lane.
        bundle.from[k] = random.vector(8.0f);
        bundle.to[k] = random.vector(1.0f);
    }
    // Taken once the shapes and inputs exist, so their construction is not counted. Anything added
    // to the loop below must itself allocate nothing, or the comparison after it fails.
    const int before = m_pool->allocations;
    int hitsCollected = 0;
    for (const hkpShape* shape : shapes) {
        const hkpCollidable body(shape, &t);
        hkAabb aabb;
        shape->getAabb(t, 0.1f, aabb);
        shape->getMaximumProjection(hkVector4(1, 2, 3));
        for (int r = 0; r < 4; r++) {
            const hkpShapeRayInput ray = makeRay(random.vector(8.0f), random.vector(1.0f));
            hkpRayHit hit;
            shape->castRay(ray, hit);
            // One collector per ray: fewer hits than it keeps inside itself.
            hkpAllRayHitCollector collector;
            shape->castRayWithCollector(ray, body, collector);
            // Shows that the rays reach something; if all of them missed, the code that reports
            // hits would go unmeasured.
            hitsCollected += collector.getHits().getSize();
        }
        hkpRayHit hits[4];
        shape->castRayBundle(bundle, hits, 15);
        if (shape->isConvex()) {
            const auto* convex = static_cast<const hkpConvexShape*>(shape);
            // The caller supplies the storage and no size is passed, so sixteen must be enough for
            // the convex shapes in the table.
            hkVector4 v, spheres[16];
            convex->getSupportingVertex(hkVector4(-1, 1, 2), v);
            // The supporting vertex carries its id, which is read here and turned back into a
            // vertex by the next call.
            const hkpVertexId id = hkpGetVertexId(v);
            convex->convertVertexIdsToVertices(&id, 1, &v);
            convex->getCollisionSpheres(spheres);
        }
        if (const hkpShapeContainer* container = shape->getContainer()) {
            // Room on the stack for a child that a container has to build on request. It is reused
            // for the next key, so a child is used before the next one is fetched.
            hkpShapeBuffer buffer;
            for (hkpShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY;
                 key = container->getNextKey(key))
                container->getChildShape(key, buffer)->getAabb(t, 0.0f, aabb);
        }
    }
    EXPECT_GT(hitsCollected, 0);
    EXPECT_EQ(m_pool->allocations, before);

    // Box queries allocate only when the key array grows.
    const hkAabb everywhere(hkVector4(-8, -8, -8), hkVector4(8, 8, 8));
    hkArray<hkpShapeKey> keys;
    // The tree holds two triangles, so the two array queries below yield at most 2 + 2 = 4 keys
    // and fit even when the second appends to the first.
    keys.reserve(4);
    hkpShapeKey buffer[4];
    // Read after the reserve, which allocates too.
    const int reserved = m_pool->allocations;
    mopp.collectKeysInAabb(everywhere, keys);
    mopp.collectKeysInObb(t, hkVector4(1, 1, 1), 0.1f, keys);
    // The square spans -5 to 5 and lies inside the box of -8 to 8, so both triangles are found.
    // The mesh's convex children are not in the tree and add no keys.
    EXPECT_EQ(mopp.collectKeysInAabbBuffer(everywhere, buffer, 4), 2);
    EXPECT_EQ(m_pool->allocations, reserved);
    // With no capacity reserved the array has to grow. This is also the proof that the counter
    // sees allocations made inside a query.
    hkArray<hkpShapeKey> empty;
    mopp.collectKeysInAabb(everywhere, empty);
    EXPECT_GT(m_pool->allocations, reserved);
}

} // namespace
