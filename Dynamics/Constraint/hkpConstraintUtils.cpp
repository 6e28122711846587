/*
 * Finds the constraint that joins two entities, reads and writes a constraint's body-space pivots,
 * and finds the leaf of a collidable nearest to a point. Pivot access starts by classing the
 * data's type as translations, full transforms or nothing. That class decides how the first atom
 * is cast, so the getters and setters depend on it matching the atom's real layout. Kinds without
 * pivots read as a shared zero vector or the identity, and writes to them do nothing.
 */
#include "Dynamics/Constraint/hkpConstraintUtils.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Agent/hkpCollisionAgentFuncs.h"
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Collide/Query/Collector/PointCollector/hkpClosestCdPointCollector.h"
#include "Collide/Shape/Convex/Sphere/hkpSphereShape.h"
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <bit>

namespace {

// The slave sits in the slot the master does not use: with whoIsMaster 0 it is entities[1], with 1
// it is entities[0]. Only this entity's master records are searched, and the first match wins.
const hkpConstraintInstance* constraintUtilsFindAsMaster(const hkpEntity* master, const hkpEntity* other) {
    for (const hkpConstraintInternal& record : master->getConstraintMasters()) {
        if (record.entities[1 - record.whoIsMaster] == other)
            return record.constraint;
    }
    return nullptr;
}

// Tells which struct the first atom may be cast to: one with two translations, one with two full
// transforms, or neither.
enum class ConstraintPivotKind { NONE, TRANSLATIONS, TRANSFORMS };

// A type listed under the wrong kind would make the callers cast its atom to a foreign layout.
// Types not listed fall to NONE, which leaves their atoms untouched.
ConstraintPivotKind constraintUtilsPivotKind(const hkpConstraintData* data) {
    switch (data->getType()) {
    case hkpConstraintData::CONSTRAINT_TYPE_BALLANDSOCKET:
    case hkpConstraintData::CONSTRAINT_TYPE_STIFFSPRING:
    case hkpConstraintData::CONSTRAINT_TYPE_PULLEY:
        return ConstraintPivotKind::TRANSLATIONS;
    case hkpConstraintData::CONSTRAINT_TYPE_HINGE:
    case hkpConstraintData::CONSTRAINT_TYPE_LIMITEDHINGE:
    case hkpConstraintData::CONSTRAINT_TYPE_PRISMATIC:
    case hkpConstraintData::CONSTRAINT_TYPE_RAGDOLL:
    case hkpConstraintData::CONSTRAINT_TYPE_WHEEL:
    case hkpConstraintData::CONSTRAINT_TYPE_POINTTOPLANE:
        return ConstraintPivotKind::TRANSFORMS;
    default:
        return ConstraintPivotKind::NONE;
    }
}

// The kinds with pivots keep their frames in their first atom.
hkpConstraintAtom* constraintUtilsFirstAtom(const hkpConstraintData* data) {
    // The atoms are reached through the info that the data fills in. The const is cast away
    // because the setters write through the same pointer as the getters.
    hkpConstraintInfo info;
    data->getConstraintInfo(info);
    return const_cast<hkpConstraintAtom*>(info.atoms);
}

hkVector4* constraintUtilsPivot(const hkpConstraintData* data, int bodyIndex) {
    switch (constraintUtilsPivotKind(data)) {
    case ConstraintPivotKind::TRANSLATIONS: {
        auto* atom = static_cast<hkpSetLocalTranslationsConstraintAtom*>(constraintUtilsFirstAtom(data));
        return bodyIndex == 0 ? &atom->translationA : &atom->translationB;
    }
    case ConstraintPivotKind::TRANSFORMS: {
        auto* atom = static_cast<hkpSetLocalTransformsConstraintAtom*>(constraintUtilsFirstAtom(data));
        return bodyIndex == 0 ? &atom->transformA.getTranslation() : &atom->transformB.getTranslation();
    }
    default:
        // Shared and never written: the setters leave kinds without pivots alone.
        return const_cast<hkVector4*>(&hkVector4::getZero());
    }
}

} // namespace

