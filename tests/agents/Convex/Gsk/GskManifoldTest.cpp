// The contact manifold of a convex pair: points kept as features, re-evaluated every step, added and dropped so
// that the set stays wide and deep, and every id given to the contact manager given back exactly once.
#include "agents/Convex/Gsk/hkpGskManifold.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "support/BaseTestContext.h"
#include "support/IslandDouble.h"
#include "support/RecordingContactMgr.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// Used both as the input tolerance and as the four quality distances, so one number decides how
// far apart two surfaces may be and still give a contact point.
constexpr hkReal manifoldTestTolerance = 0.1f;

// The triangle of the floor; it can be told to reject every contact at the welding step.
class ManifoldTestTriangle : public hkpTriangleShape {
public:
    ManifoldTestTriangle(const hkVector4& a, const hkVector4& b, const hkVector4& c)
        : hkpTriangleShape(a, b, c, 0.0f) {}
    // Runs at the welding step. With rejectAll unset it forwards to hkpTriangleShape, so the
    // triangle welds as usual until a test sets the flag.
    int weldContactPoint(hkpVertexId* ids, hkUint8& numIds, hkVector4& position, const hkTransform* own,
                         const hkpConvexShape* other, const hkTransform* otherTransform,
                         hkVector4& normal) const override {
        if (rejectAll)
            return WELD_RESULT_REJECT_CONTACT_POINT;
        return hkpTriangleShape::weldContactPoint(ids, numIds, position, own, other, otherTransform, normal);
    }
    bool rejectAll = false;
};

// Deleter for the std::unique_ptr members that hold reference-counted shapes. It gives up the one
// reference taken at creation instead of calling delete, so a shape still referenced elsewhere
// would live on.
struct ManifoldTestRelease {
    void operator()(hkReferencedObject* object) const { object->removeReference(); }
};

// Builds a contact on the plane z = 0 with its normal pointing up. The distance travels in the
// fourth component of separatingNormal, and the id stays invalid until the contact manager hands
// one out.
hkpProcessCdPoint manifoldTestRecord(hkReal x, hkReal y, hkReal distance) {
    hkpProcessCdPoint record;
    record.contact.position.set(x, y, 0.0f, 0.0f);
    record.contact.separatingNormal.set(0.0f, 0.0f, 1.0f, distance);
    record.contactPointId = HK_INVALID_CONTACT_POINT;
    return record;
}

// Packs the vertex ids the way the manifold reads them: those of A first, those of B directly
// behind, with dimA marking the border. For ({5}, {0, 1, 2}) the ids are 5, 0, 1, 2 with dimA 1
// and dimB 3. Together the two lists must fit the id array of the cache.
hkpGskCache manifoldTestCache(std::initializer_list<int> idsA, std::initializer_list<int> idsB) {
    hkpGskCache cache{};
    int n = 0;
    for (int id : idsA)
        cache.vertexIds[n++] = hkUint16(id);
    for (int id : idsB)
        cache.vertexIds[n++] = hkUint16(id);
    cache.dimA = hkUint8(idsA.size());
    cache.dimB = hkUint8(idsB.size());
    return cache;
}

class GskManifoldTest : public BaseTestContext {
protected:
    void SetUp() override {
        BaseTestContext::SetUp();
        // Every distance equals the tolerance, so the outcome of a test does not depend on which
        // of them the manifold picks.
        quality.distances[0] = quality.distances[1] = quality.distances[2] = quality.distances[3] =
            manifoldTestTolerance;
        input.tolerance = manifoldTestTolerance;
        // The input keeps a pointer to the quality record, which is why both are members of the
        // fixture and live equally long.
        input.collisionQualityInfo = &quality;
        island = new IslandDouble;
        output = std::make_unique<hkpProcessCollisionOutput>(island);
    }
    void TearDown() override {
        // The output was constructed with the island pointer, so it goes before the reference to
        // the island is given up.
        output.reset();
        island->removeReference();
        BaseTestContext::TearDown();
    }

    // Adds a point of the given features through the add operation, as the manifold's only output records.
    int add(hkpGskManifold& manifold, const hkpGskCache& cache, hkpProcessCdPoint record,
            hkpProcessCdPoint* first = nullptr, bool defer = false) {
        // The record is written into the free slot but not committed. The caller commits it after
        // a plain add; after a rejection or a replacement it does not, and the slot can be used
        // again.
        hkpProcessCdPoint* slot = output->getFreeContactPoint();
        *slot = record;
        // One body with no shape and an identity transform stands for both sides, since the add
        // operation is driven by the cache and the record here.
        const hkpCdBody body(nullptr, &hkTransform::getIdentity());
        return hkpGskManifoldAddPoint(manifold, body, body, input, *output, cache, slot,
                                      first ? first : output->contactPoints, &contactMgr, defer);
    }

    hkpCollisionQualityRecord quality{};
    hkpProcessCollisionInput input;
    RecordingContactMgr contactMgr;
    IslandDouble* island = nullptr;
    std::unique_ptr<hkpProcessCollisionOutput> output;
};

