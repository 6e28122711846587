#include "framework/Fonts/BitmapFontManager.h"
#include "framework/Graphics/Display.h"
#include "framework/Graphics/PrimitivesRenderer.h"
#include "game/Hud/HeadsUpDisplay.h"
#include "game/Scene/GameObjectBase.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "platform/d3d9/call_observer.h"
#include "tests/game/GameTestContext.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// What the stand-in car's vehicle model reports.
struct HudStandInModel {
    float rpm = 0.0f;
    std::int32_t gear = 0;
    Game::Vector3 velocity;
};
HudStandInModel hudStandInModel;

// A level object of type "Car" whose reading comes from hudStandInModel.
class HudStandInCar : public Game::GameObjectBase {
public:
    const char* getTypeName() const override { return "Car"; }
    void writeXml(TiXmlElement& element) const override { writeCommonXml(element); }
    void readXml(const TiXmlElement& element) override { readCommonXml(element); }
};

bool readHudStandIn(const Game::GameObjectBase&, float& rpm, std::int32_t& gear, Game::Vector3& velocity) {
    rpm = hudStandInModel.rpm;
    gear = hudStandInModel.gear;
    velocity = hudStandInModel.velocity;
    return true;
}

// One draw of the display: its transform (the last four-register vertex constant set before it) and its vertex
// positions and colours.
struct HudDraw {
    std::array<float, 16> transform{};
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 4>> colours;
    bool glyphs = false;
};

struct HudRecord {
    std::vector<HudDraw> draws;
    // sampler -> (type -> values in order)
    std::map<std::uint32_t, std::map<std::uint32_t, std::vector<std::uint32_t>>> samplerStates;
};

class HeadsUpDisplayGpuTest : public Game::Testing::GameTestContext {
protected:
    explicit HeadsUpDisplayGpuTest(Game::WindowSize size = {640, 480}) : GameTestContext(size) {}

    // The stand-in reader replaces the car's own for one test only.
    void TearDown() override {
        platform::setDeviceCallObserver({});
        Game::HeadsUpDisplay::vehicleReader = carsReader;
        hudStandInModel = HudStandInModel();
        GameTestContext::TearDown();
    }

    Game::HeadsUpDisplay& hud() const { return *core->scene->hud; }

    const Game::HeadsUpDisplay::VehicleReader carsReader = Game::HeadsUpDisplay::vehicleReader;

    // A stand-in car turned by the rotation, read through the installed reader.
    void addCar(const Game::Matrix3& rotation, HudStandInModel model) {
        hudStandInModel = model;
        Game::HeadsUpDisplay::vehicleReader = &readHudStandIn;
        auto* car = new HudStandInCar();
        car->rotation = rotation;
        core->scene->objects->add(car);
        Game::releaseReference(car);
    }

    HudRecord record() {
        HudRecord result;
        std::array<float, 16> transform{};
        Game::Display& display = *window->getDisplay();
        display.beginScene();
        platform::setDeviceCallObserver([&](const platform::DeviceCall& call) {
            if (call.method == "SetVertexShaderConstantF" && call.values[1] == 4 && call.floats)
                std::copy(call.floats, call.floats + 16, transform.begin());
            if (call.method == "SetSamplerState")
                result.samplerStates[call.values[0]][call.values[1]].push_back(call.values[2]);
            if (call.method != "DrawPrimitiveUP")
                return;
            HudDraw draw;
            draw.transform = transform;
            const std::uint32_t count = call.values[0] == D3DPT_TRIANGLESTRIP ? call.values[1] + 2 : 3 * call.values[1];
            const auto* bytes = static_cast<const unsigned char*>(call.vertices);
            draw.glyphs = call.values[2] == sizeof(Game::GlyphVertex);
            for (std::uint32_t i = 0; i < count; ++i) {
                const unsigned char* vertex = bytes + static_cast<std::size_t>(i) * call.values[2];
                std::array<float, 3> p{};
                std::memcpy(p.data(), vertex, sizeof p);
                draw.positions.push_back(p);
                if (draw.glyphs) {
                    std::array<float, 4> c{};
                    std::memcpy(c.data(), vertex + 12, sizeof c);
                    draw.colours.push_back(c);
                }
            }
            result.draws.push_back(std::move(draw));
        });
        hud().render();
        platform::setDeviceCallObserver({});
        display.endScene();
        return result;
    }

    // Dials and needles come first: rev counter, speedometer, then their needles.
    static constexpr std::size_t rpmNeedle = 2;
    static constexpr std::size_t speedNeedle = 3;

