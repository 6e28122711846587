/*
 * Checks a container's quick answer for a child's box, and the key filters built on it, against
 * slower references. Each mesh case first has getChildAabb compared with the box of the child that
 * getChildShape builds, then hkpKeepChildKeysTouchingAabb compared with keptByBuiltBoxes over a
 * fixed set of query boxes. A list shape goes through the same filter check. The swept filter is
 * instead held against a box stepped along its path in double precision. The filters work in place
 * on a key array and return the new count, so each call gets a fresh copy of the keys.
 */
#include "scenes/ExtendedMeshTestUtil.h"
#include "scenes/MoppTestMeshes.h"
#include "support/CollideTestUtil.h"
#include "support/MathTestUtil.h"

#include "Collide/Shape/Compound/Collection/List/hkpListShape.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "agents/Collections/hkpChildKeysInAabb.h"

#include "Common/Base/Math/Matrix/hkRotation.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace {

using Mesh = hkpExtendedMeshShape;

// An ordered comparison with a NaN is false, so a NaN bound in a query box or a child makes the
// reference filter drop that child.
constexpr hkReal NaN = std::numeric_limits<hkReal>::quiet_NaN();
constexpr hkReal INF = std::numeric_limits<hkReal>::infinity();

// The box of a key as the built child gives it; false when the container builds no child.
bool builtBox(const hkpShapeContainer& container, hkpShapeKey key, hkAabb& out) {
    // Lives until the box has been read, because a container may build the child inside this
    // buffer instead of handing out a stored shape.
    hkpShapeBuffer buffer;
    const hkpShape* child = container.getChildShape(key, buffer);
    if (!child)
        return false;
    // Identity and zero tolerance give the box in the container's own space with nothing added,
    // which is the form getChildAabb is compared in.
    child->getAabb(hkTransform::getIdentity(), 0.0f, out);
    return true;
}

// Every key a tree's code could hold for subparts 0..n (and past them): the asked box is the built child's, bit for bit.
void expectAskedBoxesAreBuilt(const Mesh& mesh, int extraElements) {
    for (int kind = 0; kind < 2; kind++) {
        const int parts = kind == 0 ? mesh.numTriangleSubparts : mesh.numShapeSubparts;
        // Runs one subpart past the last. There the element count is 0, so only the extra elements
        // are asked for, and the subpart arrays are not read out of range.
        for (int s = 0; s <= parts; s++) {
            const int elements = s < parts ? (kind == 0 ? mesh.triangleSubparts[s].numTriangles
                                                        : mesh.shapeSubparts[s].numChildShapes)
                                           : 0;
            for (int e = 0; e < elements + extraElements; e++) {
                const hkpShapeKey key = mesh.getShapeKey(Mesh::SubpartType(kind), s, e);
                SCOPED_TRACE(testing::Message() << "kind " << kind << " subpart " << s << " element " << e);
                hkAabb built, asked;
                const bool hasBuilt = builtBox(mesh, key, built);
                // Both ways must agree on whether the key has a child at all. The assertion
                // returns from this helper only; the calling test goes on.
                ASSERT_EQ(mesh.getChildAabb(key, asked), hasBuilt);
                if (!hasBuilt)
                    continue;
                for (int a = 0; a < 3; a++) {
                    // Comparing bits is stricter than comparing floats: -0 and +0 are equal as
                    // floats but differ here, and a NaN, which is unequal to itself as a float,
                    // matches when its bits are the same.
                    EXPECT_EQ(std::bit_cast<hkUint32>(asked.min(a)), std::bit_cast<hkUint32>(built.min(a))) << a;
                    EXPECT_EQ(std::bit_cast<hkUint32>(asked.max(a)), std::bit_cast<hkUint32>(built.max(a))) << a;
                }
            }
        }
    }
}

// The filter as it was: the built child's box, axis by axis, a key without a child kept.
std::vector<hkpShapeKey> keptByBuiltBoxes(const hkpShapeContainer& container, const hkAabb& box,
                                          const std::vector<hkpShapeKey>& keys) {
    std::vector<hkpShapeKey> kept;
    for (hkpShapeKey key : keys) {
        hkAabb child;
        bool touches = true;
        // The invalid key is sorted out before a child is asked for. For it, and for a key without
        // a child, touches stays true. The bounds are compared inclusively, so boxes that only
        // share a face touch.
        if (key != HK_INVALID_SHAPE_KEY && builtBox(container, key, child))
            for (int k = 0; k < 3; k++)
                touches = touches && child.min(k) <= box.max(k) && box.min(k) <= child.max(k);
        if (touches)
            kept.push_back(key);
    }
    return kept;
}

