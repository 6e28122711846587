#pragma once
// Ray casts against a convex shape by conservative advancement on the GSK simplex: the ray point steps from the
// ray's start toward its end, never past the shape's grown support plane, until it lies within the shape's radius
// plus 1 mm of the core. Optionally a second, rotated convex shape is swept along the ray instead of a point.
#include "Collide/Shape/Convex/hkpConvexShape.h"

struct hkpRayHit;

// Sweeps shapeB (rotated by rotation's rotation part; null sweeps a point) from `from` to `to` against shapeA.
// On a hit below hit.hitFraction writes the fraction and the normal (from A toward the ray point) and sets hitOut;
// otherwise clears hitOut and leaves the record. A start inside reports fraction 0.
void hkpGskRayCast(hkBool& hitOut, const hkpConvexShape* shapeA, const hkpConvexShape* shapeB,
                   const hkTransform& rotation, const hkVector4& from, const hkVector4& to, hkpRayHit& hit);

// A plain ray against one convex shape; a ray starting inside reports no hit and leaves the record.
void hkpConvexShapeRayCast(hkBool& hitOut, const hkpConvexShape* shape, const hkVector4& from, const hkVector4& to,
                           hkpRayHit& hit);
