// Operations that rebuild a hull with fewer vertices or make new hulls from existing ones: simplification,
// merging, decomposition at the major plane, and the cutting of one hull by another's planes.
#include "geometry/ConvexHull/hkgpConvexHull.h"

namespace {

using SimplifyVertex = hkgpConvexHullImpl::Vertex;

constexpr int kSimplifyDimensionId = 0x225D;
constexpr int kSimplifyDimensionLine = 1303;
constexpr int kCutDimensionId = 0xE4D0;
constexpr int kCutDimensionLine = 326;

hkReal simplifyCrossLength(const hkVector4& a, const hkVector4& b, const hkVector4& c) {
    hkVector4 e1, e2, n;
    e1.setSub4(b, a);
    e2.setSub4(c, a);
    n.setCross(e1, e2);
    return n.length3();
}

hkReal simplifyDistanceSquared(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(a, b);
    return d.lengthSquared3();
}

// The vertex opposite the triangle's longest edge (ties as the comparisons fall).
const SimplifyVertex* simplifyVertexToDrop(const hkgpConvexHullImpl::Triangle* t) {
    const hkVector4& p0 = t->vertices[0]->position;
    const hkVector4& p1 = t->vertices[1]->position;
    const hkVector4& p2 = t->vertices[2]->position;
    const hkReal g01 = simplifyDistanceSquared(p0, p1);
    const hkReal g12 = simplifyDistanceSquared(p1, p2);
    const hkReal g20 = simplifyDistanceSquared(p2, p0);
    const bool took12 = g01 < g12;
    const hkReal longest = took12 ? g12 : g01;
    if (longest < g20)
        return t->vertices[1];
    return took12 ? t->vertices[0] : t->vertices[2];
}

} // namespace

void hkgpConvexHull::simplify(const hkgpConvexHullSimplifyConfig& config) {
    hkgpConvexHullImpl& impl = *m_impl;
    if (impl.dimension < 0 || impl.dimension > 3) {
        hkgpConvexHullImpl::report(kSimplifyDimensionId, kSimplifyDimensionLine,
                                   "Operation not implemented for that dimension");
        return;
    }
    if (impl.dimension != 3)
        return;
    // The face outlines read vertex numbers: without an index every outline would be empty and the rebuild from
    // their vertices would empty the hull. The hull keeps the index made here.
    if (config.minArea > 0.0f || config.removeUnreferencedVertices)
        impl.buildIndex();
    const bool hadIndex = impl.hasIndices;
    const bool hadMass = impl.hasMassProperties;
    bool changed = config.forceRebuild;
    hkArray<hkVector4> points;
    // From the stored positions of every vertex but `skip`, in list order.
    auto rebuildWithout = [&](const Vertex* skip) {
        points.clear();
        for (const Vertex* v = impl.mesh.getFirstVertex(); v; v = v->next)
            if (v != skip)
                points.pushBack(v->position);
        return impl.build(points.begin(), points.getSize(), false, nullptr);
    };

    if (config.maxVertices >= 4) {
        const int before = getNumVertices();
        impl.decimateVertices(config.maxVertices, config.keepContaining);
        changed = changed || getNumVertices() != before;
    }

    if (config.minArea > 0.0f) {
        const hkReal threshold = 2.0f * config.minArea;
        while (impl.dimension == 3) {
            const Triangle* smallest = nullptr;
            hkReal smallestArea = threshold;
            for (const Triangle* t = impl.mesh.getFirstTriangle(); t; t = t->next) {
                const hkReal area =
                    simplifyCrossLength(t->vertices[0]->position, t->vertices[1]->position, t->vertices[2]->position);
                if (area < smallestArea) {
                    smallestArea = area;
                    smallest = t;
                }
            }
            if (!smallest)
                break;
            // Dropped by its address, not by a mark on the vertex numbers, which a hull may not have.
            if (rebuildWithout(simplifyVertexToDrop(smallest)) == 3)
                impl.buildIndex();
            changed = true;
        }
    }

    if (config.removeUnreferencedVertices && impl.dimension == 3 && checkIndex()) {
        hkArray<int> counts, indices, kept;
        hkArray<hkVector4> byIndex;
        hkArray<hkBool> seen;
        for (;;) {
            const int n = getNumVertices();
            generateFaces(VERTEX_INDICES, counts, indices);
            // Out of memory: the step ends with the hull as it is.
            if (seen.setSize(n) != HK_SUCCESS || byIndex.setSize(n) != HK_SUCCESS)
                break;
            for (hkBool& s : seen)
                s = false;
            kept.clear();
            for (int i : indices) {
                if (i >= 0 && i < n && !seen[i]) {
                    seen[i] = true;
                    kept.pushBack(i);
                }
            }
            if (kept.getSize() >= n || kept.getSize() == 0)
                break;
            changed = true;
            for (const Vertex* v = impl.mesh.getFirstVertex(); v; v = v->next)
                if (v->index >= 0 && v->index < n)
                    byIndex[v->index] = v->position;
            points.clear();
            for (int i : kept)
                points.pushBack(byIndex[i]);
            if (impl.build(points.begin(), points.getSize(), false, nullptr) != 3)
                break;
            impl.buildIndex();
        }
    }

    if (changed && impl.dimension == 3) {
        rebuildWithout(nullptr);
        if (hadIndex)
            impl.buildIndex();
        if (hadMass)
            impl.computeMassProperties();
    }
}