// Gives 64 cubes from the 8 by 8 pairs of bounds and five special boxes. Of the cubes, 8 are
// single points and 28 are inverted with lo above hi; lo 1 and hi 0.3, for instance, touches only
// a child that reaches from 0.3 or below up to 1 or above on each axis.
std::vector<hkAabb> queryBoxes() {
    std::vector<hkAabb> boxes;
    const hkReal c[] = {-1e6f, -1.0f, -0.05f, 0.0f, 0.3f, 1.0f, 2.5f, 1e6f};
    for (hkReal lo : c)
        for (hkReal hi : c)
            boxes.emplace_back(hkVector4(lo, lo, lo), hkVector4(hi, hi, hi));
    // Infinite bounds let through each child whose bounds are numbers, even infinite ones, since
    // INF <= INF holds; a NaN bound still fails.
    boxes.emplace_back(hkVector4(-INF, -INF, -INF), hkVector4(INF, INF, INF));
    boxes.emplace_back(hkVector4(NaN, 0, 0), hkVector4(1, 1, 1));
    boxes.emplace_back(hkVector4(0, 0, 0), hkVector4(1, NaN, 1));
    boxes.emplace_back(hkVector4(0, 0, 0), hkVector4(1, 1, 1, NaN)); // w must not count
    // With w at 5 in min and -5 in max, a comparison that counted the fourth component would turn
    // away children that touch on x, y and z.
    boxes.emplace_back(hkVector4(0, 0, 0, 5), hkVector4(1, 1, 1, -5));
    return boxes;
}

// Takes the keys by value because it appends the invalid key, which the filter has to keep for
// each query box.
void expectFilterAsBefore(const hkpShapeContainer& container, std::vector<hkpShapeKey> keys) {
    keys.push_back(HK_INVALID_SHAPE_KEY);
    for (const hkAabb& box : queryBoxes()) {
        std::vector<hkpShapeKey> got = keys;
        got.resize(hkpKeepChildKeysTouchingAabb(container, box, got.data(), int(got.size())));
        // Comparing whole vectors also fixes the order of the kept keys and the number of times a
        // repeated key appears.
        EXPECT_EQ(got, keptByBuiltBoxes(container, box, keys))
            << box.min(0) << " " << box.min(1) << " .. " << box.max(0) << " " << box.max(1);
    }
}

struct MeshCase {
    const char* name;
    // Three numbers per vertex. The index list in the test goes up to 5, so a case needs at least
    // six vertices, which is 18 numbers.
    std::vector<hkReal> vertices;
    hkVector4 scaling;
    hkVector4 extrusion;
    hkReal radius;
    // 1 and 2 choose 8-bit and 16-bit indices; another value falls through to 32-bit.
    int indexBytes;
    int flip;
    // Goes to the mesh's constructor. The test makes its keys through getShapeKey, so it does not
    // depend on how the bits are laid out.
    int subpartBits;
};

class ChildKeysTouchingAabbTest : public BaseTestContext, public testing::WithParamInterface<MeshCase> {};

