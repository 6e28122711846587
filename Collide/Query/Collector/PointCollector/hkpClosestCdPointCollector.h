#pragma once
// Keeps the closest point reported with the root collidables and leaf shape keys of its two bodies.
#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"

class hkpCollidable;

class hkpClosestCdPointCollector : public hkpCdPointCollector {
public:
    hkpClosestCdPointCollector() { reset(); }

    void addCdPoint(const hkpCdPoint& point) override {
        // Only a strictly closer point replaces the one held.
        if (hasHit() && hitPoint.getDistance() <= point.contact.getDistance())
            return;
        hitPoint = point.contact;
        earlyOutDistance = point.contact.getDistance();
        rootCollidableA = point.cdBodyA->getRootCollidable();
        shapeKeyA = point.cdBodyA->shapeKey;
        rootCollidableB = point.cdBodyB->getRootCollidable();
        shapeKeyB = point.cdBodyB->shapeKey;
    }
    void reset() override {
        hkpCdPointCollector::reset();
        rootCollidableA = nullptr;
        rootCollidableB = nullptr;
        shapeKeyA = shapeKeyB = HK_INVALID_SHAPE_KEY;
        hitPoint.position.setZero4();
        hitPoint.separatingNormal.set(0.0f, 0.0f, 0.0f, HK_AABB_EMPTY_BOUND);
    }
    // Nothing was collected while rootCollidableA is null.
    bool hasHit() const { return rootCollidableA != nullptr; }

    hkContactPoint hitPoint;
    const hkpCollidable* rootCollidableA;
    hkpShapeKey shapeKeyA;
    const hkpCollidable* rootCollidableB;
    hkpShapeKey shapeKeyB;
};
