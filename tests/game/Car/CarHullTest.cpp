#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Car/ConvexFromPlanes.h"
#include "game/Scene/RefusedContentReport.h"
#include "support/Headless.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Game::Car;
using Game::PlaneList;
using Game::Vector3;

// The six planes of the box of half size 1, the +x plane's px given as text (the attribute left out for null).
std::string hullBoxPiece(const char* plusXPoint) {
    std::string plusX = R"(<Plane nx="1" ny="0" nz="0" py="0" pz="0")";
    if (plusXPoint)
        plusX += std::string(" px=\"") + plusXPoint + "\"";
    return "<Convex>" + plusX + R"(/>
        <Plane nx="-1" ny="0" nz="0" px="-1" py="0" pz="0"/>
        <Plane nx="0" ny="1" nz="0" px="0" py="1" pz="0"/>
        <Plane nx="0" ny="-1" nz="0" px="0" py="-1" pz="0"/>
        <Plane nx="0" ny="0" nz="1" px="0" py="0" pz="1"/>
        <Plane nx="0" ny="0" nz="-1" px="0" py="0" pz="-1"/></Convex>)";
}

class CarHullTest : public ::testing::Test {
protected:
    // The pieces read from a hull file of this text.
    std::vector<PlaneList> load(const std::string& text) {
        const std::string file = folder.path() + "/hull.xml";
        testing_support::writeFile(file, text);
        car->bodyConvexes = file;
        car->loadCollisionHull();
        return car->hullPieces;
    }

    CarHullTest() {
        testing_support::useHeadlessDrivers();
        car = new Car();
    }
    ~CarHullTest() override { Game::releaseReference(car); }

    testing_support::TemporaryFolder folder;
    Car* car = nullptr;
};

// A plane whose number text is not plain decimal is skipped; the rest of its piece stays.
TEST_F(CarHullTest, ANumberTextOtherThanPlainDecimalSkipsItsPlane) {
    struct Case {
        const char* text;
        bool kept;
    };
    const Case cases[] = {{"1", true},    {"1.0", true},  {"001", true},   {"1e0", false},  {"+1", false},
                          {" 1", false},  {"1 ", false},  {"1.0.0", false}, {"1-", false},  {"", false},
                          {nullptr, false}, {"0x1", false}, {"1000000000000000000000000000000000000000000000000", false}};
    for (const Case& c : cases) {
        // A plane at x = 3 first closes the box when the +x plane is skipped, and is unused when it is not.
        const std::string piece =
            hullBoxPiece(c.text).insert(8, R"(<Plane nx="1" ny="0" nz="0" px="3" py="0" pz="0"/>)");
        const std::vector<PlaneList> pieces = load("<Hull>" + piece + "</Hull>");
        const std::string label = c.text ? c.text : "(missing)";
        ASSERT_EQ(pieces.size(), 1u) << label;
        ASSERT_EQ(pieces[0].size(), 6u) << label;
        EXPECT_EQ(pieces[0][0].w, c.kept ? -1.0f : -3.0f) << label;
        EXPECT_EQ(pieces[0][1].x, -1.0f) << label;
    }
}

TEST_F(CarHullTest, PiecesComeInFileOrderUnderAnyRootAndUnusableOnesAreDropped) {
    const std::string three = R"(<Convex><Plane nx="1" ny="0" nz="0" px="1" py="0" pz="0"/>
        <Plane nx="0" ny="1" nz="0" px="0" py="1" pz="0"/><Plane nx="0" ny="0" nz="1" px="0" py="0" pz="1"/></Convex>)";
    const std::string seventh =
        hullBoxPiece("2").insert(8, R"(<Plane nx="1" ny="0" nz="0" px="5" py="0" pz="0"/><Other/>)");
    const std::vector<PlaneList> pieces =
        load("<Anything><Ignored/>" + hullBoxPiece("1") + three + seventh + "<convex/></Anything>");
    ASSERT_EQ(pieces.size(), 2u) << "the three-plane piece goes";
    EXPECT_EQ(pieces[0][0].w, -1.0f);
    ASSERT_EQ(pieces[1].size(), 6u) << "the plane beyond the +x face goes";
    EXPECT_EQ(pieces[1][0].w, -2.0f);
    EXPECT_EQ(pieces[1][1].x, -1.0f);

    EXPECT_TRUE(load("<Hull>").empty()) << "not well-formed";
    car->bodyConvexes = folder.path() + "/missing.xml";
    car->loadCollisionHull();
    EXPECT_TRUE(car->hullPieces.empty());
}

