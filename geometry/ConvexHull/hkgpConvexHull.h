#pragma once
// The convex hull of a point set, or the polyhedron bounded by planes, built exactly on a 12-bit grid, with its
// vertices, triangles and bounding planes. Mesh handles stay valid until the next build or reset.
#include "Common/Base/Object/hkReferencedObject.h"
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"

#include <cstdint>

// x, y, z floats per vertex, `striding` bytes apart.
struct hkgpStridedVertices {
    const hkReal* m_vertices = nullptr;
    int m_numVertices = 0;
    int m_striding = 0;
};

struct hkgpHullGeometry {
    struct Triangle {
        hkInt32 a, b, c;
    };
    hkArray<hkVector4> m_vertices;
    hkArray<Triangle> m_triangles;
};

class hkgpConvexHull : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    using Vertex = hkgpConvexHullImpl::Vertex;
    using Triangle = hkgpConvexHullImpl::Triangle;

    // A fixed underlying type: an out-of-range value from a caller is checked, not undefined.
    enum PositionSource : int { STORED_POSITIONS = 0, GRID_POSITIONS = 1 };
    enum IndexSource : int { INPUT_INDICES = 0, VERTEX_INDICES = 1 };

    hkgpConvexHull();
    ~hkgpConvexHull() override;
    hkgpConvexHull(const hkgpConvexHull&) = delete;
    hkgpConvexHull& operator=(const hkgpConvexHull&) = delete;

    // A new hull (one reference) with a copy of this one's state and a new identifier.
    hkgpConvexHull* clone() const;

    std::uintptr_t& userData() { return m_userData; }
    std::uintptr_t userData() const { return m_userData; }
    hkArray<hkUint8>& userBytes() { return m_userBytes; }
    const hkArray<hkUint8>& userBytes() const { return m_userBytes; }

    hkUint32 getUid() const { return m_impl->uid; }
    const hkgpConvexHullBuildConfig& getConfiguration() const { return m_impl->config; }
    // -1 empty or failed, 0 point, 1 segment, 2 polygon, 3 polyhedron.
    int getDimension() const { return m_impl->dimension; }
    hkVector4 getFirstAxis() const { return m_impl->firstAxis; }
    hkVector4 getProjectionPlane() const { return m_impl->projectionPlane; }

    // Each returns the new dimension, -1 on failure; every build starts from a reset.
    int build(const hkVector4* points, int count, const hkgpConvexHullBuildConfig& config = {});
    int buildFromStridedVertices(const hkgpStridedVertices& vertices, const hkgpConvexHullBuildConfig& config = {});
    int buildPlanar(const hkVector4* points, int count, const hkVector4& plane,
                    const hkgpConvexHullBuildConfig& config = {});
    int buildPlanarFromStridedVertices(const hkgpStridedVertices& vertices, const hkVector4& plane,
                                       const hkgpConvexHullBuildConfig& config = {});
    // The polyhedron inside every plane (n . p + w <= 0); -1, with the hull kept, when it has fewer than four
    // corners.
    int buildFromPlanes(const hkVector4* planes, int count, const hkgpConvexHullBuildConfig& config = {});

    void reset() { m_impl->reset(false); }
    void buildIndex(hkReal minCosAngle, bool force);

    int getNumVertices() const { return m_impl->mesh.getNumVertices(); }
    const Vertex* getFirstVertex() const { return m_impl->mesh.getFirstVertex(); }
    const Vertex* getNext(const Vertex* v) const { return v->next; }
    const hkVector4& getPosition(const Vertex* v) const { return v->position; }
    hkVector4 getGridPosition(const Vertex* v) const { return m_impl->gridPosition(v); }
    int getVertexIndex(const Vertex* v) const;

    int getNumTriangles() const { return m_impl->mesh.getNumTriangles(); }
    const Triangle* getFirstTriangle() const { return m_impl->mesh.getFirstTriangle(); }
    const Triangle* getNext(const Triangle* t) const { return t->next; }
    // Corner i, or the neighbour across edge i (vertex i to vertex i + 1 mod 3); null for i outside 0..2.
    const Vertex* getVertex(const Triangle* t, int i) const;
    const Triangle* getNeighbour(const Triangle* t, int i) const;
    int getTriangleIndex(const Triangle* t) const;
    int getPlaneIndex(const Triangle* t) const;

    int getNumPlanes() const;
    // Unit normal and offset; a zero plane for a number outside the list.
    hkVector4 getPlane(int i) const;

    void getVertices(PositionSource source, hkArray<hkVector4>& positions) const;
    void getPlanes(hkArray<hkVector4>& planes) const;
    bool isPointInside(const hkVector4& point, bool usePlanes, hkReal tolerance = 0.0f) const;

    // The state behind the hull, for the geometry library's own operations.
    hkgpConvexHullImpl* getImpl() { return m_impl; }
    const hkgpConvexHullImpl* getImpl() const { return m_impl; }

private:
    // Reports a missing index; true when the index exists.
    bool checkIndex() const;
    // Reports an argument outside its range; true when it is inside.
    bool checkRange(int value, int end) const;
    int buildStrided(const hkgpStridedVertices& vertices, const hkVector4* plane,
                     const hkgpConvexHullBuildConfig& config);

    hkgpConvexHullImpl* m_impl;
    std::uintptr_t m_userData = 0;
    hkArray<hkUint8> m_userBytes;
};