// The stream size grows with the points and with the distinct vertex ids, not with the sum of the
// points' dimensions. The three sizes expected here are multiples of 16.
TEST_F(GskManifoldTest, DataSizeFollowsPointsAndVertexIds) {
    hkpGskManifold manifold;
    manifold.init();
    EXPECT_EQ(manifold.getStreamAgentDataSize(), 16);

    // The 4 is the result for a point put into a free place; 0 to 3 would name the place of a
    // replaced point.
    EXPECT_EQ(add(manifold, manifoldTestCache({5}, {0, 1, 2}), manifoldTestRecord(0, 0, 0)), 4);
    output->commitContactPoint();
    EXPECT_EQ(add(manifold, manifoldTestCache({6}, {0, 1}), manifoldTestRecord(1, 0, 0)), 4);
    output->commitContactPoint();
    // Ids 5 and 6 of A are both stored, while the second point's 0 and 1 of B are found among the
    // first one's 0, 1, 2. That makes five ids for two points.
    EXPECT_EQ(manifold.numVertsA, 2);
    EXPECT_EQ(manifold.numVertsB, 3);
    EXPECT_EQ(manifold.getStreamAgentDataSize(), 48);

    hkpGskManifold full;
    full.init();
    // The records in the output must belong to the manifold being filled, so those of the first
    // manifold are cleared.
    output->reset();
    for (int i = 0; i < 4; i++) {
        // The largest case: four edge against edge points with no id in common, 4 x 2 ids of A and
        // 4 x 2 of B, 16 in all.
        add(full, manifoldTestCache({2 * i, 2 * i + 1}, {2 * i, 2 * i + 1}), manifoldTestRecord(hkReal(i), 0, 0));
        output->commitContactPoint();
    }
    EXPECT_EQ(full.numContactPoints, 4);
    EXPECT_EQ(full.getNumVertexIds(), 16);
    EXPECT_EQ(full.getTotalSizeInBytes(), 68);
    EXPECT_EQ(full.getStreamAgentDataSize(), 80);
}

// An offset is the index of a vertex id times 16, the size of one hkVector4, and B's indices
// continue after A's. A new id of A therefore moves all of B's ids, and the offsets that older
// points hold into them must follow.
TEST_F(GskManifoldTest, AddingSharesVertexIdsAndShiftsOffsetsOfB) {
    hkpGskManifold manifold;
    manifold.init();
    add(manifold, manifoldTestCache({7}, {0, 1, 2}), manifoldTestRecord(0, 0, 0));
    output->commitContactPoint();
    add(manifold, manifoldTestCache({9, 7}, {1, 3}), manifoldTestRecord(1, 0, 0));
    output->commitContactPoint();
    // A's ids first (7 kept once, 9 inserted), then B's (0, 1, 2, 3); the older point's B offsets moved up by one.
    const hkpVertexId* ids = manifold.getVertexIds();
    ASSERT_EQ(manifold.numVertsA, 2);
    ASSERT_EQ(manifold.numVertsB, 4);
    EXPECT_EQ(std::vector<int>(ids, ids + 6), (std::vector<int>{7, 9, 0, 1, 2, 3}));
    // The newest point takes place 0 and the one that stood there moves to the end, so places are
    // not in order of age.
    const hkpGskManifold::ContactPoint& newest = manifold.contactPoints[0];
    const hkpGskManifold::ContactPoint& older = manifold.contactPoints[1];
    // Id 9 sits at index 1 (16), 7 at 0, B's 1 at index 3 (48) and B's 3 at index 5 (80). Offsets
    // keep the order of the point's own feature, so 9 still comes before 7.
    EXPECT_EQ(std::vector<int>(newest.vertexOffsets, newest.vertexOffsets + 4), (std::vector<int>{16, 0, 48, 80}));
    EXPECT_EQ(std::vector<int>(older.vertexOffsets, older.vertexOffsets + 4), (std::vector<int>{0, 32, 48, 64}));

    // The only point of a manifold leaves no ids behind.
    hkpGskManifoldRemovePoint(manifold, 0);
    // Index 0 is right again, because removal fills the hole with the last point. Two points are
    // taken out by removing the first one twice.
    hkpGskManifoldRemovePoint(manifold, 0);
    EXPECT_EQ(manifold.numContactPoints, 0);
    EXPECT_EQ(manifold.numVertsA, 0);
    EXPECT_EQ(manifold.numVertsB, 0);
}

// Four stored points at the corners of a square; the fifth decides.
struct DropCase {
    const char* name;
    hkReal x, y, distance;
    // 4: the new point is dropped; -1: one of the old points.
    int expected;
};

// GoogleTest finds this overload by argument lookup and prints the case name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const DropCase& c, std::ostream* os) {
    *os << c.name;
}

class GskManifoldDropTest : public GskManifoldTest, public ::testing::WithParamInterface<DropCase> {};

// Places 0 to 3 are the stored points and place 4 is the candidate. The usual fourth point (0.5,
// 0.5) lies inside the others, which makes it the natural one to give up when a wider point
// arrives.
TEST_P(GskManifoldDropTest, ChoosesThePointToDrop) {
    const DropCase& c = GetParam();
    hkpProcessCdPoint records[5] = {manifoldTestRecord(0, 0, 0), manifoldTestRecord(1, 0, 0),
                                    manifoldTestRecord(0, 1, 0), manifoldTestRecord(0.5f, 0.5f, 0),
                                    manifoldTestRecord(c.x, c.y, c.distance)};
    // When the new point should lose, the stored four must span the whole square. With (0.5, 0.5)
    // kept, two inner points would compete and the answer would say little about refusal.
    if (c.expected == 4) {
        // The inner point of the case is a corner of the square here.
        records[3] = manifoldTestRecord(1, 1, 0);
    }
    const hkContactPoint* points[5] = {&records[0].contact, &records[1].contact, &records[2].contact,
                                       &records[3].contact, &records[4].contact};
    const int dropped = hkpGskManifoldChoosePointToDrop(points);
    // The markedly deeper point must get in, but which stored point makes way is left open, so the
    // range 0 to 3 is accepted.
    if (c.expected < 0) {
        EXPECT_GE(dropped, 0);
        EXPECT_LT(dropped, 4);
    } else {
        EXPECT_EQ(dropped, c.expected);
    }
}

