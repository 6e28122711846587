#pragma once
// A filter that refuses chosen pairs of entities: each pair carries a count of the calls that disabled it, and
// stays refused until as many calls enabled it again. Only the broad-phase pair test consults the counts; rays and
// child shapes go to the optional child filter, or are allowed.
#include "Collide/Filter/hkpCollisionFilter.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"

class hkpEntity;

class hkpPairCollisionFilter : public hkpCollisionFilter {
public:
    // Holds a reference on the child filter, which is asked first.
    explicit hkpPairCollisionFilter(const hkpCollisionFilter* childFilter = nullptr);
    ~hkpPairCollisionFilter() override;

    // The new disable count of the pair; the order of the two entities does not matter.
    int disableCollisionsBetween(const hkpEntity* a, const hkpEntity* b);
    // The new disable count; a pair that was never disabled stays as it is and gives 0.
    int enableCollisionsBetween(const hkpEntity* a, const hkpEntity* b);
    // True when either entity is null or the pair has no disable count.
    bool isPairEnabled(const hkpEntity* a, const hkpEntity* b) const;

    // The key of a pair: the serials of the two entities' broad-phase handles, the smaller in the high word.
    // NO_PAIR_KEY (an Error is reported) while the dynamics library has not installed the way to the entities'
    // collidables; the calls by entity then change nothing, and no pair counts as disabled.
    static hkUint64 calcPairKey(const hkpEntity* a, const hkpEntity* b);
    // The map's empty-slot marker, which it never stores.
    static constexpr hkUint64 NO_PAIR_KEY = ~hkUint64(0);

    hkBool isCollisionEnabled(const hkpCollidable& a, const hkpCollidable& b) const override;
    hkBool isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                              const hkpShapeContainer& containerA, const hkpShapeContainer& containerB,
                              hkpShapeKey keyA, hkpShapeKey keyB) const override;
    hkBool isCollisionEnabled(const hkpCollisionInput& input, const hkpCdBody& a, const hkpCdBody& b,
                              const hkpShapeContainer& containerB, hkpShapeKey keyB) const override;
    hkBool isCollisionEnabled(const hkpShapeRayInput& input, const hkpShape& collection,
                              const hkpShapeContainer& container, hkpShapeKey key) const override;
    hkBool isCollisionEnabled(const hkpWorldRayInput& input, const hkpCollidable& collidable) const override;

    const hkpCollisionFilter* getChildFilter() const { return childFilter; }
    const hkUint64HashMap& getDisabledPairs() const { return disabledPairs; }

protected:
    hkUint64HashMap disabledPairs;
    const hkpCollisionFilter* childFilter;
};
