/*
 * Loads bitmap fonts from XML descriptions, measures text with them and draws it on a real device.
 * Small fonts with chosen metrics are written to a scratch folder for the arithmetic and for the
 * faults that must stop a font from loading, while the drawing tests take the game's own fonts.
 * Drawn text is judged by reading back the pixels and counting the lit ones. The last test resizes
 * the window and asks a 2D camera how much it shows.
 */
#include "support/GpuFixture.h"
#include "framework/Fonts/BitmapText.h"
#include "framework/Graphics/Camera2D.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using Game::Testing::GpuFixture;
using Game::Testing::Pixel;

class BitmapFontTest : public GpuFixture {
protected:
    void SetUp() override {
        GpuFixture::SetUp();
        // A skip or a fatal failure in the base set-up only returns from that function, so it has
        // to be asked for here before its objects are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        fonts = new Game::BitmapFontManager(textures, display, vertexShaders, pixelShaders);
        folder = scratchFolder() / "korvalde-fonts";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // Runs even when the set-up stopped early. The pointer is then still null, which a release
        // accepts. The font manager goes before the base fixture takes down the objects it was
        // built with.
        Game::releaseReference(fonts);
        std::filesystem::remove_all(folder);
        GpuFixture::TearDown();
    }

    // A font of the game's texture and shaders, size 32, spacing 4, blanks 0.35, the given extra elements.
    Game::BitmapFontHandle fixtureFont(const std::string& name, const std::string& elements,
                                       const std::string& transform = "Transform") {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the font is loaded from it. The extra elements come after the fixed
        // ones, so a case can give one of those a second time.
        const std::filesystem::path file = folder / name;
        std::ofstream(file) << "<Font><FontTexture>Fonts\\Game48.dds</FontTexture>"
                               "<FontVertexShader>Shaders\\textured.vsh.bin</FontVertexShader>"
                               "<FontPixelShader>Shaders\\Font.psh.bin</FontPixelShader>"
                               "<ShaderTransformUniformVariable>"
                            << transform << "</ShaderTransformUniformVariable>" << elements << "</Font>";
        return fonts->getFont(file.string().c_str());
    }

    // All glyphs share one shape: S / T is 0.05 / 0.0625 = 0.8, which at size 32 makes each 25.6
    // wide.
    static std::string metrics(std::initializer_list<int> codes) {
        std::string text;
        for (int code : codes)
            text += "<CharMetric Code=\"" + std::to_string(code) + "\" U=\"0.1\" V=\"0\" S=\"0.05\" T=\"0.0625\"/>";
        return text;
    }

    Game::BitmapFontManager* fonts = nullptr;
    std::filesystem::path folder;
};

TEST_F(BitmapFontTest, TheGameFontsLoad) {
    for (const char* name :
         {"Fonts\\Game48.xml", "Fonts\\Game48Shadow.xml", "Fonts\\Game24.xml", "Fonts\\Game24Shadow.xml"})
        EXPECT_TRUE(fonts->getFont(name).isLoaded()) << name;
    EXPECT_EQ(fonts->getFont("Fonts\\Game24.xml").getData()->description.size, 24.0f);
}

TEST_F(BitmapFontTest, GlyphsAndLinesMeasureByTheirMetricsAndSpacing) {
    const Game::BitmapFontHandle font = fixtureFont("fixture.xml", metrics({'a', 'b', 'c', 200}));
    ASSERT_TRUE(font.isLoaded());
    const auto measure = [&](const char* text) { return Game::measureBitmapText(font, text); };
    // Spacing stands between glyphs and not after the last: 2 * 25.6 + 4 = 55.2, and for three
    // glyphs 3 * 25.6 + 2 * 4 = 84.8.
    EXPECT_NEAR(measure("ab").x, 55.2f, 1e-4f);
    EXPECT_EQ(measure("ab").y, 32.0f);
    EXPECT_NEAR(measure("abc").x, 84.8f, 1e-4f);
    EXPECT_NEAR(measure("a\xC8").x, 55.2f, 1e-4f); // a code above 127 reads its own metrics
    // The width is that of the widest line, and the height is two lines of 32 with one gap of 24
    // between them.
    const Game::Vector2 lines = measure("a\n\nb");
    EXPECT_NEAR(lines.x, 25.6f, 1e-4f);
    EXPECT_EQ(lines.y, 2 * 32.0f + 24.0f); // the empty line is not counted
    EXPECT_EQ(measure("").x, 0.0f);
    EXPECT_EQ(measure("").y, 0.0f);
}

