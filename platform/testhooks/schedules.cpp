#include "platform/testhooks/schedules.h"
#include "platform/testhooks/frame_counter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace platform::testhooks {
namespace {

std::optional<unsigned long> frameNumber(const std::string& text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

std::vector<std::string> splitOnCommas(const std::string& text) {
    std::vector<std::string> items;
    std::istringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        items.push_back(item);
    return items;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

template <class T>
T orRefuse(std::optional<T> parsed, const char* name) {
    if (!parsed) {
        std::fprintf(stderr, "%s: cannot read \"%s\"\n", name, environment(name).c_str());
        std::exit(2);
    }
    return std::move(*parsed);
}

// Frames in ascending order, so the due ones are always at the front.
template <class T, class FrameOf>
void sortByFrame(std::vector<T>& items, FrameOf frameOf) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return frameOf(a) < frameOf(b); });
}

} // namespace

std::optional<std::vector<Screenshot>> parseScreenshots(const std::string& text) {
    std::vector<Screenshot> shots;
    for (const std::string& item : splitOnCommas(text)) {
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos || colon + 1 == item.size())
            return std::nullopt;
        const auto frame = frameNumber(item.substr(0, colon));
        if (!frame)
            return std::nullopt;
        shots.push_back({*frame, item.substr(colon + 1)});
    }
    sortByFrame(shots, [](const Screenshot& shot) { return shot.frame; });
    return shots;
}

std::optional<std::vector<unsigned long>> parseFrames(const std::string& text) {
    std::vector<unsigned long> frames;
    for (const std::string& item : splitOnCommas(text)) {
        const auto frame = frameNumber(item);
        if (!frame)
            return std::nullopt;
        frames.push_back(*frame);
    }
    sortByFrame(frames, [](unsigned long frame) { return frame; });
    return frames;
}

std::vector<std::string> takeDueScreenshots() {
    static std::vector<Screenshot> pending =
        orRefuse(parseScreenshots(environment("KORVALDE_SCREENSHOT")), "KORVALDE_SCREENSHOT");
    std::vector<std::string> due;
    while (!pending.empty() && pending.front().frame <= currentFrame()) {
        due.push_back(pending.front().file);
        pending.erase(pending.begin());
    }
    return due;
}

bool takeDueDeviceLoss() {
    static std::vector<unsigned long> pending =
        orRefuse(parseFrames(environment("KORVALDE_DEVICE_LOST")), "KORVALDE_DEVICE_LOST");
    bool due = false;
    while (!pending.empty() && pending.front() <= currentFrame()) {
        due = true;
        pending.erase(pending.begin());
    }
    return due;
}

bool deviceCreationRefused() { return environment("KORVALDE_NO_DEVICE") == "1"; }

} // namespace platform::testhooks
