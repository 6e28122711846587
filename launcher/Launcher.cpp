#include "launcher/Launcher.h"
#include "framework/Settings/Registry.h"
#include "framework/Settings/SettingsStore.h"
#include "framework/Text/StringConversions.h"
#include "framework/Window/Window.h"
#include "launcher/Backdrop.h"
#include "platform/gl_renderer.h"
#include "platform/win32.h"
#include "platform/win32/registry_file.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace Launcher {

namespace {

struct LauncherRun {
    LauncherWindow* window = nullptr;
    Backdrop* backdrop = nullptr;
    LauncherControls controls;
    bool start = false;
};

LauncherRun& launcherRun() {
    static LauncherRun run;
    return run;
}

LauncherDropList* listWithItems(int y, std::initializer_list<const char*> items) {
    LauncherDropList* list = createDropList(y);
    for (const char* item : items)
        list->addItem(item);
    return list;
}

// Pieces of a mode text "<width> x <height>" at spaces.
std::vector<std::string> piecesOfModeText(const std::string& text) {
    std::vector<std::string> pieces;
    Game::splitOnChar(text.c_str(), ' ', pieces);
    return pieces;
}

struct OnOffPreference {
    const char* name;
    LauncherDropList* LauncherControls::*list;
    // Without a stored choice, off on a renderer that draws on the processor: there the effect alone costs the
    // race a playable frame rate.
    bool offFirstOnSoftwareRenderer = false;
};

// "Yes"/"Enabled" first, "No"/"Disabled" second, in the order they are saved.
constexpr OnOffPreference onOffPreferences[] = {
    {"Fullscreen", &LauncherControls::fullScreen},
    {"Vsync", &LauncherControls::vsync},
    {"EdgeShaderEnabled", &LauncherControls::edgeOutlines},
    {"DepthOfFieldEnabled", &LauncherControls::depthOfField, true},
    {"ShadowMappingEnabled", &LauncherControls::shadows},
};

// The stored number of a value, when it is present and an integer text.
bool readPreferenceNumber(const Game::RegistryKey& key, const char* name, int& number) {
    if (!Game::registryValueExists(key, name))
        return false;
    const std::string text = Game::readRegistryString(key, name);
    if (!Game::isIntegerString(text))
        return false;
    // A number beyond the int range keeps its sign rather than reading as 0 (which would turn a huge value
    // off); a lone "-" has no digits and is no number.
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    if (error == std::errc::result_out_of_range)
        number = text[0] == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    else if (error != std::errc() || stop != end)
        return false;
    return true;
}

void selectResolution(const LauncherControls& controls, int width, int height) {
    const std::vector<std::string> modes = fillDisplayModes();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const std::vector<std::string> pieces = piecesOfModeText(modes[i]);
        if (pieces.size() >= 3 && Game::stringToIntOrDefault(pieces[0], -1) == width &&
            Game::stringToIntOrDefault(pieces[2], -1) == height) {
            // Item 0 is "Same as desktop".
            controls.resolution->select(static_cast<int>(i) + 1);
            break;
        }
    }
    const LauncherWindow* window = launcherRun().window;
    if (width == window->getDesktopWidth() && height == window->getDesktopHeight())
        controls.resolution->select(0);
}

int anisotropyIndex(const Game::RegistryKey& key) {
    int n = 0;
    // Without a stored choice, 4x; but a renderer that draws on the processor spends seconds a frame on
    // anisotropic filtering, so there the game starts without it.
    if (!readPreferenceNumber(key, "Anisotropy", n))
        return platform::isSoftwareRenderer(platform::openGlRendererName()) ? 0 : 2;
    if (n <= 1)
        return 0;
    if (n < 4)
        return 1;
    if (n < 8)
        return 2;
    return n < 16 ? 3 : 4;
}

// False when the registry did not take the value; the settings store has it all the same.
bool saveText(const Game::RegistryKey& key, const char* name, const std::string& text) {
    Game::SettingsStore::setString(name, text);
    return Game::writeRegistryString(key, name, text);
}