TEST_P(ChildKeysTouchingAabbTest, AskedBoxesAndFilterMatchBuiltChildren) {
    const MeshCase& c = GetParam();
    // A strip of four triangles over six vertices, one of them degenerate (0, 0, 1 repeats vertex 0).
    const hkUint32 idx[] = {0, 1, 2, 1, 2, 3, 2, 3, 4, 0, 0, 5, 3, 4, 5};
    const int numTriangles = 5;
    // The same indices in three widths; the largest is 5, so nothing is lost in 8 bits. The
    // vectors stay alive as long as the mesh uses them.
    std::vector<hkUint8> i8(std::begin(idx), std::end(idx));
    std::vector<hkUint16> i16(std::begin(idx), std::end(idx));
    std::vector<hkUint32> i32(std::begin(idx), std::end(idx));
    const int numVertices = int(c.vertices.size() / 3);
    Mesh::TrianglesSubpart part = c.indexBytes == 1   ? makeTrianglesSubpart(c.vertices.data(), numVertices, i8.data(), numTriangles)
                                  : c.indexBytes == 2 ? makeTrianglesSubpart(c.vertices.data(), numVertices, i16.data(), numTriangles)
                                                      : makeTrianglesSubpart(c.vertices.data(), numVertices, i32.data(), numTriangles);
    part.flipAlternateTriangles = hkUint8(c.flip);
    part.extrusion = c.extrusion;
    hkpBoxShape* box = new hkpBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.05f);
    hkpSphereShape* sphere = new hkpSphereShape(0.7f);
    const hkpConvexShape* children[2] = {box, sphere};
    // The 0.05 radius holds only until setTriangleRadius below puts the case's own value in its
    // place.
    Mesh mesh(0.05f, c.subpartBits);
    mesh.addTrianglesSubpart(part);
    // Shares the vertex and index data but stops after 2 triangles, so the two subparts end at
    // different element numbers and a limit taken from the wrong one shows up.
    Mesh::TrianglesSubpart second = part;
    second.numTriangles = 2;
    mesh.addTrianglesSubpart(second);
    mesh.addShapesSubpart(Mesh::ShapesSubpart(children, 2, hkVector4(1, -2, 0.5f)));
    hkRotation turn;
    turn.setAxisAngle(hkVector4(0, 1, 0), 0.7f);
    // A turn of 0.7 rad about y means the box shape's own axes no longer line up with the mesh's,
    // unlike the subpart above, which is only moved.
    mesh.addShapesSubpart(Mesh::ShapesSubpart(children, 2, hkTransform(turn, hkVector4(3, 0, 0))));
    mesh.setScaling(c.scaling);
    mesh.setTriangleRadius(c.radius);
    ASSERT_EQ(mesh.numTriangleSubparts, 2);
    ASSERT_EQ(mesh.numShapeSubparts, 2);
    // Three elements past the end: the first subpart has 5 triangles, so its elements 0 to 7 are
    // asked for.
    expectAskedBoxesAreBuilt(mesh, 3);

    std::vector<hkpShapeKey> keys;
    // 42 keys in all. Subpart 2 and the higher element numbers lie past what was added, so keys
    // without a child stand between keys with one.
    for (int s = 0; s < 3; s++)
        for (int e = 0; e < 7; e++) {
            // Triangle and shape keys alternate, so the filter has to change the kind of child
            // from one key to the next.
            keys.push_back(mesh.getShapeKey(Mesh::SUBPART_TRIANGLES, s, e));
            keys.push_back(mesh.getShapeKey(Mesh::SUBPART_SHAPE, s, e));
        }
    expectFilterAsBefore(mesh, keys);
    box->removeReference();
    sphere->removeReference();
}

const hkVector4 ONE(1, 1, 1, 1);
// The vertices are (0,0,0), (1,0,0), (0,0,1), (1,0.2,1), (2,0,0) and (2,1,1). The first triangle
// is flat in y, so its box has thickness there only from the radius.
const std::vector<hkReal> PLAIN = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0.2f, 1, 2, 0, 0, 2, 1, 1};

// The cases vary index width, winding flip and key bits, then push the arithmetic. In "far"
// neighbouring floats near 1e5 lie about 0.0078 apart, so a margin of 0.05 is rounded noticeably.
// In "huge" 3e38 times 2 passes the float limit of about 3.4e38 and becomes infinite. The name
// becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Meshes, ChildKeysTouchingAabbTest,
    testing::Values(
        MeshCase{"plain8", PLAIN, ONE, hkVector4::getZero(), 0.05f, 1, 0, 12},
        MeshCase{"strip16", PLAIN, ONE, hkVector4::getZero(), 0.05f, 2, 1, 12},
        MeshCase{"strip32", PLAIN, ONE, hkVector4::getZero(), 0.05f, 4, 1, 12},
        MeshCase{"bits1", PLAIN, ONE, hkVector4::getZero(), 0.05f, 4, 1, 2},
        MeshCase{"bits31", PLAIN, ONE, hkVector4::getZero(), 0.05f, 4, 1, 28},
        MeshCase{"negScale", PLAIN, hkVector4(-2, 0.5f, -3, 1), hkVector4::getZero(), 0.05f, 4, 1, 12},
        MeshCase{"zeroScale", PLAIN, hkVector4(0, 0, 0, 0), hkVector4::getZero(), 0.0f, 4, 0, 12},
        MeshCase{"extruded", PLAIN, hkVector4(2, 1, 3, 1), hkVector4(0.3f, -2, 0.1f), 0.25f, 2, 1, 12},
        MeshCase{"tinyExtrusion", PLAIN, ONE, hkVector4(1e-30f, 0, 0), 0.05f, 2, 0, 12},
        MeshCase{"zeroRadius", PLAIN, ONE, hkVector4::getZero(), 0.0f, 1, 0, 12},
        // Corners of -0 with no margin to round them: the box must carry the +0 the identity's translation gives.
        MeshCase{"negZeroCorners", PLAIN, hkVector4(-1, -1, -1, 1), hkVector4::getZero(), 0.0f, 4, 1, 12},
        MeshCase{"negRadius", PLAIN, ONE, hkVector4::getZero(), -0.5f, 1, 0, 12},
        MeshCase{"milli", PLAIN, hkVector4(1e-3f, 1e-3f, 1e-3f, 1), hkVector4::getZero(), 1e-4f, 4, 1, 12},
        MeshCase{"far", {1e5f, -3, 1e4f, 1e5f + 1, -3, 1e4f, 1e5f, -3, 1e4f + 1, 1e5f + 1, -2.7f, 1e4f + 1, 1e5f + 2, -3, 1e4f, 1e5f + 2, -2, 1e4f + 1}, ONE, hkVector4::getZero(), 0.05f, 4, 1, 12},
        MeshCase{"huge", {3e38f, 0, 0, -3e38f, 0, 0, 0, 3e38f, 0, 0, -3e38f, 3e38f, 1, 1, 1, 2, 2, 2}, hkVector4(2, 2, 2, 1), hkVector4(3e38f, 0, 0), 1e38f, 4, 0, 12},
        MeshCase{"nanVertex", {0, 0, 0, NaN, 0, 0, 0, 0, 1, 1, NaN, 1, 2, 0, 0, 2, 1, NaN}, ONE, hkVector4::getZero(), 0.05f, 4, 1, 12},
        MeshCase{"infVertex", {0, 0, 0, INF, 0, 0, 0, -INF, 1, 1, 0, 1, 2, 0, 0, 2, 1, 1}, ONE, hkVector4::getZero(), 0.05f, 4, 1, 12},
        MeshCase{"nanExtrusion", PLAIN, ONE, hkVector4(NaN, 0, 0), 0.05f, 4, 0, 12},
        MeshCase{"nanScaling", PLAIN, hkVector4(NaN, 1, 1, 1), hkVector4::getZero(), 0.05f, 4, 0, 12},
        MeshCase{"nanRadius", PLAIN, ONE, hkVector4::getZero(), NaN, 4, 0, 12}),
    [](const testing::TestParamInfo<MeshCase>& info) { return std::string(info.param.name); });

