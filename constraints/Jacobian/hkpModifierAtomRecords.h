#pragma once
// The records of the modifier atoms: each wraps its child's records (a contact's, or another atom list's built
// through the dispatcher) with records of its own, or changes the input or the contact state the child is built
// from. The dispatcher meets a modifier as the first atom of a list, right after the header it wrote.
#include "Common/Base/Math/Matrix/hkMatrix3.h"

struct hkpSolverStepInput;
struct hkpSimpleContactConstraintDataInfo;
struct hkpSoftContactModifierConstraintAtom;
struct hkpMassChangerModifierConstraintAtom;
struct hkpViscousSurfaceModifierConstraintAtom;
struct hkpMovingSurfaceModifierConstraintAtom;
struct hkpCenterOfMassChangerModifierConstraintAtom;
class hkpVelocityAccumulator;

void hkpCopyBodyVelocityRecord(hkpVelocityAccumulator& destination, const hkpVelocityAccumulator& source);
// Zeroes the drift words (2, 4 and 6) of a contact's friction state, so the surface keeps no memory of sliding.
void hkpClearContactFrictionDrift(hkpSimpleContactConstraintDataInfo& frictionState);
// Type 25: the inverse masses the solver uses for both bodies from here on. cursor += 32.
void hkpWriteMassChangerRecord(const hkVector4& invMassesA, const hkVector4& invMassesB, hkUint8*& cursor);
// Type 26: velocity (m/s) added to body A (flag 0) or body B (flag 1). cursor += 32.
void hkpWriteMovingSurfaceRecord(const hkVector4& velocity, int flag, hkUint8*& cursor);
// Type 27: matrices that turn each body's angular velocity into a linear velocity change. cursor += 96.
void hkpWriteCenterOfMassChangerRecord(const hkMatrix3& matrixA, const hkMatrix3& matrixB, hkUint8*& cursor);

// The rules. The cursor stands right after the header the dispatcher wrote for the modified constraint; rules that
// have the child write its own header take that one back first.
void hkpBuildSoftContactRecords(const hkpSoftContactModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkUint8*& cursor);
void hkpBuildMassChangerRecords(const hkpMassChangerModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkUint8*& cursor);
void hkpBuildViscousSurfaceRecords(const hkpViscousSurfaceModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                   hkUint8*& cursor);
void hkpBuildMovingSurfaceRecords(const hkpMovingSurfaceModifierConstraintAtom& atom, const hkpSolverStepInput& input,
                                  hkUint8*& cursor);
void hkpBuildCenterOfMassChangerRecords(const hkpCenterOfMassChangerModifierConstraintAtom& atom,
                                        const hkpSolverStepInput& input, hkUint8*& cursor);
