#pragma once
// Told when a collidable starts or stops overlapping a phantom's box. A listener may refuse a new overlap, which
// then never enters the phantom's list.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpCollidable;
class hkpPhantom;

struct hkpPhantomOverlapAddedEvent {
    const hkpPhantom* phantom;
    const hkpCollidable* collidable;
    // 0 on entry; a listener sets it non-zero to keep the collidable out of the phantom's list.
    hkUint32 reject = 0;
};

struct hkpPhantomOverlapRemovedEvent {
    const hkpPhantom* phantom;
    const hkpCollidable* collidable;
    // False when the collidable never entered the list (a listener refused it).
    hkBool wasAdded;
};

class hkpPhantomOverlapListener {
public:
    virtual void collidableAddedCallback(hkpPhantomOverlapAddedEvent& event) = 0;
    virtual void collidableRemovedCallback(const hkpPhantomOverlapRemovedEvent& event) = 0;
    virtual ~hkpPhantomOverlapListener() = default;
};
