/*
 * Drives a car through simulated keys and a virtual pad and checks each stage from input to
 * steering. holdCarInput sets the complete input state, readControls turns it into raw values and
 * gear shifts, and filterControls smooths those into the throttle, brake and steering angle of the
 * model. Input reaches the car only while a camera in the same manager follows it by name and is
 * not under manual control. Key and pad state live outside the car, so the tests release
 * everything before making a new car and again when they end.
 */
#include "game/Car/Car.h"

#include "game/Car/CarDynamics.h"
#include "game/Objects/Camera.h"
#include "game/Scene/GameObjectManager.h"
#include "platform/testhooks/virtual_pad.h"
#include "platform/win32.h"
#include "platform/win32/keyboard_state.h"
#include "platform/xinput.h"
#include "tests/game/Car/CarModelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Game::Car;
using Game::Vector3;
using platform::testhooks::virtualPad;

// holdCarInput presses and releases only these keys, so a key used in a new case has to be added
// here too.
constexpr int carKeys[] = {VK_UP, VK_SPACE, VK_LEFT, VK_RIGHT, 'A', 'D'};

// What the player holds during one update.
struct HeldInput {
    // The cases fill these fields by position, as in HeldInput{{'A'}, true} for A with pad A, so
    // their order must stay as it is.
    std::vector<int> keys;
    bool padA = false;
    bool padB = false;
    bool padX = false;
    BYTE rightTrigger = 0;
    SHORT stickX = 0;
};

// Replaces the whole input state: whatever the record does not name is released, so
// holdCarInput({}) lets go of everything.
void holdCarInput(const HeldInput& input) {
    for (int key : carKeys) {
        MSG message{};
        const bool down = std::find(input.keys.begin(), input.keys.end(), key) != input.keys.end();
        message.message = down ? WM_KEYDOWN : WM_KEYUP;
        message.wParam = static_cast<WPARAM>(key);
        // The key change is handed over as if it had just been taken from the message queue, so no
        // window is needed.
        platform::noteInputMessageTaken(message);
    }
    virtualPad().setButton(XINPUT_GAMEPAD_A, input.padA);
    virtualPad().setButton(XINPUT_GAMEPAD_B, input.padB);
    virtualPad().setButton(XINPUT_GAMEPAD_X, input.padX);
    virtualPad().setTrigger(1, input.rightTrigger);
    virtualPad().setStick(0, 0, input.stickX);
}

// A car in a manager whose camera follows it, and pad 0 plugged in; nothing held when the car is made.
class CarControlsTest : public Game::Testing::CarModelFixture {
protected:
    void SetUp() override {
        CarModelFixture::SetUp();
        virtualPad().connect();
        // Clears what an earlier test may have left held.
        holdCarInput({});
        camera->followObject = "car";
        manager->add(camera);
    }
    void TearDown() override {
        // Done first, because the key and pad state would outlive this test.
        holdCarInput({});
        virtualPad().disconnect();
        manager->clear();
        Game::releaseReference(camera);
        Game::releaseReference(manager);
        CarModelFixture::TearDown();
    }

    // A car made with nothing held, in the manager, in the gear.
    void addFreshCar(std::int32_t gear) {
        // Clearing the manager takes the camera out as well, so it is added again below. The old
        // car leaves the manager before its reference is released.
        manager->clear();
        manager->add(camera);
        Game::releaseReference(car);
        car = new Car();
        // The camera finds the car by this name; without it the car would get no input.
        car->name = "car";
        manager->add(car);
        car->setGear(gear);
    }

    Game::GameObjectManager* manager = new Game::GameObjectManager();
    Game::Camera* camera = new Game::Camera();
};

