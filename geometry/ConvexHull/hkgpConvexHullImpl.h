#pragma once
// The state behind a convex hull: its configuration, its triangle mesh over exact grid coordinates, the grid
// mapping, its bounding planes, cached boxes and averages, and its mass properties.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Math/Matrix/hkMatrix4.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Common/Base/Math/Vector/hkVector4.h"
#include "geometry/ConvexHull/hkgpConvexHullBuildConfig.h"
#include "geometry/Topology/hkgpTopology.h"
#include "geometry/Utils/hkgpPackedPoints.h"

#include <atomic>
#include <bit>
#include <cstdint>

class hkgpConvexHull;

class hkgpConvexHullImpl {
public:
    struct Triangle;

    struct Vertex {
        Vertex* next;
        Vertex* prev;
        // The float input point this vertex came from; w may carry the input index.
        hkVector4 position;
        // Grid coordinates, -2048..2047.
        hkInt32 gridX, gridY, gridZ;
        // Operations' own marks.
        hkReal scratch;
        // Triangles using this vertex.
        hkInt32 refCount;
        // Position in the vertex list once indexed, else -1.
        hkInt32 index;
    };

    // Edge i runs from vertex i to vertex next(i). A link is the neighbour's address with the index of its twin
    // edge in the two low bits; 0 to 3 mean no neighbour.
    struct Triangle {
        Triangle* next;
        Triangle* prev;
        Vertex* vertices[3];
        std::uintptr_t links[3];
        // Exact plane on the grid: normal = (v1 - v0) x (v2 - v0), offset = -(normal . v0); P is in front when
        // normal . P + offset > 0.
        hkInt32 normal[3];
        double offset;
        hkInt32 planeIndex;
        hkInt32 stamp;
        hkInt32 index;
    };
    static_assert(alignof(Triangle) >= 4 && alignof(Vertex) >= 4, "links keep the edge index in two low bits");

    static int nextEdge(int i) { return (9 >> (2 * i)) & 3; }
    static int prevEdge(int i) { return (18 >> (2 * i)) & 3; }
    static std::uintptr_t makeLink(const Triangle* t, int e) {
        return reinterpret_cast<std::uintptr_t>(t) | unsigned(e);
    }
    static Triangle* linkTriangle(std::uintptr_t link) {
        return reinterpret_cast<Triangle*>(link & ~std::uintptr_t(3));
    }
    static int linkEdge(std::uintptr_t link) { return int(link & 3); }
    // Makes edge ea of a and edge eb of b twins.
    static void bind(Triangle* a, int ea, Triangle* b, int eb) {
        a->links[ea] = makeLink(b, eb);
        b->links[eb] = makeLink(a, ea);
    }

    // A half-edge; iterating with start and advance visits every undirected edge once.
    struct Edge {
        Triangle* triangle = nullptr;
        int index = 0;

        static Edge start(Triangle* t, int i);
        void advance();
        // The half-edge that stands for its undirected edge: start before end by grid coordinates, equal, or
        // without a twin.
        bool isVisited() const;
        Vertex* startVertex() const { return triangle->vertices[index]; }
        Vertex* endVertex() const { return triangle->vertices[nextEdge(index)]; }
        Triangle* neighbour() const { return linkTriangle(triangle->links[index]); }
    };

    using Mesh = hkgpTopology::Mesh<Edge, Vertex, Triangle>;

    // From the thread memory's fixed-size blocks, with a new identifier and reset.
    static hkgpConvexHullImpl* create();
    static void destroy(hkgpConvexHullImpl* impl);

    hkgpConvexHullImpl();
    ~hkgpConvexHullImpl();
    hkgpConvexHullImpl(const hkgpConvexHullImpl&) = delete;
    hkgpConvexHullImpl& operator=(const hkgpConvexHullImpl&) = delete;

    void reset(bool keepProjectionPlane);
    // A new record (own identifier) with this one's mesh, order and links included; caches are left to refill.
    hkgpConvexHullImpl* copy() const;

