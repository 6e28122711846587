#include "agents/Convex/Gsk/hkpGskTriangleFace.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Shape/Convex/Triangle/hkpTriangleShape.h"
#include "agents/Convex/hkConvexVectorOps.h"

#include <cmath>

namespace {
constexpr int FACE_DIRECTIONS = 8;
// A corner on a shared edge or diagonal belongs to both triangles: within this of an edge (m) it counts as over.
constexpr hkReal FACE_EDGE_SLACK = 1e-3f;

const hkpConvexShape* faceShape(const hkpCdBody& body) {
    return static_cast<const hkpConvexShape*>(body.shape);
}

// A's core point furthest along the world direction, its id in w.
hkVector4 faceSupport(const hkpCdBody& bodyA, const hkVector4& direction) {
    hkVector4 local;
    local.setRotatedByTranspose(bodyA.getTransform().getRotation(), direction);
    hkVector4 vertex;
    faceShape(bodyA)->getSupportingVertex(local, vertex);
    hkVector4 world;
    world.setTransformedPos(bodyA.getTransform(), vertex);
    world(3) = vertex(3);
    return world;
}

bool faceOverTriangle(const hkpGskTriangleFace& face, const hkVector4& p) {
    for (int i = 0; i < 3; i++) {
        const hkVector4& a = face.vertices[i];
        const hkVector4 edge = hkConvexSub(face.vertices[(i + 1) % 3], a);
        const hkVector4 third = hkConvexSub(face.vertices[(i + 2) % 3], a);
        const hkVector4 inward = hkConvexCross(face.normal, edge);
        // The inward side of each edge is the side its opposite vertex is on, whichever way the triangle winds.
        const hkReal sign = inward.dot3(third) < 0.0f ? -1.0f : 1.0f;
        const hkReal length = std::sqrt(edge.lengthSquared3());
        if (!(sign * inward.dot3(hkConvexSub(p, a)) >= -FACE_EDGE_SLACK * length))
            return false;
    }
    return true;
}
} // namespace

bool hkpGskTriangleFaceFind(const hkpCdBody& bodyA, const hkpCdBody& bodyB, hkReal allowedPenetration,
                            hkpGskTriangleFace& face) {
    if (bodyB.shape->getType() != HK_SHAPE_TRIANGLE)
        return false;
    // A round body touches the triangle at one point, and its radius keeps the direction of that point clear.
    const hkpShapeType typeA = bodyA.shape->getType();
    if (typeA == HK_SHAPE_SPHERE || typeA == HK_SHAPE_CAPSULE)
        return false;
    const auto* triangle = static_cast<const hkpTriangleShape*>(bodyB.shape);
    if (triangle->isExtruded)
        return false;
    for (int i = 0; i < 3; i++) {
        face.vertices[i].setTransformedPos(bodyB.getTransform(), triangle->vertices[i]);
        face.vertices[i](3) = 0.0f;
    }
    hkVector4 n = hkConvexCross(hkConvexSub(face.vertices[1], face.vertices[0]),
                                hkConvexSub(face.vertices[2], face.vertices[0]));
    n(3) = 0.0f;
    const hkReal area = n.lengthSquared3();
    if (!(area > 0.0f))
        return false;
    n.mul4(1.0f / std::sqrt(area));
    // A thin triangle has two faces: the one A's centre is over.
    hkVector4 centre;
    faceShape(bodyA)->getCentre(centre);
    hkVector4 centreWorld;
    centreWorld.setTransformedPos(bodyA.getTransform(), centre);
    if (n.dot3(hkConvexSub(centreWorld, face.vertices[0])) < 0.0f)
        n.setNeg4(n);
    face.normal = n;
    hkVector4 down;
    down.setNeg4(n);
    const hkVector4 lowest = faceSupport(bodyA, down);
    face.distance = n.dot3(hkConvexSub(lowest, face.vertices[0])) - faceShape(bodyA)->radius - triangle->radius;
    return face.distance >= -allowedPenetration;
}

void hkpGskTriangleFaceContact(const hkpGskTriangleFace& face, const hkVector4& pA, hkReal radiusA, hkReal radiusB,
                               hkVector4& position, hkVector4& normal) {
    const hkReal height = face.normal.dot3(hkConvexSub(pA, face.vertices[0]));
    position = pA;
    position.addMul4(radiusB - height, face.normal);
    position(3) = 0.0f;
    normal = face.normal;
    normal(3) = height - radiusA - radiusB;
}

int hkpGskTriangleFaceVertices(const hkpCdBody& bodyA, const hkpCdBody& bodyB, const hkpGskTriangleFace& face,
                               hkReal maxDistance, hkpGskTriangleFaceVertex* out) {
    const hkReal radii = faceShape(bodyA)->radius + faceShape(bodyB)->radius;
    // Two axes across the face.
    const hkVector4& n = face.normal;
    hkVector4 u = hkConvexSub(face.vertices[1], face.vertices[0]);
    u.normalize3();
    const hkVector4 v = hkConvexCross(n, u);
    int count = 0;
    for (int d = 0; d < FACE_DIRECTIONS; d++) {
        // Tilted 45 degrees from straight down: a face lying on the plane gives its corner on that side.
        const hkReal angle = hkReal(d) * (2.0f * 3.14159265f / hkReal(FACE_DIRECTIONS));
        hkVector4 direction;
        direction.setNeg4(n);
        direction.addMul4(std::cos(angle), u);
        direction.addMul4(std::sin(angle), v);
        direction(3) = 0.0f;
        const hkVector4 vertex = faceSupport(bodyA, direction);
        const hkUint16 id = hkpGetVertexId(vertex);
        bool seen = false;
        for (int k = 0; k < count && !seen; k++)
            seen = out[k].id == id;
        if (seen)
            continue;
        const hkReal distance = n.dot3(hkConvexSub(vertex, face.vertices[0])) - radii;
        if (!(distance < maxDistance) || !faceOverTriangle(face, vertex))
            continue;
        out[count].point = vertex;
        out[count].point(3) = 0.0f;
        out[count].distance = distance;
        out[count].id = id;
        count++;
    }
    return count;
}
