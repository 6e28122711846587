/*
 * Checks where a car ends up after loading when its position attributes can or cannot be used, and
 * what is reported about it. A test reads the attributes into the car, adds car and road to the
 * manager in the order under test, and then calls onLevelLoaded itself, which settles the place.
 * The fixture collects the reported lines through a global observer, so that text and final
 * position can be checked together.
 */
#include "game/Car/Car.h"
#include "game/Car/CarDynamics.h"
#include "game/Objects/SplinePoint.h"
#include "game/Objects/TrackSegment.h"
#include "game/Scene/RefusedContentReport.h"
#include "tests/game/Car/CarBodyFixture.h"
#include "tests/game/Objects/TrackTestLevel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Game::Vector3;

// The content's car on its own bodies beside a straight road from z = -100 to 100, 40 wide, whose start is the
// middle of its first edge points, (0, 0, -100). Resting there, the car's origin stands 3.9 above it: its mounts
// 1.05 deep, half its 1.5 of travel and its wheel's radius of 2.1.
class CarPlacementTest : public Game::Testing::CarBodyFixture {
protected:
    CarPlacementTest() {
        Game::refusedContentObserver = [this](const std::string& line) { reports.push_back(line); };
    }
    // The observer is global and holds this fixture's pointer; left in place, a later report would
    // write into a destroyed object.
    ~CarPlacementTest() override { Game::refusedContentObserver = nullptr; }

    // The flag decides whether the segment enters the manager before or after the four points it
    // depends on.
    void addRoad(bool segmentFirst = false) const {
        if (segmentFirst)
            addSegment();
        for (const char* edge : {"l", "r"}) {
            const float x = edge[0] == 'l' ? 20.0f : -20.0f;
            // For k = 0 this makes point 1 at z = -100 with point 2 as its next; for k = 1, point
            // 2 at z = 100 with point 1 as its prev.
            for (int k = 0; k < 2; ++k) {
                auto* point = new Game::SplinePoint();
                point->name = std::string(edge) + std::to_string(k + 1);
                point->position = Vector3(x, 0.0f, k == 0 ? -100.0f : 100.0f);
                (k == 0 ? point->next : point->prev) = std::string(edge) + std::to_string(2 - k);
                manager->add(point);
                // The manager keeps its own reference, so the one from new is given up here.
                Game::releaseReference(point);
            }
        }
        if (!segmentFirst)
            addSegment();
    }

    void addSegment() const {
        auto* segment = new Game::TrackSegment();
        // The segment names the first point of each edge; the links between the points lead on to
        // l2 and r2.
        Game::Testing::TrackTestLevel::read(*segment, R"(sl="l1" sr="r1" numSamples="8")");
        manager->add(segment);
        Game::releaseReference(segment);
    }

    std::vector<std::string> reports;
};

TEST_F(CarPlacementTest, AnUnusablePositionPutsTheCarOnTheTracksStartAndSaysSo) {
    struct PlacementCase {
        const char* attributes;
        const char* refused; // the report's attribute and text; null when the position is kept
    };
    // Each refused row has one bad attribute, so the report can name just that one: a word, an
    // exponent form, and two numbers that are too large. The last row gives no position_z at all.
    const PlacementCase cases[] = {
        {R"(position_x="30" position_y="3.9" position_z="40")", nullptr},
        {R"(position_x="nan" position_y="3.9" position_z="40")", R"(position_x: "nan")"},
        {R"(position_x="30" position_y="1e3" position_z="40")", R"(position_y: "1e3")"},
        {R"(position_x="30" position_y="3.9" position_z="200000")", R"(position_z: "200000")"},
        {R"(position_x="1000000000000000000000000000000" position_y="3.9")",
         R"(position_x: "1000000000000000000000000000000")"},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.attributes);
        // The car outlives the clearing and is added again below. Its position is reset too, so
        // that a place left by the row before cannot pass for this row's result.
        manager->clear();
        reports.clear();
        car->position = Vector3();
        addRoad();
        Game::Testing::TrackTestLevel::read(*car, std::string("name=\"PlayerCar\" ") + c.attributes);
        addCar();
        car->onLevelLoaded();
        ASSERT_NE(dynamics().chassis, nullptr);
        const hkVector4& chassis = dynamics().chassis->getTransform().getTranslation();
        if (!c.refused) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(car->position.z, 40.0f);
            continue;
        }
        // The start is the middle of (20, 0, -100) and (-20, 0, -100), with y raised by the car's
        // resting height of 3.9.
        EXPECT_NEAR(car->position.x, 0.0f, 1e-4f);
        EXPECT_NEAR(car->position.y, 3.9f, 1e-4f);
        EXPECT_NEAR(car->position.z, -100.0f, 1e-4f);
        EXPECT_NEAR(chassis(2), -100.0f, 1e-3f) << "the bodies stand there too";
        // The whole list is compared, so a second report fails the test just as a different text
        // does.
        EXPECT_EQ(reports, std::vector<std::string>{std::string(R"(Levels\Level.xml: Car "PlayerCar", )") + c.refused +
                                                    " is no position in the world; the car is placed on the "
                                                    "track's start"});
    }
}

TEST_F(CarPlacementTest, TheCarListedBeforeARoadThatPrecedesItsPointsStillFindsTheStart) {
    // The car's turn after loading comes before the segment's, which is only then built from its points.
    Game::Testing::TrackTestLevel::read(*car, R"(name="PlayerCar" position_x="nan" position_y="3.9" position_z="40")");
    addCar();
    // The manager now holds car, segment, points. The attributes were read before there was a
    // road, so the start can be looked up no earlier than onLevelLoaded.
    addRoad(true);
    car->onLevelLoaded();
    EXPECT_NEAR(car->position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(car->position.y, 3.9f, 1e-4f);
    EXPECT_NEAR(car->position.z, -100.0f, 1e-4f);
    // This must stop the test on an empty list, as the next line reads the first entry.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("the car is placed on the track's start"), std::string::npos) << reports[0];
}

TEST_F(CarPlacementTest, WithoutARoadTheCarKeepsItsPlaceAndSaysSo) {
    // A place unlike the attributes shows that x = 5 and z = 6, usable by themselves, are dropped
    // along with the bad y.
    car->position = Vector3(1.0f, 2.0f, 3.0f);
    Game::Testing::TrackTestLevel::read(*car, R"(name="PlayerCar" position_x="5" position_y="nan" position_z="6")");
    addCar();
    car->onLevelLoaded();
    EXPECT_EQ(car->position.x, 1.0f) << "none of the refused position is taken";
    EXPECT_EQ(car->position.y, 2.0f);
    EXPECT_EQ(car->position.z, 3.0f);
    EXPECT_EQ(reports, std::vector<std::string>{R"(Levels\Level.xml: Car "PlayerCar", position_y: "nan" is no )"
                                                "position in the world; the car keeps its place, as there is no "
                                                "road to put it on"});
}

} // namespace