// False when a value could not be stored.
bool saveResolution(const Game::RegistryKey& key, const LauncherControls& controls) {
    if (controls.resolution->getSelection() == 0) {
        const Game::WindowSize desktop = Game::getDesktopSize();
        // A desktop of no size means its size could not be read; storing 0 x 0 would leave the game without a
        // device in this run and every later one.
        if (desktop.width <= 0 || desktop.height <= 0)
            return true;
        const bool width = saveText(key, "ResolutionX", Game::intToString(desktop.width));
        return saveText(key, "ResolutionY", Game::intToString(desktop.height)) && width;
    }
    const std::vector<std::string> pieces = piecesOfModeText(controls.resolution->getSelectedText());
    if (pieces.size() != 3)
        return true;
    const bool width = saveText(key, "ResolutionX", pieces[0]);
    return saveText(key, "ResolutionY", pieces[2]) && width;
}

void closeWithResult(bool start) {
    // The choices still hold for this run; the player is told that the next run will not find them.
    if (!savePreferences()) {
        const std::string text = "Your settings could not be saved: the preferences in " +
                                 platform::registry::currentUserFolder() +
                                 " cannot be written. They apply to this run only; the settings saved before are "
                                 "kept.";
        MessageBoxA(launcherRun().window ? launcherRun().window->window : nullptr, text.c_str(), "Korvalde",
                    MB_OK | MB_ICONWARNING);
    }
    if (LauncherWindow* window = launcherRun().window)
        DestroyWindow(window->window);
    launcherRun().start = start;
}

} // namespace

const LauncherControls& launcherControls() {
    return launcherRun().controls;
}

void openLauncher() {
    LauncherRun& run = launcherRun();
    run.start = false;
    run.window = new LauncherWindow();
    run.window->setClientSize(610);
    run.window->makeFixedFrame();
    run.window->centre();
    run.backdrop = new Backdrop(*run.window);

    LauncherControls& controls = run.controls;
    controls.start = createButton("Start", 390);
    controls.quit = createButton("Quit", 420);
    controls.resolution = listWithItems(180, {"Same as desktop"});
    for (const std::string& mode : fillDisplayModes())
        controls.resolution->addItem(mode.c_str());
    controls.fullScreen = listWithItems(210, {"Yes", "No"});
    controls.vsync = listWithItems(240, {"Yes", "No"});
    controls.soundMode = listWithItems(270, {"Sound & Music", "Sound only", "Music only", "None"});
    controls.edgeOutlines = listWithItems(300, {"Enabled", "Disabled"});
    controls.depthOfField = listWithItems(330, {"Enabled", "Disabled"});
    controls.shadows = listWithItems(360, {"Enabled", "Disabled"});
    controls.shadowDetail = listWithItems(390, {"High", "Medium", "Low"});
    controls.anisotropy = listWithItems(420, {"Disabled", "2x", "4x", "8x", "16x"});

    controls.quit->onClick = onQuit;
    controls.start->onClick = onStart;
    run.window->onPaint = paintLabels;
    loadPreferences();
}

bool closeLauncher() {
    LauncherRun& run = launcherRun();
    delete run.backdrop;
    delete run.window;
    run.backdrop = nullptr;
    run.window = nullptr;
    run.controls = {};
    return run.start;
}

bool runLauncher() {
    openLauncher();
    LauncherWindow* window = launcherRun().window;
    // Without a window nobody chose to quit: the game goes on with the stored choices, and its own start
    // reports a display it cannot use, instead of the program ending unseen with success.
    if (IsWindow(window->window) != TRUE) {
        closeLauncher();
        return true;
    }
    while (IsWindow(window->window) == TRUE)
        window->processMessage();
    return closeLauncher();
}

void onStart(LauncherButton*) {
    closeWithResult(true);
}

void onQuit(LauncherButton*) {
    closeWithResult(false);
}

void paintLabels(LauncherWindow* window) {
    if (const Backdrop* backdrop = launcherRun().backdrop)
        backdrop->paint(*window);
    window->setTextWhite();
    window->setFontSize(8, 8);
    window->setFontWeight(900);
    window->setFontFace();
    static constexpr struct {
        const char* text;
        int y;
    } labels[] = {{"Display resolution:", 185},   {"Full screen:", 215},    {"Vysnc:", 245},   {"Sound mode:", 275},
                  {"Edge outlines:", 305},        {"Depth of field:", 335}, {"Shadows:", 365}, {"Shadow Detail:", 395},
                  {"Anisotropic Filtering:", 425}};
    for (const auto& label : labels)
        window->drawText(label.text, label.y);
    window->setFontSize(24, 24);
    window->setFontWeight(900);
    window->drawText("Settings", 155);
}

