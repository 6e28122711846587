/*
 * Holds back the constraint adds and removes that narrow-phase agents ask for, so that they can be
 * replayed on the island later in a fixed order. An owner notes the change made by one agent, the
 * job turns it into a command in a growing buffer, and the task's record takes a copy of that
 * buffer with the task's solver figures. The post-collide job then merges the figures and executes
 * the commands record by record, and frees the records last. Replay and merging change the island,
 * so the callers do both inside the world's modify-constraint section.
 */
#include "Dynamics/World/Simulation/Job/hkpDeferredConstraintOwner.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "constraints/Contact/hkpSimpleConstraintContactMgr.h"
#include "constraints/Instance/hkpConstraintInstance.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr HK_MEMORY_CLASS DEFERRED_COMMANDS_MEMORY_CLASS = HK_MEMORY_CLASS_ARRAY;

int deferredCommandBytes(int count) {
    return count * int(sizeof(hkpDeferredConstraintCommand));
}

// The head ends in an array with one pointer per task. Allocation and release both compute the
// size here, so m_numTasks must not change in between.
int deferredResultsHeadBytes(int numTasks) {
    return int(offsetof(hkpNarrowPhaseTaskResults, m_tasks)) + numTasks * int(sizeof(void*));
}

// A contact refused at an earlier replay asks again at every step while its manager holds points: it goes in once
// its entity has room, and until then the first refusal's Warning is all that is heard of it.
bool deferredCommandsAddConstraint(hkpWorld* world, hkpConstraintInstance* constraint) {
    hkpConstraintData* data = constraint->data;
    hkpSimpleConstraintContactMgr* contactMgr =
        data && data->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT
            ? hkpSimpleConstraintContactMgr::getContactMgr(static_cast<hkpSimpleContactConstraintData*>(data))
            : nullptr;
    // Only a contact already refused once is tested beforehand. A first attempt goes straight to
    // the add, whose outcome sets the flag below.
    if (contactMgr && contactMgr->constraintRefused && hkpConstraintIslandRefusal(constraint))
        return false;
    // Other islands' jobs still hold their islands: a merge here would free one under them, so it waits in the queue.
    hkpAddConstraintToWalkedIsland(world, constraint);
    // The flag follows the latest attempt: an add that gives the constraint an owner clears it
    // again.
    if (contactMgr)
        contactMgr->constraintRefused = !constraint->owner;
    return constraint->owner != nullptr;
}

} // namespace

// Nothing reaches the island here; the narrow-phase job reads the sum after each agent and resets
// it. An add and a remove by the same agent give 1 - 1 = 0, and no command is recorded.
void hkpDeferredConstraintOwner::addConstraintToLockedIsland(hkpConstraintInstance* constraint) {
    ++constraintChange;
    lastConstraint = constraint;
}

void hkpDeferredConstraintOwner::removeConstraintFromLockedIsland(hkpConstraintInstance* constraint) {
    --constraintChange;
    lastConstraint = constraint;
}

void hkpDeferredConstraintOwner::addCallbackRequest(hkpConstraintInstance* constraint, int request) {
    // A constraint not yet in an island may have no internal record to hold the request. The bits
    // then wait in the owner, travel in the ADD command and are merged in at replay.
    if (constraint->internal)
        constraint->internal->callbackRequest = static_cast<hkUint8>(constraint->internal->callbackRequest | request);
    else
        pendingCallbackRequests |= hkUint32(request);
}

hkpDeferredConstraintCommandBuffer::~hkpDeferredConstraintCommandBuffer() {
    if (m_commands != m_inPlace)
        hkThreadMemory::getInstance().deallocateChunk(m_commands, deferredCommandBytes(m_capacity),
                                                      DEFERRED_COMMANDS_MEMORY_CLASS);
}

// Doubles the capacity when full: with room for 8, the ninth command moves all to a block for 16.
// On false the buffer keeps its earlier commands, and the new one is not recorded.
bool hkpDeferredConstraintCommandBuffer::append(const hkpDeferredConstraintCommand& command) {
    if (m_size == m_capacity) {
        const int capacity = m_capacity * 2;
        auto* grown = static_cast<hkpDeferredConstraintCommand*>(hkThreadMemory::getInstance().allocateChunk(
            deferredCommandBytes(capacity), DEFERRED_COMMANDS_MEMORY_CLASS));
        if (!grown)
            return false;
        std::memcpy(static_cast<void*>(grown), m_commands, size_t(deferredCommandBytes(m_size)));
        // The old block is returned with the old capacity, so m_capacity may change only after
        // this. The in-place array is part of the buffer and is never handed to the allocator.
        if (m_commands != m_inPlace)
            hkThreadMemory::getInstance().deallocateChunk(m_commands, deferredCommandBytes(m_capacity),
                                                          DEFERRED_COMMANDS_MEMORY_CLASS);
        m_commands = grown;
        m_capacity = capacity;
    }
    m_commands[m_size++] = command;
    return true;
}

