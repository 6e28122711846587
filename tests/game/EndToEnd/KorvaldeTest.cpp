// The real game binary, started in its data folder with the platform's test hooks and no display.
#include "framework/Settings/Registry.h"
#include "platform/gl_renderer.h"
#include "support/ChildInGroup.h"
#include "support/EnvironmentGuard.h"
#include "support/OpenGlAvailable.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>
// Last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using testing_support::readFile;
using testing_support::TemporaryFolder;
using testing_support::writeFile;

// Only a hung game meets these limits: a run ends as soon as its file appears or the game exits. Drawing in
// software on a busy machine took over 60 s to reach frame 150 (load 48), so the limits are far above any run's time.
constexpr auto timeLimit = std::chrono::seconds(240);
// Loading the race's level and drawing it in software take longest, most of all in a sanitizer build on a busy
// machine.
constexpr auto raceTimeLimit = std::chrono::seconds(480);

struct Outcome {
    bool finished = false; // ended by itself, with exitCode
    int exitCode = -1;
    bool awaitedFileAppeared = false;
};

class KorvaldeTest : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_OPENGL(); }

    // Runs the game with the hooks given (an empty value removes the variable, one NUL character sets it to the
    // empty text); a game that does not end in time is killed and reported unfinished. Its standard error goes
    // to errors().
    // With a file to await, the game is stopped as soon as that file appears: a loop turn takes microseconds
    // when nothing is due, so no frame number says when a picture will have been presented.
    // A watcher, if given, is called once the awaited file appears, while the game still runs.
    Outcome run(std::map<std::string, std::string> hooks, const std::string& awaitedFile = {},
                const std::vector<std::string>& wrapper = {}, std::chrono::seconds limit = timeLimit,
                const std::function<void()>& watcher = {}) {
        hooks.emplace("SDL_VIDEODRIVER", "offscreen");
        hooks.emplace("SDL_AUDIODRIVER", "dummy");
        hooks.emplace("XDG_CONFIG_HOME", folder.path());
        hooks.emplace("KORVALDE_MESSAGE_LOG", messageLog());
        // In a sanitizer build the leak checker passes over what SDL holds at exit: the audio library never frees
        // two locks it takes from SDL for each engine, and a run that a malformed hook ends at once leaves SDL's
        // allocations in place. Leaks of our own code stay reported.
        writeFile(file("leaks.supp"), "leak:libSDL2\n");
        const char* leakOptions = std::getenv("LSAN_OPTIONS");
        hooks.emplace("LSAN_OPTIONS", std::string(leakOptions && *leakOptions ? leakOptions + std::string(":") : "") +
                                          "suppressions=" + file("leaks.supp"));
        const pid_t child = fork();
        if (child == 0) {
            std::vector<std::string> command = wrapper;
            command.emplace_back(KORVALDE_BINARY);
            execChildInGroup(std::move(command), hooks, errors(), KORVALDE_DATA_DIR);
        }
        Outcome result;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            result.awaitedFileAppeared = !awaitedFile.empty() && access(awaitedFile.c_str(), F_OK) == 0;
            if (result.awaitedFileAppeared || std::chrono::steady_clock::now() > deadline) {
                if (result.awaitedFileAppeared && watcher)
                    watcher();
                stop(child);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.finished = WIFEXITED(status);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
    // Asks the group to end first, so that an X server started by a wrapper removes its lock files.
    static void stop(pid_t child) {
        kill(-child, SIGTERM);
        int status = 0;
        // The group outlives the wrapper while the server cleans up.
        for (int wait = 0; wait < 300 && (waitpid(child, &status, WNOHANG) == 0 || kill(-child, 0) == 0); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::string script(const std::string& lines) {
        const std::string file = folder.path() + "/input.txt";
        writeFile(file, lines);
        return file;
    }
    std::string file(const char* name) const { return folder.path() + "/" + name; }
    std::string messageLog() const { return file("messages.txt"); }
    std::string errors() const { return file("stderr.txt"); }

    // The preferences the launcher saved, by name; empty when it saved none.
    std::map<std::string, std::string> savedPreferences() const {
        EnvironmentGuard environment;
        environment.set("XDG_CONFIG_HOME", folder.path());
        const Game::RegistryKey key = Game::openRegistryPath("software/Korvalde/Preferences");
        std::map<std::string, std::string> values;
        for (const char* name :
             {"ResolutionX", "ResolutionY", "Fullscreen", "Vsync", "Music", "Sound", "EdgeShaderEnabled",
              "DepthOfFieldEnabled", "ShadowMappingEnabled", "ShadowDetail", "Anisotropy"})
            if (key.isOpen() && Game::registryValueExists(key, name))
                values[name] = Game::readRegistryString(key, name);
        return values;
    }
    void storePreferences(const std::map<std::string, std::string>& values) const {
        EnvironmentGuard environment;
        environment.set("XDG_CONFIG_HOME", folder.path());
        const Game::RegistryKey key = Game::createRegistryPath("software/Korvalde/Preferences");
        for (const auto& [name, value] : values)
            Game::writeRegistryString(key, name, value);
    }
    // A saved preference as a number; -1 when it is missing.
    int savedInt(const char* name) const {
        const auto values = savedPreferences();
        const auto found = values.find(name);
        return found == values.end() ? -1 : std::atoi(found->second.c_str());
    }

    TemporaryFolder folder;
};

// The launcher comes first: its Start button pressed and released.
const std::string clickStart = "5 mouse down left 490 402\n6 mouse up left 490 402\n";

// Every pixel of a screenshot, as 0xAARRGGBB counts.
std::map<unsigned, int> colours(const std::string& png, int& width, int& height) {
    int channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(png.c_str(), &width, &height, &channels, 4),
                                                           stbi_image_free);
    std::map<unsigned, int> counts;
    for (int i = 0; pixels && i < width * height; ++i) {
        const unsigned char* p = pixels.get() + i * 4;
        ++counts[(unsigned{p[3]} << 24) | (unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2]];
    }
    return counts;
}

TEST_F(KorvaldeTest, EndsWithExitCodeZeroWhenEscapeIsReleased) {
    const Outcome result =
        run({{"KORVALDE_INPUT_SCRIPT", script(clickStart + "30 key down ESCAPE\n30 key up ESCAPE\n")}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(messageLog()), "") << "no message box";
}

// The start screen's tiled background fills the window: black shows only in the texts' shadows.
bool looksLikeTheStartScreen(const std::map<unsigned, int>& colours, int pixels) {
    const auto black = colours.find(0xFF000000u);
    return colours.size() > 100 && (black == colours.end() || black->second < pixels / 10);
}

TEST_F(KorvaldeTest, ShowsTheStartScreenAtTheSavedResolution) {
    const Outcome result =
        run({{"KORVALDE_INPUT_SCRIPT", script(clickStart)}, {"KORVALDE_SCREENSHOT", "10:" + file("frame10.png")}},
            file("frame10.png"));
    ASSERT_TRUE(result.awaitedFileAppeared);
    int width = 0;
    int height = 0;
    const int savedWidth = savedInt("ResolutionX");
    const int savedHeight = savedInt("ResolutionY");
    EXPECT_TRUE(looksLikeTheStartScreen(colours(file("frame10.png"), width, height), savedWidth * savedHeight));
    EXPECT_EQ(width, savedWidth);
    EXPECT_EQ(height, savedHeight);
}

// The race: Enter on the start screen loads the level, and under the fixed clock a screenshot a few updates
// later shows the scene: sky along the top, the lit track and ground below, hardly any black.
TEST_F(KorvaldeTest, EnterLoadsTheRaceLevelAndTheSceneIsDrawn) {
    const std::string shot = file("race.png");
    const Outcome result =
        run({{"KORVALDE_FIXED_CLOCK", "1"},
             {"KORVALDE_INPUT_SCRIPT",
              script(clickStart + "20 key down RETURN\n23 key up RETURN\n26 key down ESCAPE\n27 key up ESCAPE\n")},
             {"KORVALDE_SCREENSHOT", "24:" + shot}},
            {}, {}, raceTimeLimit);
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(messageLog()), "") << "no message box";
    int width = 0, height = 0, channels = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> pixels(stbi_load(shot.c_str(), &width, &height, &channels, 3),
                                                           stbi_image_free);
    ASSERT_NE(pixels, nullptr) << "no screenshot";
    long skyRed = 0, skyBlue = 0, dark = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = pixels.get() + 3 * (y * width + x);
            if (y < height / 10) {
                skyRed += p[0];
                skyBlue += p[2];
            }
            dark += p[0] + p[1] + p[2] < 24;
        }
    EXPECT_GT(skyBlue, skyRed) << "no sky along the top";
    EXPECT_LT(dark, static_cast<long>(width) * height / 20) << "black where the scene should be";
}

TEST_F(KorvaldeTest, WithoutADeviceShowsOneBoxAndEndsWithAFailureStatus) {
    // No input at all: only a program that never starts the game loop ends by itself. A shell or a desktop
    // launcher must not take the failed start for success.
    const Outcome result = run({{"KORVALDE_NO_DEVICE", "1"}, {"KORVALDE_INPUT_SCRIPT", script(clickStart)}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(readFile(messageLog()),
              "0x2030\nA problem has occured\nCould not setup a DirectX9 display. Now exiting.\n");
}

// Without a display the game does not run unseen on a headless driver: its window cannot be made, and the
// display error, which no message box can show, goes to standard error. An SDL_VIDEODRIVER set to nothing
// asks for no driver either.
TEST_F(KorvaldeTest, WithoutADisplayReportsTheDisplayErrorOnStandardErrorAndEnds) {
    for (const std::string& driver : {std::string(), std::string(1, '\0')}) {
        SCOPED_TRACE(driver.empty() ? "SDL_VIDEODRIVER unset" : "SDL_VIDEODRIVER empty");
        const auto start = std::chrono::steady_clock::now();
        const Outcome result =
            run({{"SDL_VIDEODRIVER", driver}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"KORVALDE_MESSAGE_LOG", ""}});
        ASSERT_TRUE(result.finished);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "ends promptly";
        EXPECT_NE(readFile(errors()).find("A problem has occured: Could not setup a DirectX9 display. Now exiting.\n"),
                  std::string::npos)
            << readFile(errors());
        // What went wrong in the player's terms, and the way to run headless, said once.
        const std::string said = readFile(errors());
        const std::string noDisplay = "No display was found";
        EXPECT_NE(said.find(noDisplay), std::string::npos) << said;
        EXPECT_EQ(said.find(noDisplay), said.rfind(noDisplay)) << said;
        EXPECT_NE(said.find("set SDL_VIDEODRIVER=offscreen"), std::string::npos) << said;
        EXPECT_EQ(result.exitCode, 1);
    }
}

TEST_F(KorvaldeTest, CloseButtonAndPadBackEachEndTheGame) {
    for (const char* quit : {"12 close\n", "2 pad connect\n12 pad button down BACK\n"}) {
        const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script(clickStart + quit)}});
        ASSERT_TRUE(result.finished) << quit;
        EXPECT_EQ(result.exitCode, 0) << quit;
    }
}

