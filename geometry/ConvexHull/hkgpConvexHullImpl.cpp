/*
 * Manages the life of a hull's record and the mesh steps that building and querying share. Reset
 * brings a record to the empty state from which a build starts, and copy duplicates a finished one
 * by mapping old vertices and half-edges to new ones. Triangle planes are computed in integers on
 * the grid, so the walk that removes the triangles a new point sees decides by exact signs. That
 * walk relies on three pieces of shared state: the twin links, the vertices' reference counts and
 * insertionStamp, which needs a new value before each walk. Averages are computed on first request
 * and kept until the next reset.
 */
#include "geometry/ConvexHull/hkgpConvexHullImpl.h"

#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Container/PointerMap/hkUint64HashMap.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <cstring>

// Atomic, so that records created on different threads draw different identifiers.
std::atomic<hkUint32> hkgpConvexHullImpl::s_nextUid{0};

namespace {

// Strict lexicographic order by x, then y, then z: (1, 5, 0) comes before (2, 0, 0), and equal
// points are not less than each other. Sorting and the choice between twin half-edges both use it.
bool hullImplGridLess(const hkgpConvexHullImpl::Vertex& a, const hkgpConvexHullImpl::Vertex& b) {
    if (a.gridX != b.gridX)
        return a.gridX < b.gridX;
    if (a.gridY != b.gridY)
        return a.gridY < b.gridY;
    return a.gridZ < b.gridZ;
}

hkUint64 hullImplKey(const void* p) {
    return static_cast<hkUint64>(reinterpret_cast<std::uintptr_t>(p));
}

} // namespace

hkgpConvexHullImpl* hkgpConvexHullImpl::create() {
    void* block = hkThreadMemory::getInstance().allocateChunk(int(sizeof(hkgpConvexHullImpl)), HK_MEMORY_CLASS_BASE);
    return block ? new (block) hkgpConvexHullImpl() : nullptr;
}

// The size and memory class must match those in create, since the block is returned by them. Null
// is accepted, so failure paths can call this freely.
void hkgpConvexHullImpl::destroy(hkgpConvexHullImpl* impl) {
    if (!impl)
        return;
    impl->~hkgpConvexHullImpl();
    hkThreadMemory::getInstance().deallocateChunk(impl, int(sizeof(hkgpConvexHullImpl)), HK_MEMORY_CLASS_BASE);
}

hkgpConvexHullImpl::hkgpConvexHullImpl() : uid(s_nextUid.fetch_add(1)) {
    projectionPlane.setZero4();
    reset(false);
}

hkgpConvexHullImpl::~hkgpConvexHullImpl() {
    reset(false);
}

// Leaves config and uid alone. The projection plane can be kept because a planar build reads the
// one stored before it.
void hkgpConvexHullImpl::reset(bool keepProjectionPlane) {
    mesh.clearTriangles();
    mesh.clearVertices();
    planes.clear();
    workPoints.clear();
    packedVertices.clear();
    hasMassProperties = false;
    hasIndices = false;
    insertionStamp = 0;
    // A w of s_maxReal marks the average as not computed; averageInto tests for exactly this
    // value.
    vertexAverage.set(0.0f, 0.0f, 0.0f, s_maxReal);
    gridVertexAverage = vertexAverage;
    for (auto& box : boxes) {
        // An inverted box, minimum above maximum, so that the first point merged into it sets both
        // corners.
        box[0].setAll(s_maxReal);
        box[1].setAll(-s_maxReal);
    }
    principalFrame.setIdentity();
    principalMoments.setZero4();
    inertiaTensor.setIdentity();
    volume = 0.0f;
    surfaceArea = 0.0f;
    firstAxis.setZero4();
    dimension = -1;
    gridOffset.setZero4();
    gridInvScale.setZero4();
    gridScale.setZero4();
    if (!keepProjectionPlane)
        projectionPlane.setZero4();
}

