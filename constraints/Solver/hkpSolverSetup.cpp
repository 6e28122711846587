#include "constraints/Solver/hkpSolverSetup.h"

#include "Common/Base/Memory/Memory/hkMemory.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Collide/hkpContactImpulseLimitBreachedListener.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpEntityAabbUtil.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "Dynamics/World/hkpWorldCollisionInput.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"
#include "constraints/Solver/hkpContactGroups.h"
#include "constraints/Solver/hkpIslandIntegration.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpJointRowRebuild.h"
#include "constraints/Solver/hkpSolver.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"
#include "constraints/Solver/hkpSolverExport.h"
#include "constraints/Solver/hkpSolverPrefetch.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr int solverSetupRecordSize = int(sizeof(hkpVelocityAccumulator));

int solverSetupRecordsSize(int numBodies) {
    return (numBodies + 1) * solverSetupRecordSize + 16;
}

void solverSetupWriteEndSlot(hkpVelocityAccumulator* records, int numBodies) {
    *reinterpret_cast<hkUint8*>(records + numBodies + 1) = hkpVelocityAccumulator::ACCUMULATOR_END;
}

// The constraints whose records come after all others: a few in place, more in thread memory.
class SolverSetupDeferredList {
public:
    static constexpr int IN_PLACE = 256;
    // Thread memory class of a grown list.
    static constexpr HK_MEMORY_CLASS MEMORY_CLASS = static_cast<HK_MEMORY_CLASS>(24);

    SolverSetupDeferredList() = default;
    ~SolverSetupDeferredList() {
        if (m_items != m_inPlace)
            hkThreadMemory::getInstance().deallocateChunk(m_items, int(sizeof(void*)) * m_capacity, MEMORY_CLASS);
    }
    SolverSetupDeferredList(const SolverSetupDeferredList&) = delete;
    SolverSetupDeferredList& operator=(const SolverSetupDeferredList&) = delete;

    // False when the list cannot grow.
    bool push(hkpConstraintInternal* internal) {
        if (m_size == m_capacity && !grow())
            return false;
        m_items[m_size++] = internal;
        return true;
    }
    int size() const { return m_size; }
    hkpConstraintInternal* operator[](int i) const { return m_items[i]; }

private:
    bool grow() {
        const int capacity = m_capacity * 2;
        auto* items = static_cast<hkpConstraintInternal**>(
            hkThreadMemory::getInstance().allocateChunk(int(sizeof(void*)) * capacity, MEMORY_CLASS));
        if (!items)
            return false;
        std::memcpy(items, m_items, sizeof(void*) * size_t(m_size));
        if (m_items != m_inPlace)
            hkThreadMemory::getInstance().deallocateChunk(m_items, int(sizeof(void*)) * m_capacity, MEMORY_CLASS);
        m_items = items;
        m_capacity = capacity;
        return true;
    }

    hkpConstraintInternal* m_inPlace[IN_PLACE];
    hkpConstraintInternal** m_items = m_inPlace;
    int m_size = 0;
    int m_capacity = IN_PLACE;
};

// The Error reported when a constraint cannot be put off behind the others: its records are written at once.
constexpr int solverSetupDeferredFullError = 0x5C4E7A32;

// Where the island's stream is written: the write position, and the one jump into a second block.
struct SolverSetupStreamCursor {
    hkUint8* position;
    hkUint8* jumpLimit; // null: no jump
    hkUint8* jumpTarget;
};

// Whether a jump written anywhere in [from, to) reaches target with its signed 32-bit distance.
bool solverSetupJumpReaches(const hkUint8* from, const hkUint8* to, const hkUint8* target) {
    const auto t = static_cast<long long>(reinterpret_cast<hkUlong>(target));
    const long long nearest = t - static_cast<long long>(reinterpret_cast<hkUlong>(from));
    const long long farthest = t - static_cast<long long>(reinterpret_cast<hkUlong>(to));
    return nearest >= INT32_MIN && nearest <= INT32_MAX && farthest >= INT32_MIN && farthest <= INT32_MAX;
}

