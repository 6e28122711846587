/*
 * Turns an array of collidables into ids and 16-bit boxes for a kd-tree build. The constructor
 * walks the array once, refreshing empty bounding volumes where it can and filling the serial
 * lookup. getPrimitiveBox goes back through that lookup, so boxes are requested by id, not by
 * array index. The world callbacks live in one shared instance and must be installed before the
 * constructor runs to take part in the refresh.
 */
#include "Collide/Query/Caster/hkpCollidableMediator.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Shape/hkpShape.h"

#include <cmath>

hkpCollidableMediatorWorldAccess& hkpCollidableMediatorWorldAccess::get() {
    static hkpCollidableMediatorWorldAccess access;
    return access;
}

hkpCollidableMediator::hkpCollidableMediator(const hkArray<hkpCollidable*>* collidableArray, hkpWorld* world)
    : collidables(collidableArray) {
    const hkpCollidableMediatorWorldAccess& access = hkpCollidableMediatorWorldAccess::get();
    for (int i = 0; i < collidables->getSize(); ++i) {
        hkpCollidable* c = (*collidables)[i];
        if (world && access.refreshBoundingVolume && !c->boundingVolumeData.isValid())
            access.refreshBoundingVolume(world, c);
        lookup.insert(keyOf(c->broadPhaseHandle.getSerial()), hkUint64(reinterpret_cast<hkUlong>(c)));
    }
}

int hkpCollidableMediator::getNumPrimitives() const {
    return collidables->getSize();
}

hkUint32 hkpCollidableMediator::getPrimitiveId(int index) const {
    return (*collidables)[index]->broadPhaseHandle.getSerial();
}

hkpCollidable* hkpCollidableMediator::lookUpPrimitive(const hkUint64HashMap& map, hkUint32 id) {
    return reinterpret_cast<hkpCollidable*>(hkUlong(map.getWithDefault(keyOf(id), 0)));
}

namespace {

// Bits 15..30 of a 32-bit broad-phase coordinate.
hkUint16 mediatorReduce(hkUint32 v) {
    return hkUint16((v << 1) >> 16);
}

} // namespace

void hkpCollidableMediator::getPrimitiveBox(hkUint32 id, hkKdTreePrimitive& entryOut) const {
    getCollidableBox(lookUpPrimitive(lookup, id), entryOut);
}

void hkpCollidableMediator::getCollidableBox(const hkpCollidable* c, hkKdTreePrimitive& entryOut) {
    hkUint32 lo[3] = {0, 0, 0};
    // The full range stays in place for a null collidable, and for one with neither a valid volume
    // nor a shape and collision input to compute a box from.
    hkUint32 hi[3] = {0x7fffffff, 0x7fffffff, 0x7fffffff};
    if (c && c->boundingVolumeData.isValid()) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = c->boundingVolumeData.min[a];
            hi[a] = c->boundingVolumeData.max[a];
        }
    } else if (const hkpCollisionInput* input =
                   c && c->shape && hkpCollidableMediatorWorldAccess::get().getOwnerCollisionInput
                       ? hkpCollidableMediatorWorldAccess::get().getOwnerCollisionInput(c)
                       : nullptr) {
        hkAabb box;
        c->shape->getAabb(c->getTransform(), 0.0f, box);
        for (int a = 0; a < 3; ++a) {
            const hkReal scale = input->aabb32Info[2](a);
            // Clamping comes before the rounding so that the result fits a signed 32-bit integer;
            // the upper limit, 0x7ffe0000, is exactly representable as a float.
            auto convert = [&](hkReal value, hkReal offset) {
                hkReal v = (value + offset) * scale;
                v = v > 2147352576.0f ? 2147352576.0f : v;
                v = v < 0.0f ? 0.0f : v;
                return hkUint32(lrintf(v));
            };
            lo[a] = convert(box.min(a), input->aabb32Info[0](a));
            hi[a] = convert(box.max(a), input->aabb32Info[1](a));
        }
    }
    hkUint16* mins = &entryOut.minX;
    hkUint16* maxs = &entryOut.maxX;
    for (int a = 0; a < 3; ++a) {
        mins[a] = mediatorReduce(lo[a]);
        // The reduction drops the low 15 bits, so the maximum moves up one unit to still cover
        // what was cut off: 0x8000 reduces to 1 and is stored as 2. A full-range 0x7fffffff
        // reduces to 0xffff, and the clamp keeps the added unit from wrapping to 0.
        const hkUint32 top = hkUint32(mediatorReduce(hi[a])) + 1;
        maxs[a] = hkUint16(top > 0xffff ? 0xffff : top);
    }
    entryOut.idLow = 0;
    entryOut.idHigh = 0;
}
