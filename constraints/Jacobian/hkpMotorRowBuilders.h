#pragma once
// The motor rows: a linear motor row (80 bytes) or an angular one (64 bytes) whose target velocity, impulse bounds
// and softness come from a motor's evaluation, and the three motor atoms' steps that build them. A motor's
// initialised flag and previous target live in the constraint's runtime at the atom's byte offsets from its
// results location (the build input's constraintRuntime when the step runs).
#include "Common/Base/Math/Matrix/hkTransform.h"
#include "constraints/Jacobian/hkpJointFreeMass.h"

struct hkpSolverStepInput;
struct hkpConstraintMotorOutput;
struct hkpJacobianLinearRow;
struct hkpJacobianAngularRow;
struct hkpLinMotorConstraintAtom;
struct hkpAngMotorConstraintAtom;
struct hkpRagdollMotorConstraintAtom;

// The first 48 bytes of a linear motor row along `axis` through `pivot` (world); returns the virtual mass 1 / D.
// No virtual-mass factor of the input applies to motor rows.
hkReal hkpBuildLinearMotorJacobian(const hkVector4& axis, const hkVector4& pivot, const hkpSolverStepInput& input,
                                   hkpJacobianLinearRow& row);
// Completes the type-10 record that starts at the cursor and advances the cursor by 80 bytes.
void hkpWriteLinearMotorRecord(const hkpConstraintMotorOutput& output, const hkpSolverStepInput& input,
                               hkUint8*& cursor);
// The first 32 bytes of an angular motor row about `axis` (world); returns the virtual mass.
hkReal hkpBuildAngularMotorJacobian(const hkVector4& axis, const hkpSolverStepInput& input, hkpJacobianAngularRow& row);
// Completes the type-15 record that starts at the cursor and advances the cursor by 64 bytes.
void hkpWriteAngularMotorRecord(const hkpConstraintMotorOutput& output, const hkpSolverStepInput& input,
                                hkUint8*& cursor);

// The atom steps, given the dispatcher's working frames in world space (three axis columns and a pivot). A switched
// off motor writes a skip record for its results; the step does not move the input's results location. The linear
// step's `held`: what the joint's rigid rows hold; the row pushes along what they leave free.
void hkpBuildLinMotorAtomRecords(const hkpLinMotorConstraintAtom& atom, const hkpSolverStepInput& input,
                                 const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor,
                                 const hkpJointHeldMotions& held = {});
void hkpBuildAngMotorAtomRecords(const hkpAngMotorConstraintAtom& atom, const hkpSolverStepInput& input,
                                 const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor);
void hkpBuildRagdollMotorAtomRecords(const hkpRagdollMotorConstraintAtom& atom, const hkpSolverStepInput& input,
                                     const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor);
