#pragma once
// A phantom that is nothing but a world-space box: it keeps every collidable whose broad-phase box meets it, with
// or without a shape, and casts rays and bodies against the ones that have a shape. The world's border is six of
// them.
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Collide/Query/Caster/hkpWorldRayInput.h"
#include "Dynamics/Phantom/hkpPhantom.h"

class hkpCdPointCollector;
class hkpRayHitCollector;
struct hkpWorldRayHit;

class hkpAabbPhantom : public hkpPhantom {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_PHANTOM)

    explicit hkpAabbPhantom(const hkAabb& aabb, hkUint32 collisionFilterInfo = 0);
    explicit hkpAabbPhantom(hkFinishLoadedObjectFlag flag);
    ~hkpAabbPhantom() override;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    // No motion: the box alone places the phantom.
    hkMotionState* getMotionState() override { return nullptr; }
    hkpPhantomType getPhantomType() const override { return HK_PHANTOM_AABB; }
    void calcAabb(hkAabb& out) override { out = aabb; }
    // Also collidables without a shape; the list is not searched for duplicates.
    void addOverlappingCollidable(hkpCollidable* collidable) override;
    hkBool isOverlappingCollidableAdded(const hkpCollidable* collidable) override;
    // Searched from the front; the last entry moves into the gap.
    void removeOverlappingCollidable(hkpCollidable* collidable) override;
    void ensureDeterministicOrder() override;
    hkpPhantom* clone() const override;
    void deallocateInternalArrays() override;

    // Stores the box and, in a world, updates the broad phase with it.
    void setAabb(const hkAabb& newAabb);
    const hkAabb& getAabb() const { return aabb; }
    // Casts the world-space ray at each overlapping collidable with a shape, first to last.
    void castRay(const hkpWorldRayInput& input, hkpRayHitCollector& collector) const;
    // The closest hit over the overlapping collidables; its normal in world space, its root collidable set.
    void castRay(const hkpWorldRayInput& input, hkpWorldRayHit& output) const;
    // Sweeps the collidable to input.to against each overlapping collidable the world filter accepts.
    void linearCast(const hkpCollidable* collidable, const hkpWorldLinearCastInput& input,
                    hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) const;
    hkArray<hkpCollidable*>& getOverlappingCollidables() { return overlappingCollidables; }

    hkAabb aabb;
    hkArray<hkpCollidable*> overlappingCollidables; // unordered until ensureDeterministicOrder
    hkBool orderDirty;
};
