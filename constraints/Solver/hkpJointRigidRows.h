#pragma once
// A joint's rigid rows (linear, linear with an impulse bound, angular) rebuilt over its records in the stream being
// solved, without building anything else: the atom list is walked as the dispatcher walks it, the frame atoms and the
// atoms of rigid rows are run, and every other atom only steps over the records it wrote at the frame's start, which
// a rebuild would write again in the same places (their kinds hang on the atoms' settings, not on positions; the
// cone limit's, which does, is measured again).
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpConstraintAtom;
struct hkpSolverStepInput;
class hkpVelocityAccumulator;

enum class hkpJointRigidRows : hkUint8 {
    NONE,        // the list builds no rigid row: there is nothing to rebuild
    WALKABLE,    // rigid rows among atoms the walk knows
    NOT_WALKABLE // a bridge, a modifier or a list the dispatcher stops in: only a full build knows its records
};

// For a WALKABLE list: rewrites its rigid rows in `records` (its header and what follows) as built at the input's
// body records and transforms, with the summed step velocities of the solve's `bodies` in their right-hand sides.
// Stops at the first record a rebuild would not write again in its place.
void hkpRebuildJointRigidRows(const hkpConstraintAtom* atoms, int atomsSize, const hkpSolverStepInput& input,
                              hkUint8* records, const hkpVelocityAccumulator* bodies);

// One atom of a joint's rebuild as hkpSortJointRigidRows plans it: a frame atom (no rows) or an atom of rigid
// rows, with where its rows sit among the joint's records and their kind.
struct hkpJointRigidRowsStep {
    const hkpConstraintAtom* atom;
    int offset;   // (bytes) from the joint's header to the atom's first row
    hkUint8 rows; // how many it writes
    hkUint8 type; // their record type
};

// The kind of a joint's atom list and, for a WALKABLE one, the atoms hkpRebuildJointRigidRows would build over
// `records`, written to `steps` (room for `room`), so that the solver steps of a frame, which change no record's kind,
// rebuild without walking the list again: both in one walk. `numSteps` gets how many, or -1 when the walk hangs on
// more than the records' kinds (a cone limit, whose row hangs on the frames), when live rows are not of the kinds an
// atom writes, or when `room` is short: such a list is walked each time. It is left alone for any other kind.
hkpJointRigidRows hkpSortJointRigidRows(const hkpConstraintAtom* atoms, int atomsSize, hkUint8* records,
                                        hkpJointRigidRowsStep* steps, int room, int& numSteps);

// Rewrites the rigid rows of a planned joint: the rows hkpRebuildJointRigidRows writes, in its order.
void hkpRunJointRigidRowsPlan(const hkpJointRigidRowsStep* steps, int numSteps, const hkpSolverStepInput& input,
                              hkUint8* records, const hkpVelocityAccumulator* bodies);

// Linear rows, linear rows with an impulse bound and angular rows: the rows a rebuild rewrites.
bool hkpIsRigidRow(hkUint8 type);

// The size (bytes) of the record at `record` when a walk of the stream may step over it, else 0: the stream's end,
// a jump (what follows it is not the stream), a record without a fixed size or of no known type.
int hkpSteppableRecordSize(const hkUint8* record);

// Copies a rebuilt rigid row over the live one of the same kind. The rows see the bodies' velocities with the steps'
// summed velocities in them; the rebuilt error already holds the move those sums made, so the rhs takes them back in,
// at `share` (hkpSolverStepInput::summedMoveCorrectionShare): as much of them as the error held. Returns the row's size
// (bytes), or 0 when `rebuilt` is not a rigid row (nothing is written).
int hkpReplaceRigidRow(hkUint8* live, const hkUint8* rebuilt, const hkpVelocityAccumulator& a,
                       const hkpVelocityAccumulator& b, hkReal share);
// The same for a rigid row rebuilt in its live place: only its rhs takes the summed velocities back in.
int hkpAddSumVelocityToRigidRow(hkUint8* row, const hkpVelocityAccumulator& a, const hkpVelocityAccumulator& b,
                                hkReal share);