    static std::vector<const HudDraw*> greenText(const HudRecord& record) {
        std::vector<const HudDraw*> found;
        for (const HudDraw& draw : record.draws)
            if (draw.glyphs && !draw.colours.empty() && draw.colours[0] == std::array<float, 4>{0, 1, 0, 1})
                found.push_back(&draw);
        return found;
    }
};

TEST_F(HeadsUpDisplayGpuTest, WithoutACarBothNeedlesRestAtZeroAndTheGearReadsFirst) {
    ASSERT_TRUE(hud().ready);
    const HudRecord drawn = record();
    ASSERT_GE(drawn.draws.size(), 4u);
    // Unturned, a needle is drawn through the dials' own transform.
    EXPECT_EQ(drawn.draws[rpmNeedle].transform, drawn.draws[0].transform);
    EXPECT_EQ(drawn.draws[speedNeedle].transform, drawn.draws[1].transform);
    const std::vector<const HudDraw*> gear = greenText(drawn);
    ASSERT_EQ(gear.size(), 1u);
    EXPECT_EQ(gear[0]->positions.size(), 3u * 6u); // three glyphs: "1ST"
    EXPECT_STREQ(Game::HeadsUpDisplay::gearText(0), "1ST");
}

// Readings beyond full scale show as full scale; backwards along the car shows as forwards.
TEST_F(HeadsUpDisplayGpuTest, ReadingsClampAtFullScaleAndReversingShowsAPositiveSpeed) {
    const Game::Matrix3 turned = Game::Matrix3::fromAxisAngle(Game::Vector3(0, 1, 0), 0.7f);
    const Game::Vector3 forward(turned.m[6], turned.m[7], turned.m[8]);
    const auto along = [&](float speed) {
        return Game::Vector3(forward.x * speed, forward.y * speed, forward.z * speed);
    };
    addCar(turned, {9000.0f, 2, along(360.0f)});
    const HudRecord full = record();
    hudStandInModel = {12000.0f, 2, along(500.0f)};
    const HudRecord beyond = record();
    EXPECT_EQ(beyond.draws[rpmNeedle].transform, full.draws[rpmNeedle].transform);
    EXPECT_EQ(beyond.draws[speedNeedle].transform, full.draws[speedNeedle].transform);

    hudStandInModel = {1000.0f, -1, along(120.0f)};
    const HudRecord forwards = record();
    hudStandInModel = {1000.0f, -1, along(-120.0f)};
    const HudRecord backwards = record();
    EXPECT_EQ(backwards.draws[speedNeedle].transform, forwards.draws[speedNeedle].transform);
    EXPECT_NE(backwards.draws[speedNeedle].transform, backwards.draws[1].transform); // it did turn
    const Game::HudReading reading = hud().readCar();
    EXPECT_NEAR(reading.speed, 120.0f, 1e-3f);
}

// A reading that is not a number (a broken model, or an infinite velocity across the car's axis) leaves its
// needle at rest rather than drawing it through a matrix of NaNs; infinities and negatives clamp like any value.
TEST_F(HeadsUpDisplayGpuTest, UnreadableReadingsLeaveTheNeedlesAtRest) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct ReadingCase {
        HudStandInModel model;
        bool rpmAtRest;
        bool speedAtRest;
    };
    const ReadingCase cases[] = {
        {{nan, 0, Game::Vector3(0, 0, nan)}, true, true},
        {{-inf, 0, Game::Vector3(inf, 0, 0)}, true, true}, // inf x 0 along the forward axis is NaN
        {{-500.0f, 0, Game::Vector3(0, 0, -inf)}, true, false},
        {{inf, 0, Game::Vector3(0, 0, 0)}, false, true},
    };
    addCar(Game::Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {});
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        hudStandInModel = cases[i].model;
        const HudRecord drawn = record();
        ASSERT_GE(drawn.draws.size(), 4u);
        for (std::size_t needle : {rpmNeedle, speedNeedle})
            for (float value : drawn.draws[needle].transform)
                ASSERT_TRUE(std::isfinite(value)) << i << " " << needle;
        EXPECT_EQ(drawn.draws[rpmNeedle].transform == drawn.draws[0].transform, cases[i].rpmAtRest) << i;
        EXPECT_EQ(drawn.draws[speedNeedle].transform == drawn.draws[1].transform, cases[i].speedAtRest) << i;
    }
}

