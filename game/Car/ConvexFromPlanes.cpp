#include "game/Car/ConvexFromPlanes.h"

#include <algorithm>
#include <cmath>

namespace Game {
namespace {

float hullPlaneDistance(const HullPlane& plane, const Vector3& p) {
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

bool hullPointOutside(const HullPlane& plane, const Vector3& p) {
    return hullPlaneDistance(plane, p) >= -ConvexFromPlanes::clipTolerance;
}

Vector3 hullUnitOrZero(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length != 0.0f ? Vector3(v.x / length, v.y / length, v.z / length) : v;
}

// The plane scaled to a unit normal, so that planes of any normal length compare.
HullPlane hullUnitPlane(const HullPlane& plane) {
    const float length = std::sqrt(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
    if (length == 0.0f)
        return plane;
    return HullPlane(plane.x / length, plane.y / length, plane.z / length, plane.w / length);
}

bool hullPlanesRepeat(const HullPlane& a, const HullPlane& b) {
    const HullPlane u = hullUnitPlane(a), v = hullUnitPlane(b);
    const float dx = u.x - v.x, dy = u.y - v.y, dz = u.z - v.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= ConvexFromPlanes::sameNormalTolerance &&
           std::fabs(u.w - v.w) <= ConvexFromPlanes::clipTolerance;
}

} // namespace

Vector3 ConvexFromPlanes::footPoint(const HullPlane& plane) {
    const float scale = -plane.w / (plane.x * plane.x + plane.y * plane.y + plane.z * plane.z);
    return Vector3(plane.x * scale, plane.y * scale, plane.z * scale);
}

bool ConvexFromPlanes::validatePlanes(const PlaneList& planes) {
    if (planes.size() <= 3)
        return false;
    for (const HullPlane& plane : planes) {
        if (!std::isfinite(plane.w) || !std::isfinite(plane.x) || !std::isfinite(plane.y) || !std::isfinite(plane.z))
            return false;
        if (plane.x == 0.0f && plane.y == 0.0f && plane.z == 0.0f)
            return false;
    }
    return true;
}

void ConvexFromPlanes::removeRepeatedPlanes(PlaneList& planes) {
    PlaneList kept;
    kept.reserve(planes.size());
    for (const HullPlane& plane : planes)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const HullPlane& earlier) { return hullPlanesRepeat(earlier, plane); }))
            kept.push_back(plane);
    planes = std::move(kept);
}

bool ConvexFromPlanes::isClosed(const PieceFaces& faces, const PlaneList& planes) {
    // A face cut only by other planes lies inside its start square; one that kept a point of the square's rim
    // was bounded there by the square alone. The rim is judged on the face's own square, not by distance from
    // the origin, so a large closed piece is not taken for an open one.
    const float rim = quadHalfSize - 1.0f;
    for (std::size_t k = 0; k < faces.polygons.size(); ++k) {
        const HullPlane& plane = planes[static_cast<std::size_t>(faces.planeIndices[k])];
        const Vector3 foot = footPoint(plane);
        const HullPolygon square = makePlaneQuad(foot, plane);
        // The square's corners are foot + s (+-a +-b): its own axes, scaled by s.
        const Vector3 a(square[0].x - square[3].x, square[0].y - square[3].y, square[0].z - square[3].z);
        const Vector3 b(square[1].x - square[0].x, square[1].y - square[0].y, square[1].z - square[0].z);
        const float scale = 0.5f / quadHalfSize;
        for (const Vector3& p : faces.polygons[k]) {
            const Vector3 d(p.x - foot.x, p.y - foot.y, p.z - foot.z);
            const float alongA = (d.x * a.x + d.y * a.y + d.z * a.z) * scale;
            const float alongB = (d.x * b.x + d.y * b.y + d.z * b.z) * scale;
            if (!(std::fabs(alongA) < rim && std::fabs(alongB) < rim))
                return false;
        }
    }
    return true;
}

