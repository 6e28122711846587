#include "constraints/Jacobian/hkpContactJacobianRecords.h"

#include "Common/Base/Math/Packing/hkPackRealToUint8.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Jacobian/hkpContactGapClosing.h"
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Jacobian/hkpLinearRowBodies.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>
#include <cstring>

namespace {

constexpr hkReal CONTACT_BUILDER_EPSILON = hkpLinearRowBodies::EPSILON;
// Below this mean distance from their centre the points cannot hold a torque about the normal.
constexpr hkReal CONTACT_MIN_FRICTION_RADIUS = 0.000001f;

// The smaller of two numbers as std::fmin gives it from the C library (the number where one is NaN, y on a tie),
// without a library call for every contact point.
hkReal contactMinNumber(hkReal x, hkReal y) {
    return (x < y || y != y) ? x : y;
}

hkVector4 contactVector3(const hkVector4& v) {
    return hkVector4(v(0), v(1), v(2), 0.0f);
}

// The axis of the normal's smallest absolute component; on equal magnitudes the later axis.
hkUint16 contactSmallestAxis(const hkVector4& normal) {
    int axis = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(normal(k)) <= std::fabs(normal(axis)))
            axis = k;
    return hkUint16(axis);
}

hkVector4 contactUnitAxis(hkUint16 index) {
    hkVector4 axis(0.0f, 0.0f, 0.0f, 0.0f);
    if (index < 3)
        axis(index) = 1.0f;
    return axis;
}

// The friction record's normal from the sum of the point normals; clears maxImpulse when none can be found.
hkVector4 contactFrictionNormal(const hkpSimpleContactConstraintAtom& atom, const hkVector4& normalSum,
                                hkReal& maxImpulse) {
    const hkReal n = hkReal(atom.numContactPoints);
    const hkReal sumSquared = normalSum.lengthSquared3();
    const hkVector4 first = contactVector3(atom.getContactPoints()[0].getNormal());
    if (sumSquared / (n * n) > 0.9999f)
        return first;
    if (sumSquared > 0.1f) {
        hkVector4 normal;
        normal.setMul4(1.0f / std::sqrt(sumSquared), normalSum);
        return normal;
    }
    if (first.lengthSquared3() < 0.9f) {
        maxImpulse = 0.0f;
        return hkVector4(0.0f, 1.0f, 0.0f, 0.0f);
    }
    return first;
}

// The table entry of the contact's header, or -1 when there is no header to go by or it has no entry. A header
// written without room for its entry must not lend the contact the entry of the constraint before it: the friction
// state would land in that one's.
int contactHeaderEntry(const hkUint8* header) {
    if (!header)
        return -1;
    hkUint32 index;
    std::memcpy(&index, header + offsetof(hkpJacobianHeaderRecord, constraintIndex), sizeof(index));
    return index == hkpSolverConstraintTable::NO_ENTRY ? -1 : int(index);
}

