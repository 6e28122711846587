/*
 * Turns one world-space constraint row at a time into a packed solver record, and supplies the
 * small vector and angle helpers other record writers share. Linear builders pass through one fill
 * step that computes the Jacobian, D and the virtual mass, while angular builders rotate their
 * axis into both bodies' frames. A builder then adds its own limits, softness or friction bound,
 * tags the record and moves the cursor past it. The shared state is the caller's cursor and the
 * step input's two accumulators, so records end up in memory in call order.
 */
#include "constraints/Jacobian/hkpConstraintRowBuilders.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Jacobian/hkpLinearRowBodies.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>

// The angular part must already be in the body's principal frame: there the inverse inertia is
// diagonal, so three squared terms suffice. A world-space vector would give a wrong sum without
// any error.
hkReal hkpAngularInertiaSum(const hkVector4& angular, const hkpVelocityAccumulator& body) {
    return angular(0) * angular(0) * body.invMasses(0) + angular(1) * angular(1) * body.invMasses(1) +
           angular(2) * angular(2) * body.invMasses(2);
}

void hkpStoreVector3(hkReal* out, const hkVector4& v) {
    out[0] = v(0);
    out[1] = v(1);
    out[2] = v(2);
}

hkReal hkpAngleAboutFrameAxis(const hkRotation& frameA, const hkRotation& frameB, int axis) {
    // With B at identity, axis 0 and A turned by t about x, a1 is (0, cos t, sin t), b2 is z and
    // b1 is z cross x = y. The result is atan2(sin t, cos t) = t, so a positive angle means A is
    // turned ahead of B.
    const hkVector4& a1 = frameA.getColumn((axis + 1) % 3);
    const hkVector4& b2 = frameB.getColumn((axis + 2) % 3);
    hkVector4 b1;
    b1.setCross(b2, frameB.getColumn(axis % 3));
    return hkAtan2Approx(a1.dot3(b2), a1.dot3(b1));
}

hkReal hkpAngleNearestTo(hkReal angle, hkReal reference) {
    constexpr hkReal pi = 3.1415927f;
    constexpr hkReal twoPi = 6.2831855f;
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also
    // takes the early return.
    if (!(std::fabs(reference) <= 65536.0f))
        return angle;
    // For angle -3.0 and reference 3.5 the difference 6.5 exceeds pi, so one turn is added and
    // 3.283 is returned. A difference of exactly pi moves nothing.
    while (reference - angle > pi)
        angle += twoPi;
    while (angle - reference > pi)
        angle -= twoPi;
    return angle;
}

namespace {

constexpr hkReal ROW_BUILDER_EPSILON = hkpLinearRowBodies::EPSILON;

struct RowBuilderTerms {
    hkVector4 angularA;
    hkVector4 angularB;
    hkReal denominator; // D
};

RowBuilderTerms rowBuilderAngularTerms(const hkpSolverStepInput& input, const hkVector4& axis) {
    const hkpVelocityAccumulator& a = *input.accumulatorA;
    const hkpVelocityAccumulator& b = *input.accumulatorB;
    hkVector4 negated;
    negated.setNeg4(axis);
    RowBuilderTerms terms;
    terms.angularA.setRotatedDir(a.worldToLocal, axis);
    terms.angularB.setRotatedDir(b.worldToLocal, negated);
    // Two bodies without inverse inertia leave only the epsilon, so 1 / D is 8388608: large, but
    // finite.
    terms.denominator =
        hkpAngularInertiaSum(terms.angularA, a) + hkpAngularInertiaSum(terms.angularB, b) + ROW_BUILDER_EPSILON;
    return terms;
}

// Offsets 0 to 47 of the linear shape; leverBAtPivotB picks the second lever arm's point. Returns D.
hkReal rowBuilderFillLinear(const hkpLinearRowInput& row, const hkpSolverStepInput& input, bool leverBAtPivotB,
                            hkReal rhs, hkReal virtualMassFactor, hkpJacobianLinearRow& out) {
    const hkpLinearRowBodies bodies(*input.accumulatorA, *input.accumulatorB);
    const hkReal denominator =
        bodies.fill(row.pivotA.m_quad, (leverBAtPivotB ? row.pivotB : row.pivotA).m_quad, row.direction.m_quad, out);
    out.rhs = rhs;
    out.invEffMass = virtualMassFactor / denominator;
    out.effMassDenominator = denominator;
    return denominator;
}

// d . (pivot B - pivot A)
hkReal rowBuilderGap(const hkpLinearRowInput& row) {
    // Positive when pivot B lies ahead of pivot A along the direction. Pivots at x = 1 and x = 1.5
    // with direction +x give 0.5, and an error factor of 10 makes that a right-hand side of 5.
    hkVector4 difference;
    difference.setSub4(row.pivotB, row.pivotA);
    return row.direction.dot3(difference);
}

// Only reinterprets the bytes at the cursor: nothing is cleared, so a field the builder does not
// assign keeps its old content. The caller must have left room for the record.
template <class Record> Record& rowBuilderRecord(hkUint8* cursor) {
    return *reinterpret_cast<Record*>(cursor);
}

template <class Record> void rowBuilderFinish(hkUint8*& cursor, hkpJacobianRecord::Type type) {
    // The tag goes in before the cursor moves, since it belongs to the record's start. Record sets
    // the step to the next record and must match the type written.
    hkpTagJacobianRecord(cursor, type);
    cursor += sizeof(Record);
}

} // namespace

