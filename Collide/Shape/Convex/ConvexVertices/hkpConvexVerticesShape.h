#pragma once
// A convex polyhedron given by its vertices (the core) and a convex radius, with the plane equations of its faces
// for ray casts and an optional face connectivity. The vertices are stored transposed, four to a block, so that a
// support search takes four dot products per step; the unused lanes of the last block repeat the last vertex.
//
// Vertex ids are lane numbers, 4 * block + lane. Ids from the vertex count up name those padding lanes, and the
// support search answers with one when the last vertex is furthest and its block has padding.
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexFaceConnectivity.h"
#include "Collide/Shape/Convex/hkpConvexShape.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpConvexVerticesShape : public hkpConvexShape {
public:
    // The x of four vertices, then their y, then their z.
    struct FourVectors {
        hkVector4 x;
        hkVector4 y;
        hkVector4 z;
    };
    static_assert(sizeof(FourVectors) == 48);

    struct StridedVertices {
        const hkReal* vertices; // x, y, z at the start of each vertex
        int numVertices;
        int striding; // bytes from one vertex to the next
    };

    // Copies the vertices and the face planes (outward unit normal, offset: p is inside when n . p + w < 0).
    hkpConvexVerticesShape(const StridedVertices& vertices, const hkArray<hkVector4>& planes, hkReal convexRadius);
    // Over the caller's storage, which must outlive the shape and is never freed by it: numVertices vertices in
    // (numVertices + 3) / 4 blocks, the planes, and the box of the vertices.
    hkpConvexVerticesShape(FourVectors* transposedVertexBlocks, int numVertices, hkVector4* planes, int numPlanes,
                           const hkAabb& vertexBox, hkReal convexRadius);
    // For an object placed in memory by the serializer: restores the virtual tables; finishing sets the type.
    explicit hkpConvexVerticesShape(hkFinishLoadedObjectFlag flag);
    ~hkpConvexVerticesShape() override;

    // At least one vertex is needed: with none the shape reports an Error and becomes a point at its origin.
    void setVertices(const hkReal* vertices, int striding, int numVertices);
    // Each vertex with w = 0.
    void getVertices(hkArray<hkVector4>& vertices) const;
    const hkArray<hkVector4>& getPlaneEquations() const { return planeEquations; }
    // Copies the planes; with a connectivity they are then ordered to match its faces.
    void setPlaneEquations(const hkArray<hkVector4>& planes);
    const hkpConvexFaceConnectivity* getConnectivity() const { return connectivity; }
    // Holds a reference on the connectivity; align orders the planes to match its faces.
    void setConnectivity(const hkpConvexFaceConnectivity* faceConnectivity, hkBool align = true);
    // Reorders the planes so that plane i belongs to face i of the connectivity; planes left over go last.
    void alignPlanesWithFaces();
    // Moves the vertices and the planes by the transform.
    void applyTransform(const hkTransform& transform);
    // Scales the vertices and the plane offsets about the origin, so each plane still touches the core; the convex
    // radius is not scaled.
    void applyUniformScale(hkReal scale);

    int getNumVertices() const { return numVertices; }

    int calcSizeOnSpu(const CalcSizeOnSpuInput& input, int spuBufferSizeLeft) const override;
    void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
    // Casts against the face planes only (the radius is not added); no planes, no hit; a ray starting inside misses.
    hkBool castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const override;

    int getNumCollisionSpheres() const override { return numVertices; }
    const hkVector4* getCollisionSpheres(hkVector4* sphereBuffer) const override;
    void getFirstVertex(hkVector4& vertex) const override;
    // Ties inside a block go to the higher lane, ties between blocks to the earlier block.
    void getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const override;
    void convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const override;
    void getCentre(hkVector4& centre) const override { centre = aabbCentre; }

    // Local box of the core vertices (w 0).
    hkVector4 aabbHalfExtents;
    hkVector4 aabbCentre;
    hkArray<FourVectors> transposedVertices;
    // Set by every constructor but the loading one, which keeps the loaded values.
    int numVertices;
    hkArray<hkVector4> planeEquations;
    const hkpConvexFaceConnectivity* connectivity;

private:
    // castRay without its timer.
    hkBool castRayThroughPlanes(const hkpShapeRayInput& input, hkpRayHit& hit) const;
    // Vertex i (x, y, z) with w = 0.
    hkVector4 getVertex(int i) const;
    void setBoxOfVertices(const hkAabb& box);
};
