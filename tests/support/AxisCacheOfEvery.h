#pragma once
// An axis cache of every given object of a 3-axis sweep, kept with its storage: casts over it must find what the
// sweep's own casts find.
#include "Collide/BroadPhase/3AxisSweep/hkp3AxisSweep.h"

#include <vector>

struct AxisCacheOfEvery {
    template <class Objects>
    AxisCacheOfEvery(hkp3AxisSweep& sweep, const Objects& objects) : storage(size_t(sweep.getAxisCacheSize())) {
        hkArray<const hkpCollidable*> collidables;
        for (const hkpCollidable& object : objects)
            collidables.pushBack(&object);
        sweep.buildAxisCacheForCollidables(collidables, storage.data());
    }
    const hkpBroadPhaseAxisCache* get() const {
        return reinterpret_cast<const hkpBroadPhaseAxisCache*>(storage.data());
    }

    std::vector<char> storage;
};
