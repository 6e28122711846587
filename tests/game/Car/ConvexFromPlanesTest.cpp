#include "game/Car/ConvexFromPlanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Game::ConvexFromPlanes;
using Game::HullPlane;
using Game::HullPolygon;
using Game::PlaneList;
using Game::Vector3;

float convexTestDistance(const HullPlane& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// The cube of half size 1 about the origin, outward normals +x, -x, +y, -y, +z, -z.
PlaneList unitBoxPlanes() {
    return {{1, 0, 0, -1}, {-1, 0, 0, -1}, {0, 1, 0, -1}, {0, -1, 0, -1}, {0, 0, 1, -1}, {0, 0, -1, -1}};
}

TEST(ConvexFromPlanesTest, SixBoxPlanesGiveSixSquaresOnTheirPlanesWithinTheOthers) {
    const PlaneList planes = unitBoxPlanes();
    const Game::PieceFaces faces = ConvexFromPlanes::buildFaces(planes);
    ASSERT_EQ(faces.polygons.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(faces.planeIndices[k], static_cast<int>(k));
        ASSERT_EQ(faces.polygons[k].size(), 4u) << "face " << k;
        for (const Vector3& p : faces.polygons[k]) {
            EXPECT_NEAR(convexTestDistance(planes[k], p), 0.0f, 1e-3f) << "face " << k;
            for (const HullPlane& other : planes)
                EXPECT_LE(convexTestDistance(other, p), 1e-3f) << "face " << k;
            // Every corner of the box is a corner of the face.
            EXPECT_NEAR(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 3.0f, 1e-3f) << "face " << k;
        }
    }
}

struct PlaneListCase {
    const char* name;
    PlaneList planes;
    bool validAsGiven; // validatePlanes before the removal
    std::size_t kept;  // planes left by removeUnusedPlanes
    bool validAfter;   // validatePlanes after it
};

std::vector<PlaneListCase> planeListCases() {
    std::vector<PlaneListCase> cases;
    cases.push_back({"box", unitBoxPlanes(), true, 6, true});
    PlaneList beyond = unitBoxPlanes();
    beyond.push_back({1, 0, 0, -5}); // x = 5, outside the +x face
    cases.push_back({"planeBeyondTheBox", beyond, true, 6, true});
    PlaneList corner = unitBoxPlanes();
    corner.insert(corner.begin() + 2, HullPlane(1, 1, 1, -2)); // cuts the (1, 1, 1) corner, yet has no square
    cases.push_back({"equalNormalComponents", corner, true, 6, true});
    PlaneList zero = unitBoxPlanes();
    zero.push_back({0, 0, 0, -1}); // everything lies on its solid side
    cases.push_back({"zeroNormal", zero, false, 6, true});
    cases.push_back({"threePlanes", {{1, 0, 0, -1}, {0, 1, 0, -1}, {0, 0, 1, -1}}, false, 0, false}); // open
    cases.push_back({"boundsNothing", {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, -1}, {0, -1, 0, -1}}, true, 0, false});
    // Only the start square closes it at -x: its faces reach 5,000 units out.
    PlaneList open = unitBoxPlanes();
    open.erase(open.begin() + 1);
    cases.push_back({"openPiece", open, true, 0, false});
    // Each of two coinciding planes clips the other's face away; the first of them is kept.
    PlaneList repeated = unitBoxPlanes();
    repeated.push_back({0, 1, 0, -1});
    cases.push_back({"repeatedPlane", repeated, true, 6, true});
    PlaneList longer = unitBoxPlanes();
    longer.push_back({0, 0, 2, -2}); // the +z plane with a normal of length 2
    cases.push_back({"repeatedPlaneWithALongerNormal", longer, true, 6, true});
    PlaneList near = unitBoxPlanes();
    near.push_back({0, 1, 1e-5f, -1.0005f}); // within 0.001 of the +y plane all over the box
    cases.push_back({"nearlyTheSamePlane", near, true, 6, true});
    PlaneList nearParallel = unitBoxPlanes();
    nearParallel.insert(nearParallel.begin() + 2, HullPlane(2e-5f, 1, 0, -1.0002f)); // before the +y plane
    cases.push_back({"nearlyParallelPlaneFirst", nearParallel, true, 6, true});
    return cases;
}

class ConvexFromPlanesListTest : public ::testing::TestWithParam<PlaneListCase> {};