TEST_F(BitmapFontTest, TabsMoveToTheNextStopOrTheOneAfterWithinATenth) {
    Game::BitmapFontDescription style; // blank 0.35 x 32 + 4 = 15.2; stops every 60.8
    const float stop = 60.8f;
    // Stops are counted from the line's start at 10, not from 0. At 0.95 of a stop the pen is
    // within a tenth of stop 1 and goes on to stop 2; at 2.95 it passes stop 3 for stop 4 in the
    // same way.
    EXPECT_NEAR(Game::tabStop(10.0f + 0.95f * stop, 10.0f, style), 10.0f + 2 * stop, 1e-3f);
    EXPECT_NEAR(Game::tabStop(10.0f + 0.5f * stop, 10.0f, style), 10.0f + stop, 1e-3f);
    EXPECT_NEAR(Game::tabStop(10.0f + 2.95f * stop, 10.0f, style), 10.0f + 4 * stop, 1e-3f);
    style.whiteSpaceWidth = 0.0f;
    style.charSpacing = 0.0f;
    EXPECT_EQ(Game::tabStop(42.0f, 10.0f, style), 42.0f); // no grid: the pen stays
}

// The name also becomes the file's name and the test's name, so it must be unique and hold only
// letters and digits.
struct BrokenFont {
    const char* name;
    std::string elements;
    std::string transform;
    bool loads;
};

class BrokenFontsTest : public BitmapFontTest, public ::testing::WithParamInterface<BrokenFont> {};

TEST_P(BrokenFontsTest, LoadOnlyWhenEveryPartIsThere) {
    const BrokenFont& font = GetParam();
    EXPECT_EQ(fixtureFont(std::string(font.name) + ".xml", font.elements, font.transform).isLoaded(), font.loads);
}

// Codes run from 0 to 255, and one outside that range refuses the whole font rather than the
// single metric. A missing T attribute is tolerated, but a number that can't be read is not. The
// long numbers have 400 zeros.
INSTANTIATE_TEST_SUITE_P(
    Fonts, BrokenFontsTest,
    ::testing::Values(
        BrokenFont{"Code255", "<CharMetric Code=\"255\" U=\"0\" V=\"0\" S=\"0\" T=\"0\"/>", "Transform", true},
        BrokenFont{"Code256", "<CharMetric Code=\"256\" U=\"0\" V=\"0\" S=\"0\" T=\"0\"/>", "Transform", false},
        BrokenFont{"CodeNegative", "<CharMetric Code=\"-1\" U=\"0\" V=\"0\" S=\"0\" T=\"0\"/>", "Transform", false},
        BrokenFont{"MetricWithoutT", "<CharMetric Code=\"65\" U=\"0\" V=\"0\" S=\"0\"/>", "Transform", true},
        BrokenFont{"BadNumber", "<FontSize>big</FontSize>", "Transform", false},
        // Numbers beyond the float range, which would read as infinity.
        BrokenFont{"SizeBeyondFloat", "<FontSize>1" + std::string(400, '0') + "</FontSize>", "Transform", false},
        BrokenFont{"SpacingBeyondFloat", "<FontCharSpacing>-1" + std::string(400, '0') + "</FontCharSpacing>",
                   "Transform", false},
        BrokenFont{"MetricBeyondFloat",
                   "<CharMetric Code=\"65\" U=\"0\" V=\"0\" S=\"1" + std::string(400, '0') + "\" T=\"0\"/>",
                   "Transform", false},
        BrokenFont{"NoTransformName", "", "", false}, BrokenFont{"UnknownConstant", "", "Projection", false},
        BrokenFont{"MissingTexture", "<FontTexture>Fonts\\Absent.dds</FontTexture>", "Transform", false}),
    [](const ::testing::TestParamInfo<BrokenFont>& info) { return info.param.name; });

// Pixel coordinates: x to the right, y up, the origin at the window's centre.
Game::Matrix4 pixelTransform(int width, int height) {
    Game::Matrix4 m = Game::Matrix4::identity();
    // Clip space is 2 wide, from -1 to 1, so one pixel is 2 / width of it. In a window 800 wide, x
    // = 400 lands on the right edge at 1.
    m.m[0] = 2.0f / static_cast<float>(width);
    m.m[5] = 2.0f / static_cast<float>(height);
    return m;
}

