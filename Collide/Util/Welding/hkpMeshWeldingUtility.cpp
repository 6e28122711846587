#include "Collide/Util/Welding/hkpMeshWeldingUtility.h"
#include "Collide/Shape/Compound/Collection/ExtendedMeshShape/hkpExtendedMeshShape.h"
#include "Collide/Shape/Compound/Tree/hkpBvTreeShape.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "Collide/Util/Welding/hkpWeldingSectorTable.h"
#include "Common/Base/Container/Array/hkQuickSort.h"
#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr int WINDING_WARNING_ID = static_cast<int>(0xABBA751Eu);
// The place the winding warning reports as its own.
constexpr int WINDING_WARNING_LINE = 544;
// An angle this close to a sector boundary belongs to the sector that starts there.
constexpr hkReal SECTOR_BOUNDARY_TOLERANCE = 0.00001f;
// Half the side of the box that finds the triangles around a vertex.
constexpr hkReal NEIGHBOUR_SEARCH_MARGIN = 0.0001f;
constexpr hkReal RAY_TRIANGLE_MIN_DETERMINANT = 0.0001f;

// v with w = 0, scaled to unit length; the zero vector stays zero.
hkVector4 unit3(const hkVector4& v) {
    hkVector4 u(hkVector4::maskW(v.m_quad));
    u.normalize3();
    return u;
}

// The unit direction from a to b, w = 0.
hkVector4 unitDirection(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(b, a);
    return unit3(d);
}

// The unit cross product a x b, w = 0.
hkVector4 unitCross(const hkVector4& a, const hkVector4& b) {
    hkVector4 c;
    c.setCross(a, b);
    return unit3(c);
}

hkVector4 triangleNormal(const hkVector4& p, const hkVector4& q, const hkVector4& r) {
    hkVector4 qp, rq;
    qp.setSub4(q, p);
    rq.setSub4(r, q);
    return unitCross(qp, rq);
}

bool samePoint(const hkVector4& a, const hkVector4& b) {
    hkVector4 d;
    d.setSub4(a, b);
    return d.lengthSquared3() == 0.0f;
}

// The triangle of key from the tree's container, its vertices copied out; false when the key names no triangle.
bool getTriangle(const hkpBvTreeShape* bvTreeShape, hkpShapeKey key, hkVector4* vertices) {
    const hkpShapeContainer* container = bvTreeShape ? bvTreeShape->getContainer() : nullptr;
    if (!container)
        return false;
    hkpShapeBuffer buffer;
    const hkpShape* shape = container->getChildShape(key, buffer);
    if (!shape || shape->getType() != HK_SHAPE_TRIANGLE)
        return false;
    const auto* triangle = static_cast<const hkpTriangleShape*>(shape);
    for (int k = 0; k < 3; k++)
        vertices[k] = triangle->vertices[k];
    return true;
}

void reportWinding(hkpShapeKey key, hkpShapeKey neighbour) {
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream text(buffer, sizeof(buffer));
    text << "Inconsistant triangle winding between at least triangle " << key << " and triangle " << neighbour
         << ". One sided welding will not work.";
    hkErrorMessage(hkError::MESSAGE_WARNING, WINDING_WARNING_ID, buffer, __FILE__, WINDING_WARNING_LINE);
}
} // namespace

int hkpMeshWeldingUtility::getAngleSector(hkReal angle) {
    for (int i = 0; i < HK_NUM_WELDING_SECTORS; i++) {
        const hkReal boundary = hkpGetWeldingSectorAngle(i);
        const bool onBoundary = std::fabs(boundary - angle) < SECTOR_BOUNDARY_TOLERANCE;
        if (boundary > angle || onBoundary)
            return angle <= 0.0f || onBoundary ? i : i - 1;
    }
    return HK_NUM_WELDING_SECTORS;
}

hkReal hkpMeshWeldingUtility::calcEdgeAngle(const hkVector4& v0, const hkVector4& v1, const hkVector4& a,
                                            const hkVector4& b) {
    const hkVector4 n1 = triangleNormal(v0, v1, a);
    const hkVector4 n2 = triangleNormal(v1, v0, b);
    hkVector4 side;
    side.setCross(unitDirection(v0, v1), n1);
    return hkAtan2Approx(n2.dot3(side), n1.dot3(n2));
}