void solverSetupPointAtBodies(hkpSolverStepInput& input, hkUint8* buffer, const hkpConstraintInternal& internal) {
    hkpEntity* a = internal.entities[0];
    hkpEntity* b = internal.entities[1];
    input.accumulatorA = reinterpret_cast<hkpVelocityAccumulator*>(buffer + a->solverData);
    input.accumulatorB = reinterpret_cast<hkpVelocityAccumulator*>(buffer + b->solverData);
    input.transformA = &a->getMotion()->getTransform();
    input.transformB = &b->getMotion()->getTransform();
    input.constraintInstance = internal.constraint;
    input.constraintRuntime = static_cast<hkpSolverResult*>(internal.runtime);
}

// Links the contact groups as the headers are written: every header a constraint writes names its two bodies, and
// one that writes nothing (no points, a header taken back) names none.
void solverSetupBuildConstraint(hkpSolverStepInput& input, hkUint8* buffer, const hkpConstraintInternal& internal,
                                SolverSetupStreamCursor& cursor, hkpJointRowRebuild& joints,
                                hkpContactGroupLinker& groups) {
    if (cursor.jumpLimit && cursor.position >= cursor.jumpLimit) {
        hkpTagEmptyJacobianRecord(cursor.position, hkpJacobianRecord::JACOBIAN_JUMP);
        const hkInt32 offset = hkInt32(cursor.jumpTarget - cursor.position);
        std::memcpy(cursor.position + offsetof(hkpJacobianJumpRecord, offset), &offset, sizeof(offset));
        cursor.position = cursor.jumpTarget;
        cursor.jumpLimit = nullptr;
    }
    solverSetupPointAtBodies(input, buffer, internal);
    input.accumulatorIndexA = internal.entities[0]->solverData / solverSetupRecordSize;
    input.accumulatorIndexB = internal.entities[1]->solverData / solverSetupRecordSize;
    input.constraintRuntimeAgain = input.constraintRuntime;
    const hkUint8* const start = cursor.position;
    if (internal.atoms->type == hkpConstraintAtom::TYPE_CONTACT) {
        auto* atom = static_cast<hkpSimpleContactConstraintAtom*>(const_cast<hkpConstraintAtom*>(internal.atoms));
        hkpBuildContactJacobianRecords(atom, input, true, cursor.position);
    } else {
        joints.add({internal.atoms, internal.constraint, internal.runtime, input.transformA, input.transformB,
                    cursor.position, input.accumulatorIndexA, input.accumulatorIndexB, internal.atomsSize,
                    internal.sizeOfSchemas, internal.runtimeSize});
        hkpBuildJacobianRecordsFromAtoms(internal.atoms, internal.atomsSize, input, cursor.position);
    }
    if (cursor.position != start)
        groups.addHeader(input.accumulatorIndexA, input.accumulatorIndexB);
}

// The build walks each body's constraints, and from each its atoms, both bodies and their records, all apart in
// memory. Each stage asks for what the stage before it fetched two bodies earlier (see solverSetupFetchAhead), so that
// the loads are in flight before the build reads them.
[[gnu::always_inline]] inline void solverSetupFetchMasters(const hkpEntity* body) {
    const hkSmallArray<hkpConstraintInternal>& masters = body->getConstraintMasters();
    hkpPrefetchBytes(masters.begin(), masters.getSize() * int(sizeof(hkpConstraintInternal)), 8);
}

// The largest contact atom the build reads in full: a header, four points and their properties.
constexpr int solverSetupFetchedAtomLines = 6;

[[gnu::always_inline]] inline void solverSetupFetchConstraints(const hkpEntity* body) {
    for (const hkpConstraintInternal& internal : body->getConstraintMasters()) {
        hkpPrefetchBytes(internal.atoms, internal.atomsSize, solverSetupFetchedAtomLines);
        for (const hkpEntity* entity : internal.entities) {
            hkpPrefetchLine(&entity->solverData);
            hkpPrefetchBytes(&entity->getMotion()->getTransform(), int(sizeof(hkTransform)), 2);
        }
    }
}

