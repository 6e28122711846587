/*
 * Manages the storage behind a generator that fills its buffer from the end towards the front:
 * growing it, writing padding and jumps, and finally copying the bytes into a code object.
 */
#include "Collide/Mopp/Builder/hkpMoppCodeGenerator.h"

#include <cstring>

namespace {
// A buffer of at least one byte, so that the first push has room.
int generatorCapacity(int requested) {
    return requested > 16 ? requested : 16;
}
} // namespace

hkpMoppCodeGenerator::hkpMoppCodeGenerator(int initialCapacity) : capacity(generatorCapacity(initialCapacity)) {
    buffer = static_cast<hkUint8*>(hkThreadMemory::getInstance().allocateChunk(capacity, HK_MEMORY_CLASS_MOPP));
}

hkpMoppCodeGenerator::~hkpMoppCodeGenerator() {
    if (buffer)
        hkThreadMemory::getInstance().deallocateChunk(buffer, capacity, HK_MEMORY_CLASS_MOPP);
}

// The old bytes move to the upper half. With 16 bytes full, they land at 16..31 of the new 32 and
// the next push writes index 15.
void hkpMoppCodeGenerator::grow() {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* grown = static_cast<hkUint8*>(memory.allocateChunk(2 * capacity, HK_MEMORY_CLASS_MOPP));
    std::memset(grown, 0xCD, capacity);
    std::memcpy(grown + capacity, buffer, capacity);
    memory.deallocateChunk(buffer, capacity, HK_MEMORY_CLASS_MOPP);
    buffer = grown;
    capacity *= 2;
}

void hkpMoppCodeGenerator::push24(hkUint32 v) {
    // The lowest byte is pushed first because later pushes are read earlier.
    for (int i = 0; i < 3; i++)
        pushByte(hkUint8(v >> (8 * i)));
}

void hkpMoppCodeGenerator::pad(int n) {
    for (int i = 0; i < n; i++)
        pushByte(0xCD);
}

// The size chosen here must agree with jumpSize. A distance of 300 (0x12C) takes the 16-bit form
// and reads 06 01 2C.
bool hkpMoppCodeGenerator::pushJump(int d) {
    if (d <= 0)
        return true;
    if (d <= 254)
        pushOp8(0x05, hkUint32(d));
    else if (d <= 0xFFFE)
        pushOp16(0x06, hkUint32(d));
    else if (d <= MAX_JUMP)
        pushOp24(0x07, hkUint32(d));
    else
        return false;
    return true;
}

hkpMoppCode* hkpMoppCodeGenerator::extractCode() {
    auto* code = new hkpMoppCode();
    if (code->data.setSize(size) == HK_SUCCESS && size > 0)
        std::memcpy(code->data.begin(), getCode(), size);
    // The buffer is given up here, so nothing may be pushed afterwards; the destructor copes with
    // the null pointer.
    hkThreadMemory::getInstance().deallocateChunk(buffer, capacity, HK_MEMORY_CLASS_MOPP);
    buffer = nullptr;
    capacity = size;
    size = 0;
    return code;
}
