// The plane index: vertex and triangle numbers and the bounding planes, merging a solid hull's nearly coplanar
// triangles into one plane by region growth from the largest triangles.
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"

#include <cstring>

namespace {

using IndexTriangle = hkgpConvexHullImpl::Triangle;

// A triangle still to be tried and its edge through which the region reached it.
struct IndexStackEntry {
    IndexTriangle* triangle;
    int edge;
};

} // namespace

// Works on the grid positions mapped back, not the stored ones. If the first arrays cannot be
// allocated it returns with hasIndices still false, so a later call tries again. A hull of
// dimension 0 gets numbers but no planes.
void hkgpConvexHullImpl::buildIndex() {
    if (hasIndices)
        return;
    const int numTriangles = mesh.getNumTriangles();
    hkArray<TriangleArea> order;
    hkArray<hkVector4> own;
    if (order.setSize(numTriangles) != HK_SUCCESS || own.setSize(numTriangles) != HK_SUCCESS)
        return;
    int position = 0;
    for (Triangle* t = mesh.getFirstTriangle(); t; t = t->next, ++position) {
        const hkVector4 a = gridPosition(t->vertices[0]);
        hkVector4 e1, e2, n;
        e1.setSub4(gridPosition(t->vertices[1]), a);
        e2.setSub4(gridPosition(t->vertices[2]), a);
        n.setCross(e1, e2);
        // The cross product's length is twice the area, which sorts the same way. Sorting shuffles
        // order but not own, hence the lookup by t->index.
        order[position] = {t, n.length3()};
        // The triangle's own plane, found again through its list position.
        t->index = position;
        t->planeIndex = -1;
        if (n.lengthSquared3() != 0.0f)
            n.normalize3();
        // With this w, n . p + w is the signed distance of p, positive in front.
        n(3) = -n.dot3(a);
        own[position] = n;
    }
    sortByAreaDescending(order.begin(), numTriangles);
    position = 0;
    for (Vertex* v = mesh.getFirstVertex(); v; v = v->next)
        v->index = position++;

    planes.clear();
    if (dimension == 3) {
        hkArray<IndexStackEntry> stack;
        // Largest first, so each region takes its plane from its largest triangle.
        for (const TriangleArea& pair : order) {
            Triangle* seed = pair.triangle;
            if (seed->planeIndex != -1)
                continue;
            const hkVector4 plane = own[seed->index];
            const int planeIndex = planes.getSize();
            planes.pushBack(plane);
            seed->planeIndex = planeIndex;
            for (int e = 0; e < 3; ++e)
                stack.pushBack({linkTriangle(seed->links[e]), linkEdge(seed->links[e])});
            while (stack.getSize()) {
                const IndexStackEntry entry = stack.back();
                stack.popBack();
                Triangle* n = entry.triangle;
                if (!n || n->planeIndex != -1)
                    continue;
                const hkVector4& normal = own[n->index];
                // A degenerate triangle joins whatever region reaches it first.
                if (!normal.isNormalized3(0.0001f) || normal.dot3(plane) >= config.minCosAngle) {
                    n->planeIndex = planeIndex;
                    for (int step = 1; step <= 2; ++step) {
                        // The entry edge leads back to where the walk came from, so only the other
                        // two are followed: from edge 2, these are 0 and 1.
                        const int e = (entry.edge + step) % 3;
                        stack.pushBack({linkTriangle(n->links[e]), linkEdge(n->links[e])});
                    }
                }
            }
        }
    } else if (dimension == 2) {
        const hkVector4 average = getGridVertexAverage();
        const Vertex* first = mesh.getFirstVertex();
        const Vertex* last = first;
        while (last && last->next)
            last = last->next;
        // Starting with the last vertex as prev closes the outline. Neighbours in the vertex list
        // are taken as neighbours on the polygon, so plane i belongs to the edge ending at vertex
        // i.
        for (const Vertex *prev = last, *cur = first; cur; prev = cur, cur = cur->next) {
            const hkVector4 from = gridPosition(prev);
            hkVector4 e, s;
            e.setSub4(gridPosition(cur), from);
            s.setCross(projectionPlane, e);
            if (s.lengthSquared3() != 0.0f)
                s.normalize3();
            s(3) = -s.dot3(from);
            // The average lies inside, so a plane with it in front faces inward and is flipped,
            // offset included. This makes the result independent of the outline's winding.
            if (s.dot3(average) + s(3) > 0.0f)
                s.setNeg4(s);
            planes.pushBack(s);
        }
    } else if (dimension == 1) {
        const Vertex* first = mesh.getFirstVertex();
        const Vertex* last = first;
        while (last && last->next)
            last = last->next;
        const hkVector4 f = gridPosition(first);
        const hkVector4 l = gridPosition(last);
        hkVector4 d;
        d.setSub4(l, f);
        d(3) = 0.0f;
        if (d.lengthSquared3() != 0.0f)
            d.normalize3();
        else
            d.setZero4();
        hkVector4 back;
        back.setNeg4(d);
        // One plane faces outward at each end: a segment from x = 0 to x = 2 gives (1, 0, 0, -2)
        // and (-1, 0, 0, 0).
        d(3) = -d.dot3(l);
        back(3) = -back.dot3(f);
        planes.pushBack(d);
        planes.pushBack(back);
    }

    // Planes come from rounded grid positions, so a stored position may lie slightly in front.
    // Only the offset changes, and only outward, so vertices handled earlier stay enclosed: w = -2
    // with a vertex at 2.5 becomes -2.5.
    if (config.ensurePlaneEnclosing) {
        for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next) {
            for (hkVector4& p : planes) {
                const hkReal t = p.dot3(v->position) + p(3);
                if (t > 0.0f)
                    p(3) -= t;
            }
        }
    }

    // Swaps in a copy reserved at the exact size, dropping spare capacity left by pushBack. If
    // that allocation fails, the planes stay as they are and the index is still valid.
    hkArray<hkVector4> trimmed;
    if (planes.getSize() && trimmed.reserveExactly(planes.getSize()) == HK_SUCCESS &&
        trimmed.setSize(planes.getSize()) == HK_SUCCESS) {
        std::memcpy(static_cast<void*>(trimmed.begin()), planes.begin(), sizeof(hkVector4) * planes.getSize());
        planes.swap(trimmed);
    }
    hasIndices = true;
}
