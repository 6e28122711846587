#include "geometry/ConvexHull/hkgpConvexHull.h"

#include "Common/Base/Math/Matrix/hkMatrix3.h"
#include "Common/Base/Monitor/hkMonitorStream.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int kHullNoIndexId = 0xE0E7;
constexpr int kHullNoIndexLine = 314;
// Our own report for a plane, corner, edge or source number outside its range.
constexpr int kHullArgumentId = 0xE0E9;
constexpr int kHullArgumentLine = 330;
// Float steps of a corner's error that the corner test allows, in units of its scale. True corners miss the other
// planes by a step or two; a wider allowance keeps false corners in front of a shallow cut a few units out.
constexpr hkReal kFromPlanesUlps = 4.0f;

// How far a corner may lie in front of another plane and still count as on it. A corner solved from three planes
// carries the float error of its distance from the origin and of the planes' offsets, so the bound grows with
// both; an absolute bound alone drops every corner where four planes meet once it lies a few units out.
hkReal fromPlanesTolerance(const hkVector4& plane, const hkVector4& corner, hkReal epsilon) {
    const hkReal scale = std::fabs(plane(0) * corner(0)) + std::fabs(plane(1) * corner(1)) +
                         std::fabs(plane(2) * corner(2)) + std::fabs(plane(3));
    return epsilon * (1.0f + kFromPlanesUlps * scale);
}

} // namespace

hkgpConvexHull::hkgpConvexHull() : m_impl(hkgpConvexHullImpl::create()) {
    if (!m_impl)
        m_impl = noState();
}

hkgpConvexHull::~hkgpConvexHull() {
    releaseState(m_impl);
}

hkgpConvexHullImpl* hkgpConvexHull::noState() {
    // Built once in static storage and never destroyed or written: every hull without memory reads it.
    alignas(hkgpConvexHullImpl) static unsigned char storage[sizeof(hkgpConvexHullImpl)];
    static hkgpConvexHullImpl* const state = new (storage) hkgpConvexHullImpl();
    return state;
}

void hkgpConvexHull::releaseState(hkgpConvexHullImpl* state) {
    if (state != noState())
        hkgpConvexHullImpl::destroy(state);
}

bool hkgpConvexHull::ownState() {
    if (m_impl != noState())
        return true;
    hkgpConvexHullImpl* state = hkgpConvexHullImpl::create();
    if (!state)
        return false;
    m_impl = state;
    return true;
}

void hkgpConvexHull::reset() {
    if (getImpl())
        m_impl->reset(false);
}

hkgpConvexHull* hkgpConvexHull::clone() const {
    // Out of memory: no clone rather than one without a state.
    auto* c = new hkgpConvexHull();
    if (!c)
        return nullptr;
    hkgpConvexHullImpl* state = c->getImpl() ? m_impl->copy() : nullptr;
    if (!state) {
        c->removeReference();
        return nullptr;
    }
    releaseState(c->m_impl);
    c->m_impl = state;
    c->m_userData = m_userData;
    if (c->m_userBytes.setSize(m_userBytes.getSize()) != HK_SUCCESS) {
        c->removeReference();
        return nullptr;
    }
    if (m_userBytes.getSize())
        std::memcpy(c->m_userBytes.begin(), m_userBytes.begin(), m_userBytes.getSize());
    return c;
}

int hkgpConvexHull::build(const hkVector4* points, int count, const hkgpConvexHullBuildConfig& config) {
    if (!ownState())
        return -1;
    m_impl->config = config;
    return m_impl->build(points, count, false, nullptr);
}

int hkgpConvexHull::buildPlanar(const hkVector4* points, int count, const hkVector4& plane,
                                const hkgpConvexHullBuildConfig& config) {
    if (!ownState())
        return -1;
    m_impl->config = config;
    m_impl->projectionPlane = plane;
    return m_impl->build(points, count, true, nullptr);
}

int hkgpConvexHull::buildStrided(const hkgpStridedVertices& vertices, const hkVector4* plane,
                                 const hkgpConvexHullBuildConfig& config) {
    auto run = [&](const hkVector4* points, int count) {
        return plane ? buildPlanar(points, count, *plane, config) : build(points, count, config);
    };
    if (vertices.m_striding == int(sizeof(hkVector4)) || vertices.m_numVertices <= 0)
        return run(reinterpret_cast<const hkVector4*>(vertices.m_vertices), vertices.m_numVertices);
    hkArray<hkVector4> copies;
    if (copies.setSize(vertices.m_numVertices) != HK_SUCCESS)
        return run(nullptr, 0);
    const char* base = reinterpret_cast<const char*>(vertices.m_vertices);
    for (int i = 0; i < vertices.m_numVertices; ++i) {
        hkReal xyz[3];
        std::memcpy(xyz, base + std::ptrdiff_t(i) * vertices.m_striding, sizeof(xyz));
        copies[i].set(xyz[0], xyz[1], xyz[2], 0.0f);
    }
    return run(copies.begin(), copies.getSize());
}

int hkgpConvexHull::buildFromStridedVertices(const hkgpStridedVertices& vertices,
                                             const hkgpConvexHullBuildConfig& config) {
    return buildStrided(vertices, nullptr, config);
}

