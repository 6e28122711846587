// The launcher's preferences: what the stored registry values select, and what Start, Quit and closing the
// window write, with the registry in a temporary folder and the display replaced by a test display.
#include "framework/Settings/Registry.h"
#include "framework/Settings/SettingsStore.h"
#include "launcher/Launcher.h"
#include "platform/gl_renderer.h"
#include "platform/testhooks/test_display.h"
#include "support/EnvironmentGuard.h"
#include "support/Headless.h"
#include "support/RecordedMessages.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Launcher::LauncherControls;
using platform::testhooks::TestDisplay;
using testing_support::TemporaryFolder;
using Values = std::map<std::string, std::string>;

// stored() looks up these names only, so a value saved under another name would not show in a
// comparison of the whole map.
const char* const preferenceNames[] = {
    "ResolutionX",       "ResolutionY",         "Fullscreen",           "Vsync",        "Music",     "Sound",
    "EdgeShaderEnabled", "DepthOfFieldEnabled", "ShadowMappingEnabled", "ShadowDetail", "Anisotropy"};

// 1024 x 768 desktop; 800 x 600 listed as well.
TestDisplay preferencesDisplay() {
    // The desktop size comes first, then the listed modes. With "Same as desktop" at index 0 of
    // the resolution list, 1024 x 768 is at index 1 and 800 x 600 at index 2.
    return {{1024, 768}, {{1024, 768}, {800, 600}, {640, 480}}};
}

// Runs the launcher against a registry in a temporary folder. A test normally calls openWith,
// changes some controls, then ends the launcher with press or closeWindow, both of which go
// through finish, and looks at stored() or the settings store. Tests that run several cases point
// XDG_CONFIG_HOME at a new folder for each.
class LauncherPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::useHeadlessDrivers();
        // Set before the settings store is created and before any registry access, so that nothing
        // reaches the user's own preferences.
        environment.set("XDG_CONFIG_HOME", folder.path());
        platform::testhooks::setTestDisplay(preferencesDisplay());
        // A graphics card's name, so that the first-run choices do not depend on the machine's renderer.
        platform::testhooks::setTestRendererName("Mesa Intel(R) UHD Graphics 620 (KBL GT2)");
        Game::SettingsStore::create();
    }
    void TearDown() override {
        // Still true when a test stopped early between openWith and finish; the launcher must then
        // be closed before the store is destroyed.
        if (open)
            Launcher::closeLauncher();
        Game::SettingsStore::destroy();
        // The replacements are global to the process and would otherwise carry over into later
        // tests.
        platform::testhooks::setTestDisplay(std::nullopt);
        platform::testhooks::setTestRendererName(std::nullopt);
    }

    void store(const Values& values) {
        // Returning before createRegistryPath leaves the key absent, as on a real first run. The
        // check that opening writes nothing depends on this.
        if (values.empty())
            return;
        const Game::RegistryKey key = Game::createRegistryPath(Launcher::preferencesPath);
        for (const auto& [name, value] : values)
            ASSERT_TRUE(Game::writeRegistryString(key, name, value));
    }
    // The eleven values as the registry holds them; missing ones are left out.
    static Values stored() {
        // Opens the key without creating it, so looking does not change what keyExists reports. A
        // missing key gives an empty map.
        const Game::RegistryKey key = Game::openRegistryPath(Launcher::preferencesPath);
        Values values;
        for (const char* name : preferenceNames)
            if (key.isOpen() && Game::registryValueExists(key, name))
                values[name] = Game::readRegistryString(key, name);
        return values;
    }
    static bool keyExists() { return Game::openRegistryPath(Launcher::preferencesPath).isOpen(); }

    // The values must be in the registry before openLauncher, because the controls take their
    // selections from them as the launcher opens. The controls are used only until the launcher is
    // closed.
    const LauncherControls& openWith(const Values& values) {
        store(values);
        Launcher::openLauncher();
        open = true;
        return Launcher::launcherControls();
    }
    // Clicks a button through the window's command, as the button itself reports a click.
    bool press(Launcher::LauncherButton* button) {
        SendMessageA(button->parent, WM_COMMAND, MAKEWPARAM(button->id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(button->window));
        return finish();
    }
    // Ends the launcher without Start or Quit, so the result should be false and nothing should be
    // saved.
    bool closeWindow() {
        SendMessageA(Launcher::LauncherWindow::current()->window, WM_CLOSE, 0, 0);
        return finish();
    }
    // By now the command must have destroyed the window, while the LauncherWindow object remains
    // until closeLauncher. That call gives the result: true after Start, false after Quit or a
    // plain close. Clearing open first keeps TearDown from closing a second time.
    bool finish() {
        EXPECT_FALSE(IsWindow(Launcher::LauncherWindow::current()->window));
        open = false;
        return Launcher::closeLauncher();
    }

    // Members are destroyed in reverse order, so environment goes before the folder whose path it
    // was given.
    TemporaryFolder folder;
    EnvironmentGuard environment;
    bool open = false;
};

