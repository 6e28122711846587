#pragma once
// How far two texels of a level lie apart: the largest difference of their four channels.
#include "content/tools/DdsWriter.h"

#include <algorithm>
#include <cstdlib>

namespace content::testing {

inline int texelDifference(const DdsLevel& level, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
    int largest = 0;
    for (unsigned c = 0; c < 4; ++c) {
        const int a = level.texels[(static_cast<std::size_t>(y0) * level.width + x0) * 4 + c];
        const int b = level.texels[(static_cast<std::size_t>(y1) * level.width + x1) * 4 + c];
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

} // namespace content::testing
