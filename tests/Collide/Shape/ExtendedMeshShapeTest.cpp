/*
 * Checks the extended mesh shape from its child keys up to ray casts. A typical test describes a
 * subpart over plain vertex and index arrays, adds it to a mesh, walks the keys with getFirstKey
 * and getNextKey, and has getChildShape produce each child, usually in a caller's buffer. Expected
 * values are worked out by hand or recomputed independently from the children. Order matters for
 * the cached bounding box: adding a subpart or changing the triangle radius updates it at once,
 * while a new scaling shows only after recalcAabbExtents. Input the mesh must refuse is judged by
 * the subpart count or returned index together with the number of error reports.
 */
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/CollideTestUtil.h"
#include "support/RayTriangleReference.h"

#include "Collide/Mopp/Builder/hkpBuildMoppCode.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/ConvexTransform/hkpConvexTransformShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

namespace {

using Mesh = hkpExtendedMeshShape;

// Shared geometry and key helpers. The arrays are fixture members because a subpart holds pointers
// to its vertices and indices, so they must live as long as the meshes a test builds over them.
class ExtendedMeshShapeTest : public BaseTestContext {
protected:
    // Collects the keys in the order the mesh yields them, so comparing against a literal list
    // checks order, gaps and the end marker together.
    static std::vector<hkpShapeKey> keysOf(const Mesh& mesh) {
        std::vector<hkpShapeKey> keys;
        for (hkpShapeKey key = mesh.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh.getNextKey(key))
            keys.push_back(key);
        return keys;
    }
    // Fetches a triangle child in the caller's buffer. Treat the reference as good only while that
    // buffer lives and until it is used for another child; copy the triangle to keep it longer.
    static const hkpTriangleShape& triangleOf(const Mesh& mesh, hkpShapeKey key, hkpShapeBuffer& buffer) {
        const hkpShape* child = mesh.getChildShape(key, buffer);
        // EXPECT and not ASSERT, since GoogleTest's fatal assertions can only be used in functions
        // returning void.
        EXPECT_EQ(child->getType(), HK_SHAPE_TRIANGLE);
        return *static_cast<const hkpTriangleShape*>(child);
    }
    // Four vertices of a unit square in the xz plane and a strip of two triangles over them.
    const hkReal m_square[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // The two triangles wind in opposite directions: 0, 1, 2 faces -y and 1, 2, 3 faces +y, as in
    // a triangle strip. The winding test depends on this.
    const hkUint8 m_strip[6] = {0, 1, 2, 1, 2, 3};

    // Each call returns a fresh description, so a test can change its counts, indices or extrusion
    // without affecting other subparts.
    Mesh::TrianglesSubpart stripSubpart() const { return makeTrianglesSubpart(m_square, 4, m_strip, 2); }
};

// With 12 index bits, bit 31 holds the kind, the next 11 bits the subpart and the low 20 bits the
// element. Many later tests write keys as literals in this layout.
TEST_F(ExtendedMeshShapeTest, KeysHoldKindSubpartAndElement) {
    const Mesh mesh(0.05f, 12);
    // Subpart 2, element 5 packs to 2 << 20 | 5 = 0x200005; the shape key below, subpart 1,
    // element 3, gets the top bit as well and becomes 0x80100003.
    const hkpShapeKey triangle = mesh.getShapeKey(Mesh::SUBPART_TRIANGLES, 2, 5);
    EXPECT_EQ(triangle >> 31, 0u);
    EXPECT_EQ((triangle >> 20) & 0x7FF, 2u);
    EXPECT_EQ(triangle & 0xFFFFF, 5u);
    const hkpShapeKey child = mesh.getShapeKey(Mesh::SUBPART_SHAPE, 1, 3);
    EXPECT_EQ(child >> 31, 1u);
    EXPECT_EQ((child >> 20) & 0x7FF, 1u);
    EXPECT_EQ(child & 0xFFFFF, 3u);
    // Taking a key apart and packing it again must give the same key for both kinds.
    for (hkpShapeKey key : {triangle, child}) {
        EXPECT_EQ(mesh.getShapeKey(Mesh::getSubpartType(key), mesh.getSubpartIndex(key), mesh.getElementIndex(key)),
                  key);
    }
    EXPECT_EQ(mesh.getType(), HK_SHAPE_EXTENDED_MESH);
    EXPECT_EQ(mesh.collectionType, hkpShapeCollection::COLLECTION_EXTENDED_MESH);
}

// One triangle subpart needs no separate array: the pointer refers to a member of the mesh itself.
// The second one forces a move to an owned array, and the first must survive that move.
TEST_F(ExtendedMeshShapeTest, FirstTriangleSubpartLivesInsideTheShape) {
    Mesh* mesh = new Mesh(0.05f, 12);
    mesh->addTrianglesSubpart(stripSubpart());
    EXPECT_EQ(mesh->triangleSubparts, &mesh->embeddedTriangleSubpart);
    EXPECT_FALSE(mesh->triangleSubpartsOwned);
    Mesh::TrianglesSubpart second = stripSubpart();
    // A different count from the first subpart's makes the two distinguishable after the move, and
    // shortens the key list to 0, 1 and 1 << 20.
    second.numTriangles = 1;
    mesh->addTrianglesSubpart(second);
    ASSERT_EQ(mesh->numTriangleSubparts, 2);
    EXPECT_NE(mesh->triangleSubparts, &mesh->embeddedTriangleSubpart);
    EXPECT_TRUE(mesh->triangleSubpartsOwned);
    EXPECT_EQ(mesh->triangleSubparts[0].numTriangles, 2);
    EXPECT_EQ(mesh->triangleSubparts[1].numTriangles, 1);
    EXPECT_EQ(keysOf(*mesh), (std::vector<hkpShapeKey>{0, 1, 1u << 20}));
    mesh->removeReference();
}

// With flipAlternateTriangles set, odd triangles swap their last two indices, so 1, 2, 3 becomes
// 1, 3, 2 and faces -y like triangle 0. Even triangles keep their order.
TEST_F(ExtendedMeshShapeTest, StripWindingSwapsOddTriangles) {
    Mesh mesh(0.05f, 12);
    Mesh::TrianglesSubpart part = stripSubpart();
    part.flipAlternateTriangles = 1;
    mesh.addTrianglesSubpart(part);
    hkpShapeBuffer buffer;
    const int expected[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (int t = 0; t < 2; t++) {
        const hkpTriangleShape& triangle = triangleOf(mesh, hkpShapeKey(t), buffer);
        for (int k = 0; k < 3; k++) {
            const hkReal* v = &m_square[3 * expected[t][k]];
            expectVectorNear(triangle.vertices[k], hkVector4(v[0], v[1], v[2]), 0.0f);
        }
    }
}

// The subpart stores only raw vertices and indices, so scaling, radius, welding and extrusion must
// all be applied when the child triangle is produced.
TEST_F(ExtendedMeshShapeTest, TrianglesComeWithTheMeshSettings) {
    Mesh mesh(0.05f, 12);
    Mesh::TrianglesSubpart part = stripSubpart();
    part.extrusion = hkVector4(0, -2, 0);
    mesh.addTrianglesSubpart(part);
    mesh.setScaling(hkVector4(2, 1, 3, 1));
    mesh.setTriangleRadius(0.5f);
    mesh.weldingType = hkpTriangleShape::WELDING_TYPE_TWO_SIDED;
    mesh.weldingInfo.pushBack(0x1111);
    mesh.weldingInfo.pushBack(0x2222);
    hkpShapeBuffer buffer;
    const hkpTriangleShape& triangle = triangleOf(mesh, 1, buffer);
    // Triangle 1 uses vertices 1, 2, 3. Vertex 1 is (1, 0, 0) and scales to (2, 0, 0); vertex 3 is
    // (1, 0, 1) and scales to (2, 0, 3).
    expectVectorNear(triangle.vertices[0], hkVector4(2, 0, 0), 0.0f);
    expectVectorNear(triangle.vertices[2], hkVector4(2, 0, 3), 0.0f);
    EXPECT_EQ(triangle.radius, 0.5f);
    EXPECT_EQ(triangle.weldingType, hkpTriangleShape::WELDING_TYPE_TWO_SIDED);
    // The second welding word belongs to the second triangle; with the first word here, the lookup
    // would be ignoring the element index.
    EXPECT_EQ(triangle.weldingInfo, 0x2222);
    EXPECT_TRUE(triangle.isExtruded);
    expectVectorNear(triangle.extrusion, hkVector4(0, -2, 0), 0.0f);
    EXPECT_EQ(triangle.getReferenceCount(), 1);
    // A word past the computed ones reads as none.
    mesh.weldingInfo.popBack();
    EXPECT_EQ(triangleOf(mesh, 1, buffer).weldingInfo, 0);
}

TEST_F(ExtendedMeshShapeTest, ZeroAreaTrianglesAndEmptySubpartsGetNoKeys) {
    Mesh mesh(0.05f, 12);
    // Triangle 1 repeats vertex 1 and triangle 2 is a single point, so neither has any area.
    // Triangles 0 and 3 are sound, and the gap between them shows that keys keep the element's own
    // index and are not renumbered.
    const hkUint8 indices[12] = {0, 1, 2, 1, 1, 3, 2, 2, 2, 1, 2, 3};
    Mesh::TrianglesSubpart part = stripSubpart();
    part.numTriangles = 4;
    part.indexBase = indices;
    Mesh::TrianglesSubpart empty = stripSubpart();
    empty.numTriangles = 0;
    // Empty subparts sit at positions 0 and 2, so both finding the first key and stepping on from
    // subpart 1 must skip one. They still use up a subpart index, which is why the expected keys
    // start at 1 << 20.
    mesh.addTrianglesSubpart(empty);
    mesh.addTrianglesSubpart(part);
    mesh.addTrianglesSubpart(empty);
    mesh.addTrianglesSubpart(part);
    const hkpShapeKey s1 = 1u << 20, s3 = 3u << 20;
    EXPECT_EQ(keysOf(mesh), (std::vector<hkpShapeKey>{s1 | 0, s1 | 3, s3 | 0, s3 | 3}));
    EXPECT_EQ(mesh.getNumChildShapes(), 4);
    EXPECT_EQ(mesh.getNextKey(s3 | 3), HK_INVALID_SHAPE_KEY);
    // Stepping from the invalid key stays at the invalid key and does not start the walk again.
    EXPECT_EQ(mesh.getNextKey(HK_INVALID_SHAPE_KEY), HK_INVALID_SHAPE_KEY);
}

// A right triangle is a sound face at any size: it gets a key, is compiled into the tree and is met by a ray
// through the tree, whether the mesh is modelled in kilometres or its faces are a few millimetres across.
TEST_F(ExtendedMeshShapeTest, TrianglesOfEverySizeGetKeysAndRayHitsThroughTheTree) {
    // The smallest leg gives an area of only 2e-6, so a fixed area threshold meant to drop
    // degenerate triangles could wrongly drop this one too.
    for (const hkReal leg : {0.002f, 0.005f, 0.01f, 0.02f, 1.0f, 100.0f}) {
        SCOPED_TRACE(leg);
        const hkReal vertices[9] = {0, 0, 0, 0, 0, leg, leg, 0, 0};
        const hkUint8 indices[3] = {0, 1, 2};
        auto* mesh = new Mesh(0.0f, 12);
        mesh->addTrianglesSubpart(makeTrianglesSubpart(vertices, 3, indices, 1));
        EXPECT_EQ(keysOf(*mesh), std::vector<hkpShapeKey>{0});
        hkpMoppBuildSettings settings;
        hkpInitMoppBuildSettings(settings);
        hkpMoppCode* code = hkpBuildMoppCode(mesh->getContainer(), settings);
        auto* tree = new hkpMoppBvTreeShape(mesh, code);
        // The tree holds references of its own to the code and the mesh. Dropping the creator's
        // references here leaves the tree as owner, and releasing it at the end of the pass frees
        // all three.
        code->removeReference();
        mesh->removeReference();
        hkpRayHit hit;
        // A quarter leg along both x and z is well inside the triangle, as x + z is half a leg.
        // The ray runs from y = leg to y = -leg and meets the plane y = 0 at fraction 0.5 for
        // every size.
        const hkReal x = 0.25f * leg, z = 0.25f * leg;
        ASSERT_TRUE(tree->castRay(makeRay(hkVector4(x, leg, z), hkVector4(x, -leg, z)), hit));
        EXPECT_NEAR(hit.hitFraction, 0.5f, 1e-5f);
        EXPECT_EQ(hit.shapeKeys[0], 0u);
        tree->removeReference();
    }
}

// Convex children come back bare, wrapped in a translation or wrapped in a full transform,
// depending on how their subpart is placed. The test follows the box's reference count through the
// whole life of the subparts.
TEST_F(ExtendedMeshShapeTest, ShapeSubpartsHandOutPlacedChildren) {
    hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.1f);
    const hkpConvexShape* children[2] = {box, box};
    hkTransform turned = hkTransform::getIdentity();
    turned.m_rotation.setAxisAngle(hkVector4(0, 1, 0), 0.3f);
    turned.getTranslation() = hkVector4(0, 5, 0);
    Mesh* mesh = new Mesh(0.05f, 12);
    {
        // An offset of 0.0005 is small enough to count as no translation, so this subpart later
        // returns the box itself and not a wrapper around it.
        const Mesh::ShapesSubpart nearlyInPlace(children, 2, hkVector4(0.0005f, 0, 0));
        const Mesh::ShapesSubpart moved(children, 2, hkVector4(4, 0, 0));
        const Mesh::ShapesSubpart placed(children, 1, turned);
        // One reference from creation plus 2 + 2 + 1 taken by the subparts, one for each child
        // entry even where the entries name the same box.
        EXPECT_EQ(box->getReferenceCount(), 6);
        EXPECT_EQ(mesh->addShapesSubpart(nearlyInPlace), 0);
        EXPECT_EQ(mesh->addShapesSubpart(moved), 1);
        EXPECT_EQ(mesh->addShapesSubpart(placed), 2);
        // The mesh keeps copies of the subparts, and each copy takes its own references: 6 + 5 =
        // 11. When the local subparts go out of scope their five are given back, leaving 6.
        EXPECT_EQ(box->getReferenceCount(), 11);
        EXPECT_FALSE(nearlyInPlace.isTranslated || nearlyInPlace.isRotated);
        EXPECT_TRUE(moved.isTranslated && !moved.isRotated);
        EXPECT_TRUE(placed.isRotated);
    }
    EXPECT_EQ(box->getReferenceCount(), 6);
    EXPECT_EQ(keysOf(*mesh),
              (std::vector<hkpShapeKey>{0x80000000u, 0x80000001u, 0x80100000u, 0x80100001u, 0x80200000u}));
    hkpShapeBuffer buffer;
    EXPECT_EQ(mesh->getChildShape(0x80000001u, buffer), box);
    const hkpShape* translated = mesh->getChildShape(0x80100000u, buffer);
    ASSERT_EQ(translated->getType(), HK_SHAPE_CONVEX_TRANSLATE);
    expectVectorNear(static_cast<const hkpConvexTranslateShape*>(translated)->translation, hkVector4(4, 0, 0), 0.0f, 4);
    const hkpShape* transformed = mesh->getChildShape(0x80200000u, buffer);
    ASSERT_EQ(transformed->getType(), HK_SHAPE_CONVEX_TRANSFORM);
    hkTransform t;
    static_cast<const hkpConvexTransformShape*>(transformed)->getTransform(t);
    EXPECT_TRUE(t.isApproximatelyEqual(turned, 1e-6f));
    // Handing out the wrappers must not leave extra references on the box, because nothing here
    // releases a child obtained through the buffer.
    EXPECT_EQ(box->getReferenceCount(), 6);

    // The box of the placed children, with no radius margin.
    hkAabb aabb, turnedBox;
    mesh->getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    box->getAabb(turned, 0.0f, turnedBox);
    // Each bound comes from the subpart reaching furthest. The children near the origin set the
    // lowest y, -(1 + 0.1). The turned box is wider in x and z, about 1.25 before its radius, and
    // sits at y = 5, so it sets the other minima and the highest y and z. The moved children set
    // the highest x, 4 + 1 + 0.1.
    expectVectorNear(aabb.min, hkVector4(turnedBox.min(0), -1.1f, turnedBox.min(2)), 1e-5f);
    expectVectorNear(aabb.max, hkVector4(5.1f, turnedBox.max(1), turnedBox.max(2)), 1e-5f);

    mesh->removeReference();
    EXPECT_EQ(box->getReferenceCount(), 1);
    box->removeReference();
}

// Tree agents keep a child key only when the child's box touches their query box, and ask the mesh for that box
// without building the child: it must be the built child's own box, bit for bit, whatever the subpart's settings.
TEST_F(ExtendedMeshShapeTest, ChildBoxesAreTheBuiltChildrensBoxes) {
    hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 2, 3), 0.1f);
    const hkpConvexShape* children[1] = {box};
    Mesh mesh(0.05f, 12);
    Mesh::TrianglesSubpart strip = stripSubpart();
    strip.flipAlternateTriangles = 1;
    Mesh::TrianglesSubpart prisms = stripSubpart();
    prisms.extrusion = hkVector4(0.3f, -2, 0.1f);
    // Near 1e6 neighbouring floats are 0.0625 apart, and 0.125 apart once x is scaled by 2.
    // Scaling, adding the radius or combining bounds in a different order can round differently
    // there, which the bitwise comparison would reveal.
    const hkReal far[12] = {1e6f, -3, 0.1f, 1e6f + 1, -3, 0.1f, 1e6f, -3, 1.1f, 1e6f + 1, -2.7f, 1.1f};
    mesh.addTrianglesSubpart(strip);
    mesh.addTrianglesSubpart(prisms);
    mesh.addTrianglesSubpart(makeTrianglesSubpart(far, 4, m_strip, 2));
    mesh.addShapesSubpart(Mesh::ShapesSubpart(children, 1, hkVector4(4, 0, 0)));
    mesh.setScaling(hkVector4(2, 1, 3, 1));
    mesh.setTriangleRadius(0.25f);
    int checked = 0;
    for (hkpShapeKey key = mesh.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh.getNextKey(key), ++checked) {
        SCOPED_TRACE(key);
        hkpShapeBuffer buffer;
        hkAabb built, asked;
        mesh.getChildShape(key, buffer)->getAabb(hkTransform::getIdentity(), 0.0f, built);
        ASSERT_TRUE(mesh.getChildAabb(key, asked));
        for (int a = 0; a < 3; a++) {
            // Comparing bit patterns is stricter than comparing floats, for which 0 and -0 are
            // equal.
            EXPECT_EQ(std::bit_cast<hkUint32>(asked.min(a)), std::bit_cast<hkUint32>(built.min(a))) << "axis " << a;
            EXPECT_EQ(std::bit_cast<hkUint32>(asked.max(a)), std::bit_cast<hkUint32>(built.max(a))) << "axis " << a;
        }
    }
    // Three triangle subparts of two triangles and one convex child; the count guards against a
    // key walk that ends early and checks too little.
    EXPECT_EQ(checked, 7);
    // Keys naming no element, as a loaded tree's code may hold, give no box.
    hkAabb none;
    // Each bad key is one past an end: element 2 of a two-triangle subpart, triangle subpart 3 of
    // three, child 1 of a single child, and shape subpart 1 of one.
    for (hkpShapeKey key : {mesh.getShapeKey(Mesh::SUBPART_TRIANGLES, 0, 2), mesh.getShapeKey(Mesh::SUBPART_TRIANGLES, 3, 0),
                            mesh.getShapeKey(Mesh::SUBPART_SHAPE, 0, 1), mesh.getShapeKey(Mesh::SUBPART_SHAPE, 1, 0)})
        EXPECT_FALSE(mesh.getChildAabb(key, none)) << key;
    box->removeReference();
}

