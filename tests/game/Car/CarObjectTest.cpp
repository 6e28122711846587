/*
 * Checks what a car takes from its XML element and what the physics bodies, the shadow camera and
 * the display then get from it. Two helpers turn attribute text into car state and car state back
 * into text. The car has no chassis until addCar puts it under management, so tests that look at
 * the bodies call that first and then set or read the state behind dynamics() directly.
 */
#include "game/Car/Car.h"

#include "framework/Xml/XmlFile.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "tests/game/Car/CarBodyFixture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace {

using Game::Vector3;

class CarObjectTest : public Game::Testing::CarBodyFixture {
protected:
    // A failed ASSERT here leaves this helper but not the calling test, which goes on with the car
    // unread.
    void read(const std::string& attributes) const {
        TiXmlDocument document;
        ASSERT_TRUE(Game::parseXmlText("<Car " + attributes + "/>", document));
        car->readXml(*document.RootElement());
    }
    static std::string written(const Game::Car& from) {
        TiXmlElement element("Car");
        from.writeXml(element);
        TiXmlPrinter printer;
        element.Accept(&printer);
        return printer.CStr();
    }
};

TEST_F(CarObjectTest, ItsElementReadsBackAsWritten) {
    // Models load only through the game's mesh manager, which this test has not.
    car->bodyModel = car->wheelModel = Game::MeshHandle();
    read(R"(wheel_scale="1.25" wheel3_offset_y="-2.5" wheel4_y_rot="180" lightMapObjectName="shade")"
         R"( suspensionTravel="1.5" suspensionStiffness="9000" suspensionDamping="700" position_z="12")");
    const std::string text = written(*car);
    EXPECT_NE(text.find(R"(wheel3_offset_y="-2.500000")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(bodyConvexes=")"), std::string::npos) << text;
    // The copy starts from the constructor's values, so a changed value that readXml did not take
    // shows up as a difference between the two texts.
    auto* copy = new Game::Car();
    TiXmlDocument document;
    ASSERT_TRUE(Game::parseXmlText(text, document));
    copy->readXml(*document.RootElement());
    EXPECT_EQ(written(*copy), text);
    EXPECT_EQ(copy->hullPieces.size(), car->hullPieces.size()) << "the hull file is read again";
    Game::releaseReference(copy);
}

// While managed, a change of what the bodies are built from rebuilds them (first gear, no spin); drawing-only
// keys and unchanged values do not; the pose setters always do.
TEST_F(CarObjectTest, ChangesRebuildTheBodiesOnlyWhenTheyShapeThem) {
    addCar();
    struct RebuildCase {
        const char* attributes;
        bool rebuilds;
    };
    // The rows run in order on one car, each against the values left by those before. Offset 6.8
    // is what the car already has, so row two rebuilds nothing; 7 in row three is then a change.
    // Swapping the two would make 6.8 a change as well.
    const RebuildCase cases[] = {
        {R"(wheel1_y_rot="90" lightMapObjectName="shade")", false},
        {R"(wheel1_offset_x="6.8" suspensionTravel="1.5")", false},
        {R"(wheel1_offset_x="7")", true},
        {R"(suspensionDamping="1200")", true},
        {R"(wheel_scale="1.1")", true},
    };
    for (const RebuildCase& c : cases) {
        // Gear 3 and spin 5 are marks that a rebuild wipes to 0. They are set again for each row
        // because the row before may have cleared them.
        dynamics().gear = 3;
        dynamics().drivenSpin = 5.0f;
        read(c.attributes);
        EXPECT_EQ(dynamics().gear, c.rebuilds ? 0 : 3) << c.attributes;
        EXPECT_EQ(dynamics().drivenSpin, c.rebuilds ? 0.0f : 5.0f) << c.attributes;
        EXPECT_NE(dynamics().chassis, nullptr) << c.attributes;
    }
    dynamics().gear = 3;
    car->setPosition(Vector3(0.0f, 10.0f, 50.0f));
    EXPECT_EQ(dynamics().gear, 0);
    EXPECT_EQ(dynamics().chassis->getTransform().getTranslation()(2), 50.0f);
    // Wheel 0 stands 13 further along z than the car, so it has to follow the move to 50.
    EXPECT_EQ(car->getWheelWorldPosition(0).z, 50.0f + 13.0f);
}

TEST_F(CarObjectTest, TheShadowCameraLooksAtTheCarFromTheLight) {
    addCar();
    Vector3 eye(-1.0f, -1.0f, -1.0f);
    Game::Matrix3 axes;
    const Vector3 light(100.0f, 0.0f, 0.0f);
    car->getShadowView(nullptr, &light, &eye, &axes);
    // The chassis' larger half extent of y and z is 20: the eye stands 2.5 x 20 towards the light.
    EXPECT_FLOAT_EQ(eye.x, 50.0f);
    EXPECT_FLOAT_EQ(eye.y, 0.0f);
    // Back is +x, from the car to the light; right is up cross back, (0,1,0) x (1,0,0) = (0,0,-1).
    const float expected[9] = {0, 0, -1, 0, 1, 0, 1, 0, 0}; // right, up, and back towards the light
    for (int k = 0; k < 9; ++k)
        EXPECT_NEAR(axes.m[k], expected[k], 1e-6f) << k;

    car->bodyModel = Game::MeshHandle();
    // The first call overwrote the eye, so the mark goes back in to show whether the second call
    // writes.
    eye = Vector3(-1.0f, -1.0f, -1.0f);
    car->getShadowView(nullptr, &light, &eye, &axes);
    EXPECT_EQ(eye.x, -1.0f) << "no body model, nothing written";
    EXPECT_FALSE(car->castsShadow());
}

TEST_F(CarObjectTest, TheDisplayReadsTheCarsEngineGearAndChassisVelocity) {
    const Game::HeadsUpDisplay::VehicleReader reader = Game::HeadsUpDisplay::vehicleReader;
    ASSERT_NE(reader, nullptr);
    float rpm = -1.0f;
    std::int32_t gear = -5;
    Vector3 velocity;
    EXPECT_FALSE(reader(*car, rpm, gear, velocity)) << "no chassis yet";
    addCar();
    // No simulation step runs between setting these values and reading them, so exact comparison
    // holds.
    dynamics().engineRpm = 2500.0f;
    dynamics().gear = 2;
    dynamics().chassis->setLinearVelocity(hkVector4(1.0f, 2.0f, 3.0f, 0.0f));
    ASSERT_TRUE(reader(*car, rpm, gear, velocity));
    EXPECT_EQ(rpm, 2500.0f);
    EXPECT_EQ(gear, 2);
    EXPECT_EQ(velocity.z, 3.0f);
}

} // namespace