TEST_F(HeadsUpDisplayGpuTest, GearsOutsideReverseToFifthShowNoText) {
    struct GearCase {
        std::int32_t gear;
        const char* text;
    };
    const GearCase cases[] = {{-2, ""},   {-1, "REV"}, {0, "1ST"}, {1, "2ND"},
                              {2, "3RD"}, {3, "4TH"},  {4, "5TH"}, {5, ""}};
    addCar(Game::Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {});
    for (const GearCase& c : cases) {
        EXPECT_STREQ(Game::HeadsUpDisplay::gearText(c.gear), c.text) << c.gear;
        hudStandInModel.gear = c.gear;
        EXPECT_EQ(greenText(record()).size(), c.text[0] ? 1u : 0u) << c.gear;
    }
}

TEST_F(HeadsUpDisplayGpuTest, ALapTimerWithoutABestTimeShowsDashesOnTheFirstLine) {
    ASSERT_NE(Game::LapTimer::instance, nullptr);
    Game::LapTimer::instance->bestTime = Game::LapTimer::noTime;
    Game::LapTimer::instance->lastLapTime = 61234;
    const std::array<std::string, 3> lines = Game::HeadsUpDisplay::lapTimeLines(Game::LapTimer::instance);
    EXPECT_EQ(lines[0], "Best:\t--:--:--:---");
    EXPECT_EQ(lines[1], "Last:\t00:01:01:234");
    EXPECT_EQ(lines[2].rfind("Current:\t", 0), 0u);
}

// The display clamps every sampler while it draws and leaves every one wrapping.
TEST_F(HeadsUpDisplayGpuTest, EverySamplersAddressModesAreBackToWrapAfterRendering) {
    const HudRecord drawn = record();
    D3DCAPS9 caps{};
    window->getDisplay()->getDevice()->GetDeviceCaps(&caps);
    ASSERT_GT(caps.MaxSimultaneousTextures, 0u);
    ASSERT_EQ(drawn.samplerStates.size(), caps.MaxSimultaneousTextures);
    for (const auto& [sampler, types] : drawn.samplerStates)
        for (std::uint32_t type : {std::uint32_t(D3DSAMP_ADDRESSU), std::uint32_t(D3DSAMP_ADDRESSV)}) {
            ASSERT_EQ(types.count(type), 1u) << sampler;
            EXPECT_EQ(types.at(type), (std::vector<std::uint32_t>{D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP}))
                << sampler << " " << type;
        }
}

// At 4,500 rpm and 180 units per second both needles stand halfway round their dials, 135 degrees clockwise from
// the zero mark: straight up from the centre. The picture is 640 x 480 for an 800 x 600 view: 0.8 pixels a unit.
TEST_F(HeadsUpDisplayGpuTest, AtHalfScaleBothNeedlesPointStraightUpAndTheGearIsGreen) {
    core->mode = 0;
    const Game::Matrix3 turned = Game::Matrix3::fromAxisAngle(Game::Vector3(0, 1, 0), -0.4f);
    addCar(turned, {4500.0f, 2, Game::Vector3(turned.m[6] * 180.0f, turned.m[7] * 180.0f, turned.m[8] * 180.0f)});
    const std::string file = data.path() + "/hud_half_scale.png";
    ASSERT_TRUE(renderToPng(file));
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(file.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(width, 640);
    const auto at = [&](float unitsX, float unitsY) {
        const int x = static_cast<int>(std::lround((unitsX + 400.0f) * 0.8f));
        const int y = static_cast<int>(std::lround((300.0f - unitsY) * 0.8f));
        return pixels + (static_cast<std::size_t>(y) * width + x) * 4;
    };
    const auto red = [](const unsigned char* p) { return p[0] > 150 && p[1] < 110 && p[2] < 110; };
    const float pi = 3.14159265f;
    for (const float centreX : {-320.0f, -180.0f}) {
        int upRed = 0, zeroRed = 0, samples = 0;
        for (float r = 18.0f; r <= 42.0f; r += 2.0f, ++samples) {
            upRed += red(at(centreX, -220.0f + r));
            zeroRed += red(at(centreX + r * std::cos(1.25f * pi), -220.0f + r * std::sin(1.25f * pi)));
        }
        EXPECT_EQ(upRed, samples) << centreX;
        EXPECT_EQ(zeroRed, 0) << centreX;
    }
    // "3RD" right of the speedometer, level with its centre: some green pixels there.
    int green = 0;
    for (float x = 290.0f; x <= 340.0f; x += 1.0f)
        for (float y = 68.0f; y <= 92.0f; y += 1.0f) {
            const unsigned char* p = at(-400.0f + x, -300.0f + y);
            green += p[1] > 150 && p[0] < 100 && p[2] < 100;
        }
    EXPECT_GT(green, 10);
    // The lap times stand in the upper right: bright pixels right of R - 260 in the top 80 units.
    int timeTexels = 0;
    for (float x = 140.0f; x < 400.0f; x += 1.0f)
        for (float y = 220.0f; y < 300.0f; y += 1.0f)
            timeTexels += at(x, y)[0] > 200 && at(x, y)[1] > 200;
    EXPECT_GT(timeTexels, 100);
    stbi_image_free(pixels);
    if (const char* keep = std::getenv("KORVALDE_HUD_PICTURE"))
        std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing);
}