// Pieces that bound no closed solid are dropped and said so, naming the file and the piece; a repeated plane
// is dropped alone. Numbers that are text but make no plane (a normal too long or too short to normalise, a plane
// far beyond the pieces) skip their plane, said so too.
TEST_F(CarHullTest, PiecesThatCloseNoSolidAreDroppedAndReported) {
    std::vector<std::string> reports;
    Game::refusedContentObserver = [&](const std::string& line) { reports.push_back(line); };
    struct HullCase {
        const char* name;
        std::string piece;
        std::size_t planes; // of the piece kept; 0 when it is dropped
        const char* report; // the end of the report line; null for none
    };
    const std::string minusX = R"(<Plane nx="-1" ny="0" nz="0" px="-1" py="0" pz="0"/>)";
    std::string open = hullBoxPiece("1");
    open.erase(open.find(minusX), minusX.size());
    const std::string digits30 = "1000000000000000000000000000000";
    const HullCase cases[] = {
        {"box", hullBoxPiece("1"), 6, nullptr},
        {"open piece", open, 0, "Convex 1: its planes close no solid; the piece is dropped"},
        {"repeated plane", hullBoxPiece("1").insert(8, R"(<Plane nx="0" ny="1" nz="0" px="0" py="1" pz="0"/>)"), 6,
         nullptr},
        {"near-parallel planes",
         hullBoxPiece("1").insert(8, R"(<Plane nx="0.00002" ny="1" nz="0" px="0" py="1.0002" pz="0"/>)"), 6, nullptr},
        {"normal of 1e30",
         hullBoxPiece("1").insert(8, "<Plane nx=\"" + digits30 + R"(" ny="0" nz="0" px="1" py="0" pz="0"/>)"), 6,
         "Convex 1, Plane 1, nx ny nz: no usable normal; the plane is skipped"},
        {"point at 1e30 closing the piece",
         std::string(open).insert(8, "<Plane nx=\"-1\" ny=\"0\" nz=\"0\" px=\"-" + digits30 + R"(" py="0" pz="0"/>)"),
         0, "Convex 1, Plane 1, px py pz: the plane lies too far out to bound a piece; it is skipped"},
    };
    for (const HullCase& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        const std::vector<PlaneList> pieces = load("<Hull>" + c.piece + "</Hull>");
        ASSERT_EQ(pieces.size(), c.planes ? 1u : 0u);
        if (c.planes) {
            EXPECT_EQ(pieces[0].size(), c.planes);
        }
        if (c.report) {
            ASSERT_FALSE(reports.empty());
            EXPECT_EQ(reports.front(), car->bodyConvexes + ": " + c.report);
        } else {
            EXPECT_TRUE(reports.empty()) << reports.front();
        }
    }
    Game::refusedContentObserver = nullptr;
}

// The content's hull with its lower body's top plane written twice: the chassis must stay the car's height, not
// grow to the 5,000-unit start square.
TEST_F(CarHullTest, TheContentHullWithARepeatedPlaneKeepsItsHeight) {
    std::string text = testing_support::readFile(KORVALDE_SOURCE_DIR "/content/Cars/CarHull.xml");
    const std::string top = R"(<Plane nx="0" ny="1" nz="0" px="0" py="1.4" pz="0"/>)";
    ASSERT_NE(text.find(top), std::string::npos);
    text.insert(text.find(top), top);
    load(text);
    Game::CarDynamics& dynamics = *car->dynamics;
    dynamics.preparePlaneLists();
    dynamics.computePieceFaces();
    const auto vertices = dynamics.computePieceVertices();
    ASSERT_EQ(vertices.size(), 2u);
    for (const auto& piece : vertices) {
        ASSERT_FALSE(piece.empty());
        for (const Vector3& v : piece) {
            EXPECT_GE(v.y, -2.9f - 1e-3f);
            EXPECT_LE(v.y, 4.9f + 1e-3f);
            EXPECT_LE(std::fabs(v.z), 19.8f + 1e-3f);
        }
    }
}

