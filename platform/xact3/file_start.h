#pragma once
// The start that global-settings and sound-bank files share: magic, content version 46, format version,
// checksum and time (never checked by anyone), platform.
#include "platform/byte_reader.h"

#include <cstdint>
#include <string_view>

namespace platform::xact3 {

// Returns the platform byte.
inline std::uint8_t readFileStart(ByteReader& in, std::string_view magic, std::uint16_t formatVersion) {
    in.expectMagic(magic);
    in.expect(in.u16() == 46); // content version
    in.expect(in.u16() == formatVersion);
    in.u16(); // checksum
    in.u64(); // modification time
    return in.u8();
}

} // namespace platform::xact3
