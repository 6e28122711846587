/*
 * Chooses the starting simplex for a pair from a few support queries, before any closest-point
 * iteration runs. The general start pairs one vertex of A with one of B, each search aimed using
 * the vertex found before it. A flat triangle as B enters whole, so only A is searched.
 */
#include "agents/Convex/Gsk/hkpGskCache.h"

#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"

#include <cmath>

namespace {
// A shape with four or more support vertices may contribute up to a full simplex.
int gskCacheMaxDim(const hkpConvexShape* shape) {
    const int count = shape->getNumCollisionSpheres();
    return count < 4 ? count : 15;
}

hkVector4 gskCacheVertexZero(const hkpConvexShape* shape) {
    const hkpVertexId id = 0;
    hkVector4 v;
    shape->convertVertexIdsToVertices(&id, 1, &v);
    return v;
}
} // namespace

void hkpGskCache::init(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb) {
    const hkVector4 a0 = gskCacheVertexZero(shapeA);
    hkVector4 b0;
    b0.setTransformedPos(aTb, gskCacheVertexZero(shapeB));

    hkVector4 toB;
    toB.setSub4(b0, a0);
    hkVector4 sA;
    shapeA->getSupportingVertex(toB, sA);

    // B's extreme point toward sA, searched in B's space.
    hkVector4 e;
    // The vector runs from sA to b0 in A's space. Being a direction, it needs only the inverse
    // rotation to reach B's space, and the negation below then turns it from B toward sA.
    e.setSub4(b0, sA);
    hkVector4 dirB(hkMatrix3Columns::mulTransposed(aTb.getRotation(), e.m_quad));
    dirB.setNeg4(dirB);
    hkVector4 sB;
    shapeB->getSupportingVertex(dirB, sB);

    vertexIds[0] = hkpGetVertexId(sA);
    vertexIds[1] = hkpGetVertexId(sB);
    vertexIds[2] = 0;
    vertexIds[3] = 0;
    dimA = 1;
    dimB = 1;
    // With three collision spheres on A and eight on B this packs 3 | (15 << 4) = 0xF3.
    maxDims = hkUint8(gskCacheMaxDim(shapeA) | (gskCacheMaxDim(shapeB) << 4));
    flags = 0;
}

void hkpGskCache::initForTriangle(const hkpConvexShape* shapeA, const hkpConvexShape* shapeB, const hkTransform& aTb) {
    const hkpTriangleShape* triangle = static_cast<const hkpTriangleShape*>(shapeB);
    if (triangle->isExtruded) {
        init(shapeA, shapeB, aTb);
        return;
    }
    hkVector4 T[3];
    for (int i = 0; i < 3; i++)
        T[i].setTransformedPos(aTb, triangle->vertices[i]);
    hkVector4 e0, e1, N;
    e0.setSub4(T[1], T[0]);
    e1.setSub4(T[2], T[1]);
    // N serves only for the sign of a dot product and as a search direction, so it is not
    // normalised.
    N.setCross(e0, e1);
    N(3) = 0.0f;

    // The triangle's normal turned toward A.
    const hkVector4 a0 = gskCacheVertexZero(shapeA);
    hkVector4 rel;
    rel.setSub4(a0, T[0]);
    if (std::signbit(N.dot3(rel)))
        N.setNeg4(N);
    hkVector4 sA;
    shapeA->getSupportingVertex(N, sA);

    vertexIds[0] = hkpGetVertexId(sA);
    vertexIds[1] = 0;
    vertexIds[2] = 1;
    vertexIds[3] = 2;
    dimA = 1;
    dimB = 3;
    maxDims = hkUint8(gskCacheMaxDim(shapeA) | 0x30);
    flags = 0;
}