hkBool hkpMeshWeldingUtility::isDegenerateTriangle(const hkVector4& v0, const hkVector4& v1, const hkVector4& v2,
                                                   hkReal tolerance) {
    // The cross products are taken over the edges divided by the longest one, so that the test asks for the
    // triangle's shape, not its size: a centimetre face of a mesh in metres is as sound as a metre face.
    hkVector4 d01, d02, d12;
    d01.setSub4(v0, v1);
    d02.setSub4(v0, v2);
    d12.setSub4(v1, v2);
    const hkReal l01 = d01.lengthSquared3(), l02 = d02.lengthSquared3(), l12 = d12.lengthSquared3();
    const hkReal longestSquared = std::max({l01, l02, l12});
    // Coincident vertices, or a vertex that is not a number.
    if (!(longestSquared > 0.0f) || std::isnan(l01 + l02 + l12))
        return true;
    const hkReal invLongest = 1.0f / std::sqrt(longestSquared);
    hkVector4 e01, e02, e12, e10, cross;
    e01.setMul4(invLongest, d01);
    e02.setMul4(invLongest, d02);
    cross.setCross(e01, e02);
    if (cross.lengthSquared3() < tolerance)
        return true;
    e12.setMul4(invLongest, d12);
    e10.setNeg4(e01);
    cross.setCross(e12, e10);
    if (cross.lengthSquared3() < tolerance)
        return true;
    hkVector4 d21;
    d21.setSub4(v2, v1);
    const hkReal dot = d01.dot3(d21);
    return d01.lengthSquared3() * d21.lengthSquared3() - dot * dot == 0.0f;
}

hkResult hkpMeshWeldingUtility::calcEdgeWelding(const hkpBvTreeShape* bvTreeShape, const hkVector4* triangle,
                                                hkpShapeKey key, int edge, hkBool checkWinding, hkUint16& weldingInfo) {
    const hkpShapeContainer* container = bvTreeShape ? bvTreeShape->getContainer() : nullptr;
    if (!container)
        return HK_FAILURE;
    const hkVector4& start = triangle[edge];
    const hkVector4& end = triangle[(edge + 1) % 3];
    hkVector4 margin(NEIGHBOUR_SEARCH_MARGIN, NEIGHBOUR_SEARCH_MARGIN, NEIGHBOUR_SEARCH_MARGIN, 0.0f);
    hkAabb box;
    box.min.setSub4(start, margin);
    box.max.setAdd4(start, margin);
    hkArray<hkpShapeKey> keys;
    bvTreeShape->collectKeysInAabb(box, keys);

    bool windingViolated = false;
    hkpShapeBuffer buffer;
    // From the last found to the first, so that with several neighbours the first found wins.
    for (int i = keys.getSize() - 1; i >= 0; i--) {
        const hkpShapeKey neighbourKey = keys[i];
        if (neighbourKey == key)
            continue;
        const hkpShape* shape = container->getChildShape(neighbourKey, buffer);
        if (!shape || shape->getType() != HK_SHAPE_TRIANGLE)
            continue;
        const hkVector4* neighbour = static_cast<const hkpTriangleShape*>(shape)->vertices;
        int startIndex = -1, endIndex = -1;
        for (int j = 0; j < 3; j++) {
            if (samePoint(neighbour[j], start))
                startIndex = j;
            else if (samePoint(neighbour[j], end))
                endIndex = j;
        }
        if (startIndex < 0 || endIndex < 0)
            continue;
        const int farIndex = 3 - startIndex - endIndex;
        // Only the far vertex may differ: a neighbour with a third shared vertex is no neighbour across the edge.
        if (samePoint(neighbour[farIndex], start) || samePoint(neighbour[farIndex], end))
            continue;
        if (checkWinding && (endIndex + 1) % 3 != startIndex) {
            if (!windingViolated)
                reportWinding(key, neighbourKey);
            windingViolated = true;
        }
        const hkReal angle = calcEdgeAngle(start, end, triangle[(edge + 2) % 3], neighbour[farIndex]);
        setEdgeSector(weldingInfo, edge, getAngleSector(angle));
    }
    return windingViolated ? HK_FAILURE : HK_SUCCESS;
}

