/*
 * Solves bodies and constraints added piecemeal, out of one buffer split into velocity records,
 * saved scratch, a normal and a forced record stream, and the temporaries of each. The buffers are
 * laid out first, then bodies are added, then constraints between them, then the streams are
 * solved, and more may be added between solves. Each add has a room test that the caller makes
 * beforehand, since the adds check nothing themselves. A body's solverData, the byte offset of its
 * record, ties the steps together: constraint building, scratch lookup and the final integration
 * all find the body through it.
 */
#include "constraints/Solver/hkpToiSolver.h"

#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolver.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverSetup.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int toiSolverRecordSize = int(sizeof(hkpVelocityAccumulator));
// Centre of mass and first rotation column of one record.
constexpr int toiSolverScratchSize = 32;
// Body indices in the Jacobian headers are 16-bit.
constexpr long long toiSolverMaxRecords = 0x10000;

// The normal stream's share of the stream space and of the temporaries; the forced stream's factor is 1 minus it in
// single precision (0.39999998), which decides where the forced stream ends.
constexpr hkReal toiSolverNormalShare = 0.6f;
constexpr hkReal toiSolverForcedShare = 1.0f - toiSolverNormalShare;

std::uintptr_t toiSolverRoundDown16(std::uintptr_t a) {
    return a & ~std::uintptr_t(15);
}

// floor(share x bytes) with the product formed in single precision and truncated.
long long toiSolverShare(hkReal share, long long bytes) {
    return static_cast<long long>(share * static_cast<hkReal>(bytes));
}

// The room test and the add both choose the stream through this one test, so the bytes counted for
// a stream are the bytes later written to it.
bool toiSolverIsForced(const hkpConstraintInternal& internal) {
    return internal.priority == hkpConstraintInstance::PRIORITY_TOI_FORCED;
}

// solverData is a byte offset into the records, so dividing by the record size gives the index,
// which also numbers the 32-byte scratch slots.
hkUint8* toiSolverScratchOf(const hkpToiSolver& solver, hkUint32 solverData) {
    return solver.savedScratch + std::size_t(solverData / toiSolverRecordSize) * toiSolverScratchSize;
}

hkpVelocityAccumulator* toiSolverRecordOf(const hkpToiSolver& solver, hkUint32 solverData) {
    return reinterpret_cast<hkpVelocityAccumulator*>(reinterpret_cast<hkUint8*>(solver.accumulatorsStart) + solverData);
}

// Puts the centre of mass and first rotation column back for as long as a constraint's records are
// being built. This overwrites whatever sums the solver left there; the solved velocities are in
// other fields and stay.
void toiSolverRestoreScratch(const hkpToiSolver& solver, hkUint32 solverData) {
    std::memcpy(&toiSolverRecordOf(solver, solverData)->centerOfMass, toiSolverScratchOf(solver, solverData),
                toiSolverScratchSize);
}

// Undoes the restore: the solver adds into these 32 bytes, so body geometry left here would count
// as velocity.
void toiSolverClearScratch(const hkpToiSolver& solver, hkUint32 solverData) {
    std::memset(static_cast<void*>(&toiSolverRecordOf(solver, solverData)->centerOfMass), 0, toiSolverScratchSize);
}

// The solver's walk is given no length, so this zero word ends the stream. The write position does
// not move past it, and the next constraint's records overwrite it.
void toiSolverWriteEndRecord(hkUint8* position) {
    const hkUint32 endWord = 0;
    std::memcpy(position, &endWord, sizeof(endWord));
}

// The temporaries one pass takes for the records in [from, to). A constraint's count of temporaries is only what it
// may need (a contact writes no friction record before its points carry an impulse), while a pass takes them back to
// back: a constraint's temporaries start where those of the records before it end, whether they were solved in the
// same pass or an earlier one.
long long toiSolverTemporariesTaken(const hkUint8* from, const hkUint8* to) {
    long long taken = 0;
    for (const hkUint8* p = from; p < to;) {
        const hkUint8 type = *p;
        // A type outside the size tables ends the count with what was found so far, as its record
        // length cannot be looked up.
        if (type >= hkpJacobianRecord::NUM_TYPES)
            break;
        hkUint32 bytes = hkpJacobianRecord::s_sizes[type];
        if (type >= hkpJacobianRecord::JACOBIAN_STIFF_SPRING_CHAIN) {
            // Chains carry their link count and size: types 29 and 30 at bytes 2 and 4, type 31 at bytes 4 and 16.
            const bool powered = type == hkpJacobianRecord::JACOBIAN_POWERED_CHAIN;
            // A chain's length depends on its links, so both are read from the record itself,
            // replacing the table's size.
            hkUint16 links;
            std::memcpy(&links, p + (powered ? 4 : 2), sizeof(links));
            std::memcpy(&bytes, p + (powered ? 16 : 4), sizeof(bytes));
            // Temporaries per link are 6 for a powered chain, 3 for a ball-socket chain and 1 for
            // a stiff spring chain: 4 links take 24, 12 or 4.
            taken += (powered ? 6 : type == hkpJacobianRecord::JACOBIAN_BALL_SOCKET_CHAIN ? 3 : 1) * links;
        } else if (hkpJacobianRecord::s_numSolverTemps[type] != hkpJacobianRecord::NOT_FIXED) {
            taken += hkpJacobianRecord::s_numSolverTemps[type];
        }
        // Without a usable size the walk could not advance, and a size of 0 would loop for ever.
        if (bytes == 0 || bytes == hkpJacobianRecord::NOT_FIXED)
            break;
        p += bytes;
    }
    return taken;
}