TEST_F(ExtendedMeshShapeTest, CachedBoxGrowsByTheTriangleRadius) {
    Mesh mesh(0.05f, 12);
    hkAabb aabb;
    mesh.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    // A mesh without subparts reports a huge box, not an inverted or zero-sized one.
    EXPECT_GE(aabb.max(0), HK_AABB_EMPTY_BOUND);
    EXPECT_LE(aabb.min(0), -HK_AABB_EMPTY_BOUND);
    EXPECT_EQ(mesh.getFirstKey(), HK_INVALID_SHAPE_KEY);

    mesh.addTrianglesSubpart(stripSubpart());
    mesh.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    expectVectorNear(aabb.min, hkVector4(-0.05f, -0.05f, -0.05f), 1e-6f);
    expectVectorNear(aabb.max, hkVector4(1.05f, 0.05f, 1.05f), 1e-6f);

    // The extruded copies of a prism subpart count too.
    Mesh::TrianglesSubpart prisms = stripSubpart();
    prisms.extrusion = hkVector4(0, -3, 0);
    mesh.addTrianglesSubpart(prisms);
    mesh.getAabb(hkTransform::getIdentity(), 0.1f, aabb);
    // The lowest y is the extrusion, the triangle radius and the tolerance passed to getAabb added
    // up: -3 - 0.05 - 0.1 = -3.15.
    expectVectorNear(aabb.min, hkVector4(-0.15f, -3.15f, -0.15f), 1e-6f);

    // Scaling changes the box only when it is recomputed, and leaves the extrusion as it is.
    mesh.setScaling(hkVector4(2, 2, 2, 2));
    mesh.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    EXPECT_NEAR(aabb.max(0), 1.05f, 1e-6f);
    mesh.recalcAabbExtents();
    mesh.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    // The vertices are scaled to reach 2 but the extrusion stays at -3, giving -3.05 in y; a
    // scaled extrusion would give -6.05.
    expectVectorNear(aabb.min, hkVector4(-0.05f, -3.05f, -0.05f), 1e-6f);
    expectVectorNear(aabb.max, hkVector4(2.05f, 0.05f, 2.05f), 1e-6f);
}

