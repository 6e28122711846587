#include "constraints/Contact/hkpContactImpulseHandover.h"

#include "Dynamics/Entity/hkpEntity.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "agents/Agent/hkpProcessCollisionOutput.h"

#include <algorithm>

namespace {
// Both points stand for one feature at one pose: apart only by the slight fold between two triangles.
constexpr hkReal HANDOVER_DISTANCE_SQUARED = 1e-2f * 1e-2f;
constexpr hkReal HANDOVER_SAME_NORMAL = 0.99f;

// Where something at `position` at the step's start, moving with `velocity`, is at the entity's step end.
void handoverCarried(const hkpEntity& entity, const hkVector4& position, const hkVector4& velocity, hkReal* out) {
    const hkReal invDeltaTime = entity.getMotion()->motionState.sweptTransform.getInvDeltaTime();
    const hkReal deltaTime = invDeltaTime > 0.0f ? 1.0f / invDeltaTime : 0.0f;
    for (int k = 0; k < 3; k++)
        out[k] = position(k) + velocity(k) * deltaTime;
}

hkReal handoverDistanceSquared(const hkReal* a, const hkVector4& b) {
    hkReal sum = 0.0f;
    for (int k = 0; k < 3; k++)
        sum += (a[k] - b(k)) * (a[k] - b(k));
    return sum;
}
} // namespace

void hkpContactImpulseHandover::startPass(hkReal passStamp) {
    if (passStamp == m_passStamp)
        return;
    m_passStamp = passStamp;
    m_numLost = 0;
    m_numGained = 0;
}

void hkpContactImpulseHandover::pointAdded(hkReal passStamp, hkContactPointId id) {
    startPass(passStamp);
    if (m_numGained < MAX_POINTS)
        m_gained[m_numGained++] = id;
}

void hkpContactImpulseHandover::pointRemoved(hkReal passStamp, hkContactPointId id,
                                             hkpSimpleContactConstraintData& data, const hkpEntity& a,
                                             const hkpEntity& b) {
    startPass(passStamp);
    for (int i = 0; i < m_numGained; i++) {
        if (m_gained[i] == id) {
            // Its id may come back for another point of the pass.
            m_gained[i] = m_gained[--m_numGained];
            return;
        }
    }
    const hkContactPoint* point = data.getContactPoint(id);
    const hkpContactPointPropertiesEntry* properties = data.getContactPointProperties(id);
    if (point && properties)
        keep(HK_INVALID_CONTACT_POINT, *point, *properties, a, b);
}

void hkpContactImpulseHandover::keep(hkContactPointId heldId, const hkContactPoint& point,
                                     const hkpContactPointPropertiesEntry& properties, const hkpEntity& a,
                                     const hkpEntity& b) {
    if (!(properties.result.impulseApplied > 0.0f) || m_numLost >= MAX_POINTS)
        return;
    Lost& lost = m_lost[m_numLost++];
    lost.heldId = heldId;
    const hkVector4& position = point.getPosition();
    // A point of each body, and the place under each centre: a rounded body's point stays under its centre however
    // it turns.
    handoverCarried(a, position, hkpGetEntityPointVelocity(&a, position), lost.positionWithA);
    handoverCarried(a, position, a.getMotion()->getLinearVelocity(), lost.positionWithCentreOfA);
    handoverCarried(b, position, b.getMotion()->getLinearVelocity(), lost.positionWithCentreOfB);
    handoverCarried(b, position, hkpGetEntityPointVelocity(&b, position), lost.positionWithB);
    for (int k = 0; k < 3; k++)
        lost.normal[k] = point.getNormal()(k);
    lost.impulse = properties.result.impulseApplied;
    lost.allowedPenetration = properties.allowedPenetration;
    lost.solverError = properties.result.internalSolverData;
}

void hkpContactImpulseHandover::pointsWritten(hkReal passStamp, const hkpProcessCollisionOutput& output,
                                              hkpSimpleContactConstraintData& data, const hkpEntity& a,
                                              const hkpEntity& b) {
    startPass(passStamp);
    if (m_numGained == 0)
        return;
    for (int i = 0; i < output.getNumContactPoints(); i++) {
        const hkpProcessCdPoint& record = output.contactPoints[i];
        const hkContactPointId id = hkContactPointId(record.contactPointId);
        if (std::find(m_gained, m_gained + m_numGained, id) != m_gained + m_numGained)
            continue;
        const hkContactPoint* held = data.getContactPoint(id);
        const hkpContactPointPropertiesEntry* properties = data.getContactPointProperties(id);
        if (!held || !properties || !(record.contact.getDistance() > 0.0f) ||
            record.contact.getNormal().dot3(held->getNormal()) > HANDOVER_SAME_NORMAL)
            continue;
        keep(id, *held, *properties, a, b);
    }
}

void hkpContactImpulseHandover::endPass(hkpSimpleContactConstraintData& data) {
    for (int g = 0; g < m_numGained && m_numLost > 0; g++) {
        const hkContactPoint* point = data.getContactPoint(m_gained[g]);
        hkpContactPointPropertiesEntry* properties = data.getContactPointProperties(m_gained[g]);
        if (!point || !properties)
            continue;
        for (int l = 0; l < m_numLost; l++) {
            const Lost& lost = m_lost[l];
            const hkReal alignment = point->getNormal()(0) * lost.normal[0] + point->getNormal()(1) * lost.normal[1] +
                                     point->getNormal()(2) * lost.normal[2];
            const bool near =
                handoverDistanceSquared(lost.positionWithA, point->getPosition()) < HANDOVER_DISTANCE_SQUARED ||
                handoverDistanceSquared(lost.positionWithCentreOfA, point->getPosition()) <
                    HANDOVER_DISTANCE_SQUARED ||
                handoverDistanceSquared(lost.positionWithCentreOfB, point->getPosition()) <
                    HANDOVER_DISTANCE_SQUARED ||
                handoverDistanceSquared(lost.positionWithB, point->getPosition()) < HANDOVER_DISTANCE_SQUARED;
            if (!near || !(alignment > HANDOVER_SAME_NORMAL))
                continue;
            // The solver starts the new point from its approach, about nothing on a resting feature; the lost
            // point's impulse is the support it carries on, and its depth what is still to be pushed out.
            properties->result.impulseApplied = lost.impulse;
            properties->result.internalSolverData = lost.solverError;
            properties->allowedPenetration = lost.allowedPenetration;
            // A held point that came off goes on as it is, but its support has moved to the new point.
            if (hkpContactPointPropertiesEntry* held =
                    lost.heldId != HK_INVALID_CONTACT_POINT ? data.getContactPointProperties(lost.heldId) : nullptr)
                held->result.impulseApplied = 0.0f;
            m_lost[l] = m_lost[--m_numLost];
            break;
        }
    }
    m_numLost = 0;
    m_numGained = 0;
}
