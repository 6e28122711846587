#pragma once
// A convex body lying on a mesh touches a triangle along its face, and the closest features there are often a corner
// of the body on one of the triangle's edges or diagonals. At no distance their direction may be any of the plane's
// own, so the contact would stand across the surface like a wall and hold the body as it slides. Where the whole
// body lies on one side of the triangle's plane (no deeper beyond it than the pair allows), the plane separates the
// two: its normal is the contact's, and the body's corners over the triangle are where it rests.
#include "Common/Base/Math/Vector/hkVector4.h"

class hkpCdBody;

struct hkpGskTriangleFace {
    // The triangle's unit normal, turned toward A (world).
    hkVector4 normal;
    // The triangle's vertices (world).
    hkVector4 vertices[3];
    // The distance of A's lowest point from the face, the radii taken off (m).
    hkReal distance;
};

// A vertex of A near the face: its id, its core point (world) and its distance to the face (radii taken off, m).
struct hkpGskTriangleFaceVertex {
    hkVector4 point;
    hkReal distance;
    hkUint16 id;
};

// True when B is a plain (not extruded) triangle, A is no sphere or capsule, and A lies on one side of its plane, its lowest point no deeper
// beyond it than allowedPenetration; face is then written.
bool hkpGskTriangleFaceFind(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal allowedPenetration,
                            hkpGskTriangleFace& face);

// The contact of A's core point pA (world) with the face: position on B's surface, normal the face's, w the
// distance with the radii taken off.
void hkpGskTriangleFaceContact(const hkpGskTriangleFace& face, const hkVector4& pA, hkReal radiusA, hkReal radiusB,
                               hkVector4& position, hkVector4& normal);

// A's vertices that lie over the triangle (its edges included) and nearer the face than maxDistance: the lowest
// vertex toward each of eight directions across the face, each once. Returns their number (at most 8).
int hkpGskTriangleFaceVertices(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpGskTriangleFace& face,
                               hkReal maxDistance, hkpGskTriangleFaceVertex* out);