// The box must hold the whole collision surface, every vertex grown by the radius the triangles carry, whatever
// the order of radius changes and subpart additions; the broad phase sees nothing outside it.
TEST_F(ExtendedMeshShapeTest, TheBoxCoversEveryTriangleGrownByItsRadiusAfterAnyChange) {
    // The radius is the one the mesh must have after the step. A step that adds a subpart does not
    // set it, so its value has to repeat the radius already in force.
    struct Step {
        bool addSubpart;
        hkReal radius;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"added at 0.05, then 0.5 (the road)", {{true, 0.05f}, {false, 0.5f}}},
        {"grown, then shrunk", {{true, 0.05f}, {false, 0.5f}, {false, 0.01f}}},
        {"radius between two subparts", {{true, 0.05f}, {false, 0.3f}, {true, 0.3f}, {false, 0.7f}}},
        {"radius set before any subpart", {{false, 0.4f}, {true, 0.4f}}},
        {"radius 0", {{true, 0.05f}, {false, 0.0f}}},
    };
    // Lies apart from the unit square on every axis but y-adjacent ordering, so the box must span
    // both subparts. With radius 0.7 it runs from (-0.7, -0.7, -2.7) to (5.7, 3.7, 1.7).
    const hkReal far[12] = {4, 1, -2, 5, 1, -2, 4, 3, -1, 5, 2, -1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mesh mesh(0.05f, 12);
        int added = 0;
        for (const Step& step : c.steps) {
            if (step.addSubpart)
                mesh.addTrianglesSubpart(added++ == 0 ? stripSubpart() : makeTrianglesSubpart(far, 4, m_strip, 2));
            else
                mesh.setTriangleRadius(step.radius);
            // Catches a step table that disagrees with the mesh before the boxes are compared.
            ASSERT_EQ(mesh.triangleRadius, step.radius);
            hkAabb box;
            mesh.getAabb(hkTransform::getIdentity(), 0.0f, box);
            // Every vertex of every triangle, grown by the radius, lies inside; the box is no larger than that.
            hkAabb reach;
            // Starts inverted so the first vertex sets both bounds. The expected box is rebuilt
            // from the child triangles after every step, so a radius left over from an earlier
            // step shows up as a mismatch.
            reach.setEmpty();
            hkpShapeBuffer buffer;
            for (hkpShapeKey key = mesh.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh.getNextKey(key)) {
                const hkpTriangleShape& triangle = triangleOf(mesh, key, buffer);
                for (const hkVector4& v : triangle.vertices)
                    for (int a = 0; a < 3; a++) {
                        reach.min(a) = std::min(reach.min(a), v(a) - triangle.radius);
                        reach.max(a) = std::max(reach.max(a), v(a) + triangle.radius);
                    }
            }
            // A mesh without triangles keeps its box of everything.
            if (reach.isEmpty())
                continue;
            // The cached box is a centre and half extents, which round each bound by a few ulps either way.
            const hkReal rounding = 1e-6f;
            for (int a = 0; a < 3; a++) {
                // The first pair of checks demands coverage up to rounding; the second pair stops
                // the box from passing by being far too large, as when an old radius is kept after
                // shrinking.
                EXPECT_LE(box.min(a), reach.min(a) + rounding) << "axis " << a;
                EXPECT_GE(box.max(a), reach.max(a) - rounding) << "axis " << a;
                EXPECT_NEAR(box.min(a), reach.min(a), 1e-5f) << "axis " << a;
                EXPECT_NEAR(box.max(a), reach.max(a), 1e-5f) << "axis " << a;
            }
        }
    }
}

