/*
 * Finds one direction and length that moves convex A out of two convex children at once, and
 * writes a world contact for each. Each child that stays in play gets a block with its own solver
 * and polytope. Each pass picks the pair of faces, one per polytope, with the shortest joint
 * displacement and expands both by a new support point. When neither asks for another step, the
 * last choice gives the shared normal and depth, and each block its own witness point.
 */
#include "agents/Convex/Penetration/hkpPenetrationDepth.h"

#include "Collide/Agent/hkContactPoint.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Types/Geometry/Aabb/hkAabb.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace {
// One child's solver and polytope. They hold pointers, so the block is larger than a 32-bit build's 0x3000 bytes;
// its size comes from sizeof.
struct PenetrationPairBlock {
    hkpPenetrationDepthSolver solver;
    hkpPenetrationPolytope polytope;
    hkVector4 pointsA[4];
    hkVector4 pointsB[4];
    hkVector4 pointsM[4];
    hkpPenetrationStatus status;
    hkpPolytopeFace* chosen;
    // The chosen face as it was before its expansion, which may free it: the answer after a capacity stop.
    hkpPenetrationFaceCopy chosenCopy;
    bool fromCopy;
};

struct PenetrationPairChoice {
    hkVector4 direction; // unit, w: the shortest displacement's length
    hkpPolytopeFace* faces[2];
};

// The pair of faces, one per polytope, whose planes A leaves with the shortest common displacement.
bool penetrationPairChooseFaces(hkpPenetrationPolytope& first, hkpPenetrationPolytope& second,
                                PenetrationPairChoice& choice) {
    hkReal best = HK_AABB_EMPTY_BOUND;
    const hkReal epsilon = 1.1920929e-7f;
    bool found = false;
    for (int i = first.faceCount - 1; i >= 0; i--) {
        hkpPolytopeFace& f = first.faces[i];
        const hkReal h = f.distance;
        // A displacement clearing both planes is at least as long as either distance, so a larger
        // square cannot win. Deleted faces drop out too, as their squared distance overflows to
        // infinity.
        if (h * h > best)
            continue;
        for (int j = second.faceCount - 1; j >= 0; j--) {
            hkpPolytopeFace& g = second.faces[j];
            const hkReal k = g.distance;
            if (k * k > best)
                continue;
            const hkReal c = f.normal.dot3(g.normal);
            // Normals more than 120 degrees apart are not paired. This keeps the divisors below at
            // 0.5 or more and the averaged direction away from zero.
            if (c < -0.5f)
                continue;
            // Up to a common factor, l and u are the weights of the two normals in the shortest
            // displacement that reaches both planes. A weight at or below epsilon means that
            // leaving the other plane already clears this one.
            const hkReal l = h - c * k;
            const hkReal u = k - c * h;
            hkReal m, s, o;
            if (l > epsilon && u > epsilon) {
                // Dividing by the larger weight keeps the ratio within 0 to 1. With h = 0.03, k =
                // 0.04, c = 0: a = 0.75, b = 1, m = 0.75, s = 1, and o = 0.0009 + 0.0016 = 0.0025,
                // a length of 0.05.
                if (l > u) {
                    const hkReal v = u / l, w = 1.0f + c * v;
                    m = 1.0f / w;
                    s = v / w;
                    const hkReal x = v * h / w;
                    o = h * h + x * x * (1.0f - c * c);
                } else {
                    const hkReal a = l / u, b = 1.0f + c * a;
                    m = a / b;
                    s = 1.0f / b;
                    const hkReal x = k / b;
                    o = h * h + x * x * (1.0f - c * c);
                }
            } else if (l > epsilon && k > 0.0f) {
                // With h = 0.05, k = 0.02, c = 0.6, moving 0.05 along f's normal already gains
                // 0.03 along g's.
                m = 1.0f, s = 0.0f, o = h * h;
            } else if (l <= epsilon && h > epsilon) {
                m = 0.0f, s = 1.0f, o = k * k;
            } else {
                m = s = 0.5f;
                // Zero or less, so it beats a pair with a positive length; once best is negative,
                // the two square tests reject all later pairs, and w ends as 0.
                o = -c * c;
            }
            if (o < best) {
                best = o;
                found = true;
                choice.faces[0] = &f;
                choice.faces[1] = &g;
                choice.direction.setMul4(m, f.normal);
                choice.direction.addMul4(s, g.normal);
            }
        }
    }
    if (!found)
        return false;
    choice.direction(3) = 0.0f;
    choice.direction.normalize3();
    choice.direction(3) = std::sqrt(best > 0.0f ? best : 0.0f);
    return true;
}
} // namespace

