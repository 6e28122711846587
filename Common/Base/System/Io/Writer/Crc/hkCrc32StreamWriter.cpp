#include "Common/Base/System/Io/Writer/Crc/hkCrc32StreamWriter.h"

int hkCrc32StreamWriter::write(const void* buffer, int nbytes) {
    const auto* bytes = static_cast<const hkUint8*>(buffer);
    for (int i = 0; i < nbytes; ++i) {
        // Bit by bit over the reflected polynomial, without a table.
        hkUint32 v = (m_crc ^ bytes[i]) & 0xFF;
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        m_crc = v ^ (m_crc >> 8);
    }
    return nbytes;
}