// Each update in a case is one readControls call, and the expected values are those after the last
// one. Pedals and steering follow what is held, while a shift needs a button that was up in the
// update before.
TEST_F(CarControlsTest, KeysAndPadGiveRawInputsAndShiftOnPressesOnly) {
    struct ControlCase {
        const char* name;
        // Gears count from -1 for reverse through 0 for first to 4 for fifth.
        std::int32_t startGear;
        std::vector<HeldInput> updates;
        std::int32_t gear;
        float throttle;
        float brake;
        float steer;
    };
    HeldInput d{{'D'}};
    HeldInput a{{'A'}};
    HeldInput dAndX{{'D'}};
    dAndX.padX = true;
    HeldInput padA;
    padA.padA = true;
    HeldInput padB;
    padB.padB = true;
    HeldInput trigger;
    // Half pressed: 128 / 255 is about 0.502.
    trigger.rightTrigger = 128;
    HeldInput triggerAndUp{{VK_UP}};
    triggerAndUp.rightTrigger = 128;
    HeldInput stickRightAndRight{{VK_RIGHT}};
    stickRightAndRight.stickX = 26000; // about 0.8
    HeldInput stickLeftAndRight{{VK_RIGHT}};
    // The far left value has to count as exactly -1, or it would not cancel the Right key to the
    // exact 0 expected below.
    stickLeftAndRight.stickX = -32768;
    // Two inputs in one update count as two shifts: D with pad X goes from 0 to 2, and A with pad
    // A from 0 to -1. Shifts stop at both ends. The empty update in the second case is what makes
    // the next D a new press.
    const ControlCase cases[] = {
        {"D held shifts once", 0, {d, d, d}, 1, 0, 0, 0},
        {"D pressed twice", 0, {d, {}, d}, 2, 0, 0, 0},
        {"D with pad X in one update", 0, {dAndX}, 2, 0, 0, 0},
        {"pad A shifts down", 1, {padA, padA}, 0, 0, 0, 0},
        {"A in reverse", -1, {a}, -1, 0, 0, 0},
        {"D in fifth", 4, {d}, 4, 0, 0, 0},
        {"A with pad A from first", 0, {HeldInput{{'A'}, true}}, -1, 0, 0, 0},
        {"Up", 0, {HeldInput{{VK_UP}}}, 0, 1, 0, 0},
        {"right trigger", 0, {trigger}, 0, 128.0f / 255.0f, 0, 0},
        {"Up overrides the trigger", 0, {triggerAndUp}, 0, 1, 0, 0},
        {"Space", 0, {HeldInput{{VK_SPACE}}}, 0, 0, 1, 0},
        {"pad B", 0, {padB}, 0, 0, 1, 0},
        {"Left", 0, {HeldInput{{VK_LEFT}}}, 0, 0, 0, -1},
        {"Left with Right", 0, {HeldInput{{VK_LEFT, VK_RIGHT}}}, 0, 0, 0, 0},
        {"stick right with Right", 0, {stickRightAndRight}, 0, 0, 0, 1},
        {"stick full left with Right", 0, {stickLeftAndRight}, 0, 0, 0, 0},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Released before the new car is made, so that the first input of the case counts as a
        // press.
        holdCarInput({});
        addFreshCar(c.startGear);
        for (const HeldInput& input : c.updates) {
            holdCarInput(input);
            car->readControls();
        }
        EXPECT_EQ(model().gear, c.gear);
        EXPECT_NEAR(car->rawThrottle, c.throttle, 1e-6f);
        EXPECT_EQ(car->rawBrake, c.brake);
        EXPECT_EQ(car->rawSteer, c.steer);
    }
}

TEST_F(CarControlsTest, ACarNoCameraFollowsGetsNoInputButRemembersTheKeys) {
    struct CameraCase {
        const char* name;
        std::string follows;
        bool manual;
    };
    const CameraCase cases[] = {{"follows another object", "other", false}, {"manual camera", "car", true}};
    // By position: pad A up, pad B and pad X down, the right trigger and the stick at their far
    // ends.
    HeldInput everything{{VK_UP, VK_SPACE, VK_RIGHT, 'D'}, false, true, true, 255, 32767};
    for (const CameraCase& c : cases) {
        SCOPED_TRACE(c.name);
        holdCarInput({});
        addFreshCar(0);
        camera->followObject = c.follows;
        camera->manualControl = c.manual;
        holdCarInput(everything);
        car->readControls();
        EXPECT_EQ(car->rawThrottle, 0.0f);
        EXPECT_EQ(car->rawBrake, 0.0f);
        EXPECT_EQ(car->rawSteer, 0.0f);
        // D and pad X are both newly pressed, yet neither shifts.
        EXPECT_EQ(model().gear, 0);
        EXPECT_FALSE(car->isFollowedByCamera());
        // Followed again with the same keys and buttons still down: they were seen, so they are no new presses.
        camera->followObject = "car";
        camera->manualControl = false;
        car->readControls();
        // The gear stays because shifts need a new press, while the throttle below is read from
        // what is held and comes back at once.
        EXPECT_EQ(model().gear, 0);
        EXPECT_EQ(car->rawThrottle, 1.0f);
    }
}

