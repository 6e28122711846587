#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"

namespace {
// The entity that owns the collidable, or null when its owner is no entity (a phantom, the world's border).
const hkpEntity* pairFilterEntityOf(const hkpCollidable& collidable) {
    if (collidable.broadPhaseHandle.getType() != hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY)
        return nullptr;
    return reinterpret_cast<const hkpEntity*>(reinterpret_cast<const char*>(&collidable) + collidable.ownerOffset);
}
} // namespace

hkpPairCollisionFilter::hkpPairCollisionFilter(const hkpCollisionFilter* child) : childFilter(child) {
    if (childFilter)
        childFilter->addReference();
    type = HK_FILTER_PAIR;
}

hkpPairCollisionFilter::~hkpPairCollisionFilter() {
    if (childFilter)
        childFilter->removeReference();
}

hkUint64 hkpPairCollisionFilter::calcPairKey(const hkpEntity* a, const hkpEntity* b) {
    const hkpFilterWorldAccess& access = hkpFilterWorldAccess::get();
    hkUint64 serialA = access.getCollidable(a)->broadPhaseHandle.getSerial();
    hkUint64 serialB = access.getCollidable(b)->broadPhaseHandle.getSerial();
    return serialA < serialB ? (serialA << 32 | serialB) : (serialB << 32 | serialA);
}

int hkpPairCollisionFilter::disableCollisionsBetween(const hkpEntity* a, const hkpEntity* b) {
    const hkUint64 key = calcPairKey(a, b);
    const hkUint64 count = disabledPairs.getWithDefault(key, 0) + 1;
    disabledPairs.insert(key, count);
    return int(count);
}

int hkpPairCollisionFilter::enableCollisionsBetween(const hkpEntity* a, const hkpEntity* b) {
    const hkUint64 key = calcPairKey(a, b);
    const int slot = disabledPairs.findKey(key);
    if (slot == disabledPairs.getCapacity())
        return 0;
    const hkUint64 count = disabledPairs.getValueAt(slot) - 1;
    if (count == 0)
        disabledPairs.removeAt(slot);
    else
        disabledPairs.insert(key, count);
    return int(count);
}

bool hkpPairCollisionFilter::isPairEnabled(const hkpEntity* a, const hkpEntity* b) const {
    if (!a || !b)
        return true;
    return disabledPairs.findKey(calcPairKey(a, b)) == disabledPairs.getCapacity();
}

hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const {
    if (childFilter && !childFilter->isCollisionEnabled(a, b))
        return false;
    return isPairEnabled(pairFilterEntityOf(a), pairFilterEntityOf(b));
}

hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a,
                                                  const hkpCdBody& b, const hkpShapeContainer& containerA,
                                                  const hkpShapeContainer& containerB, hkpShapeKey keyA,
                                                  hkpShapeKey keyB) const {
    return !childFilter || childFilter->isCollisionEnabled(input, a, b, containerA, containerB, keyA, keyB);
}

hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a,
                                                  const hkpCdBody& b, const hkpShapeContainer& containerB,
                                                  hkpShapeKey keyB) const {
    return !childFilter || childFilter->isCollisionEnabled(input, a, b, containerB, keyB);
}

hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpShapeRayInput& input, const hkpShape& collection,
                                                  const hkpShapeContainer& container, hkpShapeKey key) const {
    return !childFilter || childFilter->isCollisionEnabled(input, collection, container, key);
}

hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpWorldRayInput& input,
                                                  const hkpCollidable& collidable) const {
    return !childFilter || childFilter->isCollisionEnabled(input, collidable);
}
