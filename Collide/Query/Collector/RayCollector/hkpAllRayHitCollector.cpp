#include "Collide/Query/Collector/RayCollector/hkpAllRayHitCollector.h"
#include "Collide/Agent/Collidable/hkpCdBody.h"

#include <utility>

void hkpAllRayHitCollector::addRayHit(const hkpCdBody& cdBody, const hkpRayHit& hit) {
    hkpWorldRayHit record;
    record.normal = hit.normal;
    record.hitFraction = hit.hitFraction;
    record.extraInfo = hit.extraInfo;
    hkpGetShapeKeyPath(record.shapeKeys, HK_MAX_SHAPE_KEY_PATH, cdBody);
    record.rootCollidable = cdBody.getRootCollidable();
    hits.pushBack(record);
}

namespace {
// Hoare partition around the middle element's fraction. The smaller side is sorted by recursion and the larger
// one by the loop, so the depth stays logarithmic whatever the input.
void quickSortByFraction(hkpWorldRayHit* h, int lo, int hi) {
    while (lo < hi) {
        const hkReal pivot = h[(lo + hi) >> 1].hitFraction;
        int i = lo;
        int j = hi;
        do {
            while (h[i].hitFraction < pivot)
                i++;
            while (h[j].hitFraction > pivot)
                j--;
            if (i > j)
                break;
            if (i < j)
                std::swap(h[i], h[j]);
            i++;
            j--;
        } while (i <= j);
        if (j - lo < hi - i) {
            if (lo < j)
                quickSortByFraction(h, lo, j);
            lo = i;
        } else {
            if (i < hi)
                quickSortByFraction(h, i, hi);
            hi = j;
        }
    }
}
} // namespace

void hkpAllRayHitCollector::sortHits() {
    if (hits.getSize() < 2)
        return;
    quickSortByFraction(hits.begin(), 0, hits.getSize() - 1);
}
