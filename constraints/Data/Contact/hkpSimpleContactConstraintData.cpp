#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

int contactAtomBytes(int reserved, int striding) {
    return (int(sizeof(hkpSimpleContactConstraintAtom)) + reserved * (int(sizeof(hkContactPoint)) + striding) + 15) &
           ~15;
}

// Moves the atom into a new block with room for `reserved` points.
void contactAtomReallocate(hkpSimpleContactConstraintAtom*& atom, int reserved) {
    hkpSimpleContactConstraintAtom* moved = hkpAllocContactAtom(reserved, atom->numUserDatasForBodyA,
                                                                atom->numUserDatasForBodyB, atom->maxNumContactPoints);
    hkpCopyContactAtom(atom, moved);
    hkpFreeContactAtom(atom);
    atom = moved;
}

// The solver figures of one point more or less, kept equal to what the atom accounting gives for the new count.
void contactDataChangeFigures(hkpConstraintOwner& owner, hkpConstraintInternal* internal, int sign, int maxSize,
                              int sizeOfSchemas, int numResults) {
    if (!internal)
        return;
    hkpConstraintOwnerInfo& sums = owner.constraintInfo;
    sums.maxSizeOfSchema = std::max(sums.maxSizeOfSchema, maxSize);
    sums.sizeOfSchemas += sign * sizeOfSchemas;
    sums.numSolverResults += sign * numResults;
    sums.numSolverElemTemps += sign * numResults;
    internal->sizeOfSchemas = hkUint16(internal->sizeOfSchemas + sign * sizeOfSchemas);
    internal->numSolverResults = hkUint16(internal->numSolverResults + sign * numResults);
    internal->numSolverElemTemps = hkUint16(internal->numSolverElemTemps + sign * numResults);
}

// `previous` is the atom's old, freed block: compared, never read.
void contactDataRelink(hkpSimpleContactConstraintData& data, const hkpSimpleContactConstraintAtom* previous) {
    data.atomSize = data.atom->sizeOfAllAtoms;
    // With modifiers the chain's head stays the constraint's list; only the child of the modifier that held the old
    // block moves.
    hkpConstraintAtom* link = data.constraint ? data.constraint->constraintModifiers : nullptr;
    while (link && link != previous && link->isModifierType()) {
        auto* modifier = static_cast<hkpModifierConstraintAtom*>(link);
        if (modifier->child == previous) {
            modifier->child = data.atom;
            modifier->childSize = data.atomSize;
            return;
        }
        link = modifier->child;
    }
    if (hkpConstraintInternal* internal = data.constraint ? data.constraint->internal : nullptr) {
        internal->atoms = data.atom;
        internal->atomsSize = data.atomSize;
    }
}

hkVector4 contactDataPointVelocity(const hkVector4& linear, const hkVector4& angular, const hkVector4& arm) {
    hkVector4 v;
    v.setCross(angular, arm);
    v.add4(linear);
    return v;
}

} // namespace

int hkpGetMaxNumContactPoints(int numUserDatasA, int numUserDatasB) {
    return 0x3400 / (4 * (numUserDatasA + numUserDatasB) + 52);
}

hkpSimpleContactConstraintAtom* hkpAllocContactAtom(int reserved, int numUserDatasA, int numUserDatasB,
                                                    int maxNumContactPoints) {
    const int striding = hkpSimpleContactConstraintAtom::propertiesStriding(numUserDatasA, numUserDatasB);
    const int bytes = contactAtomBytes(reserved, striding);
    void* block = hkThreadMemory::getInstance().allocateChunk(bytes, HK_MEMORY_CLASS_CONSTRAINT);
    std::memset(block, 0, size_t(bytes));
    auto* atom = ::new (block) hkpSimpleContactConstraintAtom();
    atom->sizeOfAllAtoms = hkUint16(bytes);
    atom->numReservedContactPoints = hkUint16(reserved);
    atom->numUserDatasForBodyA = hkUint8(numUserDatasA);
    atom->numUserDatasForBodyB = hkUint8(numUserDatasB);
    atom->contactPointPropertiesStriding = hkUint8(striding);
    atom->maxNumContactPoints = hkUint16(maxNumContactPoints);
    atom->info.index = 3;
    return atom;
}

void hkpFreeContactAtom(hkpSimpleContactConstraintAtom* atom) {
    if (atom)
        hkThreadMemory::getInstance().deallocateChunk(atom, atom->sizeOfAllAtoms, HK_MEMORY_CLASS_CONSTRAINT);
}