hkResult hkpMeshWeldingUtility::calcWeldingInfoForTriangle(hkpShapeKey key, const hkpBvTreeShape* bvTreeShape,
                                                           hkBool checkWinding, hkUint16& weldingInfoOut) {
    hkVector4 triangle[3];
    if (!getTriangle(bvTreeShape, key, triangle) ||
        isDegenerateTriangle(triangle[0], triangle[1], triangle[2], DEGENERATE_TOLERANCE)) {
        weldingInfoOut = 0;
        return HK_FAILURE;
    }
    hkUint16 word = 0;
    hkResult result = HK_SUCCESS;
    for (int edge = 0; edge < 3; edge++) {
        if (calcEdgeWelding(bvTreeShape, triangle, key, edge, checkWinding, word) != HK_SUCCESS)
            result = HK_FAILURE;
    }
    weldingInfoOut = word;
    return result;
}

hkBool hkpMeshWeldingUtility::checkTriangleWelding(hkpShapeKey key, const hkpBvTreeShape* bvTreeShape) {
    hkVector4 triangle[3];
    if (!getTriangle(bvTreeShape, key, triangle))
        return false;
    // The answer carries what the winding warning would say.
    hkError* error = hkError::isInstanceCreated() ? &hkError::getInstance() : nullptr;
    const bool warningWasEnabled = error && error->isEnabled(WINDING_WARNING_ID);
    if (warningWasEnabled)
        error->setEnabled(WINDING_WARNING_ID, false);
    bool consistent = true;
    hkUint16 discarded = 0;
    for (int edge = 0; edge < 3; edge++) {
        if (calcEdgeWelding(bvTreeShape, triangle, key, edge, true, discarded) != HK_SUCCESS)
            consistent = false;
    }
    if (warningWasEnabled)
        error->setEnabled(WINDING_WARNING_ID, true);
    return consistent;
}

hkpMeshWeldingUtility::RayTriangleHit hkpMeshWeldingUtility::rayTriangle(const hkVector4& origin,
                                                                         const hkVector4& direction,
                                                                         const hkVector4& v0, const hkVector4& v1,
                                                                         const hkVector4& v2, hkBool oneSided) {
    const RayTriangleHit miss = {false, 0.0f, 0.0f, 0.0f};
    hkVector4 e1, e2, p;
    e1.setSub4(v1, v0);
    e2.setSub4(v2, v0);
    p.setCross(direction, e2);
    const hkReal det = e1.dot3(p);
    if (oneSided ? det < RAY_TRIANGLE_MIN_DETERMINANT : std::fabs(det) < RAY_TRIANGLE_MIN_DETERMINANT)
        return miss;
    // The bounds below hold for a positive determinant; a two-sided ray through the back face mirrors them.
    const hkReal sign = det < 0.0f ? -1.0f : 1.0f;
    hkVector4 s;
    s.setSub4(origin, v0);
    const hkReal u = s.dot3(p);
    if (sign * u < 0.0f || sign * u > sign * det)
        return miss;
    hkVector4 q;
    q.setCross(s, e1);
    const hkReal v = direction.dot3(q);
    if (sign * v < 0.0f || sign * (u + v) > sign * det)
        return miss;
    return {true, e2.dot3(q) / det, u / det, v / det};
}

