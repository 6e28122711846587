#pragma once
// A writer that keeps only the CRC-32 (IEEE 802.3) of the bytes written.
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

class hkCrc32StreamWriter : public hkStreamWriter {
public:
    // Starting from the result of an earlier getCrc continues that CRC.
    explicit hkCrc32StreamWriter(hkUint32 initialCrc = 0) : m_crc(~initialCrc) {}

    bool isOk() const override { return true; }
    int write(const void* buffer, int nbytes) override;
    hkUint32 getCrc() const { return ~m_crc; }

private:
    // The register of the bitwise algorithm: the running CRC, complemented.
    hkUint32 m_crc;
};