// The same inner position (0.5, 0.4) appears at three depths: 0.01 deeper is not enough to push
// out a corner, 0.5 deeper is. The case names become part of the test names, so they may hold
// letters and digits but no spaces.
INSTANTIATE_TEST_SUITE_P(Cases, GskManifoldDropTest,
                         ::testing::Values(DropCase{"InsideTheSquare", 0.5f, 0.4f, 0.0f, 4},
                                           DropCase{"InsideButSlightlyDeeper", 0.5f, 0.4f, -0.01f, 4},
                                           DropCase{"InsideAndMarkedlyDeeper", 0.5f, 0.4f, -0.5f, -1},
                                           // Widening the set replaces the point inside it.
                                           DropCase{"WidensTheSet", 1.0f, 1.0f, 0.0f, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GskManifoldTest, AFullManifoldReplacesOrRefusesThroughTheContactManager) {
    hkpGskManifold manifold;
    manifold.init();
    const hkReal corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 0.5f}};
    // Four points fill the manifold without a choice being made, so the positions passed here do
    // not matter yet. Each point has its own id of A, and the three ids of B are shared.
    for (int i = 0; i < 4; i++) {
        add(manifold, manifoldTestCache({i}, {10, 11, 12}),
            manifoldTestRecord(corners[3 - i][0], corners[3 - i][1], 0));
        output->commitContactPoint();
    }
    // Point i of the manifold holds the record written last for it; the output lists them in point order.
    for (int i = 0; i < 4; i++)
        output->contactPoints[i] = manifoldTestRecord(corners[i][0], corners[i][1], 0);
    // Place 3 counts as the inner point because its record was just set to (0.5, 0.5), whichever
    // vertex ids it holds. The choice is made from the records, paired with the points by index.
    const hkContactPointId innerId = manifold.contactPoints[3].contactPointId;

    // Inside the square: dropped without a word to the manager.
    const size_t callsBefore = contactMgr.calls.size();
    EXPECT_EQ(add(manifold, manifoldTestCache({8}, {10, 11, 12}), manifoldTestRecord(0.4f, 0.3f, 0)),
              HK_GSK_MANIFOLD_POINT_REJECTED);
    // The refusal is decided before the manager is asked, so no id is taken and handed back for a
    // point that never enters.
    EXPECT_EQ(contactMgr.calls.size(), callsBefore);

    // Widening the set: the inner point's id goes back, the new point takes its record.
    EXPECT_EQ(add(manifold, manifoldTestCache({8}, {10, 11, 12}), manifoldTestRecord(1, 1, 0)), 3);
    // The removal comes before the add, so a manager that is full can serve the replacement with
    // the id it has just got back.
    EXPECT_EQ(contactMgr.calls.back().kind, RecordingContactMgr::ADD_POINT);
    EXPECT_EQ(contactMgr.calls[contactMgr.calls.size() - 2].kind, RecordingContactMgr::REMOVE_POINT);
    EXPECT_EQ(contactMgr.calls[contactMgr.calls.size() - 2].value, innerId);
    EXPECT_EQ(manifold.numContactPoints, 4);
    // Record and point part ways here: the new record goes into output slot 3, where the dropped
    // point's was, while the new point itself stands in place 0 of the manifold.
    EXPECT_EQ(output->contactPoints[3].contactPointId, manifold.contactPoints[0].contactPointId);
    // The dropped point's id of A leaves and 8 comes in, so A still has four ids. B's three are
    // shared by the points and stay.
    EXPECT_EQ(manifold.getNumVertexIds(), 4 + 3);

    // A manager that refuses the replacement leaves three points and one record fewer to report.
    contactMgr.capacity = contactMgr.numPoints - 1;
    // Record 3 is made the inner one again, so that the far point at (2, 2) has something to
    // replace.
    output->contactPoints[3] = manifoldTestRecord(0.5f, 0.5f, 0);
    EXPECT_EQ(add(manifold, manifoldTestCache({9}, {10, 11, 12}), manifoldTestRecord(2, 2, 0)),
              HK_GSK_MANIFOLD_POINT_REPLACE_FAILED);
    EXPECT_EQ(manifold.numContactPoints, 3);
    // Neither the dropped point's id nor the 9 of the refused point remains: three points, three
    // ids of A.
    EXPECT_EQ(manifold.numVertsA, 3);
    EXPECT_EQ(manifold.numVertsB, 3);
}

// Vertices of one evaluation; the refresh input holds them in its first slots.
struct EvalCase {
    const char* name;
    hkUint8 dimA, dimB;
    // A's dimA vertices come first, B's dimB directly behind, and the rest is padding that the
    // evaluation has no offset to.
    hkVector4 v[4];
    // The largest distance at which a point still counts. The limit itself is included: a distance
    // of 3 passes with limit 3 and fails with 2.99.
    hkReal limit;
    bool valid;
    // Expected separation when valid.
    hkVector4 separation;
};

void PrintTo(const EvalCase& c, std::ostream* os) {
    *os << c.name;
}

class GskManifoldEvalTest : public ::testing::TestWithParam<EvalCase> {};