TEST_P(ConvexFromPlanesListTest, RemovalKeepsTheBoundingPlanesInOrderAndValidationJudgesTheRest) {
    const PlaneListCase& c = GetParam();
    PlaneList planes = c.planes;
    EXPECT_EQ(ConvexFromPlanes::validatePlanes(planes), c.validAsGiven);
    ConvexFromPlanes::removeUnusedPlanes(planes);
    ASSERT_EQ(planes.size(), c.kept);
    if (c.kept == 6) {
        // The box, or a plane repeating one of its faces in that face's place.
        const PlaneList box = unitBoxPlanes();
        for (std::size_t i = 0; i < 6; ++i) {
            const float length =
                std::sqrt(planes[i].x * planes[i].x + planes[i].y * planes[i].y + planes[i].z * planes[i].z);
            EXPECT_NEAR(planes[i].x / length, box[i].x, 1e-4f) << i;
            EXPECT_NEAR(planes[i].y / length, box[i].y, 1e-4f) << i;
            EXPECT_NEAR(planes[i].z / length, box[i].z, 1e-4f) << i;
            EXPECT_NEAR(planes[i].w / length, box[i].w, 1e-3f) << i;
        }
        // Closed: every corner of the faces lies on the box.
        for (const HullPolygon& face : ConvexFromPlanes::buildFaces(planes).polygons)
            for (const Vector3& p : face)
                EXPECT_NEAR(std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}), 1.0f, 2e-3f);
    }
    EXPECT_EQ(ConvexFromPlanes::validatePlanes(planes), c.validAfter);
}

// Openness is judged on each face's own start square, not by distance from the origin: closed pieces whose corners
// lie far out keep every plane, and an open one of the same size is still emptied.
TEST(ConvexFromPlanesTest, LargePiecesAreJudgedOpenOnlyWhereTheStartSquareBoundsThem) {
    const float r = std::sqrt(0.5f);
    struct LargeCase {
        const char* name;
        PlaneList planes;
        std::size_t kept;
    };
    const LargeCase cases[] = {
        // Reaches 3,000 along z; each face lies within 3,000 of its foot point.
        {"longBox",
         {{1, 0, 0, -1000},
          {-1, 0, 0, -1000},
          {0, 1, 0, -1000},
          {0, -1, 0, -1000},
          {0, 0, 1, -3000},
          {0, 0, -1, -3000}},
         6},
        // Turned 45 degrees about y: planes 1,900 out, corners 2,687 out along x and z.
        {"turnedBox",
         {{r, 0, r, -1900},
          {-r, 0, r, -1900},
          {r, 0, -r, -1900},
          {-r, 0, -r, -1900},
          {0, 1, 0, -1900},
          {0, -1, 0, -1900}},
         6},
        {"openAtMinusX",
         {{1, 0, 0, -1000}, {0, 1, 0, -1000}, {0, -1, 0, -1000}, {0, 0, 1, -1000}, {0, 0, -1, -1000}},
         0},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlaneList planes = c.planes;
        ConvexFromPlanes::removeUnusedPlanes(planes);
        ASSERT_EQ(planes.size(), c.kept);
        for (std::size_t i = 0; i < planes.size(); ++i)
            EXPECT_EQ(planes[i].w, c.planes[i].w) << "in their order";
        // Every corner of a kept piece lies on at least one of its planes and inside all of them.
        for (const HullPolygon& face : ConvexFromPlanes::buildFaces(planes).polygons)
            for (const Vector3& p : face) {
                float highest = -1e9f;
                for (const HullPlane& plane : planes)
                    highest = std::max(highest, convexTestDistance(plane, p));
                EXPECT_NEAR(highest, 0.0f, 0.01f);
            }
    }
}