TEST_F(ExtendedMeshShapeTest, EmptySubpartsLeaveTheCachedBoxAsItIs) {
    // Subparts with no triangles or no children are accepted; their empty boxes must not widen the cached one.
    hkpBoxShape* box = new hkpBoxShape(hkVector4(1, 1, 1), 0.0f);
    const hkpConvexShape* children[1] = {box};
    // The array is valid and only the count is zero, so nothing but the emptiness of the subpart
    // is being tested.
    const Mesh::ShapesSubpart noChildren(children, 0, hkVector4(2, 0, 0));
    const Mesh::ShapesSubpart oneBox(children, 1, hkVector4(4, 0, 0));
    Mesh::TrianglesSubpart noTriangles = stripSubpart();
    noTriangles.numTriangles = 0;
    enum Add { STRIP, BOX, EMPTY_TRIANGLES, EMPTY_SHAPES };
    struct Case {
        const char* name;
        std::vector<Add> adds;
        bool empty;
        hkVector4 min, max;
    };
    const hkVector4 stripMin(-0.05f, -0.05f, -0.05f), stripMax(1.05f, 0.05f, 1.05f);
    // Empty subparts come first, last and after a real box, because the cached box is merged step
    // by step and an error could depend on what was there before. The box case expects 4 - 1 to 4
    // + 1 in x: the mesh's 0.05 triangle radius is not added to convex children.
    const Case cases[] = {
        {"empty triangles first", {EMPTY_TRIANGLES, STRIP}, false, stripMin, stripMax},
        {"empty triangles last", {STRIP, EMPTY_TRIANGLES}, false, stripMin, stripMax},
        {"empty shapes first", {EMPTY_SHAPES, STRIP}, false, stripMin, stripMax},
        {"empty shapes last", {STRIP, EMPTY_SHAPES}, false, stripMin, stripMax},
        {"boxes around an empty one",
         {BOX, EMPTY_SHAPES, EMPTY_TRIANGLES},
         false,
         hkVector4(3, -1, -1),
         hkVector4(5, 1, 1)},
        {"only empty subparts", {EMPTY_TRIANGLES, EMPTY_SHAPES}, true, {}, {}},
    };
    for (const Case& c : cases) {
        Mesh mesh(0.05f, 12);
        for (Add add : c.adds) {
            if (add == STRIP)
                mesh.addTrianglesSubpart(stripSubpart());
            else if (add == BOX)
                mesh.addShapesSubpart(oneBox);
            else if (add == EMPTY_TRIANGLES)
                mesh.addTrianglesSubpart(noTriangles);
            else
                mesh.addShapesSubpart(noChildren);
        }
        // The first pass reads the box grown by the additions, the second the box rebuilt from all
        // subparts; both ways must agree.
        for (bool recomputed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (recomputed ? ", recomputed" : ""));
            if (recomputed)
                mesh.recalcAabbExtents();
            hkAabb aabb;
            mesh.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
            if (c.empty) {
                // As a mesh without subparts: a box of at least the empty bound, never NaN.
                EXPECT_GE(aabb.max(0), HK_AABB_EMPTY_BOUND);
                // Comparisons with NaN are false, so these checks fail on a NaN bound as well as
                // on one that is too small.
                EXPECT_LE(aabb.min(0), -HK_AABB_EMPTY_BOUND);
            } else {
                expectVectorNear(aabb.min, c.min, 1e-6f);
                expectVectorNear(aabb.max, c.max, 1e-6f);
                EXPECT_FALSE(HasFailure());
                if (HasFailure())
                    break;
            }
        }
    }
    box->removeReference();
}