std::vector<std::string> fillDisplayModes() {
    std::vector<std::string> modes;
    DEVMODEA mode{};
    mode.dmSize = sizeof(DEVMODEA);
    for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i) {
        if (ChangeDisplaySettingsA(&mode, CDS_TEST) != DISP_CHANGE_SUCCESSFUL || mode.dmBitsPerPel != 32)
            continue;
        char text[32];
        std::snprintf(text, sizeof(text), "%1u x %1u", static_cast<unsigned>(mode.dmPelsWidth),
                      static_cast<unsigned>(mode.dmPelsHeight));
        if (std::find(modes.begin(), modes.end(), text) == modes.end())
            modes.emplace_back(text);
    }
    return modes;
}

void loadPreferences() {
    const LauncherControls& controls = launcherRun().controls;
    const Game::RegistryKey key = Game::openRegistryPath(preferencesPath);
    int n = 0;
    if (readPreferenceNumber(key, "Fullscreen", n))
        controls.fullScreen->select(n == 0 ? 1 : 0);
    int sound = 0;
    int music = 0;
    if (readPreferenceNumber(key, "Sound", sound) && readPreferenceNumber(key, "Music", music))
        controls.soundMode->select((music == 0 ? 1 : 0) + 2 * (sound == 0 ? 1 : 0));
    int width = 0;
    int height = 0;
    if (readPreferenceNumber(key, "ResolutionX", width) && readPreferenceNumber(key, "ResolutionY", height))
        selectResolution(controls, width, height);
    // Fullscreen, read above, counts only 0 as off; these count everything below 1 as off.
    const bool softwareRenderer = platform::isSoftwareRenderer(platform::openGlRendererName());
    for (const OnOffPreference& preference : onOffPreferences) {
        if (preference.list == &LauncherControls::fullScreen)
            continue;
        if (readPreferenceNumber(key, preference.name, n))
            (controls.*preference.list)->select(n >= 1 ? 0 : 1);
        else if (preference.offFirstOnSoftwareRenderer && softwareRenderer)
            (controls.*preference.list)->select(1);
    }
    if (readPreferenceNumber(key, "ShadowDetail", n))
        controls.shadowDetail->select(2 - std::clamp(n, 0, 2));
    controls.anisotropy->select(anisotropyIndex(key));
}

bool savePreferences() {
    const LauncherControls& controls = launcherRun().controls;
    Game::RegistryKey key = Game::openRegistryPath(preferencesPath);
    if (!key.isOpen())
        key = Game::createRegistryPath(preferencesPath);
    // Every value is tried, whatever failed before it.
    bool saved = key.isOpen();

    const int soundMode = controls.soundMode->getSelection();
    const int music = soundMode == 0 || soundMode == 2 ? 1 : 0;
    const int sound = soundMode <= 1 ? 1 : 0;
    Game::SettingsStore::setInt("Music", music);
    Game::SettingsStore::setInt("Sound", sound);
    saved = Game::writeRegistryString(key, "Music", Game::intToString(music)) && saved;
    saved = Game::writeRegistryString(key, "Sound", Game::intToString(sound)) && saved;

    saved = saveResolution(key, controls) && saved;

    for (const OnOffPreference& preference : onOffPreferences) {
        const bool on = (controls.*preference.list)->getSelection() == 0;
        Game::SettingsStore::setBool(preference.name, on);
        saved = Game::writeRegistryString(key, preference.name, on ? "1" : "0") && saved;
    }

    const int shadowDetail = 2 - std::clamp(controls.shadowDetail->getSelection(), 0, 2);
    Game::SettingsStore::setInt("ShadowDetail", shadowDetail);
    saved = Game::writeRegistryString(key, "ShadowDetail", Game::intToString(shadowDetail)) && saved;

    static constexpr const char* anisotropyTexts[] = {"1", "2", "4", "8", "16"};
    const char* anisotropy = anisotropyTexts[std::clamp(controls.anisotropy->getSelection(), 0, 4)];
    Game::SettingsStore::setText("Anisotropy", anisotropy);
    saved = Game::writeRegistryString(key, "Anisotropy", anisotropy) && saved;
    return saved;
}

} // namespace Launcher