// The order here defines the indices used in the tests: 0 resolution, 1 full screen, 2 vsync, 3
// sound, 4 edge outlines, 5 depth of field, 6 shadows, 7 shadow detail, 8 anisotropy. A new list
// in the middle would shift them.
std::vector<std::string> selections(const LauncherControls& c) {
    std::vector<std::string> texts;
    for (const Launcher::LauncherDropList* list : {c.resolution, c.fullScreen, c.vsync, c.soundMode, c.edgeOutlines,
                                                   c.depthOfField, c.shadows, c.shadowDetail, c.anisotropy})
        texts.push_back(list->getSelectedText());
    return texts;
}

// In the order of selections(). "Enabled" for depth of field and "4x" hold for the graphics card
// named in SetUp; a software renderer gives other choices.
const std::vector<std::string> firstRunSelections = {
    "Same as desktop", "Yes", "Yes", "Sound & Music", "Enabled", "Enabled", "Enabled", "High", "4x"};

TEST_F(LauncherPreferencesTest, StoredValuesSelectTheirItems) {
    struct Case {
        const char* name;
        Values stored;
        std::map<int, std::string> changed; // index into the selections: text, others as on a first run
    };
    // Each row lists only what differs from a first run. Anisotropy goes down to the nearest
    // offered step, so 12 gives 8x, 3 gives 2x, and 1 or 0 gives Disabled, while text that is no
    // number keeps 4x. A -1 turns Vsync off but leaves Fullscreen on. Music and Sound count only
    // when both are stored, and a resolution only when it is listed or the desktop's.
    const Case cases[] = {
        {"first run", {}, {}},
        {"Fullscreen -1 is on, Vsync -1 off", {{"Fullscreen", "-1"}, {"Vsync", "-1"}}, {{2, "No"}}},
        {"Fullscreen 0 is off", {{"Fullscreen", "0"}}, {{1, "No"}}},
        {"switches at 0",
         {{"EdgeShaderEnabled", "0"}, {"DepthOfFieldEnabled", "2"}, {"ShadowMappingEnabled", "x"}},
         {{4, "Disabled"}}},
        {"ShadowDetail 7 clamps to High", {{"ShadowDetail", "7"}}, {}},
        {"ShadowDetail -3 clamps to Low", {{"ShadowDetail", "-3"}}, {{7, "Low"}}},
        {"ShadowDetail 1", {{"ShadowDetail", "1"}}, {{7, "Medium"}}},
        {"Anisotropy 12", {{"Anisotropy", "12"}}, {{8, "8x"}}},
        {"Anisotropy 1", {{"Anisotropy", "1"}}, {{8, "Disabled"}}},
        {"Anisotropy 0", {{"Anisotropy", "0"}}, {{8, "Disabled"}}},
        {"Anisotropy abc", {{"Anisotropy", "abc"}}, {}},
        {"Anisotropy 3 and up", {{"Anisotropy", "3"}}, {{8, "2x"}}},
        {"Anisotropy 16", {{"Anisotropy", "16"}}, {{8, "16x"}}},
        // Numbers past the int range keep their sign instead of reading as 0; a lone sign is no number.
        {"numbers too large for an int",
         {{"Fullscreen", "99999999999"}, {"Vsync", "-99999999999"}, {"Anisotropy", "99999999999"}},
         {{2, "No"}, {8, "16x"}}},
        {"a lone minus", {{"Fullscreen", "-"}, {"ShadowDetail", "-"}}, {}},
        {"sound and music", {{"Sound", "1"}, {"Music", "1"}}, {}},
        {"sound only", {{"Sound", "1"}, {"Music", "0"}}, {{3, "Sound only"}}},
        {"music only", {{"Sound", "0"}, {"Music", "5"}}, {{3, "Music only"}}},
        {"neither", {{"Sound", "0"}, {"Music", "0"}}, {{3, "None"}}},
        {"sound without music is ignored", {{"Sound", "0"}}, {}},
        {"the desktop size, also listed", {{"ResolutionX", "1024"}, {"ResolutionY", "768"}}, {}},
        {"a listed mode", {{"ResolutionX", "800"}, {"ResolutionY", "600"}}, {{0, "800 x 600"}}},
        {"neither listed nor the desktop", {{"ResolutionX", "1000"}, {"ResolutionY", "500"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that values stored by one row cannot select items in the
        // next.
        TemporaryFolder caseFolder;
        environment.set("XDG_CONFIG_HOME", caseFolder.path());
        std::vector<std::string> expected = firstRunSelections;
        // For example {7, "Low"} replaces "High" at index 7 and leaves the other eight texts as on
        // a first run.
        for (const auto& [index, text] : c.changed)
            expected[static_cast<std::size_t>(index)] = text;
        EXPECT_EQ(selections(openWith(c.stored)), expected);
        // Closed directly instead of through finish, which expects a window already destroyed by a
        // command; here nothing was pressed.
        Launcher::closeLauncher();
        open = false;
    }
}

// Anisotropic filtering and depth of field each cost a renderer that draws on the processor a playable frame
// rate: there a first run starts with them off. A stored choice is kept whatever the renderer, and an unreadable
// one counts as none.
TEST_F(LauncherPreferencesTest, FirstRunTurnsAnisotropyAndDepthOfFieldOffOnlyOnASoftwareRenderer) {
    struct Case {
        const char* renderer;
        Values stored;
        const char* depthOfField;
        const char* anisotropy;
    };
    // The AMD names below also contain "LLVM" but must count as a graphics card, so finding that
    // word is not enough to call a renderer slow.
    const char* const llvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
    const Case cases[] = {
        {llvmpipe, {}, "Disabled", "Disabled"},
        {"softpipe", {}, "Disabled", "Disabled"},
        {"Software Rasterizer (swrast)", {}, "Disabled", "Disabled"},
        {llvmpipe, {{"Anisotropy", "abc"}, {"DepthOfFieldEnabled", "yes"}}, "Disabled", "Disabled"},
        {llvmpipe, {{"Anisotropy", "4"}, {"DepthOfFieldEnabled", "1"}}, "Enabled", "4x"},
        {llvmpipe, {{"Anisotropy", "16"}}, "Disabled", "16x"},
        {llvmpipe, {{"DepthOfFieldEnabled", "1"}}, "Enabled", "Disabled"},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", {}, "Enabled", "4x"},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
         {{"DepthOfFieldEnabled", "0"}},
         "Disabled",
         "4x"},
        {"", {}, "Enabled", "4x"}, // no OpenGL at all: nothing says the renderer is slow
    };
    for (const Case& c : cases) {
        // Several rows share a renderer name; the suffix tells a first run from stored values in a
        // failure message.
        SCOPED_TRACE(std::string(c.renderer) + (c.stored.empty() ? ", first run" : ", stored"));
        TemporaryFolder caseFolder;
        environment.set("XDG_CONFIG_HOME", caseFolder.path());
        // Must be set before openWith, since the first-run choices are made as the launcher opens.
        platform::testhooks::setTestRendererName(c.renderer);
        std::vector<std::string> expected = firstRunSelections;
        // Index 5 is depth of field and the last entry anisotropy. The other seven must not depend
        // on the renderer.
        expected[5] = c.depthOfField;
        expected.back() = c.anisotropy;
        EXPECT_EQ(selections(openWith(c.stored)), expected);
        Launcher::closeLauncher();
        open = false;
    }
    // What a first run shows is what Start stores.
    TemporaryFolder startFolder;
    environment.set("XDG_CONFIG_HOME", startFolder.path());
    platform::testhooks::setTestRendererName(llvmpipe);
    ASSERT_TRUE(press(openWith({}).start));
    // Disabled anisotropy is saved as 1, not 0, whereas a disabled switch such as depth of field
    // is saved as 0.
    EXPECT_EQ(stored().at("Anisotropy"), "1");
    EXPECT_EQ(stored().at("DepthOfFieldEnabled"), "0");
}

// The saved form of firstRunSelections: "Same as desktop" becomes the desktop's actual size,
// "Sound & Music" becomes two values of 1, "High" becomes 2 and "4x" becomes 4.
const Values firstRunValues = {
    {"ResolutionX", "1024"},
    {"ResolutionY", "768"},
    {"Fullscreen", "1"},
    {"Vsync", "1"},
    {"Music", "1"},
    {"Sound", "1"},
    {"EdgeShaderEnabled", "1"},
    {"DepthOfFieldEnabled", "1"},
    {"ShadowMappingEnabled", "1"},
    {"ShadowDetail", "2"},
    {"Anisotropy", "4"},
};

TEST_F(LauncherPreferencesTest, StartAndQuitSaveTheChoicesAndClosingSavesNothing) {
    struct Case {
        const char* name;
        bool start;
        bool quit;
        bool result;
    };
    // Quit saves like Start but gives false like the close button, so the result alone does not
    // tell whether the choices were saved.
    for (const Case& c : {Case{"Start", true, false, true}, Case{"Quit", false, true, false},
                          Case{"the close button", false, false, false}}) {
        SCOPED_TRACE(c.name);
        TemporaryFolder caseFolder;
        environment.set("XDG_CONFIG_HOME", caseFolder.path());
        const LauncherControls& controls = openWith({});
        // Checked before any button is pressed, because Start and Quit create the key themselves.
        EXPECT_FALSE(keyExists()) << "opening writes nothing";
        const bool result = c.start ? press(controls.start) : c.quit ? press(controls.quit) : closeWindow();
        EXPECT_EQ(result, c.result);
        if (c.start || c.quit)
            EXPECT_EQ(stored(), firstRunValues);
        else
            EXPECT_FALSE(keyExists());
    }
}

TEST_F(LauncherPreferencesTest, StartPutsTheSavedValuesIntoTheSettingsStore) {
    const LauncherControls& controls = openWith({});
    // Picks entries other than the first-run ones: index 2 is "800 x 600", after "Same as desktop"
    // and "1024 x 768". Vsync index 1 is "No", sound index 2 is "Music only" and anisotropy index
    // 4 is "16x".
    controls.resolution->select(2);
    controls.vsync->select(1);
    controls.soundMode->select(2);
    controls.shadowDetail->select(1);
    controls.anisotropy->select(4);
    ASSERT_TRUE(press(controls.start));
    const Values values = stored();
    // Start saves all eleven values, not only the changed ones, so the loop below compares every
    // one with the store.
    ASSERT_EQ(values.size(), 11u);
    EXPECT_EQ(values.at("ResolutionX"), "800");
    EXPECT_EQ(values.at("Vsync"), "0");
    EXPECT_EQ(values.at("Anisotropy"), "16");
    // The switches go to the store as "true" and "false", everything else as the same number.
    const std::set<std::string> switches = {"Fullscreen", "Vsync", "EdgeShaderEnabled", "DepthOfFieldEnabled",
                                            "ShadowMappingEnabled"};
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name);
        if (switches.count(name))
            EXPECT_EQ(Game::SettingsStore::getBool(name), value == "1");
        else
            EXPECT_EQ(Game::SettingsStore::getInt(name, -1), std::stoi(value));
    }
}