TEST_F(KorvaldeTest, EscapePressedButNotReleasedKeepsPlaying) {
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script(clickStart + "8 key down ESCAPE\n")},
                                {"KORVALDE_SCREENSHOT", "150:" + file("still.png")}},
                               file("still.png"));
    EXPECT_FALSE(result.finished);
    EXPECT_TRUE(result.awaitedFileAppeared) << "still presenting after frame 150";
}

TEST_F(KorvaldeTest, LostDeviceIsResetAndTheGameGoesOn) {
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script(clickStart)},
                                {"KORVALDE_DEVICE_LOST", "8,20"},
                                {"KORVALDE_SCREENSHOT", "40:" + file("after.png")}},
                               file("after.png"));
    ASSERT_TRUE(result.awaitedFileAppeared);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(looksLikeTheStartScreen(colours(file("after.png"), width, height),
                                        savedInt("ResolutionX") * savedInt("ResolutionY")))
        << "the textures came back with the device";
}

TEST_F(KorvaldeTest, MalformedHookIsRefusedLoudly) {
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script("5 key down NOSUCHKEY\n")}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
}

// A screenshot's pixels, 0xRRGGBB, rows top first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;

    explicit Picture(const std::string& png) {
        int channels = 0;
        std::unique_ptr<unsigned char, void (*)(void*)> rgba(stbi_load(png.c_str(), &width, &height, &channels, 4),
                                                             stbi_image_free);
        for (int i = 0; rgba && i < width * height; ++i) {
            const unsigned char* p = rgba.get() + i * 4;
            pixels.push_back((unsigned{p[0]} << 16) | (unsigned{p[1]} << 8) | p[2]);
        }
    }
    // Pixels in [left, right) x [top, bottom) that pass the test.
    template <typename Test> int count(int left, int top, int right, int bottom, Test test) const {
        int n = 0;
        for (int y = top; y < bottom && y < height; ++y)
            for (int x = left; x < right && x < width; ++x)
                n += test(pixels[static_cast<std::size_t>(y * width + x)]) ? 1 : 0;
        return n;
    }
};

