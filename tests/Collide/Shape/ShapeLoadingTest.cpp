// Shapes placed in memory as a loader leaves them (a byte image of a live shape: no virtual table, arrays not
// owned) become, through their loading constructors, shapes that answer exactly as the originals.
#include "support/CollideTestUtil.h"
#include "support/RandomHull.h"

#include "scenes/ExtendedMeshTestUtil.h"

#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"

#include <cstring>
#include <new>
#include <vector>

class ShapeLoadingTest : public BaseTestContext {
protected:
    // A byte copy of the shape with its virtual-table word cleared, its type spoiled and the given arrays marked
    // as not owned, then finished in place. The copy is never destroyed: it owns nothing.
    template <typename T, typename... Arrays> T* loadedCopy(const T& live, const Arrays&... arrays) {
        m_images.emplace_back(sizeof(T) / sizeof(hkVector4) + 1);
        char* image = reinterpret_cast<char*>(m_images.back().data());
        std::memcpy(image, static_cast<const void*>(&live), sizeof(T));
        std::memset(image, 0, sizeof(void*));
        (markNotOwned(image, live, arrays), ...);
        // Through bytes: the image is no object until the loading constructor has run.
        const auto typeAt = reinterpret_cast<const char*>(&live.type) - reinterpret_cast<const char*>(&live);
        std::memset(image + typeAt, 0, sizeof(live.type));
        return new (image) T(hkFinishLoadedObjectFlag{1});
    }

    template <typename T, typename A> static void markNotOwned(char* image, const T& live, const A& array) {
        const auto at = reinterpret_cast<const char*>(&array) - reinterpret_cast<const char*>(&live);
        hkUint32 capacity;
        std::memcpy(&capacity, image + at + 12, 4);
        capacity |= 0x80000000u;
        std::memcpy(image + at + 12, &capacity, 4);
    }

    // Rays from far outside towards points near the given ones (the hulls' centres), so most of them hit.
    static void expectSameRays(const hkpShape& original, const hkpShape& loaded, MathRandom& random,
                               const std::vector<hkVector4>& aims) {
        int hits = 0;
        for (int r = 0; r < 1000; ++r) {
            hkVector4 to = random.vector(0.3f);
            to.add4(aims[static_cast<std::size_t>(r) % aims.size()]);
            hkVector4 from = random.vector(1.0f);
            from.normalize3();
            from.mul4(20.0f);
            from.add4(to);
            const hkpShapeRayInput ray = makeRay(from, to);
            hkpRayHit a, b;
            const hkBool hitA = original.castRay(ray, a);
            ASSERT_EQ(loaded.castRay(ray, b), hitA) << "ray " << r;
            if (!hitA)
                continue;
            ++hits;
            EXPECT_EQ(a.hitFraction, b.hitFraction);
            EXPECT_EQ(std::memcmp(&a.normal, &b.normal, sizeof(hkVector4)), 0);
            EXPECT_EQ(a.shapeKeys[0], b.shapeKeys[0]);
        }
        EXPECT_GT(hits, 50);
    }

    static hkVector4 hullCentre(const RandomHull& hull) {
        hkVector4 centre = hkVector4::getZero();
        for (const hkVector4& p : hull.points)
            centre.add4(p);
        centre.mul4(1.0f / hkReal(hull.points.size()));
        return centre;
    }

    std::vector<std::vector<hkVector4>> m_images;
};

TEST_F(ShapeLoadingTest, ConvexVerticesShapeAnswersAsTheOriginal) {
    MathRandom random(77);
    const RandomHull hull = makeRandomHull(random, 23);
    hkArray<hkVector4> planes;
    const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(hull.points.data()),
                                                           int(hull.points.size()), int(sizeof(hkVector4))};
    hkpConvexVerticesShape* live = new hkpConvexVerticesShape(vertices, hull.planesInto(planes), 0.05f);
    const hkpConvexVerticesShape* loaded = loadedCopy(*live, live->transposedVertices, live->planeEquations);

    EXPECT_EQ(loaded->getType(), HK_SHAPE_CONVEX_VERTICES);
    EXPECT_EQ(loaded->getNumVertices(), live->getNumVertices());
    expectSameRays(*live, *loaded, random, {hullCentre(hull)});
    for (int d = 0; d < 1000; ++d) {
        const hkVector4 direction = random.vector(1.0f);
        hkVector4 a, b;
        live->getSupportingVertex(direction, a);
        loaded->getSupportingVertex(direction, b);
        ASSERT_EQ(std::memcmp(&a, &b, sizeof(hkVector4)), 0) << "direction " << d;
    }
    live->removeReference();
}