// Zeroes the temporaries added since the last solve and returns where this solve's pass over the stream starts in
// them: at the stream's first temporaries when everything is solved again, else at those of its first new record.
hkReal* toiSolverPrepareTemporaries(hkReal* start, hkReal*& solvedTo, hkReal* end, bool again) {
    // Must be read before solvedTo moves below. With start at 0, solvedTo at 12 and end at 20,
    // elements 12 to 19 are zeroed and the pass starts at 12, or at 0 when everything is solved
    // again. Elements 0 to 11 keep the impulses of earlier solves in both cases.
    hkReal* passStart = again ? start : solvedTo;
    if (end > solvedTo)
        std::memset(solvedTo, 0, sizeof(hkReal) * std::size_t(end - solvedTo));
    solvedTo = end;
    return passStart;
}

} // namespace

// Only sets pointers and the constraint table; nothing is written into the buffer. The step info,
// solver info, step input and buffer are held by address, so they must outlive the solver's use of
// them.
void hkpToiSolverInitBuffers(const hkpStepInfo& stepInfo, const hkpSolverInfo& solverInfo,
                             hkpSolverStepInput& stepInput, void* buffer, int bufferSize, hkpToiSolver& solver) {
    solver.stepInfo = &stepInfo;
    solver.solverInfo = &solverInfo;
    solver.stepInput = &stepInput;

    // A negative size would put every share before the buffer: it gets none.
    const long long size = bufferSize > 0 ? bufferSize - bufferSize % 16 : 0;
    const auto address = reinterpret_cast<std::uintptr_t>(buffer);
    // The shares are 10, 4 and 40 parts of 64, the temporaries taking the rest. For an aligned
    // buffer of 6400 bytes the scratch starts at 992 (1000 rounded down), the normal stream at
    // 1392, the forced stream at 3792 and the temporaries at 5376. The forced share truncates to
    // 102399, which gives 1599 bytes and an end of 5391 before rounding.
    const std::uintptr_t b = toiSolverRoundDown16(address + 15);
    const std::uintptr_t a1 = toiSolverRoundDown16(b + std::uintptr_t(10 * size / 64));
    const std::uintptr_t a2 = toiSolverRoundDown16(a1 + std::uintptr_t(4 * size / 64));
    const long long streams = 40 * size;
    const std::uintptr_t a3 =
        toiSolverRoundDown16(a2 + std::uintptr_t(toiSolverShare(toiSolverNormalShare, streams) / 64));
    const std::uintptr_t a4 =
        toiSolverRoundDown16(a3 + std::uintptr_t(toiSolverShare(toiSolverForcedShare, streams) / 64));
    // Measured from the address as given, not from its rounded-up start, so aligning the start
    // never carries the areas past the caller's buffer; the bytes lost come off the temporaries.
    const std::uintptr_t end = address + std::uintptr_t(size);
    // The temporaries are split as the streams are; a buffer too small for any gets an empty share.
    const long long temporaries = end > a4 ? static_cast<long long>(end - a4) : 0;
    // In the 6400-byte example 1024 bytes are left; 614 of them go to the normal stream, so the
    // forced temporaries start at 5990 rounded down to 5984.
    const std::uintptr_t t1 =
        toiSolverRoundDown16(a4 + std::uintptr_t(toiSolverShare(toiSolverNormalShare, temporaries)));

    solver.accumulatorsStart = reinterpret_cast<hkpVelocityAccumulator*>(b);
    solver.accumulatorsLimit = reinterpret_cast<hkpVelocityAccumulator*>(a1);
    // End equal to start also means that the world's record has not been written yet; the room
    // test and the adding of bodies both rely on it.
    solver.accumulatorsEnd = solver.accumulatorsStart;
    solver.savedScratch = reinterpret_cast<hkUint8*>(a1);
    solver.normalStreamStart = reinterpret_cast<hkUint8*>(a2);
    solver.normalStreamStartCopy = solver.normalStreamStart;
    solver.normalStreamLimit = reinterpret_cast<hkUint8*>(a3);
    solver.normalStreamWrite = solver.normalStreamStart;
    solver.normalStreamSolvedTo = solver.normalStreamStart;
    solver.forcedStreamStart = reinterpret_cast<hkUint8*>(a3);
    solver.forcedStreamLimit = reinterpret_cast<hkUint8*>(a4);
    solver.forcedStreamWrite = solver.forcedStreamStart;
    solver.forcedStreamSolvedTo = solver.forcedStreamStart;
    solver.temporariesStart = reinterpret_cast<hkReal*>(a4);
    solver.bufferEnd = reinterpret_cast<hkUint8*>(end);
    solver.temporariesEnd = solver.temporariesStart;
    solver.temporariesSolvedTo = solver.temporariesStart;
    solver.forcedTemporariesStart = reinterpret_cast<hkReal*>(t1);
    solver.forcedTemporariesEnd = solver.forcedTemporariesStart;
    solver.forcedTemporariesSolvedTo = solver.forcedTemporariesStart;
    solver.constraintTable.emplace(solver.tableRoom, hkpToiSolver::TABLE_IN_PLACE);
}

