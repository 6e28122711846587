#pragma once
// Keeps every hit of a ray query; the first eight live inside the collector, so a query with few hits allocates
// nothing.
#include "Collide/Query/Collector/RayCollector/hkpRayHitCollector.h"
#include "Collide/Query/Collector/RayCollector/hkpWorldRayHit.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpAllRayHitCollector : public hkpRayHitCollector {
public:
    static constexpr int NUM_INPLACE_HITS = 8;

    hkpAllRayHitCollector() : hits(inplaceHits, 0, NUM_INPLACE_HITS) {}
    hkpAllRayHitCollector(const hkpAllRayHitCollector&) = delete;
    hkpAllRayHitCollector& operator=(const hkpAllRayHitCollector&) = delete;

    void addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) override;
    // Orders the hits by ascending fraction; hits of equal fraction come out in no particular order.
    void sortHits();

    const hkArray<hkpWorldRayHit>& getHits() const { return hits; }

private:
    hkpWorldRayHit inplaceHits[NUM_INPLACE_HITS];
    hkArray<hkpWorldRayHit> hits;
};
