/*
 * Checks how display modes are listed and how a mode change is answered, first with a made-up
 * display set through a test hook and then with what SDL's headless driver reports. The hook holds
 * for the whole process, so the fixture takes it away after each test.
 */
#include "platform/testhooks/test_display.h"
#include "platform/win32.h"
#include "support/Headless.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testhooks::TestDisplay;
using platform::testhooks::TestDisplayMode;

class DisplayModesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing_support::useHeadlessDrivers(); }
    void TearDown() override { platform::testhooks::setTestDisplay(std::nullopt); }

    // Asks for index 0, 1, 2 and so on until the call fails, which marks the end of the list. One
    // structure is filled again and again, and a copy of it is kept each time.
    static std::vector<DEVMODEA> enumerate() {
        std::vector<DEVMODEA> modes;
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
            modes.push_back(mode);
        return modes;
    }
};

TEST_F(DisplayModesTest, ModesAreListedAsGivenAndOnlyTested) {
    const std::vector<TestDisplayMode> listed = {
        {1024, 768, 32, 60}, {1024, 768, 32, 75}, {800, 600, 16, 60}, {1280, 1024, 32, 60}};
    platform::testhooks::setTestDisplay(TestDisplay{{1280, 1024, 32, 60}, listed});
    const std::vector<DEVMODEA> modes = enumerate();
    ASSERT_EQ(modes.size(), listed.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // The size of DEVMODEA on Win32, fixed here as a number so that a change in the
        // structure's layout is noticed.
        EXPECT_EQ(modes[i].dmSize, 156);
        EXPECT_EQ(modes[i].dmPelsWidth, listed[i].width);
        EXPECT_EQ(modes[i].dmPelsHeight, listed[i].height);
        EXPECT_EQ(modes[i].dmBitsPerPel, listed[i].bitsPerPixel);
        EXPECT_EQ(modes[i].dmDisplayFrequency, listed[i].refreshRate);
    }
    DEVMODEA current{};
    ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current));
    EXPECT_EQ(current.dmPelsWidth, 1280u);

    struct Case {
        DWORD width, height, bits;
        DWORD flags;
        LONG result;
    };
    // 800 x 600 is listed with 16 bits, so the same size with 32 is a bad mode. The last row is a
    // listed mode, but without CDS_TEST it asks for a real change, which is refused.
    for (const Case& c :
         {Case{800, 600, 16, CDS_TEST, DISP_CHANGE_SUCCESSFUL}, Case{800, 600, 32, CDS_TEST, DISP_CHANGE_BADMODE},
          Case{640, 480, 32, CDS_TEST, DISP_CHANGE_BADMODE}, Case{1024, 768, 32, 0, DISP_CHANGE_FAILED}}) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        // The refresh rate isn't named among the fields, so it takes no part in the request.
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        mode.dmPelsWidth = c.width;
        mode.dmPelsHeight = c.height;
        mode.dmBitsPerPel = c.bits;
        EXPECT_EQ(ChangeDisplaySettingsA(&mode, c.flags), c.result) << c.width << "x" << c.height << "x" << c.bits;
    }
    // Every enumerated mode passes the test, as the program expects of them.
    for (DEVMODEA mode : modes)
        EXPECT_EQ(ChangeDisplaySettingsA(&mode, CDS_TEST), DISP_CHANGE_SUCCESSFUL);
}

// No test display is set here, so the list depends on the driver and the test can check just
// ranges.
TEST_F(DisplayModesTest, SdlModesHaveASizeAndFourByteFormatsCountAs32Bits) {
    const std::vector<DEVMODEA> modes = enumerate();
    ASSERT_FALSE(modes.empty());
    RECT desktop{};
    ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
    for (const DEVMODEA& mode : modes) {
        EXPECT_GT(mode.dmPelsWidth, 0u);
        EXPECT_GT(mode.dmPelsHeight, 0u);
        // Depths from 25 to 31 are ruled out: a four-byte format with 30 colour bits, for
        // instance, has to be reported as 32.
        EXPECT_TRUE(mode.dmBitsPerPel == 32 || mode.dmBitsPerPel <= 24) << mode.dmBitsPerPel;
    }
    DEVMODEA mode{};
    // Modes belong to the default display. Another device name ends the list at its first index.
    EXPECT_FALSE(EnumDisplaySettingsA("\\\\.\\DISPLAY2", 0, &mode));
}

} // namespace
