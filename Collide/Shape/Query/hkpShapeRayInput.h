#pragma once
// A ray of a shape-level cast, in the shape's local space.
#include "Common/Base/Math/Vector/hkVector4.h"

class hkpRayShapeCollectionFilter;

struct hkpShapeRayInput {
    hkVector4 from; // start point
    hkVector4 to;   // end point
    hkUint32 filterInfo = 0;
    // Asked by shape collections before they cast into a child; null casts into every child.
    const hkpRayShapeCollectionFilter* rayShapeCollectionFilter = nullptr;

    // Both end points finite; shapes let any other ray miss rather than report a hit at a meaningless fraction.
    hkBool isFinite() const { return from.isOk3() && to.isOk3(); }
};