bool hkpToiSolverHasRoomForBodies(const hkpToiSolver& solver, int count) {
    // The first bodies bring the world's fixed record with them, so an empty solver needs count +
    // 1 records.
    const long long records = (solver.accumulatorsEnd == solver.accumulatorsStart ? 1 : 0) + (long long)count;
    // 16 bytes are held back for the end mark that follows the last record. In a very small buffer
    // the result is negative, and the test then fails as it should.
    const auto free = static_cast<long long>(reinterpret_cast<const hkUint8*>(solver.accumulatorsLimit) -
                                             reinterpret_cast<const hkUint8*>(solver.accumulatorsEnd)) -
                      16;
    const long long used = solver.accumulatorsEnd - solver.accumulatorsStart;
    // A record past index 65535 could not be named by a header.
    return free >= records * toiSolverRecordSize && used + records <= toiSolverMaxRecords;
}

// Appends the bodies' records after those already there, so earlier offsets stay valid. The caller
// must have found room with hkpToiSolverHasRoomForBodies.
void hkpToiSolverAddEntities(hkpToiSolver& solver, hkpEntity* const* bodies, int count) {
    if (count <= 0)
        return;
    // Record 0 is the fixed world, and any entity whose solverData is 0 resolves to it. Its
    // scratch slot is zeroed because constraint building restores from that slot as from any
    // other; otherwise it would copy raw buffer contents into the record.
    if (solver.accumulatorsEnd == solver.accumulatorsStart) {
        hkpVelocityAccumulator& world = *solver.accumulatorsStart;
        world.deactivationClass = 0;
        hkpWriteFixedBodyVelocityRecord(world);
        ++solver.accumulatorsEnd;
        std::memset(solver.savedScratch, 0, toiSolverScratchSize);
    }
    const long long firstIndex = solver.accumulatorsEnd - solver.accumulatorsStart;
    // With only the world present, the first body gets the offset of record 1, the next that of
    // record 2.
    for (int i = 0; i < count; ++i)
        bodies[i]->solverData = hkUint32((firstIndex + i) * toiSolverRecordSize);
    // Kept because accumulatorsEnd moves past the new records, while the loop below still has to
    // reach them.
    hkpVelocityAccumulator* first = solver.accumulatorsEnd;
    solver.accumulatorsEnd = hkpBuildBodyVelocityRecords(*solver.stepInfo, bodies, count, first);
    // The solver sums velocities where the centre of mass and the first rotation column stand; they wait in the
    // saved scratch until a constraint between the bodies is built.
    for (int i = 0; i < count; ++i) {
        hkpVelocityAccumulator& record = first[i];
        hkUint8* saved = solver.savedScratch + std::size_t(firstIndex + i) * toiSolverScratchSize;
        // Save before clearing: this copy becomes the only one from which constraint building can
        // restore these fields.
        std::memcpy(saved, &record.centerOfMass, toiSolverScratchSize);
        std::memset(static_cast<void*>(&record.centerOfMass), 0, toiSolverScratchSize);
    }
    *reinterpret_cast<hkUint8*>(solver.accumulatorsEnd) = hkpVelocityAccumulator::ACCUMULATOR_END;
}

