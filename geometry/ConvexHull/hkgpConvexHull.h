#pragma once
// The convex hull of a point set, or the polyhedron bounded by planes, built exactly on a 12-bit grid, with its
// vertices, triangles and bounding planes. Mesh handles stay valid until the next build or reset.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"
#include "geometry/ConvexHull/hkgpConvexHullSimplifyConfig.h"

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

    void reset();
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
    // A point that is not finite is outside.
    bool isPointInside(const hkVector4& point, bool usePlanes, hkReal tolerance = 0.0f) const;

    // Faces as vertex loops following the triangles' winding (counter-clockwise seen from outside): the number of
    // faces, each face's vertex count in counts, the loops one after another in indices.
    int generateFaces(IndexSource source, hkArray<int>& counts, hkArray<int>& indices) const;
    // The same in bytes and 16-bit values; a count or index that does not fit is reported and gives 0 faces with
    // both arrays empty, rather than loops that read wrong.
    int generateFacesCompact(IndexSource source, hkArray<hkUint8>& counts, hkArray<hkUint16>& indices) const;
    // Per vertex (by index): offsets[j] is where its entry starts in adjacency, which holds the neighbour count
    // and then the neighbours' indices.
    void generateVertexAdjacency(hkArray<int>& adjacency, hkArray<int>& offsets) const;
    // Appends vertices and triangles; a polygon gets both sides.
    void generateGeometry(PositionSource source, hkgpHullGeometry& geometry) const;
    // A plane on every feature edge whose two planes meet at a cosine below maxCosAngle, halfway between them,
    // touching the edge with the whole hull behind it.
    void generateBevelPlanes(hkReal maxCosAngle, hkArray<hkVector4>& planes) const;
    // On stored positions: every edge without an index, only the edges where two planes meet with one.
    hkReal getTotalEdgeLength() const;
    // Unit normal and offset from the triangle's stored positions.
    hkVector4 getTrianglePlane(const Triangle* t) const;
    // The average stored position, cached until the next build.
    hkVector4 getVertexAverage() const;
    // The box of the positions, grown on each side by margin times half its diagonal, then scaled about its
    // centre; written to box and returned.
    const hkAabb& getBoundingBox(PositionSource source, hkReal scale, hkReal margin, hkAabb& box) const;

    // Volume, area, centroid and inertia of the hull as a solid of unit mass; once per build. Always 0.
    int computeMassProperties();
    // The getters report when there are no mass properties and return the stored values all the same.
    hkReal getVolume() const;
    hkReal getSurfaceArea() const;
    // 1 for a ball, less for anything else.
    hkReal getSphericity() const;
    const hkVector4& getCentroid() const;
    // About the centroid, per unit mass, in the hull's own axes.
    const hkMatrix3& getInertiaTensor() const;
    // Rotation columns are the principal axes, translation the centroid; moments about the axes in x, y, z.
    void getPrincipalFrame(hkTransform& frame, hkVector4& moments) const;
    // The plane through the centroid normal to the axis of the smallest moment.
    hkVector4 getMajorPlane() const;
    // Planes through the centroid normal to the principal axes, widest extent first.
    void getPrincipalPlanes(hkVector4 planes[3]) const;

    // Rebuilds the hull grown by distance (a flat or degenerate hull thickened to a solid). True when the result
    // is solid; the index and mass properties it had are then made again.
    bool expandByDistance(hkReal distance);

    // Stretches the hull along its face normals until every point lies inside; no rebuild when all do already.
    void growToContain(const hkArray<hkVector4>& points);
    // Removes the cheapest vertices until at most maxVertices (at least 4) remain; with keepContaining the result
    // still contains every vertex it had. False when the hull or a rebuild is not solid.
    bool decimateVertices(int maxVertices, bool keepContaining);
    // Cuts the hull by the plane into two new hulls on its grid that the caller owns: 3 with front (n . p + w > 0)
    // and back set, a piece that is not solid left null; 0, 1 or 2 as the classification when the plane does not
    // cut; 4 when the hull is not solid.
    int split(const hkVector4& plane, hkgpConvexHull*& front, hkgpConvexHull*& back, hkReal tolerance) const;

    // Fewer vertices, no sliver triangles, no vertices inside faces, as the configuration asks; in place, keeping
    // the identifier. A hull without an index gets one.
    void simplify(const hkgpConvexHullSimplifyConfig& config);
    // The hull of the hulls' vertices (a planar one allowed), configured as the first; null for no hull. The
    // caller owns the result.
    static hkgpConvexHull* createMerged(PositionSource source, const hkgpConvexHull* const* hulls, int count);
    static hkgpConvexHull* createMerged(PositionSource source, const hkgpConvexHull* hullA,
                                        const hkgpConvexHull* hullB);
    // Clones of this hull halved at their major planes, each pass splitting the pieces it started with; hulls is
    // emptied first (its entries are not destroyed) and the caller owns the pieces.
    void decompose(int iterations, hkArray<hkgpConvexHull*>& hulls, hkReal tolerance) const;
    // Cuts a copy of solid hull a by the planes of solid, indexed hull b: intersection (when given) gets the part
    // inside b or null, pieces (when given; emptied first, its entries not destroyed) the parts outside b. Neither
    // input changes; the caller owns every hull made. A or b flat, or b without an index, is reported and gives
    // nothing.
    static void subtractAndIntersect(const hkgpConvexHull* a, const hkgpConvexHull* b, hkgpConvexHull** intersection,
                                     hkArray<hkgpConvexHull*>* pieces, hkReal tolerance);
    // True, with the part of a inside b, when they overlap.
    static bool intersect(const hkgpConvexHull* a, const hkgpConvexHull* b, hkgpConvexHull*& intersection,
                          hkReal tolerance);
    // True, with the parts of a outside b, when they overlap; false with pieces empty otherwise.
    static bool subtract(const hkgpConvexHull* a, const hkgpConvexHull* b, hkArray<hkgpConvexHull*>& pieces,
                         hkReal tolerance);

    // A small rectangle around the hull's projection onto the plane: its area; half extents (u, v, 0, 0) and a
    // frame of columns u, v and the plane's normal whose translation is the centre, in the plane.
    hkReal getBoundingRectangle(const hkVector4& plane, hkVector4& halfExtents, hkTransform& frame) const;
    // A small box around the hull with one face on a bounding plane: half extents and a frame centred in it.
    void getOrientedBoundingBox(hkVector4& halfExtents, hkTransform& frame) const;

    // The stored position with the largest dot product with direction; w the bit pattern of its packing index
    // | 0x3F000000. A hull without vertices gives the zero vector.
    void getSupportingVertex(const hkVector4& direction, hkVector4& out) const;
    // Extent along direction times its length.
    hkReal getWidth(const hkVector4& direction) const;
    hkReal getMinimumDistanceToPlane(const hkVector4& plane) const;
    hkReal getMaximumDistanceToPlane(const hkVector4& plane) const;
    // The largest signed distance of point from the bounding planes; -3.40282e38 without planes.
    hkReal getMaximumPlaneDistance(const hkVector4& point) const;
    // Some vertex lies on the point's grid cell; never for a point that is not finite.
    bool isVertex(const hkVector4& point) const;
    // [tFrom, tTo], measured on the whole segment, is the part of it inside every plane widened by tolerance;
    // false when there is none or an end is not finite.
    bool clipLine(const hkVector4& from, const hkVector4& to, hkReal& tFrom, hkReal& tTo, hkReal tolerance) const;
    // 3 vertices on both sides, 2 only behind, 1 only in front, 0 all within tolerance. Marks each vertex's
    // scratch with its distance (0 within tolerance); minMax, when given, gets the smallest and largest distance.
    int classify(const hkVector4& plane, hkReal tolerance, hkReal* minMax = nullptr) const;

    // The state behind the hull, for the geometry library's own operations; null while the hull has none of its
    // own (its state could not be allocated: it reads as empty and its builds fail until memory is back).
    hkgpConvexHullImpl* getImpl() { return m_impl == noState() ? nullptr : m_impl; }
    const hkgpConvexHullImpl* getImpl() const { return m_impl == noState() ? nullptr : m_impl; }

private:
    // The shared empty state of hulls whose own could not be allocated.
    static hkgpConvexHullImpl* noState();
    static void releaseState(hkgpConvexHullImpl* state);
    // Gives the hull a state of its own when it has none; false when there is no memory for it.
    bool ownState();
    // Reports a missing index; true when the index exists.
    bool checkIndex() const;
    // Reports missing mass properties; true when they exist.
    bool checkMassProperties() const;
    // Reports an argument outside its range; true when it is inside.
    bool checkRange(int value, int end) const;
    int buildStrided(const hkgpStridedVertices& vertices, const hkVector4* plane,
                     const hkgpConvexHullBuildConfig& config);

    hkgpConvexHullImpl* m_impl;
    std::uintptr_t m_userData = 0;
    hkArray<hkUint8> m_userBytes;
};