void ConvexFromPlanes::removeUnusedPlanes(PlaneList& planes) {
    removeRepeatedPlanes(planes);
    const PieceFaces faces = buildFaces(planes);
    if (faces.polygons.empty() || !isClosed(faces, planes)) {
        planes.clear();
        return;
    }
    // The face indices ascend, so one pass keeps the survivors in order.
    PlaneList used;
    used.reserve(faces.planeIndices.size());
    for (int index : faces.planeIndices)
        used.push_back(planes[static_cast<std::size_t>(index)]);
    planes = std::move(used);
}

PieceFaces ConvexFromPlanes::buildFaces(const PlaneList& planes) {
    PieceFaces faces;
    for (std::size_t i = 0; i < planes.size(); ++i) {
        HullPolygon polygon = makePlaneQuad(footPoint(planes[i]), planes[i]);
        // A normal with three equal components has no square on it: its corners all sit on the foot point, and
        // four copies of one point would pass as a face wherever the point lies inside the other planes.
        if (polygon[0].x == polygon[1].x && polygon[0].y == polygon[1].y && polygon[0].z == polygon[1].z)
            continue;
        for (std::size_t j = 0; j < planes.size(); ++j)
            if (j != i)
                clipPolygonByPlane(polygon, planes[j]);
        if (isValidPolygon(polygon)) {
            faces.polygons.push_back(std::move(polygon));
            faces.planeIndices.push_back(static_cast<std::int32_t>(i));
        }
    }
    return faces;
}

HullPolygon ConvexFromPlanes::makePlaneQuad(const Vector3& q, const HullPlane& n) {
    const Vector3 u(n.y * n.y - n.z * n.x, n.z * n.z - n.x * n.y, n.x * n.x - n.y * n.z);
    const Vector3 w(u.y * n.z - u.z * n.y, u.z * n.x - u.x * n.z, u.x * n.y - u.y * n.x);
    const Vector3 a = hullUnitOrZero(u), b = hullUnitOrZero(w);
    const float s = quadHalfSize;
    const auto corner = [&](float su, float sw) {
        return Vector3(q.x + s * (su * a.x + sw * b.x), q.y + s * (su * a.y + sw * b.y),
                       q.z + s * (su * a.z + sw * b.z));
    };
    return {corner(1.0f, -1.0f), corner(1.0f, 1.0f), corner(-1.0f, 1.0f), corner(-1.0f, -1.0f)};
}

void ConvexFromPlanes::clipPolygonByPlane(HullPolygon& polygon, const HullPlane& plane) {
    if (polygon.empty())
        return;
    if (polygon.size() == 1) {
        if (hullPointOutside(plane, polygon[0]))
            polygon.clear();
        return;
    }
    // Every vertex outside lies on an edge with an outside end, so all of them go; each edge that crosses the
    // plane leaves its crossing point in the vertex's place.
    HullPolygon kept;
    kept.reserve(polygon.size() + 2);
    const std::size_t count = polygon.size();
    for (std::size_t k = 0; k < count; ++k) {
        const Vector3& p = polygon[k];
        const Vector3& next = polygon[(k + 1) % count];
        const bool pOutside = hullPointOutside(plane, p);
        if (!pOutside)
            kept.push_back(p);
        if (pOutside == hullPointOutside(plane, next))
            continue;
        const Vector3 e = hullUnitOrZero(Vector3(next.x - p.x, next.y - p.y, next.z - p.z));
        const float along = e.x * plane.x + e.y * plane.y + e.z * plane.z;
        if (std::fabs(along) > 1e-11f) {
            const float t = -hullPlaneDistance(plane, p) / along;
            kept.emplace_back(p.x + e.x * t, p.y + e.y * t, p.z + e.z * t);
        }
    }
    polygon = std::move(kept);
}

bool ConvexFromPlanes::isValidPolygon(const HullPolygon& polygon) {
    if (polygon.size() <= 2)
        return false;
    for (const Vector3& p : polygon)
        if (!p.isFinite())
            return false;
    return true;
}

} // namespace Game
