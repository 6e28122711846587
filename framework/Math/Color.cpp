#include "framework/Math/Color.h"

namespace Game {
namespace {

std::uint32_t channel(float value) {
    // Written so that NaN fails the first test: converting NaN to an integer would be undefined.
    if (!(value >= 0.0f))
        value = 0.0f;
    else if (value > 1.0f)
        value = 1.0f;
    return static_cast<std::uint32_t>(value * 255.0f);
}

} // namespace

std::uint32_t Color::toArgb() const {
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

} // namespace Game