namespace {
// Points this close per coordinate are the same vertex when welding against other shapes.
constexpr hkReal SHARED_VERTEX_TOLERANCE = 0.001f;
// A triangle counts as lying along the edge when the edge direction leaves its plane by less than this cosine,
// and as covering it within this distance (m) of its plane and edges.
constexpr hkReal ALONG_EDGE_COSINE = 0.05f;
constexpr hkReal COVER_DISTANCE = 0.05f;
// Covering triangles whose angles differ by less than this (radians) count as one surface.
constexpr hkReal SAME_ANGLE_TOLERANCE = 0.001f;
// The share of the edge a surface must cover to decide its angle.
constexpr hkReal MIN_COVERAGE = 0.6f;

// The part [t0, t1] of an edge that a triangle covers, and the angle the triangle makes with the edge's triangle.
struct EdgeCover {
    hkReal t0;
    hkReal t1;
    hkReal angle;
};

bool nearPoint(const hkVector4& a, const hkVector4& b) {
    return std::fabs(a(0) - b(0)) <= SHARED_VERTEX_TOLERANCE && std::fabs(a(1) - b(1)) <= SHARED_VERTEX_TOLERANCE &&
           std::fabs(a(2) - b(2)) <= SHARED_VERTEX_TOLERANCE;
}

bool containsPoint(const hkVector4* triangle, const hkVector4& p) {
    return nearPoint(triangle[0], p) || nearPoint(triangle[1], p) || nearPoint(triangle[2], p);
}

// Clips the segment s -> t, as parameters [t0, t1], to the side of the plane (normal, offset) where
// normal . x <= offset; false when the segment lies wholly outside.
bool clipToPlane(const hkVector4& normal, hkReal offset, const hkVector4& s, const hkVector4& t, hkReal& t0,
                 hkReal& t1) {
    const hkReal ds = normal.dot3(s) - offset;
    const hkReal dt = normal.dot3(t) - offset;
    if (ds > 0.0f && dt > 0.0f)
        return false;
    if (ds > 0.0f)
        t0 = std::max(t0, ds / (ds - dt));
    else if (dt > 0.0f)
        t1 = std::min(t1, ds / (ds - dt));
    return t0 <= t1;
}

// The part of s -> t within COVER_DISTANCE of the triangle: its own plane, the opposite one and the three planes
// through its edges, each moved out.
bool clipToTriangle(const hkVector4* v, const hkVector4& normal, const hkVector4& s, const hkVector4& t, hkReal& t0,
                    hkReal& t1) {
    t0 = 0.0f;
    t1 = 1.0f;
    hkVector4 back;
    back.setNeg4(normal);
    if (!clipToPlane(normal, normal.dot3(v[0]) + COVER_DISTANCE, s, t, t0, t1) ||
        !clipToPlane(back, back.dot3(v[0]) + COVER_DISTANCE, s, t, t0, t1))
        return false;
    for (int i = 0; i < 3; i++) {
        hkVector4 edge;
        edge.setSub4(v[(i + 1) % 3], v[i]);
        const hkVector4 outward = unitCross(edge, normal);
        if (!clipToPlane(outward, outward.dot3(v[i]) + COVER_DISTANCE, s, t, t0, t1))
            return false;
    }
    return true;
}

// The angle of the surface that covers most of the edge: the smallest angle among the surfaces covering at
// least MIN_COVERAGE of it, or 0 when none does; the default angle when nothing lies along the edge.
hkReal edgeAngleFromCovers(hkArray<EdgeCover>& covers, hkReal defaultAngle) {
    if (covers.isEmpty())
        return defaultAngle;
    hkQuickSortInPlace(covers.begin(), 0, covers.getSize() - 1,
                       [](const EdgeCover& a, const EdgeCover& b) { return a.angle < b.angle; });
    hkReal angle = std::numbers::pi_v<hkReal>;
    bool covered = false;
    for (int i = 0; i < covers.getSize();) {
        hkReal coverage = covers[i].t1 - covers[i].t0;
        int j = i + 1;
        for (; j < covers.getSize() && covers[j].angle - covers[j - 1].angle < SAME_ANGLE_TOLERANCE; j++)
            coverage += covers[j].t1 - covers[j].t0;
        if (std::clamp(coverage, 0.0f, 1.0f) >= MIN_COVERAGE) {
            angle = std::min(angle, covers[i].angle);
            covered = true;
        }
        i = j;
    }
    return covered ? angle : 0.0f;
}

// Adds the covers of the triangles of one shape along the edge s -> t of triangle (with third vertex c and
// normal n), all in that shape's space.
void collectEdgeCovers(const hkpBvTreeShape& shape, const hkVector4* triangle, int edge, const hkVector4& n,
                       hkArray<hkpShapeKey>& keys, hkArray<EdgeCover>& covers) {
    const hkpShapeContainer* container = shape.getContainer();
    if (!container)
        return;
    const hkVector4& s = triangle[edge];
    const hkVector4& t = triangle[(edge + 1) % 3];
    const hkVector4& c = triangle[(edge + 2) % 3];
    const hkVector4 d = unitDirection(s, t);
    const hkVector4 side = unitCross(d, n);

    const hkVector4 bound(HK_AABB_EMPTY_BOUND, HK_AABB_EMPTY_BOUND, HK_AABB_EMPTY_BOUND, HK_AABB_EMPTY_BOUND);
    hkVector4 negativeBound;
    negativeBound.setNeg4(bound);
    hkAabb box;
    box.min.m_quad = _mm_max_ps(_mm_min_ps(s.m_quad, t.m_quad), negativeBound.m_quad);
    box.max.m_quad = _mm_min_ps(_mm_max_ps(s.m_quad, t.m_quad), bound.m_quad);
    keys.clear();
    shape.collectKeysInAabb(box, keys);

    hkpShapeBuffer buffer;
    for (const hkpShapeKey key : keys) {
        const hkpShape* child = container->getChildShape(key, buffer);
        if (!child || child->getType() != HK_SHAPE_TRIANGLE)
            continue;
        const hkVector4* v = static_cast<const hkpTriangleShape*>(child)->vertices;
        const bool isItself =
            nearPoint(v[0], triangle[0]) && nearPoint(v[1], triangle[1]) && nearPoint(v[2], triangle[2]);
        // Triangles across the other two edges of the triangle say nothing about this one.
        const bool sharesOtherEdge =
            (containsPoint(v, t) && containsPoint(v, c)) || (containsPoint(v, c) && containsPoint(v, s));
        if (isItself || sharesOtherEdge)
            continue;
        const hkVector4 normal = triangleNormal(v[0], v[1], v[2]);
        if (!(std::fabs(d.dot3(normal)) < ALONG_EDGE_COSINE))
            continue;
        EdgeCover cover;
        if (!clipToTriangle(v, normal, s, t, cover.t0, cover.t1))
            continue;
        cover.angle = hkAtan2Approx(side.dot3(normal), n.dot3(normal));
        covers.pushBack(cover);
    }
}
} // namespace

