/*
 * Reads and writes the four-byte operand behind an opcode one byte at a time, so neither alignment
 * nor the processor's byte order matters.
 */
#include "Collide/Mopp/hkpMoppCode.h"

hkUint32 hkpMoppCode::readChunkOperand(int position) const {
    const hkUint8* p = &data[position + 1];
    return (hkUint32(p[0]) << 24) | (hkUint32(p[1]) << 16) | (hkUint32(p[2]) << 8) | hkUint32(p[3]);
}

void hkpMoppCode::writeChunkOperand(hkUint32 value, int position) {
    hkUint8* p = &data[position + 1];
    p[0] = hkUint8(value >> 24);
    p[1] = hkUint8(value >> 16);
    p[2] = hkUint8(value >> 8);
    p[3] = hkUint8(value);
}
