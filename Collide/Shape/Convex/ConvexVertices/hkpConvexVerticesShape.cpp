/*
 * Builds and queries a convex core kept in two forms that must describe the same solid: transposed
 * vertex blocks for support searches, and face planes for ray casts. New vertices go through
 * setVertices, which fills the blocks, the count and the local box together; planes are supplied
 * separately, and neither form is derived from the other. A connectivity, when present, fixes the
 * order of the planes. Moving or scaling the shape unpacks the vertices, changes them, sends them
 * back through setVertices and then adjusts the planes.
 */
#include "Collide/Shape/Convex/ConvexVertices/hkpConvexVerticesShape.h"
#include "Collide/Shape/Query/hkpRayHit.h"
#include "Collide/Shape/Query/hkpShapeRayInput.h"
#include "Collide/Util/hkpAabbUtil.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"

#include <bit>

namespace {
constexpr int CONVEX_VERTICES_SIZE_ON_SPU = 96;
constexpr int NO_VERTICES_ID = 0x3E1C4F01;

// The copy is finished before it is swapped in, so the source may be the array behind out itself.
// A count of zero or less, or a failed reservation, leaves out empty; the old planes are not kept.
void copyPlanes(const hkVector4* planes, int numPlanes, hkArray<hkVector4>& out) {
    hkArray<hkVector4> copy;
    if (numPlanes > 0 && copy.reserveExactly(numPlanes) == HK_SUCCESS) {
        for (int i = 0; i < numPlanes; i++)
            copy.pushBack(planes[i]);
    }
    out.swap(copy);
}

// The caller's blocks, or none when there are no vertices to hold.
int usableBlocks(const hkpConvexVerticesShape::FourVectors* blocks, int numVertices) {
    // Rounds up to whole blocks: five vertices give (5 + 3) / 4 = 2.
    return blocks && numVertices > 0 ? (numVertices + 3) / 4 : 0;
}
} // namespace

hkpConvexVerticesShape::hkpConvexVerticesShape(const StridedVertices& vertices, const hkArray<hkVector4>& planes,
                                               hkReal convexRadius)
    : hkpConvexShape(HK_SHAPE_CONVEX_VERTICES, convexRadius), numVertices(0), connectivity(nullptr) {
    copyPlanes(planes.begin(), planes.getSize(), planeEquations);
    setVertices(vertices.vertices, vertices.striding, vertices.numVertices);
}

hkpConvexVerticesShape::hkpConvexVerticesShape(FourVectors* transposedVertexBlocks, int vertexCount, hkVector4* planes,
                                               int numPlanes, const hkAabb& vertexBox, hkReal convexRadius)
    : hkpConvexShape(HK_SHAPE_CONVEX_VERTICES, convexRadius),
      transposedVertices(transposedVertexBlocks, usableBlocks(transposedVertexBlocks, vertexCount),
                         usableBlocks(transposedVertexBlocks, vertexCount)),
      numVertices(vertexCount), planeEquations(planes, planes ? numPlanes : 0, planes ? numPlanes : 0),
      connectivity(nullptr) {
    // A null pointer or a count below one ends here; setVertices then also resets numVertices,
    // which the initialiser took from the argument.
    if (transposedVertices.isEmpty()) {
        setVertices(nullptr, 0, 0);
        return;
    }
    // The box is taken as given. It must bound the vertices without the convex radius, since
    // getAabb adds that itself.
    setBoxOfVertices(vertexBox);
}

hkpConvexVerticesShape::hkpConvexVerticesShape(hkFinishLoadedObjectFlag flag)
    : hkpConvexShape(flag), transposedVertices(flag), planeEquations(flag) {
    if (flag.m_finishing)
        type = HK_SHAPE_CONVEX_VERTICES;
}

hkpConvexVerticesShape::~hkpConvexVerticesShape() {
    if (connectivity)
        connectivity->removeReference();
}

// A box from 1 to 5 on one axis gives half extent (5 - 1) / 2 = 2 and centre (5 + 1) / 2 = 3.
void hkpConvexVerticesShape::setBoxOfVertices(const hkAabb& box) {
    aabbHalfExtents.setSub4(box.max, box.min);
    aabbHalfExtents.mul4(0.5f);
    aabbCentre.setAdd4(box.max, box.min);
    aabbCentre.mul4(0.5f);
}

