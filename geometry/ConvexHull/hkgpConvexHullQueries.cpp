// Read-only outputs of a built hull: faces, adjacency, triangle geometry, bevel planes, edge lengths, averages and
// boxes.
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <bit>
#include <cmath>

namespace {

using QueryVertex = hkgpConvexHullImpl::Vertex;
using QueryTriangle = hkgpConvexHullImpl::Triangle;
using QueryEdge = hkgpConvexHullImpl::Edge;

// Our own report for faces that the compact format cannot hold.
constexpr int kHullCompactFacesId = 0xE0EC;
constexpr int kHullCompactFacesLine = 0;

int queryIndexValue(const QueryVertex* v, hkgpConvexHull::IndexSource source) {
    if (source == hkgpConvexHull::VERTEX_INDICES)
        return v->index;
    // Reads the integer held in the bits of the position's fourth component, clearing bits 24 to
    // 29: 0x3F000007 comes back as 7.
    return int(std::bit_cast<hkUint32>(v->position(3)) & 0xC0FFFFFFu);
}

// Walks the whole list, so the cost is linear; an empty list gives null.
const QueryVertex* queryLastVertex(const QueryVertex* first) {
    while (first && first->next)
        first = first->next;
    return first;
}

hkReal queryDistance(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(b, a);
    return d.length3();
}

} // namespace

// Writes one vertex loop per face, all loops end to end in indices with their lengths in counts. A
// polygon is a single loop in list order. A solid needs the index, since triangles are grouped
// into faces by plane index; without it the arrays come back empty and the result is 0.
int hkgpConvexHull::generateFaces(IndexSource source, hkArray<int>& counts, hkArray<int>& indices) const {
    const bool indexed = checkIndex();
    counts.clear();
    indices.clear();
    const int dimension = getDimension();
    if (dimension == 2) {
        counts.pushBack(getNumVertices());
        for (const Vertex* v = getFirstVertex(); v; v = v->next)
            indices.pushBack(queryIndexValue(v, source));
        return 1;
    }
    if (dimension != 3 || !indexed)
        return 0;
    counts.reserve(m_impl->planes.getSize());
    indices.reserve(3 * getNumVertices());
    hkArray<Triangle*> sorted;
    for (Triangle* t = m_impl->mesh.getFirstTriangle(); t; t = t->next)
        sorted.pushBack(t);
    // Brings the triangles of a face together in ascending plane order, which lets the loop below
    // handle face k before k + 1.
    hkgpConvexHullImpl::sortByPlaneIndex(sorted.begin(), sorted.getSize());
    // A face boundary has at most one step per triangle edge; the bound only guards against a broken index.
    const int maxSteps = 3 * sorted.getSize() + 3;
    int k = 0;
    for (const Triangle* start : sorted) {
        // k moves on only after a face is written, so the remaining triangles of a finished face
        // are skipped here. With plane indices 0, 0, 1, 1 the first and third triangles start the
        // loops.
        if (start->planeIndex != k)
            continue;
        int j = 0;
        // Looks for an edge on the face's outline: one with no neighbour, or a neighbour on
        // another plane. A triangle surrounded by its own face has none, and the next triangle of
        // that face is tried.
        while (j < 3) {
            const Triangle* n = hkgpConvexHullImpl::linkTriangle(start->links[j]);
            if (!n || n->planeIndex != k)
                break;
            ++j;
        }
        if (j == 3)
            continue;
        const Vertex* first = start->vertices[j];
        const Triangle* t = start;
        int e = j, count = 0;
        for (int steps = 0; steps < maxSteps; ++steps) {
            ++count;
            indices.pushBack(queryIndexValue(t->vertices[e], source));
            e = hkgpConvexHullImpl::nextEdge(e);
            // Turns about the current vertex until an outline edge leaves it. The neighbour holds
            // the shared edge in the opposite direction, so the edge after it starts at the same
            // vertex. For a square cut into (0,1,2) and (0,2,3), the walk crosses the diagonal at
            // 2 and again at 0, and emits 0, 1, 2, 3.
            for (int turns = 0; turns < maxSteps; ++turns) {
                const std::uintptr_t link = t->links[e];
                const Triangle* n = hkgpConvexHullImpl::linkTriangle(link);
                if (!n || n->planeIndex != k)
                    break;
                t = n;
                e = hkgpConvexHullImpl::nextEdge(hkgpConvexHullImpl::linkEdge(link));
            }
            if (t->vertices[e] == first)
                break;
        }
        counts.pushBack(count);
        ++k;
    }
    return k;
}

