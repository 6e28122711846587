// What each shape reports to a statistics collector: its own blocks under their fixed names, its children, then
// the walk of its reflected members (which for these classes are plain values and report nothing).
#include "scenes/ExtendedMeshTestUtil.h"
#include "support/CollideTestUtil.h"
#include "support/RecordingStatisticsCollector.h"

#include "Collide/Mopp/hkpMoppCode.h"
#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Compound/Tree/hkpMoppBvTreeShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/ConvexTranslate/hkpConvexTranslateShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Collide/Shape/HeightField/Plane/hkpPlaneShape.h"
#include "Collide/Shape/Misc/MultiRay/hkpMultiRayShape.h"

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// A fresh collector for this call means no lines carry over from another shape, so the result can
// be compared whole with an expected list.
Lines shapeStatisticsOf(const hkpShape& shape) {
    RecordingStatisticsCollector collector;
    shape.calcContentStatistics(&collector, nullptr);
    return collector.m_lines;
}

// Builds the text the collector is expected to record for one block, so spelling and spacing must
// match its format exactly: Rays with 64 bytes in use and 64 allocated gives "chunk 3 Rays 64 64".
std::string shapeStatisticsChunk(const char* name, int size, int allocated) {
    return "chunk 3 " + std::string(name) + " " + std::to_string(size) + " " + std::to_string(allocated);
}

} // namespace

class ShapeStatisticsTest : public BaseTestContext {};

TEST_F(ShapeStatisticsTest, ShapesReportTheirBlocksAndChildren) {
    hkpSphereShape sphere(1.0f);
    hkpBoxShape box(hkVector4(1, 2, 3), 0.05f);
    hkpCapsuleShape capsule(hkVector4(0, 0, 0), hkVector4(0, 1, 0), 0.2f);
    hkpPlaneShape plane(hkVector4(0, 1, 0), hkVector4(0, 0, 0), hkVector4(10, 1, 10));
    hkpConvexTranslateShape translated(&sphere, hkVector4(1, 0, 0));
    // A ray is two vectors of 16 bytes, so two rays make the 2 * 32 = 64 bytes in use expected
    // below. The allocated figure is taken from the array's capacity, which may exceed its size.
    const hkpMultiRayShape::Ray rays[2] = {{hkVector4(0, 0, 0), hkVector4(0, -1, 0)},
                                           {hkVector4(1, 0, 0), hkVector4(1, -1, 0)}};
    hkpMultiRayShape multiRay(rays, 2, 0.1f);
    const hkpShape* children[3] = {&sphere, &box, &translated};
    hkpListShape list(children, 3, hkpShapeContainer::REFERENCE_POLICY_IGNORE);
    const int entry = static_cast<int>(sizeof(hkpListShape::ChildInfo));
    auto* code = new hkpMoppCode;
    hkpMoppBvTreeShape mopp(&list, code);
    // Drops the creator's reference once the tree has been built on the code. The order matters:
    // released earlier, the code would be gone before the tree could use it.
    code->removeReference();

    const struct {
        const char* what;
        // Held by reference because the cases are derived shapes, and a copy as hkpShape would
        // lose their overrides.
        const hkpShape& shape;
        Lines expected;
    } cases[] = {
        {"a sphere owns nothing", sphere, {}},
        {"a box owns nothing", box, {}},
        {"a capsule owns nothing", capsule, {}},
        {"a plane owns nothing", plane, {}},
        {"a translated shape reports its child", translated, {"ref Child"}},
        {"a multi-ray shape reports its rays", multiRay,
         {shapeStatisticsChunk("Rays", 2 * 32, multiRay.rays.getCapacity() * 32)}},
        {"a list of three reports its entries, then each child", list,
         {shapeStatisticsChunk("ChildPtrs", 3 * entry, list.childInfo.getCapacity() * entry), "ref Child", "ref Child",
          "ref Child"}},
        {"a MOPP tree reports its mesh, then its code", mopp, {"ref Mesh", "ref Mopp"}},
    };
    // Whole lists are compared, so a missing, extra or reordered line fails the case.
    for (const auto& c : cases)
        EXPECT_EQ(shapeStatisticsOf(c.shape), c.expected) << c.what;
}

TEST_F(ShapeStatisticsTest, ExtendedMeshReportsItsSubpartArrays) {
    using Mesh = hkpExtendedMeshShape;
    const hkReal square[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // Two triangles, 0 1 2 and 1 2 3, over the four corners of a unit square.
    const hkUint8 strip[6] = {0, 1, 2, 1, 2, 3};
    hkpSphereShape sphere(0.5f);
    const hkpConvexShape* shapes[1] = {&sphere};

    Mesh mesh(0.05f, 12);
    EXPECT_EQ(shapeStatisticsOf(mesh), Lines{});
    // The first triangle subpart is embedded in the shape: no block of its own.
    mesh.addTrianglesSubpart(makeTrianglesSubpart(square, 4, strip, 2));
    EXPECT_EQ(shapeStatisticsOf(mesh), Lines{});
    // A second triangle subpart brings in a separate array, and that array counts both subparts:
    // the expected size is twice the sizeof, not once.
    mesh.addTrianglesSubpart(makeTrianglesSubpart(square, 4, strip, 2));
    mesh.addShapesSubpart(Mesh::ShapesSubpart(shapes, 1, hkVector4(0, 0, 0)));
    const int triangles = 2 * static_cast<int>(sizeof(Mesh::TrianglesSubpart));
    const int shapeParts = static_cast<int>(sizeof(Mesh::ShapesSubpart));
    // Bytes in use and bytes allocated are expected to be equal for both arrays, so spare capacity
    // would fail here as well. Triangle parts come before shape parts.
    EXPECT_EQ(shapeStatisticsOf(mesh), (Lines{shapeStatisticsChunk("TriangleSubParts", triangles, triangles),
                                              shapeStatisticsChunk("ShapeSubParts", shapeParts, shapeParts)}));
}
