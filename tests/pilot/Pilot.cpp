// The pilot: the game itself, in this process, driven by the race driver. It clicks Start in the launcher, presses
// Enter on the start screen, connects the pad, drives the laps asked for and presses Escape, all through the
// platform's input hooks under the fixed clock. Every event it injects is written as a line of an input script
// with its frame, so the real game binary, given that script, drives the same laps.
//
//   korvalde_pilot --script <out.txt> [--laps N | --frames N] [--report <file>] [--display <W>x<H>]
//
// Run it in the data folder. --laps ends the race 1.5 s after that many laps (default 1); --frames at that frame,
// whatever lap is running. The report has "start <start screen frame> <Enter frame> <pad frame>", one line per
// completed lap, "lap <n> <ms> <bytes> <frame>" (lap time, physics memory in use as the lap ends, the frame),
// the car's place every ten frames, "at <frame> <s> <curvature>", then "length <units>", "best <ms>" and
// "frames <n>". --display offers the launcher one desktop mode of that size, so the game window can be small.
#include "Common/Base/Memory/Memory/hkMemory.h"
#include "game/Car/Car.h"
#include "game/Core/GameCore.h"
#include "game/Scene/GameObjectManager.h"
#include "game/Scene/GameScene.h"
#include "game/Scene/LapTimer.h"
#include "game/WinMain.h"
#include "platform/testhooks/input_script.h"
#include "platform/testhooks/test_display.h"
#include "tests/pilot/RaceController.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::testhooks::parseInputScript;
using platform::testhooks::ScriptEvent;

// The launcher's Start button, in its window's client coordinates.
constexpr int pilotStartX = 490;
constexpr int pilotStartY = 402;
// The launcher is drawn and shown by then, so a screenshot of it can be taken before the click.
constexpr unsigned long pilotStartClickFrame = 40;
// Frames the start screen is shown before Enter, and Enter is held.
constexpr unsigned long pilotStartScreenFrames = 10;
constexpr unsigned long pilotEnterHeld = 3;
// After the last lap the car drives on this long before Escape, so the game shows that lap's time for a while.
constexpr unsigned long pilotRunOutFrames = 90;

struct PilotOptions {
    std::string script;
    std::string report;
    int laps = 1;
    unsigned long frames = 0; // 0: end by laps
    unsigned displayWidth = 0;
    unsigned displayHeight = 0;
};

struct LapRecord {
    std::uint32_t time = 0;   // (ms)
    std::int64_t physics = 0; // (bytes) in use
    unsigned long frame = 0;  // when it ended
};

// Where the car was on the centre line, every few frames, so that a test can pick frames by place.
struct PlaceRecord {
    unsigned long frame = 0;
    float s = 0.0f;         // (units) along the centre line
    float curvature = 0.0f; // (1/units) of the centre line there
};
constexpr unsigned long pilotPlaceInterval = 10;

class Pilot {
public:
    explicit Pilot(const PilotOptions& options) : options(options), script(options.script) {}

    bool scriptOpen() const { return static_cast<bool>(script); }

    std::vector<ScriptEvent> frame(unsigned long number) {
        current = number;
        events.clear();
        if (number == pilotStartClickFrame)
            inject("mouse down left " + std::to_string(pilotStartX) + " " + std::to_string(pilotStartY));
        if (number == pilotStartClickFrame + 1)
            inject("mouse up left " + std::to_string(pilotStartX) + " " + std::to_string(pilotStartY));
        Game::GameCore* core = Game::GameCore::instance;
        if (!core)
            return events;
        if (core->mode == 1 && !startScreenFrame)
            startScreenFrame = current;
        if (startScreenFrame && current == *startScreenFrame + pilotStartScreenFrames) {
            enterFrame = current;
            inject("key down RETURN");
        }
        if (startScreenFrame && current == *startScreenFrame + pilotStartScreenFrames + pilotEnterHeld)
            inject("key up RETURN");
        if (core->mode == 0 && !finished)
            race();
        else if (number == escapeFrame + 1)
            inject("key up ESCAPE");
        return events;
    }

    void writeReport() const {
        if (options.report.empty())
            return;
        std::ofstream out(options.report);
        out << "start " << (startScreenFrame ? *startScreenFrame : 0) << " " << enterFrame << " " << raceFrame << "\n";
        for (std::size_t i = 0; i < laps.size(); ++i)
            out << "lap " << i + 1 << " " << laps[i].time << " " << laps[i].physics << " " << laps[i].frame << "\n";
        for (const PlaceRecord& place : places)
            out << "at " << place.frame << " " << place.s << " " << place.curvature << "\n";
        out << "length " << (driver ? driver->lapLength() : 0.0f) << "\n";
        out << "best " << best << "\n";
        out << "frames " << current << "\n";
    }

private:
    void inject(const std::string& what) {
        const std::string line = std::to_string(current) + " " + what;
        const auto parsed = parseInputScript(line);
        if (parsed.error || parsed.events.size() != 1) {
            std::fprintf(stderr, "korvalde_pilot: cannot express \"%s\"\n", line.c_str());
            std::exit(2);
        }
        events.push_back(parsed.events.front());
        script << line << "\n";
        script.flush();
    }

