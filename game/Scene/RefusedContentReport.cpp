/*
 * Joins file and reason into one line and hands it to the message report, then to any observer.
 */
#include "game/Scene/RefusedContentReport.h"

#include "platform/win32.h"

namespace Game {

void reportRefusedContent(const std::string& file, const std::string& what) {
    const std::string line = file + ": " + what;
    ReportMessage(line.c_str(), "Korvalde");
    if (refusedContentObserver)
        refusedContentObserver(line);
}

} // namespace Game
