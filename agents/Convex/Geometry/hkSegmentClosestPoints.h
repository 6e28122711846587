#pragma once
// Where two segments, two lines, or a point and a segment come closest. A segment is a start point and a direction
// (end minus start). Dot products use x, y, z; interpolated points are formed on all four lanes, so a value carried
// in w (a capsule's radius) is interpolated along with the point. Stateless, no square root, no allocation.
#include "Common/Base/Math/hkMath.h"

// Which ends the closest points were clamped to; 0 means both lie strictly inside their segments, so the contact
// normal is the cross product of the two directions.
enum hkSegmentClampFlags {
    CLAMPED_A_END = 1, // parameter on A set to 1 (also the near-parallel answer)
    CLAMPED_A_START = 2,
    CLAMPED_B_END = 4,
    CLAMPED_B_START = 8,
};

// out[0]: closest point on A (four lanes); out[1]: out[0] minus the closest point on B (four lanes); out[2]: only x
// is written, the squared distance. Returns hkSegmentClampFlags bits; a clamp of A is forgotten when B's parameter
// is clamped and A's is then recomputed against B's end point.
int hkClosestPointsBetweenSegments(const hkVector4& startA, const hkVector4& dirA, const hkVector4& startB,
                                   const hkVector4& dirB, hkVector4* out);

// Writes the closest point of the segment (four lanes); returns 8 when it is the start, 4 when it is the end, 0 when
// it lies inside. A zero-length segment gives its start.
int hkClosestPointOnSegment(const hkVector4& point, const hkVector4& segStart, const hkVector4& segEnd, hkVector4& out);

struct hkLineClosestPointsResult {
    hkReal distanceSquared;
    hkReal fractionA; // along dirA, unclamped
    hkReal fractionB; // along dirB, unclamped
    hkVector4 pointA;
    hkVector4 pointB;
};

// Closest points of two infinite lines. Returns true when they count as parallel; fractionA is then 0. A zero-length
// dirB gives fractionB 0 instead of a division by zero.
bool hkClosestPointsBetweenLines(const hkVector4& startA, const hkVector4& dirA, const hkVector4& startB,
                                 const hkVector4& dirB, hkLineClosestPointsResult& result);