    // The first quadruple i < j < k < l (nested-loop order) of grid points spanning a volume, and the first
    // triple spanning a plane; -1 entries where there is none. False when out of memory.
    static bool findTetrahedron(const Vertex* points, int n, int quadruple[4], int triple[3]);
    // Builds the hull of the points: -1 on failure, else its dimension 0..3. A planar build keeps the stored
    // projection plane; domainSource, when given, lends its grid mapping.
    int build(const hkVector4* points, int count, bool planar, const hkgpConvexHullImpl* domainSource);
    // The solid hull of workPoints; false when no four of them span a volume.
    bool buildSolid();
    // Numbers vertices and triangles and makes the bounding planes; nothing when the index exists.
    void buildIndex();

    // Grid coordinates mapped back: gridOffset + gridScale * grid, w from gridOffset.
    hkVector4 gridPosition(const Vertex* v) const;
    // The cached average of the grid positions mapped back.
    const hkVector4& getGridVertexAverage() { return averageInto(gridVertexAverage, true); }
    // The cached average of the stored positions.
    const hkVector4& getVertexAverage() { return averageInto(vertexAverage, false); }

    // Volume, area, centroid, inertia and principal frame for unit mass; nothing when they exist.
    void computeMassProperties();
    // One coordinate on the grid: clamped to -2048..2047, then rounded half away from zero. p must be finite.
    static hkInt32 gridCoordinate(hkReal p, hkReal offset, hkReal invScale) {
        hkReal v = (p - offset) * invScale;
        if (v > 2047.0f)
            v = 2047.0f;
        if (v < -2048.0f)
            v = -2048.0f;
        return hkInt32(v >= 0.0f ? v + 0.5f : v - 0.5f);
    }
    // Grid coordinates of an input point as the build makes them (clamped to the grid, rounded half away from
    // zero); false, with nothing written, for a point that is not finite.
    bool toGrid(const hkVector4& point, hkInt32 grid[3]) const;

    // Spatial queries for the hull's own operations.
    // The stored position with the largest dot product with direction (packing the vertices on first use).
    void getSupportingVertex(const hkVector4& direction, hkVector4& out);
    // min and max of direction . v over the vertices; returns max - min. 0 for a hull without vertices.
    hkReal getExtent(const hkVector4& direction, hkReal& min, hkReal& max);
    // The affine matrix that multiplies the signed distance from plane by factor and keeps the projection.
    static void makePlanarScale(const hkVector4& plane, hkReal factor, hkMatrix4& matrix);
    // The vertex whose stored position, transformed by matrix (w = 1), has the largest dot product with
    // direction; out gets the transformed point, zero for a hull without vertices.
    void getTransformedSupport(const hkMatrix4& matrix, const hkVector4& direction, hkVector4& out) const;
    // The largest distance above 1.1920929e-7 of a point in front of a triangle plane of the transformed hull, and
    // that plane. Each plane takes its normal from the transformed triangle and its offset from the transformed
    // vertex furthest along it, so no point of the hull counts. planeOut is kept when no point violates.
    hkReal getLargestViolation(const hkArray<hkVector4>& points, const hkMatrix4& matrix, hkVector4& planeOut);

    // 3 vertices on both sides, 2 only behind, 1 only in front, 0 all within tolerance. Marks each vertex's
    // scratch with its distance (0 within tolerance); minMax, when given, gets the smallest and largest distance.
    int classify(const hkVector4& plane, hkReal tolerance, hkReal* minMax);

    // Operations that rebuild a solid hull from points derived from it; each makes the index and the mass
    // properties again when the hull had them.
    // Stretches the hull along its face normals until every point lies inside; no rebuild when all do already.
    void growToContain(const hkArray<hkVector4>& points);
    // Removes the cheapest vertices until at most maxVertices (raised to 4) remain; with keepContaining the result
    // grows back over the vertices it had. False when the hull or a rebuild is not solid (a flat hull is kept as
    // it was).
    bool decimateVertices(int maxVertices, bool keepContaining);
    // Cuts a solid hull by the plane into new hulls on this hull's grid: 3 with front and back set (null for a
    // piece that is not solid), 0, 1 or 2 as the classification when the plane does not cut, 4 when the hull is
    // not solid. front and back are set to null first.
    int split(const hkVector4& plane, hkgpConvexHull*& front, hkgpConvexHull*& back, hkReal tolerance);

