// The exact build: points snapped to a 12-bit grid, so every orientation and visibility test is an exact integer
// (or exact double) computation; the float inputs ride along as the vertex positions.
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"

#include <cmath>
#include <cstring>

namespace {

using BuildVertex = hkgpConvexHullImpl::Vertex;
using BuildTriangle = hkgpConvexHullImpl::Triangle;
using BuildEdge = hkgpConvexHullImpl::Edge;

constexpr int kBuildDomainErrorId = 0xD5BBE;
constexpr int kBuildDomainErrorLine = 547;

struct BuildInt3 {
    hkInt64 x, y, z;
    bool isZero() const { return x == 0 && y == 0 && z == 0; }
    hkInt64 dot(const BuildInt3& o) const { return x * o.x + y * o.y + z * o.z; }
    BuildInt3 cross(const BuildInt3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
};

BuildInt3 buildOffset(const BuildVertex& a, const BuildVertex& b) {
    return {hkInt64(b.gridX) - a.gridX, hkInt64(b.gridY) - a.gridY, hkInt64(b.gridZ) - a.gridZ};
}

// The span of a set of grid offsets, kept as up to three independent vectors.
struct BuildSpan {
    int rank = 0;
    BuildInt3 basis[3];

    bool extends(const BuildInt3& d) const {
        switch (rank) {
        case 0:
            return !d.isZero();
        case 1:
            return !basis[0].cross(d).isZero();
        case 2:
            return basis[0].cross(basis[1]).dot(d) != 0;
        default:
            return false;
        }
    }
    void add(const BuildInt3& d) {
        if (extends(d))
            basis[rank++] = d;
    }
    // Some vector of the span has a non-zero dot product with n.
    bool leaves(const BuildInt3& n) const {
        for (int i = 0; i < rank; ++i)
            if (n.dot(basis[i]) != 0)
                return true;
        return false;
    }
};

hkInt32 buildTurn(const BuildVertex& a, const BuildVertex& b, const BuildVertex& p) {
    return (b.gridX - a.gridX) * (p.gridY - a.gridY) - (b.gridY - a.gridY) * (p.gridX - a.gridX);
}

void buildExchangeAxes(hkArray<BuildVertex>& points, int dropAxis) {
    for (BuildVertex& v : points) {
        if (dropAxis == 0)
            std::swap(v.gridX, v.gridZ);
        else if (dropAxis == 1)
            std::swap(v.gridY, v.gridZ);
    }
}

void buildFreeStorage(hkArray<BuildVertex>& points) {
    hkArray<BuildVertex> empty;
    points.swap(empty);
}

// Four times the grid point, less centre4 (four times an inner point).
BuildInt3 buildFromCentre(const BuildVertex& v, const BuildInt3& centre4) {
    return {4 * hkInt64(v.gridX) - centre4.x, 4 * hkInt64(v.gridY) - centre4.y, 4 * hkInt64(v.gridZ) - centre4.z};
}

// Finds a triangle that p strictly sees, if any, by walking over the hull's triangles towards the one whose cone
// from the inner point holds p: p is then either in front of that triangle (the seed) or inside the hull (no
// triangle sees it). Every test is exact. located is false when the walk gave up; the caller then scans.
BuildTriangle* buildWalkToSeed(BuildTriangle* start, int numTriangles, const BuildInt3& centre4, const BuildVertex& p,
                               bool& located) {
    located = false;
    const BuildInt3 dir = buildFromCentre(p, centre4);
    BuildTriangle* t = start;
    int rotate = 0;
    for (int steps = 0; t && steps <= numTriangles + 16; ++steps) {
        BuildInt3 corner[3];
        for (int c = 0; c < 3; ++c)
            corner[c] = buildFromCentre(*t->vertices[c], centre4);
        int exitEdge = -1;
        // The edge tried first rotates, so that the walk does not circle on ties.
        for (int n = 0; n < 3 && exitEdge < 0; ++n) {
            const int e = (n + rotate) % 3;
            if (corner[e].cross(corner[hkgpConvexHullImpl::nextEdge(e)]).dot(dir) < 0)
                exitEdge = e;
        }
        ++rotate;
        if (exitEdge < 0) {
            located = true;
            return hkgpConvexHullImpl::planeValue(t, &p) > 0.0 ? t : nullptr;
        }
        t = hkgpConvexHullImpl::linkTriangle(t->links[exitEdge]);
    }
    return nullptr;
}

} // namespace

int hkgpConvexHullImpl::build(const hkVector4* points, int count, bool planar, const hkgpConvexHullImpl* domainSource) {
    if (count > 0 && (reinterpret_cast<std::uintptr_t>(points) & 15)) {
        hkArray<hkVector4> aligned;
        if (aligned.setSize(count) != HK_SUCCESS)
            return -1;
        std::memcpy(static_cast<void*>(aligned.begin()), points, sizeof(hkVector4) * count);
        return build(aligned.begin(), count, planar, domainSource);
    }
    reset(planar);
    if (count <= 0)
        return -1;
    // Above 2^24 the index would run into the flag bits and read back wrong.
    if (config.setSourceIndices && count > (1 << 24)) {
        report(0xE0EB, 0, "Too many points for source indices");
        return -1;
    }

    // Grid mapping. A coordinate that is not finite, or an axis whose extent overflows, would put NaN or
    // infinities on the grid, whose conversion to integers is undefined: the build refuses such input.
    bool domainOk = true;
    hkVector4 lo, hi;
    lo.setAll(s_maxReal);
    hi.setAll(-s_maxReal);
    for (int axis = 0; axis < 3; ++axis) {
        bool finite = true;
        hkReal mn = points[0](axis), mx = points[0](axis);
        for (int i = 0; i < count; ++i) {
            const hkReal c = points[i](axis);
            finite &= std::isfinite(c);
            mn = c < mn ? c : mn;
            mx = c > mx ? c : mx;
        }
        const bool needsExtent = !domainSource && !config.prequantizedInputs;
        if (!finite || (needsExtent && !std::isfinite(mx - mn))) {
            report(kBuildDomainErrorId, kBuildDomainErrorLine, "Input domain out of range");
            domainOk = false;
        }
        lo(axis) = mn;
        hi(axis) = mx;
    }
    if (!domainOk)
        return -1;
    if (domainSource) {
        gridOffset = domainSource->gridOffset;
        gridInvScale = domainSource->gridInvScale;
        gridScale = domainSource->gridScale;
    } else if (config.prequantizedInputs) {
        gridOffset.setZero4();
        gridInvScale.set(1.0f, 1.0f, 1.0f, 0.0f);
        gridScale.set(1.0f, 1.0f, 1.0f, 0.0f);
    } else {
        gridOffset.setZero4();
        gridInvScale.setZero4();
        gridScale.setZero4();
        for (int axis = 0; axis < 3; ++axis) {
            hkReal half = (hi(axis) - lo(axis)) * 0.5f;
            if (half < 1.1920929e-7f)
                half = 1.1920929e-7f;
            gridOffset(axis) = lo(axis) + half;
            gridInvScale(axis) = 2047.0f / half;
            gridScale(axis) = half / 2047.0f;
        }
    }

    dimension = count - 1 < 3 ? count - 1 : 3;
    firstAxis.setZero4();
    if (planar) {
        dimension = 2;
    } else {
        projectionPlane.setZero4();
        if (count >= 2)
            firstAxis.setSub4(points[1], points[0]);
        if (count >= 3) {
            hkVector4 e1, e2, n;
            e1.setSub4(points[1], points[0]);
            e2.setSub4(points[2], points[0]);
            n.setCross(e1, e2);
            if (n.lengthSquared3() != 0.0f)
                n.normalize3();
            n(3) = -n.dot3(points[0]);
            projectionPlane = n;
        }
    }

    if (workPoints.setSize(count) != HK_SUCCESS) {
        dimension = -1;
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        Vertex& w = workPoints[i];
        std::memset(static_cast<void*>(&w), 0, sizeof(Vertex));
        w.position = points[i];
        w.gridX = hkgpConvexHullImpl::gridCoordinate(points[i](0), gridOffset(0), gridInvScale(0));
        w.gridY = hkgpConvexHullImpl::gridCoordinate(points[i](1), gridOffset(1), gridInvScale(1));
        w.gridZ = hkgpConvexHullImpl::gridCoordinate(points[i](2), gridOffset(2), gridInvScale(2));
        w.index = -1;
        if (config.setSourceIndices)
            w.position(3) = std::bit_cast<hkReal>(hkUint32(i) | 0x3F000000u);
    }
    if (!planar && config.sortInputs && count >= 2)
        sortWorkPoints();

    for (bool done = false; !done;) {
        switch (dimension) {
        case 0: {
            Vertex v = workPoints[0];
            v.refCount = 0;
            if (!mesh.addVertex(v))
                reset(planar);
            done = true;
            break;
        }
        case 1: {
            // The two work points with the smallest and the largest projection on the axis, the first on ties.
            auto extremes = [this](const hkVector4& axis, int& iMin, int& iMax) {
                iMin = iMax = 0;
                hkReal dMin = workPoints[0].position.dot3(axis), dMax = dMin;
                for (int i = 1; i < workPoints.getSize(); ++i) {
                    const hkReal d = workPoints[i].position.dot3(axis);
                    if (d < dMin) {
                        dMin = d;
                        iMin = i;
                    }
                    if (d > dMax) {
                        dMax = d;
                        iMax = i;
                    }
                }
                const Vertex& a = workPoints[iMin];
                const Vertex& b = workPoints[iMax];
                return a.gridX == b.gridX && a.gridY == b.gridY && a.gridZ == b.gridZ;
            };
            int iMin = 0, iMax = 0;
            // A zero first axis ties every projection, and one within a grid cell across the line ties on the
            // grid: either would collapse the segment to a point. The direction from work point 0 to the point
            // farthest from it on the grid then replaces it.
            if (extremes(firstAxis, iMin, iMax)) {
                const Vertex& p0 = workPoints[0];
                hkInt64 best = 0;
                int farthest = 0;
                for (int i = 1; i < workPoints.getSize(); ++i) {
                    const BuildInt3 d = buildOffset(p0, workPoints[i]);
                    if (d.dot(d) > best) {
                        best = d.dot(d);
                        farthest = i;
                    }
                }
                hkVector4 axis;
                axis.setSub4(gridPosition(&workPoints[farthest]), gridPosition(&p0));
                extremes(axis, iMin, iMax);
            }
            const Vertex& a = workPoints[iMin];
            const Vertex& b = workPoints[iMax];
            if (a.gridX == b.gridX && a.gridY == b.gridY && a.gridZ == b.gridZ) {
                dimension = 0;
                break;
            }
            Vertex va = a, vb = b;
            va.refCount = vb.refCount = 0;
            if (!mesh.addVertex(va) || !mesh.addVertex(vb))
                reset(planar);
            done = true;
            break;
        }
        case 2: {
            int dropAxis = 0;
            for (int axis = 1; axis < 3; ++axis)
                if (std::fabs(projectionPlane(axis)) > std::fabs(projectionPlane(dropAxis)))
                    dropAxis = axis;
            buildExchangeAxes(workPoints, dropAxis);
            sortWorkPoints();
            const int n = workPoints.getSize();
            hkArray<Vertex> chain;
            if (chain.reserve(2 * n) != HK_SUCCESS) {
                reset(planar);
                done = true;
                break;
            }
            for (int i = 0; i < n; ++i) {
                while (chain.getSize() >= 2 &&
                       buildTurn(chain[chain.getSize() - 2], chain[chain.getSize() - 1], workPoints[i]) <= 0)
                    chain.popBack();
                chain.pushBack(workPoints[i]);
            }
            const int t = chain.getSize() + 1;
            for (int i = n - 2; i >= 0; --i) {
                while (chain.getSize() >= t &&
                       buildTurn(chain[chain.getSize() - 2], chain[chain.getSize() - 1], workPoints[i]) <= 0)
                    chain.popBack();
                chain.pushBack(workPoints[i]);
            }
            if (chain.getSize() <= 3) {
                buildExchangeAxes(workPoints, dropAxis);
                dimension = 1;
                break;
            }
            chain.popBack();
            buildExchangeAxes(chain, dropAxis);
            workPoints.clear();
            for (Vertex v : chain) {
                v.refCount = 0;
                if (!mesh.addVertex(v)) {
                    reset(planar);
                    break;
                }
            }
            done = true;
            break;
        }
        default:
            if (buildSolid()) {
                done = true;
            } else if (config.allowPlanarFallback) {
                dimension = 2;
            } else {
                dimension = -1;
                done = true;
            }
            break;
        }
    }
    if (dimension == -1)
        return -1;
    if (config.buildIndices)
        buildIndex();
    if (config.buildMassProperties)
        computeMassProperties();
    return dimension;
}

bool hkgpConvexHullImpl::findTetrahedron(const Vertex* points, int n, int quadruple[4], int triple[3]) {
    quadruple[0] = quadruple[1] = quadruple[2] = quadruple[3] = -1;
    triple[0] = triple[1] = triple[2] = -1;
    if (n < 3)
        return true;
    // The first quadruple i < j < k < l of the nested loops spanning a volume, in linear time. If any exists,
    // i = 0, since the offsets from point 0 then span space; likewise for the first triple spanning a plane.
    // suffix[m] is the span of the offsets m..n-1.
    hkArray<BuildSpan> suffix;
    if (suffix.setSize(n + 1) != HK_SUCCESS)
        return false;
    suffix[n] = BuildSpan();
    const Vertex& p0 = points[0];
    for (int m = n - 1; m >= 1; --m) {
        suffix[m] = suffix[m + 1];
        suffix[m].add(buildOffset(p0, points[m]));
    }
    if (suffix[1].rank < 2)
        return true;
    // The triple: j the first offset that a later one is not parallel to, k the first such later one.
    for (int j = 1;; ++j) {
        const BuildInt3 dj = buildOffset(p0, points[j]);
        if (dj.isZero() || suffix[j].rank < 2)
            continue;
        int k = j + 1;
        while (dj.cross(buildOffset(p0, points[k])).isZero())
            ++k;
        triple[0] = 0;
        triple[1] = j;
        triple[2] = k;
        break;
    }
    if (suffix[1].rank < 3)
        return true;
    // j: the first offset that, with later ones, spans space; k: the first later one whose plane with j a still
    // later one leaves; l: that one.
    int j = 1;
    while (suffix[j].rank < 3 || buildOffset(p0, points[j]).isZero())
        ++j;
    const BuildInt3 dj = buildOffset(p0, points[j]);
    int k = j + 1;
    BuildInt3 normal;
    for (;; ++k) {
        normal = dj.cross(buildOffset(p0, points[k]));
        if (!normal.isZero() && suffix[k + 1].leaves(normal))
            break;
    }
    int l = k + 1;
    while (normal.dot(buildOffset(p0, points[l])) == 0)
        ++l;
    quadruple[0] = 0;
    quadruple[1] = j;
    quadruple[2] = k;
    quadruple[3] = l;
    return true;
}

bool hkgpConvexHullImpl::buildSolid() {
    const int n = workPoints.getSize();
    if (n < 4)
        report(0x14DA3, 723, "Internal error");
    projectionPlane.setZero4();

    int picked[4];
    int triple[3];
    if (n < 4)
        return false;
    // Out of memory ends the build with an empty hull: the reset leaves dimension -1, which stops the build.
    if (!findTetrahedron(workPoints.begin(), n, picked, triple)) {
        reset(false);
        return true;
    }
    if (config.allowPlanarFallback && triple[0] >= 0) {
        const hkVector4 a = gridPosition(&workPoints[triple[0]]);
        hkVector4 e1, e2, normal;
        e1.setSub4(gridPosition(&workPoints[triple[1]]), a);
        e2.setSub4(gridPosition(&workPoints[triple[2]]), a);
        normal.setCross(e1, e2);
        if (normal.lengthSquared3() != 0.0f)
            normal.normalize3();
        normal(3) = -normal.dot3(a);
        projectionPlane = normal;
    }
    if (picked[0] < 0)
        return false;
    const int i = picked[0], j = picked[1], k = picked[2], l = picked[3];
    const hkInt64 vol = buildOffset(workPoints[i], workPoints[j])
                            .cross(buildOffset(workPoints[i], workPoints[k]))
                            .dot(buildOffset(workPoints[i], workPoints[l]));

    Vertex* corner[4];
    for (int c = 0; c < 4; ++c) {
        Vertex v = workPoints[picked[c]];
        v.refCount = 0;
        corner[c] = mesh.addVertex(v);
        if (!corner[c]) {
            reset(false);
            return true;
        }
    }
    Vertex* A = vol > 0 ? corner[1] : corner[0];
    Vertex* B = vol > 0 ? corner[0] : corner[1];
    Vertex* C = corner[2];
    Vertex* D = corner[3];
    Vertex* const faces[4][3] = {{A, B, C}, {A, D, B}, {A, C, D}, {B, D, C}};
    Triangle* made[4];
    for (int f = 0; f < 4; ++f) {
        Triangle t{};
        for (int c = 0; c < 3; ++c) {
            t.vertices[c] = faces[f][c];
            faces[f][c]->refCount++;
        }
        t.planeIndex = -1;
        t.index = -1;
        made[f] = mesh.addTriangle(t);
        if (!made[f]) {
            reset(false);
            return true;
        }
        setPlane(made[f]);
    }
    for (int f = 0; f < 4; ++f)
        for (int e = 0; e < 3; ++e)
            for (int g = f + 1; g < 4; ++g)
                for (int h = 0; h < 3; ++h)
                    if (made[f]->vertices[e] == made[g]->vertices[nextEdge(h)] &&
                        made[f]->vertices[nextEdge(e)] == made[g]->vertices[h])
                        bind(made[f], e, made[g], h);
    // Four times the tetrahedron's centroid, on the grid: strictly inside it and so inside every later hull.
    const BuildInt3 centre4{hkInt64(A->gridX) + B->gridX + C->gridX + D->gridX,
                            hkInt64(A->gridY) + B->gridY + C->gridY + D->gridY,
                            hkInt64(A->gridZ) + B->gridZ + C->gridZ + D->gridZ};
    WalkStarts walkStarts;
    const hkInt64 centre[3] = {centre4.x, centre4.y, centre4.z};
    const bool haveStarts = walkStarts.init(centre);
    for (Triangle* t : made)
        if (haveStarts)
            walkStarts.remember(t);
    workPoints.removeAt(l);
    workPoints.removeAt(k);
    workPoints.removeAt(j);
    workPoints.removeAt(i);

    while (workPoints.getSize()) {
        const Vertex& p = workPoints.back();
        Triangle* seed = nullptr;
        bool located = false;
        if (!s_referenceSeedScan) {
            Triangle* start = haveStarts ? walkStarts.startFor(&p) : nullptr;
            seed =
                buildWalkToSeed(start ? start : mesh.getFirstTriangle(), mesh.getNumTriangles(), centre4, p, located);
        }
        if (!located) {
            for (Triangle* t = mesh.getFirstTriangle(); t; t = t->next) {
                if (planeValue(t, &p) > 0.0) {
                    seed = t;
                    break;
                }
            }
        }
        if (seed) {
            Vertex from = p;
            from.refCount = 0;
            Vertex* apex = mesh.addVertex(from);
            if (!apex) {
                reset(false);
                return true;
            }
            ++insertionStamp;
            Edge horizon;
            removeVisibleTriangles(apex, Edge{seed, 0}, horizon, haveStarts ? &walkStarts : nullptr);
            if (!horizon.triangle) {
                reset(false);
                return true;
            }
            for (int r = 0; r < 3 && horizon.triangle->links[horizon.index]; ++r)
                horizon.index = nextEdge(horizon.index);

            const Edge first = horizon;
            Triangle* firstNew = nullptr;
            Triangle* previousNew = nullptr;
            Edge current = first;
            for (;;) {
                // Pivot about the current edge's end vertex to the next unlinked edge.
                Edge next{current.triangle, nextEdge(current.index)};
                while (next.triangle->links[next.index]) {
                    const std::uintptr_t link = next.triangle->links[next.index];
                    next = Edge{linkTriangle(link), nextEdge(linkEdge(link))};
                }
                current = next;
                Triangle t{};
                t.vertices[0] = apex;
                t.vertices[1] = current.endVertex();
                t.vertices[2] = current.startVertex();
                for (Vertex* v : t.vertices)
                    v->refCount++;
                t.planeIndex = -1;
                t.index = -1;
                Triangle* fan = mesh.addTriangle(t);
                if (!fan) {
                    reset(false);
                    return true;
                }
                setPlane(fan);
                if (haveStarts)
                    walkStarts.remember(fan);
                bind(fan, 1, current.triangle, current.index);
                if (previousNew)
                    bind(fan, 2, previousNew, 0);
                else
                    firstNew = fan;
                previousNew = fan;
                if (current.triangle == first.triangle && current.index == first.index) {
                    bind(fan, 0, firstNew, 2);
                    break;
                }
            }
        }
        workPoints.popBack();
    }
    buildFreeStorage(workPoints);
    return true;
}

bool hkgpConvexHullImpl::WalkStarts::init(const hkInt64 centre[3]) {
    for (int i = 0; i < 3; ++i)
        centre4[i] = centre[i];
    const int n = 6 * CELLS_PER_SIDE * CELLS_PER_SIDE;
    if (cells.setSize(n) != HK_SUCCESS)
        return false;
    for (Triangle*& t : cells)
        t = nullptr;
    return true;
}

// The cell of a direction on the faces of a cube around the inner point.
int hkgpConvexHullImpl::WalkStarts::cellOf(hkInt64 dx, hkInt64 dy, hkInt64 dz) const {
    const hkInt64 d[3] = {dx, dy, dz};
    int axis = 0;
    for (int i = 1; i < 3; ++i)
        if ((d[i] < 0 ? -d[i] : d[i]) > (d[axis] < 0 ? -d[axis] : d[axis]))
            axis = i;
    const double major = double(d[axis] < 0 ? -d[axis] : d[axis]);
    if (major == 0.0)
        return 0;
    int cell = 2 * axis + (d[axis] < 0);
    for (int k = 1; k <= 2; ++k) {
        int c = int((double(d[(axis + k) % 3]) / major + 1.0) * 0.5 * CELLS_PER_SIDE);
        c = c < 0 ? 0 : c >= CELLS_PER_SIDE ? CELLS_PER_SIDE - 1 : c;
        cell = cell * CELLS_PER_SIDE + c;
    }
    return cell;
}

int hkgpConvexHullImpl::WalkStarts::cellOf(const Triangle* t) const {
    hkInt64 d[3] = {-3 * centre4[0], -3 * centre4[1], -3 * centre4[2]};
    for (const Vertex* v : t->vertices) {
        d[0] += 4 * hkInt64(v->gridX);
        d[1] += 4 * hkInt64(v->gridY);
        d[2] += 4 * hkInt64(v->gridZ);
    }
    return cellOf(d[0], d[1], d[2]);
}

hkgpConvexHullImpl::Triangle* hkgpConvexHullImpl::WalkStarts::startFor(const Vertex* p) const {
    Triangle* t = cells[cellOf(4 * hkInt64(p->gridX) - centre4[0], 4 * hkInt64(p->gridY) - centre4[1],
                               4 * hkInt64(p->gridZ) - centre4[2])];
    return t;
}

void hkgpConvexHullImpl::WalkStarts::remember(Triangle* t) {
    cells[cellOf(t)] = t;
}

void hkgpConvexHullImpl::WalkStarts::forget(const Triangle* t) {
    Triangle*& slot = cells[cellOf(t)];
    if (slot == t)
        slot = nullptr;
}