// A data folder without one of the display's five resources.
class HeadsUpDisplayMissingGpuTest : public HeadsUpDisplayGpuTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Each linked folder on the way becomes a folder of links to its entries, so the file can go from the test's
    // data folder alone.
    void prepareDataFolder() override {
        std::filesystem::path folder = data.path();
        const std::filesystem::path relative = GetParam();
        for (const std::filesystem::path& part : relative.parent_path()) {
            folder /= part;
            if (!std::filesystem::is_symlink(folder))
                continue;
            const std::filesystem::path target = std::filesystem::read_symlink(folder);
            std::filesystem::remove(folder);
            std::filesystem::create_directory(folder);
            for (const auto& entry : std::filesystem::directory_iterator(target))
                std::filesystem::create_symlink(entry.path(), folder / entry.path().filename());
        }
        ASSERT_TRUE(std::filesystem::remove(folder / relative.filename()));
    }
};

TEST_P(HeadsUpDisplayMissingGpuTest, NothingIsDrawnForTheWholeRun) {
    EXPECT_FALSE(hud().ready);
    addCar(Game::Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {3000.0f, 1, Game::Vector3(0, 0, 50)});
    for (int frame = 0; frame < 2; ++frame) {
        const HudRecord drawn = record();
        EXPECT_TRUE(drawn.draws.empty());
        EXPECT_TRUE(drawn.samplerStates.empty());
        runUpdates(1);
    }
}

INSTANTIATE_TEST_SUITE_P(EachResource, HeadsUpDisplayMissingGpuTest,
                         ::testing::Values("Textures/hud/kmh.dds", "Textures/hud/rpm.dds", "Textures/hud/needle.dds",
                                           "Fonts/Game48.xml", "Fonts/Game48Shadow.xml"));

class HeadsUpDisplayWideGpuTest : public HeadsUpDisplayGpuTest {
protected:
    HeadsUpDisplayWideGpuTest() : HeadsUpDisplayGpuTest({1280, 720}) {}
};

// On 16:9 the view widens to 1066.7 x 600: the dials keep 20 units from the left and bottom edges, the times
// stand in one column that ends a small margin inside the right edge.
TEST_F(HeadsUpDisplayWideGpuTest, DialsAndTimesKeepTheirDistancesFromTheWidenedEdges) {
    const HudRecord drawn = record();
    const float halfWidth = 600.0f * 16.0f / 9.0f / 2.0f;
    ASSERT_GE(drawn.draws.size(), 2u);
    float left = 1e9f, bottom = 1e9f;
    for (const std::array<float, 3>& p : drawn.draws[0].positions) {
        left = std::min(left, p[0]);
        bottom = std::min(bottom, p[1]);
    }
    EXPECT_NEAR(left, -halfWidth + 20.0f, 1e-3f);
    EXPECT_NEAR(bottom, -300.0f + 20.0f, 1e-3f);
    // The white lines (not the green gear, not the shadow drawn 2 units right of them) start at R - 260.
    std::vector<float> lineStarts;
    for (const HudDraw& draw : drawn.draws)
        if (draw.glyphs && draw.colours[0] != std::array<float, 4>{0, 1, 0, 1}) {
            float start = 1e9f;
            for (const std::array<float, 3>& p : draw.positions)
                start = std::min(start, p[0]);
            lineStarts.push_back(start);
        }
    ASSERT_EQ(lineStarts.size(), 6u); // three lines, each with its shadow
    for (std::size_t i = 0; i < lineStarts.size(); i += 2) {
        EXPECT_NEAR(lineStarts[i + 1] - lineStarts[i], -2.0f, 1e-3f) << i; // the shadow first, 2 units right
        EXPECT_NEAR(lineStarts[i + 1], lineStarts[1], 1e-3f) << "one column";
    }
    // The block ends near the widened right edge, not 260 units in from it.
    float end = -1e9f;
    for (const HudDraw& draw : drawn.draws)
        if (draw.glyphs && draw.colours[0] != std::array<float, 4>{0, 1, 0, 1})
            for (const std::array<float, 3>& p : draw.positions)
                end = std::max(end, p[0]);
    EXPECT_LE(end, halfWidth - 4.0f);
    EXPECT_GE(end, halfWidth - 40.0f);
}

