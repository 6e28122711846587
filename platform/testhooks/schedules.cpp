/*
 * Turns environment variables into one-shot events for a test run. A list is parsed into entries
 * sorted by frame, held in a Schedule, and used up from the front by the take functions once
 * currentFrame() has reached them. Asking for pending screenshots and taking them share one
 * schedule, so the answer turns false when the last entry is taken. A list that cannot be parsed
 * ends the process when it is first needed.
 */
#include "platform/testhooks/schedules.h"
#include "platform/testhooks/frame_counter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::testhooks {
namespace {

// The whole text must be a decimal number from 1 up: "12" gives 12, while "", "0", "12a", "-3" and
// a number too large for unsigned long give nullopt.
std::optional<unsigned long> frameNumber(const std::string& text) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

// An empty text has no items; every comma separates two, so "5," ends in an empty item.
std::vector<std::string> splitOnCommas(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::size_t start = 0;
    for (std::size_t comma; (comma = text.find(',', start)) != std::string::npos; start = comma + 1)
        items.push_back(text.substr(start, comma - start));
    // For "5," start is 2 here, equal to the size, and substr then gives an empty string instead
    // of throwing.
    items.push_back(text.substr(start));
    return items;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

template <class T> T orRefuse(std::optional<T> parsed, const char* name) {
    if (!parsed) {
        std::fprintf(stderr, "%s: cannot read \"%s\"\n", name, environment(name).c_str());
        std::exit(2);
    }
    return std::move(*parsed);
}

// Frames in ascending order, so the due ones are always at the front.
template <class T, class FrameOf> void sortByFrame(std::vector<T>& items, FrameOf frameOf) {
    // Stable, so entries for the same frame keep the order in which they were listed.
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return frameOf(a) < frameOf(b); });
}

} // namespace

std::optional<std::vector<Screenshot>> parseScreenshots(const std::string& text) {
    std::vector<Screenshot> shots;
    for (const std::string& item : splitOnCommas(text)) {
        // The first colon splits the item, so "10:a:b.png" is frame 10 and file "a:b.png"; a comma
        // cannot be part of a file name.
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

// A schedule read from its variable; read again whenever the variable's text changes.
template <class T> class Schedule {
public:
    Schedule(const char* name, std::optional<std::vector<T>> (*parse)(const std::string&)) : name(name), parse(parse) {}

    // Callers erase from the returned list, and what they leave is what the next call returns. A
    // changed text replaces the whole list, so an entry already taken comes back if the new text
    // names it again.
    std::vector<T>& pending() {
        const std::string text = environment(name);
        if (!read || text != source) {
            items = orRefuse(parse(text), name);
            source = text;
            read = true;
        }
        return items;
    }

private:
    const char* name;
    std::optional<std::vector<T>> (*parse)(const std::string&);
    std::string source;
    std::vector<T> items;
    bool read = false;
};

namespace {
Schedule<Screenshot>& screenshotSchedule() {
    static Schedule<Screenshot> schedule("KORVALDE_SCREENSHOT", &parseScreenshots);
    return schedule;
}
} // namespace

bool screenshotsPending() {
    return !screenshotSchedule().pending().empty();
}

std::vector<std::string> takeDueScreenshots() {
    std::vector<Screenshot>& pending = screenshotSchedule().pending();
    std::vector<std::string> due;
    // Compared with <= because calls may skip frames: with calls at frames 4 and 7, an entry for
    // frame 5 is handed out at 7.
    while (!pending.empty() && pending.front().frame <= currentFrame()) {
        due.push_back(pending.front().file);
        pending.erase(pending.begin());
    }
    return due;
}

bool takeDueDeviceLoss() {
    static Schedule<unsigned long> schedule("KORVALDE_DEVICE_LOST", &parseFrames);
    std::vector<unsigned long>& pending = schedule.pending();
    bool due = false;
    while (!pending.empty() && pending.front() <= currentFrame()) {
        due = true;
        pending.erase(pending.begin());
    }
    return due;
}

// Only the exact text "1" counts, and it is looked up afresh on each call.
bool deviceCreationRefused() {
    return environment("KORVALDE_NO_DEVICE") == "1";
}

} // namespace platform::testhooks
