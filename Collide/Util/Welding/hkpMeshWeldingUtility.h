#pragma once
// Computes the welding words of mesh triangles: for each edge, the angle sector at which the neighbouring triangle
// across it is tilted against the triangle. A word holds edge k's sector in bits 5k to 5k + 4 (bit 15 stays 0);
// edge k runs from vertex k to vertex (k + 1) mod 3; a word never computed is 0.
//
// Neighbours are found through a bounding-volume tree over the mesh: its box query finds candidates and its
// container turns their keys into triangles.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Matrix/hkTransform.h"

class hkpBvTreeShape;
class hkpExtendedMeshShape;

class hkpMeshWeldingUtility {
public:
    // Triangles whose doubled squared area, over the fourth power of the longest edge, falls below this (about
    // 1e-7, bit pattern 0x33D6BF95) are degenerate: their height over the longest edge is below about 3.2e-4 of
    // that edge, at any scale.
    static constexpr hkReal DEGENERATE_TOLERANCE = 1e-7f;

    // A shape to weld a mesh against, placed in the world.
    struct WeldingShapeInfo {
        hkTransform transform;
        const hkpBvTreeShape* shape;
    };

    struct RayTriangleHit {
        hkBool hit;
        hkReal t; // along the direction
        hkReal u; // barycentric weight of v1
        hkReal v; // barycentric weight of v2
    };

    // The angle sector of an angle in radians: 0 at -pi, 15 within one step of 0, 30 at pi; 31 beyond pi.
    static int getAngleSector(hkReal angle);
    // The signed angle (radians) at which the neighbour (third vertex b) meets the triangle (third vertex a)
    // across the edge v0 -> v1; 0 for a flat continuation.
    static hkReal calcEdgeAngle(const hkVector4& v0, const hkVector4& v1, const hkVector4& a, const hkVector4& b);

    // The word of the triangle of key; failure for a degenerate triangle (word 0) or a winding violation.
    static hkResult calcWeldingInfoForTriangle(hkpShapeKey key, const hkpBvTreeShape* bvTreeShape, hkBool checkWinding,
                                               hkUint16& weldingInfoOut);
    // Writes edge k's sector of the triangle (vertices, key) into the word; with checkWinding a neighbour that
    // runs the shared edge the same way is reported once as a Warning and makes the result a failure.
    static hkResult calcEdgeWelding(const hkpBvTreeShape* bvTreeShape, const hkVector4* triangle, hkpShapeKey key,
                                    int edge, hkBool checkWinding, hkUint16& weldingInfo);
    // The one test of degeneracy for enumeration, the tree build and welding; the tolerance is relative to the
    // longest edge, as DEGENERATE_TOLERANCE is. Coincident vertices or ones that are not numbers are degenerate.
    static hkBool isDegenerateTriangle(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2, hkReal tolerance);
    // True when every neighbour of the triangle runs its shared edge the other way; the winding Warning is
    // silenced while it checks.
    static hkBool checkTriangleWelding(hkpShapeKey key, const hkpBvTreeShape* bvTreeShape);
    // Welds every triangle of the mesh against the triangles of the given shapes, which may be other meshes
    // (open edges are treated as flat or as sharp); the mesh's welding words are replaced. Returns HK_SUCCESS, or
    // HK_FAILURE with the words untouched when the thread has no scratch memory for them.
    static hkResult calcWeldingInfoAgainstShapes(const hkTransform& meshTransform, hkpExtendedMeshShape* mesh,
                                                 const hkArray<WeldingShapeInfo>& shapes, hkBool openEdgesFlat);
    // Ray origin + t direction against a triangle; one-sided rays hit only its front (counter-clockwise) face.
    static RayTriangleHit rayTriangle(const hkVector4& origin, const hkVector4& direction, const hkVector4& v0,
                                      const hkVector4& v1, const hkVector4& v2, hkBool oneSided);

    static int getEdgeSector(hkUint16 weldingInfo, int edge) { return (weldingInfo >> (5 * edge)) & 31; }
    static void setEdgeSector(hkUint16& weldingInfo, int edge, int sector) {
        const int shift = 5 * edge;
        weldingInfo = static_cast<hkUint16>((weldingInfo & ~(31 << shift)) | ((sector & 31) << shift));
    }
};
