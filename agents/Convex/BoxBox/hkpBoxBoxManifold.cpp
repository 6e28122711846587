#include "agents/Convex/BoxBox/hkpBoxBoxManifold.h"

#include <algorithm>
#include <cstddef>
#include <emmintrin.h>

const hkVector4 hkBoxVertexSigns[8] = {
    {1.0f, 1.0f, 1.0f, 0.0f},  {1.0f, 1.0f, -1.0f, 0.0f},  {1.0f, -1.0f, 1.0f, 0.0f},  {1.0f, -1.0f, -1.0f, 0.0f},
    {-1.0f, 1.0f, 1.0f, 0.0f}, {-1.0f, 1.0f, -1.0f, 0.0f}, {-1.0f, -1.0f, 1.0f, 0.0f}, {-1.0f, -1.0f, -1.0f, 0.0f},
};

void hkpBoxBoxManifold::clear() {
    // Every point slot zeroed, ids and features, in two whole-vector stores: a slot past numPoints is never read, and
    // a fresh record holds nothing left over from whatever used its memory before.
    static_assert(offsetof(hkpBoxBoxManifold, points) == 0 && sizeof(points) == 32);
    auto* const halves = reinterpret_cast<__m128i*>(points);
    _mm_store_si128(halves, _mm_setzero_si128());
    _mm_store_si128(halves + 1, _mm_setzero_si128());
    numFaceVertexPoints = 0;
    numPoints = 0;
    isComplete = 0;
    crossedFace = 0;
}

int hkpBoxBoxManifold::addPoint(const hkpBoxBoxManifoldPoint& point) {
    if (numPoints >= MAX_POINTS || findFeature(point))
        return -1;
    points[numPoints] = point;
    return numPoints++;
}

void hkpBoxBoxManifold::removePoint(int index) {
    points[index] = points[numPoints - 1];
    numPoints--;
    isComplete = 0;
}

bool hkpBoxBoxManifold::findFeature(const hkpBoxBoxManifoldPoint& point) const {
    for (int i = numPoints - 1; i >= 0; i--) {
        if (points[i] == point)
            return true;
    }
    return false;
}

namespace {
// The index of the box edge along `axis` through the corner whose negative-side bits (0x80 x, 0x40 y, 0x20 z) are
// given: along x y + 2z, along y 4 + x + 2z, along z 8 + x + 2y, a coordinate counting 1 on its positive side.
int boxBoxEdgeIndex(int axis, int signBits) {
    const int x = (signBits & 0x80) ? 0 : 1;
    const int y = (signBits & 0x40) ? 0 : 1;
    const int z = (signBits & 0x20) ? 0 : 1;
    switch (axis) {
    case 0:
        return y + 2 * z;
    case 1:
        return 4 + x + 2 * z;
    default:
        return 8 + x + 2 * y;
    }
}

int boxBoxMaskAxis(int mask) {
    return mask == 0x80 ? 0 : (mask == 0x40 ? 1 : 2);
}

void boxBoxCountEdge(hkUint8* counters, int axis, int signBits) {
    hkUint8& c = counters[boxBoxEdgeIndex(axis, signBits)];
    c = hkUint8(std::min(c + 1, 2));
}

// A vertex on a box's contact face touches the face's two edges through it.
void boxBoxCountFaceVertex(hkUint8* counters, int faceAxis, int signBits) {
    for (int axis = 0; axis < 3; axis++) {
        if (axis != faceAxis)
            boxBoxCountEdge(counters, axis, signBits);
    }
}
} // namespace

void hkpBoxBoxManifold::checkComplete(int maskA, int maskB) {
    if (numPoints < 3)
        return;
    if (numFaceVertexPoints >= 4) {
        isComplete = 1;
        return;
    }
    // A polygon edge touched by a single point means part of the contact outline is missing.
    hkUint8 edgesA[12] = {};
    hkUint8 edgesB[12] = {};
    for (int i = 0; i < numPoints; i++) {
        const hkpBoxBoxManifoldPoint& p = points[i];
        if (p.featureA < 3) {
            boxBoxCountFaceVertex(edgesB, boxBoxMaskAxis(maskB), p.featureB);
        } else if (p.featureA < FACE_VERTEX_LIMIT) {
            boxBoxCountFaceVertex(edgesA, boxBoxMaskAxis(maskA), p.featureB);
        } else {
            boxBoxCountEdge(edgesA, p.featureA & 0xF, p.featureA);
            boxBoxCountEdge(edgesB, p.featureB & 0xF, p.featureB);
        }
    }
    isComplete = 1;
    for (int e = 0; e < 12; e++) {
        if (edgesA[e] == 1 || edgesB[e] == 1)
            isComplete = 0;
    }
}