// All or nothing: one face of more than 255 vertices, or one index outside 0 to 65535, leaves both
// arrays empty and returns 0.
int hkgpConvexHull::generateFacesCompact(IndexSource source, hkArray<hkUint8>& counts,
                                         hkArray<hkUint16>& indices) const {
    hkArray<int> wideCounts, wideIndices;
    const int faces = generateFaces(source, wideCounts, wideIndices);
    counts.clear();
    indices.clear();
    bool fits = true;
    for (int c : wideCounts)
        fits = fits && c >= 0 && c <= 0xFF;
    for (int i : wideIndices)
        fits = fits && i >= 0 && i <= 0xFFFF;
    // Truncated values would give loops of the wrong length over the wrong vertices.
    if (!fits) {
        hkgpConvexHullImpl::report(kHullCompactFacesId, kHullCompactFacesLine,
                                   "Faces do not fit 8-bit counts and 16-bit indices (", &m_impl->uid);
        return 0;
    }
    for (int c : wideCounts)
        counts.pushBack(hkUint8(c));
    for (int i : wideIndices)
        indices.pushBack(hkUint16(i));
    return faces;
}

// Lays out one block per vertex: the neighbour count, then the neighbours, with offsets[j]
// pointing at the count. In a tetrahedron each vertex has three neighbours, so blocks take 4
// entries and the offsets are 0, 4, 8, 12.
void hkgpConvexHull::generateVertexAdjacency(hkArray<int>& adjacency, hkArray<int>& offsets) const {
    checkIndex();
    const int n = getNumVertices();
    // Without an index the vertex numbers may be anything; numbers outside the list are left out.
    auto number = [n](const Vertex* v) { return v->index >= 0 && v->index < n ? v->index : -1; };
    hkArray<int> listLength, cursor;
    listLength.setSize(n);
    for (int& c : listLength)
        c = 0;
    // Counts one entry per triangle corner. The filling pass applies the same filter to the
    // corner's vertex, which keeps each cursor inside its block.
    for (const Triangle* t = getFirstTriangle(); t; t = t->next)
        for (int i = 0; i < 3; ++i)
            if (number(t->vertices[i]) >= 0)
                ++listLength[number(t->vertices[i])];
    adjacency.clear();
    offsets.setSize(n);
    cursor.setSize(n);
    int size = 0;
    for (int j = 0; j < n; ++j) {
        offsets[j] = size;
        // Skips the slot reserved for the count.
        cursor[j] = size + 1;
        size += 1 + listLength[j];
    }
    adjacency.setSize(size);
    for (int j = 0; j < n; ++j)
        adjacency[offsets[j]] = listLength[j];
    // Records only the vertex after each corner. In a closed mesh each edge leaving a vertex
    // belongs to one triangle, so a neighbour is listed once rather than twice.
    for (const Triangle* t = getFirstTriangle(); t; t = t->next)
        for (int i = 0; i < 3; ++i) {
            const int from = number(t->vertices[i]);
            if (from >= 0)
                adjacency[cursor[from]++] = t->vertices[hkgpConvexHullImpl::nextEdge(i)]->index;
        }
}