// Where each item of the display lands on the window, in pixels, from the vertices and transforms it was drawn
// with: the two dials, the gear text and the block of lap times (each line with its shadow). The needles turn
// on their dials and are left out.
struct HudItemBox {
    const char* item;
    float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
    void add(const std::array<float, 3>& p, const std::array<float, 16>& m, int width, int height) {
        float c[4] = {};
        for (int j = 0; j < 4; ++j)
            c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
        const float x = (c[0] / c[3] * 0.5f + 0.5f) * static_cast<float>(width);
        const float y = (0.5f - c[1] / c[3] * 0.5f) * static_cast<float>(height);
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    bool overlaps(const HudItemBox& other) const {
        return left < other.right && other.left < right && top < other.bottom && other.top < bottom;
    }
};

class HeadsUpDisplayFitGpuTest : public HeadsUpDisplayGpuTest, public ::testing::WithParamInterface<Game::WindowSize> {
protected:
    HeadsUpDisplayFitGpuTest() : HeadsUpDisplayGpuTest(GetParam()) {}
};

// The longest texts the display can show stay inside the window with a margin, and no item covers another.
TEST_P(HeadsUpDisplayFitGpuTest, EveryItemLiesInsideTheWindowAndApartFromTheOthers) {
    const Game::WindowSize size = GetParam();
    const int width = static_cast<int>(size.width), height = static_cast<int>(size.height);
    addCar(Game::Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {});
    Game::LapTimer& timer = *Game::LapTimer::instance;
    const std::uint32_t day = 24u * 3600u * 1000u;
    const std::array<std::uint32_t, 3> timeCases[] = {{Game::LapTimer::noTime, 0u, 0u},
                                                      {day - 1, day - 1, day - 1},
                                                      {8 * 3600000u + 58 * 60000u + 58888u, day, 44444u}};
    for (std::int32_t gear = -1; gear <= 4; ++gear)
        for (const auto& times : timeCases) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.height << ", gear " << gear << ", times "
                                            << times[0] << " " << times[1] << " " << times[2]);
            hudStandInModel.gear = gear;
            timer.bestTime = times[0];
            timer.lastLapTime = times[1];
            timer.currentTime = times[2];
            const HudRecord drawn = record();
            ASSERT_GE(drawn.draws.size(), 4u);
            std::vector<HudItemBox> items{{"rev counter"}, {"speedometer"}, {"gear"}, {"lap times"}};
            for (std::size_t i = 0; i < drawn.draws.size(); ++i) {
                const HudDraw& draw = drawn.draws[i];
                HudItemBox* box = nullptr;
                if (i < 2)
                    box = &items[i];
                else if (draw.glyphs)
                    box = &items[draw.colours[0] == std::array<float, 4>{0, 1, 0, 1} ? 2 : 3];
                for (const std::array<float, 3>& p : draw.positions)
                    if (box)
                        box->add(p, draw.transform, width, height);
            }
            const float margin = 4.0f; // pixels
            for (const HudItemBox& box : items) {
                ASSERT_LT(box.left, box.right) << box.item << " not drawn";
                EXPECT_GE(box.left, margin) << box.item;
                EXPECT_LE(box.right, static_cast<float>(width) - margin) << box.item;
                EXPECT_GE(box.top, margin) << box.item;
                EXPECT_LE(box.bottom, static_cast<float>(height) - margin) << box.item;
            }
            for (std::size_t a = 0; a < items.size(); ++a)
                for (std::size_t b = a + 1; b < items.size(); ++b)
                    EXPECT_FALSE(items[a].overlaps(items[b])) << items[a].item << " and " << items[b].item;
        }
}

INSTANTIATE_TEST_SUITE_P(Shapes, HeadsUpDisplayFitGpuTest,
                         ::testing::Values(Game::WindowSize{640, 480}, Game::WindowSize{1280, 720},
                                           Game::WindowSize{1280, 1024}));

} // namespace