TEST_F(ShapeLoadingTest, ListShapeAnswersAsTheOriginalWithItsTypes) {
    MathRandom random(78);
    std::vector<hkpConvexVerticesShape*> children;
    std::vector<const hkpShape*> childShapes;
    std::vector<hkVector4> centres;
    for (int c = 0; c < 3; ++c) {
        const RandomHull hull = makeRandomHull(random, 8 + c);
        centres.push_back(hullCentre(hull));
        hkArray<hkVector4> planes;
        hull.planesInto(planes);
        const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(hull.points.data()),
                                                               int(hull.points.size()), int(sizeof(hkVector4))};
        children.push_back(new hkpConvexVerticesShape(vertices, planes, 0.0f));
        childShapes.push_back(children.back());
    }
    hkpListShape* live = new hkpListShape(childShapes.data(), int(childShapes.size()));
    live->disableChild(1);
    hkpListShape* loaded = loadedCopy(*live, live->childInfo);
    // The loaded collection type is spoiled too: finishing must set it.
    loaded->collectionType = hkpShapeCollection::COLLECTION_USER;
    new (loaded) hkpListShape(hkFinishLoadedObjectFlag{1});

    EXPECT_EQ(loaded->getType(), HK_SHAPE_LIST);
    EXPECT_EQ(loaded->collectionType, hkpShapeCollection::COLLECTION_LIST);
    EXPECT_EQ(loaded->numDisabledChildren, 1);
    EXPECT_FALSE(loaded->isChildEnabled(1));
    expectSameRays(*live, *loaded, random, centres);
    live->removeReference();
    for (hkpConvexVerticesShape* child : children)
        child->removeReference();
}

TEST_F(ShapeLoadingTest, ExtendedMeshKeepsItsSubpartAndAnswersAsTheOriginal) {
    // A 6 x 6 grid of vertices, 50 triangles, in one subpart.
    MathRandom random(79);
    std::vector<hkReal> vertices;
    for (int z = 0; z < 6; ++z)
        for (int x = 0; x < 6; ++x)
            for (hkReal v : {hkReal(x), random.real(-0.3f, 0.3f), hkReal(z)})
                vertices.push_back(v);
    std::vector<hkUint8> indices;
    for (int z = 0; z < 5; ++z)
        for (int x = 0; x < 5; ++x)
            for (int corner : {0, 1, 6, 1, 7, 6})
                indices.push_back(static_cast<hkUint8>(z * 6 + x + corner));
    hkpExtendedMeshShape* live = new hkpExtendedMeshShape(0.0f, 12);
    live->addTrianglesSubpart(makeTrianglesSubpart(vertices.data(), 36, indices.data(), 50));
    ASSERT_EQ(live->triangleSubparts, &live->embeddedTriangleSubpart);
    // An image written before subparts had a material index type.
    live->embeddedTriangleSubpart.materialIndexType = hkpExtendedMeshShape::MATERIAL_INDICES_INVALID;
    hkpExtendedMeshShape* loaded = loadedCopy(*live, live->weldingInfo);
    live->embeddedTriangleSubpart.materialIndexType = hkpExtendedMeshShape::MATERIAL_INDICES_INT8;

    EXPECT_EQ(loaded->triangleSubparts, &loaded->embeddedTriangleSubpart);
    EXPECT_EQ(loaded->embeddedTriangleSubpart.materialIndexType, hkpExtendedMeshShape::MATERIAL_INDICES_INT8);
    EXPECT_EQ(loaded->collectionType, hkpShapeCollection::COLLECTION_EXTENDED_MESH);
    EXPECT_EQ(loaded->triangleSubpartsOwned, 0);
    std::vector<hkVector4> aims;
    for (int i = 0; i < 10; ++i)
        aims.push_back(hkVector4(random.real(0.5f, 4.5f), 0.0f, random.real(0.5f, 4.5f)));
    expectSameRays(*live, *loaded, random, aims);
    live->removeReference();
}

TEST_F(ShapeLoadingTest, LoadedExtendedMeshReleasesNoChildOfItsShapeSubparts) {
    // A loaded shape's subparts point at children the image (here: the live shape) holds; destroying the loaded
    // shape must neither release them nor free their pointer array.
    hkpSphereShape* child = new hkpSphereShape(0.5f);
    const hkpConvexShape* children[] = {child};
    hkpExtendedMeshShape* live = new hkpExtendedMeshShape(0.0f, 12);
    live->addShapesSubpart(hkpExtendedMeshShape::ShapesSubpart(children, 1, hkVector4(1.0f, 2.0f, 3.0f)));
    ASSERT_EQ(live->numShapeSubparts, 1);
    const int references = child->getReferenceCount();
    // The image holds its own byte copies of the shape and of its subpart records.
    alignas(16) char image[sizeof(hkpExtendedMeshShape)];
    alignas(16) char parts[sizeof(hkpExtendedMeshShape::ShapesSubpart)];
    std::memcpy(image, static_cast<const void*>(live), sizeof(image));
    std::memcpy(parts, static_cast<const void*>(live->shapeSubparts), sizeof(parts));
    std::memset(image, 0, sizeof(void*));
    markNotOwned(image, *live, live->weldingInfo);
    const char* partsAddress = parts;
    const auto partsAt = reinterpret_cast<const char*>(&live->shapeSubparts) - reinterpret_cast<const char*>(live);
    std::memcpy(image + partsAt, &partsAddress, sizeof(partsAddress));
    hkpExtendedMeshShape* loaded = new (image) hkpExtendedMeshShape(hkFinishLoadedObjectFlag{1});
    EXPECT_EQ(loaded->numShapeSubparts, 1);
    EXPECT_EQ(loaded->shapeSubpartsOwned, 0);
    loaded->~hkpExtendedMeshShape();
    EXPECT_EQ(child->getReferenceCount(), references);
    EXPECT_EQ(live->shapeSubparts[0].childShapes[0], child);
    live->removeReference();
    child->removeReference();
}