int hkpCalcPenetrationDepthPair(const hkTransform& transformA, const hkpConvexShape* shapeA,
                                const hkpConvexShape* const* childShapes, int count, const hkTransform& aTb,
                                hkContactPoint* contactPoints) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    // The 16 spare bytes let the start be rounded up to a 16-byte boundary: an address ending in 8
    // moves up by 8. The unrounded frame is the one to deallocate.
    void* frame = memory.allocateStack(count * int(sizeof(PenetrationPairBlock)) + 16);
    // The stack area was full and the heap refused the frame too.
    if (!frame)
        return 1;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(frame) + 15) & ~uintptr_t(15);
    PenetrationPairBlock* blocks = reinterpret_cast<PenetrationPairBlock*>(aligned);

    int inPlay = 0;
    const hkpConvexShape* children[2];
    for (int i = 0; i < count && inPlay < 2; i++) {
        PenetrationPairBlock* block = new (&blocks[inPlay]) PenetrationPairBlock;
        hkpPenetrationDepthSolver& solver = block->solver;
        solver.aTb = aTb;
        solver.tolerance.setAll(1e-4f);
        solver.toleranceSquared = 1e-8f;
        solver.shapeA = shapeA;
        solver.shapeB = childShapes[i];
        solver.retryCounter = 0;
        solver.pointsA = block->pointsA;
        solver.pointsB = block->pointsB;
        solver.pointsM = block->pointsM;
        solver.pointCount = 0;
        hkpPenetrationResult touching;
        hkpPenetrationStatus status;
        // A child that finishes by itself (touching or failed) is dropped and its block reused.
        if (solver.buildStartSimplex(touching, status))
            continue;
        hkpPenetrationSupport start[4];
        for (int k = 0; k < 4; k++) {
            start[k].a = block->pointsA[k];
            start[k].b = block->pointsB[k];
            start[k].M = block->pointsM[k];
        }
        block->polytope.init(start);
        block->status = PENETRATION_OK;
        block->chosen = nullptr;
        block->fromCopy = false;
        // Survivors are packed, so block p need not belong to childShapes[p]: if the first of
        // three children is dropped, block 0 holds childShapes[1].
        children[inPlay] = childShapes[i];
        inPlay++;
    }
    if (inPlay < 2) {
        memory.deallocateStack(frame);
        return 1;
    }

    PenetrationPairChoice choice;
    // Each expansion uses up a vertex slot, so MAX_VERTICES bounds the passes. A block that has
    // converged is still tested again while the other grows, since the best pair may change.
    for (;;) {
        if (!penetrationPairChooseFaces(blocks[0].polytope, blocks[1].polytope, choice)) {
            memory.deallocateStack(frame);
            return 1;
        }
        bool again = false;
        for (int p = 0; p < 2; p++) {
            PenetrationPairBlock& block = blocks[p];
            block.chosen = choice.faces[p];
            // After a capacity stop the older copy remains the answer. A block with merely a full
            // vertex array uses its newly chosen face, which stays intact because it is not
            // expanded.
            if (block.status == PENETRATION_LIMIT || block.polytope.vertexCount >= hkpPenetrationPolytope::MAX_VERTICES)
                continue;
            block.chosenCopy.normal = block.chosen->normal;
            block.chosenCopy.distance = block.chosen->distance;
            for (int i = 0; i < 3; i++)
                block.chosenCopy.vertices[i] = *block.chosen->edges[i].vertex;
            block.fromCopy = false;
            hkpPolytopeVertex& w = block.polytope.vertices[block.polytope.vertexCount++];
            block.solver.getMinkowskiSupport(block.chosen->normal, w);
            w.link = nullptr;
            hkpPenetrationStatus status;
            if (!block.solver.expand(block.polytope, block.chosen, status)) {
                again = true;
            } else if (status == PENETRATION_FAILED) {
                memory.deallocateStack(frame);
                return 1;
            } else {
                block.status = status;
                block.fromCopy = status == PENETRATION_LIMIT;
            }
        }
        if (!again)
            break;
    }

    const hkReal depth = choice.direction(3);
    hkVector4 normal;
    // The choice points out of A - B, so A itself has to move the opposite way.
    normal.setNeg4(choice.direction);
    hkVector4 worldNormal;
    worldNormal.setRotatedDir(transformA.getRotation(), normal);
    for (int p = 0; p < 2; p++) {
        hkpPenetrationResult result;
        if (blocks[p].fromCopy)
            blocks[p].solver.computeResult(blocks[p].chosenCopy, result);
        else
            blocks[p].solver.computeResult(blocks[p].polytope, blocks[p].chosen, result);
        contactPoints[p].position.setTransformedPos(transformA, result.pointOnA);
        contactPoints[p].separatingNormal = worldNormal;
        // Both contacts carry the shared depth, not their own face's distance. The polytopes cover
        // the cores, so the radii are added: depth 0.05 with radii 0.01 and 0.02 gives -0.08.
        contactPoints[p].separatingNormal(3) = -depth - shapeA->radius - children[p]->radius;
    }
    memory.deallocateStack(frame);
    return 0;
}
