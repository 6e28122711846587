#pragma once

#include <cstdint>

// Scalar types of the physics engine: all of its arithmetic is single precision.
using hkReal = float;
using hkBool = bool; // one byte, as the engine's records expect
using hkInt8 = std::int8_t;
using hkUint8 = std::uint8_t;
using hkInt16 = std::int16_t;
using hkUint16 = std::uint16_t;
using hkInt32 = std::int32_t;
using hkUint32 = std::uint32_t;

static_assert(sizeof(hkBool) == 1);

// Outcome of an operation that can fail: 0 for success, 1 for failure.
enum hkResult : int {
    HK_SUCCESS = 0,
    HK_FAILURE = 1,
};