void contactWriteFriction(hkpSimpleContactConstraintAtom& atom, const hkpSolverStepInput& input,
                          const hkpLinearRowBodies& bodies, const hkVector4& positionSum, const hkVector4& normalSum,
                          hkReal maxImpulse, hkUint32 frictionStateHandle, hkUint8*& cursor) {
    hkpSimpleContactConstraintDataInfo& info = atom.info;
    const hkVector4 normal = contactFrictionNormal(atom, normalSum, maxImpulse);

    hkVector4 tangent1;
    tangent1.setCross(contactUnitAxis(info.index), normal);
    if (tangent1.lengthSquared3() <= 0.1f) {
        // The reference axis lies too close to the normal: take the one furthest from it, and drop the drifts
        // measured along the old tangents.
        info.index = contactSmallestAxis(normal);
        info.data[2] = 0.0f;
        info.data[4] = 0.0f;
        tangent1.setCross(contactUnitAxis(info.index), normal);
    }
    const hkReal length = tangent1.length3();
    if (length > 0.0f)
        tangent1.mul4(1.0f / length);
    tangent1(3) = 0.0f;
    hkVector4 tangent2;
    tangent2.setCross(normal, tangent1);

    hkVector4 centre;
    centre.setMul4(1.0f / hkReal(atom.numContactPoints), positionSum);

    auto& record = *reinterpret_cast<hkpJacobianFriction2d*>(cursor);
    const hkReal fef = input.frictionErrorCorrectionFactor;
    const hkReal d1 = bodies.fill(centre.m_quad, centre.m_quad, tangent2.m_quad, record.row[0]);
    const hkReal d2 = bodies.fill(centre.m_quad, centre.m_quad, tangent1.m_quad, record.row[1]);
    record.row[0].rhs = info.data[2] * fef;
    record.row[1].rhs = info.data[4] * fef;
    record.row[0].invEffMass = input.dampingFactor / d1;
    record.row[1].invEffMass = input.dampingFactor / d2;
    const hkReal k12 = bodies.coupling(record.row[0], record.row[1]);
    const hkReal s = input.dampingFactor / (d1 * d2 - k12 * k12);
    record.row[0].effMassDenominator = s * d2;
    record.row[1].effMassDenominator = s * d1;
    const hkReal m01 = -s * k12;
    const hkReal perPassMaxImpulse = maxImpulse * input.invNumStepsTimesMicroSteps;
    record.m01 = m01;
    record.maxImpulse = perPassMaxImpulse;
    record.frictionStateHandle = frictionStateHandle;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_FRICTION_2D);

    bool withRotation = false;
    if (atom.numContactPoints > 1) {
        if (info.flags & hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS) {
            hkReal distanceSum = 0.0f;
            for (int i = 0; i < atom.numContactPoints; ++i) {
                hkVector4 offset;
                offset.setSub4(atom.getContactPoints()[i].getPosition(), centre);
                distanceSum += offset.length3();
            }
            info.data[0] = distanceSum / hkReal(atom.numContactPoints);
            if (info.data[0] >= CONTACT_MIN_FRICTION_RADIUS)
                info.flags &= hkUint16(~hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS);
        }
        // A radius never measured (0) would divide the rotation row's mass by zero.
        withRotation = !(info.flags & hkpSimpleContactConstraintDataInfo::FLAG_MEASURE_FRICTION_RADIUS) &&
                       info.data[0] >= CONTACT_MIN_FRICTION_RADIUS;
    }
    if (!withRotation) {
        cursor += sizeof(hkpJacobianFriction2d);
        return;
    }

    auto& extended = *reinterpret_cast<hkpJacobianFriction3d*>(cursor);
    hkVector4 angularA, angularB;
    const hkReal twistDenominator = hkpComputeAngularRowTerms(normal, input, angularA, angularB);
    for (int k = 0; k < 3; ++k) {
        extended.twist.angularA[k] = angularA(k);
        extended.twist.angularB[k] = angularB(k);
    }
    extended.twist.invEffMass = input.dampingFactor / twistDenominator / info.data[0];
    extended.twist.rhs = info.data[6] * fef;
    extended.m01 = m01;
    extended.maxImpulse = perPassMaxImpulse;
    extended.radius = info.data[0];
    extended.frictionStateHandle = frictionStateHandle;
    hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_FRICTION_3D);
    cursor += sizeof(hkpJacobianFriction3d);
}

// Inlined into the build's point loop, which runs it for every contact point of every step.
[[gnu::always_inline]] inline hkReal contactUpdateAllowedPenetration(hkpContactPointPropertiesEntry& properties,
                                                                     hkReal distance, hkReal deltaTime) {
    const hkReal allowed = properties.allowedPenetration;
    const hkReal gap = distance - allowed;
    const hkReal lastDrift = -properties.result.internalSolverData - gap;
    const hkReal shrink = contactMinNumber(1.0f * deltaTime, -0.05f * allowed);
    hkReal next = allowed + shrink;
    hkReal corrected = gap - shrink;
    if (deltaTime + 2.0f * shrink < lastDrift) {
        next -= lastDrift;
        corrected += lastDrift;
    }
    properties.allowedPenetration = contactMinNumber(next, -CONTACT_BUILDER_EPSILON);
    return corrected;
}