// Copies plain values, then vertices, then triangles, whose vertex pointers and links must be
// translated into the new mesh. The new record keeps the identifier it got from create. A partly
// filled copy is destroyed and null returned.
hkgpConvexHullImpl* hkgpConvexHullImpl::copy() const {
    hkgpConvexHullImpl* c = create();
    if (!c)
        return nullptr;
    c->config = config;
    c->firstAxis = firstAxis;
    c->projectionPlane = projectionPlane;
    c->gridOffset = gridOffset;
    c->gridInvScale = gridInvScale;
    c->gridScale = gridScale;
    c->principalFrame = principalFrame;
    c->principalMoments = principalMoments;
    c->inertiaTensor = inertiaTensor;
    c->volume = volume;
    c->surfaceArea = surfaceArea;
    c->dimension = dimension;
    c->insertionStamp = insertionStamp;
    c->hasMassProperties = hasMassProperties;
    c->hasIndices = hasIndices;
    // A failed setSize is not handled here; the size comparison at the end catches it.
    if (c->workPoints.setSize(workPoints.getSize()) == HK_SUCCESS && workPoints.getSize())
        std::memcpy(static_cast<void*>(c->workPoints.begin()), workPoints.begin(),
                    sizeof(Vertex) * workPoints.getSize());
    if (c->planes.setSize(planes.getSize()) == HK_SUCCESS && planes.getSize())
        std::memcpy(static_cast<void*>(c->planes.begin()), planes.begin(), sizeof(hkVector4) * planes.getSize());

    // Both maps are reserved up front over storage whose allocation is checked, so they never grow.
    const int numTriangles = mesh.getNumTriangles();
    hkArray<hkUint64> vertexSlots, linkSlots;
    if (vertexSlots.setSize(hkUint64HashMap::getSizeInBytesFor(mesh.getNumVertices()) / 8) != HK_SUCCESS ||
        linkSlots.setSize(hkUint64HashMap::getSizeInBytesFor(3 * numTriangles) / 8) != HK_SUCCESS) {
        destroy(c);
        return nullptr;
    }
    // Walking from the tail and adding at the head keeps the lists' order.
    hkUint64HashMap vertexMap(vertexSlots.begin(), vertexSlots.getSize() * 8);
    const Vertex* lastVertex = mesh.getFirstVertex();
    while (lastVertex && lastVertex->next)
        lastVertex = lastVertex->next;
    // Out of memory, anywhere in the copy, gives no copy rather than a mesh with holes.
    bool complete = true;
    for (const Vertex* v = lastVertex; v && complete; v = v->prev) {
        const Vertex* added = c->mesh.addVertex(*v);
        vertexMap.insert(hullImplKey(v), hullImplKey(added));
        // Reading the entry back tells whether the insertion succeeded. A vertex missing from the
        // map would become a null pointer in its triangles.
        complete = added && vertexMap.getWithDefault(hullImplKey(v), 0) == hullImplKey(added);
    }

    // A half-edge waits in the map under its source link value until its twin is copied.
    hkUint64HashMap linkMap(linkSlots.begin(), linkSlots.getSize() * 8);
    const Triangle* lastTriangle = mesh.getFirstTriangle();
    while (lastTriangle && lastTriangle->next)
        lastTriangle = lastTriangle->next;
    for (const Triangle* t = complete ? lastTriangle : nullptr; t && complete; t = t->prev) {
        Triangle from = *t;
        for (int i = 0; i < 3; ++i) {
            from.vertices[i] = reinterpret_cast<Vertex*>(vertexMap.getWithDefault(hullImplKey(t->vertices[i]), 0));
            // The source links are addresses in the old mesh, so the copy starts unlinked and gets
            // its links below.
            from.links[i] = 0;
        }
        Triangle* n = c->mesh.addTriangle(from);
        if (!n) {
            complete = false;
            break;
        }
        for (int e = 0; e < 3; ++e) {
            const std::uintptr_t sourceLink = t->links[e];
            if (!linkTriangle(sourceLink))
                continue;
            // Say edge 0 of A and edge 2 of B are twins and A is copied first. A finds nothing and
            // stores its new half-edge under the key (A, 0). B's edge 2 holds the link (A, 0),
            // finds that entry, and both new triangles are linked to each other.
            const int slot = linkMap.findKey(sourceLink);
            if (slot != linkMap.getCapacity()) {
                const std::uintptr_t twin = static_cast<std::uintptr_t>(linkMap.getValueAt(slot));
                linkMap.removeAt(slot);
                n->links[e] = twin;
                linkTriangle(twin)->links[linkEdge(twin)] = makeLink(n, e);
            } else {
                linkMap.insert(makeLink(t, e), makeLink(n, e));
                complete = complete && linkMap.findKey(makeLink(t, e)) != linkMap.getCapacity();
            }
        }
    }
    complete = complete && c->workPoints.getSize() == workPoints.getSize() && c->planes.getSize() == planes.getSize();
    if (!complete) {
        destroy(c);
        return nullptr;
    }
    return c;
}

