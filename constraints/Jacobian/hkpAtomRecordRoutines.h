#pragma once
// One routine per atom rule of the dispatcher, taking its inputs as arguments: the dispatcher walks an atom list and
// calls these, so a rule is written once. Frames are the two working constraint frames in world space (columns A_i,
// B_i; pivots in the translations). The cursor is the record stream's write position.
#include "Common/Base/Math/Matrix/hkTransform.h"

struct hkpSolverStepInput;
struct hkpBridgeConstraintAtom;
struct hkpSetLocalTransformsConstraintAtom;
struct hkpSetLocalTranslationsConstraintAtom;
struct hkpSetLocalRotationsConstraintAtom;
struct hkpStiffSpringConstraintAtom;
struct hkpLinConstraintAtom;
struct hkpLinSoftConstraintAtom;
struct hkpLinLimitConstraintAtom;
struct hkpLinFrictionConstraintAtom;
struct hkp2dAngConstraintAtom;
struct hkpAngConstraintAtom;
struct hkpAngFrictionConstraintAtom;
struct hkpAngLimitConstraintAtom;
struct hkpTwistLimitConstraintAtom;
struct hkpConeLimitConstraintAtom;
struct hkpPulleyConstraintAtom;

// What a limit measure hands to hkpWriteAngLimitRecord.
struct hkpConstraintLimitParameters {
    hkVector4 axis;      // world (unit)
    hkReal minAngle;     // (rad)
    hkReal maxAngle;     // (rad)
    hkReal currentAngle; // (rad)
    hkReal tau;          // the limit's stiffness T
};
static_assert(sizeof(hkpConstraintLimitParameters) == 32);

// Drops the header the dispatcher wrote and lets the bridge's data build its own records.
void hkpBuildBridgeAtomRecords(const hkpBridgeConstraintAtom& atom, const hkpSolverStepInput& input, hkUint8*& cursor);

// out = bodyTransform x localTransform.
void hkpSetLocalTransformOneSide(const hkTransform& bodyTransform, const hkTransform& localTransform,
                                 hkTransform& frameOut);
void hkpBuildSetLocalTransforms(const hkpSetLocalTransformsConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkTransform& frameA, hkTransform& frameB);
// The pivots only.
void hkpBuildSetLocalTranslations(const hkpSetLocalTranslationsConstraintAtom& atom, const hkpSolverStepInput& input,
                                  hkTransform& frameA, hkTransform& frameB);
// The rotations only.
void hkpBuildSetLocalRotations(const hkpSetLocalRotationsConstraintAtom& atom, const hkpSolverStepInput& input,
                               hkTransform& frameA, hkTransform& frameB);

// Along the pivots' difference; along (1, 0, 0) with the full length as error when the pivots coincide.
void hkpBuildStiffSpringAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                                    const hkpStiffSpringConstraintAtom& atom, const hkpSolverStepInput& input,
                                    hkUint8*& cursor);
void hkpBuildLinAtomRecords(const hkTransform& frameA, const hkTransform& frameB, const hkpLinConstraintAtom& atom,
                            const hkpSolverStepInput& input, hkUint8*& cursor);
void hkpBuildLinSoftAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                                const hkpLinSoftConstraintAtom& atom, const hkpSolverStepInput& input,
                                hkUint8*& cursor);
void hkpBuildLinLimitAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                                 const hkpLinLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                                 hkUint8*& cursor);
// A skip record when switched off or without force.
void hkpBuildLinFrictionAtomRecords(const hkpLinFrictionConstraintAtom& atom, const hkTransform& frameA,
                                    const hkTransform& frameB, const hkpSolverStepInput& input, hkUint8*& cursor);
void hkpBuild2dAngAtomRecords(const hkp2dAngConstraintAtom& atom, const hkpSolverStepInput& input,
                              const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor);
void hkpBuildAngAtomRecords(const hkpAngConstraintAtom& atom, const hkpSolverStepInput& input,
                            const hkTransform& frameA, const hkTransform& frameB, hkUint8*& cursor);
// Rows about the columns of `frame`; a skip record of numFrictionAxes when switched off or without torque.
void hkpBuildAngFrictionAtomRecords(const hkpAngFrictionConstraintAtom& atom, hkUint8*& cursor,
                                    const hkTransform& frame, const hkpSolverStepInput& input);

// The limit measures return 1 when there is no row to build (parameters untouched), else fill them and return 0.
// The angle is unwrapped towards the last solve's, so a limit beyond +-pi holds.
int hkpMeasureAngLimit(const hkpAngLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                       const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out);
// Always measures (the atom's enable flag is not read).
void hkpMeasureTwistLimit(const hkpTwistLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                          const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out);
// Returns 1 for parallel axes, which give no direction to push along. This form leaves the atom's kept angle
// offset alone.
int hkpMeasureConeLimit(const hkpConeLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                        const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out);
// The dispatcher's form: also moves the kept angle offset (when the atom has one) and measures against it.
enum hkpKeepConeAngleOffset { HK_KEEP_CONE_ANGLE_OFFSET };
int hkpMeasureConeLimit(const hkpConeLimitConstraintAtom& atom, const hkpSolverStepInput& input,
                        const hkTransform& frameA, const hkTransform& frameB, hkpConstraintLimitParameters& out,
                        hkpKeepConeAngleOffset);
// Type 13 from measured parameters. cursor += 48.
void hkpWriteAngLimitRecord(const hkpConstraintLimitParameters& params, const hkpSolverStepInput& input,
                            hkUint8*& cursor);

// The pulley's pivots in world space with the atom's members.
struct hkpPulleyPivots {
    hkVector4 pivotA;             // (m)
    hkVector4 pivotB;             // (m)
    hkVector4 fixedPivotAinWorld; // (m)
    hkVector4 fixedPivotBinWorld; // (m)
    hkReal ropeLength;            // (m)
    hkReal leverageOnBodyB;
};
void hkpBuildPulleyAtomRecords(const hkpPulleyPivots& pivots, const hkpSolverStepInput& input, hkUint8*& cursor);
void hkpBuildPulleyAtomRecords(const hkTransform& frameA, const hkTransform& frameB,
                               const hkpPulleyConstraintAtom& atom, const hkpSolverStepInput& input, hkUint8*& cursor);