void hkgpConvexHull::generateGeometry(PositionSource source, hkgpHullGeometry& geometry) const {
    // Output is appended, so triangle indices start after the vertices already in the geometry and
    // several hulls can share one.
    const int base = geometry.m_vertices.getSize();
    auto position = [&](const Vertex* v) { return source == GRID_POSITIONS ? m_impl->gridPosition(v) : v->position; };
    const int dimension = getDimension();
    if (dimension == 2) {
        const int n = getNumVertices();
        for (const Vertex* v = getFirstVertex(); v; v = v->next)
            geometry.m_vertices.pushBack(position(v));
        // A polygon becomes a fan with each triangle in both windings, visible from either side.
        // Four vertices give (0,1,2) and (0,2,3) plus their reversals, shifted by base.
        for (int i = 1; i <= n - 2; ++i) {
            geometry.m_triangles.pushBack({base, base + i, base + i + 1});
            geometry.m_triangles.pushBack({base, base + i + 1, base + i});
        }
    } else if (dimension == 3) {
        // Numbers vertices by address in list order, so no index has to be built first.
        hkUint64HashMap numbers;
        int next = base;
        for (const Vertex* v = getFirstVertex(); v; v = v->next) {
            geometry.m_vertices.pushBack(position(v));
            numbers.insert(reinterpret_cast<std::uintptr_t>(v), hkUint64(next++));
        }
        for (const Triangle* t = getFirstTriangle(); t; t = t->next) {
            hkInt32 c[3];
            for (int i = 0; i < 3; ++i)
                c[i] = hkInt32(numbers.getWithDefault(reinterpret_cast<std::uintptr_t>(t->vertices[i]), 0));
            geometry.m_triangles.pushBack({c[0], c[1], c[2]});
        }
    }
}

// Adds a plane for edges where two faces meet sharply, its normal halfway between theirs. A
// right-angled edge has a cosine of 0, so a limit of 0.5 bevels it, while faces 30 degrees apart,
// at 0.87, are left alone. Planes are appended to the caller's array.
void hkgpConvexHull::generateBevelPlanes(hkReal maxCosAngle, hkArray<hkVector4>& planes) const {
    const bool indexed = checkIndex();
    if (getDimension() != 3 || !indexed)
        return;
    const int numPlanes = m_impl->planes.getSize();
    for (QueryEdge e = QueryEdge::start(m_impl->mesh.getFirstTriangle(), 0); e.triangle; e.advance()) {
        const Triangle* n = e.neighbour();
        if (!n || n->planeIndex == e.triangle->planeIndex)
            continue;
        const int pi = e.triangle->planeIndex, qi = n->planeIndex;
        if (pi < 0 || pi >= numPlanes || qi < 0 || qi >= numPlanes)
            continue;
        const hkVector4& p = m_impl->planes[pi];
        const hkVector4& q = m_impl->planes[qi];
        if (!(maxCosAngle > p.dot3(q)))
            continue;
        hkVector4 normal;
        normal.setAdd4(p, q);
        normal(3) = 0.0f;
        // Exactly opposite normals cancel and leave no direction to normalize.
        if (normal.lengthSquared3() == 0.0f)
            continue;
        normal.normalize3();
        // Every vertex, so that the plane touches the hull at its edge with nothing in front of it.
        hkReal largest = -hkgpConvexHullImpl::s_maxReal;
        for (const Vertex* v = getFirstVertex(); v; v = v->next) {
            const hkReal d = normal.dot3(m_impl->gridPosition(v));
            largest = d > largest ? d : largest;
        }
        // Puts the farthest vertex at distance zero and the others at or behind the plane.
        normal(3) = -largest;
        planes.pushBack(normal);
    }
}