bool isWhite(unsigned pixel) {
    return pixel == 0xFFFFFFu;
}
bool isDark(unsigned pixel) {
    return ((pixel >> 16) & 0xFF) < 64 && ((pixel >> 8) & 0xFF) < 64 && (pixel & 0xFF) < 64;
}

TEST_F(KorvaldeTest, LauncherShowsItsBackdropLabelsListsAndButtons) {
    const std::string png = file("launcher.png");
    const Outcome result =
        run({{"KORVALDE_INPUT_SCRIPT", script("60 close\n")}, {"KORVALDE_SCREENSHOT", "30:" + png}}, png);
    ASSERT_TRUE(result.awaitedFileAppeared || result.finished);
    const Picture picture(png);
    ASSERT_EQ(picture.width, 610);
    ASSERT_EQ(picture.height, 460);
    // The backdrop's title, light on the dark sky.
    EXPECT_GT(picture.count(0, 0, 610, 120, [](unsigned p) { return (p >> 16) > 200 && (p & 0xFF) > 150; }), 2000);
    EXPECT_GT(picture.count(15, 155, 140, 180, isWhite), 100) << "Settings";
    for (int row = 0; row < 9; ++row) {
        SCOPED_TRACE(row);
        const int y = 180 + 30 * row;
        EXPECT_GT(picture.count(15, y + 5, 135, y + 15, isWhite), 10) << "label";
        EXPECT_GT(picture.count(142, y + 2, 318, y + 20, isWhite), 2000) << "list field";
        EXPECT_GT(picture.count(142, y + 2, 318, y + 20, isDark), 20) << "its first item";
    }
    for (const int y : {390, 420}) {
        SCOPED_TRACE(y);
        EXPECT_GT(picture.count(392, y + 2, 588, y + 22, [](unsigned p) { return p == 0xF0F0F0u; }), 3000)
            << "button face";
        EXPECT_GT(picture.count(392, y + 2, 588, y + 22, isDark), 10) << "caption";
    }
}

