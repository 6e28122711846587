#pragma once
// The library answers with 32-bit codes of the same meaning as HRESULTs.
#include "platform/win32/types.h"

#include <cstdint>
#include <span>

namespace platform::xact3 {

inline HRESULT resultOf(std::uint32_t code) {
    return static_cast<HRESULT>(code);
}

// The bytes of a caller's buffer; none for a null buffer.
inline std::span<const std::uint8_t> bytesOf(const void* buffer, DWORD size) {
    return buffer ? std::span(static_cast<const std::uint8_t*>(buffer), size) : std::span<const std::uint8_t>();
}

} // namespace platform::xact3