// The evaluation measures a stored feature pair again at its new vertex positions and reports 0
// while the pair can still carry a contact. Invalid cases are checked for that result alone, since
// the separation is then of no use.
TEST_P(GskManifoldEvalTest, EvaluatesTheStoredFeatures) {
    const EvalCase& c = GetParam();
    hkpGskManifoldRefreshInput in{};
    for (int i = 0; i < 4; i++)
        in.vertices[i] = c.v[i];
    in.separatingNormal.set(0, 0, 1, 0);
    // The evaluation compares squared lengths, so the limit goes in squared: 3 becomes 9.
    in.radiusSumSquared = c.limit * c.limit;
    // Offsets 0, 16, 32 and 48 are the byte positions of the four slots of in.vertices, the same
    // form that the manifold stores.
    hkpGskManifold::ContactPoint point{c.dimA, c.dimB, 0, {0, 16, 32, 48}};
    hkpGskManifoldPointEval eval;
    const int invalid = hkpGskManifoldEvaluatePoint(point, in, eval);
    EXPECT_EQ(invalid == 0, c.valid);
    if (c.valid && invalid == 0) {
        for (int k = 0; k < 3; k++)
            EXPECT_FLOAT_EQ(eval.separation(k), c.separation(k)) << k;
        // Mainly for the zero-length edges, where dividing by the edge's length would leave NaN in
        // the point or the normal.
        EXPECT_TRUE(eval.point.isOk3());
        EXPECT_TRUE(eval.normal.isOk3());
    }
}

