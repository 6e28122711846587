/*
 * Resumes the closest-point search from the cached simplex and turns its result into a contact
 * normal, distance and position. The search works on the shapes' cores in A's space; the radii and
 * transformA are applied afterwards.
 */
#include "agents/Convex/Gsk/hkpGskClosestPoint.h"

#include "agents/Convex/Gsk/hkpGskSimplex.h"

int hkpGskGetClosestPoint(const hkpGskClosestPointsInput& input, hkpGskCache& cache, hkVector4& separatingNormal,
                          hkVector4& position) {
    hkpGskSimplex simplex;
    simplex.dimA = cache.dimA;
    simplex.dimB = cache.dimB;
    simplex.maxDimA = cache.maxDims & 0xF;
    simplex.maxDimB = cache.maxDims >> 4;
    simplex.stopOnPenetration = 0;
    simplex.cacheChanged = 0;
    simplex.previousDimB = cache.dimB;
    input.shapeA->convertVertexIdsToVertices(cache.vertexIds, cache.dimA, simplex.verticesA);
    input.shapeB->convertVertexIdsToVertices(cache.vertexIds + cache.dimA, cache.dimB, simplex.verticesB);

    hkVector4 normalAndDistance;
    simplex.findClosestFeatures(input.shapeA, input.shapeB, *input.aTb, normalAndDistance);
    // Stored ahead of the distance test, so a pair that turns out too far apart still resumes from
    // the new simplex.
    if (simplex.cacheChanged)
        simplex.storeInCache(cache);

    const hkReal coreDistance = normalAndDistance(3);
    const hkReal radiusB = input.shapeB->radius;
    const hkReal distance = coreDistance - input.shapeA->radius - radiusB;
    separatingNormal.setRotatedDir(input.transformA->getRotation(), normalAndDistance);
    separatingNormal(3) = distance;
    // Written this way a NaN distance also counts as too far.
    if (!(distance < input.collisionTolerance))
        return 1;

    // Every branch ends on B's surface. With core distance 0.5 and radiusB 0.1, a point on A's
    // core moves by -0.4 along the normal: 0.5 back to B's core, then 0.1 out.
    hkVector4 point;
    if (simplex.dimA == 1) {
        point = simplex.verticesA[0];
        point.addMul4(radiusB - coreDistance, normalAndDistance);
    } else if (simplex.dimB == 1) {
        point = simplex.verticesBInA[0];
        point.addMul4(radiusB, normalAndDistance);
    } else {
        point = simplex.edgeResult[0];
        point.addMul4(radiusB - coreDistance, normalAndDistance);
    }
    position.setTransformedPos(*input.transformA, point);
    return 0;
}
