#include "game/Objects/RotatingDecorObject.h"
#include "framework/Xml/ObjectFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <tinyxml.h>

namespace {

Game::RotatingDecorObject* readRotatingDecor(const TiXmlElement& element) {
    return dynamic_cast<Game::RotatingDecorObject*>(Game::ObjectFactory::create(element));
}

// Speed s turns s radians per 1/60 s of game time; the angle keeps its sign and stays below 2 pi in size, also
// for speeds above a full turn per update.
TEST(RotatingDecorObjectTest, AngleAdvancesBySpeedPerUpdateAndWraps) {
    const float twoPi = 2.0f * std::numbers::pi_v<float>;
    struct Case {
        float speed;
        int updates;
    };
    for (const Case c : {Case{0.0f, 10000}, Case{0.05f, 100}, Case{-0.05f, 100}, Case{0.3f, 1000}, Case{7.0f, 50}}) {
        SCOPED_TRACE(c.speed);
        Game::RotatingDecorObject object;
        object.rotateSpeed = c.speed;
        double expected = 0.0;
        for (int i = 0; i < c.updates; ++i) {
            object.update(1.0f / 60.0f);
            expected = std::fmod(expected + c.speed, 2.0 * std::numbers::pi);
            ASSERT_LT(std::fabs(object.angle), twoPi);
        }
        EXPECT_NEAR(object.angle, expected, 1e-3);
        if (c.speed == 0.0f) {
            EXPECT_EQ(object.angle, 0.0f);
        }
        if (c.speed < 0.0f) {
            EXPECT_LE(object.angle, 0.0f);
        }
    }
}

// The spin each drawing slot applies, caught where it is set.
struct SpinRecordingDecor : Game::RotatingDecorObject {
    void setRotation(const Game::Matrix3& value) override {
        if (!spin)
            spin = value;
        RotatingDecorObject::setRotation(value);
    }
    std::optional<Game::Matrix3> spin;
};

// Any non-zero axis turns the model about its direction, however long or short it is written; only the zero
// axis leaves cos(angle) times the identity.
TEST(RotatingDecorObjectTest, SpinTurnsAboutTheAxisDirectionWhateverItsLength) {
    const float quarter = std::numbers::pi_v<float> / 2.0f;
    const Game::Matrix3 aboutZ = Game::Matrix3::fromAxisAngle({0, 0, 1}, quarter);
    const Game::Matrix3 shrunk{{std::cos(quarter), 0, 0, 0, std::cos(quarter), 0, 0, 0, std::cos(quarter)}};
    struct Case {
        float z;
        Game::Matrix3 expected;
    };
    for (const Case c : {Case{1.0f, aboutZ}, Case{1e20f, aboutZ}, Case{3e38f, aboutZ}, Case{1e-25f, aboutZ},
                         Case{0.0f, shrunk}}) {
        SCOPED_TRACE(c.z);
        SpinRecordingDecor object;
        object.rotateAxis = Game::Vector3(0.0f, 0.0f, c.z);
        object.angle = quarter;
        object.render(nullptr);
        ASSERT_TRUE(object.spin);
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(object.spin->m[i], c.expected.m[i], 1e-6f) << i;
        EXPECT_EQ(object.rotation.m[0], 1.0f); // the stored rotation is back
    }
}

// Written back, the element holds axis and speed but not the angle: read again, the object starts unturned.
TEST(RotatingDecorObjectTest, WrittenElementKeepsAxisAndSpeedButNotTheAngle) {
    TiXmlElement element("RotatingDecorObject");
    element.SetAttribute("rotate_axis_y", "1.5");
    element.SetAttribute("rotate_speed", "0.25");
    element.SetAttribute("alphaBlend", "TRUE");
    Game::RotatingDecorObject* object = readRotatingDecor(element);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->getTypeName(), "RotatingDecorObject");
    EXPECT_TRUE(object->alphaBlend);
    object->update(1.0f / 60.0f);
    ASSERT_NE(object->angle, 0.0f);

    TiXmlElement written("RotatingDecorObject");
    object->writeXml(written);
    EXPECT_EQ(written.Attribute("angle"), nullptr);
    EXPECT_STREQ(written.Attribute("rotate_speed"), "0.250000");
    EXPECT_STREQ(written.Attribute("rotate_axis_x"), "0.000000");
    EXPECT_STREQ(written.Attribute("rotate_axis_y"), "1.500000");
    EXPECT_STREQ(written.Attribute("alphaBlend"), "true");
    ASSERT_NE(written.Attribute("model"), nullptr);

    Game::RotatingDecorObject* again = readRotatingDecor(written);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->angle, 0.0f);
    EXPECT_EQ(again->rotateSpeed, 0.25f);
    EXPECT_EQ(again->rotateAxis.y, 1.5f);

    // Attributes missing or not numeric keep what the object had.
    TiXmlElement partial("RotatingDecorObject");
    partial.SetAttribute("rotate_speed", "fast");
    partial.SetAttribute("alphaBlend", "maybe");
    again->readXml(partial);
    EXPECT_EQ(again->rotateSpeed, 0.25f);
    EXPECT_EQ(again->rotateAxis.y, 1.5f);
    EXPECT_TRUE(again->alphaBlend);
    EXPECT_FALSE(again->ready);
    Game::releaseReference(object);
    Game::releaseReference(again);
}

} // namespace