// Xvfb with an 800 x 600 screen: its one mode, which the stored resolution names.
TEST_F(KorvaldeTest, StartWithAStoredWindowedResolutionOpensAGameWindowOfThatSize) {
    if (access("/usr/bin/xvfb-run", X_OK) != 0) {
        if (std::getenv("CI"))
            FAIL() << "xvfb-run is missing";
        GTEST_SKIP() << "xvfb-run is missing";
    }
    storePreferences({{"ResolutionX", "800"}, {"ResolutionY", "600"}, {"Fullscreen", "0"}});
    const std::string png = file("game.png");
    const Outcome result = run({{"SDL_VIDEODRIVER", "x11"},
                                {"KORVALDE_INPUT_SCRIPT", script(clickStart)},
                                {"KORVALDE_SCREENSHOT", "40:" + png}},
                               png, {"xvfb-run", "-a", "-s", "-screen 0 800x600x24"});
    ASSERT_TRUE(result.awaitedFileAppeared) << readFile(errors());
    const Picture picture(png);
    EXPECT_EQ(picture.width, 800);
    EXPECT_EQ(picture.height, 600);
    const auto saved = savedPreferences();
    EXPECT_EQ(saved.at("Fullscreen"), "0");
    EXPECT_EQ(saved.at("ResolutionX"), "800");
}

