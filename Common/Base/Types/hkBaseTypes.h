#pragma once
// Fixed-width names of the physics engine's basic types.
#include <cstdint>

using hkInt8 = std::int8_t;
using hkUint8 = std::uint8_t;
using hkInt16 = std::int16_t;
using hkUint16 = std::uint16_t;
using hkInt32 = std::int32_t;
using hkUint32 = std::uint32_t;
using hkInt64 = std::int64_t;
using hkUint64 = std::uint64_t;
// Integers as wide as a pointer: addresses are sorted and compared as these on 64-bit.
using hkUlong = std::uintptr_t;
using hkLong = std::intptr_t;
using hkReal = float;
using hkBool = bool;

// Results of the physics engine: 0 for success, 1 for failure.
enum hkResult : int { HK_SUCCESS = 0, HK_FAILURE = 1 };

// Selects the constructor that finishes an object whose bytes were loaded in place: it installs the virtual tables
// and keeps every loaded field; m_finishing 1 also rebuilds what a loaded image cannot hold.
struct hkFinishLoadedObjectFlag {
    int m_finishing = 0;
};