hkResult hkpMeshWeldingUtility::calcWeldingInfoAgainstShapes(const hkTransform& meshTransform,
                                                             hkpExtendedMeshShape* mesh,
                                                             const hkArray<WeldingShapeInfo>& shapes,
                                                             hkBool openEdgesFlat) {
    const int numTriangles = mesh->assignTriangleOffsets();
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* words = static_cast<hkUint16*>(memory.allocateStack(numTriangles * static_cast<int>(sizeof(hkUint16))));
    if (!words)
        return HK_FAILURE;
    std::fill(words, words + numTriangles, hkUint16(0));
    const hkReal defaultAngle = openEdgesFlat ? 0.0f : std::numbers::pi_v<hkReal>;
    hkArray<hkpShapeKey> keys;
    hkArray<EdgeCover> covers;
    hkpShapeBuffer buffer;
    for (hkpShapeKey key = mesh->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = mesh->getNextKey(key)) {
        // Words belong to the triangles of triangle subparts only.
        if (hkpExtendedMeshShape::getSubpartType(key) != hkpExtendedMeshShape::SUBPART_TRIANGLES)
            continue;
        const hkpShape* child = mesh->getChildShape(key, buffer);
        const hkVector4* vertices = static_cast<const hkpTriangleShape*>(child)->vertices;
        const hkVector4 normal = triangleNormal(vertices[0], vertices[1], vertices[2]);
        hkUint16 word = 0;
        for (int edge = 0; edge < 3; edge++) {
            covers.clear();
            for (const WeldingShapeInfo& info : shapes) {
                if (!info.shape)
                    continue;
                hkTransform meshToShape;
                meshToShape.setMulInverseMul(info.transform, meshTransform);
                hkVector4 placed[3];
                for (int k = 0; k < 3; k++)
                    placed[k].setTransformedPos(meshToShape, vertices[k]);
                hkVector4 placedNormal;
                placedNormal.setRotatedDir(meshToShape.getRotation(), normal);
                collectEdgeCovers(*info.shape, placed, edge, placedNormal, keys, covers);
            }
            setEdgeSector(word, edge, getAngleSector(edgeAngleFromCovers(covers, defaultAngle)));
        }
        const hkpExtendedMeshShape::TrianglesSubpart& part = mesh->triangleSubparts[mesh->getSubpartIndex(key)];
        words[part.triangleOffset + mesh->getElementIndex(key)] = word;
    }
    hkArray<hkUint16>& weldingInfo = mesh->weldingInfo;
    if (weldingInfo.getCapacity() < numTriangles)
        weldingInfo.reserveExactly(numTriangles);
    if (weldingInfo.setSize(numTriangles) == HK_SUCCESS)
        std::copy(words, words + numTriangles, weldingInfo.begin());
    memory.deallocateStack(words);
    return HK_SUCCESS;
}