void hkpBuildLinearRow(const hkpLinearRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor) {
    auto& out = rowBuilderRecord<hkpJacobianLinearRow>(cursor);
    rowBuilderFillLinear(row, input, false, input.errorCorrectionFactor * rowBuilderGap(row), input.dampingFactor, out);
    rowBuilderFinish<hkpJacobianLinearRow>(cursor, hkpJacobianRecord::JACOBIAN_LINEAR);
}

void hkpBuildStiffSpringRow(const hkpLinearRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor,
                            hkReal error) {
    // The given error replaces the gap and both lever arms use pivot A, so the row's pivot B is
    // never read here.
    rowBuilderFillLinear(row, input, false, input.errorCorrectionFactor * error, input.dampingFactor,
                         rowBuilderRecord<hkpJacobianLinearRow>(cursor));
    rowBuilderFinish<hkpJacobianLinearRow>(cursor, hkpJacobianRecord::JACOBIAN_LINEAR);
}

void hkpBuildSoftLinearRow(const hkpSoftLinearRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor) {
    auto& out = rowBuilderRecord<hkpJacobianLinearSoftRow>(cursor);
    // The factor 1 keeps the step's damping factor out of the virtual mass, as this row carries
    // its own tau and damping in the record.
    const hkReal denominator =
        rowBuilderFillLinear(row, input, true, input.errorCorrectionFactor * rowBuilderGap(row), 1.0f, out.row);
    out.row.invEffMass = 1.0f / denominator;
    out.tauFactor = row.tau;
    out.dampingFactor = row.damping;
    rowBuilderFinish<hkpJacobianLinearSoftRow>(cursor, hkpJacobianRecord::JACOBIAN_LINEAR_SOFT);
}

void hkpBuildLinearLimitRow(const hkpLinearLimitRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor) {
    auto& out = rowBuilderRecord<hkpJacobianLinearLimitRow>(cursor);
    const hkReal errorFactor = input.errorCorrectionFactor;
    rowBuilderFillLinear(row, input, true, errorFactor * rowBuilderGap(row), input.dampingFactor, out.row);
    // Adding a term to rhs gives the scaled distance to that bound. With factor 10, gap 0.5, min
    // -0.2 and max 0.3, rhs is 5 and the terms are 2 and -3: the sums 7 and 2 are 10 times 0.7
    // above min and 0.2 beyond max.
    out.lowerLimitTerm = -errorFactor * row.min;
    out.upperLimitTerm = -errorFactor * row.max;
    rowBuilderFinish<hkpJacobianLinearLimitRow>(cursor, hkpJacobianRecord::JACOBIAN_LINEAR_LIMIT);
}

void hkpBuildLinearFrictionRow(const hkpLinearFrictionRowInput& row, const hkpSolverStepInput& input,
                               hkUint8*& cursor) {
    auto& out = rowBuilderRecord<hkpJacobianLinearFrictionRow>(cursor);
    // The drift stored in the row's result takes the place of the pivot gap, so the results
    // pointer must be valid at build time.
    const hkReal drift = row.results->internalSolverData;
    rowBuilderFillLinear(row, input, false, input.errorCorrectionFactor * drift, input.dampingFactor, out.row);
    out.maxImpulse = row.maxFrictionForce * input.microStepDeltaTime;
    rowBuilderFinish<hkpJacobianLinearFrictionRow>(cursor, hkpJacobianRecord::JACOBIAN_LINEAR_FRICTION);
}

void hkpBuildAngularRow(const hkpAngularRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor) {
    auto& out = rowBuilderRecord<hkpJacobianAngularRow>(cursor);
    const RowBuilderTerms terms = rowBuilderAngularTerms(input, row.axis);
    hkpStoreVector3(out.angularA, terms.angularA);
    out.invEffMass = input.dampingFactor / terms.denominator;
    hkpStoreVector3(out.angularB, terms.angularB);
    // Perpendicular error vectors give zero. Both must be in the same space, as they are not
    // rotated here.
    out.rhs = -row.v0.dot3(row.v2) * input.errorCorrectionFactor;
    rowBuilderFinish<hkpJacobianAngularRow>(cursor, hkpJacobianRecord::JACOBIAN_ANGULAR);
}

hkReal hkpComputeAngularRowTerms(const hkVector4& axis, const hkpSolverStepInput& input, hkVector4& angularA,
                                 hkVector4& angularB) {
    const RowBuilderTerms terms = rowBuilderAngularTerms(input, axis);
    angularA = terms.angularA;
    angularB = terms.angularB;
    return terms.denominator;
}

void hkpBuildAngularFrictionRows(const hkpAngularFrictionRowInput& rows, const hkpSolverStepInput& input,
                                 hkUint8*& cursor) {
    for (int j = 0; j < rows.numAxes; ++j) {
        // Fetched anew for each axis because finishing the previous record moved the cursor; zero
        // axes write nothing.
        auto& out = rowBuilderRecord<hkpJacobianAngularFrictionRow>(cursor);
        const RowBuilderTerms terms = rowBuilderAngularTerms(input, rows.firstAxis[j]);
        hkpStoreVector3(out.row.angularA, terms.angularA);
        out.row.invEffMass = 1.0f / terms.denominator;
        hkpStoreVector3(out.row.angularB, terms.angularB);
        // Scaled by the inverse sub-step time, not the error correction factor: a drift of 0.01 at
        // 240 sub-steps per second gives 2.4. The mass above likewise leaves out the damping
        // factor.
        out.row.rhs = rows.results[j].internalSolverData * input.subStepInvDeltaTime;
        out.maxImpulse = rows.maxFrictionTorque * input.microStepDeltaTime;
        rowBuilderFinish<hkpJacobianAngularFrictionRow>(cursor, hkpJacobianRecord::JACOBIAN_ANGULAR_FRICTION);
    }
}