// Planes and connectivity are left alone, so a caller who changes the form of the solid has to
// update them too. The source must not lie in the shape's own blocks: they are rewritten while it
// is read, and the box is computed from it afterwards.
void hkpConvexVerticesShape::setVertices(const hkReal* vertices, int striding, int count) {
    if (count < 1 || !vertices) {
        // Every query reads block 0, so a shape without vertices keeps one block: a point at the origin.
        HK_ERROR(NO_VERTICES_ID, "A convex vertices shape needs at least one vertex; it is left as a point at its "
                                 "origin.");
        numVertices = 0;
        if (transposedVertices.setSize(1) == HK_SUCCESS)
            transposedVertices[0] = {hkVector4::getZero(), hkVector4::getZero(), hkVector4::getZero()};
        hkAabb origin(hkVector4::getZero(), hkVector4::getZero());
        setBoxOfVertices(origin);
        return;
    }
    const int numBlocks = (count + 3) / 4;
    if (transposedVertices.setSize(numBlocks) != HK_SUCCESS)
        return;
    numVertices = count;
    const char* bytes = reinterpret_cast<const char*>(vertices);
    for (int i = 0; i < numBlocks * 4; i++) {
        // With six vertices, lanes 6 and 7 take source 5. Padding is thus a real point of the
        // solid and cannot win a support search with a false position.
        const int source = i < count ? i : count - 1;
        // The stride counts bytes, hence the char pointer; the product is widened so that a large
        // index does not overflow an int.
        const hkReal* xyz = reinterpret_cast<const hkReal*>(bytes + static_cast<long long>(source) * striding);
        FourVectors& block = transposedVertices[i >> 2];
        block.x(i & 3) = xyz[0];
        block.y(i & 3) = xyz[1];
        block.z(i & 3) = xyz[2];
    }
    hkAabb box;
    hkpCalcPointsAabb(vertices, count, striding, box);
    setBoxOfVertices(box);
}

// Reads back the layout setVertices writes: i = 6 is block 1, lane 2. The index is not checked
// against numVertices, and ids from the support search rely on reaching the padding lanes.
hkVector4 hkpConvexVerticesShape::getVertex(int i) const {
    const FourVectors& block = transposedVertices[i >> 2];
    return hkVector4(block.x(i & 3), block.y(i & 3), block.z(i & 3), 0.0f);
}

void hkpConvexVerticesShape::getVertices(hkArray<hkVector4>& vertices) const {
    if (vertices.setSize(numVertices) != HK_SUCCESS)
        return;
    for (int i = 0; i < numVertices; i++)
        vertices[i] = getVertex(i);
}

void hkpConvexVerticesShape::setPlaneEquations(const hkArray<hkVector4>& planes) {
    copyPlanes(planes.begin(), planes.getSize(), planeEquations);
    if (connectivity)
        alignPlanesWithFaces();
}

void hkpConvexVerticesShape::setConnectivity(const hkpConvexFaceConnectivity* faceConnectivity, hkBool align) {
    // The new reference is taken before the old one is dropped; otherwise setting the same
    // connectivity again could destroy it in between.
    if (faceConnectivity)
        faceConnectivity->addReference();
    if (connectivity)
        connectivity->removeReference();
    connectivity = faceConnectivity;
    if (align && connectivity)
        alignPlanesWithFaces();
}

// Greedy matching: each face in turn takes, from the planes not yet claimed, the one whose normal
// is closest to its own. The face normal comes from the first three vertices, which must run
// counter-clockwise seen from outside to agree with the outward plane normals.
void hkpConvexVerticesShape::alignPlanesWithFaces() {
    if (!connectivity)
        return;
    hkArray<hkVector4> remaining;
    remaining.swap(planeEquations);
    // The swap has emptied planeEquations, so on failure the old planes must be handed back or the
    // shape would lose them.
    if (planeEquations.reserveExactly(remaining.getSize()) != HK_SUCCESS) {
        planeEquations.swap(remaining);
        return;
    }
    const hkArray<hkUint16>& indices = connectivity->vertexIndices;
    const hkArray<hkUint8>& faceSizes = connectivity->numVerticesPerFace;
    int first = 0;
    for (int f = 0; f < faceSizes.getSize() && !remaining.isEmpty(); f++) {
        const int k = faceSizes[f];
        if (k == 0)
            continue;
        // A face whose first three indices cannot be read, or that names a missing vertex, counts as having no
        // area: it neither reads out of bounds nor claims a plane.
        hkVector4 normal = hkVector4::getZero();
        if (first + 3 <= indices.getSize() && indices[first] < numVertices && indices[first + 1] < numVertices &&
            indices[first + 2] < numVertices) {
            const hkVector4 v0 = getVertex(indices[first]);
            hkVector4 e1;
            e1.setSub4(getVertex(indices[first + 1]), v0);
            hkVector4 e2;
            e2.setSub4(getVertex(indices[first + 2]), v0);
            normal.setCross(e1, e2);
        }
        // Advances by the full face size even for a face without area, so that the next face
        // starts at its own indices.
        first += k;
        if (normal.lengthSquared3() == 0.0f) {
            // A placeholder keeps later planes in step with their faces. It is only a copy: the
            // plane stays in remaining, where a later face can still claim it.
            planeEquations.pushBack(remaining[0]);
            continue;
        }
        normal.normalize3();
        int best = 0;
        for (int i = 1; i < remaining.getSize(); i++) {
            if (remaining[i].dot3(normal) > remaining[best].dot3(normal))
                best = i;
        }
        planeEquations.pushBack(remaining[best]);
        remaining.removeAt(best);
    }
    // Unclaimed planes still bound the solid; without them castRay could report hits outside it.
    for (const hkVector4& plane : remaining)
        planeEquations.pushBack(plane);
}

