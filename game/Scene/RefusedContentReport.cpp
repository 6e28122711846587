#include "game/Scene/RefusedContentReport.h"

#include <cstdio>

namespace Game {

void reportRefusedContent(const std::string& file, const std::string& what) {
    const std::string line = file + ": " + what;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (refusedContentObserver)
        refusedContentObserver(line);
}

} // namespace Game