// Containers that answer through the default: a list shape gives each child's own box, keys past it none.
class ChildKeysTouchingAabbListTest : public BaseTestContext {};

TEST_F(ChildKeysTouchingAabbListTest, ListChildrenBoxesAndFilter) {
    hkpBoxShape* box = new hkpBoxShape(hkVector4(0.5f, 1, 2), 0.05f);
    hkpSphereShape* sphere = new hkpSphereShape(0.3f);
    // The box stands in the list twice, so two different keys have equal boxes and the filter must
    // treat each on its own.
    const hkpShape* shapes[3] = {box, sphere, box};
    hkpListShape* list = new hkpListShape(shapes, 3);
    std::vector<hkpShapeKey> keys;
    for (hkpShapeKey key = list->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = list->getNextKey(key)) {
        hkAabb built, asked;
        ASSERT_TRUE(builtBox(*list, key, built));
        ASSERT_TRUE(list->getChildAabb(key, asked));
        // Plain float equality is enough for these finite boxes; unlike the mesh check it lets -0
        // equal +0.
        for (int a = 0; a < 3; a++) {
            EXPECT_EQ(asked.min(a), built.min(a));
            EXPECT_EQ(asked.max(a), built.max(a));
        }
        keys.push_back(key);
    }
    EXPECT_EQ(keys.size(), 3u);
    expectFilterAsBefore(*list, keys);
    list->removeReference();
    box->removeReference();
    sphere->removeReference();
}