    // The smallest rectangle found around the hull's projection onto the plane, trying the directions of the
    // outline's edges: its area, the half extents (u, v, 0, 0) and a frame of columns u, v and the plane's normal
    // centred in the plane. 3.40282e38 with zero axes when there is no direction to try.
    hkReal getBoundingRectangle(const hkVector4& plane, hkVector4& halfExtentsOut, hkTransform& frameOut);
    // The box of least volume found with one face on a bounding plane; a flat hull's rectangle with a zero third
    // half extent.
    void getOrientedBoundingBox(hkVector4& halfExtentsOut, hkTransform& frameOut);

    // Error report under the hull's source path; with an identifier, it is appended in parentheses.
    static void report(int id, int line, const char* text, const hkUint32* identifier = nullptr);

    // Test-only: insert points with a scan of the whole triangle list for their seed, the reference the faster
    // search is checked against.
    static inline bool s_referenceSeedScan = false;

    // Sets the triangle's exact plane from its vertices' grid coordinates.
    static void setPlane(Triangle* t);
    // normal . P + offset, exact in double.
    static double planeValue(const Triangle* t, const Vertex* p) {
        return double(t->normal[0]) * p->gridX + double(t->normal[1]) * p->gridY + double(t->normal[2]) * p->gridZ +
               t->offset;
    }

    // Removes the connected region of triangles with normal . point + offset >= 0 reached from the edge's
    // triangle, unlinking survivors and freeing orphaned vertices. horizon receives the last survivor met and its
    // now unlinked edge (a null triangle when memory ran out). Each triangle is visited once per value of
    // insertionStamp.
    // walkStarts, when given, forgets every removed triangle.
    struct WalkStarts;
    void removeVisibleTriangles(const Vertex* point, Edge edge, Edge& horizon, WalkStarts* walkStarts = nullptr);

    // A live triangle per cell of directions from an inner point, for the seed walk of a point to start near it.
    // A triangle is kept under its own centroid's cell and dropped when removed, so every pointer held is live.
    struct WalkStarts {
        static constexpr int CELLS_PER_SIDE = 32;
        hkArray<Triangle*> cells;
        // Four times the inner point, on the grid.
        hkInt64 centre4[3];

        // False when out of memory.
        bool init(const hkInt64 centre[3]);
        Triangle* startFor(const Vertex* p) const;
        void remember(Triangle* t);
        void forget(const Triangle* t);
        int cellOf(hkInt64 dx, hkInt64 dy, hkInt64 dz) const;
        int cellOf(const Triangle* t) const;
    };

    // Sorts, all the same middle-pivot quicksort.
    void sortWorkPoints();
    static void sortByPlaneIndex(Triangle** triangles, int count);
    struct TriangleArea {
        Triangle* triangle;
        hkReal area;
    };
    static void sortByAreaDescending(TriangleArea* pairs, int count);

    // 3.40282e38 by its exact bits; marks averages not computed yet and bounds empty boxes.
    static inline const hkReal s_maxReal = std::bit_cast<hkReal>(0x7F7FFFEEu);

    hkgpConvexHullBuildConfig config;
    Mesh mesh;
    hkArray<Vertex> workPoints;
    hkArray<hkVector4> planes;
    // The stored positions packed for support queries; filled on first use.
    hkArray<hkgpPackedBlock> packedVertices;
    hkVector4 vertexAverage;
    hkVector4 gridVertexAverage;
    // [0] over stored positions, [1] over grid positions; [i][0] min, [i][1] max.
    hkVector4 boxes[2][2];
    hkVector4 firstAxis;
    hkVector4 projectionPlane;
    hkVector4 gridOffset;
    hkVector4 gridInvScale;
    hkVector4 gridScale;
    hkTransform principalFrame;
    hkVector4 principalMoments;
    hkMatrix3 inertiaTensor;
    hkReal volume = 0.0f;
    hkReal surfaceArea = 0.0f;
    hkInt32 dimension = -1;
    hkInt32 insertionStamp = 0;
    hkUint32 uid;
    hkBool hasMassProperties = false;
    hkBool hasIndices = false;

private:
    // Fills the cache (w 3.40282e38 until then) with the average position, grid or stored; 0 without vertices.
    const hkVector4& averageInto(hkVector4& cache, bool grid);

    static std::atomic<hkUint32> s_nextUid;
};
