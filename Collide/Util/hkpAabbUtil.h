#pragma once
// Bounding boxes of point sets and of transformed local boxes, shared by several shapes.
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

// Box of points of three floats each, read strideBytes apart; min.w = max.w = 0. No points give the empty box.
void hkpCalcPointsAabb(const hkReal* points, int numPoints, int strideBytes, hkAabb& out);
// Box over all four lanes of the vectors; no vectors give the empty box.
void hkpCalcVectorsAabb(const hkVector4* vectors, int numVectors, hkAabb& out);
// World box of the local box (centre, halfExtents) under transform, grown by tolerance on every axis.
void hkpTransformAabb(const hkTransform& transform, const hkVector4& halfExtents, const hkVector4& centre,
                      hkReal tolerance, hkAabb& out);
// The same for a box centred on the local origin.
void hkpTransformCentredAabb(const hkTransform& transform, const hkVector4& halfExtents, hkReal tolerance, hkAabb& out);
// The centre (max + min) / 2 and half extents (max - min) / 2 of a box, over all four lanes.
void hkpGetAabbCentreAndHalfExtents(const hkAabb& box, hkVector4& centre, hkVector4& halfExtents);