void hkpCopyContactAtom(const hkpSimpleContactConstraintAtom* src, hkpSimpleContactConstraintAtom* dst) {
    dst->info = src->info;
    dst->numContactPoints = src->numContactPoints;
    const int n = src->numContactPoints;
    std::memcpy(static_cast<void*>(dst->getContactPoints()), src->getContactPoints(), n * sizeof(hkContactPoint));
    std::memcpy(dst->getContactPointPropertiesStream(), src->getContactPointPropertiesStream(),
                size_t(n) * src->contactPointPropertiesStriding);
}

bool hkpContactAtomAddPoint(hkpSimpleContactConstraintAtom*& atom) {
    bool moved = false;
    if (atom->numContactPoints == atom->numReservedContactPoints) {
        const int count = atom->numContactPoints;
        contactAtomReallocate(atom, std::min(std::max(count, 2) * 2, int(atom->maxNumContactPoints)));
        moved = true;
    }
    const int index = atom->numContactPoints++;
    std::memset(atom->getContactPointProperties(index), 0, atom->contactPointPropertiesStriding & ~3);
    return moved;
}

bool hkpContactAtomShrink(hkpSimpleContactConstraintAtom*& atom, int extra) {
    if (atom->numReservedContactPoints < 2 * (extra + atom->numContactPoints))
        return false;
    contactAtomReallocate(atom, atom->numReservedContactPoints / 2);
    return true;
}

void hkpContactAtomRemovePoint(hkpSimpleContactConstraintAtom* atom, int index) {
    const int later = atom->numContactPoints - index - 1;
    atom->numContactPoints--;
    hkContactPoint* points = atom->getContactPoints();
    std::memmove(static_cast<void*>(points + index), points + index + 1, later * sizeof(hkContactPoint));
    const int striding = atom->contactPointPropertiesStriding;
    hkUint8* properties = atom->getContactPointPropertiesStream();
    std::memmove(properties + index * striding, properties + (index + 1) * striding, size_t(later) * striding);
}

void hkpShiftContactPointIds(hkArray<hkUint8>& ids, int removedIndex) {
    for (hkUint8& entry : ids)
        if (entry != hkpSimpleContactConstraintData::FREE_ID && entry > removedIndex)
            --entry;
}

hkContactPointId hkpAllocContactPointId(hkArray<hkUint8>& ids, int index) {
    for (int id = ids.getSize() - 1; id >= 0; --id) {
        if (ids[id] == hkpSimpleContactConstraintData::FREE_ID) {
            ids[id] = hkUint8(index);
            return hkContactPointId(id);
        }
    }
    ids.pushBack(hkUint8(index));
    return hkContactPointId(ids.getSize() - 1);
}

hkpSimpleContactConstraintData::hkpSimpleContactConstraintData(hkpConstraintInstance* instance, hkpEntity* entityA,
                                                               hkpEntity* entityB)
    : contactPointIds(m_idStorage, 0, int(sizeof(m_idStorage))), constraint(instance) {
    // The atom's byte-wide properties striding holds at most 58 user datas per point; more would make the records of
    // neighbouring points overlap, so A's count is kept first and B gets what is left.
    constexpr int maxUserDatas = (255 - int(sizeof(hkpContactPointPropertiesEntry))) / 4;
    const int a = std::min(entityA ? int(entityA->numUserDatasInContactPointProperties) : 0, maxUserDatas);
    const int b = std::min(entityB ? int(entityB->numUserDatasInContactPointProperties) : 0, maxUserDatas - a);
    atom = hkpAllocContactAtom(1, a, b, hkpGetMaxNumContactPoints(a, b));
    atomSize = atom->sizeOfAllAtoms;
}

hkpSimpleContactConstraintData::~hkpSimpleContactConstraintData() {
    hkpFreeContactAtom(atom);
}

void hkpSimpleContactConstraintData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    infoOut.sizeOfRuntime = 0;
    infoOut.numSolverResults = 0;
}

void hkpSimpleContactConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    hkpGetConstraintInfoFromAtoms(atom, atomSize, infoOut);
}

void hkpSimpleContactConstraintData::collisionResponseBeginCallback(
    const hkContactPoint& point, hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
    hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB, hkpResponseModifierScratch& scratch) {
    if (constraint)
        hkpResponseModifierBeginHooks(constraint->constraintModifiers, point, bodyA, velocityA, bodyB, velocityB,
                                      scratch);
}

