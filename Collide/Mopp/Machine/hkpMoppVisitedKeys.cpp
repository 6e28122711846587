#include "Collide/Mopp/Machine/hkpMoppVisitedKeys.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

namespace {
// Marks a free slot; never a child's key (no container hands out a child for it), so it is never stored.
constexpr hkpShapeKey FREE_SLOT = HK_INVALID_SHAPE_KEY;
} // namespace

hkpMoppVisitedKeys::hkpMoppVisitedKeys() : slots(inlineSlots), slotBits(0) {
    while ((1 << slotBits) < INLINE_SLOTS)
        slotBits++;
    for (hkpShapeKey& slot : inlineSlots)
        slot = FREE_SLOT;
}

hkpMoppVisitedKeys::~hkpMoppVisitedKeys() {
    // Frames go back in the reverse order they were taken in; frame i holds INLINE_SLOTS << (i + 1) slots.
    hkThreadMemory* memory = frameCount > 0 ? &hkThreadMemory::getInstance() : nullptr;
    while (frameCount > 0) {
        frameCount--;
        if (heapFrames)
            memory->deallocateChunk(frames[frameCount], frameBytes(frameCount), HK_MEMORY_CLASS_ARRAY);
        else
            memory->deallocateStack(frames[frameCount]);
    }
}

int hkpMoppVisitedKeys::frameBytes(int frame) {
    return (INLINE_SLOTS << (frame + 1)) * int(sizeof(hkpShapeKey));
}

int hkpMoppVisitedKeys::slotOf(hkpShapeKey key) const {
    // Fibonacci hashing: keys of neighbouring primitives spread over the table.
    return int((hkUint32(key) * 2654435769u) >> (32 - slotBits));
}

void hkpMoppVisitedKeys::place(hkpShapeKey key) {
    const int mask = (1 << slotBits) - 1;
    int slot = slotOf(key);
    while (slots[slot] != FREE_SLOT)
        slot = (slot + 1) & mask;
    slots[slot] = key;
}

bool hkpMoppVisitedKeys::insert(hkpShapeKey key) {
    if (key == FREE_SLOT)
        return true;
    const int mask = (1 << slotBits) - 1;
    for (int slot = slotOf(key); slots[slot] != FREE_SLOT; slot = (slot + 1) & mask) {
        if (slots[slot] == key)
            return false;
    }
    if (2 * (count + 1) > (1 << slotBits) && !growthRefused && !grow())
        growthRefused = true;
    // One slot always stays free so that a search ends.
    if (count + 2 > (1 << slotBits))
        return true;
    place(key);
    count++;
    return true;
}

bool hkpMoppVisitedKeys::grow() {
    // The next frame holds the doubled table, 2^(slotBits + 3) bytes: stop before that passes an int.
    if (frameCount == MAX_FRAMES || slotBits >= 28)
        return false;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // A thread without a stack area (tools, tests) takes its frames from the heap rather than being told to set one.
    if (frameCount == 0)
        heapFrames = memory.getStack().m_current == nullptr;
    const int bytes = frameBytes(frameCount);
    void* frame = heapFrames ? memory.allocateChunk(bytes, HK_MEMORY_CLASS_ARRAY) : memory.allocateStack(bytes);
    if (!frame)
        return false;
    frames[frameCount++] = frame;
    auto* grown = static_cast<hkpShapeKey*>(frame);
    const int grownSize = 2 << slotBits;
    for (int i = 0; i < grownSize; i++)
        grown[i] = FREE_SLOT;
    const hkpShapeKey* old = slots;
    const int oldSize = 1 << slotBits;
    slots = grown;
    slotBits++;
    for (int i = 0; i < oldSize; i++) {
        if (old[i] != FREE_SLOT)
            place(old[i]);
    }
    return true;
}