TEST_F(ExtendedMeshShapeTest, SubpartsTheKeysOrBuffersCannotHoldAreRefused) {
    Mesh::TrianglesSubpart tooMany = stripSubpart();
    // Every index is 0 and therefore in range, which leaves the triangle count as the reason for
    // refusal: 28 index bits leave 4 for the element, so 16 fit and 17 do not.
    std::vector<hkUint8> zeros(3 * 17, 0);
    tooMany.indexBase = zeros.data();
    tooMany.numTriangles = 17;
    Mesh::TrianglesSubpart pastVertices = stripSubpart();
    // Four vertices allow indices 0 to 3, so 4 is the first one out of range.
    const hkUint8 farIndex[3] = {0, 1, 4};
    pastVertices.indexBase = farIndex;
    pastVertices.numTriangles = 1;
    Mesh::TrianglesSubpart unknownIndices = stripSubpart();
    unknownIndices.indexType = 7;
    Mesh::TrianglesSubpart noBuffers = stripSubpart();
    noBuffers.vertexBase = nullptr;
    Mesh::TrianglesSubpart negative = stripSubpart();
    negative.numTriangles = -1;
    Mesh::TrianglesSubpart strangeFlip = stripSubpart();
    strangeFlip.flipAlternateTriangles = 2;
    struct Case {
        const char* name;
        const Mesh::TrianglesSubpart* part;
    };
    const Case cases[] = {{"more triangles than the keys hold", &tooMany},
                          {"an index past the vertices", &pastVertices},
                          {"an unknown index type", &unknownIndices},
                          {"no vertex buffer", &noBuffers},
                          {"a negative count", &negative},
                          {"a flip that is neither 0 nor 1", &strangeFlip}};
    for (const Case& c : cases) {
        // Reports are cleared for each case so that exactly one error can be demanded from each
        // refused subpart.
        m_error.reports.clear();
        // 28 index bits: 8 subparts of each kind, 16 triangles each.
        Mesh mesh(0.05f, 28);
        mesh.addTrianglesSubpart(*c.part);
        EXPECT_EQ(mesh.numTriangleSubparts, 0) << c.name;
        ASSERT_EQ(reports().size(), 1u) << c.name;
        EXPECT_EQ(reports()[0].kind, hkError::MESSAGE_ERROR) << c.name;
    }

    m_error.reports.clear();
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    // Two index bits leave one for the kind and one for the subpart, so each kind has room for two
    // subparts and the third is refused.
    Mesh mesh(0.05f, 2);
    for (int i = 0; i < 3; i++)
        mesh.addTrianglesSubpart(stripSubpart());
    EXPECT_EQ(mesh.numTriangleSubparts, 2);
    EXPECT_EQ(reports().size(), 1u);
    const hkpConvexShape* children[1] = {&box};
    const Mesh::ShapesSubpart part(children, 1, hkVector4::getZero());
    // Shape subparts are numbered from 0 on their own, regardless of the triangle subparts already
    // added; -1 means refused.
    EXPECT_EQ(mesh.addShapesSubpart(part), 0);
    EXPECT_EQ(mesh.addShapesSubpart(part), 1);
    EXPECT_EQ(mesh.addShapesSubpart(part), -1);
    const hkpConvexShape* none[1] = {nullptr};
    // The fields are set directly so that the null child reaches addShapesSubpart without passing
    // through the constructor, which takes a reference on each child.
    Mesh::ShapesSubpart withNull;
    withNull.childShapes = none;
    withNull.numChildShapes = 1;
    Mesh other(0.05f, 12);
    EXPECT_EQ(other.addShapesSubpart(withNull), -1);
    // One report for the third triangle subpart, one for the third shape subpart and one for the
    // null child.
    EXPECT_EQ(reports().size(), 3u);
    // Keys of the two accepted subparts of each kind stay distinct.
    EXPECT_EQ(keysOf(mesh), (std::vector<hkpShapeKey>{0, 1, 0x40000000u, 0x40000001u, 0x80000000u, 0xC0000000u}));
}