hkgpConvexHull* hkgpConvexHull::createMerged(PositionSource source, const hkgpConvexHull* const* hulls, int count) {
    if (count <= 0 || !hulls)
        return nullptr;
    // A missing hull (a piece a split did not make) adds no points; the configuration is the first present one's.
    const hkgpConvexHull* first = nullptr;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        if (!hulls[i])
            continue;
        first = first ? first : hulls[i];
        total += hulls[i]->getNumVertices();
    }
    if (!first)
        return nullptr;
    hkgpConvexHullBuildConfig config = first->getConfiguration();
    config.allowPlanarFallback = true;
    hkArray<hkVector4> points;
    if (points.reserve(total) != HK_SUCCESS)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (hulls[i])
            hulls[i]->getVertices(source, points);
    hkgpConvexHull* merged = new hkgpConvexHull();
    // Out of memory the hull may come without its state.
    if (merged && (!merged->getImpl() || merged->build(points.begin(), points.getSize(), config) == -1)) {
        delete merged;
        merged = nullptr;
    }
    return merged;
}

hkgpConvexHull* hkgpConvexHull::createMerged(PositionSource source, const hkgpConvexHull* hullA,
                                             const hkgpConvexHull* hullB) {
    const hkgpConvexHull* const pair[2] = {hullA, hullB};
    return createMerged(source, pair, 2);
}

void hkgpConvexHull::decompose(int iterations, hkArray<hkgpConvexHull*>& hulls, hkReal tolerance) const {
    hulls.clear();
    // Room is made before a hull is, so that out of memory no hull is left without an owner.
    if (hulls.reserve(1) != HK_SUCCESS)
        return;
    hkgpConvexHull* whole = clone();
    if (!whole)
        return;
    hulls.pushBack(whole);
    for (int pass = 0; pass < iterations; ++pass) {
        // Pieces appended in this pass wait for the next one.
        const int n = hulls.getSize();
        for (int j = 0; j < n; ++j) {
            if (hulls.reserve(hulls.getSize() + 1) != HK_SUCCESS)
                return;
            hkgpConvexHull* h = hulls[j];
            h->computeMassProperties();
            hkgpConvexHull *front = nullptr, *back = nullptr;
            if (h->split(h->getMajorPlane(), front, back, tolerance) != 3)
                continue;
            if (front && back) {
                hulls.pushBack(front);
                hulls[j] = back;
                delete h;
            } else {
                delete front;
                delete back;
            }
        }
    }
}

void hkgpConvexHull::subtractAndIntersect(const hkgpConvexHull* a, const hkgpConvexHull* b,
                                          hkgpConvexHull** intersection, hkArray<hkgpConvexHull*>* pieces,
                                          hkReal tolerance) {
    if (intersection)
        *intersection = nullptr;
    if (pieces)
        pieces->clear();
    // No split of a flat hull answers, and b without planes cuts nothing: either way the whole of a would come
    // out as inside b.
    if (a->getDimension() != 3 || b->getDimension() != 3) {
        hkgpConvexHullImpl::report(kCutDimensionId, kCutDimensionLine,
                                   "Invalid dimension for this operation (3 required)");
        return;
    }
    if (!b->checkIndex())
        return;
    const hkArray<hkVector4>& planes = b->m_impl->planes;
    // Each plane adds at most one piece: with room made first, out of memory gives nothing rather than pieces
    // that no one owns or a cut that skipped planes.
    hkArray<int> remaining;
    if (remaining.reserve(planes.getSize()) != HK_SUCCESS ||
        (pieces && pieces->reserve(planes.getSize()) != HK_SUCCESS))
        return;
    for (int i = 0; i < planes.getSize(); ++i)
        remaining.pushBack(i);
    hkgpConvexHull* work = a->clone();
    while (work && remaining.getSize()) {
        // Where b is thinnest first.
        int best = 0;
        hkReal bestDistance = b->getMinimumDistanceToPlane(planes[remaining[0]]);
        for (int k = 1; k < remaining.getSize(); ++k) {
            const hkReal d = b->getMinimumDistanceToPlane(planes[remaining[k]]);
            if (d > bestDistance) {
                bestDistance = d;
                best = k;
            }
        }
        const hkVector4 plane = planes[remaining[best]];
        remaining[best] = remaining.back();
        remaining.popBack();
        hkgpConvexHull *front = nullptr, *back = nullptr;
        const int side = work->split(plane, front, back, tolerance);
        if (side == 1) {
            if (pieces)
                pieces->pushBack(work);
            else
                delete work;
            work = nullptr;
        } else if (side == 3) {
            delete work;
            if (front && pieces)
                pieces->pushBack(front);
            else
                delete front;
            work = back;
        }
    }
    if (intersection)
        *intersection = work;
    else
        delete work;
}

bool hkgpConvexHull::intersect(const hkgpConvexHull* a, const hkgpConvexHull* b, hkgpConvexHull*& intersection,
                               hkReal tolerance) {
    subtractAndIntersect(a, b, &intersection, nullptr, tolerance);
    return intersection != nullptr;
}

bool hkgpConvexHull::subtract(const hkgpConvexHull* a, const hkgpConvexHull* b, hkArray<hkgpConvexHull*>& pieces,
                              hkReal tolerance) {
    hkgpConvexHull* inside = nullptr;
    subtractAndIntersect(a, b, &inside, &pieces, tolerance);
    if (inside) {
        delete inside;
        return true;
    }
    for (hkgpConvexHull* piece : pieces)
        delete piece;
    pieces.clear();
    return false;
}
