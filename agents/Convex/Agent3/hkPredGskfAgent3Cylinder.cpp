/*
 * Collides pairs in which one or both shapes are cylinders, swapping a cylinder for a capsule
 * while the contact lies on its round side. Each step first measures the real shapes, then decides
 * per side whether the capsule stays in use, and drops the stored points when that choice changes.
 * The time of impact check and the normal handed back use the real shapes, while the manifold is
 * built or refreshed with the substitutes. The entry's cache therefore keeps cylinder vertex ids,
 * and a mapped copy serves the capsules. Substitutes live on the stack and must outlast the input
 * that points to them.
 */
#include "agents/Convex/Agent3/hkPredGskfAgent3.h"

#include "Collide/Agent/Collidable/hkpCdBody.h"
#include "Collide/Agent/hkpCollisionInput.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Shape/Convex/Capsule/hkpCapsuleShape.h"
#include "Collide/Shape/Convex/Cylinder/hkpCylinderShape.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"
#include "agents/Convex/Agent/hkpGskAgentUtil.h"
#include "agents/Convex/Gsk/hkpGskManifold.h"
#include "agents/Convex/Gsk/hkpGskTimeOfImpact.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {
// The substitute capsule is this much (m) fatter than the rounded cylinder, so it reaches past the rims.
constexpr hkReal CYLINDER_CAPSULE_EXTRA_RADIUS = 0.002f;
// |axis . normal| below which the contact lies on the round side, and above which it may have left it.
constexpr hkReal CYLINDER_SIDE_ENTER = 0.05f;
constexpr hkReal CYLINDER_SIDE_LEAVE = 0.1f;
// A substitute further (m) than this from the other shape says nothing about the side: use the capsule.
constexpr hkReal CYLINDER_CAPSULE_FAR = 0.01f;

// A capsule standing in for a cylinder, and the body that carries it, for the length of one call. The capsule lives
// in the object itself, so nothing is allocated.
class CylinderCapsuleSubstitute {
public:
    // The capsule is built in m_storage while m_body is being initialised, which works because
    // m_storage is declared first. The body uses the cylinder's motion, so the capsule's vertices,
    // taken from the cylinder's own axis, need no transform. The cylinder body must outlive this
    // object.
    CylinderCapsuleSubstitute(const hkpCdBody& cylinderBody)
        : m_body(new (m_storage) hkpCapsuleShape(cylinderVertex(cylinderBody, 0), cylinderVertex(cylinderBody, 1),
                                                 capsuleRadius(cylinderBody)),
                 cylinderBody.motion, &cylinderBody, HK_INVALID_SHAPE_KEY) {}
    // The capsule came from placement new, so its destructor has to be called by hand.
    ~CylinderCapsuleSubstitute() { capsule()->~hkpCapsuleShape(); }
    // m_body points into this object's own storage; a copy would still point at the capsule of the
    // original.
    CylinderCapsuleSubstitute(const CylinderCapsuleSubstitute&) = delete;
    CylinderCapsuleSubstitute& operator=(const CylinderCapsuleSubstitute&) = delete;

    const hkpCdBody* body() const { return &m_body; }

private:
    static const hkpCylinderShape& cylinder(const hkpCdBody& body) {
        return *static_cast<const hkpCylinderShape*>(body.shape);
    }
    static hkVector4 cylinderVertex(const hkpCdBody& body, int i) { return cylinder(body).getVertex(i); }
    // A cylinder of radius 0.5 with a rounding of 0.05 gets a capsule of radius 0.552.
    static hkReal capsuleRadius(const hkpCdBody& body) {
        return cylinder(body).getCylinderRadius() + cylinder(body).radius + CYLINDER_CAPSULE_EXTRA_RADIUS;
    }
    // The storage is declared as bytes, so std::launder is needed to reach the capsule object that
    // now lives there.
    hkpCapsuleShape* capsule() { return std::launder(reinterpret_cast<hkpCapsuleShape*>(m_storage)); }

    alignas(hkpCapsuleShape) unsigned char m_storage[sizeof(hkpCapsuleShape)];
    hkpCdBody m_body;
};