// An X server of the test's own, with a white desktop, whose screen the test can read: the game's screenshots show
// its back buffer, not where the window put it.
class KorvaldeXServer {
public:
    KorvaldeXServer(int width, int height) {
        int ready[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(ready) != 0)
            return;
        server = fork();
        if (server == 0) {
            setpgid(0, 0);
            close(ready[0]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-wr", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The server writes its display number once it accepts clients, and the newline in a write of its own:
        // closing the pipe before that newline arrives makes the server fail on it and exit.
        std::string number;
        char c = 0;
        while (number.size() < 16) {
            const ssize_t got = read(ready[0], &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || c == '\n')
                break;
            number += c;
        }
        close(ready[0]);
        if (c == '\n' && !number.empty())
            display = ":" + number;
    }
    ~KorvaldeXServer() {
        if (server <= 0)
            return;
        kill(server, SIGTERM);
        int status = 0;
        waitpid(server, &status, 0);
    }
    KorvaldeXServer(const KorvaldeXServer&) = delete;
    KorvaldeXServer& operator=(const KorvaldeXServer&) = delete;

    // The screen's rows [top, top + rows) as 0xRRGGBB, row by row.
    std::vector<unsigned> screenRows(int top, int rows) const {
        std::vector<unsigned> pixels;
        Display* connection = XOpenDisplay(display.c_str());
        if (!connection)
            return pixels;
        const int width = DisplayWidth(connection, DefaultScreen(connection));
        if (XImage* image = XGetImage(connection, DefaultRootWindow(connection), 0, top, static_cast<unsigned>(width),
                                      static_cast<unsigned>(rows), AllPlanes, ZPixmap)) {
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    pixels.push_back(static_cast<unsigned>(XGetPixel(image, x, y)) & 0xFFFFFFu);
            XDestroyImage(image);
        }
        XCloseDisplay(connection);
        return pixels;
    }

    pid_t server = -1;
    std::string display; // empty when no server runs
};

// How many of the top 16 rows of an 800-pixel-wide screen show the picture's rows (all but a few pixels within 8
// levels a channel).
int fullScreenRowsMatching(const std::vector<unsigned>& screen, const Picture& picture) {
    if (screen.size() != 16u * 800u || picture.width != 800 || picture.pixels.size() < 16u * 800u)
        return 0;
    const auto near = [](unsigned a, unsigned b) {
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    int rowsMatching = 0;
    for (int y = 0; y < 16; ++y) {
        int same = 0;
        for (int x = 0; x < 800; ++x)
            same += near(screen[static_cast<std::size_t>(y * 800 + x)],
                         picture.pixels[static_cast<std::size_t>(y * 800 + x)]);
        rowsMatching += same >= 780 ? 1 : 0;
    }
    return rowsMatching;
}

// Centred with its frame on a display of its own size, the game window's client area would sit a caption's height
// down; full screen, the screen's top row must be the game's top row, not the desktop.
TEST_F(KorvaldeTest, FullScreenGameCoversTheScreenFromItsTopRow) {
    KorvaldeXServer server(800, 600);
    if (server.display.empty()) {
        if (std::getenv("CI"))
            FAIL() << "Xvfb is missing or did not start";
        GTEST_SKIP() << "Xvfb is missing or did not start";
    }
    storePreferences({{"ResolutionX", "800"}, {"ResolutionY", "600"}, {"Fullscreen", "1"}});
    const std::string png = file("game.png");
    std::vector<unsigned> screen;
    const Outcome result = run({{"SDL_VIDEODRIVER", "x11"},
                                {"DISPLAY", server.display},
                                {"KORVALDE_INPUT_SCRIPT", script(clickStart)},
                                {"KORVALDE_SCREENSHOT", "40:" + png}},
                               png, {}, timeLimit, [&] {
                                   // The screenshot is written before its frame reaches the screen: look until
                                   // the rows show it, for as long as only a hang would take.
                                   const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                                   do {
                                       screen = server.screenRows(0, 16);
                                       if (fullScreenRowsMatching(screen, Picture(png)) == 16)
                                           break;
                                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                   } while (std::chrono::steady_clock::now() < until);
                               });
    ASSERT_TRUE(result.awaitedFileAppeared) << readFile(errors());
    const Picture picture(png);
    ASSERT_EQ(picture.width, 800);
    ASSERT_EQ(screen.size(), 16u * 800u);
    const int notWhite = picture.count(0, 0, 800, 1, [](unsigned p) { return p != 0xFFFFFFu; });
    ASSERT_GT(notWhite, 400) << "the game's top row must differ from the white desktop for this test to mean anything";
    EXPECT_EQ(fullScreenRowsMatching(screen, picture), 16) << "the screen's top rows show the game's top rows";
    const auto white = std::count(screen.begin(), screen.begin() + 800, 0xFFFFFFu);
    EXPECT_LT(white, notWhite) << "the desktop shows in the screen's top row";
}

TEST_F(KorvaldeTest, QuitEndsWithoutAGameWindowAndKeepsTheChoices) {
    const Outcome result =
        run({{"KORVALDE_INPUT_SCRIPT", script("5 mouse down left 490 432\n6 mouse up left 490 432\n")},
             {"KORVALDE_SCREENSHOT", "20:" + file("never.png")}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(access(file("never.png").c_str(), F_OK), -1) << "no window after the launcher";
    const auto saved = savedPreferences();
    EXPECT_EQ(saved.size(), 11u);
    EXPECT_EQ(saved.at("Fullscreen"), "1");
    // A first run on a renderer that draws on the processor starts without anisotropic filtering and depth of
    // field.
    const bool softwareRenderer = platform::isSoftwareRenderer(platform::openGlRendererName());
    EXPECT_EQ(saved.at("Anisotropy"), softwareRenderer ? "1" : "4");
    EXPECT_EQ(saved.at("DepthOfFieldEnabled"), softwareRenderer ? "0" : "1");
    EXPECT_GT(std::atoi(saved.at("ResolutionX").c_str()), 0);
}

TEST_F(KorvaldeTest, LauncherCloseButtonEndsTheProgramAndWritesNoRegistryFile) {
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script("5 close\n")}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path() + "/korvalde", ignored))
        EXPECT_NE(entry.path().extension(), ".reg") << entry.path();
}

TEST_F(KorvaldeTest, EdgeOutlinesChosenByMouseAreSavedOnStart) {
    // The list at y 300 opens downwards; "Disabled" is its second item, 18 pixels a row below a 22-pixel field.
    const std::string lines = "5 mouse down left 240 311\n6 mouse up left 240 311\n"
                              "8 mouse down left 240 350\n9 mouse up left 240 350\n"
                              "11 mouse down left 490 402\n12 mouse up left 490 402\n"
                              "40 close\n";
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script(lines)}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    const auto saved = savedPreferences();
    EXPECT_EQ(saved.at("EdgeShaderEnabled"), "0");
    // Untouched, depth of field keeps its first-run choice: off on a renderer that draws on the processor.
    EXPECT_EQ(saved.at("DepthOfFieldEnabled"),
              platform::isSoftwareRenderer(platform::openGlRendererName()) ? "0" : "1");
}

} // namespace
