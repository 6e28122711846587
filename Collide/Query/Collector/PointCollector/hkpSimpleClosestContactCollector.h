#pragma once
// Keeps the closest point reported, as a bare contact; the early-out distance follows it so producers can stop.
#include "Collide/Query/Collector/PointCollector/hkpCdPointCollector.h"

class hkpSimpleClosestContactCollector : public hkpCdPointCollector {
public:
    hkpSimpleClosestContactCollector() { reset(); }

    void addCdPoint(const hkpCdPoint& point) override {
        // Only a strictly closer point replaces the one held.
        if (hasHit && hitPoint.getDistance() <= point.contact.getDistance())
            return;
        hasHit = true;
        hitPoint = point.contact;
        earlyOutDistance = point.contact.getDistance();
    }
    void reset() override {
        hkpCdPointCollector::reset();
        hasHit = false;
        hitPoint.position.setZero4();
        hitPoint.separatingNormal.set(0.0f, 0.0f, 0.0f, HK_AABB_EMPTY_BOUND);
    }

    hkBool hasHit;
    hkContactPoint hitPoint;
};