// The swept filter against the way sampled in double: a box moved along the path at 4,001 fractions. A child that a
// sample touches is kept (when the box round the way touches it too); a kept child lies within one sample's move of
// the way. Paths with zero, negative-zero, tiny and not-a-number components included.
TEST_F(ChildKeysTouchingAabbListTest, SweptFilterKeepsTheChildrenTheMovingBoxMeets) {
    const MoppTestMesh soup = MoppTestMesh::soup(300, 7, 20.0f);
    hkpExtendedMeshShape* mesh = soup.makeShape(0.02f);
    // A constant seed repeats the same 150 queries on each run, so a failing query number can be
    // found again.
    MathRandom random(79);
    constexpr int SAMPLES = 4000;
    const hkReal margin = 0.05f;
    int keptSome = 0, droppedSome = 0;
    for (int query = 0; query < 150; query++) {
        const hkVector4 centre(random.real(0, 20), random.real(0, 20), random.real(0, 20));
        const hkVector4 half(random.real(0.05f, 1.5f), random.real(0.05f, 1.5f), random.real(0.05f, 1.5f));
        hkAabb start;
        start.min.setSub4(centre, half);
        start.max.setAdd4(centre, half);
        hkVector4 path = random.vector(8.0f);
        path(3) = 0.0f;
        // Of the 150 queries, 25 go to each of the three special paths and 75 stay fully random.
        // On an axis without motion the boxes overlap at all fractions or at none.
        switch (query % 6) {
        case 1:
            path(1) = 0.0f;
            break;
        case 2:
            path(0) = -0.0f, path(2) = 0.0f;
            break;
        case 3:
            path(2) = 1e-30f;
            break;
        default:
            break;
        }
        // The box round the whole way: only the side the path points to is moved. A start of 2 to
        // 3 with a path of -1.5 gives 0.5 to 3. The margin is not included here.
        hkAabb box = start;
        for (int i = 0; i < 3; i++)
            (path(i) < 0.0f ? box.min(i) : box.max(i)) += path(i);

        std::vector<hkpShapeKey> keys;
        for (hkpShapeKey key = mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh->getNextKey(key))
            keys.push_back(key);
        std::vector<hkpShapeKey> kept = keys;
        // A key has to pass two tests: its box touches the box round the way, and it meets the
        // start box, widened by the margin, somewhere along the path.
        kept.resize(hkpKeepChildKeysTouchingSweep(*mesh, box, start, path, margin, kept.data(), int(kept.size())));
        const std::set<hkpShapeKey> keptSet(kept.begin(), kept.end());
        for (hkpShapeKey key : keys) {
            hkAabb child;
            ASSERT_TRUE(mesh->getChildAabb(key, child));
            bool inBox = true;
            for (int i = 0; i < 3; i++)
                inBox = inBox && child.min(i) <= box.max(i) && box.min(i) <= child.max(i);
            // The largest gap on any axis between the child and the moved box, least over the samples.
            double leastGap = 1e30;
            for (int k = 0; k <= SAMPLES; k++) {
                const double s = double(k) / SAMPLES;
                double gap = 0.0;
                for (int i = 0; i < 3; i++) {
                    const double lo = double(start.min(i)) - margin + s * double(path(i));
                    const double hi = double(start.max(i)) + margin + s * double(path(i));
                    // One difference is positive when the child lies above the moved box and the
                    // other when it lies below; starting from 0, an overlap on all axes leaves 0.
                    // A child from 5 to 6 against a box ending at 4.5 gives 0.5.
                    gap = std::max({gap, double(child.min(i)) - hi, lo - double(child.max(i))});
                }
                leastGap = std::min(leastGap, gap);
            }
            // The box can touch a child between two samples and miss it at both, so a kept child
            // may show a gap of up to one step. A path of length 8 gives 0.002, and 1e-5 covers
            // rounding.
            const double sampleMove = double(path.length3()) / SAMPLES + 1e-5;
            if (inBox && leastGap <= 0.0) {
                EXPECT_TRUE(keptSet.count(key)) << "query " << query << " key " << key;
            }
            if (keptSet.count(key)) {
                EXPECT_TRUE(inBox) << "query " << query << " key " << key;
                EXPECT_LE(leastGap, sampleMove) << "query " << query << " key " << key;
            }
            keptSome += keptSet.count(key) ? 1 : 0;
            // Counts the children that touch the box round the way but that the sweep itself rules
            // out.
            droppedSome += inBox && !keptSet.count(key) ? 1 : 0;
        }
    }
    // Guards against an empty success: a sweep that ruled nothing out would leave droppedSome at
    // 0, and queries that met nothing would leave keptSome at 0.
    EXPECT_GT(keptSome, 50);
    EXPECT_GT(droppedSome, 50);

    // A path that is not a number leaves the decision to the box round the way.
    const hkVector4 nanPath(NaN, NaN, NaN, 0.0f);
    const hkAabb everything(hkVector4(-1e6f, -1e6f, -1e6f), hkVector4(1e6f, 1e6f, 1e6f));
    // The start box covers only a small cube, so keeping all keys shows that the NaN path, and not
    // the start box, settled the matter.
    const hkAabb corner(hkVector4(-1, -1, -1), hkVector4(0, 0, 0));
    std::vector<hkpShapeKey> all;
    for (hkpShapeKey key = mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh->getNextKey(key))
        all.push_back(key);
    std::vector<hkpShapeKey> kept = all;
    kept.resize(
        hkpKeepChildKeysTouchingSweep(*mesh, everything, corner, nanPath, margin, kept.data(), int(kept.size())));
    EXPECT_EQ(kept, all);
    mesh->removeReference();
}

} // namespace