// Runs the commands strictly in the order given, since a later one may concern a constraint that
// an earlier one added.
void executeDeferredConstraintCommands(hkpWorld* world, const hkpDeferredConstraintCommand* commands, int numCommands) {
    for (int i = 0; i < numCommands; ++i) {
        const hkpDeferredConstraintCommand& command = commands[i];
        hkpConstraintInstance* constraint = command.constraint;
        if (command.kind == hkpDeferredConstraintCommand::ADD) {
            // A refused constraint stays without an owner and is not announced.
            if (!deferredCommandsAddConstraint(world, constraint))
                continue;
            // Announced only once the constraint has its owner. The request bits are or-ed in
            // afterwards, which keeps those already set.
            hkpFireConstraintAddedOnWorld(world, constraint);
            if (constraint->internal)
                constraint->internal->callbackRequest =
                    static_cast<hkUint8>(constraint->internal->callbackRequest | command.callbackRequest);
        } else if (command.kind == hkpDeferredConstraintCommand::REMOVE) {
            // A constraint whose add was refused has no owner, so its removal has nothing to undo.
            if (constraint->owner)
                constraint->owner->removeConstraintFromLockedIsland(constraint);
        } else {
            return;
        }
    }
}

// Copies the buffer, because the task's own one dies with the task. On false the record is
// unchanged, and the job brings the changes in at once instead.
bool hkpNarrowPhaseTaskRecord::store(const hkpConstraintOwnerInfo& taskFigures,
                                     const hkpDeferredConstraintCommandBuffer& buffer) {
    const int count = buffer.getSize();
    // A block is needed only when the commands outgrow the in-place array. The block replaces the
    // commands pointer without a release, so a record is meant to be stored into once.
    if (count > capacity) {
        auto* block = static_cast<hkpDeferredConstraintCommand*>(
            hkThreadMemory::getInstance().allocateChunk(deferredCommandBytes(count), DEFERRED_COMMANDS_MEMORY_CLASS));
        if (!block)
            return false;
        commands = block;
        capacity = count;
    }
    figures = taskFigures;
    numCommands = count;
    if (count > 0)
        std::memcpy(static_cast<void*>(commands), buffer.begin(), size_t(deferredCommandBytes(count)));
    return true;
}

// Gives either a record for every task or null. On null the job sets its task count to 0, and each
// task brings in its own changes.
hkpNarrowPhaseTaskResults* allocateNarrowPhaseTaskResults(int numTasks) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* results = static_cast<hkpNarrowPhaseTaskResults*>(
        memory.allocateChunk(deferredResultsHeadBytes(numTasks), DEFERRED_COMMANDS_MEMORY_CLASS));
    if (!results)
        return nullptr;
    results->m_numTasks = numTasks;
    results->m_numOpenTasks = numTasks;
    results->m_taskRecordSize = int(sizeof(hkpNarrowPhaseTaskRecord));
    for (int t = 0; t < numTasks; ++t) {
        void* block = memory.allocateChunk(int(sizeof(hkpNarrowPhaseTaskRecord)), DEFERRED_COMMANDS_MEMORY_CLASS);
        if (!block) {
            // Records made so far still use their in-place arrays, so only their own blocks and
            // the head go back.
            for (int made = 0; made < t; ++made)
                memory.deallocateChunk(results->m_tasks[made], int(sizeof(hkpNarrowPhaseTaskRecord)),
                                       DEFERRED_COMMANDS_MEMORY_CLASS);
            memory.deallocateChunk(results, deferredResultsHeadBytes(numTasks), DEFERRED_COMMANDS_MEMORY_CLASS);
            return nullptr;
        }
        auto* record = new (block) hkpNarrowPhaseTaskRecord{};
        record->capacity = hkpNarrowPhaseTaskRecord::IN_PLACE_CAPACITY;
        // Pointing at inPlace marks the record as having no separate block;
        // freeNarrowPhaseTaskResults tests for this.
        record->commands = record->inPlace;
        results->m_tasks[t] = record;
    }
    return results;
}

hkpNarrowPhaseTaskRecord* getNarrowPhaseTaskRecord(hkpNarrowPhaseTaskResults* results, int task) {
    return static_cast<hkpNarrowPhaseTaskRecord*>(results->m_tasks[task]);
}

// Releases from the inside out, since each record holds the pointer and capacity of its command
// block, and the head holds the records.
void freeNarrowPhaseTaskResults(hkpNarrowPhaseTaskResults* results) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    for (int t = 0; t < results->m_numTasks; ++t) {
        hkpNarrowPhaseTaskRecord* record = getNarrowPhaseTaskRecord(results, t);
        if (record->commands != record->inPlace)
            memory.deallocateChunk(record->commands, deferredCommandBytes(record->capacity),
                                   DEFERRED_COMMANDS_MEMORY_CLASS);
        memory.deallocateChunk(record, int(sizeof(hkpNarrowPhaseTaskRecord)), DEFERRED_COMMANDS_MEMORY_CLASS);
    }
    memory.deallocateChunk(results, deferredResultsHeadBytes(results->m_numTasks), DEFERRED_COMMANDS_MEMORY_CLASS);
}

// The largest schema size is a maximum, the rest are totals. An island with maximum 64 and sum
// 300, merged with a task's 80 and 120, ends at 80 and 420.
void hkpMergeConstraintFigures(hkpConstraintOwnerInfo& island, const hkpConstraintOwnerInfo& figures) {
    island.maxSizeOfSchema = std::max(island.maxSizeOfSchema, figures.maxSizeOfSchema);
    island.sizeOfSchemas += figures.sizeOfSchemas;
    island.numSolverResults += figures.numSolverResults;
    island.numSolverElemTemps += figures.numSolverElemTemps;
}