// A grid triangle (1,0,0), (0,1,0), (0,0,1) gets normal (1, 1, 1) and offset -1. Must run again
// whenever the triangle's vertices change, as planeValue reads only the stored plane.
void hkgpConvexHullImpl::setPlane(Triangle* t) {
    const Vertex* a = t->vertices[0];
    const Vertex* b = t->vertices[1];
    const Vertex* d = t->vertices[2];
    // Grid differences are at most 4095, so every product fits 32 bits.
    const hkInt32 ux = b->gridX - a->gridX, uy = b->gridY - a->gridY, uz = b->gridZ - a->gridZ;
    const hkInt32 vx = d->gridX - a->gridX, vy = d->gridY - a->gridY, vz = d->gridZ - a->gridZ;
    t->normal[0] = uy * vz - uz * vy;
    t->normal[1] = uz * vx - ux * vz;
    t->normal[2] = ux * vy - uy * vx;
    const bool zero = t->normal[0] == 0 && t->normal[1] == 0 && t->normal[2] == 0;
    // The offset can reach about 2e11, too large for 32 bits but exact in a double. A degenerate
    // triangle gets a zero plane, so planeValue is 0 for every point and the removal walk counts
    // it as visible.
    t->offset =
        zero ? 0.0
             : -(double(t->normal[0]) * a->gridX + double(t->normal[1]) * a->gridY + double(t->normal[2]) * a->gridZ);
}

// Depth-first: a triangle is stamped on entry, its three neighbours are walked, and only then is
// it removed, so frames lower in the stack still point at live triangles. If the starting triangle
// itself survives, nothing is removed and horizon is the edge passed in.
void hkgpConvexHullImpl::removeVisibleTriangles(const Vertex* point, Edge edge, Edge& horizon, WalkStarts* walkStarts) {
    // The recursion of the region walk, kept on an explicit stack: large hulls reach depths in the thousands.
    // step -1: not entered yet; 0..2: the next neighbour to visit; 3: remove the triangle.
    struct Frame {
        Triangle* triangle;
        int edge;
        int step;
    };
    hkArray<Frame> stack;
    horizon = Edge{};
    // A frame that cannot be stored (out of memory) would leave part of the region behind: the walk stops with a
    // null horizon, and the caller drops the mesh.
    auto push = [&stack](const Frame& frame) {
        const int size = stack.getSize();
        stack.pushBack(frame);
        return stack.getSize() > size;
    };
    if (!push({edge.triangle, edge.index, -1}))
        return;
    while (stack.getSize()) {
        Frame& f = stack.back();
        Triangle* t = f.triangle;
        if (f.step < 0) {
            // Null comes from an open edge or from a neighbour already removed, which cleared the
            // link on this side.
            if (!t || t->stamp == insertionStamp) {
                stack.popBack();
                continue;
            }
            t->stamp = insertionStamp;
            // Strictly behind survives; a triangle coplanar with the point has value 0 and is
            // removed.
            if (planeValue(t, point) < 0.0) {
                horizon.triangle = t;
                horizon.index = f.edge;
                stack.popBack();
                continue;
            }
            f.step = 0;
        }
        if (f.step < 3) {
            // The entry edge comes first, then the other two in winding order: entering by edge 1
            // visits 1, 2, 0. This order decides which survivor is met last and so ends up in
            // horizon.
            const int e = f.step == 0 ? f.edge : f.step == 1 ? nextEdge(f.edge) : prevEdge(f.edge);
            // Advance before pushing: push may reallocate the stack and leave f dangling, so f is
            // not used after it.
            ++f.step;
            const std::uintptr_t link = t->links[e];
            if (!push({linkTriangle(link), linkEdge(link), -1})) {
                horizon = Edge{};
                return;
            }
            continue;
        }
        // Clearing the neighbours' links is what opens the survivors' edges along the horizon.
        for (int e = 0; e < 3; ++e) {
            if (Triangle* n = linkTriangle(t->links[e]))
                n->links[linkEdge(t->links[e])] = 0;
            t->links[e] = 0;
        }
        for (Vertex* v : t->vertices) {
            // Vertices on the horizon are still counted by surviving triangles and stay; those
            // used only inside the region go with their last triangle.
            if (--v->refCount == 0)
                mesh.removeVertex(v);
        }
        if (walkStarts)
            walkStarts->forget(t);
        mesh.removeTriangle(t);
        stack.popBack();
    }
}

