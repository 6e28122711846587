#pragma once
// The local solve of a time-of-impact event: a few bodies and their constraints solved on their own inside one
// caller-supplied buffer, cut into fixed shares for body records, saved scratch, two Jacobian record streams
// (ordinary constraints, then PRIORITY_TOI_FORCED ones) and their solver temporaries. Bodies and constraints are
// added a few at a time; each solve is one pass over what was added (or over everything again); the solved bodies
// are then integrated one by one. Nothing is checked here: the caller asks the room tests before every addition.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Dynamics/World/hkpSolverInfo.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"

#include <optional>

class hkpConstraintInstance;
class hkpEntity;
class hkpVelocityAccumulator;
struct hkpSolverStepInput;

// One constraint added to the local solve. The stream position is an address (8 bytes here), so the entry is
// larger than a 32-bit build's 12 bytes.
struct hkpToiConstraintEntry {
    hkpConstraintInstance* constraint;
    hkUint8* streamPosition;        // where the constraint's records start in its stream
    hkReal allowedPenetrationDepth; // the smaller of its two bodies' collidable values (m)
};

// The solver record; the caller owns it and the buffer, and keeps both alive until the resolution ends.
// Every stream keeps the temporaries of its records in its own part of the temporaries share, in stream order, so
// that a pass starting anywhere in a stream accumulates into the temporaries of exactly the records it solves.
struct hkpToiSolver {
    hkpToiSolver() = default;
    hkpToiSolver(const hkpToiSolver&) = delete;
    hkpToiSolver& operator=(const hkpToiSolver&) = delete;

    const hkpStepInfo* stepInfo; // for record building and integration
    const hkpSolverInfo* solverInfo;
    hkpSolverStepInput* stepInput; // its per-constraint fields are filled while records are built

    hkpVelocityAccumulator* accumulatorsStart; // record 0, the fixed world
    hkpVelocityAccumulator* accumulatorsLimit; // end of the record share
    hkpVelocityAccumulator* accumulatorsEnd;   // slot after the last record, where the end byte stands
    // Per record index k, 32 bytes at savedScratch + 32k: the record's centre of mass and first rotation column,
    // which the solver overwrites with its velocity sums.
    hkUint8* savedScratch;

    hkUint8* normalStreamStartCopy;
    hkUint8* normalStreamStart;
    hkUint8* normalStreamLimit;
    hkUint8* normalStreamWrite; // its end record stands here
    hkUint8* normalStreamSolvedTo;
    hkUint8* forcedStreamStart;
    hkUint8* forcedStreamLimit;
    hkUint8* forcedStreamWrite;
    hkUint8* forcedStreamSolvedTo;

    // The normal stream's temporaries run from temporariesStart to forcedTemporariesStart, the forced stream's
    // from there to bufferEnd.
    hkReal* temporariesStart;
    hkUint8* bufferEnd;
    hkReal* temporariesEnd;      // end of the normal stream's temporaries in use
    hkReal* temporariesSolvedTo; // end of the normal stream's temporaries zeroed for a solve
    hkReal* forcedTemporariesStart;
    hkReal* forcedTemporariesEnd;
    hkReal* forcedTemporariesSolvedTo;

    // The headers of the local solve name their constraints in this table.
    static constexpr int TABLE_IN_PLACE = 64;
    hkpSolverConstraintTable::Entry tableRoom[TABLE_IN_PLACE];
    std::optional<hkpSolverConstraintTable> constraintTable;
};

// Cuts the buffer into its shares, all empty. The solver keeps the addresses of the three settings blocks.
void hkpToiSolverInitBuffers(const hkpStepInfo& stepInfo, const hkpSolverInfo& solverInfo,
                             hkpSolverStepInput& stepInput, void* buffer, int bufferSize, hkpToiSolver& solver);

// Whether count more bodies fit (with record 0 while no record exists yet).
bool hkpToiSolverHasRoomForBodies(const hkpToiSolver& solver, int count);
// Gives each body a record and its solverData (the record's byte offset from record 0).
void hkpToiSolverAddEntities(hkpToiSolver& solver, hkpEntity* const* bodies, int count);

// Whether the constraints' records, end records and temporaries fit in their streams and temporaries.
bool hkpToiSolverHasRoomForConstraints(const hkpToiSolver& solver, hkpConstraintInstance* const* constraints,
                                       int count);
// Builds the constraints' records (their bodies already have records) and appends one entry each to the list.
void hkpToiSolverAddConstraints(hkpToiSolver& solver, hkpConstraintInstance* const* constraints, int count,
                                hkArray<hkpToiConstraintEntry>& entries);

// One pass over the normal stream, then one over the forced stream. restartFlag 0 solves every record again;
// otherwise only those added since the last solve. Temporaries of earlier records keep their values either way.
void hkpToiSolverSolve(hkpToiSolver& solver, int restartFlag);

// Integrates the bodies over the step with their solved velocities (records from record 0 at firstRecord, found by
// each body's solverData) without counting the step for deactivation, then recomputes their boxes.
void hkpToiSolverIntegrateEntities(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                   const hkpVelocityAccumulator* firstRecord, hkpEntity* const* bodies, int count);

// Nothing to release: the caller owns the buffer.
inline void hkpToiSolverFinish() {}