[[gnu::always_inline]] inline void solverSetupFetchRecords(const hkpEntity* body, const hkUint8* buffer) {
    for (const hkpConstraintInternal& internal : body->getConstraintMasters())
        for (const hkpEntity* entity : internal.entities) {
            hkpPrefetchLine(buffer + entity->solverData, 0);
            hkpPrefetchLine(buffer + entity->solverData, 1);
        }
}

// Bodies ahead of the build at which each stage runs, two apart to give each load time.
[[gnu::always_inline]] inline void solverSetupFetchAhead(hkpEntity* const* bodies, int count, int i,
                                                         const hkUint8* buffer) {
    if (i + 7 < count)
        hkpPrefetchLine(&bodies[i + 7]->constraintsMaster);
    if (i + 5 < count)
        solverSetupFetchMasters(bodies[i + 5]);
    if (i + 3 < count)
        solverSetupFetchConstraints(bodies[i + 3]);
    if (i + 1 < count)
        solverSetupFetchRecords(bodies[i + 1], buffer);
}

void solverSetupRunCallbacks(hkpSolverStepInput& input, hkUint8* buffer, const hkpConstraintInternal& internal) {
    const int request = internal.callbackRequest;
    if (!(request &
          (hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT | hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK)))
        return;
    solverSetupPointAtBodies(input, buffer, internal);
    hkpRunConstraintSetupCallbacks(input, internal);
}

// The blocks of one solve, taken from the stack area and given back in reverse order.
struct SolverSetupBlocks {
    hkUint8* first = nullptr;
    hkUint8* second = nullptr;
    hkpSolverConstraintTable::Entry* tableRoom = nullptr;

    ~SolverSetupBlocks() {
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        if (tableRoom)
            memory.deallocateStack(tableRoom);
        if (second)
            memory.deallocateStack(second);
        if (first)
            memory.deallocateStack(first);
    }
};

// A frame the stack area could not hold and the heap refused: the island stays where it is this step, the memory
// system is told, and its bodies count as moving.
[[gnu::cold]] int solverSetupOutOfMemory(int count) {
    HK_ERROR(HK_SOLVER_OUT_OF_STACK_MEMORY_ERROR,
             "Island of " << count << " bodies not solved this step: no memory for its solver frames");
    if (hkMemory* memory = hkMemory::getInstancePtr())
        memory->memoryState = hkMemory::MEMORY_STATE_OUT_OF_MEMORY;
    return 0;
}

} // namespace

void hkpRunConstraintSetupCallbacks(hkpSolverStepInput& input, const hkpConstraintInternal& internal) {
    const int request = internal.callbackRequest;
    hkpConstraintData* data = internal.constraint->getData();
    if ((request & hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT) &&
        data->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT)
        static_cast<hkpSimpleContactConstraintData*>(data)->handleNewContactPoints(input);
    if (request & hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK)
        data->setupCallback(input);
}