// A key needs at least one index bit for the kind and at least one bit for the element, so 0 is
// raised to 1 and 32 lowered to 31, each with a report.
TEST_F(ExtendedMeshShapeTest, IndexBitsOutsideTheKeyAreBroughtIntoIt) {
    const Mesh none(0.05f, 0);
    const Mesh all(0.05f, 32);
    EXPECT_EQ(none.subpartIndexBits, 1);
    EXPECT_EQ(all.subpartIndexBits, 31);
    EXPECT_EQ(reports().size(), 2u);
}

TEST_F(ExtendedMeshShapeTest, FilterInfoComesFromTheMaterial) {
    // The filter info comes first in each record. The friction after it makes the stride 8 bytes,
    // so a lookup that ignored materialStriding would read friction bits as the filter of material
    // 1.
    struct Material {
        hkUint32 filterInfo;
        hkReal friction;
    };
    const Material materials[2] = {{0x1234, 0.5f}, {0x5678, 0.7f}};
    // Triangle 0 names material 1 and gets 0x5678. Triangle 1 names material 5 of only two and
    // falls back to the mesh's default, as does the second subpart, which has no materials at all.
    const hkUint8 materialIndices[2] = {1, 5};
    Mesh mesh(0.05f, 12);
    mesh.defaultFilterInfo = 99;
    Mesh::TrianglesSubpart part = stripSubpart();
    part.materialIndexBase = materialIndices;
    part.materialIndexStriding = 1;
    part.materialBase = materials;
    part.materialStriding = sizeof(Material);
    part.numMaterials = 2;
    mesh.addTrianglesSubpart(part);
    mesh.addTrianglesSubpart(stripSubpart());
    EXPECT_EQ(mesh.getCollisionFilterInfo(0), 0x5678u);
    // An index past the materials names none.
    EXPECT_EQ(mesh.getCollisionFilterInfo(1), 99u);
    EXPECT_EQ(mesh.getCollisionFilterInfo(1u << 20), 99u);
}

