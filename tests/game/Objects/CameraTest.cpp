/*
 * Checks the camera's placement, its choice between following and free flight, and its XML form,
 * without a window or a scene. The follow tests share a manager holding one turned car and one
 * camera; they change the camera by feeding it small XML snippets, run an update and compare
 * position and rotation rows with values worked out by hand from the car's axes. The last test
 * needs no manager and passes a camera's settings through an XML element into a second camera.
 */
#include "game/Objects/Camera.h"

#include "framework/Xml/XmlFile.h"
#include "game/Scene/GameObjectManager.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <string>

namespace {

using Game::Camera;
using Game::Matrix3;
using Game::Vector3;

class CameraTarget : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "CameraTarget"; }
    void writeXml(TiXmlElement&) const override {}
    void readXml(const TiXmlElement&) override {}
};

void expectCameraVectorNear(const Vector3& actual, const Vector3& expected, float tolerance, const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << label;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << label;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << label;
}

// Rows lie one after another in the array, so row 2 is m[6], m[7] and m[8].
Vector3 cameraRow(const Matrix3& m, int row) {
    return Vector3(m.m[3 * row], m.m[3 * row + 1], m.m[3 * row + 2]);
}

// A camera and the car it follows, both in one manager; the car's frame is turned so that no axis is a world axis
// in its own place: right (0, 0, -1), up (1, 0, 0), forward (0, -1, 0).
class CameraFollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = new Game::GameObjectManager();
        car = new CameraTarget();
        car->name = "Car";
        car->position = Vector3(10.0f, 20.0f, 30.0f);
        car->rotation = Matrix3{{0, 0, -1, 1, 0, 0, 0, -1, 0}};
        camera = new Camera();
        // The name is written in lower case while the car is called "Car", so each test that
        // follows the car also relies on the lookup ignoring case.
        readCamera("follow_object=\"car\" follow_offset_x=\"1\" follow_offset_y=\"2\" follow_offset_z=\"3\"");
        manager->add(car);
        manager->add(camera);
    }
    void TearDown() override {
        // The manager and the fixture hold separate references to the objects. Clearing the
        // manager first drops its share, and the releases below then give up the fixture's own.
        manager->clear();
        Game::releaseReference(car);
        Game::releaseReference(camera);
        Game::releaseReference(manager);
    }
    // Can be called again in the middle of a test: an attribute left out of the snippet keeps its
    // earlier value, so a test names just what it changes and the camera goes on following the
    // car.
    void readCamera(const std::string& attributes) const {
        TiXmlDocument document;
        ASSERT_TRUE(Game::parseXmlText("<Camera " + attributes + "/>", document));
        camera->readXml(*document.RootElement());
    }

    Game::GameObjectManager* manager = nullptr;
    CameraTarget* car = nullptr;
    Camera* camera = nullptr;
};

TEST_F(CameraFollowTest, EachViewModePlacesTheEyeAlongTheTargetsAxesAndLooksAtIt) {
    struct Case {
        int viewMode;
        Vector3 eye;
    };
    // With the offset (1, 2, 3), mode 1 is 1 right, 2 up, 3 forward: (10 + 2, 20 - 3, 30 - 1) =
    // (12, 17, 29). Mode 2 takes the 3 backward. Mode 3 goes 3 down and 2 forward, still 1 right.
    // Modes 4 and 5 go 2 up and 1 forward, with the 3 to the left in mode 4 and to the right in
    // mode 5.
    const Case cases[] = {
        {1, {12.0f, 17.0f, 29.0f}}, {2, {12.0f, 23.0f, 29.0f}}, {3, {7.0f, 18.0f, 29.0f}},
        {4, {12.0f, 19.0f, 33.0f}}, {5, {12.0f, 19.0f, 27.0f}},
    };
    for (const Case& c : cases) {
        const std::string label = "view mode " + std::to_string(c.viewMode);
        camera->viewMode = c.viewMode;
        // A start far from the eye shows that one update goes the whole way when no smoothing has
        // been read.
        camera->position = Vector3(-500.0f, 0.0f, 0.0f);
        camera->update(1.0f / 60.0f);
        ASSERT_TRUE(camera->isFollowing());
        expectCameraVectorNear(camera->position, c.eye, 1e-5f, label);
        // The camera looks along its -z: its row 2 points from the car to the eye.
        const Vector3 back = cameraRow(camera->rotation, 2);
        const Vector3 toEye(c.eye.x - 10.0f, c.eye.y - 20.0f, c.eye.z - 30.0f);
        const float length = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
        expectCameraVectorNear(back, Vector3(toEye.x / length, toEye.y / length, toEye.z / length), 1e-5f, label);
    }
    // The car's up axis is world x, so a first-person height would show in x; 10 means it is zero
    // until one is read.
    camera->viewMode = 0;
    EXPECT_EQ(camera->eyePoint(car->position, car->rotation).x, 10.0f);
}