// The bodies of a call with the chosen cylinders replaced; a side not replaced keeps its own body.
class CylinderSubstitutes {
public:
    // A bit may be set only for a side that really is a cylinder, since the substitute casts the
    // shape without a test.
    CylinderSubstitutes(const hkpAgent3Input& input, hkUint8 replaceMask) {
        if (replaceMask & hkPredGskfAgent3::CYLINDER_A_REPLACED)
            m_a = new (m_storageA) CylinderCapsuleSubstitute(*input.bodyA);
        if (replaceMask & hkPredGskfAgent3::CYLINDER_B_REPLACED)
            m_b = new (m_storageB) CylinderCapsuleSubstitute(*input.bodyB);
    }
    // The pointers double as the record of which storage holds a live object; the other one stays
    // raw bytes.
    ~CylinderSubstitutes() {
        if (m_a)
            m_a->~CylinderCapsuleSubstitute();
        if (m_b)
            m_b->~CylinderCapsuleSubstitute();
    }
    CylinderSubstitutes(const CylinderSubstitutes&) = delete;
    CylinderSubstitutes& operator=(const CylinderSubstitutes&) = delete;

    // Returns a copy of the input with only the bodies exchanged, whichever of the two input types
    // it is. The relative transform still holds because a substitute shares its cylinder's motion.
    // The copy must not outlive this object.
    template <class Input> Input apply(const Input& input) const {
        Input replaced = input;
        if (m_a)
            replaced.bodyA = m_a->body();
        if (m_b)
            replaced.bodyB = m_b->body();
        return replaced;
    }

private:
    alignas(CylinderCapsuleSubstitute) unsigned char m_storageA[sizeof(CylinderCapsuleSubstitute)];
    alignas(CylinderCapsuleSubstitute) unsigned char m_storageB[sizeof(CylinderCapsuleSubstitute)];
    CylinderCapsuleSubstitute* m_a = nullptr;
    CylinderCapsuleSubstitute* m_b = nullptr;
};

// The replaced bits of every cylinder side: (0x1 -> 0x4, 0x2 -> 0x8).
hkUint8 cylinderAllReplaced(hkUint8 flags) {
    // Other bits are masked off before the shift, so 0x05 gives 0x04.
    return hkUint8((flags & (hkPredGskfAgent3::CYLINDER_A | hkPredGskfAgent3::CYLINDER_B)) << 2);
}

// Maps one side's ids in the cache onto the capsule's: a rim-A id (bit 7) to the capsule's A (0), others to its
// B (16); two or more vertices become the capsule's segment.
void cylinderMapIdsToCapsule(hkpGskCache& cache, int side) {
    // B's ids begin where A's end. If A was mapped first, dimA is already the reduced count and
    // the ids have moved to match.
    const int first = side == 0 ? 0 : cache.dimA;
    hkUint8& dim = side == 0 ? cache.dimA : cache.dimB;
    if (dim == 1) {
        // For example, 0x83 becomes 0 and 0x03 becomes 16.
        cache.vertexIds[first] =
            (cache.vertexIds[first] & 0x80) ? hkpCapsuleShape::VERTEX_ID_A : hkpCapsuleShape::VERTEX_ID_B;
        return;
    }
    if (dim < 2)
        return;
    const int dropped = dim - 2;
    cache.vertexIds[first] = hkpCapsuleShape::VERTEX_ID_B;
    cache.vertexIds[first + 1] = hkpCapsuleShape::VERTEX_ID_A;
    dim = 2;
    // B's ids follow A's: close the gap A's dropped vertices left.
    if (side == 0 && dropped > 0) {
        // With three ids for A and one for B, {a0, a1, a2, b0} becomes {16, 0, b0}: one id was
        // dropped, so b0 moves from slot 3 to slot 2. The second condition keeps the read inside
        // the four slots.
        for (int i = 0; i < cache.dimB && 2 + dropped + i < 4; i++)
            cache.vertexIds[2 + i] = cache.vertexIds[2 + dropped + i];
    }
}

hkReal cylinderAxisAlongNormal(const hkpCdBody& body, const hkVector4& normal) {
    const hkpCylinderShape& cylinder = *static_cast<const hkpCylinderShape*>(body.shape);
    hkVector4 axis;
    axis.setSub4(cylinder.getVertex(1), cylinder.getVertex(0));
    axis(3) = 0.0f;
    axis.normalize3();
    hkVector4 worldAxis;
    worldAxis.setRotatedDir(body.getTransform().getRotation(), axis);
    // The absolute value makes the order of the rims and the sign of the normal irrelevant. The
    // result is 0 for a normal straight out of the round side and 1 for one along the axis; 30
    // degrees off the axis gives about 0.87.
    return std::fabs(worldAxis.dot3(normal));
}
} // namespace