TEST_F(CarControlsTest, TheFilterSmoothsThePedalsAndTheSteeringAngleGrowsAndDecaysPerUpdate) {
    struct FilterCase {
        const char* name;
        float rawSteer;
        float filteredSteer;
        float startAngle;
        // The list's length also sets how many updates the case runs.
        std::vector<float> angles; // after each update
    };
    const float limit = 0.62831855f;
    // Traced: 0.5 * 0.85 = 0.425, then 0.425 * 0.85 = 0.36125. At full lock the ninth update would
    // reach 0.56 + 0.07 = 0.63 and is held at the limit, and on the left -0.6 - 0.07 stops at
    // -limit.
    const FilterCase cases[] = {
        {"centred: decays by 0.85", 0.0f, 0.0f, 0.5f, {0.425f, 0.36125f, 0.3070625f, 0.26100313f}},
        {"full lock: grows by 0.07 to the limit",
         1.0f,
         1.0f,
         0.0f,
         {0.07f, 0.14f, 0.21f, 0.28f, 0.35f, 0.42f, 0.49f, 0.56f, limit, limit}},
        {"full lock left", -1.0f, -1.0f, -0.6f, {-limit, -limit}},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        model().steerAngle = c.startAngle;
        // The filtered value starts equal to the raw one, so smoothing has nothing to do and only
        // the change of the angle is measured.
        car->filteredSteer = c.filteredSteer;
        for (std::size_t update = 0; update < c.angles.size(); ++update) {
            car->rawSteer = c.rawSteer;
            car->filterControls();
            EXPECT_NEAR(model().steerAngle, c.angles[update], 2e-6f) << update;
        }
    }
    // Ties the literal used in the table to the constant of the game.
    EXPECT_EQ(Game::carSteerLimit, limit);

    car->filteredThrottle = car->filteredBrake = 0.0f;
    car->rawThrottle = car->rawBrake = 1.0f;
    // Each update covers 0.45 of the distance left to the raw value: 0.45, then 0.45 + 0.55 * 0.45
    // = 0.6975. The brake below covers 0.55 of it and so responds faster.
    const float throttles[] = {0.45f, 0.6975f, 0.833625f};
    const float brakes[] = {0.55f, 0.7975f, 0.908875f};
    for (std::size_t update = 0; update < 3; ++update) {
        car->filterControls();
        EXPECT_NEAR(model().throttle, throttles[update], 1e-6f) << update;
        EXPECT_NEAR(model().brake, brakes[update], 1e-6f) << update;
    }
}

using CarUpdateTest = Game::Testing::CarModelFixture;

// Unmanaged, nobody follows the car: it takes no input, but its model still runs and it takes the chassis pose.
TEST_F(CarUpdateTest, AnUnfollowedCarIsStillSimulated) {
    buildBodies();
    MSG message{};
    message.message = WM_KEYDOWN;
    message.wParam = VK_UP;
    // Up is held during the update, so a throttle of zero shows that the key was ignored and not
    // merely absent.
    platform::noteInputMessageTaken(message);
    model().chassis->setPosition(hkVector4(10.0f, 20.0f, 30.0f, 0.0f));
    setChassisVelocities(Vector3(0.0f, 0.0f, 50.0f), Vector3());
    car->update(1.0f / 60.0f);
    message.message = WM_KEYUP;
    // Released before the checks, since the key state would carry over into other tests.
    platform::noteInputMessageTaken(message);
    EXPECT_EQ(car->rawThrottle, 0.0f);
    EXPECT_EQ(model().throttle, 0.0f);
    EXPECT_LT(Game::Testing::carBodyVelocity(model().chassis).z, 50.0f) << "air drag";
    EXPECT_EQ(car->position.x, 10.0f);
    // Still 30 in spite of the speed of 50: the update changes velocities and copies the pose, but
    // does not step the world.
    EXPECT_EQ(car->position.z, 30.0f);
    for (int wheel = 0; wheel < 4; ++wheel) {
        const hkVector4& p = model().wheelBodies[std::size_t(wheel)]->getTransform().getTranslation();
        EXPECT_EQ(car->wheelWorldPositions[std::size_t(wheel)].x, p(0)) << wheel;
        EXPECT_EQ(car->wheelWorldPositions[std::size_t(wheel)].z, p(2)) << wheel;
    }
}

} // namespace

namespace {

// The car draws nothing, in colour or depth, only while its own camera looks from the driver's seat.
TEST_F(CarControlsTest, TheCameraIsInsideOnlyWhenItFollowsTheCarInViewModeZero) {
    addFreshCar(0);
    struct InsideCase {
        std::int32_t viewMode;
        bool manual;
        const char* follows;
        bool inside;
    };
    // Only the first row meets all three conditions; each of the others breaks exactly one.
    const InsideCase cases[] = {
        {0, false, "car", true}, {1, false, "car", false}, {0, true, "car", false}, {0, false, "other", false}};
    // The same car answers every row, so the result has to come from the camera's present state.
    for (const InsideCase& c : cases) {
        camera->viewMode = c.viewMode;
        camera->manualControl = c.manual;
        camera->followObject = c.follows;
        EXPECT_EQ(car->isCameraInside(), c.inside) << c.viewMode << " " << c.manual << " " << c.follows;
    }
}

} // namespace
