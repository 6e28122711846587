#pragma once
// A phantom with a shape placed by its own motion state: moving it updates its broad-phase box, and it answers
// closest-point, penetration and linear-cast queries against the collidables that overlap it.
#include "Collide/Query/Caster/hkpWorldLinearCaster.h"
#include "Common/Base/Math/SweptTransform/hkMotionState.h"
#include "Dynamics/Phantom/hkpPhantom.h"

class hkpCdBodyPairCollector;
class hkpCdPointCollector;
struct hkpCollisionInput;

class hkpShapePhantom : public hkpPhantom {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_PHANTOM)

    hkpShapePhantom(const hkpShape* shape, const hkTransform& transform);
    explicit hkpShapePhantom(hkFinishLoadedObjectFlag flag);

    // Queued while the world is locked (false then); in a world the phantom leaves the broad phase for the change
    // and comes back with its new box.
    bool setShape(const hkpShape* shape) override;
    hkMotionState* getMotionState() override { return &motionState; }
    // The shape's box at the current transform, grown by half the world's collision tolerance.
    void calcAabb(hkAabb& aabb) override;

    // Moves the phantom to position, its broad-phase box grown along the path to input.to, and sweeps the shape
    // from there to input.to against each overlapping collidable, last to first.
    virtual void setPositionAndLinearCast(const hkVector4& position, const hkpWorldLinearCastInput& input,
                                          hkpCdPointCollector& castCollector,
                                          hkpCdPointCollector* startCollector) = 0;
    virtual void setTransformAndLinearCast(const hkTransform& transform, const hkpWorldLinearCastInput& input,
                                           hkpCdPointCollector& castCollector,
                                           hkpCdPointCollector* startCollector) = 0;
    // Against every overlapping collidable, last to first; input null takes the world's.
    virtual void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr) = 0;
    // Last to first, stopping at the collector's early out; input null takes the world's.
    virtual void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = nullptr) = 0;

    // In a world, the broad phase follows.
    void setTransform(const hkTransform& transform);
    // The rotation is kept; extraTolerance (m) widens the broad-phase box.
    void setPosition(const hkVector4& position, hkReal extraTolerance = 0.0f);
    const hkTransform& getTransform() const { return motionState.transform; }

    hkMotionState motionState;

protected:
    // The box for a move: tolerance half the world's collision tolerance plus extra.
    void calcAabbWithTolerance(hkReal extra, hkAabb& aabb) const;
};