hkpAgentData* hkPredGskfAgent3::createCylinderAgent(const hkpAgent3Input& input, hkpAgentEntry* entry,
                                                    hkpAgentData* data) {
    hkpAgentData* end = create(input, entry, data);
    hkpGskCache& cache = getCache(data);
    // create has just set up the cache, so this must follow it. The low four bits are cleared for
    // the cylinder flags and the upper ones are kept; two cylinders end up with 0x0F.
    cache.flags &= 0xF0;
    if (input.bodyA->shape->getType() == HK_SHAPE_CYLINDER)
        cache.flags |= CYLINDER_A | CYLINDER_A_REPLACED;
    if (input.bodyB->shape->getType() == HK_SHAPE_CYLINDER)
        cache.flags |= CYLINDER_B | CYLINDER_B_REPLACED;
    return end;
}

hkReal hkPredGskfAgent3::calcCylinderCapsuleDistance(const hkpAgent3Input& input, hkpAgentEntry* entry,
                                                     hkpAgentData* data) {
    // Takes every cylinder side as replaced, whatever the replaced bits say now, so that the
    // answer does not depend on the current state.
    const CylinderSubstitutes substitutes(input, cylinderAllReplaced(getCache(data).flags));
    const hkpAgent3Input replaced = substitutes.apply(input);
    // A cache of its own: the entry's belongs to the real shapes.
    alignas(16) hkpGskCache fresh[2];
    fresh[0].init(static_cast<const hkpConvexShape*>(replaced.bodyA->shape),
                  static_cast<const hkpConvexShape*>(replaced.bodyB->shape), replaced.aTb);
    hkVector4 normal;
    // sepNormal reads and writes only the cache part of the data it is given, so a bare cache is
    // enough here. Passing the entry's data instead would leave capsule ids in a cache that names
    // cylinder vertices.
    sepNormal(replaced, entry, reinterpret_cast<hkpAgentData*>(fresh), normal);
    return normal(3);
}