void hkpConvexVerticesShape::applyTransform(const hkTransform& transform) {
    if (numVertices > 0) {
        hkArray<hkVector4> vertices;
        // Works on a flat copy because setVertices overwrites the blocks. Going through it also
        // recomputes the local box, which a rotation changes in size as well as place.
        getVertices(vertices);
        for (hkVector4& v : vertices)
            v.setTransformedPos(transform, v);
        setVertices(reinterpret_cast<const hkReal*>(vertices.begin()), sizeof(hkVector4), vertices.getSize());
    }

    // With p' = R p + t, the offset w becomes w - (R n) . t, which equals w + n . (R^T (-t)). The
    // shift is computed once and dotted with each unrotated normal. A face at x = 1 (w = -1) moved
    // by 2 along x gets -1 - 2 = -3, so it lies at x = 3.
    hkVector4 negatedTranslation;
    negatedTranslation.setNeg4(transform.getTranslation());
    hkVector4 localShift;
    localShift.m_quad = hkMatrix3Columns::mulTransposed(transform.getRotation(), negatedTranslation.m_quad);
    for (hkVector4& plane : planeEquations) {
        const hkReal offset = plane(3) + plane.dot3(localShift);
        plane.setRotatedDir(transform.getRotation(), plane);
        plane(3) = offset;
    }
}

// A face at x = 1 has offset -1; scaled by 2 it gets -2 and lies at x = 2. The normals are kept,
// which is right only for a positive scale.
void hkpConvexVerticesShape::applyUniformScale(hkReal scale) {
    if (numVertices > 0) {
        hkArray<hkVector4> vertices;
        getVertices(vertices);
        for (hkVector4& v : vertices)
            v.mul4(scale);
        setVertices(reinterpret_cast<const hkReal*>(vertices.begin()), sizeof(hkVector4), vertices.getSize());
    }
    // The planes bound the vertices themselves, so their offsets scale with them; the radius is not scaled.
    for (hkVector4& plane : planeEquations)
        plane(3) *= scale;
}

int hkpConvexVerticesShape::calcSizeOnSpu(const CalcSizeOnSpuInput&, int) const {
    return CONVEX_VERTICES_SIZE_ON_SPU;
}

// The local box covers the core only, so the convex radius is added to the tolerance here.
void hkpConvexVerticesShape::getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const {
    hkpTransformAabb(localToWorld, aabbHalfExtents, aabbCentre, tolerance + radius, out);
}

// The cast sits in a function of its own so that its early returns still reach the end of the
// timer.
hkBool hkpConvexVerticesShape::castRay(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    HK_TIMER_BEGIN("rcConvexVert");
    const hkBool result = castRayThroughPlanes(input, hit);
    HK_TIMER_END();
    return result;
}