// Building from a description follows the same storage rule as adding subparts: one is kept inside
// the mesh, two go to an owned array.
TEST_F(ExtendedMeshShapeTest, DescriptionBuildsAFlatMesh) {
    Mesh::TrianglesSubpart parts[2] = {stripSubpart(), stripSubpart()};
    // The extrusion is expected to be dropped. The box therefore stays flat at y = 0, where a kept
    // extrusion would raise it to 1, and the child is not marked as extruded.
    parts[1].extrusion = hkVector4(0, 1, 0);
    const hkUint16 words[4] = {1, 2, 3, 4};
    Mesh::Description description;
    description.triangleRadius = 0.0f;
    description.weldingInfo = words;
    description.numWeldingInfo = 4;
    description.triangleSubparts = parts;
    description.numTriangleSubparts = 1;
    const Mesh single(description);
    EXPECT_EQ(single.triangleSubparts, &single.embeddedTriangleSubpart);
    description.numTriangleSubparts = 2;
    const Mesh mesh(description);
    ASSERT_EQ(mesh.numTriangleSubparts, 2);
    EXPECT_TRUE(mesh.triangleSubpartsOwned);
    hkAabb aabb;
    mesh.getAabb(hkTransform::getIdentity(), 0.0f, aabb);
    expectVectorNear(aabb.max, hkVector4(1, 0, 1), 1e-6f);
    hkpShapeBuffer buffer;
    EXPECT_FALSE(triangleOf(mesh, 1u << 20, buffer).isExtruded);
    EXPECT_EQ(mesh.weldingInfo.getSize(), 4);
    // Word index 1 holds 2, so the description's welding words reach the triangles in their own
    // order.
    EXPECT_EQ(triangleOf(mesh, 1, buffer).weldingInfo, 2);
}