// A constraint is recorded with its master, and either entity may be that, so the search runs once
// from each side.
hkpConstraintInstance* hkpFindConstraintBetween(const hkpEntity* entityA, const hkpEntity* entityB) {
    const hkpConstraintInstance* found = constraintUtilsFindAsMaster(entityA, entityB);
    if (!found)
        found = constraintUtilsFindAsMaster(entityB, entityA);
    return const_cast<hkpConstraintInstance*>(found);
}

// Tests raw type values, apart from constraintUtilsPivotKind, so a change to one list does not
// reach the other.
bool hkpConstraintDataSupportsPivots(const hkpConstraintData* data) {
    const int type = data->getType();
    return (type >= 0 && type <= 2) || (type >= 6 && type <= 9) || (type >= 12 && type <= 15);
}

const hkVector4* hkpGetConstraintPivotA(const hkpConstraintData* data) {
    return constraintUtilsPivot(data, 0);
}

const hkVector4* hkpGetConstraintPivotB(const hkpConstraintData* data) {
    return constraintUtilsPivot(data, 1);
}

void hkpSetConstraintPivot(hkpConstraintData* data, const hkVector4& pivot, int bodyIndex) {
    // Without this test the write would land in the shared zero vector that all kinds without
    // pivots hand out.
    if (constraintUtilsPivotKind(data) != ConstraintPivotKind::NONE)
        *constraintUtilsPivot(data, bodyIndex) = pivot;
}

void hkpGetConstraintPivotTransform(const hkpConstraintData* data, int bodyIndex, hkTransform& transformOut) {
    switch (constraintUtilsPivotKind(data)) {
    case ConstraintPivotKind::TRANSFORMS: {
        auto* atom = static_cast<hkpSetLocalTransformsConstraintAtom*>(constraintUtilsFirstAtom(data));
        transformOut = bodyIndex == 0 ? atom->transformA : atom->transformB;
        return;
    }
    case ConstraintPivotKind::TRANSLATIONS:
        // The identity comes first because it also resets the translation, which is then filled
        // with the pivot.
        transformOut.setIdentity();
        transformOut.getTranslation() = *constraintUtilsPivot(data, bodyIndex);
        return;
    default:
        transformOut.setIdentity();
    }
}

void hkpSetConstraintPivotTransform(hkpConstraintData* data, const hkTransform& transform, int bodyIndex) {
    switch (constraintUtilsPivotKind(data)) {
    case ConstraintPivotKind::TRANSFORMS: {
        auto* atom = static_cast<hkpSetLocalTransformsConstraintAtom*>(constraintUtilsFirstAtom(data));
        (bodyIndex == 0 ? atom->transformA : atom->transformB) = transform;
        return;
    }
    // The rotation is dropped, so reading the transform back gives the identity rotation with this
    // translation.
    case ConstraintPivotKind::TRANSLATIONS:
        *constraintUtilsPivot(data, bodyIndex) = transform.getTranslation();
        return;
    default:
        return;
    }
}

// The collidable must have a shape, since its type picks the collision function.
hkpShapeKey hkpFindClosestShapeKey(const hkpWorld* world, const hkpCollidable* collidable, const hkVector4& position) {
    hkpSphereShape sphere(0.01f);
    hkTransform at;
    at.setIdentity();
    at.getTranslation() = position;
    hkpCdBody sphereBody(&sphere, &at);

    // Works on a copy, so the wider tolerance and the cleared filter do not leak into the world's
    // own input.
    hkpWorldCollisionInput input = *world->getCollisionInput();
    input.tolerance = 1.70141e38f;
    input.filter = nullptr;
    hkpClosestCdPointCollector collector;
    collector.earlyOutDistance = std::bit_cast<hkReal>(0x7F7FFFEEu);
    const hkpCollisionAgentFuncs& funcs =
        input.dispatcher->getCollisionAgentFuncs(sphere.getType(), collidable->shape->getType());
    // The sphere goes in first and the collidable second, in the order used for the function
    // lookup. The collidable is therefore body B, and its leaf is read from shapeKeyB.
    funcs.getClosestPointsFunc(sphereBody, *collidable, input, collector);
    return collector.hasHit() ? collector.shapeKeyB : 0;
}
