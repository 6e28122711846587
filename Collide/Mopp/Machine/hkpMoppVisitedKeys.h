#pragma once
// The children a cast has already been run against. The builder may give a primitive to both children of a split,
// so a path through both leaves reaches it twice; its first cast already covers the whole path, and a second one
// would only hand the same hits to the collector again. An open-addressed set kept at most half full, in the object
// for the first INLINE_SLOTS / 2 keys and beyond that in frames of the thread's stack area, so that a cast allocates
// nothing where the thread has one.
#include "Collide/Shape/hkpShapeKey.h"

class hkpMoppVisitedKeys {
public:
    hkpMoppVisitedKeys();
    ~hkpMoppVisitedKeys();
    hkpMoppVisitedKeys(const hkpMoppVisitedKeys&) = delete;
    hkpMoppVisitedKeys& operator=(const hkpMoppVisitedKeys&) = delete;

    // Adds key; false when it was there already. With no scratch frame to grow into, a full set admits every new
    // key without keeping it: a repeated hit then, never a lost one.
    bool insert(hkpShapeKey key);

private:
    static constexpr int INLINE_SLOTS = 256;
    // Each frame doubles the slots: 2^32 keys are reached long before the frames run out.
    static constexpr int MAX_FRAMES = 32;

    int slotOf(hkpShapeKey key) const;
    void place(hkpShapeKey key);
    // False when no frame is given.
    bool grow();
    static int frameBytes(int frame);

    hkpShapeKey* slots;
    int slotBits;
    int count = 0;
    bool growthRefused = false;
    void* frames[MAX_FRAMES];
    int frameCount = 0;
    bool heapFrames = false;
    hkpShapeKey inlineSlots[INLINE_SLOTS];
};