TEST_F(ExtendedMeshShapeTest, SizeInACompactCopy) {
    const hkpBoxShape box(hkVector4(1, 1, 1), 0.0f);
    const hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4::getZero(), hkVector4(5, 1, 5));
    Mesh mesh(0.05f, 12);
    mesh.addTrianglesSubpart(stripSubpart());
    EXPECT_EQ(mesh.calcSizeOnSpu({}, 256), 224);
    const hkpConvexShape* boxes[1] = {&box};
    mesh.addShapesSubpart(Mesh::ShapesSubpart(boxes, 1, hkVector4(1, 0, 0)));
    // Adding a subpart whose child fits leaves the mesh's own size unchanged.
    EXPECT_EQ(mesh.calcSizeOnSpu({}, 256), 224);
    // A plane is no convex shape, but a child that does not fit is refused whatever it is.
    const hkpConvexShape* misfit[1] = {reinterpret_cast<const hkpConvexShape*>(&plane)};
    mesh.addShapesSubpart(Mesh::ShapesSubpart(misfit, 1, hkVector4::getZero()));
    // One child that does not fit turns the answer for the whole mesh into -1, even though the box
    // subpart before it was accepted.
    EXPECT_EQ(mesh.calcSizeOnSpu({}, 256), -1);
}

// 10,000 triangles in two subparts (32-bit and 16-bit indices, one of them scaled); every ray's nearest hit found
// by trying each triangle in double precision.
TEST_F(ExtendedMeshShapeTest, RayCastsAgreeWithBruteForce) {
    // Each grid has 50 x 50 quads of two triangles, 5000 in all, and the second starts at x = 50
    // where the first ends. Its 51 x 51 = 2601 vertices fit 16-bit indices.
    const TestMesh left = TestMesh::grid(50, 50, 0.0f, 1), right = TestMesh::grid(50, 50, 50.0f, 2);
    Mesh mesh(0.05f, 12);
    mesh.addTrianglesSubpart(left.subpart(true));
    mesh.addTrianglesSubpart(right.subpart(false));
    // Heights below 0.5 become heights below 1, so rays starting at y = 1.5 or more begin above
    // the surface.
    mesh.setScaling(hkVector4(1, 2, 1, 1));
    ASSERT_EQ(mesh.getNumChildShapes(), 10000);

    std::vector<hkpShapeKey> keys;
    std::vector<hkpTriangleShape> triangles;
    hkpShapeBuffer buffer;
    for (hkpShapeKey key = mesh.getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh.getNextKey(key)) {
        keys.push_back(key);
        // Stored by value, since the one buffer is used again for the next key. The position in
        // this list matches the position in keys, which later turns the best triangle back into
        // its key.
        triangles.push_back(triangleOf(mesh, key, buffer));
    }
    MathRandom random(21);
    int hits = 0, compared = 0;
    for (int n = 0; n < 120; n++) {
        const hkVector4 from(random.real(-5, 105), random.real(1.5f, 4), random.real(-5, 55));
        const hkVector4 to(from(0) + random.real(-8, 8), random.real(-3, 0.5f), from(2) + random.real(-8, 8));
        const hkpShapeRayInput ray = makeRay(from, to);
        // The nearest crossing inside a triangle, and how close the call was.
        double best = 2.0, runnerUp = 2.0, bestMargin = 1.0;
        size_t bestIndex = 0;
        for (size_t i = 0; i < triangles.size(); i++) {
            // The reference works on the bare vertices, so agreement also requires the ray cast to
            // leave the 0.05 triangle radius out of its hits.
            const ReferenceRayHit r = referenceRayTriangle(from, to, triangles[i].vertices[0], triangles[i].vertices[1],
                                                           triangles[i].vertices[2]);
            // Crossings only slightly outside an edge are kept on purpose: their small margin
            // marks the ray as too close to call further down, where dropping them could turn a
            // doubtful ray into an expected miss.
            if (!r.crosses || r.edgeMargin < -1e-4)
                continue;
            if (r.fraction < best) {
                // The previous best becomes the runner-up, so the pair always holds the two
                // smallest fractions seen.
                runnerUp = best;
                best = r.fraction;
                bestMargin = r.edgeMargin;
                bestIndex = i;
            } else if (r.fraction < runnerUp) {
                runnerUp = r.fraction;
            }
        }
        // Near an edge, or where two triangles are met at almost the same fraction, single
        // precision may rightly pick a neighbour. A ray through a shared edge is the usual
        // example, and such rays are left out.
        if (best < 1.0 && (bestMargin < 1e-4 || runnerUp - best < 1e-4))
            continue;
        compared++;
        hkpRayHit hit;
        const bool expectHit = best < 1.0;
        ASSERT_EQ(mesh.castRay(ray, hit), expectHit) << n;
        if (!expectHit)
            continue;
        hits++;
        EXPECT_NEAR(hit.hitFraction, best, 1e-4) << n;
        EXPECT_EQ(hit.shapeKeys[0], keys[bestIndex]) << n;
        // The mesh was cast against directly, so the key path has one level and ends right after
        // the triangle's key.
        EXPECT_EQ(hit.shapeKeys[1], HK_INVALID_SHAPE_KEY) << n;
    }
    // Skipping doubtful rays must not hollow out the test: more than 100 of the 120 rays have to
    // be compared and more than 80 have to hit.
    EXPECT_GT(compared, 100);
    EXPECT_GT(hits, 80);
}

} // namespace