void hkgpConvexHullImpl::sortWorkPoints() {
    // The bounds are inclusive, hence the size check. Points with equal grid coordinates end up
    // next to each other.
    if (workPoints.getSize() > 1)
        hkQuickSortInPlace(workPoints.begin(), 0, workPoints.getSize() - 1, hullImplGridLess);
}

void hkgpConvexHullImpl::sortByPlaneIndex(Triangle** triangles, int count) {
    if (count > 1)
        hkQuickSortInPlace(triangles, 0, count - 1,
                           [](const Triangle* a, const Triangle* b) { return a->planeIndex < b->planeIndex; });
}

void hkgpConvexHullImpl::sortByAreaDescending(TriangleArea* pairs, int count) {
    if (count > 1)
        hkQuickSortInPlace(pairs, 0, count - 1,
                           [](const TriangleArea& a, const TriangleArea& b) { return a.area > b.area; });
}

// Moves on at once if the given half-edge is not the one standing for its edge. A null triangle
// gives an edge that is already at the end.
hkgpConvexHullImpl::Edge hkgpConvexHullImpl::Edge::start(Triangle* t, int i) {
    Edge e;
    e.triangle = t;
    e.index = i;
    if (t && !e.isVisited())
        e.advance();
    return e;
}

// Always moves at least one step, through edges 0, 1, 2 and then to the next triangle in the list.
// The end is a null triangle, and advance must not be called on it.
void hkgpConvexHullImpl::Edge::advance() {
    do {
        if (index == 2) {
            triangle = triangle->next;
            index = 0;
        } else {
            index = nextEdge(index);
        }
    } while (triangle && !isVisited());
}

// Twins run in opposite directions, so with distinct ends just one passes: (0,0,0) to (1,0,0)
// does, its twin does not.
bool hkgpConvexHullImpl::Edge::isVisited() const {
    if (!neighbour())
        return true;
    const Vertex* a = startVertex();
    const Vertex* b = endVertex();
    return !hullImplGridLess(*b, *a);
}

void hkgpConvexHullImpl::report(int id, int line, const char* text, const hkUint32* identifier) {
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream stream(buffer, sizeof(buffer));
    stream << text;
    // Only the closing parenthesis is added here, so a text used with an identifier has to end
    // with the opening one.
    if (identifier)
        stream << *identifier << ")";
    if (hkErrorMessage(hkError::MESSAGE_ERROR, id, buffer, ".\\GeometryProcessing\\ConvexHull\\hkgpConvexHull", line))
        HK_BREAKPOINT();
}

hkVector4 hkgpConvexHullImpl::gridPosition(const Vertex* v) const {
    return hkVector4(gridOffset(0) + gridScale(0) * hkReal(v->gridX), gridOffset(1) + gridScale(1) * hkReal(v->gridY),
                     gridOffset(2) + gridScale(2) * hkReal(v->gridZ), gridOffset(3));
}

// Without vertices the zero sum is cached as it is, with no division by zero.
const hkVector4& hkgpConvexHullImpl::averageInto(hkVector4& cache, bool grid) {
    if (cache(3) == s_maxReal) {
        hkVector4 sum;
        sum.setZero4();
        for (const Vertex* v = mesh.getFirstVertex(); v; v = v->next)
            sum.add4(grid ? gridPosition(v) : v->position);
        if (mesh.getNumVertices()) {
            hkVector4 count;
            count.setAll(hkReal(mesh.getNumVertices()));
            sum.setDiv4(sum, count);
        }
        // Stored positions may carry index bits in w, so the summed w means nothing. Zero also
        // replaces the marker, making later calls return the cached value.
        sum(3) = 0.0f;
        cache = sum;
    }
    return cache;
}