int hkpSolveConstrainedIsland(const hkpStepInfo& stepInfo, const hkpSolverInfo& solverInfo,
                              hkpSolverStepInput& stepInput, hkpSimulationIsland* island, hkpEntity* const* bodies,
                              int count) {
    const hkpConstraintOwnerInfo& totals = island->constraintInfo;
    const int recordsSize = solverSetupRecordsSize(count);
    const int jacobiansSize = totals.sizeOfSchemas + 16;
    const int tempsSize = 4 * totals.numSolverElemTemps + 8;
    const int total = recordsSize + jacobiansSize + tempsSize;

    hkThreadMemory& memory = hkThreadMemory::getInstance();
    const hkThreadMemory::Stack& stack = memory.getStack();
    const long freeBytes = stack.m_current ? long(stack.m_end - stack.m_current) : 0;
    const int firstSize = int(std::max<long>(std::min<long>(total, freeBytes - 16), 0));

    SolverSetupBlocks blocks;
    blocks.first = static_cast<hkUint8*>(memory.allocateStack(firstSize));
    if (!blocks.first)
        return solverSetupOutOfMemory(count);
    hkUint8* buffer = blocks.first;
    hkUint8* streamStart;
    hkReal* temps;
    SolverSetupStreamCursor cursor{nullptr, nullptr, nullptr};
    if (total <= firstSize) {
        streamStart = buffer + recordsSize;
        temps = reinterpret_cast<hkReal*>(streamStart + jacobiansSize);
    } else if (recordsSize + jacobiansSize <= firstSize) {
        streamStart = buffer + recordsSize;
        blocks.second = static_cast<hkUint8*>(memory.allocateStack(tempsSize));
        if (!blocks.second)
            return solverSetupOutOfMemory(count);
        temps = reinterpret_cast<hkReal*>(blocks.second);
    } else if (recordsSize < firstSize) {
        hkUint8* end = buffer + firstSize;
        const int maxSchema = totals.maxSizeOfSchema;
        streamStart = buffer + recordsSize;
        // Room left for a whole constraint and the jump behind it.
        const long inFirst = long((end - maxSchema - 16) - streamStart);
        const int rest = totals.sizeOfSchemas - int(std::max<long>(inFirst, 0)) + maxSchema + 16;
        blocks.second = static_cast<hkUint8*>(memory.allocateStack(rest + tempsSize));
        if (!blocks.second)
            return solverSetupOutOfMemory(count);
        // With no room for even one constraint before the jump, the stream would open with the jump, but its
        // readers take the first record as a header: it starts in the second block instead.
        if (inFirst <= 0) {
            streamStart = blocks.second;
            temps = reinterpret_cast<hkReal*>(blocks.second + jacobiansSize);
        } else if (solverSetupJumpReaches(streamStart, end, blocks.second)) {
            cursor.jumpLimit = end - maxSchema - 16;
            cursor.jumpTarget = blocks.second;
            temps = reinterpret_cast<hkReal*>(blocks.second + rest);
        } else {
            // A heap frame may lie farther away than a jump's 32-bit distance reaches: no split then.
            memory.deallocateStack(blocks.second);
            blocks.second = static_cast<hkUint8*>(memory.allocateStack(total));
            if (!blocks.second)
                return solverSetupOutOfMemory(count);
            buffer = blocks.second;
            streamStart = buffer + recordsSize;
            temps = reinterpret_cast<hkReal*>(streamStart + jacobiansSize);
        }
    } else {
        blocks.second = static_cast<hkUint8*>(memory.allocateStack(total));
        if (!blocks.second)
            return solverSetupOutOfMemory(count);
        buffer = blocks.second;
        streamStart = buffer + recordsSize;
        temps = reinterpret_cast<hkReal*>(streamStart + jacobiansSize);
    }

    // The last frame is taken before anything is written, so that a refusal leaves the bodies untouched.
    const int roomEntries = std::max(island->numConstraints, 0);
    blocks.tableRoom = static_cast<hkpSolverConstraintTable::Entry*>(
        memory.allocateStack(int(sizeof(hkpSolverConstraintTable::Entry)) * roomEntries));
    if (!blocks.tableRoom)
        return solverSetupOutOfMemory(count);

    auto* records = reinterpret_cast<hkpVelocityAccumulator*>(buffer);
    records[0].deactivationClass = 0;
    hkpWriteFixedBodyVelocityRecord(records[0]);
    for (int i = 0; i < count; ++i) {
        const hkUint32 solverData = hkUint32(solverSetupRecordSize * (i + 1));
        if (bodies[i]->solverData != solverData)
            bodies[i]->solverData = solverData;
    }
    hkpBuildBodyVelocityRecords(stepInfo, bodies, count, records + 1);
    solverSetupWriteEndSlot(records, count);
    std::memset(temps, 0, sizeof(hkReal) * size_t(totals.numSolverElemTemps));

    hkpSolverConstraintTable table(blocks.tableRoom, roomEntries);
    stepInput.constraintTable = &table;

    cursor.position = streamStart;
    hkpJointRowRebuild joints(stepInput);
    hkpContactGroupLinker groups(records);
    {
        SolverSetupDeferredList deferred;
        for (int i = 0; i < count; ++i) {
            solverSetupFetchAhead(bodies, count, i, buffer);
            hkSmallArray<hkpConstraintInternal>& masters = bodies[i]->constraintsMaster;
            for (int c = 0; c < masters.getSize(); ++c) {
                hkpConstraintInternal& internal = masters[c];
                solverSetupRunCallbacks(stepInput, buffer, internal);
                if (internal.priority < hkpConstraintInstance::PRIORITY_TOI_HIGHER)
                    solverSetupBuildConstraint(stepInput, buffer, internal, cursor, joints, groups);
                else if (!deferred.push(&internal)) {
                    HK_ERROR(solverSetupDeferredFullError,
                             "Out of memory for constraints solved last; this one is solved in body order");
                    solverSetupBuildConstraint(stepInput, buffer, internal, cursor, joints, groups);
                }
            }
        }
        for (int d = 0; d < deferred.size(); ++d)
            solverSetupBuildConstraint(stepInput, buffer, *deferred[d], cursor, joints, groups);
    }
    const hkUint32 endWord = 0;
    std::memcpy(cursor.position, &endWord, sizeof(endWord));

    joints.keepStartRecords(records, count + 1);
    const hkpSolverStepHook rebuildJoints{&hkpJointRowRebuild::beforeStep, &joints};
    hkpSolveLinkedJacobianRecordsAllSteps(solverInfo, streamStart, records, temps, groups.finish(),
                                          joints.isEmpty() ? nullptr : &rebuildJoints);
    HK_MONITOR_ADD_VALUE("MiNumJacobians", hkReal(totals.numSolverResults));
    HK_MONITOR_ADD_VALUE("MiNumEntities", hkReal(count));
    // Before the export, which reads the records as the jobs' exports do: there the stop cannot wait for it.
    hkpStopFailedBodyRecords(records + 1, bodies, count);

    hkpImpulseLimitBreachedList breaches;
    const int numBreached = hkpExportSolverResults(solverInfo, temps, streamStart, records, table, breaches);
    stepInput.constraintTable = nullptr;

    const int result = hkpIntegrateFromBodyVelocityRecords(solverInfo, stepInfo, records + 1, bodies, count);
    hkpWorld* world = island->world;
    if (world && count > 0)
        hkpRecalcEntityAabbsBatch(*world->getCollisionInput(), bodies, count);
    if (world && numBreached > 0 && breaches.getSize() > 0) {
        // The listeners take their own record type; breaches are rare, so the copy costs nothing in a normal step.
        hkArray<hkpContactImpulseLimitBreachedListenerInfo> infos;
        infos.setSize(breaches.getSize());
        for (int i = 0; i < breaches.getSize(); ++i)
            static_cast<hkpImpulseLimitBreachedElem&>(infos[i]) = breaches[i];
        hkpFireContactImpulseLimitBreached(world, infos.begin(), infos.getSize());
    }
    return result;
}

hkpSolverBufferAreas hkpGetSolverBufferAreas(const hkpSimulationIsland* island) {
    const int tasks = island->numConstraints / 144;
    const hkpConstraintOwnerInfo& totals = island->constraintInfo;
    hkpSolverBufferAreas areas;
    areas.recordsSize = solverSetupRecordsSize(island->entities.getSize());
    areas.jacobiansSize = totals.sizeOfSchemas + 32 * tasks + 128 + 16;
    areas.resultsSize = ((6 * tasks + 24 + totals.numSolverElemTemps) * 4 + 23) & ~15;
    return areas;
}

void hkpWriteSolverBufferFrame(const hkpSimulationIsland* island, void* buffer) {
    auto* records = static_cast<hkpVelocityAccumulator*>(buffer);
    hkpWriteFixedBodyVelocityRecord(records[0]);
    solverSetupWriteEndSlot(records, island->entities.getSize());
}