void hkpSimpleContactConstraintData::collisionResponseEndCallback(
    const hkContactPoint& point, hkReal impulse, hkpSingleContactBody& bodyA, hkpSingleContactVelocity& velocityA,
    hkpSingleContactBody& bodyB, hkpSingleContactVelocity& velocityB, const hkpResponseModifierScratch& scratch) {
    if (constraint)
        hkpResponseModifierEndHooks(constraint->constraintModifiers, point, impulse, bodyA, velocityA, bodyB, velocityB,
                                    scratch);
}

int hkpSimpleContactConstraintData::getIndexOfId(hkContactPointId id) const {
    if (id >= contactPointIds.getSize())
        return -1;
    const int index = contactPointIds[id];
    return index == FREE_ID || index >= atom->numContactPoints ? -1 : index;
}

hkContactPoint* hkpSimpleContactConstraintData::getContactPoint(hkContactPointId id) {
    const int index = getIndexOfId(id);
    return index < 0 ? nullptr : &atom->getContactPoints()[index];
}

hkpContactPointPropertiesEntry* hkpSimpleContactConstraintData::getContactPointProperties(hkContactPointId id) {
    const int index = getIndexOfId(id);
    return index < 0 ? nullptr : atom->getContactPointProperties(index);
}

hkContactPointId hkpSimpleContactConstraintData::addContactPoint(hkpConstraintOwner& owner, hkContactPoint*& pointOut,
                                                                 hkpContactPointPropertiesEntry*& propertiesOut) {
    atom->info.flags |= hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS;
    const int a = atom->numContactPoints;
    const hkpSimpleContactConstraintAtom* previous = atom;
    const bool moved = hkpContactAtomAddPoint(atom);

    hkpContactPointPropertiesEntry* properties = atom->getContactPointProperties(a);
    properties->result.impulseApplied = 0.0f;
    properties->result.internalSolverData = 0.0f;
    properties->material.flags = hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL;
    if (a > 0) {
        const hkContactPointMaterial& previous = atom->getContactPointProperties(a - 1)->material;
        // Two points in a row without a limit are solved as a pair.
        if (!(previous.flags & hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2) && previous.maxImpulse == 0)
            properties->material.flags = hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL |
                                         hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2;
    }

    const int n = a + 1;
    contactDataChangeFigures(owner, constraint ? constraint->internal : nullptr, 1, (n >> 1) * 112 + (n & 1) * 48 + 160,
                             ((a & 1) ? 64 : 48) + (a == 1 ? 32 : 0), a == 1 ? 2 : 1);
    if (moved)
        contactDataRelink(*this, previous);

    pointOut = &atom->getContactPoints()[a];
    propertiesOut = properties;
    return hkpAllocContactPointId(contactPointIds, a);
}

int hkpSimpleContactConstraintData::removeContactPoint(hkpConstraintOwner& owner, hkContactPointId id) {
    const int index = getIndexOfId(id);
    const int n = atom->numContactPoints;
    // A free or unknown id would otherwise remove whatever sits at index 255 of the atom.
    if (index < 0)
        return n;
    contactPointIds[id] = FREE_ID;
    hkpContactAtomRemovePoint(atom, index);
    if (index < atom->numContactPoints)
        atom->getContactPointProperties(index)->material.flags &=
            hkUint8(~hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2);
    const hkpSimpleContactConstraintAtom* previous = atom;
    const bool moved = hkpContactAtomShrink(atom, 1);
    hkpShiftContactPointIds(contactPointIds, index);
    contactDataChangeFigures(owner, constraint ? constraint->internal : nullptr, -1, 0,
                             (n == 2 ? 32 : 0) + ((n & 1) ? 48 : 64), n == 2 ? 2 : 1);
    if (moved)
        contactDataRelink(*this, previous);
    atom->info.flags |= 5;
    return n - 1;
}

