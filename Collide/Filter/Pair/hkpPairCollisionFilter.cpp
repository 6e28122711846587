/*
 * Keeps a map from an unordered pair of entities to the number of outstanding disables, and
 * refuses a pair as long as it has an entry. The calls that take entities must first reach their
 * collidables through hkpFilterWorldAccess, while the broad-phase test builds the same key
 * directly from the collidables it is given. A count of zero is never stored, so the mere presence
 * of a key is the whole test. Where a child filter exists it can refuse a pair before the map is
 * consulted, and it alone decides the other kinds of query.
 */
#include "Collide/Filter/Pair/hkpPairCollisionFilter.h"

#include "Collide/Agent/Collidable/hkpLinkedCollidable.h"
#include "Collide/Filter/hkpFilterWorldAccess.h"
#include "Common/Base/System/Error/hkErrStream.h"

namespace {
constexpr int PAIR_FILTER_NO_ENTITY_ACCESS_ID = 0x5E1C40D7;

// Only entities are keyed; phantoms and the world's border never are.
bool pairFilterIsEntity(const hkpCollidable& collidable) {
    return collidable.broadPhaseHandle.getType() == hkpTypedBroadPhaseHandle::BROAD_PHASE_ENTITY;
}

// Serials 7 and 3 give 3 << 32 | 7 in either order. They are widened to 64 bits first, because
// shifting a 32-bit value by 32 is undefined.
hkUint64 pairFilterKeyOf(const hkpCollidable& a, const hkpCollidable& b) {
    const hkUint64 serialA = a.broadPhaseHandle.getSerial();
    const hkUint64 serialB = b.broadPhaseHandle.getSerial();
    return serialA < serialB ? (serialA << 32 | serialB) : (serialB << 32 | serialA);
}
} // namespace

hkpPairCollisionFilter::hkpPairCollisionFilter(const hkpCollisionFilter* child) : childFilter(child) {
    // The reference taken here is given back in the destructor, so the child outlives this filter.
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
    if (!access.canReachEntities()) {
        HK_ERROR(PAIR_FILTER_NO_ENTITY_ACCESS_ID,
                 "The pair filter cannot reach the entities' collidables before the dynamics library installs them; "
                 "ignored.");
        return NO_PAIR_KEY;
    }
    return pairFilterKeyOf(*access.getCollidable(a), *access.getCollidable(b));
}

// Calls nest: disabling a pair twice returns 1 and then 2, and two enables are needed to free it.
// A result of 0 means that no key was available and nothing was stored.
int hkpPairCollisionFilter::disableCollisionsBetween(const hkpEntity* a, const hkpEntity* b) {
    const hkUint64 key = calcPairKey(a, b);
    if (key == NO_PAIR_KEY)
        return 0;
    const hkUint64 count = disabledPairs.getWithDefault(key, 0) + 1;
    disabledPairs.insert(key, count);
    return int(count);
}

int hkpPairCollisionFilter::enableCollisionsBetween(const hkpEntity* a, const hkpEntity* b) {
    const hkUint64 key = calcPairKey(a, b);
    if (key == NO_PAIR_KEY)
        return 0;
    const int slot = disabledPairs.findKey(key);
    // findKey answers the capacity when the key is absent. Returning here keeps an unmatched
    // enable from taking 1 from a count that does not exist.
    if (slot == disabledPairs.getCapacity())
        return 0;
    // A stored count is at least 1, so the subtraction cannot wrap below zero.
    const hkUint64 count = disabledPairs.getValueAt(slot) - 1;
    // The entry has to go rather than stay with 0, since the lookups test only for presence and
    // would go on refusing the pair.
    if (count == 0)
        disabledPairs.removeAt(slot);
    else
        disabledPairs.insert(key, count);
    return int(count);
}

bool hkpPairCollisionFilter::isPairEnabled(const hkpEntity* a, const hkpEntity* b) const {
    if (!a || !b)
        return true;
    const hkUint64 key = calcPairKey(a, b);
    // Without a key the pair counts as enabled, in line with the disable call, which stores
    // nothing in that case.
    return key == NO_PAIR_KEY || disabledPairs.findKey(key) == disabledPairs.getCapacity();
}

// The entities' collidables are these very collidables, so the key needs nothing of the dynamics library.
hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const {
    if (childFilter && !childFilter->isCollisionEnabled(a, b))
        return false;
    // Pairs with a non-entity skip the map, as their serials were never meant to be keys; the
    // child's approval is then final.
    if (!pairFilterIsEntity(a) || !pairFilterIsEntity(b))
        return true;
    return disabledPairs.findKey(pairFilterKeyOf(a, b)) == disabledPairs.getCapacity();
}

// Disable counts apply to whole entities, so child shapes are left to the child filter and allowed
// when there is none.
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

// A ray can therefore still hit an entity whose pairs are disabled.
hkBool hkpPairCollisionFilter::isCollisionEnabled(const hkpWorldRayInput& input,
                                                  const hkpCollidable& collidable) const {
    return !childFilter || childFilter->isCollisionEnabled(input, collidable);
}
