#pragma once
// A shape phantom that keeps a plain list of the collidables overlapping it and runs each query against all of
// them afresh (the game's checkpoint is one, with a box shape).
#include "Dynamics/Phantom/hkpShapePhantom.h"

class hkpSimpleShapePhantom : public hkpShapePhantom {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_PHANTOM)

    // collisionFilterInfo goes into the collidable's broad-phase handle.
    hkpSimpleShapePhantom(const hkpShape* shape, const hkTransform& transform, hkUint32 collisionFilterInfo = 0);
    explicit hkpSimpleShapePhantom(hkFinishLoadedObjectFlag flag);
    ~hkpSimpleShapePhantom() override;

    void calcContentStatistics(hkStatisticsCollector* collector, const hkClass* klass) const override;
    hkpPhantomType getPhantomType() const override { return HK_PHANTOM_SIMPLE_SHAPE; }
    // Collidables without a shape are ignored; the list is not searched for duplicates.
    void addOverlappingCollidable(hkpCollidable* collidable) override;
    hkBool isOverlappingCollidableAdded(const hkpCollidable* collidable) override;
    // Searched from the end; the last entry moves into the gap.
    void removeOverlappingCollidable(hkpCollidable* collidable) override;
    void ensureDeterministicOrder() override;
    hkpPhantom* clone() const override;
    void deallocateInternalArrays() override;

    void setPositionAndLinearCast(const hkVector4& position, const hkpWorldLinearCastInput& input,
                                  hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    void setTransformAndLinearCast(const hkTransform& transform, const hkpWorldLinearCastInput& input,
                                   hkpCdPointCollector& castCollector, hkpCdPointCollector* startCollector) override;
    void getClosestPoints(hkpCdPointCollector& collector, const hkpCollisionInput* input = nullptr) override;
    void getPenetrations(hkpCdBodyPairCollector& collector, const hkpCollisionInput* input = nullptr) override;

    hkArray<hkpCollidable*>& getOverlappingCollidables() { return overlappingCollidables; }

    hkArray<hkpCollidable*> overlappingCollidables; // unordered until ensureDeterministicOrder
    hkBool orderDirty;
};
