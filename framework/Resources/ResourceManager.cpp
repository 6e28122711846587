/*
 * Folds letter case so that differently capitalised spellings share one cache entry.
 */
#include "framework/Resources/ResourceManager.h"

namespace Game {

std::string normaliseResourceName(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

} // namespace Game
