// Rebuilding a solid hull from points derived from it: growth over a point set, removal of cheap vertices, and
// the cut by a plane into two hulls on the same grid.
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "geometry/ConvexHull/hkgpConvexHull.h"

#include <cmath>

namespace {

using ReduceVertex = hkgpConvexHullImpl::Vertex;
using ReduceTriangle = hkgpConvexHullImpl::Triangle;

constexpr int kReduceDimensionId = 0xE4D0;
constexpr int kReduceDimensionLine = 326;
constexpr int kSplitDimensionId = 0x1169;
constexpr int kSplitDimensionLine = 1949;
constexpr hkReal kReduceViolationTolerance = 0.0001f;

// A vertex's removal cost, found through one of its corners. 16 bytes on 64-bit: the triangle address takes 8.
struct ReduceCandidate {
    ReduceTriangle* triangle;
    hkInt32 corner;
    hkReal cost;
};
static_assert(sizeof(ReduceCandidate) == 16, "a candidate is a triangle address, a corner and a cost");

// Calls visit(triangle, corner) for each triangle around the vertex at the corner, starting with that one; each
// step crosses the edge from the vertex to the corner after it.
template <typename Visit> void reduceAroundVertex(ReduceTriangle* t, int corner, Visit visit) {
    ReduceTriangle* current = t;
    int k = corner;
    // A closed mesh brings the walk back to its start; the bound only guards a broken one.
    for (int steps = 0; steps < 1 << 20; ++steps) {
        visit(current, k);
        const std::uintptr_t link = current->links[k];
        ReduceTriangle* n = hkgpConvexHullImpl::linkTriangle(link);
        if (!n)
            return;
        k = hkgpConvexHullImpl::nextEdge(hkgpConvexHullImpl::linkEdge(link));
        current = n;
        if (current == t)
            return;
    }
}

hkReal reduceDeterminant(const hkVector4& a, const hkVector4& b, const hkVector4& c) {
    hkVector4 bc;
    bc.setCross(b, c);
    return a.dot3(bc);
}

} // namespace

void hkgpConvexHull::growToContain(const hkArray<hkVector4>& points) {
    if (getImpl())
        m_impl->growToContain(points);
}

bool hkgpConvexHull::decimateVertices(int maxVertices, bool keepContaining) {
    return getImpl() && m_impl->decimateVertices(maxVertices, keepContaining);
}

void hkgpConvexHullImpl::growToContain(const hkArray<hkVector4>& allPoints) {
    const bool hadIndex = hasIndices;
    const bool hadMass = hasMassProperties;
    // No hull contains a point that is not finite; stretching towards one would make every position infinite and
    // the rebuild would empty the hull.
    hkArray<hkVector4> finitePoints;
    const hkArray<hkVector4>* usable = &allPoints;
    for (const hkVector4& p : allPoints) {
        if (!(std::isfinite(p(0)) && std::isfinite(p(1)) && std::isfinite(p(2)))) {
            for (const hkVector4& q : allPoints)
                if (std::isfinite(q(0)) && std::isfinite(q(1)) && std::isfinite(q(2)))
                    finitePoints.pushBack(q);
            usable = &finitePoints;
            break;
        }
    }
    const hkArray<hkVector4>& points = *usable;
    hkMatrix4 m;
    m.setIdentity();
    const int iterations = points.getSize() + 64;
    for (int i = 0; i < iterations; ++i) {
        hkVector4 plane;
        plane.setZero4();
        const hkReal violation = getLargestViolation(points, m, plane);
        if (!(violation > kReduceViolationTolerance)) {
            if (i == 0)
                return;
            break;
        }
        hkVector4 back, s;
        back.setNeg4(plane);
        getTransformedSupport(m, back, s);
        const hkReal base = -plane.dot3(s);
        const hkReal thickness = -(plane.dot3(s) + plane(3));
        // A hull without thickness under the plane cannot be scaled out to the point, nor can one whose stretch
        // would leave the float range.
        const hkReal factor = (thickness + violation) / thickness;
        if (!(thickness > 0.0f) || !std::isfinite(factor))
            break;
        hkVector4 pivot = plane;
        pivot(3) = base;
        hkMatrix4 scale, next;
        makePlanarScale(pivot, factor, scale);
        next.setMul(scale, m);
        m = next;
    }
    hkArray<hkVector4> moved;
    if (moved.reserve(mesh.getNumVertices()) != HK_SUCCESS)
        return;
    for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next) {
        hkVector4 p = m.getColumn(3);
        p.addMul4(v->position(0), m.getColumn(0));
        p.addMul4(v->position(1), m.getColumn(1));
        p.addMul4(v->position(2), m.getColumn(2));
        moved.pushBack(p);
    }
    build(moved.begin(), moved.getSize(), false, nullptr);
    if (hadIndex)
        buildIndex();
    if (hadMass)
        computeMassProperties();
}