hkReal hkgpConvexHull::getTotalEdgeLength() const {
    const int dimension = getDimension();
    const Vertex* first = getFirstVertex();
    if (dimension == 1)
        return queryDistance(first->position, queryLastVertex(first)->position);
    hkReal total = 0.0f;
    if (dimension == 2) {
        // Starting with the last vertex as predecessor includes the closing edge in the sum.
        for (const Vertex *prev = queryLastVertex(first), *cur = first; cur; prev = cur, cur = cur->next)
            total += queryDistance(prev->position, cur->position);
    } else if (dimension == 3) {
        for (QueryEdge e = QueryEdge::start(m_impl->mesh.getFirstTriangle(), 0); e.triangle; e.advance()) {
            const Triangle* n = e.neighbour();
            // Leaves out edges between triangles of the same face, such as the diagonal of a
            // square. Triangles with plane index -1 belong to no known face, so their edges all
            // count.
            if (e.triangle->planeIndex == -1 || !n || n->planeIndex != e.triangle->planeIndex)
                total += queryDistance(e.startVertex()->position, e.endVertex()->position);
        }
    }
    return total;
}

hkVector4 hkgpConvexHull::getTrianglePlane(const Triangle* t) const {
    const hkVector4& a = t->vertices[0]->position;
    hkVector4 e1, e2, n;
    e1.setSub4(t->vertices[1]->position, a);
    e2.setSub4(t->vertices[2]->position, a);
    n.setCross(e1, e2);
    // A triangle without area yields a zero plane instead of the NaN that normalizing would
    // produce.
    if (n.lengthSquared3() != 0.0f)
        n.normalize3();
    else
        n.setZero4();
    n(3) = -n.dot3(a);
    return n;
}

hkVector4 hkgpConvexHull::getVertexAverage() const {
    return m_impl->getVertexAverage();
}

// Fills a cached box for the chosen position source on demand, even though the method is const,
// then applies margin and scale to the caller's copy. The cache thus keeps the tight box, and the
// returned reference is the caller's own argument.
const hkAabb& hkgpConvexHull::getBoundingBox(PositionSource source, hkReal scale, hkReal margin, hkAabb& box) const {
    const int s = source == GRID_POSITIONS ? 1 : 0;
    hkVector4& lo = m_impl->boxes[s][0];
    hkVector4& hi = m_impl->boxes[s][1];
    // A box without extent on some axis counts as not yet computed, so a flat hull is measured
    // again on each call with the same outcome.
    const bool empty = !(lo(0) < hi(0)) || !(lo(1) < hi(1)) || !(lo(2) < hi(2));
    if (empty && getFirstVertex()) {
        auto position = [&](const Vertex* v) { return s ? m_impl->gridPosition(v) : v->position; };
        lo = hi = position(getFirstVertex());
        for (const Vertex* v = getFirstVertex()->next; v; v = v->next) {
            const hkVector4 p = position(v);
            lo.m_quad = _mm_min_ps(lo.m_quad, p.m_quad);
            hi.m_quad = _mm_max_ps(hi.m_quad, p.m_quad);
        }
    }
    box.min = lo;
    box.max = hi;
    if (scale == 1.0f && !(margin > 0.0f))
        return box;
    if (margin > 0.0f) {
        hkVector4 diagonal;
        diagonal.setSub4(box.max, box.min);
        // The margin is a fraction of the diagonal, half of it on each side: a 3 by 4 by 12 box
        // has diagonal 13, so 0.1 moves each face out by 0.65.
        const hkReal t = margin * 0.5f * diagonal.length3();
        for (int i = 0; i < 3; ++i) {
            box.min(i) -= t;
            box.max(i) += t;
        }
    }
    // Runs after the margin and therefore enlarges the padding too. The centre stays put: an
    // extent of 0 to 4 scaled by 2 becomes -2 to 6.
    if (scale != 1.0f) {
        hkVector4 centre, half;
        centre.setAdd4(box.max, box.min);
        centre.mul4(0.5f);
        half.setSub4(box.max, box.min);
        half.mul4(0.5f * scale);
        box.min.setSub4(centre, half);
        box.max.setAdd4(centre, half);
    }
    return box;
}