int hkgpConvexHull::buildPlanarFromStridedVertices(const hkgpStridedVertices& vertices, const hkVector4& plane,
                                                   const hkgpConvexHullBuildConfig& config) {
    return buildStrided(vertices, &plane, config);
}

int hkgpConvexHull::buildFromPlanes(const hkVector4* planes, int count, const hkgpConvexHullBuildConfig& config) {
    const hkReal tolerance = 1.1920929e-7f;
    hkArray<hkVector4> corners;
    HK_TIMER_BEGIN("VertexEnumeration");
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            for (int k = j + 1; k < count; ++k) {
                hkMatrix3 m;
                m.setCols(planes[i], planes[j], planes[k]);
                m.transpose();
                if (m.invert(tolerance) != HK_SUCCESS)
                    continue;
                hkVector4 p;
                hkVector4::setMulMatrix3(p, m, hkVector4(-planes[i](3), -planes[j](3), -planes[k](3), 0.0f));
                p(3) = 0.0f;
                bool inside = true;
                for (int l = 0; l < count && inside; ++l)
                    if (l != i && l != j && l != k &&
                        planes[l].dot3(p) + planes[l](3) > fromPlanesTolerance(planes[l], p, tolerance))
                        inside = false;
                if (inside)
                    corners.pushBack(p);
            }
        }
    }
    HK_TIMER_END();
    if (corners.getSize() < 4)
        return -1;
    return build(corners.begin(), corners.getSize(), config);
}

void hkgpConvexHull::buildIndex(hkReal minCosAngle, bool force) {
    if (!getImpl())
        return;
    if (force)
        m_impl->hasIndices = false;
    m_impl->config.minCosAngle = minCosAngle;
    m_impl->buildIndex();
}

bool hkgpConvexHull::checkIndex() const {
    if (m_impl->hasIndices)
        return true;
    hkgpConvexHullImpl::report(kHullNoIndexId, kHullNoIndexLine, "No index available (", &m_impl->uid);
    return false;
}

bool hkgpConvexHull::checkRange(int value, int end) const {
    if (value >= 0 && value < end)
        return true;
    hkgpConvexHullImpl::report(kHullArgumentId, kHullArgumentLine, "Argument out of range (", &m_impl->uid);
    return false;
}

int hkgpConvexHull::getVertexIndex(const Vertex* v) const {
    checkIndex();
    return v->index;
}

const hkgpConvexHull::Vertex* hkgpConvexHull::getVertex(const Triangle* t, int i) const {
    return checkRange(i, 3) ? t->vertices[i] : nullptr;
}

const hkgpConvexHull::Triangle* hkgpConvexHull::getNeighbour(const Triangle* t, int i) const {
    return checkRange(i, 3) ? hkgpConvexHullImpl::linkTriangle(t->links[i]) : nullptr;
}

int hkgpConvexHull::getTriangleIndex(const Triangle* t) const {
    checkIndex();
    return t->index;
}

int hkgpConvexHull::getPlaneIndex(const Triangle* t) const {
    checkIndex();
    return t->planeIndex;
}

int hkgpConvexHull::getNumPlanes() const {
    checkIndex();
    return m_impl->planes.getSize();
}

hkVector4 hkgpConvexHull::getPlane(int i) const {
    checkIndex();
    if (!checkRange(i, m_impl->planes.getSize()))
        return hkVector4(0.0f, 0.0f, 0.0f, 0.0f);
    return m_impl->planes[i];
}

void hkgpConvexHull::getVertices(PositionSource source, hkArray<hkVector4>& positions) const {
    if (!checkRange(int(source), 2))
        return;
    for (const Vertex* v = getFirstVertex(); v; v = v->next)
        positions.pushBack(source == STORED_POSITIONS ? v->position : m_impl->gridPosition(v));
}

void hkgpConvexHull::getPlanes(hkArray<hkVector4>& planes) const {
    const int n = getNumPlanes();
    for (int i = 0; i < n; ++i)
        planes.pushBack(m_impl->planes[i]);
}

bool hkgpConvexHull::isPointInside(const hkVector4& point, bool usePlanes, hkReal tolerance) const {
    if (usePlanes) {
        const int n = getNumPlanes();
        for (int i = 0; i < n; ++i) {
            const hkVector4& p = m_impl->planes[i];
            // Written so that a NaN distance counts as outside.
            if (!(p.dot3(point) + p(3) <= tolerance))
                return false;
        }
        return true;
    }
    // An empty hull has no grid box (its scale is zero, so every point would map onto it) and holds no point.
    if (m_impl->dimension < 0)
        return false;
    Vertex probe{};
    hkInt32* grid[3] = {&probe.gridX, &probe.gridY, &probe.gridZ};
    for (int axis = 0; axis < 3; ++axis) {
        const hkReal v = (point(axis) - m_impl->gridOffset(axis)) * m_impl->gridInvScale(axis);
        // Rounds beyond the grid box, or not a number at all. Points on the box round onto it, as in the build.
        if (!(v > -2048.5f && v < 2047.5f))
            return false;
        *grid[axis] = hkInt32(v >= 0.0f ? v + 0.5f : v - 0.5f);
    }
    for (const Triangle* t = getFirstTriangle(); t; t = t->next)
        if (hkgpConvexHullImpl::planeValue(t, &probe) > 0.0)
            return false;
    return true;
}