TEST_F(CameraFollowTest, FirstPersonSitsAboveTheTargetAlongItsUpAxisAndLooksAlongItsForwardAxis) {
    readCamera("first_person_height=\"1.5\"");
    camera->viewMode = 0;
    camera->update(1.0f / 60.0f);
    expectCameraVectorNear(camera->position, Vector3(11.5f, 20.0f, 30.0f), 1e-6f, "sits on the car's up axis");
    // Right and forward are both negated because the camera looks along its own -z. Flipping two
    // rows keeps the matrix a proper rotation, where flipping one would mirror the view.
    expectCameraVectorNear(cameraRow(camera->rotation, 0), Vector3(0.0f, 0.0f, 1.0f), 1e-6f, "row 0 = -right");
    expectCameraVectorNear(cameraRow(camera->rotation, 1), Vector3(1.0f, 0.0f, 0.0f), 1e-6f, "row 1 = up");
    // -row 2 is the view direction: the car's forward.
    expectCameraVectorNear(cameraRow(camera->rotation, 2), Vector3(0.0f, 1.0f, 0.0f), 1e-6f, "row 2 = -forward");
}

TEST_F(CameraFollowTest, PositionSmoothingKeepsItsShareOfTheOldPositionPerUpdate) {
    // This is the eye of view mode 1, which the camera uses here without being told. The start
    // lies 100 away in x alone, so a share of 0.9 leaves x at 12 + 90 = 102, and a share of 0
    // lands on 12.
    const Vector3 eye(12.0f, 17.0f, 29.0f);
    struct Case {
        const char* smooth;
        float keep;
    };
    for (const Case c : {Case{"0", 0.0f}, Case{"0.9", 0.9f}}) {
        readCamera(std::string("follow_pos_smooth=\"") + c.smooth + "\"");
        camera->position = Vector3(112.0f, 17.0f, 29.0f);
        camera->update(1.0f / 60.0f);
        expectCameraVectorNear(camera->position, Vector3(eye.x + 100.0f * c.keep, 17.0f, 29.0f), 1e-4f, c.smooth);
    }
}

TEST_F(CameraFollowTest, ANameThatFindsNothingFliesFreelyFromTheLevelsPlacement) {
    readCamera("follow_object=\"nobody\" position_x=\"5\" position_y=\"6\" position_z=\"7\"");
    EXPECT_TRUE(camera->isFreeCamera());
    EXPECT_FALSE(camera->isFollowing());
    camera->update(1.0f / 60.0f);
    expectCameraVectorNear(camera->position, Vector3(5.0f, 6.0f, 7.0f), 0.0f, "no key held: the camera stays");
    readCamera("follow_object=\"CAR\" manual_control=\"1\"");
    EXPECT_TRUE(camera->isFreeCamera()) << "manual control flies even with a target";
    // The flag is already true from the snippet before, so staying true means that the unreadable
    // text was not taken as false.
    readCamera("manual_control=\"maybe\"");
    EXPECT_TRUE(camera->manualControl) << "a text that is no boolean leaves the flag";
}

TEST_F(CameraFollowTest, AnEmptyFollowNameFliesFreelyEvenBesideUnnamedObjects) {
    // The camera itself is unnamed, and so are most level objects: an empty name must not pick one of them.
    auto* unnamed = new CameraTarget();
    manager->add(unnamed);
    readCamera("follow_object=\"\" position_x=\"5\" position_y=\"6\" position_z=\"7\"");
    EXPECT_EQ(camera->findFollowObject(), nullptr);
    EXPECT_TRUE(camera->isFreeCamera());
    EXPECT_FALSE(camera->isFollowing());
    camera->update(1.0f / 60.0f);
    expectCameraVectorNear(camera->position, Vector3(5.0f, 6.0f, 7.0f), 0.0f, "no key held: the camera stays");
    // Gives up only the test's own reference; the manager keeps the object until TearDown clears
    // it.
    Game::releaseReference(unnamed);
}

TEST(CameraXmlTest, WritesItsAttributesAndReadsThemBack) {
    Camera written;
    written.followObject = "car";
    written.followOffset = Vector3(0.0f, 30.0f, -80.0f);
    written.followPosSmooth = 0.25f;
    written.fov = 70.0f;
    written.manualControl = true;
    written.firstPersonHeight = 1.25f;
    TiXmlElement element("Camera");
    written.writeXml(element);
    EXPECT_STREQ(element.Attribute("manual_control"), "true");
    EXPECT_STREQ(element.Attribute("follow_offset_z"), "-80.000000");
    Camera read;
    // Starts with a wrong offset, so that the check below fails unless reading replaces the offset
    // in use along with the level's.
    read.offset = Vector3(9.0f, 9.0f, 9.0f);
    read.readXml(element);
    EXPECT_EQ(read.followObject, "car");
    expectCameraVectorNear(read.offset, written.followOffset, 0.0f, "the offset in use starts at the level's");
    EXPECT_EQ(read.followPosSmooth, 0.25f);
    EXPECT_EQ(read.fov, 70.0f);
    EXPECT_TRUE(read.manualControl);
    EXPECT_EQ(read.firstPersonHeight, 1.25f);
}

} // namespace
