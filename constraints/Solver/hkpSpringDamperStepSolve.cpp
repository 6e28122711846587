#include "constraints/Solver/hkpSpringDamperStepSolve.h"

#include <cmath>

namespace {

// A damped row's pivot below this share of its diagonal: the rows are (nearly) parallel with next to no damper
// softness between them, and no unique solution is worth the cancelling impulses it would take.
constexpr double SPRING_SOLVE_MIN_PIVOT_SHARE = 1.0e-9;

hkpVelocityAccumulator* springSolveMovingBody(hkpVelocityAccumulator& body) {
    return body.type == hkpVelocityAccumulator::ACCUMULATOR_FIXED_OR_KEYFRAMED ? nullptr : &body;
}

hkVector4 springSolveVector3(const hkReal* f) {
    hkVector4 v(f[0], f[1], f[2], 0.0f);
    return v;
}

} // namespace

void hkpSpringDamperStepSolve::gatherLinear(const hkReal* r, hkpVelocityAccumulator& a, hkpVelocityAccumulator& b,
                                            hkReal* t, const hkpSolverRules::Context& c) {
    makeRoom();
    const hkVector4 direction = springSolveVector3(r);
    hkVector4 back;
    back.setNeg4(direction);
    const Side sideA{springSolveMovingBody(a), direction, springSolveVector3(r + 4), a.invMasses};
    const Side sideB{springSolveMovingBody(b), back, springSolveVector3(r + 8), b.invMasses};
    gather(r + 12, r[3], r[7], hkpSolverRules::rowSumVelocity(r, a, b), hkpSolverRules::rowSplitVelocity(r, a, b),
           sideA, sideB, t, c);
}

void hkpSpringDamperStepSolve::gatherAngular(const hkReal* r, hkpVelocityAccumulator& a, hkpVelocityAccumulator& b,
                                             hkReal* t, const hkpSolverRules::Context& c) {
    makeRoom();
    hkVector4 none;
    none.setZero4();
    const Side sideA{springSolveMovingBody(a), none, springSolveVector3(r), a.invMasses};
    const Side sideB{springSolveMovingBody(b), none, springSolveVector3(r + 4), b.invMasses};
    gather(r + 8, r[7], r[3], hkpSolverRules::angularRowSumVelocity(r, a, b),
           hkpSolverRules::angularRowSplitVelocity(r, a, b), sideA, sideB, t, c);
}

void hkpSpringDamperStepSolve::makeRoom() {
    // The gathered rows' impulses go on the bodies before the next row reads their velocities, so that the rows
    // past the capacity see them, as a walk's later rows see the earlier ones'.
    if (m_numRows == MAX_ROWS)
        solveAndApply();
}

void hkpSpringDamperStepSolve::gather(const hkReal* m, hkReal rowRhs, hkReal invEffMass, hkReal sumVelocity,
                                      hkReal splitVelocity, const Side& a, const Side& b, hkReal* t,
                                      const hkpSolverRules::Context& c) {
    if (!(m[5] > 0.0f))
        return;
    // The walk's own correction (hkpSolverRules::motorStepImpulse after the step's first walk).
    const hkReal error = rowRhs - c.info->dampingOverTauVector(0) * sumVelocity;
    const hkReal stepImpulse = t[0] - t[2];
    Row& row = m_rows[m_numRows++];
    row.sides[0] = a;
    row.sides[1] = b;
    row.temps = t;
    row.motor = m;
    row.invEffMass = invEffMass;
    row.stepImpulse = stepImpulse;
    row.correction = (m[3] * error - m[4] * splitVelocity) * invEffMass - m[5] * stepImpulse;
}

double hkpSpringDamperStepSolve::coupling(int i, int j) const {
    double sum = 0.0;
    for (const Side& seen : m_rows[i].sides) {
        for (const Side& pushed : m_rows[j].sides) {
            if (seen.body == nullptr || seen.body != pushed.body)
                continue;
            const hkVector4& w = pushed.invMasses;
            sum += double(w(3)) * double(seen.linear.dot3(pushed.linear));
            for (int k = 0; k < 3; ++k)
                sum += double(w(k)) * double(seen.angular(k)) * double(pushed.angular(k));
        }
    }
    return sum;
}

