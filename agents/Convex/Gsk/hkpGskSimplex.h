#pragma once
// The working record of one GSK run: a simplex of up to four vertices of A and four of B, reduced after every new
// support vertex to the closest pair of features (point, edge or triangle on each side) and a separating direction.
// Everything is in A's space; B's vertices are also kept in B's own space, where they carry their ids. Lives on the
// caller's stack; only storeInCache copies anything out.
#include "agents/Convex/Gsk/hkpGskCache.h"

enum hkpGskStatus {
    GSK_OK = 0,      // normal and distance written
    GSK_OVERLAP = 4, // cores touch or overlap and stopOnPenetration was set; nothing written
};

class hkpGskSimplex {
public:
    // Which side a search step leaves out.
    enum { SKIP_SEARCH_A = 8, SKIP_SEARCH_B = -8 };

    // Before the call: dims and maxDims from the cache, verticesA and verticesB loaded from the cache's ids,
    // stopOnPenetration as needed, cacheChanged 0. Writes the unit normal from B toward A with the core distance in
    // w (negative for overlapping cores, which are resolved through the penetration depth unless
    // stopOnPenetration is set).
    hkpGskStatus findClosestFeatures(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb,
                                     hkVector4& normalAndDistance);
    // The same for a single point of A against B's triangle (plain, not extruded), in closed form; false, with the
    // simplex untouched, where the point nearly touches the triangle or the triangle is a sliver.
    bool findClosestFeaturesPointTriangle(const hkVector4* triangle, const hkTransform& aTb,
                                          hkVector4& normalAndDistance);
    // Copies the simplex into the cache, ids in canonical order (largest first, winding kept).
    void storeInCache(hkpGskCache& cache) const;
    // pair[0]: the normal with distance; pair[1]: the closest point on A's core, in A's space.
    void getClosestPoint(const hkVector4& normalAndDistance, hkVector4* pair) const;
    // Replaces the simplex and the direction by the features of the least penetration.
    int resolvePenetration(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb);
    // Cuts a simplex of five or six vertices to a legal pair of features.
    void reduceOverfullSimplex();

    // Classifies P against the triangle in slots t[0..2] of one side: bit 8 inside edge T1T2, 4 inside T2T0,
    // 2 inside T0T1. Stores the edge values; with storeNormal also the triangle's normal, turned to face from B
    // toward A when P is over the triangle (the triangle's slots then swapped to match).
    int classifyPointAgainstTriangle(const hkVector4& P, int triangleSide, bool storeNormal);
    // Reduces an edge of one side against a triangle of the other: 0 point-triangle (n set), 1 the edge pierces
    // the triangle, 2 edge-edge.
    int reduceEdgeTriangle(int edgeSide, int triangleSide, bool triangleGrew, int skipValue);
    // Reduces the simplex to the closest features and sets separatingDirection; false when it is degenerate.
    bool reduce();

    enum { SIDE_A = 0, SIDE_B = 1 };
    // A-space positions of one side's vertices.
    hkVector4* positions(int side) { return side == SIDE_A ? verticesA : verticesBInA; }
    int& dim(int side) { return side == SIDE_A ? dimA : dimB; }
    // Whole-slot moves: a vertex moves with its twin.
    void moveSlot(int side, int to, int from);
    void swapSlots(int side, int i, int j);
    // Keeps only the vertex in slot k.
    void keepOnly(int side, int k);
    // Drops vertex k of a triangle: slot 2 moves into slot k.
    void dropTriangleVertex(int side, int k);

    int dimA;
    int dimB;
    int maxDimA;
    int maxDimB;
    int stopOnPenetration;
    int cacheChanged;
    hkVector4 verticesA[4];
    hkVector4 verticesATwin[4]; // moved with verticesA; nothing reads it
    hkVector4 verticesBInA[4];  // w 0
    hkVector4 verticesB[4];     // B's own space, ids in w
    // Unnormalised, from B's feature toward A's; after a run the unit normal with the distance in w.
    hkVector4 separatingDirection;
    // The last edge-edge result: closest point on A's edge, difference, squared distance in x.
    hkVector4 edgeResult[3];
    // F, G, H of the last point-triangle classification, w 0.
    hkVector4 triangleEdgeValues;
    int previousDimB;
    int skipSearch;
    // The pair's squared size against the size the search's thresholds were set for, at most 1: the squared-length
    // thresholds (acceptance, touching, a point inside a tetrahedron) are multiplied by it, so that small shapes get
    // the same relative precision as ordinary ones. findClosestFeatures sets it; 1 elsewhere.
    hkReal sizeShare = 1.0f;
};

// Index (0..2) of the face through T3 to keep when P is outside the tetrahedron T0..T3 (faces numbered by the
// vertex they leave out), or -1 when P is inside or on it, or outside by less than sqrt(1e-6 sizeShare) m. sign turns
// the tetrahedron for B's point against A.
int hkpGskReducePointTetrahedron(const hkVector4& P, const hkVector4* T, hkReal sign, hkReal sizeShare = 1.0f);
// Chooses between faces whose scores lie within 10 %: the face on whose side P lies; -1 when none is left.
int hkpGskResolveTetrahedronFaceTie(const hkVector4* T, const hkVector4& P, const hkReal* faceValues);

// Recomputes a contact from known features without iterating; B's vertices are in A's space and the reference
// normal decides the sign (and is kept where the features give no normal). Cases other than point, edge and
// triangle pairs with a point write nothing.
void hkpGskComputeContactFromFeatures(const hkVector4* verticesA, const hkVector4* verticesBInA, int dimA, int dimB,
                                      const hkVector4& referenceNormal, hkVector4& pointOut,
                                      hkVector4& normalAndDistanceOut);