void hkpSimpleContactConstraintData::handleNewContactPoints(const hkpSolverStepInput& input) {
    hkpEntity* entityA = constraint->getEntityA();
    hkpEntity* entityB = constraint->getEntityB();
    hkpVelocityAccumulator& recordA = *input.accumulatorA;
    hkpVelocityAccumulator& recordB = *input.accumulatorB;
    hkpWorld* world = entityA->world;
    for (int i = 0; i < atom->numContactPoints; ++i) {
        // The response may not move the atom, but read both through it each turn all the same.
        hkContactPoint& point = atom->getContactPoints()[i];
        hkpContactPointPropertiesEntry* properties = atom->getContactPointProperties(i);
        if (!(properties->material.flags & hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL))
            continue;
        hkVector4 armA, armB;
        armA.setSub4(point.position, recordA.centerOfMass);
        armB.setSub4(point.position, recordB.centerOfMass);
        hkVector4 relative;
        relative.setSub4(contactDataPointVelocity(recordA.linearVelocity, recordA.angularVelocity, armA),
                         contactDataPointVelocity(recordB.linearVelocity, recordB.angularVelocity, armB));
        const hkReal projectedVelocity = relative.dot3(point.getNormal());

        hkpContactPointConfirmedEvent event{};
        event.collidableA = &entityA->collidable;
        event.collidableB = &entityB->collidable;
        event.contactPoint = &point;
        event.contactPointProperties = properties;
        event.projectedVelocity = projectedVelocity;
        event.type = HK_CONTACT_POINT_MANIFOLD;
        event.contactData = this;
        hkpFireContactPointConfirmed(world, event, entityA, entityB);

        const hkReal r = properties->material.restitution * (1.0f / 128.0f);
        const hkReal restingVelocity = world ? world->solverInfo.restingVelocity : 0.0f;
        if (projectedVelocity < -restingVelocity && r > 0.3f) {
            hkpSingleContactParams params;
            params.friction = hkUint8ToRealTable[properties->material.friction];
            params.restitution = r;
            params.maxImpulse = properties->material.maxImpulse ? hkUint8ToRealTable[properties->material.maxImpulse]
                                                                : std::bit_cast<hkReal>(0x7F7FFFEEu);
            params.approachVelocity = projectedVelocity;
            hkpApplySingleContactImpulse(this, point, params, entityA, entityB, recordA, recordB);
            if (params.maxImpulseReached && world) {
                hkpContactImpulseLimitBreachedListenerInfo breach{};
                breach.source = hkpImpulseLimitBreachedElem::SOURCE_NEW_CONTACT_POINT;
                breach.kind = hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT;
                breach.constraintInstance = constraint;
                breach.properties = properties;
                breach.contactPoint = &point;
                hkpFireContactImpulseLimitBreached(world, &breach, 1);
            }
            properties->result.impulseApplied = 0.0f;
            properties->allowedPenetration = point.getDistance();
        } else {
            const hkReal m = 1.0f / (recordA.invMasses(3) + recordB.invMasses(3) + 1e-10f);
            const hkReal approach = -0.2f * m * projectedVelocity * (1.0f + r);
            // A point that took over a lost point's impulse at its place keeps that support unless its approach
            // asks more.
            const hkReal handed = properties->result.impulseApplied;
            properties->result.impulseApplied = handed > 0.0f ? std::max(handed, approach) : approach;
            properties->result.internalSolverData = -1.3f * r * projectedVelocity * input.subStepDeltaTime;
            properties->allowedPenetration = properties->result.internalSolverData + point.getDistance();
        }
        properties->material.flags &= hkUint8(~hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL);
    }
    if (constraint->internal)
        constraint->internal->callbackRequest &= hkUint8(~hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT);
}

namespace {

// A body's single-contact record from its solver record; the angular velocity goes to world axes.
void contactDataBodyFromRecord(const hkpVelocityAccumulator& record, const hkVector4& position, hkpEntity* entity,
                               hkpSingleContactBody& body, hkpSingleContactVelocity& velocity) {
    body.arm.setSub4(position, record.centerOfMass);
    velocity.linearVelocity = record.linearVelocity;
    hkMatrix3 toWorld;
    toWorld.setTranspose(record.worldToLocal);
    velocity.angularVelocity.setRotatedDir(toWorld, record.angularVelocity);
    hkMatrix3 diagonal;
    diagonal.setZero();
    for (int i = 0; i < 3; ++i)
        diagonal(i, i) = record.invMasses(i);
    hkMatrix3 scaled;
    scaled.setMul(toWorld, diagonal);
    body.invInertiaWorld.setMul(scaled, record.worldToLocal);
    body.invMasses = record.invMasses;
    body.transform = entity ? &entity->getMotion()->motionState : nullptr;
}

void contactDataRecordFromVelocity(const hkpSingleContactVelocity& velocity, hkpEntity* entity,
                                   hkpVelocityAccumulator& record) {
    record.linearVelocity = velocity.linearVelocity;
    record.angularVelocity.setRotatedDir(record.worldToLocal, velocity.angularVelocity);
    record.angularVelocity(3) = 0.0f;
    if (entity && entity->getMotion()->type != hkpMotion::MOTION_FIXED) {
        entity->getMotion()->linearVelocity = velocity.linearVelocity;
        entity->getMotion()->angularVelocity = velocity.angularVelocity;
    }
}

} // namespace