TEST(ConvexFromPlanesTest, ValidationRefusesNumbersThatAreNotFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const HullPlane bad :
         {HullPlane(0, -1, 0, nan), HullPlane(0, -1, 0, inf), HullPlane(inf, -1, 0, -1), HullPlane(0, nan, 0, -1)}) {
        PlaneList planes = unitBoxPlanes();
        planes[3] = bad;
        EXPECT_FALSE(ConvexFromPlanes::validatePlanes(planes));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvexFromPlanesListTest, ::testing::ValuesIn(planeListCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The square from (-1, -1) to (1, 1) in z = 0, corners counter-clockwise from (-1, -1).
HullPolygon unitSquare() {
    return {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
}

struct ClipCase {
    const char* name;
    HullPolygon polygon;
    HullPlane plane;
    HullPolygon expected;
};

std::vector<ClipCase> clipCases() {
    return {
        {"keepsTheLeftHalf", unitSquare(), {1, 0, 0, 0}, {{-1, -1, 0}, {0, -1, 0}, {0, 1, 0}, {-1, 1, 0}}},
        // The first corner is cut: the crossing that takes its place starts the polygon, which stays.
        {"firstCornerCut", unitSquare(), {-1, 0, 0, 0}, {{0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}}},
        {"lastEdgeCrossing", unitSquare(), {0, 1, 0, 0}, {{-1, -1, 0}, {1, -1, 0}, {1, 0, 0}, {-1, 0, 0}}},
        {"allInside", unitSquare(), {1, 0, 0, -2}, unitSquare()},
        {"allOutside", unitSquare(), {1, 0, 0, 2}, {}},
        // Within 0.001 of the solid side counts as outside.
        {"onThePlane", {{0.0005f, -1, 0}, {0.0005f, 1, 0}, {0.0005f, 0, 1}}, {1, 0, 0, 0}, {}},
        {"onePointInside", {{-1, 0, 0}}, {1, 0, 0, 0}, {{-1, 0, 0}}},
        {"onePointOutside", {{1, 0, 0}}, {1, 0, 0, 0}, {}},
        {"empty", {}, {1, 0, 0, 0}, {}},
    };
}

class ConvexFromPlanesClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ConvexFromPlanesClipTest, KeepsThePartOnTheSolidSide) {
    const ClipCase& c = GetParam();
    HullPolygon polygon = c.polygon;
    ConvexFromPlanes::clipPolygonByPlane(polygon, c.plane);
    ASSERT_EQ(polygon.size(), c.expected.size());
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        EXPECT_NEAR(polygon[i].x, c.expected[i].x, 1e-6f) << i;
        EXPECT_NEAR(polygon[i].y, c.expected[i].y, 1e-6f) << i;
        EXPECT_NEAR(polygon[i].z, c.expected[i].z, 1e-6f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConvexFromPlanesClipTest, ::testing::ValuesIn(clipCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConvexFromPlanesTest, ASquareOfHalfSize5000LiesInItsPlaneAroundTheFootPoint) {
    const HullPlane plane(0.0f, 2.0f, 0.0f, -6.0f); // y = 3, normal not of unit length
    const Vector3 foot = ConvexFromPlanes::footPoint(plane);
    EXPECT_EQ(foot.y, 3.0f);
    const HullPolygon quad = ConvexFromPlanes::makePlaneQuad(foot, plane);
    ASSERT_EQ(quad.size(), 4u);
    for (const Vector3& p : quad) {
        EXPECT_EQ(p.y, 3.0f);
        EXPECT_EQ(std::fabs(p.x), 5000.0f);
        EXPECT_EQ(std::fabs(p.z), 5000.0f);
    }
    const HullPolygon degenerate = ConvexFromPlanes::makePlaneQuad(Vector3(1, 1, 1), HullPlane(1, 1, 1, -3));
    for (const Vector3& p : degenerate) {
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 1.0f);
        EXPECT_EQ(p.z, 1.0f);
    }
    EXPECT_FALSE(ConvexFromPlanes::isValidPolygon({{0, 0, 0}, {1, 0, 0}}));
    EXPECT_FALSE(ConvexFromPlanes::isValidPolygon({{0, 0, 0}, {1, 0, 0}, {0, std::nanf(""), 0}}));
    EXPECT_TRUE(ConvexFromPlanes::isValidPolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}));
}

// Planes tangent to the unit sphere in random directions: each touches the sphere inside all others, so each
// bounds a face, and every face corner lies on its plane and inside the rest.
TEST(ConvexFromPlanesTest, RandomTangentPlanesAllBoundFacesWhoseCornersLieInsideTheRest) {
    std::mt19937 random(1234);
    std::normal_distribution<float> gaussian;
    for (int trial = 0; trial < 20; ++trial) {
        PlaneList planes;
        for (int i = 0; i < 12; ++i) {
            float x = gaussian(random), y = gaussian(random), z = gaussian(random);
            const float length = std::sqrt(x * x + y * y + z * z);
            // A normal not of unit length: the faces must not depend on it.
            const float scale = 0.5f + static_cast<float>(i % 3);
            planes.emplace_back(x / length * scale, y / length * scale, z / length * scale, -scale);
        }
        const Game::PieceFaces faces = ConvexFromPlanes::buildFaces(planes);
        ASSERT_EQ(faces.polygons.size(), planes.size()) << "trial " << trial;
        for (std::size_t k = 0; k < faces.polygons.size(); ++k) {
            const HullPlane& own = planes[static_cast<std::size_t>(faces.planeIndices[k])];
            const float ownLength = std::sqrt(own.x * own.x + own.y * own.y + own.z * own.z);
            for (const Vector3& p : faces.polygons[k]) {
                EXPECT_NEAR(convexTestDistance(own, p) / ownLength, 0.0f, 2e-3f) << "trial " << trial;
                for (const HullPlane& other : planes) {
                    const float length = std::sqrt(other.x * other.x + other.y * other.y + other.z * other.z);
                    EXPECT_LE(convexTestDistance(other, p) / length, 2e-3f) << "trial " << trial;
                }
            }
        }
    }
}

} // namespace