    void race() {
        Game::GameScene* scene = Game::GameScene::instance;
        if (!scene || !scene->objects)
            return;
        auto* car = dynamic_cast<Game::Car*>(scene->objects->findByName("PlayerCar"));
        if (!car)
            return;
        if (!driver) {
            driver = std::make_unique<pilot::RaceController>(*scene->objects);
            raceFrame = current;
            inject("pad connect");
            if (Game::LapTimer::instance)
                lapStart = Game::LapTimer::instance->startTick;
            return;
        }
        countLaps();
        const bool done = options.frames ? current >= options.frames
                                         : static_cast<int>(laps.size()) >= options.laps &&
                                               current >= laps.back().frame + pilotRunOutFrames;
        if (done) {
            finished = true;
            escapeFrame = current;
            inject("key down ESCAPE");
            return;
        }
        send(driver->drive(*car));
        if (current % pilotPlaceInterval == 0) {
            const auto& point = driver->centreLine()[driver->nearestPoint()];
            places.push_back({current, point.s, point.curvature});
        }
    }

    void countLaps() {
        const Game::LapTimer* timer = Game::LapTimer::instance;
        if (!timer || timer->startTick == lapStart)
            return;
        lapStart = timer->startTick;
        hkMemoryInfo info{};
        if (hkMemory* memory = hkMemory::getInstancePtr())
            memory->calcMemoryInfo(info);
        laps.push_back({timer->lastLapTime, info.m_inUse, current});
        best = timer->bestTime;
        std::fprintf(stderr, "korvalde_pilot: lap %zu %u ms at frame %lu\n", laps.size(), laps.back().time, current);
    }

    void send(const pilot::PadInput& input) {
        if (input.leftStickX != sent.leftStickX)
            inject("pad stick left x " + std::to_string(input.leftStickX));
        if (input.rightTrigger != sent.rightTrigger)
            inject("pad trigger right " + std::to_string(input.rightTrigger));
        const auto button = [&](bool now, bool before, const char* name) {
            if (now != before)
                inject(std::string("pad button ") + (now ? "down " : "up ") + name);
        };
        button(input.b, sent.b, "B");
        button(input.x, sent.x, "X");
        button(input.a, sent.a, "A");
        sent = input;
    }

    PilotOptions options;
    std::ofstream script;
    std::vector<ScriptEvent> events;
    unsigned long current = 0;
    std::optional<unsigned long> startScreenFrame;
    std::unique_ptr<pilot::RaceController> driver;
    pilot::PadInput sent;
    std::uint32_t lapStart = 0;
    std::vector<LapRecord> laps;
    std::vector<PlaceRecord> places;
    unsigned long enterFrame = 0;
    unsigned long raceFrame = 0;
    std::uint32_t best = Game::LapTimer::noTime;
    bool finished = false;
    unsigned long escapeFrame = 0;
};

std::optional<PilotOptions> parsePilotOptions(int argc, char** argv) {
    PilotOptions options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--script")
            options.script = value;
        else if (name == "--report")
            options.report = value;
        else if (name == "--laps")
            options.laps = std::atoi(value.c_str());
        else if (name == "--frames")
            options.frames = std::strtoul(value.c_str(), nullptr, 10);
        else if (name == "--display") {
            char x = 0;
            std::istringstream size(value);
            if (!(size >> options.displayWidth >> x >> options.displayHeight) || x != 'x')
                return std::nullopt;
        } else
            return std::nullopt;
    }
    if (argc % 2 == 0 || options.script.empty() || options.laps < 1)
        return std::nullopt;
    return options;
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<PilotOptions> options = parsePilotOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: korvalde_pilot --script <out.txt> [--laps N | --frames N] [--report <file>] "
                             "[--display <W>x<H>]\n");
        return 2;
    }
    // The script's frames mean the same game updates in the replay only under the fixed clock.
    setenv("KORVALDE_FIXED_CLOCK", "1", 1);
    if (options->displayWidth && options->displayHeight) {
        const platform::testhooks::TestDisplayMode mode{options->displayWidth, options->displayHeight};
        platform::testhooks::setTestDisplay(platform::testhooks::TestDisplay{mode, {mode}});
    }
    Pilot pilot(*options);
    if (!pilot.scriptOpen()) {
        std::fprintf(stderr, "korvalde_pilot: cannot write %s\n", options->script.c_str());
        return 2;
    }
    platform::testhooks::setInputEventSource([&pilot](unsigned long frame) { return pilot.frame(frame); });
    const int status = WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
    platform::testhooks::setInputEventSource({});
    pilot.writeReport();
    return status;
}