// Counts each constraint's declared upper bounds, not what it will really write, so a pass here
// holds even if every contact writes all its records. All four areas must fit, as the caller
// cannot tell which one a constraint will use.
bool hkpToiSolverHasRoomForConstraints(const hkpToiSolver& solver, hkpConstraintInstance* const* constraints,
                                       int count) {
    long long normalBytes = 0;
    long long forcedBytes = 0;
    long long normalTemps = 0;
    long long forcedTemps = 0;
    for (int i = 0; i < count; ++i) {
        const hkpConstraintInternal& internal = *constraints[i]->getInternal();
        if (toiSolverIsForced(internal)) {
            forcedBytes += internal.sizeOfSchemas;
            forcedTemps += internal.numSolverElemTemps;
        } else {
            normalBytes += internal.sizeOfSchemas;
            normalTemps += internal.numSolverElemTemps;
        }
    }
    const auto room = [](const void* from, const void* limit) {
        return static_cast<long long>(static_cast<const hkUint8*>(limit) - static_cast<const hkUint8*>(from));
    };
    // The normal temporaries may grow up to where the forced ones start, and those up to the
    // buffer's end. Each stream also needs 4 bytes for its closing zero word.
    return normalTemps * long(sizeof(hkReal)) <= room(solver.temporariesEnd, solver.forcedTemporariesStart) &&
           forcedTemps * long(sizeof(hkReal)) <= room(solver.forcedTemporariesEnd, solver.bufferEnd) &&
           normalBytes + 4 <= room(solver.normalStreamWrite, solver.normalStreamLimit) &&
           forcedBytes + 4 <= room(solver.forcedStreamWrite, solver.forcedStreamLimit);
}

// Appends each constraint's records to its stream and one entry per constraint to the caller's
// array. The bodies' solverData must already name records in this solver, and room must have been
// tested.
void hkpToiSolverAddConstraints(hkpToiSolver& solver, hkpConstraintInstance* const* constraints, int count,
                                hkArray<hkpToiConstraintEntry>& entries) {
    hkpSolverStepInput& input = *solver.stepInput;
    hkpSolverConstraintTable* const callerTable = input.constraintTable;
    // The builders reach the table through the shared step input, so the solver's own table stands
    // in for the caller's during the loop and is swapped back after it.
    input.constraintTable = &*solver.constraintTable;
    for (int i = 0; i < count; ++i) {
        hkpConstraintInternal& internal = *constraints[i]->getInternal();
        const bool forced = toiSolverIsForced(internal);
        // These are references into the solver: the builders advance its write position directly,
        // and the next constraint of the same stream continues from there.
        hkUint8*& write = forced ? solver.forcedStreamWrite : solver.normalStreamWrite;
        hkReal*& temporariesEnd = forced ? solver.forcedTemporariesEnd : solver.temporariesEnd;
        hkpEntity* a = internal.entities[0];
        hkpEntity* b = internal.entities[1];

        input.accumulatorA = toiSolverRecordOf(solver, a->solverData);
        input.accumulatorB = toiSolverRecordOf(solver, b->solverData);
        // Both bodies need their geometry back before the callbacks and builders run, since those
        // are handed these records through the input.
        toiSolverRestoreScratch(solver, a->solverData);
        toiSolverRestoreScratch(solver, b->solverData);
        input.transformA = &a->getMotion()->getTransform();
        input.transformB = &b->getMotion()->getTransform();
        input.constraintInstance = internal.constraint;
        input.constraintRuntime = static_cast<hkpSolverResult*>(internal.runtime);
        input.accumulatorIndexA = a->solverData / toiSolverRecordSize;
        input.accumulatorIndexB = b->solverData / toiSolverRecordSize;
        input.constraintRuntimeAgain = input.constraintRuntime;

        const hkReal depthA = a->getCollidable()->allowedPenetrationDepth;
        const hkReal depthB = b->getCollidable()->allowedPenetrationDepth;
        // The write position is stored before building, so the entry points at the constraint's
        // first record. The smaller allowed depth counts for the pair: 0.05 and 0.02 give 0.02.
        entries.pushBack({internal.constraint, write, depthA < depthB ? depthA : depthB});

        hkpRunConstraintSetupCallbacks(input, internal);
        // The builder moves write, so the start is kept to count the temporaries of just these
        // records.
        hkUint8* const records = write;
        if (internal.atoms->type == hkpConstraintAtom::TYPE_CONTACT) {
            auto* atom = static_cast<hkpSimpleContactConstraintAtom*>(const_cast<hkpConstraintAtom*>(internal.atoms));
            hkpBuildContactJacobianRecords(atom, input, true, write);
        } else {
            hkpBuildJacobianRecordsFromAtoms(internal.atoms, internal.atomsSize, input, write);
        }
        // Advances by what the written records take, not by the constraint's declared maximum;
        // otherwise later constraints' temporaries would not line up with the solver's
        // back-to-back walk.
        temporariesEnd += toiSolverTemporariesTaken(records, write);

        // Cleared after each constraint, so that every record is ready for solving when the loop
        // ends; a body shared with the next constraint is simply restored again.
        toiSolverClearScratch(solver, a->solverData);
        toiSolverClearScratch(solver, b->solverData);
    }
    input.constraintTable = callerTable;
    toiSolverWriteEndRecord(solver.normalStreamWrite);
    toiSolverWriteEndRecord(solver.forcedStreamWrite);
}

