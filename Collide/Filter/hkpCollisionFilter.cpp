/*
 * Accepts the full key capacity, reading neither the query box nor the keys and leaving the key
 * array unchanged.
 */
#include "Collide/Filter/hkpCollisionFilter.h"

int hkpCollisionFilter::limitChildKeys(const hkpCollisionInput&, const hkpCdBody&, const hkpCdBody&,
                                       const hkpBvTreeShape*, const hkAabb&, hkpShapeKey*, int capacity) const {
    return capacity;
}