// The records under a header already written, whose table entry (-1: none) takes the friction state. Only a point
// row right behind its header (`rowFollowsHeader`) may take an open gap at the gap factor: the export spots the rows
// it reads back at that factor so, and a modifier's record between the two (a moving surface) would have it read
// back at the error factor. Writes through a local cursor: the rows are written byte-wise, which the compiler cannot
// tell from the caller's cursor.
[[gnu::always_inline]] inline void contactBuildRecords(hkpSimpleContactConstraintAtom* atom,
                                                       const hkpSolverStepInput& input, bool rowFollowsHeader,
                                                       int entry, hkUint8*& callerCursor) {
    hkUint8* cursor = callerCursor;
    hkUint32 frictionStateHandle = 0;
    if (entry >= 0) {
        (*input.constraintTable)[entry].frictionState = &atom->info.data[1];
        frictionStateHandle = hkpSolverConstraintTable::handleOf(entry);
    }
    // Without points there is nothing to solve, and the friction's averages would divide by zero.
    if (atom->numContactPoints == 0)
        return;

    // Read once: the records' bytes are written through pointers the compiler cannot tell from these.
    const hkpLinearRowBodies bodies(*input.accumulatorA, *input.accumulatorB);
    const int numPoints = atom->numContactPoints;
    const hkContactPoint* points = atom->getContactPoints();
    hkUint8* propertiesStream = atom->getContactPointPropertiesStream();
    const int striding = atom->contactPointPropertiesStriding;
    const hkReal dampingFactor = input.dampingFactor;
    const hkReal errorCorrectionFactor = input.errorCorrectionFactor;
    const hkReal gapClosingFactor =
        rowFollowsHeader && numPoints == 1 && hkpContactGapClosesFully(*input.accumulatorA, *input.accumulatorB)
            ? hkpContactGapClosingFactor(input.tau / input.damping, int(std::lround(1.0f / input.invNumSteps)),
                                         input.subStepInvDeltaTime)
            : errorCorrectionFactor;
    const hkReal frameDeltaTime = input.frameDeltaTime;
    hkReal frictionSum = 0.0f;
    hkReal impulseSum = 0.0f;
    hkVector4 positionSum(0.0f, 0.0f, 0.0f, 0.0f);
    hkVector4 normalSum(0.0f, 0.0f, 0.0f, 0.0f);
    // The previous point's row while it stands alone as a plain point row: the only row a point may pair with.
    hkpJacobianLinearRow* single = nullptr;
    for (int i = 0; i < numPoints; ++i) {
        const hkContactPoint& point = points[i];
        auto& properties = *reinterpret_cast<hkpContactPointPropertiesEntry*>(propertiesStream + i * striding);
        const hkVector4& normal = point.getNormal();

        auto& row = *reinterpret_cast<hkpJacobianLinearRow*>(cursor);
        const hkReal denominator =
            bodies.fill(point.getPosition().m_quad, point.getPosition().m_quad, normal.m_quad, row);
        row.invEffMass = dampingFactor / denominator;
        row.effMassDenominator = denominator;
        frictionSum += hkUnpackUint8ToReal(properties.material.friction);
        impulseSum += properties.result.impulseApplied;
        const hkReal corrected = contactUpdateAllowedPenetration(properties, point.getDistance(), frameDeltaTime);
        row.rhs = -corrected * (corrected > 0.0f ? gapClosingFactor : errorCorrectionFactor);
        positionSum.add4(point.getPosition());
        normalSum.add4(contactVector3(normal));

        if ((properties.material.flags & hkContactPointMaterial::CONTACT_USES_SOLVER_PATH2) && single) {
            const hkReal k12 = 0.99f * bodies.coupling(*single, row);
            const hkReal k11 = single->effMassDenominator;
            const hkReal k22 = denominator;
            const hkReal s = dampingFactor / (k11 * k22 - k12 * k12);
            single->effMassDenominator = s * k22;
            row.effMassDenominator = s * k11;
            auto& pair = *reinterpret_cast<hkpJacobianContactPointPair*>(single);
            pair.m01 = -s * k12;
            hkpTagJacobianRecord(single, hkpJacobianRecord::JACOBIAN_CONTACT_POINT_PAIR);
            cursor += sizeof(hkpJacobianContactPointPair) - sizeof(hkpJacobianLinearRow);
            single = nullptr;
            continue;
        }
        hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_CONTACT_POINT);
        single = &row;
        if (properties.material.maxImpulse != 0) {
            hkpTagJacobianRecord(cursor, hkpJacobianRecord::JACOBIAN_CONTACT_POINT_MAX_IMPULSE);
            row.effMassDenominator = hkUnpackUint8ToReal(properties.material.maxImpulse);
            single = nullptr;
        }
        cursor += sizeof(hkpJacobianLinearRow);
    }

    const hkReal maxImpulse = frictionSum / hkReal(numPoints) * impulseSum;
    if (maxImpulse > 0.0f)
        contactWriteFriction(*atom, input, bodies, positionSum, normalSum, maxImpulse, frictionStateHandle, cursor);
    callerCursor = cursor;
}

} // namespace

hkReal hkpUpdateContactAllowedPenetration(hkpContactPointPropertiesEntry& properties, hkReal distance,
                                          hkReal deltaTime) {
    return contactUpdateAllowedPenetration(properties, distance, deltaTime);
}

void hkpBuildContactJacobianRecords(hkpSimpleContactConstraintAtom* atom, const hkpSolverStepInput& input,
                                    bool writeHeader, hkUint8*& cursor) {
    const hkUint8* header = cursor;
    const int entry =
        writeHeader ? hkpWriteHeaderRecord(input, cursor,
                                           reinterpret_cast<hkpSolverResult*>(atom->getContactPointPropertiesStream()),
                                           atom->contactPointPropertiesStriding)
                    : -1;
    contactBuildRecords(atom, input, writeHeader && cursor == header + sizeof(hkpJacobianHeaderRecord), entry, cursor);
}

void hkpBuildContactJacobianRecordsUnderHeader(hkpSimpleContactConstraintAtom* atom, const hkpSolverStepInput& input,
                                               const hkUint8* header, hkUint8*& cursor) {
    contactBuildRecords(atom, input, header && cursor == header + sizeof(hkpJacobianHeaderRecord),
                        contactHeaderEntry(header), cursor);
}
