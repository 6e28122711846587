#pragma once
// A world object that collides without responding: it only reports what overlaps it. Concrete phantoms give the
// motion state their collidable follows.
#include "Dynamics/World/hkpWorldObject.h"

class hkpPhantomListener;
class hkpPhantomOverlapListener;

class hkpPhantom : public hkpWorldObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_PHANTOM)

    explicit hkpPhantom(const hkpShape* shape) : hkpWorldObject(shape, BROAD_PHASE_PHANTOM) {}

    // Not referenced.
    hkArray<hkpPhantomOverlapListener*> overlapListeners;
    hkArray<hkpPhantomListener*> phantomListeners;
};
