#pragma once
// Internal: the display's test hooks, read from the environment once.
//   KORVALDE_SCREENSHOT=<frame>:<file.png>[,<frame>:<file.png>...]  the back buffer at the first Present at or
//                                                                    after that frame
//   KORVALDE_DEVICE_LOST=<frame>[,<frame>...]                        the device is lost at that frame
//   KORVALDE_NO_DEVICE=1                                             creating the Direct3D device fails
// A malformed value ends the process with exit code 2 and the reason on standard error. A variable whose text
// changes is read again.
#include <optional>
#include <string>
#include <vector>

namespace platform::testhooks {

struct Screenshot {
    unsigned long frame = 0;
    std::string file;
};

// Parsers of the two lists; nullopt for a malformed list. An empty text is an empty list.
std::optional<std::vector<Screenshot>> parseScreenshots(const std::string& text);
std::optional<std::vector<unsigned long>> parseFrames(const std::string& text);

// Whether any screenshot is still to be taken.
bool screenshotsPending();
// The screenshot files due at the current frame, each handed out once.
std::vector<std::string> takeDueScreenshots();
// True once for every listed frame that has been reached since the last call.
bool takeDueDeviceLoss();
bool deviceCreationRefused();

} // namespace platform::testhooks
