/*
 * Turns a constraint's atom list into solver records at the cursor. A header goes first, then one
 * walk over the list in order: frame atoms update two working frames, and the row atoms after them
 * build from the frames as they stand at that point, so the order of the list decides the result.
 * The result position moves on by each atom's row count, which keeps records and solver results
 * paired. A bridge or an ignore atom takes the header back, and a modifier hands the rest of the
 * list to its own builder. An atom that cannot be handled is reported and ends the walk.
 */
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"

#include "Common/Base/Math/Functions/hkFloatFunctions.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Jacobian/hkpAtomRecordRoutines.h"
#include "constraints/Jacobian/hkpFrameOrRigidAtom.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Jacobian/hkpJointFreeMass.h"
#include "constraints/Jacobian/hkpModifierAtomRecords.h"
#include "constraints/Jacobian/hkpMotorRowBuilders.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>

namespace {

// Takes back the constraint's header and whatever followed it: the constraint yields nothing of its own.
void dispatcherDropConstraint(const hkpSolverStepInput& input, hkUint8* headerEnd, hkUint8*& cursor) {
    // Moving the write position back discards the later records. It has to come first, so that the
    // header is the last thing before the cursor when it is dropped.
    cursor = headerEnd;
    hkpDropHeaderRecord(input, cursor);
}

// Kept out of line and marked cold so that the message formatting stays out of the walk's loop.
// The offset is in bytes from the start of the list.
[[gnu::noinline, gnu::cold]] void dispatcherReportUnknownAtom(int type, long long offset, const char* what) {
    HK_ERROR(HK_SOLVER_UNKNOWN_ATOM_ERROR, "Atom list: an atom of type " << type << " at byte " << hkInt64(offset)
                                                                         << " " << what
                                                                         << "; the constraint's records end there");
}

// Picks the builder by type, since each cast is valid for its own type alone. The default branch
// takes the centre-of-mass changer, so a modifier type newly let through by the walk needs its own
// case here or it is cast to the wrong atom.
void dispatcherBuildModifier(const hkpModifierConstraintAtom& atom, const hkpSolverStepInput& input, hkUint8*& cursor) {
    switch (atom.type) {
    case hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT:
        hkpBuildSoftContactRecords(static_cast<const hkpSoftContactModifierConstraintAtom&>(atom), input, cursor);
        break;
    case hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER:
        hkpBuildMassChangerRecords(static_cast<const hkpMassChangerModifierConstraintAtom&>(atom), input, cursor);
        break;
    case hkpConstraintAtom::TYPE_MODIFIER_VISCOUS_SURFACE:
        hkpBuildViscousSurfaceRecords(static_cast<const hkpViscousSurfaceModifierConstraintAtom&>(atom), input, cursor);
        break;
    case hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE:
        hkpBuildMovingSurfaceRecords(static_cast<const hkpMovingSurfaceModifierConstraintAtom&>(atom), input, cursor);
        break;
    default:
        hkpBuildCenterOfMassChangerRecords(static_cast<const hkpCenterOfMassChangerModifierConstraintAtom&>(atom),
                                           input, cursor);
        break;
    }
}

} // namespace