TEST_F(CarHullTest, TheContentHullHasALowerBodyAndACabin) {
    car->bodyConvexes = KORVALDE_SOURCE_DIR "/content/Cars/CarHull.xml";
    car->loadCollisionHull();
    ASSERT_EQ(car->hullPieces.size(), 2u);
    EXPECT_EQ(car->hullPieces[0].size(), 8u);
    EXPECT_EQ(car->hullPieces[1].size(), 6u);
}

// Preparation: the scale moves each plane's foot point and keeps its direction; the faces and vertices follow.
TEST_F(CarHullTest, ScaleMovesTheFootPointsAndTheBoxKeepsSixFacesAndEightCorners) {
    load("<Hull>" + hullBoxPiece("1") + "</Hull>");
    car->scale = Vector3(2.0f, 1.0f, 1.0f);
    Game::CarDynamics& dynamics = *car->dynamics;
    dynamics.preparePlaneLists();
    dynamics.computePieceFaces();
    ASSERT_EQ(dynamics.hullPlanes.size(), 1u);
    const PlaneList& planes = dynamics.hullPlanes[0];
    ASSERT_EQ(planes.size(), 6u);
    const PlaneList& read = car->hullPieces[0];
    for (std::size_t i = 0; i < 6; ++i) {
        const Vector3 before = Game::ConvexFromPlanes::footPoint(read[i]);
        const Vector3 after = Game::ConvexFromPlanes::footPoint(planes[i]);
        EXPECT_EQ(after.x, 2.0f * before.x) << i;
        EXPECT_EQ(after.y, before.y) << i;
        EXPECT_EQ(after.z, before.z) << i;
        EXPECT_EQ(planes[i].x, read[i].x) << i;
    }
    ASSERT_EQ(dynamics.hullFaces.size(), 1u);
    ASSERT_EQ(dynamics.hullFaces[0].polygons.size(), 6u);
    for (const Game::HullPolygon& face : dynamics.hullFaces[0].polygons)
        EXPECT_EQ(face.size(), 4u);
    const auto vertices = dynamics.computePieceVertices();
    ASSERT_EQ(vertices.size(), 1u);
    ASSERT_EQ(vertices[0].size(), 8u);
    for (const Vector3& v : vertices[0]) {
        EXPECT_NEAR(std::fabs(v.x), 2.0f, 1e-3f);
        EXPECT_NEAR(std::fabs(v.y), 1.0f, 1e-3f);
    }
    const auto planeArrays = dynamics.collectPiecePlanes();
    ASSERT_EQ(planeArrays.size(), 1u);
    EXPECT_EQ(planeArrays[0].size(), 6u);
    EXPECT_EQ(planeArrays[0][0].w, -2.0f);
}

// Normals of any length come out of preparation as unit normals.
TEST_F(CarHullTest, PreparationNormalisesTheNormals) {
    load(R"(<Hull><Convex><Plane nx="3" ny="0" nz="0" px="1" py="0" pz="0"/>
        <Plane nx="-1" ny="0" nz="0" px="-1" py="0" pz="0"/><Plane nx="0" ny="0.5" nz="0" px="0" py="1" pz="0"/>
        <Plane nx="0" ny="-1" nz="0" px="0" py="-1" pz="0"/><Plane nx="0" ny="0" nz="2" px="0" py="0" pz="1"/>
        <Plane nx="0" ny="0" nz="-1" px="0" py="0" pz="-1"/></Convex></Hull>)");
    car->dynamics->preparePlaneLists();
    ASSERT_EQ(car->dynamics->hullPlanes.size(), 1u);
    for (const Game::HullPlane& plane : car->dynamics->hullPlanes[0]) {
        EXPECT_FLOAT_EQ(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z, 1.0f);
        EXPECT_FLOAT_EQ(plane.w, -1.0f);
    }
}

} // namespace
