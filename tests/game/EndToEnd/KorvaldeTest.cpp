// The real game binary, started in its data folder with the platform's test hooks and no display.
#include "support/TemporaryFolder.h"
#include "support/OpenGlAvailable.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using testing_support::readFile;
using testing_support::TemporaryFolder;
using testing_support::writeFile;

constexpr auto timeLimit = std::chrono::seconds(60);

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
    Outcome run(std::map<std::string, std::string> hooks, const std::string& awaitedFile = {}) {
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
            for (const auto& [name, value] : hooks)
                value.empty() ? unsetenv(name.c_str()) : setenv(name.c_str(), value.c_str(), 1);
            if (!freopen(errors().c_str(), "w", stderr))
                _exit(127);
            if (chdir(KORVALDE_DATA_DIR) == 0)
                execl(KORVALDE_BINARY, KORVALDE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        Outcome result;
        const auto deadline = std::chrono::steady_clock::now() + timeLimit;
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            result.awaitedFileAppeared = !awaitedFile.empty() && access(awaitedFile.c_str(), F_OK) == 0;
            if (result.awaitedFileAppeared || std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return result;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        result.finished = WIFEXITED(status);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }
    std::string script(const std::string& lines) {
        const std::string file = folder.path() + "/input.txt";
        writeFile(file, lines);
        return file;
    }
    std::string file(const char* name) const { return folder.path() + "/" + name; }
    std::string messageLog() const { return file("messages.txt"); }
    std::string errors() const { return file("stderr.txt"); }

    TemporaryFolder folder;
};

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
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script("30 key down ESCAPE\n30 key up ESCAPE\n")}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(readFile(messageLog()), "") << "no message box";
}

// The start screen's tiled background fills the window: black shows only in the texts' shadows.
bool looksLikeTheStartScreen(const std::map<unsigned, int>& colours) {
    const auto black = colours.find(0xFF000000u);
    return colours.size() > 100 && (black == colours.end() || black->second < 640 * 480 / 10);
}

TEST_F(KorvaldeTest, ShowsTheStartScreenOn640By480) {
    const Outcome result = run({{"KORVALDE_SCREENSHOT", "10:" + file("frame10.png")}}, file("frame10.png"));
    ASSERT_TRUE(result.awaitedFileAppeared);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(looksLikeTheStartScreen(colours(file("frame10.png"), width, height)));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(KorvaldeTest, WithoutADeviceShowsOneBoxAndEndsWithAFailureStatus) {
    // No input at all: only a program that never starts the game loop ends by itself. A shell or a desktop
    // launcher must not take the failed start for success.
    const Outcome result = run({{"KORVALDE_NO_DEVICE", "1"}});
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
    }
}

TEST_F(KorvaldeTest, CloseButtonAndPadBackEachEndTheGame) {
    for (const char* quit : {"12 close\n", "2 pad connect\n12 pad button down BACK\n"}) {
        const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script(quit)}});
        ASSERT_TRUE(result.finished) << quit;
        EXPECT_EQ(result.exitCode, 0) << quit;
    }
}

TEST_F(KorvaldeTest, EscapePressedButNotReleasedKeepsPlaying) {
    const Outcome result = run(
        {{"KORVALDE_INPUT_SCRIPT", script("5 key down ESCAPE\n")}, {"KORVALDE_SCREENSHOT", "150:" + file("still.png")}},
        file("still.png"));
    EXPECT_FALSE(result.finished);
    EXPECT_TRUE(result.awaitedFileAppeared) << "still presenting after frame 150";
}

TEST_F(KorvaldeTest, LostDeviceIsResetAndTheGameGoesOn) {
    const Outcome result =
        run({{"KORVALDE_DEVICE_LOST", "5,20"}, {"KORVALDE_SCREENSHOT", "40:" + file("after.png")}}, file("after.png"));
    ASSERT_TRUE(result.awaitedFileAppeared);
    int width = 0;
    int height = 0;
    EXPECT_TRUE(looksLikeTheStartScreen(colours(file("after.png"), width, height)))
        << "the textures came back with the device";
}

TEST_F(KorvaldeTest, MalformedHookIsRefusedLoudly) {
    const Outcome result = run({{"KORVALDE_INPUT_SCRIPT", script("5 key down NOSUCHKEY\n")}});
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 2);
}

} // namespace
