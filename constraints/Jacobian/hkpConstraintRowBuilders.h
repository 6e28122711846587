#pragma once
// Builders of one constrained degree of freedom each: the row's Jacobian in the two bodies' principal frames, its
// effective inverse mass D (with 2^-23 added, so a row between two fixed bodies stays finite), the virtual mass the
// solver multiplies velocity errors with, and the right-hand side that pulls the position error back. Each writes
// its record at the cursor, tags it and advances the cursor; the bodies are the build input's two records.
#include "Common/Base/Math/Matrix/hkRotation.h"
#include "Common/Base/Math/Vector/hkVector4.h"

struct hkpSolverStepInput;
struct hkpSolverResult;
class hkpVelocityAccumulator;

// World space: two pivots (m) and a unit direction.
struct hkpLinearRowInput {
    hkVector4 pivotA;
    hkVector4 pivotB;
    hkVector4 direction;
};

struct hkpSoftLinearRowInput : hkpLinearRowInput {
    hkReal tau;
    hkReal damping;
};

struct hkpLinearLimitRowInput : hkpLinearRowInput {
    hkReal min; // (m)
    hkReal max; // (m)
};

struct hkpLinearFrictionRowInput : hkpLinearRowInput {
    hkReal maxFrictionForce;        // (N)
    const hkpSolverResult* results; // the row's result; its internal value is the friction's drift
};

// Constrains the rotation about `axis`; the error is v0 . v2 of the two error vectors.
struct hkpAngularRowInput {
    hkVector4 v0;
    hkVector4 axis;
    hkVector4 v2;
};

struct hkpAngularFrictionRowInput {
    const hkVector4* firstAxis;     // numAxes consecutive world axes
    const hkpSolverResult* results; // one result per axis
    hkReal maxFrictionTorque;       // (N m)
    int numAxes;
};

// Both lever arms at pivot A: the row does not depend on pivot B but through the gap.
void hkpBuildLinearRow(const hkpLinearRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor);
// As the linear row, with the given error (m) in place of the gap.
void hkpBuildStiffSpringRow(const hkpLinearRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor,
                            hkReal error);
void hkpBuildSoftLinearRow(const hkpSoftLinearRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor);
// The bounds are stored already multiplied by minus the error factor.
void hkpBuildLinearLimitRow(const hkpLinearLimitRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor);
// maxImpulse = maxFrictionForce x microStepDeltaTime: the bound of one pass.
void hkpBuildLinearFrictionRow(const hkpLinearFrictionRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor);
void hkpBuildAngularRow(const hkpAngularRowInput& row, const hkpSolverStepInput& input, hkUint8*& cursor);
void hkpBuildAngularFrictionRows(const hkpAngularFrictionRowInput& rows, const hkpSolverStepInput& input,
                                 hkUint8*& cursor);
// The Jacobian of a rotation about `axis` (world): angular part A = R_A axis, angular part B = R_B (-axis); returns
// their effective inverse mass D (with 2^-23 added). For records that build an angular row of their own kind.
hkReal hkpComputeAngularRowTerms(const hkVector4& axis, const hkpSolverStepInput& input, hkVector4& angularA,
                                 hkVector4& angularB);

// Pieces every row writer shares.
// sum over k of angular_k^2 x the body's inverse inertia k: the angular share of a row's effective inverse mass.
hkReal hkpAngularInertiaSum(const hkVector4& angular, const hkpVelocityAccumulator& body);
// x, y and z of `v`: records keep directions and angular parts as three floats.
void hkpStoreVector3(hkReal* out, const hkVector4& v);
// The rotation of frame A against frame B about their column `axis` (columns taken modulo 3):
// atan2(A1 . B2, A1 . (B2 x B_axis)) with A1 = A_(axis+1), B2 = B_(axis+2), by the fast arctangent.
hkReal hkpAngleAboutFrameAxis(const hkRotation& frameA, const hkRotation& frameB, int axis);
// `angle` moved by whole turns (6.2831855) until it lies within pi of `reference` (rad). A reference that is not
// finite or lies beyond 65536 rad (a diverged solve) leaves the angle as it is: stepping towards it would not end.
hkReal hkpAngleNearestTo(hkReal angle, hkReal reference);