TEST_F(BitmapFontTest, DrawnTextStaysInsideItsMeasuredBox) {
    const Game::BitmapFontHandle font = fonts->getFont("Fonts\\Game48.xml");
    ASSERT_TRUE(font.isLoaded());
    const Game::Vector2 size = Game::measureBitmapText(font, "Korvalde");
    ASSERT_LT(size.x, static_cast<float>(width));
    clear();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The position given to the drawing call is the upper left corner of the text, so half the
    // size each way centres the box.
    const float left = -size.x / 2, top = size.y / 2;
    Game::drawFontText(font, pixelTransform(width, height), "Korvalde", {left, top, 0.5f});
    const auto pixels = readPixels();
    int inside = 0, outside = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Red 0 means that no glyph touched the pixel.
            if (at(pixels, x, y)[0] == 0)
                continue;
            // Takes the pixel's centre into the text's coordinates. Rows count downwards while y
            // rises, hence the reversed sign for y. The comparison below allows one unit on each
            // side of the box.
            const float px = static_cast<float>(x) + 0.5f - width / 2.0f,
                        py = height / 2.0f - static_cast<float>(y) - 0.5f;
            (px >= left - 1 && px <= left + size.x + 1 && py <= top + 1 && py >= top - size.y - 1 ? inside : outside)++;
        }
    // Without this lower bound, a text that isn't drawn at all would pass the test.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST_F(BitmapFontTest, TextLongerThanTheVertexStackIsDrawnWhole) {
    const Game::BitmapFontHandle font = fonts->getFont("Fonts\\Game24.xml");
    ASSERT_TRUE(font.isLoaded());
    // 700 glyphs, more than one batch: 20 lines of 35 full stops, then one W on a line of its own.
    std::string text;
    // The full stops only fill up the first batch. The W comes after all of them, so it is lost if
    // drawing stops when the vertices run out.
    for (int line = 0; line < 20; ++line)
        text.append(35, '.').append(1, '\n');
    text += "W";
    // A copy, so the font's own description stays as loaded. Size 4 without line spacing makes
    // each line exactly 4 units high.
    Game::BitmapFontDescription small = font.getData()->description;
    small.size = 4.0f;
    small.lineSpacing = 0.0f;
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // The W sits 20 lines of 4 below the top (y 55): 80 units down, its left edge 70 units left of the centre.
    const auto litAroundTheW = [&](const std::string& drawn) {
        clear();
        Game::drawBitmapText(small, font, drawn.c_str(), {-70.0f, 55.0f, 0.5f}, pixelTransform(width, height));
        const auto pixels = readPixels();
        int lit = 0;
        // World y 55 is row height / 2 - 55, and the W's line starts 80 rows below it. The area is
        // 5 rows by 6 columns at the left edge of the text.
        for (int y = height / 2 - 55 + 80; y <= height / 2 - 55 + 84; ++y)
            for (int x = width / 2 - 70; x <= width / 2 - 70 + 5; ++x)
                lit += at(pixels, x, y)[0] > 0;
        return lit;
    };
    // The same text without its W gives the count to beat, so lit pixels of the full stops near
    // the area can't pass for the letter.
    EXPECT_GT(litAroundTheW(text), litAroundTheW(text.substr(0, text.size() - 1)) + 2);
}

TEST_F(BitmapFontTest, TheOverlayCameraWidensToTheWindowsAspectRatio) {
    const Game::Camera2D camera({800, 600}, {0, 0}, window);
    struct Case {
        int width, height;
        float visibleWidth, visibleHeight;
    };
    // The view never shows less than 800 x 600. A wider window keeps the height and gets 600 *
    // 1920 / 1080 = 1066.67 across; a narrower one keeps the width and gets 800 * 1024 / 1280 =
    // 640 down.
    for (const Case c : {Case{1920, 1080, 1066.6666f, 600}, Case{1280, 1024, 800, 640}, Case{1024, 768, 800, 600}}) {
        window->setClientSize({c.width, c.height});
        const Game::WindowSize client = window->getClientSize();
        if (client.width != c.width || client.height != c.height)
            GTEST_SKIP() << "the video driver keeps the window at " << client.width << " x " << client.height;
        // The camera was made before the window changed size, so it has to look at the window's
        // size anew on each call.
        const Game::Vector2 visible = camera.getVisibleSize();
        EXPECT_NEAR(visible.x, c.visibleWidth, 1e-3f);
        EXPECT_NEAR(visible.y, c.visibleHeight, 1e-3f);
    }
    // The window is now 1024 x 768, which shows 800 x 600, so x is scaled by 2 / 800. The two
    // depth entries take z = -1 to depth 0 and z = -1000 to depth 1.
    const Game::Matrix4 p = camera.getProjection();
    EXPECT_FLOAT_EQ(p.m[0], 2.0f / 800.0f);
    EXPECT_FLOAT_EQ(p.m[10], 1.0f / (1.0f - 1000.0f));
    EXPECT_FLOAT_EQ(p.m[14], 1.0f / (1.0f - 1000.0f));
    EXPECT_EQ(p.m[15], 1.0f);
}

} // namespace