hkpAgentData* hkPredGskfAgent3::processCylinder(const hkpAgent3ProcessInput& input, hkpAgentEntry* entry,
                                                hkpAgentData* data, hkVector4* separatingNormalInOut,
                                                hkpProcessCollisionOutput& output) {
    HK_TIMER_BEGIN("PredGskf3");
    const hkpProcessCollisionInput& processInput = *input.input;
    const hkpCollisionQualityRecord& quality = *processInput.collisionQualityInfo;
    hkpGskCache& cache = getCache(data);
    hkpGskManifold& manifold = getManifold(data);

    hkVector4 S;
    // Measures the real shapes every step and brings the entry's cache up to date, before that
    // cache is copied and mapped below.
    sepNormal(input, entry, data, S);

    const hkpCdBody* bodies[2] = {input.bodyA, input.bodyB};
    for (int side = 0; side < 2; side++) {
        const hkUint8 isCylinder = side == 0 ? CYLINDER_A : CYLINDER_B;
        const hkUint8 replacedBit = side == 0 ? CYLINDER_A_REPLACED : CYLINDER_B_REPLACED;
        if (!(cache.flags & isCylinder))
            continue;
        const hkReal c = cylinderAxisAlongNormal(*bodies[side], S);
        bool changed = false;
        if (cache.flags & replacedBit) {
            // Leaving the capsule takes both a tilted normal and an overlap of the capsule pair.
            // The angle is tested first, so the extra distance search runs only when it can
            // matter.
            if (c > CYLINDER_SIDE_LEAVE && calcCylinderCapsuleDistance(input, entry, data) < 0.0f) {
                cache.flags &= hkUint8(~replacedBit);
                changed = true;
            }
        } else if (c < CYLINDER_SIDE_ENTER || calcCylinderCapsuleDistance(input, entry, data) > CYLINDER_CAPSULE_FAR) {
            // Either reason is enough to go back. With c = 0.2 and a capsule distance of 0.005
            // nothing switches in either direction: the distance is not below 0, nor above 0.01.
            cache.flags |= replacedBit;
            changed = true;
        }
        // The stored points name the vertices of the shape they came from.
        if (changed) {
            // Both sides share one manifold, so a switch on one side empties it for the pair.
            hkpGskManifoldRemoveAllPoints(manifold, input.contactMgr, *output.constraintOwner);
            entry->numContactPoints = 0;
        }
    }

    // Built after the loop so that it follows the flags just decided.
    const CylinderSubstitutes substitutes(input, cache.flags & (CYLINDER_A_REPLACED | CYLINDER_B_REPLACED));
    const hkpAgent3ProcessInput replaced = substitutes.apply(input);
    hkVector4 unpredicted(0.0f, 0.0f, 0.0f, -HK_AABB_EMPTY_BOUND);
    hkVector4& separatingNormal = separatingNormalInOut ? *separatingNormalInOut : unpredicted;
    const hkReal predicted = input.predictedDistance;
    const hkReal d = separatingNormal(3);
    // Measured on the real shapes: the fatter capsule would report a smaller distance and keep
    // points too long.
    const bool near = S(3) < processInput.tolerance;

    bool fullUpdate = true;
    if (quality.continuousEnabled) {
        const hkReal p = hkpGskAgentAllowedPenetration(*input.bodyA, *input.bodyB);
        const hkReal trigger = std::min(quality.limits[0] * p, d + quality.limits[1] * p);
        if (predicted < trigger) {
            const hkReal target = std::min(quality.limits[4] * p, d + quality.limits[5] * p);
            // Gets the original input and the unmapped cache, so the time of impact is that of the
            // cylinder and not of the capsule.
            hkpGskCheckTimeOfImpact(input, p, trigger, target, cache, separatingNormal, output);
        } else {
            fullUpdate = false;
        }
    } else {
        fullUpdate = false;
    }
    if (!fullUpdate && !(predicted > quality.distances[3] && !(cache.flags & HK_GSK_MANIFOLD_FLAG_FULL_UPDATE)))
        fullUpdate = true;

    if (!near) {
        // Beyond the tolerance the pair keeps no points, even if a full update was due.
        hkpGskManifoldRemoveAllPoints(manifold, input.contactMgr, *output.constraintOwner);
    } else if (fullUpdate) {
        // The ids must match the shapes handed over, hence a copy to map; the entry's cache keeps
        // the cylinder ids for the next sepNormal. The flags argument below still comes from the
        // entry's cache.
        hkpGskCache mapped = cache;
        if (cache.flags & CYLINDER_A_REPLACED)
            cylinderMapIdsToCapsule(mapped, 0);
        if (cache.flags & CYLINDER_B_REPLACED)
            cylinderMapIdsToCapsule(mapped, 1);
        // A scratch copy, so that whatever the manifold update does to its normal leaves S intact.
        hkVector4 ignored = S;
        hkpGskManifoldProcess(replaced, entry, data, cache.flags, mapped, manifold, ignored, output);
    } else if (manifold.numContactPoints) {
        hkVector4 refreshNormal = S;
        refreshNormal(3) = predicted;
        hkpGskAgentRefreshManifold(*replaced.bodyA, *replaced.bodyB, processInput, refreshNormal, manifold, output,
                                   input.contactMgr);
        if (manifold.numContactPoints && output.potentialContacts)
            output.potentialContacts->addRepresentativeContact(output.firstFreeContactPoint -
                                                               manifold.numContactPoints);
    }
    // Replaces anything the time of impact check left in the normal. Its w is the measured
    // distance and becomes d in the next step.
    separatingNormal = S;
    entry->numContactPoints = manifold.numContactPoints;
    HK_TIMER_END();
    return reinterpret_cast<hkpAgentData*>(reinterpret_cast<char*>(data) + manifold.getStreamAgentDataSize());
}

void hkPredGskfAgent3::registerForCylinders(hkpCollisionDispatcher* dispatcher) {
    hkpAgent3Funcs funcs;
    funcs.createFunc = createCylinderAgent;
    funcs.destroyFunc = destroy;
    funcs.cleanupFunc = cleanup;
    funcs.removePointFunc = removePoint;
    funcs.commitPotentialFunc = commitPotential;
    funcs.createZombieFunc = createZombie;
    funcs.sepNormalFunc = sepNormal;
    funcs.processFunc = processCylinder;
    funcs.isPredictive = 1;
    funcs.noSymmetricTwin = 1;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_CYLINDER, HK_SHAPE_CONVEX);
    // Set only between the two calls: the second registration reuses the entry made by the first,
    // so their order matters and no other registration may come between them.
    funcs.reusePreviousEntry = 1;
    dispatcher->registerAgent3(&funcs, HK_SHAPE_CONVEX, HK_SHAPE_CYLINDER);
}