// Clips the ray against each half-space: tEnter is the latest entry, tExit the earliest exit, and
// the ray misses once they cross. tExit starts at the incoming hitFraction, so the caller must set
// it, and a face beyond that fraction is rejected. A miss leaves hit untouched.
hkBool hkpConvexVerticesShape::castRayThroughPlanes(const hkpShapeRayInput& input, hkpRayHit& hit) const {
    if (planeEquations.isEmpty() || !input.isFinite())
        return false;
    hkReal tEnter = -1.0f;
    hkReal tExit = hit.hitFraction;
    int bestPlane = -1;
    for (int i = planeEquations.getSize() - 1; i >= 0; i--) {
        const hkVector4& plane = planeEquations[i];
        const hkReal dFrom = plane.dot3(input.from) + plane(3);
        const hkReal dTo = plane.dot3(input.to) + plane(3);
        if (dFrom >= 0.0f) {
            // Both ends outside this plane.
            if (dTo >= 0.0f)
                return false;
            // A ray from 3 outside to 1 inside enters at 3 / (3 + 1) = 0.75. The ends lie on
            // different sides, so the divisor is above zero.
            const hkReal u = dFrom / (dFrom - dTo);
            // With the loop running downwards, >= lets the lowest plane index win when several
            // planes are entered at the same fraction.
            if (u >= tEnter) {
                tEnter = u;
                bestPlane = i;
            }
        } else if (dTo >= 0.0f) {
            const hkReal u = dFrom / (dFrom - dTo);
            if (u <= tExit)
                tExit = u;
        }
        if (tExit < tEnter)
            return false;
    }
    // Still -1: the ray starts inside.
    if (tEnter < 0.0f)
        return false;
    hit.normal = planeEquations[bestPlane];
    hit.hitFraction = tEnter;
    hit.setShapeKey(HK_INVALID_SHAPE_KEY);
    return true;
}

// The buffer needs room for numVertices entries; padding lanes are left out.
const hkVector4* hkpConvexVerticesShape::getCollisionSpheres(hkVector4* sphereBuffer) const {
    for (int i = 0; i < numVertices; i++) {
        sphereBuffer[i] = getVertex(i);
        sphereBuffer[i](3) = radius;
    }
    return sphereBuffer;
}

void hkpConvexVerticesShape::getFirstVertex(hkVector4& vertex) const {
    vertex = getVertex(0);
}

void hkpConvexVerticesShape::getSupportingVertex(const hkVector4& direction, hkVector4& supportingVertex) const {
    const __m128 dx = hkVector4::lane<0>(direction.m_quad);
    const __m128 dy = hkVector4::lane<1>(direction.m_quad);
    const __m128 dz = hkVector4::lane<2>(direction.m_quad);
    hkReal best = -HK_AABB_EMPTY_BOUND;
    int bestIndex = 0;
    const FourVectors* blocks = transposedVertices.begin();
    const int numBlocks = transposedVertices.getSize();
    for (int b = 0; b < numBlocks; b++) {
        const __m128 dots =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(blocks[b].x.m_quad, dx), _mm_mul_ps(blocks[b].y.m_quad, dy)),
                       _mm_mul_ps(blocks[b].z.m_quad, dz));
        // A comparison with NaN is false, so a NaN lane cannot by itself make a block win. If no
        // block wins, the answer is vertex 0.
        if (!_mm_movemask_ps(_mm_cmpgt_ps(dots, _mm_set1_ps(best))))
            continue;
        // The block improves on the best: its largest dot product wins, the higher lane on a tie.
        const hkVector4 d(dots);
        int lane = 0;
        if (!_mm_movemask_ps(_mm_cmpunord_ps(dots, dots))) {
            // Swapping neighbours, then halves, spreads the maximum to all four lanes, and the
            // equality mask marks each lane that reaches it. Dots 2, 5, 5, 1 give mask 0110 = 6
            // with 29 leading zeros, so lane 31 - 29 = 2.
            __m128 largest = _mm_max_ps(dots, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(2, 3, 0, 1)));
            largest = _mm_max_ps(largest, _mm_shuffle_ps(largest, largest, _MM_SHUFFLE(1, 0, 3, 2)));
            lane = 31 - std::countl_zero(unsigned(_mm_movemask_ps(_mm_cmpeq_ps(dots, largest))));
        } else {
            // The scalar search steps off a NaN lane at once and does not move onto one from a
            // number. At least one lane beat best, so it ends on a number.
            for (int l = 1; l < 4; l++) {
                if (d(l) >= d(lane) || d(lane) != d(lane))
                    lane = l;
            }
        }
        best = d(lane);
        bestIndex = 4 * b + lane;
    }
    supportingVertex = getVertex(bestIndex);
    hkpSetVertexId(supportingVertex, bestIndex);
}

// Ids must fit the present blocks; they are not checked. With five vertices the support search
// names the fifth as 7, and lane 7 holds the same point as lane 4.
void hkpConvexVerticesShape::convertVertexIdsToVertices(const hkpVertexId* ids, int numIds, hkVector4* vertices) const {
    for (int i = 0; i < numIds; i++) {
        vertices[i] = getVertex(ids[i]);
        hkpSetVertexId(vertices[i], ids[i]);
    }
}