TEST_F(LauncherPreferencesTest, SoundModesAreSavedAsMusicAndSound) {
    // Indexed by the position in the sound list: both, sound only, music only, none.
    const Values expected[] = {{{"Music", "1"}, {"Sound", "1"}},
                               {{"Music", "0"}, {"Sound", "1"}},
                               {{"Music", "1"}, {"Sound", "0"}},
                               {{"Music", "0"}, {"Sound", "0"}}};
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(mode);
        // The registry is not cleared between rounds, so from the second round on the launcher
        // opens with the mode saved before; select then replaces it.
        const LauncherControls& controls = openWith({});
        controls.soundMode->select(mode);
        // Quit returns false but saves all the same, and the checks below show that it fills the
        // settings store too.
        ASSERT_FALSE(press(controls.quit));
        const Values values = stored();
        EXPECT_EQ((Values{{"Music", values.at("Music")}, {"Sound", values.at("Sound")}}), expected[mode]);
        EXPECT_EQ(Game::SettingsStore::getInt("Music", -1), std::stoi(values.at("Music")));
        EXPECT_EQ(Game::SettingsStore::getInt("Sound", -1), std::stoi(values.at("Sound")));
    }
}

// When the registry cannot take the choices (something other than a file where it writes), the player is told
// once, the file saved before stays as it was, and the choices still hold for this run.
TEST_F(LauncherPreferencesTest, AFailedSaveIsToldAndKeepsTheFileSavedBefore) {
    const struct {
        const char* name;
        const char* path; // under the preferences' folder
        bool folder;      // else a link to nowhere, or a FIFO for the key file itself
    } cases[] = {
        {"stale link at the temporary file", "preferences.reg.tmp", false},
        {"folder at the temporary file", "preferences.reg.tmp", true},
        {"folder at the key file", "preferences.reg", true},
        {"FIFO at the key file", "preferences.reg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder caseFolder;
        environment.set("XDG_CONFIG_HOME", caseFolder.path());
        // Creates the folder and a key file with Vsync on. The save under test then has something
        // to keep, and Vsync off can come only from the choice made below.
        store({{"Vsync", "1"}});
        const std::string keyFolder = caseFolder.path() + "/korvalde/software/korvalde";
        const std::string obstacle = keyFolder + "/" + c.path;
        // Two cases put the obstacle where the key file belongs, the other two beside it at the
        // temporary file. Only in the latter can the earlier file survive and be compared.
        const bool keyFile = std::string(c.path) == "preferences.reg";
        const std::string before = testing_support::readFile(keyFolder + "/preferences.reg");
        ASSERT_NE(before, "");
        // Neither a folder nor a FIFO can be created while the key file still has that name.
        if (keyFile)
            std::filesystem::remove(obstacle);
        if (c.folder)
            ASSERT_TRUE(std::filesystem::create_directory(obstacle));
        else if (keyFile)
            ASSERT_EQ(::mkfifo(obstacle.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(caseFolder.path() + "/nowhere", obstacle);

        // Starts recording before the launcher opens, so that a message shown at any point of the
        // run is counted.
        const testing_support::RecordedMessages messages;
        const LauncherControls& controls = openWith({});
        controls.vsync->select(1);
        // Start still gives true: a failed save does not keep the game from starting.
        ASSERT_TRUE(press(controls.start));
        const std::string log = messages.text();
        // rfind with position 0 matches only at the beginning, so the log must start with this
        // text, while more may follow it.
        EXPECT_EQ(log.rfind("0x30\nKorvalde\nYour settings could not be saved: the preferences in " +
                                caseFolder.path() + "/korvalde cannot be written.",
                            0),
                  0u)
            << log;
        // The first message begins at 0; searching from 1 finds only a second one.
        EXPECT_EQ(log.find("0x30", 1), std::string::npos) << "told once";
        EXPECT_FALSE(Game::SettingsStore::getBool("Vsync")) << "the choice holds for this run";
        // The obstacle must still be there and of the same kind, which shows that the save did not
        // replace it. In the other cases the old file must be unchanged and still read as Vsync 1.
        if (keyFile) {
            EXPECT_EQ(c.folder ? std::filesystem::is_directory(obstacle) : std::filesystem::is_fifo(obstacle), true);
        } else {
            EXPECT_EQ(testing_support::readFile(keyFolder + "/preferences.reg"), before);
            EXPECT_EQ(stored(), (Values{{"Vsync", "1"}}));
        }
    }
}

// A desktop whose size cannot be read is (0, 0): storing it would ask every later run for a window of no size.
TEST_F(LauncherPreferencesTest, UnreadableDesktopSizeStoresNoResolution) {
    platform::testhooks::setTestDisplay(TestDisplay{{0, 0}, {{800, 600}}});
    store({{"ResolutionX", "800"}, {"ResolutionY", "600"}});
    const LauncherControls& controls = openWith({});
    // The stored 800 x 600 is a listed mode, so "Same as desktop" has to be chosen by hand to
    // reach the unreadable size.
    controls.resolution->select(0);
    ASSERT_TRUE(press(controls.start));
    const Values values = stored();
    EXPECT_EQ(values.at("ResolutionX"), "800") << "the stored value is kept";
    EXPECT_EQ(values.at("ResolutionY"), "600");
    // -1 is the fallback, so the resolution is left out of the settings store as well as the
    // registry.
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionX", -1), -1);
    EXPECT_EQ(Game::SettingsStore::getInt("ResolutionY", -1), -1);
    EXPECT_EQ(values.at("Fullscreen"), "1") << "the other choices are saved";
}

TEST_F(LauncherPreferencesTest, DisplayModesAreListedOnceEachInTheDisplaysOrder) {
    // 1024 x 768 and 800 x 600 each come twice, differing only in the last number, and must be
    // listed once, at their first place. The 640 x 480 entry, the only one with 16 as its third
    // number, is left out.
    platform::testhooks::setTestDisplay(TestDisplay{{1024, 768},
                                                    {{1024, 768, 32, 60},
                                                     {800, 600, 32, 60},
                                                     {1024, 768, 32, 75},
                                                     {640, 480, 16, 60},
                                                     {800, 600, 32, 75},
                                                     {1280, 1024, 32, 60}}});
    EXPECT_EQ(Launcher::fillDisplayModes(), (std::vector<std::string>{"1024 x 768", "800 x 600", "1280 x 1024"}));
    const LauncherControls& controls = openWith({});
    // The list holds the same three modes after its fixed first entry, 1 + 3 = 4.
    EXPECT_EQ(controls.resolution->getCount(), 4) << "Same as desktop and three modes";
}

} // namespace
