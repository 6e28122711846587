#pragma once
// Makes a query's own collision input from a world's: the leading settings and the integer box conversion, field
// by field, and nothing of what a derived input adds.
#include "Collide/Agent/hkpCollisionInput.h"

inline void hkpCopyCollisionInput(hkpCollisionInput& destination, const hkpCollisionInput& source) {
    destination.dispatcher = source.dispatcher;
    destination.tolerance = source.tolerance;
    destination.filter = source.filter;
    destination.convexListFilter = source.convexListFilter;
    destination.createPredictiveAgents = source.createPredictiveAgents;
    for (int i = 0; i < 3; ++i)
        destination.aabb32Info[i] = source.aabb32Info[i];
}
