#pragma once
// Internal helper of the float math.
#include <bit>
#include <cstdint>

namespace Game {

// Neither NaN nor infinite: the exponent bits are not all set. Tests the bits, so no compiler flag can fold it.
inline bool isFiniteFloat(float value) {
    return (std::bit_cast<std::uint32_t>(value) & 0x7F800000u) != 0x7F800000u;
}

} // namespace Game
