#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Collide/hkpCollisionEvents.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "agents/Agent/hkpConstraintOwner.h"
#include "constraints/Contact/hkpDynamicsContactMgr.h"
#include "constraints/Data/Contact/hkpContactBounceTogether.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

int contactAtomBytes(int reserved, int striding) {
    return (int(sizeof(hkpSimpleContactConstraintAtom)) + reserved * (int(sizeof(hkContactPoint)) + striding) + 15) &
           ~15;
}

// Moves the atom into a new block with room for `reserved` points; false, with the atom kept, when it is refused.
bool contactAtomReallocate(hkpSimpleContactConstraintAtom*& atom, int reserved) {
    hkpSimpleContactConstraintAtom* moved = hkpAllocContactAtom(reserved, atom->numUserDatasForBodyA,
                                                                atom->numUserDatasForBodyB, atom->maxNumContactPoints);
    if (!moved)
        return false;
    hkpCopyContactAtom(atom, moved);
    hkpFreeContactAtom(atom);
    atom = moved;
    return true;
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

// A body's velocity at the point in world axes; a box body's record holds its angular velocity in its own frame.
hkVector4 contactDataPointVelocity(const hkpVelocityAccumulator& record, const hkVector4& position) {
    hkVector4 arm, angular, v;
    arm.setSub4(position, record.centerOfMass);
    angular.setRotatedByTranspose(record.worldToLocal, record.angularVelocity);
    v.setCross(angular, arm);
    v.add4(record.linearVelocity);
    return v;
}

// The relative velocity of the two bodies at the point along its normal (m/s, negative closing).
hkReal contactDataProjectedVelocity(const hkContactPoint& point, const hkpVelocityAccumulator& recordA,
                                    const hkpVelocityAccumulator& recordB) {
    hkVector4 relative;
    relative.setSub4(contactDataPointVelocity(recordA, point.position),
                     contactDataPointVelocity(recordB, point.position));
    return relative.dot3(point.getNormal());
}

// The change of the relative velocity along the normal at a point per unit impulse along the normal at another (1/kg).
hkReal contactDataNormalCoupling(const hkContactPoint& at, const hkContactPoint& by, const hkpVelocityAccumulator& recordA,
                                 const hkpVelocityAccumulator& recordB) {
    hkReal k = (recordA.invMasses(3) + recordB.invMasses(3)) * at.getNormal().dot3(by.getNormal());
    for (const hkpVelocityAccumulator* record : {&recordA, &recordB}) {
        hkVector4 armAt, armBy, leverAt, leverBy, localAt, localBy;
        armAt.setSub4(at.position, record->centerOfMass);
        armBy.setSub4(by.position, record->centerOfMass);
        leverAt.setCross(armAt, at.getNormal());
        leverBy.setCross(armBy, by.getNormal());
        localAt.setRotatedDir(record->worldToLocal, leverAt);
        localBy.setRotatedDir(record->worldToLocal, leverBy);
        for (int i = 0; i < 3; ++i)
            k += record->invMasses(i) * localAt(i) * localBy(i);
    }
    return k;
}

hkReal contactDataMaxImpulse(const hkContactPointMaterial& material) {
    return material.maxImpulse ? hkUint8ToRealTable[material.maxImpulse] : std::bit_cast<hkReal>(0x7F7FFFEEu);
}

void contactDataReportBreach(hkpWorld* world, hkpConstraintInstance* constraint,
                             hkpContactPointPropertiesEntry* properties, hkContactPoint* point) {
    hkpContactImpulseLimitBreachedListenerInfo breach{};
    breach.source = hkpImpulseLimitBreachedElem::SOURCE_NEW_CONTACT_POINT;
    breach.kind = hkpImpulseLimitBreachedElem::KIND_CONTACT_POINT;
    breach.constraintInstance = constraint;
    breach.properties = properties;
    breach.contactPoint = point;
    hkpFireContactImpulseLimitBreached(world, &breach, 1);
}

// The approach (m/s, negative closing) two bodies reach when their gap (m) closes, from the approach they have now and
// what gravity adds to it on the way; a fixed body is not pulled.
hkReal contactDataMeetingVelocity(const hkContactPoint& point, hkReal velocity, hkpEntity* entityA, hkpEntity* entityB,
                                  const hkpVelocityAccumulator& recordA, const hkpVelocityAccumulator& recordB) {
    const hkpWorld* world = entityA->world;
    if (!world)
        return velocity;
    hkReal factor = 0.0f;
    if (recordA.invMasses(3) > 0.0f)
        factor += entityA->getMotion()->getGravityFactor();
    if (recordB.invMasses(3) > 0.0f)
        factor -= entityB->getMotion()->getGravityFactor();
    const hkReal acceleration = factor * world->getGravity().dot3(point.getNormal());
    return -std::sqrt(std::max(velocity * velocity - 2.0f * acceleration * point.getDistance(), 0.0f));
}

hkContactPointId contactDataIdOfIndex(const hkArray<hkUint8>& ids, int index) {
    for (int id = 0; id < ids.getSize(); ++id)
        if (ids[id] == index)
            return hkContactPointId(id);
    return HK_INVALID_CONTACT_POINT;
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
    if (!block)
        return nullptr;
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

bool hkpContactAtomAddPoint(hkpSimpleContactConstraintAtom*& atom, bool& moved) {
    moved = false;
    if (atom->numContactPoints == atom->numReservedContactPoints) {
        const int count = atom->numContactPoints;
        if (!contactAtomReallocate(atom, std::min(std::max(count, 2) * 2, int(atom->maxNumContactPoints))))
            return false;
        moved = true;
    }
    const int index = atom->numContactPoints++;
    std::memset(atom->getContactPointProperties(index), 0, atom->contactPointPropertiesStriding & ~3);
    return true;
}

bool hkpContactAtomShrink(hkpSimpleContactConstraintAtom*& atom, int extra) {
    if (atom->numReservedContactPoints < 2 * (extra + atom->numContactPoints))
        return false;
    return contactAtomReallocate(atom, atom->numReservedContactPoints / 2);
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
    if (ids.reserve(ids.getSize() + 1) != HK_SUCCESS)
        return HK_INVALID_CONTACT_POINT;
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
    atomSize = atom ? atom->sizeOfAllAtoms : 0;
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
    const int a = atom->numContactPoints;
    // The id is taken last: its map grows first, so that no refusal comes after the point is in.
    const bool idFree = std::find(contactPointIds.begin(), contactPointIds.end(), FREE_ID) != contactPointIds.end();
    const hkpSimpleContactConstraintAtom* previous = atom;
    bool moved = false;
    if ((!idFree && contactPointIds.reserve(contactPointIds.getSize() + 1) != HK_SUCCESS) ||
        !hkpContactAtomAddPoint(atom, moved)) {
        HK_WARN(0x3F1C6E27, "addContactPoint: memory refused, the contact point is not added");
        pointOut = nullptr;
        propertiesOut = nullptr;
        return HK_INVALID_CONTACT_POINT;
    }
    atom->info.flags |= hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS;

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
    // Its id may name a new point soon: that one has no bounce waiting.
    for (int k = m_pendingBounces.getSize() - 1; k >= 0; --k)
        if (m_pendingBounces[k].id == id)
            m_pendingBounces.removeAt(k);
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

namespace {

// A new point of the impulse path, by its index in the atom, and its approach (m/s, negative closing).
struct ContactDataArrival {
    int index;
    hkReal projectedVelocity;
};

// The single-contact response, friction and restitution, at a point that arrives fast and bouncy.
void contactDataBounceOnArrival(hkpSimpleContactConstraintData& data, const hkpSolverStepInput& input, int index,
                                hkReal projectedVelocity) {
    hkpConstraintInstance* constraint = data.constraint;
    hkpEntity* entityA = constraint->getEntityA();
    hkpEntity* entityB = constraint->getEntityB();
    hkContactPoint& point = data.atom->getContactPoints()[index];
    hkpContactPointPropertiesEntry* properties = data.atom->getContactPointProperties(index);
    hkpSingleContactParams params;
    params.friction = hkUint8ToRealTable[properties->material.friction];
    params.restitution = properties->material.restitution * (1.0f / 128.0f);
    params.maxImpulse = contactDataMaxImpulse(properties->material);
    params.approachVelocity = projectedVelocity;
    hkpApplySingleContactImpulse(&data, point, params, entityA, entityB, *input.accumulatorA, *input.accumulatorB);
    if (params.maxImpulseReached && entityA->world)
        contactDataReportBreach(entityA->world, constraint, properties, &point);
}

// Several points of the pair that bounce in the same step, together; a point held to its maximum impulse is reported.
void contactDataBounceTogether(hkpSimpleContactConstraintData& data, const hkpSolverStepInput& input,
                               hkArray<hkpContactBounce>& bounces) {
    hkpConstraintInstance* constraint = data.constraint;
    hkpEntity* entityA = constraint->getEntityA();
    hkpBounceContactPointsTogether(bounces.begin(), bounces.getSize(), entityA, constraint->getEntityB(),
                                   *input.accumulatorA, *input.accumulatorB);
    if (!entityA->world)
        return;
    for (const hkpContactBounce& bounce : bounces) {
        if (!bounce.maxImpulseReached)
            continue;
        hkContactPoint* point = const_cast<hkContactPoint*>(bounce.point);
        const int index = int(point - data.atom->getContactPoints());
        contactDataReportBreach(entityA->world, constraint, data.atom->getContactPointProperties(index), point);
    }
}

} // namespace

void hkpSimpleContactConstraintData::handleNewContactPoints(const hkpSolverStepInput& input) {
    hkpEntity* entityA = constraint->getEntityA();
    hkpEntity* entityB = constraint->getEntityB();
    hkpVelocityAccumulator& recordA = *input.accumulatorA;
    hkpVelocityAccumulator& recordB = *input.accumulatorB;
    hkpWorld* world = entityA->world;
    // Bounces found waiting go first: no point new in this step is among them.
    if (m_pendingBounces.getSize() != 0)
        handlePendingBounces(input);
    // Points that arrive fast and bouncy in the same step bounce together once every point is measured, and bouncy
    // points that start apart wait for their gaps to close together. Only for bodies that fly free: the impulses
    // solved together know nothing of joints or of other moving bodies a body leans on, and the speed points meet at
    // follows from approach and gravity only in free flight. The modifiers' hooks are written around one response
    // per point. Otherwise each point bounces alone, and several points are seeded.
    const bool together = !constraint->constraintModifiers && (recordA.movesAlone || recordA.invMasses(3) == 0.0f) &&
                          (recordB.movesAlone || recordB.invMasses(3) == 0.0f);
    // Read before this step's points stop being new.
    const bool free = together && noPointHolds();
    hkArray<ContactDataArrival> arrivals;
    for (int i = 0; i < atom->numContactPoints; ++i) {
        // The response may not move the atom, but read both through it each turn all the same.
        hkContactPoint& point = atom->getContactPoints()[i];
        hkpContactPointPropertiesEntry* properties = atom->getContactPointProperties(i);
        if (!(properties->material.flags & hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL))
            continue;
        const hkReal projectedVelocity = contactDataProjectedVelocity(point, recordA, recordB);
        // The approach the point is confirmed, judged and seeded with; read in world axes like the bounce, or a
        // turned box's spin would make it look faster or slower than the point really closes in.
        const hkReal seenVelocity = projectedVelocity;

        hkpContactPointConfirmedEvent event{};
        event.collidableA = &entityA->collidable;
        event.collidableB = &entityB->collidable;
        event.contactPoint = &point;
        event.contactPointProperties = properties;
        event.projectedVelocity = seenVelocity;
        event.type = HK_CONTACT_POINT_MANIFOLD;
        event.contactData = this;
        hkpFireContactPointConfirmed(world, event, entityA, entityB);

        const hkReal r = properties->material.restitution * (1.0f / 128.0f);
        const hkReal restingVelocity = world ? world->solverInfo.restingVelocity : 0.0f;
        const bool fast = seenVelocity < -restingVelocity;
        // Read before the seed below takes the point's impulse; only a bouncy point asks (it may walk every point).
        const bool waitsForGap = r > 0.0f && startsApartAndWaits(together, point, *properties);
        const bool bouncesNow = r > 0.3f && (fast ? !loneFastPointWaits(together, point, *properties)
                                                  : free && !(properties->result.impulseApplied > 0.0f) &&
                                                        !waitsForGap && isImpact(input, r, seenVelocity));
        if (bouncesNow) {
            if (together)
                arrivals.pushBack({i, projectedVelocity});
            else
                contactDataBounceOnArrival(*this, input, i, projectedVelocity);
            properties->result.impulseApplied = 0.0f;
            properties->allowedPenetration = hkpNewContactPointAllowedPenetration(point.getDistance());
        } else {
            const hkReal m = 1.0f / (recordA.invMasses(3) + recordB.invMasses(3) + 1e-10f);
            const hkReal approach =
                hkpNewContactPointSeedImpulse(-0.2f * m * seenVelocity * (1.0f + r), point.getDistance(),
                                              seenVelocity, input.frameDeltaTime);
            // A point that took over a lost point's impulse at its place keeps that support unless its approach
            // asks more, and the depth it was allowed.
            const hkReal handed = properties->result.impulseApplied;
            properties->result.impulseApplied = handed > 0.0f ? std::max(handed, approach) : approach;
            // A bouncy point that starts apart bounces only once its gap has closed, from the speed they meet at;
            // its first row just lets the bodies close the gap, so the two do not act while apart.
            const bool bounceLater = seenVelocity < 0.0f && waitsForGap;
            if (bounceLater) {
                properties->result.internalSolverData = 0.0f;
                properties->allowedPenetration = 0.0f;
                // Its approach as the pair came in, before the rows of points already waiting turned the bodies.
                const hkReal approach = projectedVelocity - brakingAt(point, recordA, recordB);
                const bool meets = -seenVelocity * input.frameDeltaTime > point.getDistance();
                m_pendingBounces.pushBack(
                    {contactDataIdOfIndex(contactPointIds, i), meets,
                     contactDataMeetingVelocity(point, std::min(approach, 0.0f), entityA, entityB, recordA, recordB),
                     0.0f});
            } else if (!(handed > 0.0f)) {
                properties->result.internalSolverData = -1.3f * r * seenVelocity * input.subStepDeltaTime;
                properties->allowedPenetration =
                    properties->result.internalSolverData + hkpNewContactPointAllowedPenetration(point.getDistance());
            }
        }
        properties->material.flags &= hkUint8(~hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL);
    }
    if (arrivals.getSize() == 1) {
        contactDataBounceOnArrival(*this, input, arrivals[0].index, arrivals[0].projectedVelocity);
    } else if (arrivals.getSize() > 1) {
        hkArray<hkpContactBounce> bounces;
        for (const ContactDataArrival& arrival : arrivals) {
            const hkpContactPointPropertiesEntry* properties = atom->getContactPointProperties(arrival.index);
            bounces.pushBack({&atom->getContactPoints()[arrival.index],
                              -properties->material.restitution * (1.0f / 128.0f) * arrival.projectedVelocity,
                              contactDataMaxImpulse(properties->material), false});
        }
        contactDataBounceTogether(*this, input, bounces);
    }
    if (constraint->internal && m_pendingBounces.getSize() == 0)
        constraint->internal->callbackRequest &= hkUint8(~hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT);
}

bool hkpSimpleContactConstraintData::loneFastPointWaits(bool together, const hkContactPoint& point,
                                                        const hkpContactPointPropertiesEntry& properties) const {
    // Bounced where it is first seen, anywhere within the collision tolerance, a fast point turns the bodies back
    // before they touch and they rise higher than they fell. A lone point of freely flying bodies waits for its gap
    // to close like a slow one; among several points, or with joints or leaning bodies, the bounce at once stays.
    return together && atom->numContactPoints == 1 && point.getDistance() > 0.0f &&
           !(properties.result.impulseApplied > 0.0f);
}

bool hkpSimpleContactConstraintData::startsApartAndWaits(bool together, const hkContactPoint& point,
                                                         const hkpContactPointPropertiesEntry& properties) const {
    return !(properties.result.impulseApplied > 0.0f) && point.getDistance() > 0.0f &&
           (atom->numContactPoints == 1 || (together && allPointsApart()));
}

bool hkpSimpleContactConstraintData::isImpact(const hkpSolverStepInput& input, hkReal restitution,
                                              hkReal approach) const {
    // Below the resting velocity an approach of bodies that nothing holds is still an impact, not a body settling
    // under its weight, when the bounce outlasts what gravity takes back within a step. Seeded instead, its bounce
    // would rest on the seeded depth alone, which the rows hand back only in part.
    const hkpWorld* world = constraint->getEntityA()->world;
    const hkReal gravityStep = world ? world->getGravity().length3() * input.frameDeltaTime : 0.0f;
    return -restitution * approach > gravityStep;
}

bool hkpSimpleContactConstraintData::waitsForBounce(hkContactPointId id) const {
    for (const PendingBounce& pending : m_pendingBounces) {
        if (pending.id == id)
            return true;
    }
    return false;
}

bool hkpSimpleContactConstraintData::noPointHolds() const {
    for (int i = 0; i < atom->numContactPoints; ++i) {
        if (atom->getContactPointProperties(i)->material.flags & hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL)
            continue;
        if (!waitsForBounce(contactDataIdOfIndex(contactPointIds, i)))
            return false;
    }
    return true;
}

bool hkpSimpleContactConstraintData::allPointsApart() const {
    for (int i = 0; i < atom->numContactPoints; ++i) {
        const hkpContactPointPropertiesEntry* properties = atom->getContactPointProperties(i);
        if (properties->material.flags & hkContactPointMaterial::CONTACT_IS_NEW_AND_POTENTIAL) {
            if (!(atom->getContactPoints()[i].getDistance() > 0.0f))
                return false;
            continue;
        }
        if (!waitsForBounce(contactDataIdOfIndex(contactPointIds, i)))
            return false;
    }
    return true;
}

hkReal hkpSimpleContactConstraintData::brakingAt(const hkContactPoint& point, const hkpVelocityAccumulator& recordA,
                                                 const hkpVelocityAccumulator& recordB) const {
    hkReal braking = 0.0f;
    for (const PendingBounce& pending : m_pendingBounces) {
        const int index = getIndexOfId(pending.id);
        if (index >= 0)
            braking += pending.impulse *
                       contactDataNormalCoupling(point, atom->getContactPoints()[index], recordA, recordB);
    }
    return braking;
}

void hkpSimpleContactConstraintData::handlePendingBounces(const hkpSolverStepInput& input) {
    hkpEntity* entityA = constraint->getEntityA();
    hkpEntity* entityB = constraint->getEntityB();
    hkpVelocityAccumulator& recordA = *input.accumulatorA;
    hkpVelocityAccumulator& recordB = *input.accumulatorB;
    hkpWorld* world = entityA->world;
    // A bounce slower than what gravity takes back within a step lifts nothing: resting contacts stay calm.
    const hkReal restingSpeed = world ? world->getGravity().length3() * input.frameDeltaTime : 0.0f;
    // One approach and at most one bounce per waiting point; without room for them the points wait a step more.
    hkArray<hkReal> approaches;
    hkArray<hkpContactBounce> bounces;
    const int waiting = m_pendingBounces.getSize();
    if (approaches.reserve(waiting) != HK_SUCCESS || bounces.reserve(waiting) != HK_SUCCESS)
        return;
    // The rows' impulses of the last step join what each waiting point has taken; points gone wait no more.
    for (int k = m_pendingBounces.getSize() - 1; k >= 0; --k) {
        const int index = getIndexOfId(m_pendingBounces[k].id);
        if (index < 0)
            m_pendingBounces.removeAt(k);
        else
            m_pendingBounces[k].impulse += atom->getContactPointProperties(index)->result.impulseApplied;
    }
    // Each point's approach before the rows acted, read before any waiting point leaves the list: its rows' impulses
    // braked the others too.
    for (const PendingBounce& pending : m_pendingBounces) {
        const hkContactPoint& point = atom->getContactPoints()[getIndexOfId(pending.id)];
        approaches.pushBack(contactDataProjectedVelocity(point, recordA, recordB) - brakingAt(point, recordA, recordB));
    }
    // Points that met in the last step bounce together.
    for (int k = m_pendingBounces.getSize() - 1; k >= 0; --k) {
        PendingBounce& pending = m_pendingBounces[k];
        const int index = getIndexOfId(pending.id);
        hkContactPoint& point = atom->getContactPoints()[index];
        hkpContactPointPropertiesEntry* properties = atom->getContactPointProperties(index);
        const hkReal velocity = contactDataProjectedVelocity(point, recordA, recordB);
        const hkReal approach = approaches[k];
        if (!pending.met) {
            // Still apart: it waits while it closes in, and meets in this step when it closes more than the gap. The
            // row that lets the gap close brakes the approach on the way, so the speed they meet at is the approach
            // now with what the rows took out of it given back. Not the fastest approach seen: a turning body's
            // point slows as it closes in, and a bounce from an earlier speed would send it off faster than it came.
            if (!(approach < 0.0f)) {
                m_pendingBounces.removeAt(k);
                continue;
            }
            pending.meetingVelocity = contactDataMeetingVelocity(point, approach, entityA, entityB, recordA, recordB);
            pending.met = -approach * input.frameDeltaTime > point.getDistance();
            continue;
        }
        // No faster than the approach the rows took out allows, or the bounce would give back more than they took.
        const hkReal separating =
            -properties->material.restitution * (1.0f / 128.0f) * std::max(pending.meetingVelocity, approach);
        m_pendingBounces.removeAt(k);
        // The modifiers' hooks are written around one response per point: with them only a pair's single point
        // bounces this way.
        const bool alone = atom->numContactPoints == 1 || !constraint->constraintModifiers;
        if (separating > restingSpeed && velocity < separating && alone)
            bounces.pushBack({&point, separating, contactDataMaxImpulse(properties->material), false});
    }
    if (bounces.getSize() > 1) {
        contactDataBounceTogether(*this, input, bounces);
    } else if (bounces.getSize() == 1) {
        // The normal impulse alone that makes them part at that speed; friction stays with the solver's rows.
        hkContactPoint& point = const_cast<hkContactPoint&>(*bounces[0].point);
        hkpSingleContactParams params;
        params.friction = 0.0f;
        params.restitution = 0.0f;
        params.maxImpulse = bounces[0].maxImpulse;
        params.approachVelocity = contactDataProjectedVelocity(point, recordA, recordB);
        params.extraSeparatingVelocity = bounces[0].separatingVelocity;
        hkpApplySingleContactImpulse(this, point, params, entityA, entityB, recordA, recordB);
        if (params.maxImpulseReached && world)
            contactDataReportBreach(world, constraint,
                                    atom->getContactPointProperties(int(&point - atom->getContactPoints())), &point);
    }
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
    // The approach measured when the impact was found may be steeper than the pair's normal velocity now (a grazing
    // path turns its normal); a bounce from it would send the pair off faster than physics lets it. It still decides
    // whether the pair is met at all; the bounce is from the velocity it really has, at most 0.
    hkVector4 now;
    hkpGetContactRelativeVelocity(response, velocities[0], velocities[1], now);
    params.approachVelocity = std::max(params.approachVelocity, std::min(now(0), 0.0f));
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