bool hkgpConvexHullImpl::decimateVertices(int maxVertices, bool keepContaining) {
    if (maxVertices < 4)
        maxVertices = 4;
    if (mesh.getNumVertices() <= maxVertices)
        return true;
    const bool hadIndex = hasIndices;
    const bool hadMass = hasMassProperties;
    // Without a closed mesh no vertex has a cost, so no round would remove anything.
    if (dimension != 3) {
        report(kReduceDimensionId, kReduceDimensionLine, "Invalid dimension for this operation (3 required)");
        return false;
    }
    hkArray<hkVector4> initialPositions;
    if (keepContaining) {
        for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next)
            initialPositions.pushBack(v->position);
    }
    hkArray<ReduceCandidate> candidates;
    hkArray<Vertex*> selected;
    hkArray<hkVector4> remaining;
    while (mesh.getNumVertices() > maxVertices) {
        for (Vertex* v = mesh.getFirstVertex(); v; v = v->next)
            v->scratch = 0.0f;
        candidates.clear();
        for (Triangle* t = mesh.getFirstTriangle(); t; t = t->next) {
            for (int k = 0; k < 3; ++k) {
                Vertex* v = t->vertices[k];
                if (v->scratch != 0.0f)
                    continue;
                const hkVector4 pv = gridPosition(v);
                hkReal cost = 0.0f;
                reduceAroundVertex(t, k, [&](Triangle* around, int corner) {
                    const int after = nextEdge(corner);
                    const hkVector4 a = gridPosition(around->vertices[after]);
                    const hkVector4 c = gridPosition(around->vertices[prevEdge(corner)]);
                    const std::uintptr_t link = around->links[corner];
                    const Triangle* n = linkTriangle(link);
                    if (!n)
                        return;
                    const hkVector4 d = gridPosition(n->vertices[prevEdge(linkEdge(link))]);
                    hkVector4 va, ca, da;
                    va.setSub4(pv, a);
                    ca.setSub4(c, a);
                    da.setSub4(d, a);
                    cost += reduceDeterminant(va, ca, da);
                });
                candidates.pushBack({t, k, cost});
                v->scratch = 1.0f;
            }
        }
        for (Vertex* v = mesh.getFirstVertex(); v; v = v->next)
            v->scratch = 0.0f;
        if (candidates.getSize() > 1)
            hkQuickSortInPlace(candidates.begin(), 0, candidates.getSize() - 1,
                               [](const ReduceCandidate& a, const ReduceCandidate& b) { return a.cost < b.cost; });

        // An independent set: no two selected vertices share a neighbour, so each removal leaves the others'
        // surroundings as they were costed.
        const int wanted = mesh.getNumVertices() - maxVertices;
        selected.clear();
        for (int i = 0; i < candidates.getSize() && selected.getSize() < wanted; ++i) {
            const ReduceCandidate& c = candidates[i];
            Vertex* v = c.triangle->vertices[c.corner];
            v->scratch += 1.0f;
            bool clash = false;
            reduceAroundVertex(c.triangle, c.corner, [&](Triangle* around, int corner) {
                Vertex* neighbour = around->vertices[nextEdge(corner)];
                neighbour->scratch += 1.0f;
                clash = clash || neighbour->scratch > 1.0f;
            });
            if (clash)
                break;
            selected.pushBack(v);
        }
        for (Vertex* v : selected)
            mesh.removeVertex(v);
        remaining.clear();
        for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next)
            remaining.pushBack(v->position);
        // A rebuild that comes out flat has no closed mesh for the next round to cost.
        if (build(remaining.begin(), remaining.getSize(), false, nullptr) != 3)
            return false;
    }
    if (keepContaining)
        growToContain(initialPositions);
    if (hadIndex)
        buildIndex();
    if (hadMass)
        computeMassProperties();
    return true;
}

int hkgpConvexHull::split(const hkVector4& plane, hkgpConvexHull*& front, hkgpConvexHull*& back,
                          hkReal tolerance) const {
    return m_impl->split(plane, front, back, tolerance);
}

int hkgpConvexHullImpl::split(const hkVector4& plane, hkgpConvexHull*& front, hkgpConvexHull*& back, hkReal tolerance) {
    front = nullptr;
    back = nullptr;
    if (dimension != 3) {
        report(kSplitDimensionId, kSplitDimensionLine, "Current dimension not implemented for that operation");
        return 4;
    }
    hkReal range[2];
    const int side = classify(plane, tolerance, range);
    if (side != 3)
        return side;
    // A cut that would only shave off rounding: the hull lies on the side of its middle.
    const hkReal nearest = std::fabs(range[0]) < std::fabs(range[1]) ? std::fabs(range[0]) : std::fabs(range[1]);
    if (range[1] - range[0] <= tolerance || !(nearest > tolerance))
        return (range[0] + range[1]) * 0.5f >= 0.0f ? 1 : 2;

    hkArray<hkVector4> frontPoints, backPoints;
    for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next) {
        if (v->scratch >= 0.0f)
            frontPoints.pushBack(v->position);
        if (v->scratch <= 0.0f)
            backPoints.pushBack(v->position);
    }
    // Each crossing edge once, from its front end.
    for (const Triangle* t = mesh.getFirstTriangle(); t; t = t->next) {
        for (int e = 0; e < 3; ++e) {
            const Vertex* a = t->vertices[e];
            const Vertex* b = t->vertices[nextEdge(e)];
            if (!(a->scratch > 0.0f && a->scratch * b->scratch < 0.0f))
                continue;
            const hkReal s = a->scratch / (a->scratch - b->scratch);
            hkVector4 p;
            p.setMul4(1.0f - s, a->position);
            p.addMul4(s, b->position);
            frontPoints.pushBack(p);
            backPoints.pushBack(p);
        }
    }
    hkgpConvexHull* halves[2] = {new hkgpConvexHull(), new hkgpConvexHull()};
    const hkArray<hkVector4>* lists[2] = {&frontPoints, &backPoints};
    for (int i = 0; i < 2; ++i) {
        hkgpConvexHull*& half = halves[i];
        if (!half || !half->getImpl()) {
            delete half;
            half = nullptr;
            continue;
        }
        half->getImpl()->config = config;
        if (half->getImpl()->build(lists[i]->begin(), lists[i]->getSize(), false, this) != dimension) {
            delete half;
            half = nullptr;
        }
    }
    front = halves[0];
    back = halves[1];
    return 3;
}