hkReal hkpApplySingleContactImpulse(hkpSimpleContactConstraintData* data, const hkContactPoint& point,
                                    hkpSingleContactParams& params, hkpEntity* entityA, hkpEntity* entityB,
                                    hkpVelocityAccumulator& recordA, hkpVelocityAccumulator& recordB) {
    hkpSingleContactBody bodyA, bodyB;
    hkpSingleContactVelocity velocityA, velocityB;
    contactDataBodyFromRecord(recordA, point.position, entityA, bodyA, velocityA);
    contactDataBodyFromRecord(recordB, point.position, entityB, bodyB, velocityB);
    hkpSingleContactBasis basis;
    hkpBuildSingleContactBasis(point.getNormal(), basis);
    hkpResponseModifierScratch scratch;
    data->collisionResponseBeginCallback(point, bodyA, velocityA, bodyB, velocityB, scratch);
    hkpSingleContactResponse response;
    hkpBuildSingleContactResponse(bodyA, bodyB, basis, response);
    const hkReal impulse = hkpSolveSingleContactImpulse(response, params, velocityA, velocityB);
    data->collisionResponseEndCallback(point, impulse, bodyA, velocityA, bodyB, velocityB, scratch);
    contactDataRecordFromVelocity(velocityA, entityA, recordA);
    contactDataRecordFromVelocity(velocityB, entityB, recordB);
    return impulse;
}

void hkpApplyToiContactResponse(const hkContactPoint& point, hkReal toi, hkpSingleContactParams& params,
                                hkpMotion* motionA, hkpMotion* motionB, hkpDynamicsContactMgr* contactMgr,
                                hkReal out[3]) {
    hkpMotion* motions[2] = {motionA, motionB};
    hkpSingleContactBody bodies[2];
    hkpSingleContactVelocity velocities[2], sweeps[2];
    for (int i = 0; i < 2; ++i) {
        hkpMotion* motion = motions[i];
        const hkSweptTransform& swept = motion->motionState.sweptTransform;
        const hkReal t = (toi - swept.centerOfMass0(3)) * swept.centerOfMass1(3);
        hkVector4 centre, part;
        centre.setMul4(1.0f - t, swept.centerOfMass0);
        part.setMul4(t, swept.centerOfMass1);
        centre.add4(part);
        bodies[i].arm.setSub4(point.position, centre);
        motion->getInertiaInvWorld(bodies[i].invInertiaWorld);
        bodies[i].invMasses = motion->inertiaAndMassInv;
        bodies[i].transform = &motion->motionState;
        velocities[i] = {motion->linearVelocity, motion->angularVelocity};
        sweeps[i].linearVelocity.setSub4(swept.centerOfMass1, swept.centerOfMass0);
        sweeps[i].linearVelocity.mul4(swept.centerOfMass1(3));
        sweeps[i].angularVelocity.setMul4(swept.centerOfMass1(3), motion->motionState.deltaAngle);
        sweeps[i].linearVelocity(3) = sweeps[i].angularVelocity(3) = 0.0f;
    }
    hkpSingleContactBasis basis;
    hkpBuildSingleContactBasis(point.getNormal(), basis);
    hkpResponseModifierScratch scratch;
    if (contactMgr)
        contactMgr->toiResponseBegin(point, bodies[0], velocities[0], bodies[1], velocities[1], scratch);
    hkpSingleContactResponse response;
    hkpBuildSingleContactResponse(bodies[0], bodies[1], basis, response);
    out[0] = hkpSolveSingleContactImpulse(response, params, velocities[0], velocities[1]);
    if (contactMgr)
        contactMgr->toiResponseEnd(point, out[0], bodies[0], velocities[0], bodies[1], velocities[1], scratch);
    hkVector4 relative;
    hkpGetContactRelativeVelocity(response, sweeps[0], velocities[1], relative);
    out[1] = relative(0);
    hkpGetContactRelativeVelocity(response, velocities[0], sweeps[1], relative);
    out[2] = relative(0);
    for (int i = 0; i < 2; ++i) {
        if (motions[i]->type == hkpMotion::MOTION_FIXED)
            continue;
        motions[i]->setLinearVelocity(velocities[i].linearVelocity);
        motions[i]->setAngularVelocity(velocities[i].angularVelocity);
    }
}