const hkVector4 evalZero(0, 0, 0, 0);
// The separation runs from B to A: A at (0, 0, 1) against B at (0.5, 0, 0) gives (-0.5, 0, 1). For
// a triangle it is taken to the triangle's first vertex, not to the nearest place on its face, so
// a point at (0.2, 0.2, 1) over a triangle starting at the origin gives (0.2, 0.2, 1). A point
// that leaves the span of its edge or triangle is invalid, and so are parallel edges, which have
// no single closest pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, GskManifoldEvalTest,
    ::testing::Values(EvalCase{"PointOntoEdgeEnd",
                               1,
                               2,
                               {hkVector4(0, 0, 1), hkVector4(0, 0, 0), hkVector4(2, 0, 0), evalZero},
                               10,
                               true,
                               hkVector4(0, 0, 1)},
                      EvalCase{"PointBeyondEdgeEnd",
                               1,
                               2,
                               {hkVector4(-0.1f, 0, 1), hkVector4(0, 0, 0), hkVector4(2, 0, 0), evalZero},
                               10,
                               false,
                               evalZero},
                      EvalCase{"EdgeEndOntoPoint",
                               2,
                               1,
                               {hkVector4(2, 0, 1), hkVector4(0, 0, 1), hkVector4(0, 0, 0), evalZero},
                               10,
                               true,
                               hkVector4(0, 0, 1)},
                      EvalCase{"CrossingEdges",
                               2,
                               2,
                               {hkVector4(-1, 0, 1), hkVector4(1, 0, 1), hkVector4(0, -1, 0), hkVector4(0, 1, 0)},
                               10,
                               true,
                               hkVector4(0, 0, 1)},
                      EvalCase{"ParallelEdges",
                               2,
                               2,
                               {hkVector4(-1, 0, 1), hkVector4(1, 0, 1), hkVector4(-1, 0, 0), hkVector4(1, 0, 0)},
                               10,
                               false,
                               evalZero},
                      EvalCase{"PointPointAtTheLimit",
                               1,
                               1,
                               {hkVector4(0, 0, 3), hkVector4(0, 0, 0), evalZero, evalZero},
                               3,
                               true,
                               hkVector4(0, 0, 3)},
                      EvalCase{"PointPointBeyondTheLimit",
                               1,
                               1,
                               {hkVector4(0, 0, 3), hkVector4(0, 0, 0), evalZero, evalZero},
                               2.99f,
                               false,
                               evalZero},
                      // An edge of zero length is measured as its one point.
                      EvalCase{"PointAgainstZeroLengthEdge",
                               1,
                               2,
                               {hkVector4(0.5f, 0, 1), hkVector4(0, 0, 0), hkVector4(0, 0, 0), evalZero},
                               10,
                               true,
                               hkVector4(0.5f, 0, 1)},
                      EvalCase{"ZeroLengthEdgeAgainstPoint",
                               2,
                               1,
                               {hkVector4(0, 0, 1), hkVector4(0, 0, 1), hkVector4(0.5f, 0, 0), evalZero},
                               10,
                               true,
                               hkVector4(-0.5f, 0, 1)},
                      EvalCase{"ZeroLengthEdgeBeyondTheLimit",
                               1,
                               2,
                               {hkVector4(0, 0, 3), hkVector4(0, 0, 0), hkVector4(0, 0, 0), evalZero},
                               2,
                               false,
                               evalZero},
                      EvalCase{"PointOverTriangle",
                               1,
                               3,
                               {hkVector4(0.2f, 0.2f, 1), hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0)},
                               10,
                               true,
                               hkVector4(0.2f, 0.2f, 1)},
                      EvalCase{"PointBesideTriangle",
                               1,
                               3,
                               {hkVector4(0.8f, 0.8f, 1), hkVector4(0, 0, 0), hkVector4(1, 0, 0), hkVector4(0, 1, 0)},
                               10,
                               false,
                               evalZero},
                      EvalCase{"TriangleOverPoint",
                               3,
                               1,
                               {hkVector4(0, 0, 1), hkVector4(1, 0, 1), hkVector4(0, 1, 1), hkVector4(0.2f, 0.2f, 0)},
                               10,
                               true,
                               hkVector4(-0.2f, -0.2f, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

// A convex-vertices box over two floor triangles that leave a gap under its middle, stepped by hand through the
// manifold's own process, as an agent would.
class GskManifoldSteppedTest : public GskManifoldTest {
protected:
    // Half the box's size along each axis, so its corners lie at x = ±1, y = ±0.5 and z = ±0.25.
    static constexpr hkReal hx = 1.0f, hy = 0.5f, hz = 0.25f;

    void SetUp() override {
        GskManifoldTest::SetUp();
        // The three low bits of i choose the signs of x, y and z. Corner 5, for example, is (hx,
        // -hy, hz).
        std::vector<hkVector4> corners;
        for (int i = 0; i < 8; i++)
            corners.emplace_back(i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz);
        // The stride is the size of a whole hkVector4, so the reader steps over the fourth
        // component of each corner.
        const hkpConvexVerticesShape::StridedVertices vertices{reinterpret_cast<const hkReal*>(corners.data()), 8,
                                                               int(sizeof(hkVector4))};
        box.reset(new hkpConvexVerticesShape(vertices, hkArray<hkVector4>(), 0.0f));
        // The left triangle ends at x = -0.2 and the right one begins at x = 0.2, and the box
        // corners at x = ±1 lie well inside them. The vertices run in opposite y order so that
        // both normals point up.
        floor[0].reset(new ManifoldTestTriangle(hkVector4(-0.2f, -4, 0), hkVector4(-0.2f, 4, 0), hkVector4(-4, 0, 0)));
        floor[1].reset(new ManifoldTestTriangle(hkVector4(0.2f, 4, 0), hkVector4(0.2f, -4, 0), hkVector4(4, 0, 0)));
        floorTransform.setIdentity();
        // The pose comes before the caches, because each cache starts from the box's position
        // relative to its triangle.
        setPose(0, 0);
        for (int t = 0; t < 2; t++) {
            manifolds[t].init();
            hkTransform aTb;
            // The inverse of the box's transform times the floor's takes floor coordinates into
            // box coordinates. step() must build it the same way, since it goes on with these
            // caches.
            aTb.setMulInverseMul(boxTransform, floorTransform);
            caches[t].initForTriangle(box.get(), floor[t].get(), aTb);
        }
    }

    void TearDown() override {
        // From the thread memory, so they go before it does.
        box.reset();
        floor[0].reset();
        floor[1].reset();
        GskManifoldTest::TearDown();
    }

    // The box tilted by (wx, wy) radians about x and y, its lowest corner 0.01 above the floor.
    void setPose(hkReal wx, hkReal wy) {
        hkVector4 axis(wx, wy, 0);
        const hkReal angle = axis.length3();
        // A zero axis cannot be normalised, so the flat pose takes the identity instead.
        if (angle > 0) {
            axis.normalize3();
            boxTransform.getRotation().setAxisAngle(axis, angle);
        } else {
            boxTransform.setIdentity();
        }
        // The heights below are measured with the rotation alone; a translation left from the
        // previous pose would end up in lowest.
        boxTransform.getTranslation().setZero4();
        hkReal lowest = 1e9f;
        for (int i = 0; i < 8; i++) {
            hkVector4 corner(i & 1 ? hx : -hx, i & 2 ? hy : -hy, i & 4 ? hz : -hz), world;
            world.setTransformedPos(boxTransform, corner);
            lowest = std::min(lowest, world(2));
        }
        // Puts the lowest corner at exactly z = 0.01. For the flat box lowest is -0.25, so the
        // centre goes to 0.26.
        boxTransform.getTranslation().set(0, 0, 0.01f - lowest);
    }
    // Lowers the corner (sx hx, sy hy) below the others by tilting.
    void tiltToward(int sx, int sy, hkReal e) { setPose(-sy * e, sx * e); }

    // Counts what the manager was told beside what the manifolds show. In tests without deferred
    // points the two must agree, or an id was taken or given back without need.
    struct StepResult {
        int adds = 0;
        int removes = 0;
        std::set<int> newIds;
        std::set<int> goneIds;
    };

    // One step of both pairs; checks every reported point against the box and the floor.
    StepResult step() {
        std::set<int> before = ids();
        const size_t firstCall = contactMgr.calls.size();
        output->reset();
        output->potentialContacts = potential;
        for (int t = 0; t < 2; t++) {
            // Collidables, as in a world: the manifold reads the pair's allowed penetration from them.
            hkpCollidable bodyA(box.get(), &boxTransform);
            hkpCollidable bodyB(floor[t].get(), &floorTransform);
            bodyA.allowedPenetrationDepth = bodyB.allowedPenetrationDepth = 0.05f;
            hkpAgent3Input in;
            in.bodyA = &bodyA;
            in.bodyB = &bodyB;
            in.overrideBodyA = nullptr;
            in.input = &input;
            in.contactMgr = &contactMgr;
            in.aTb.setMulInverseMul(boxTransform, floorTransform);
            hkVector4 normal;
            hkUint8 flags = 0;
            // The entry is passed only when potential contacts are collected; its address is how a
            // held-back point names its pair.
            hkpAgentEntry* entry = potential ? &entries[t] : nullptr;
            hkpGskManifoldProcess(in, entry, nullptr, flags, caches[t], manifolds[t], normal, *output);
        }
        StepResult r;
        for (size_t c = firstCall; c < contactMgr.calls.size(); c++) {
            r.adds += contactMgr.calls[c].kind == RecordingContactMgr::ADD_POINT;
            r.removes += contactMgr.calls[c].kind == RecordingContactMgr::REMOVE_POINT;
        }
        const std::set<int> after = ids();
        for (int id : after)
            if (!before.count(id))
                r.newIds.insert(id);
        for (int id : before)
            if (!after.count(id))
                r.goneIds.insert(id);
        expectPointsOnTheBoxAboveTheFloor();
        return r;
    }

    // A deferred point shows up here with HK_INVALID_CONTACT_POINT, and several of them would
    // collapse into one element. For counting points use numPoints().
    std::set<int> ids() const {
        std::set<int> s;
        for (const hkpGskManifold& m : manifolds)
            for (int p = 0; p < m.numContactPoints; p++)
                s.insert(m.contactPoints[p].contactPointId);
        return s;
    }
    int numPoints() const { return manifolds[0].numContactPoints + manifolds[1].numContactPoints; }

    // Each reported point's A side lies on the box's bottom face; a point of a box vertex over a floor triangle
    // lies on the floor, with the floor's normal, at the vertex's height above the floor.
    void expectPointsOnTheBoxAboveTheFloor() {
        EXPECT_EQ(output->getNumContactPoints(), numPoints());
        std::map<int, const hkpProcessCdPoint*> byId;
        for (int i = 0; i < output->getNumContactPoints(); i++) {
            const hkpProcessCdPoint& record = output->contactPoints[i];
            // Records and manifold points need not stand in the same order, so they are matched by
            // contact id.
            byId[hkContactPointId(record.contactPointId)] = &record;
            const hkContactPoint& c = record.contact;
            hkVector4 onBox = c.getPosition(), local;
            // The reported position lies on B. Going along the normal by the distance leads to the
            // matching place on A, which is then judged in the box's own space.
            onBox.addMul4(c.getDistance(), c.getNormal());
            local.setTransformedInversePos(boxTransform, onBox);
            EXPECT_NEAR(local(2), -hz, 1e-5f);
            EXPECT_LE(std::fabs(local(0)), hx + 1e-5f);
            EXPECT_LE(std::fabs(local(1)), hy + 1e-5f);
        }
        for (const hkpGskManifold& m : manifolds) {
            for (int p = 0; p < m.numContactPoints; p++) {
                const hkpGskManifold::ContactPoint& point = m.contactPoints[p];
                // A failed ASSERT leaves this helper only; the step that called it goes on.
                ASSERT_TRUE(byId.count(point.contactPointId));
                // Edge contacts have no single box vertex to compare with, so the exact height
                // check is kept for a vertex against a face.
                if (point.dimA != 1 || point.dimB != 3)
                    continue;
                numVertexPoints++;
                const hkContactPoint& c = byId[point.contactPointId]->contact;
                hkVector4 vertex, world;
                // Dividing the offset by 16 turns it back into an index into the stored vertex
                // ids.
                box->convertVertexIdsToVertices(&m.getVertexIds()[point.vertexOffsets[0] / 16], 1, &vertex);
                world.setTransformedPos(boxTransform, vertex);
                EXPECT_NEAR(c.getDistance(), world(2), 1e-5f);
                EXPECT_NEAR(c.getPosition()(2), 0.0f, 1e-5f);
                EXPECT_NEAR(c.getNormal()(2), 1.0f, 1e-5f);
            }
        }
    }

    // Counts how often the vertex against face check ran, so a test can prove that it was not
    // skipped throughout.
    int numVertexPoints = 0;
    // Set: the step collects potential contacts, as inside a container's track.
    hkpPotentialContacts* potential = nullptr;
    // Stand for the agents of the two pairs. A test compares their addresses.
    hkpAgentEntry entries[2] = {};
    std::unique_ptr<hkpConvexVerticesShape, ManifoldTestRelease> box;
    std::unique_ptr<ManifoldTestTriangle, ManifoldTestRelease> floor[2];
    hkTransform boxTransform;
    hkTransform floorTransform;
    // Holds the last closest features of each pair. It is set by initForTriangle and must be set
    // again when the triangle is replaced.
    hkpGskCache caches[2];
    hkpGskManifold manifolds[2];
};

TEST_F(GskManifoldSteppedTest, ABoxRestingOnTwoTrianglesKeepsItsPointsAndTheirIds) {
    const int corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    // Each small tilt makes another corner the closest one, so the manifolds learn the corners one
    // after the other. The other corners stay within the tolerance, hence no removals.
    for (int k = 0; k < 4; k++) {
        tiltToward(corners[k][0], corners[k][1], 0.004f);
        const StepResult r = step();
        EXPECT_EQ(r.adds, int(r.newIds.size())) << k;
        EXPECT_EQ(r.removes, 0) << k;
    }
    // Each triangle holds the box's two corners over it: the box lies on its face.
    EXPECT_EQ(manifolds[0].numContactPoints, 2);
    EXPECT_EQ(manifolds[1].numContactPoints, 2);

    const std::set<int> resting = ids();
    const size_t calls = contactMgr.calls.size();
    // The pose no longer changes, so the stored points must be evaluated again and kept: a hundred
    // steps without one call to the manager.
    for (int s = 0; s < 100; s++)
        step();
    EXPECT_EQ(ids(), resting);
    EXPECT_EQ(contactMgr.calls.size(), calls);

    // Tilting lifts one end out of range and back: points go, and come back one add each.
    int adds = 0, removes = 0;
    // Corners 0 and 3 are diagonal opposites. At 0.05 the end of the box away from the lowered
    // corner rises beyond the tolerance, so going back and forth makes points leave and return.
    for (int k : {0, 3, 0, 3}) {
        tiltToward(corners[k][0], corners[k][1], 0.05f);
        const StepResult r = step();
        EXPECT_EQ(r.adds, int(r.newIds.size())) << k;
        EXPECT_EQ(r.removes, int(r.goneIds.size())) << k;
        adds += r.adds;
        removes += r.removes;
    }
    // Without these two checks the comparisons above would also hold if nothing had ever been
    // added or removed.
    EXPECT_GT(adds, 0);
    EXPECT_GT(removes, 0);
    // After all the coming and going the manager holds as many ids as there are points: none lost,
    // none given back twice.
    EXPECT_EQ(contactMgr.numPoints, numPoints());
    EXPECT_GT(numVertexPoints, 0);
}

TEST_F(GskManifoldSteppedTest, AWeldRejectionRemovesEveryPoint) {
    const int corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (auto& c : corners) {
        tiltToward(c[0], c[1], 0.004f);
        step();
    }
    // More than one point is needed to show that a rejection clears several in the same step.
    ASSERT_GT(manifolds[1].numContactPoints, 1);
    const int before = contactMgr.numPoints;
    const int onRight = manifolds[1].numContactPoints;
    floor[1]->rejectAll = true;
    step();
    EXPECT_EQ(manifolds[1].numContactPoints, 0);
    EXPECT_EQ(manifolds[1].getNumVertexIds(), 0);
    // The left triangle still welds as usual, so exactly the right one's ids go back to the
    // manager.
    EXPECT_EQ(contactMgr.numPoints, before - onRight);
}

TEST_F(GskManifoldSteppedTest, DeferredPointsOffATriangleFaceBecomePotentialContacts) {
    input.deferNonFaceContacts = 1;
    hkpPotentialContacts potentialContacts;
    // Points at a local object, so it is cleared again at the end of the test.
    potential = &potentialContacts;
    // Left: the box's corners over the face get their ids at once. Right: the triangle falls away from the gap, so
    // the box lies across its plane, not on its face; the lowest place is the box over the triangle's upper edge,
    // which is held back.
    floor[1].reset(new ManifoldTestTriangle(hkVector4(0.2f, 4, 0), hkVector4(0.2f, -4, 0), hkVector4(4, 0, -0.4f)));
    hkTransform aTb;
    aTb.setMulInverseMul(boxTransform, floorTransform);
    // The cache was set up for the triangle that has just been replaced, so it starts afresh with
    // the new one.
    caches[1].initForTriangle(box.get(), floor[1].get(), aTb);
    tiltToward(-1, -1, 0.004f);
    step();
    ASSERT_EQ(manifolds[0].numContactPoints, 2);
    EXPECT_EQ(manifolds[0].contactPoints[0].dimB, 3);
    EXPECT_NE(manifolds[0].contactPoints[0].contactPointId, HK_INVALID_CONTACT_POINT);
    ASSERT_EQ(manifolds[1].numContactPoints, 1);
    // The point lies on the triangle's edge, not its face, and that is what gets it deferred.
    EXPECT_NE(manifolds[1].contactPoints[0].dimB, 3);
    EXPECT_EQ(manifolds[1].contactPoints[0].contactPointId, HK_INVALID_CONTACT_POINT);
    ASSERT_EQ(potentialContacts.getNumPotentialContacts(), 1);
    EXPECT_EQ(potentialContacts.potentialContacts[0].agentEntry, &entries[1]);
    // A held-back point takes a reservation in place of an id, so the adds counted next belong to
    // the left triangle alone.
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::RESERVE), 1);
    EXPECT_EQ(contactMgr.count(RecordingContactMgr::ADD_POINT), manifolds[0].numContactPoints);
    EXPECT_EQ(potentialContacts.getNumRepresentativeContacts(), 2);

    // A refused reservation leaves the manifold without the point and the output without its record.
    hkpGskManifoldRemoveAllPoints(manifolds[1], &contactMgr, *island);
    contactMgr.refuseReservations = true;
    // Clears the entry of the previous step, so that the zero expected below speaks for the
    // refused step.
    potentialContacts.reset();
    step();
    EXPECT_EQ(manifolds[1].numContactPoints, 0);
    EXPECT_EQ(potentialContacts.getNumPotentialContacts(), 0);
    EXPECT_EQ(output->getNumContactPoints(), manifolds[0].numContactPoints);
    potential = nullptr;
}