// A restartFlag of 0 solves both streams again from their first records; any other value solves
// just the records added since the last solve. The impulses gathered in the temporaries are kept
// either way.
void hkpToiSolverSolve(hkpToiSolver& solver, int restartFlag) {
    const bool again = restartFlag == 0;
    if (again) {
        solver.normalStreamSolvedTo = solver.normalStreamStart;
        solver.forcedStreamSolvedTo = solver.forcedStreamStart;
    }
    // Both calls come before the passes, as new temporaries must be zero when their rows are first
    // solved.
    hkReal* normalTemps =
        toiSolverPrepareTemporaries(solver.temporariesStart, solver.temporariesSolvedTo, solver.temporariesEnd, again);
    hkReal* forcedTemps = toiSolverPrepareTemporaries(solver.forcedTemporariesStart, solver.forcedTemporariesSolvedTo,
                                                      solver.forcedTemporariesEnd, again);
    // The normal stream goes first and the forced one second on the same records, so the forced
    // constraints see the velocities the normal ones left and have the last word. A stream with
    // nothing to solve is skipped.
    if (solver.normalStreamSolvedTo != solver.normalStreamWrite)
        hkpSolveJacobianRecordsOnce(*solver.solverInfo, solver.normalStreamSolvedTo, solver.accumulatorsStart,
                                    normalTemps);
    if (solver.forcedStreamSolvedTo != solver.forcedStreamWrite)
        hkpSolveJacobianRecordsOnce(*solver.solverInfo, solver.forcedStreamSolvedTo, solver.accumulatorsStart,
                                    forcedTemps);
    // Everything written so far now counts as solved, so a later call with a nonzero flag starts
    // at the next record added.
    solver.normalStreamSolvedTo = solver.normalStreamWrite;
    solver.forcedStreamSolvedTo = solver.forcedStreamWrite;
}

// firstRecord must be record 0, the world's, because solverData is an offset from there. Bodies
// are handled one by one, so they need not be neighbours in the records.
void hkpToiSolverIntegrateEntities(const hkpSolverInfo& solverInfo, const hkpStepInfo& stepInfo,
                                   const hkpVelocityAccumulator* firstRecord, hkpEntity* const* bodies, int count) {
    for (int i = 0; i < count; ++i) {
        hkpEntity* body = bodies[i];
        // Works on a copy: the sums are overwritten for integration, while the solver's own record
        // stays as it was for further solves.
        hkpVelocityAccumulator record = *reinterpret_cast<const hkpVelocityAccumulator*>(
            reinterpret_cast<const hkUint8*>(firstRecord) + body->solverData);
        // Integration moves a body by its summed velocities: here the solved ones.
        record.getSumLinearVelocity() = record.linearVelocity;
        record.getSumAngularVelocity() = record.angularVelocity;
        // Has to come after the sums are set and before integration, so that it acts on the very
        // velocities the body will be moved by.
        hkpStopFailedBodyRecords(&record, &body, 1);
        hkpMotion& motion = *body->getMotion();
        // The counter is saved, set to 255 for the integration and put back, so this extra
        // integration leaves no trace in it.
        const hkUint8 counter = motion.deactivationIntegrateCounter;
        motion.deactivationIntegrateCounter = 255;
        hkpIntegrateFromBodyVelocityRecords(solverInfo, stepInfo, &record, &body, 1);
        motion.deactivationIntegrateCounter = counter;
        // Boxes are recomputed after the move, from the new position; a body outside any world has
        // no collision input to do it with and is skipped.
        if (hkpWorld* world = body->getWorld())
            hkpRecalcEntityAabbsBatch(*world->getCollisionInput(), &body, 1);
    }
}
