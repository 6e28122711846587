#pragma once
// The persistent contact set of a box pair: up to eight points, each named by the feature pair that made it (a
// vertex against a face, or an edge against an edge), so that the next step can recompute the same contact cheaply
// and keep its id. The stream agent keeps this record as its whole agent data, so its 64-byte layout is fixed.
#include "Collide/Agent/hkpContactMgr.h"
#include "Common/Base/Math/Vector/hkVector4.h"

#include <cstddef>

struct hkpBoxBoxManifoldPoint {
    // < 3: a face of A; 4 + axis: a face of B; >= 16: an edge of A (bits 3..0 its axis).
    hkUint8 featureA;
    hkUint8 featureB;
    hkUint16 contactPointId;

    bool operator==(const hkpBoxBoxManifoldPoint& o) const { return featureA == o.featureA && featureB == o.featureB; }
};
static_assert(sizeof(hkpBoxBoxManifoldPoint) == 4);

struct alignas(16) hkpBoxBoxManifold {
    static constexpr int MAX_POINTS = 8;
    // featureA below this value marks a vertex/face point.
    static constexpr int FACE_VERTEX_LIMIT = 7;

    void clear();
    // The new point's index, or -1 when the manifold is full or already holds the feature pair.
    int addPoint(const hkpBoxBoxManifoldPoint& point);
    // The last point moves into the slot; any removal means the contact polygon may have a gap.
    void removePoint(int index);
    bool findFeature(const hkpBoxBoxManifoldPoint& point) const;
    // Sets isComplete when the held points close the contact polygon of the two faces whose axes the masks give
    // (0x80 x, 0x40 y, 0x20 z).
    void checkComplete(int maskA, int maskB);

    hkpBoxBoxManifoldPoint points[MAX_POINTS];
    hkUint8 numFaceVertexPoints;
    hkUint8 numPoints;
    hkUint8 isComplete;
    hkUint8 hasReferenceNormal;
    // The reference normal in B's frame, one byte per component (x in the low byte).
    hkUint32 packedReferenceNormal;
    // While the pair is empty: 1 + the face axis (0..5, as in the separations) that last kept the boxes apart by
    // more than the tolerance, bit 3 set for B on its negative side; 0 when none did. A box that passes into the
    // other within one step is pushed back out the way it came, not along whichever axis happens to be shallowest
    // (which may push it on through, or, for a box wedged across two others, against another push).
    hkUint8 crossedFace;
    hkUint8 reserved[7];
    // The separating axis of the last full search, in A's frame.
    hkVector4 referenceNormal;
};
static_assert(sizeof(hkpBoxBoxManifold) == 64);
static_assert(offsetof(hkpBoxBoxManifold, numFaceVertexPoints) == 32);
static_assert(offsetof(hkpBoxBoxManifold, numPoints) == 33);
static_assert(offsetof(hkpBoxBoxManifold, isComplete) == 34);
static_assert(offsetof(hkpBoxBoxManifold, hasReferenceNormal) == 35);
static_assert(offsetof(hkpBoxBoxManifold, packedReferenceNormal) == 36);
static_assert(offsetof(hkpBoxBoxManifold, referenceNormal) == 48);

// The eight corner signs of a box, index 4 sx + 2 sy + sz with s 1 for a negative coordinate; w is 0.
extern const hkVector4 hkBoxVertexSigns[8];