// Random adds (with replacement once full) and removals against a model of each point's features: every offset
// still reads its feature's id, every stored id is used, and the contact manager holds one id per point.
TEST_F(GskManifoldTest, RandomAddsAndRemovalsKeepEveryOffsetAndIdTrue) {
    // The fixed seed makes a failing run and op, which the messages print, come up again in the
    // same build.
    std::mt19937 random(99);
    struct ModelPoint {
        std::vector<int> a, b;
    };
    for (int run = 0; run < 200; run++) {
        hkpGskManifold manifold;
        manifold.init();
        // The manifold of the previous run is dropped without giving its ids back, so the
        // manager's count starts again with the new one.
        contactMgr.numPoints = 0;
        std::vector<ModelPoint> model;
        for (int op = 0; op < 40; op++) {
            output->reset();
            // Replacement reads the stored points' positions from the output by index, so one
            // record per point is laid out in manifold order. Fresh random positions make the
            // dropped place vary.
            for (size_t i = 0; i < model.size(); i++) {
                *output->getFreeContactPoint() =
                    manifoldTestRecord(hkReal(random() % 100) / 10, hkReal(random() % 100) / 10, 0);
                output->contactPoints[i].contactPointId = manifold.contactPoints[i].contactPointId;
                output->commitContactPoint();
            }
            // An empty model must add, which also keeps the modulo in the removal branch from
            // dividing by zero. Otherwise two of three operations add, so the manifold is often
            // full.
            if (model.empty() || random() % 3) {
                ModelPoint p;
                const int dimA = 1 + random() % 3;
                // A point has four offsets for both sides together. With dimA = 3 this leaves dimB
                // = 1, with dimA = 1 it allows 1 to 3.
                const int dimB = 1 + random() % (4 - dimA);
                // Sets keep the ids within one feature distinct. Six possible values for up to
                // four points make shared ids frequent, which is the case worth testing.
                std::set<int> sa, sb;
                while (int(sa.size()) < dimA)
                    sa.insert(random() % 6);
                while (int(sb.size()) < dimB)
                    sb.insert(random() % 6);
                p.a.assign(sa.begin(), sa.end());
                p.b.assign(sb.begin(), sb.end());
                hkpGskCache cache{};
                int n = 0;
                for (int id : p.a)
                    cache.vertexIds[n++] = hkUint16(id);
                for (int id : p.b)
                    cache.vertexIds[n++] = hkUint16(id);
                cache.dimA = hkUint8(dimA);
                cache.dimB = hkUint8(dimB);
                // The new point lies up to 0.9 deep while the stored records lie at 0, so that
                // depth as well as position can win it a place.
                const int result = add(manifold, cache,
                                       manifoldTestRecord(hkReal(random() % 100) / 10, hkReal(random() % 100) / 10,
                                                          -hkReal(random() % 10) / 10));
                if (result == HK_GSK_MANIFOLD_POINT_ADDED) {
                    if (model.empty())
                        model.push_back(p);
                    else {
                        // Mirrors the manifold: the newest point goes to place 0 and its former
                        // holder to the end.
                        model.push_back(model[0]);
                        model[0] = p;
                    }
                } else if (result >= 0 && result < 4) {
                    // After a replacement the point from place 0 moves into the freed place. If
                    // place 0 itself was freed, the new point simply takes it.
                    if (result != 0)
                        model[result] = model[0];
                    model[0] = p;
                } else if (result == HK_GSK_MANIFOLD_POINT_REPLACE_FAILED) {
                    ADD_FAILURE() << "a manager without a limit refused a replacement";
                } else {
                    ASSERT_EQ(result, HK_GSK_MANIFOLD_POINT_REJECTED);
                }
            } else {
                const int i = random() % model.size();
                // The id must be read and given back before the point is removed, since the
                // removal puts another point into place i.
                contactMgr.removeContactPoint(manifold.contactPoints[i].contactPointId, *island);
                hkpGskManifoldRemovePoint(manifold, i);
                // The last point fills the hole, as in the manifold. If i is the last place, the
                // copy changes nothing and the pop does the work.
                model[i] = model.back();
                model.pop_back();
            }
            // An ASSERT, because the loops below use the model's size to index the manifold's
            // points.
            ASSERT_EQ(int(manifold.numContactPoints), int(model.size())) << run << " " << op;
            EXPECT_EQ(contactMgr.numPoints, int(model.size())) << run << " " << op;
            const hkpVertexId* ids = manifold.getVertexIds();
            std::set<int> usedA, usedB;
            for (size_t i = 0; i < model.size(); i++) {
                const auto& point = manifold.contactPoints[i];
                ASSERT_EQ(point.dimA, model[i].a.size());
                ASSERT_EQ(point.dimB, model[i].b.size());
                for (int k = 0; k < point.dimA; k++) {
                    const int index = point.vertexOffsets[k] / 16;
                    // A's offsets must stay below numVertsA and B's at or above it. One not moved
                    // along after an insertion or removal would cross the border or read another
                    // feature's id.
                    ASSERT_LT(index, manifold.numVertsA) << run << " " << op;
                    EXPECT_EQ(ids[index], model[i].a[k]) << run << " " << op;
                    usedA.insert(ids[index]);
                }
                for (int k = 0; k < point.dimB; k++) {
                    const int index = point.vertexOffsets[point.dimA + k] / 16;
                    ASSERT_GE(index, manifold.numVertsA) << run << " " << op;
                    ASSERT_LT(index, manifold.getNumVertexIds()) << run << " " << op;
                    EXPECT_EQ(ids[index], model[i].b[k]) << run << " " << op;
                    usedB.insert(ids[index]);
                }
            }
            // The points use exactly as many distinct ids as are stored, which rules out both a
            // leftover id of a removed point and an id stored twice.
            EXPECT_EQ(int(usedA.size()), int(manifold.numVertsA)) << run << " " << op;
            EXPECT_EQ(int(usedB.size()), int(manifold.numVertsB)) << run << " " << op;
            // The EXPECTs do not stop the loop, and a broken manifold would fail in every later
            // operation too, so the first bad one ends the test.
            if (HasFailure())
                return;
        }
    }
}
} // namespace