void hkpBuildJacobianRecordsFromAtoms(const hkpConstraintAtom* atoms, int atomsSize, const hkpSolverStepInput& input,
                                      hkUint8*& cursor) {
    // The result positions advance during the walk. They do so in this copy, leaving the caller's
    // input as it was.
    hkpSolverStepInput local = input;
    // The frames start as the body transforms, so without a frame atom the rows are built at the
    // bodies' own origins and axes.
    hkTransform frameA = *input.transformA;
    hkTransform frameB = *input.transformB;
    hkpWriteHeaderRecord(local, cursor, local.constraintRuntimeAgain, sizeof(hkpSolverResult));
    // Marks where the constraint's own records begin. Setting the cursor back to it discards them,
    // and a cursor equal to it means none has been written.
    hkUint8* const headerEnd = cursor;

    const auto* const start = reinterpret_cast<const hkUint8*>(atoms);
    const hkUint8* const end = start + atomsSize;
    const hkpConstraintAtom* atom = atoms;
    while (reinterpret_cast<const hkUint8*>(atom) < end) {
        // Checked before any rule reads the atom's members, as a truncated last atom would be read
        // beyond the list. On failure the header and the records already built stay in the stream.
        if (hkpAtomRunsPast(atom, end)) {
            dispatcherReportUnknownAtom(atom->type, reinterpret_cast<const hkUint8*>(atom) - start,
                                        "runs past the list's end");
            return;
        }
        // Frame atoms and the atoms of rigid rows have one rule, which the joint row rebuild shares.
        int numResults = hkpBuildFrameOrRigidAtom(*atom, local, frameA, frameB, cursor);
        // A negative count means the shared rule does not cover this type. Zero or more means the
        // atom is done and the count is its number of results.
        if (numResults < 0) {
            // Clears the negative marker, which would otherwise move the result positions
            // backwards for a case that sets no count, such as the bridge.
            numResults = 0;
            switch (atom->type) {
            case hkpConstraintAtom::TYPE_INVALID:
                atom = hkpGetNextAtom(atom);
                continue;
            case hkpConstraintAtom::TYPE_BRIDGE:
                // The bridge routine drops the header, so the cursor must stand directly behind
                // it.
                cursor = headerEnd;
                hkpBuildBridgeAtomRecords(*static_cast<const hkpBridgeConstraintAtom*>(atom), local, cursor);
                break;
            case hkpConstraintAtom::TYPE_LIN_SOFT:
                hkpBuildLinSoftAtomRecords(frameA, frameB, *static_cast<const hkpLinSoftConstraintAtom*>(atom), local,
                                           cursor);
                numResults = 1;
                break;
            case hkpConstraintAtom::TYPE_LIN_LIMIT:
                hkpBuildLinLimitAtomRecords(frameA, frameB, *static_cast<const hkpLinLimitConstraintAtom*>(atom), local,
                                            cursor);
                numResults = 1;
                break;
            case hkpConstraintAtom::TYPE_LIN_FRICTION:
                hkpBuildLinFrictionAtomRecords(*static_cast<const hkpLinFrictionConstraintAtom*>(atom), frameA, frameB,
                                               local, cursor);
                numResults = 1;
                break;
            case hkpConstraintAtom::TYPE_LIN_MOTOR:
                // Besides the frames, the motor gets what is found from its own atom up to the
                // list's end, so the atoms placed after it can matter to its row.
                hkpBuildLinMotorAtomRecords(*static_cast<const hkpLinMotorConstraintAtom*>(atom), local, frameA, frameB,
                                            cursor, hkpFindJointHeldMotions(atom, end, frameA, frameB));
                numResults = 1;
                break;
            case hkpConstraintAtom::TYPE_ANG_LIMIT: {
                hkpConstraintLimitParameters limit;
                // Nonzero means the limit was not filled in and must not be read. The skip record
                // stands in for the row, so the atom counts one result either way.
                if (hkpMeasureAngLimit(*static_cast<const hkpAngLimitConstraintAtom*>(atom), local, frameA, frameB,
                                       limit))
                    hkpWriteSkipRecord(cursor, 1);
                else
                    hkpWriteAngLimitRecord(limit, local, cursor);
                numResults = 1;
                break;
            }
            case hkpConstraintAtom::TYPE_TWIST_LIMIT: {
                hkpConstraintLimitParameters limit;
                // This measure has no "no row" outcome, so a row is written every time.
                hkpMeasureTwistLimit(*static_cast<const hkpTwistLimitConstraintAtom*>(atom), local, frameA, frameB,
                                     limit);
                hkpWriteAngLimitRecord(limit, local, cursor);
                numResults = 1;
                break;
            }
            case hkpConstraintAtom::TYPE_CONE_LIMIT: {
                hkpConstraintLimitParameters limit;
                // The last argument selects the overload that also moves the atom's kept angle
                // offset. Without it the call still compiles, but the offset is no longer updated.
                if (hkpMeasureConeLimit(*static_cast<const hkpConeLimitConstraintAtom*>(atom), local, frameA, frameB,
                                        limit, HK_KEEP_CONE_ANGLE_OFFSET))
                    hkpWriteSkipRecord(cursor, 1);
                else
                    hkpWriteAngLimitRecord(limit, local, cursor);
                numResults = 1;
                break;
            }
            case hkpConstraintAtom::TYPE_ANG_FRICTION: {
                const auto& a = *static_cast<const hkpAngFrictionConstraintAtom*>(atom);
                hkpBuildAngFrictionAtomRecords(a, cursor, frameA, local);
                // Counted even when friction is off, because the skip record then covers the same
                // number of axes.
                numResults = a.numFrictionAxes;
                break;
            }
            case hkpConstraintAtom::TYPE_ANG_MOTOR:
                hkpBuildAngMotorAtomRecords(*static_cast<const hkpAngMotorConstraintAtom*>(atom), local, frameA, frameB,
                                            cursor);
                numResults = 1;
                break;
            case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
                hkpBuildRagdollMotorAtomRecords(*static_cast<const hkpRagdollMotorConstraintAtom*>(atom), local, frameA,
                                                frameB, cursor);
                numResults = 3;
                break;
            case hkpConstraintAtom::TYPE_PULLEY:
                hkpBuildPulleyAtomRecords(frameA, frameB, *static_cast<const hkpPulleyConstraintAtom*>(atom), local,
                                          cursor);
                numResults = 1;
                break;
            case hkpConstraintAtom::TYPE_MODIFIER_SOFT_CONTACT:
            case hkpConstraintAtom::TYPE_MODIFIER_MASS_CHANGER:
            case hkpConstraintAtom::TYPE_MODIFIER_VISCOUS_SURFACE:
            case hkpConstraintAtom::TYPE_MODIFIER_MOVING_SURFACE:
            case hkpConstraintAtom::TYPE_MODIFIER_CENTER_OF_MASS_CHANGER:
                // A modifier heads its constraint's list and wraps the rest of it (its child); one met after other
                // records would take back or wrap the wrong records.
                if (cursor != headerEnd) {
                    // The test looks at records, not at the place in the list: an invalid atom
                    // ahead of the modifier writes nothing and does no harm.
                    dispatcherReportUnknownAtom(atom->type, reinterpret_cast<const hkUint8*>(atom) - start,
                                                "is a modifier after other records");
                    return;
                }
                // The walk returns after this call, since going on would build the wrapped atoms a
                // second time.
                dispatcherBuildModifier(*static_cast<const hkpModifierConstraintAtom*>(atom), local, cursor);
                return;
            case hkpConstraintAtom::TYPE_MODIFIER_IGNORE_CONSTRAINT:
                // Whatever the list holds after it would be built without a header: the walk ends here.
                dispatcherDropConstraint(local, headerEnd, cursor);
                return;
            default:
                // Types no data kind puts into a list.
                dispatcherReportUnknownAtom(atom->type, reinterpret_cast<const hkUint8*>(atom) - start, "has no rule");
                return;
            }
        }
        // Both positions move in step, by results and not by atoms. For a limit, friction on 2
        // axes and a ragdoll motor, the atoms start at results 0, 1 and 3, and the next one at 6.
        local.constraintRuntime += numResults;
        local.constraintRuntimeAgain += numResults;
        atom = hkpGetNextAtom(atom);
        // A null next atom also ends the list, even before its byte size is used up.
        if (!atom)
            return;
    }
}
