#pragma once
// The step's spring-damper rows solved together. Each row converges on its implicit step (hkpSolverRules::
// motorStepImpulse), but a walk corrects one row at a time: along a chain, or across a light body between heavy
// ones, the damper rows pass a load on by a share of it each walk, and what one walk leaves unsolved lets the
// explicit springs put energy in. Here the rows a stream walk met are gathered, their common fixed point solved in
// double precision (the rows' own equations, each row's impulse seen by every row that shares a body with it) and
// the impulses applied at once. A stream with more rows than the capacity is solved in turns of that many rows.
#include "constraints/Solver/hkpSolverRules.h"

class hkpSpringDamperStepSolve {
public:
    // A car holds four; a stream with more is solved in turns of this many rows.
    static constexpr int MAX_ROWS = 32;

    // Gathers a spring-damper motor row (feedback above 0) of the linear or the angular shape, seen with bodies a
    // and b as the walk holds them there (their inverse masses as any modifier around the row set them). Other
    // motor rows are left as they are.
    void gatherLinear(const hkReal* row, hkpVelocityAccumulator& a, hkpVelocityAccumulator& b, hkReal* temps,
                      const hkpSolverRules::Context& context);
    void gatherAngular(const hkReal* row, hkpVelocityAccumulator& a, hkpVelocityAccumulator& b, hkReal* temps,
                       const hkpSolverRules::Context& context);

    // Solves the gathered rows' step together, bounds each row's step impulse, applies it and forgets the rows.
    void solveAndApply();

private:
    // One side of a row: the body, the row's linear and angular parts on it and its inverse masses there.
    struct Side {
        hkpVelocityAccumulator* body; // null: fixed or keyframed, takes nothing
        hkVector4 linear;
        hkVector4 angular;
        hkVector4 invMasses;
    };
    struct Row {
        Side sides[2];
        hkReal* temps;
        const hkReal* motor; // the row's motor terms
        hkReal invEffMass;
        hkReal stepImpulse; // what the step gave so far (N s)
        hkReal correction;  // the walk's correction: the fixed point's right-hand side (N s)
    };

    void makeRoom();
    void gather(const hkReal* motor, hkReal rowRhs, hkReal invEffMass, hkReal sumVelocity, hkReal splitVelocity,
                const Side& a, const Side& b, hkReal* temps, const hkpSolverRules::Context& context);
    // Row j's unit impulse as row i sees it.
    double coupling(int i, int j) const;
    bool solveDamped(double* impulses) const;
    double correctionInTurn(int i, const double* applied) const;

    Row m_rows[MAX_ROWS];
    int m_numRows = 0;
};