// Row i's fixed point: f (S + x) + g (u + sum_j A_ij x_j) = tau e / w', f the feedback, g the damping over the
// row's inverse mass, u its velocity, A_ij row j's unit impulse seen by row i; the row's correction is its right-hand
// side less f S and g u. A row without damper (g 0) takes its correction alone. Divided by g, the damped rows' system
// is A + diag(f / g): symmetric and positive definite, solved by Cholesky's factors.
bool hkpSpringDamperStepSolve::solveDamped(double* x) const {
    const int n = m_numRows;
    double g[MAX_ROWS];
    double factors[MAX_ROWS * MAX_ROWS];
    for (int i = 0; i < n; ++i) {
        g[i] = double(m_rows[i].motor[4]) * double(m_rows[i].invEffMass);
        x[i] = g[i] > 0.0 ? 0.0 : double(m_rows[i].correction) / double(m_rows[i].motor[5]);
    }
    for (int i = 0; i < n; ++i) {
        if (!(g[i] > 0.0))
            continue;
        double rhs = double(m_rows[i].correction) / g[i];
        for (int j = 0; j < n; ++j)
            if (!(g[j] > 0.0))
                rhs -= coupling(i, j) * x[j];
        x[i] = rhs;
    }
    // factors: the lower triangle of the damped rows' matrix, overwritten by its Cholesky factor.
    for (int i = 0; i < n; ++i) {
        if (!(g[i] > 0.0))
            continue;
        for (int j = 0; j <= i; ++j) {
            if (!(g[j] > 0.0))
                continue;
            double value = coupling(i, j) + (i == j ? double(m_rows[i].motor[5]) / g[i] : 0.0);
            for (int k = 0; k < j; ++k)
                if (g[k] > 0.0)
                    value -= factors[i * n + k] * factors[j * n + k];
            if (i == j) {
                const double diagonal = coupling(i, i) + double(m_rows[i].motor[5]) / g[i];
                if (!(value > SPRING_SOLVE_MIN_PIVOT_SHARE * diagonal))
                    return false;
                factors[i * n + i] = std::sqrt(value);
            } else {
                factors[i * n + j] = value / factors[j * n + j];
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!(g[i] > 0.0))
            continue;
        for (int k = 0; k < i; ++k)
            if (g[k] > 0.0)
                x[i] -= factors[i * n + k] * x[k];
        x[i] /= factors[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        if (!(g[i] > 0.0))
            continue;
        for (int k = i + 1; k < n; ++k)
            if (g[k] > 0.0)
                x[i] -= factors[k * n + i] * x[k];
        x[i] /= factors[i * n + i];
    }
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

// Row i's walk correction once the rows before it have applied theirs: the damper sees their impulses.
double hkpSpringDamperStepSolve::correctionInTurn(int i, const double* applied) const {
    double seen = 0.0;
    for (int j = 0; j < i; ++j)
        seen += coupling(i, j) * applied[j];
    const double g = double(m_rows[i].motor[4]) * double(m_rows[i].invEffMass);
    const double correction = double(m_rows[i].correction) - g * seen;
    return std::isfinite(correction) ? correction : 0.0;
}

void hkpSpringDamperStepSolve::solveAndApply() {
    // impulses: the joint solution, then what each row applied.
    double impulses[MAX_ROWS];
    // Without a sound joint solution the rows go in turn, as a walk takes them: applied at once, rows on one line
    // would each take the whole correction.
    const bool joint = solveDamped(impulses);
    for (int i = 0; i < m_numRows; ++i) {
        Row& row = m_rows[i];
        hkReal total = row.stepImpulse + hkReal(joint ? impulses[i] : correctionInTurn(i, impulses));
        hkpSolverRules::boundMotorImpulse(total, row.motor[0], row.motor[1]);
        const hkReal impulse = total - row.stepImpulse;
        impulses[i] = double(impulse);
        for (const Side& side : row.sides) {
            if (side.body == nullptr)
                continue;
            hkVector4 linear, angular;
            linear.setMul4(impulse * side.invMasses(3), side.linear);
            angular.setMul4(impulse, side.angular);
            angular.mul4(side.invMasses);
            angular(3) = 0.0f;
            side.body->linearVelocity.add4(linear);
            side.body->angularVelocity.add4(angular);
        }
        row.temps[0] += impulse;
    }
    m_numRows = 0;
}
