#pragma once
// Constraint changes that a narrow-phase job may not make while other jobs read the islands: the job's contact
// managers add and remove their constraints through a deferring owner, which counts the change, and the job turns
// each entry's net change into a command that is replayed inside the world's modify-constraint section.
#include "agents/Agent/hkpConstraintOwner.h"

#include <cstddef>

class hkpConstraintInstance;
class hkpWorld;

class hkpDeferredConstraintOwner : public hkpConstraintOwner {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    void addConstraintToLockedIsland(hkpConstraintInstance* constraint) override;
    void removeConstraintFromLockedIsland(hkpConstraintInstance* constraint) override;
    // A constraint not in an island yet keeps its request here until its addition is replayed.
    void addCallbackRequest(hkpConstraintInstance* constraint, int request) override;

    hkInt32 constraintChange = 0; // +1 per addition, -1 per removal since the last command
    hkpConstraintInstance* lastConstraint = nullptr;
    hkUint32 pendingCallbackRequests = 0;
};

// 64-bit: kind byte, constraint pointer and request bits take 24 bytes.
struct hkpDeferredConstraintCommand {
    enum Kind : hkUint8 { ADD = 0, REMOVE = 1 };
    hkUint8 kind;
    hkpConstraintInstance* constraint;
    hkUint32 callbackRequest; // for additions
};
static_assert(sizeof(hkpDeferredConstraintCommand) == 24);

// A job's commands: the first ones in a buffer on the job's stack, more in thread memory, so that a task of more
// entries than the buffer holds loses none of its changes.
class hkpDeferredConstraintCommandBuffer {
public:
    static constexpr int IN_PLACE_BYTES = 256;
    static constexpr int IN_PLACE_CAPACITY = IN_PLACE_BYTES / int(sizeof(hkpDeferredConstraintCommand));

    hkpDeferredConstraintCommandBuffer() = default;
    ~hkpDeferredConstraintCommandBuffer();
    hkpDeferredConstraintCommandBuffer(const hkpDeferredConstraintCommandBuffer&) = delete;
    hkpDeferredConstraintCommandBuffer& operator=(const hkpDeferredConstraintCommandBuffer&) = delete;

    // False, the command dropped, only when thread memory cannot grow the buffer.
    bool append(const hkpDeferredConstraintCommand& command);
    const hkpDeferredConstraintCommand* begin() const { return m_commands; }
    int getSize() const { return m_size; }

private:
    hkpDeferredConstraintCommand m_inPlace[IN_PLACE_CAPACITY];
    hkpDeferredConstraintCommand* m_commands = m_inPlace;
    int m_size = 0;
    int m_capacity = IN_PLACE_CAPACITY;
};

// Replays the commands in order inside the caller's modify-constraint section: additions go to their island with
// the constraint-added listeners and then take their request bits, removals leave their island. A contact the island
// refuses marks its manager, which asks again at its next step. A command of an unknown kind ends the walk.
void executeDeferredConstraintCommands(hkpWorld* world, const hkpDeferredConstraintCommand* commands, int numCommands);

// What one task of a narrow phase cut into several leaves for the island's post-collide job: its owner's figures
// and its commands. 64-bit: a 32-byte head, then room for the commands of a usual task; a task with more moves
// them to a block of its own.
struct hkpNarrowPhaseTaskRecord {
    static constexpr int IN_PLACE_CAPACITY = 16;
    hkpConstraintOwnerInfo figures;
    hkInt32 numCommands;
    hkInt32 capacity;
    hkpDeferredConstraintCommand* commands; // inPlace or the task's own block
    hkpDeferredConstraintCommand inPlace[IN_PLACE_CAPACITY];

    // False, the record unchanged, when thread memory has no block for more commands than fit in place.
    bool store(const hkpConstraintOwnerInfo& taskFigures, const hkpDeferredConstraintCommandBuffer& buffer);
};
static_assert(offsetof(hkpNarrowPhaseTaskRecord, inPlace) == 32);

struct hkpNarrowPhaseTaskResults;
// One record per task, each empty; null when thread memory has no room.
hkpNarrowPhaseTaskResults* allocateNarrowPhaseTaskResults(int numTasks);
void freeNarrowPhaseTaskResults(hkpNarrowPhaseTaskResults* results);
hkpNarrowPhaseTaskRecord* getNarrowPhaseTaskRecord(hkpNarrowPhaseTaskResults* results, int task);

// Adds a task's (or a job's) figures into the island's: the larger largest schema, the sums of the rest.
void hkpMergeConstraintFigures(hkpConstraintOwnerInfo& island, const hkpConstraintOwnerInfo& figures);
