#include "Common/Base/Memory/Thread/hkThreadMemory.h"
#include "Common/Base/Monitor/hkMonitorStream.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Simulation/Job/hkpDynamicsJob.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Solver/hkpSolverPrefetch.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>

namespace {

constexpr HK_MEMORY_CLASS JACOBIAN_TASKS_CALLBACK_MEMORY_CLASS = static_cast<HK_MEMORY_CLASS>(3);
constexpr HK_MEMORY_CLASS JACOBIAN_TASKS_MEMORY_CLASS = static_cast<HK_MEMORY_CLASS>(44);
constexpr hkUint16 JACOBIAN_TASKS_OUTSIDE = 0xFFFF;
constexpr int JACOBIAN_TASKS_RECORD_SIZE = int(sizeof(hkpVelocityAccumulator));

// Entity to record index, open addressing on the thread's stack area. Kept at most half full, so a lookup of an
// entity outside the island (the fixed body) always meets an empty slot.
class JacobianTasksEntityMap {
public:
    explicit JacobianTasksEntityMap(int count) {
        m_capacity = 64;
        while (m_capacity < 2 * count)
            m_capacity <<= 1;
        m_slots = static_cast<Slot*>(hkThreadMemory::getInstance().allocateStack(m_capacity * int(sizeof(Slot))));
        if (m_slots)
            std::memset(m_slots, 0, sizeof(Slot) * size_t(m_capacity));
    }
    ~JacobianTasksEntityMap() {
        if (m_slots)
            hkThreadMemory::getInstance().deallocateStack(m_slots);
    }
    JacobianTasksEntityMap(const JacobianTasksEntityMap&) = delete;
    JacobianTasksEntityMap& operator=(const JacobianTasksEntityMap&) = delete;

    // False when the stack area and the heap behind it refused the slots; the map must then not be used.
    bool valid() const { return m_slots != nullptr; }

    void insert(const hkpEntity* key, hkUint16 value) {
        int i = start(key);
        while (m_slots[i].key && m_slots[i].key != key)
            i = (i + 1) & (m_capacity - 1);
        m_slots[i] = {key, value};
    }
    hkUint16 find(const hkpEntity* key) const {
        for (int i = start(key); m_slots[i].key; i = (i + 1) & (m_capacity - 1))
            if (m_slots[i].key == key)
                return m_slots[i].value;
        return JACOBIAN_TASKS_OUTSIDE;
    }

private:
    struct Slot {
        const hkpEntity* key;
        hkUint16 value;
    };
    int start(const hkpEntity* key) const {
        const std::uint64_t k = reinterpret_cast<std::uintptr_t>(key);
        return int(((k >> 4) * 0x9E3779B97F4A7C15ull) >> 40) & (m_capacity - 1);
    }

    Slot* m_slots;
    int m_capacity;
};

// A constraint and its bodies' indices in the island, looked up once: the cutter reads them on every pass.
struct JacobianTasksItem {
    hkpConstraintInternal* constraint;
    hkUint16 a;
    hkUint16 b;
};

bool jacobianTasksIsLate(const hkpConstraintInternal& internal) {
    return internal.priority > hkpConstraintInstance::PRIORITY_TOI;
}

// A growable list of constraints in thread memory.
class JacobianTasksList {
public:
    ~JacobianTasksList() {
        if (m_items)
            hkThreadMemory::getInstance().deallocateChunk(m_items, m_capacity * int(sizeof(JacobianTasksItem)),
                                                          HK_MEMORY_CLASS_ARRAY);
    }
    bool push(const JacobianTasksItem& item) {
        if (m_size == m_capacity) {
            const int capacity = m_capacity ? 2 * m_capacity : 64;
            auto* items = static_cast<JacobianTasksItem*>(hkThreadMemory::getInstance().allocateChunk(
                capacity * int(sizeof(JacobianTasksItem)), HK_MEMORY_CLASS_ARRAY));
            if (!items)
                return false;
            if (m_size)
                std::memcpy(items, m_items, sizeof(JacobianTasksItem) * size_t(m_size));
            if (m_items)
                hkThreadMemory::getInstance().deallocateChunk(m_items, m_capacity * int(sizeof(JacobianTasksItem)),
                                                              HK_MEMORY_CLASS_ARRAY);
            m_items = items;
            m_capacity = capacity;
        }
        m_items[m_size++] = item;
        return true;
    }
    int size() const { return m_size; }
    JacobianTasksItem& operator[](int i) { return m_items[i]; }
    void truncate(int n) { m_size = n; }

private:
    JacobianTasksItem* m_items = nullptr;
    int m_size = 0;
    int m_capacity = 0;
};

// How far ahead of the cut's add its constraint record is asked for.
constexpr int JACOBIAN_TASKS_CUT_PREFETCH_ITEMS = 8;

// Cuts constraints into tasks and sets, placing each task's block and result area after the previous one.
class JacobianTasksCutter {
public:
    // A task holds at least one constraint, so an island has at most as many batches as constraints.
    JacobianTasksCutter(hkpIslandTaskHeader& header, int numEntities, int numConstraints, int solverFlag)
        : m_header(header), m_numEntities(numEntities), m_solverFlag(solverFlag != 0),
          m_jacobians(static_cast<hkUint8*>(header.jacobians)), m_results(static_cast<hkUint8*>(header.results)) {
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        const int entities = numEntities > 0 ? numEntities : 1;
        const int batches = numConstraints > 0 ? numConstraints : 1;
        m_maxBatches = batches;
        m_batchOf = static_cast<hkInt32*>(memory.allocateStack(int(sizeof(hkInt32)) * 2 * entities));
        m_lastBatchOf = m_batchOf ? m_batchOf + entities : nullptr;
        if (header.solveAsOneStream || !m_batchOf)
            return;
        m_batches = static_cast<hkpSolverBatchTask**>(memory.allocateStack(int(sizeof(void*)) * batches));
        m_afterMark = static_cast<hkInt32*>(memory.allocateStack(int(sizeof(hkInt32)) * 2 * batches));
        m_openAfter = m_afterMark ? m_afterMark + batches : nullptr;
        for (int i = 0; i < numEntities; ++i)
            m_lastBatchOf[i] = -1;
    }
    ~JacobianTasksCutter() {
        hkThreadMemory& memory = hkThreadMemory::getInstance();
        if (m_afterMark)
            memory.deallocateStack(m_afterMark);
        if (m_batches)
            memory.deallocateStack(m_batches);
        if (m_batchOf)
            memory.deallocateStack(m_batchOf);
    }
    JacobianTasksCutter(const JacobianTasksCutter&) = delete;
    JacobianTasksCutter& operator=(const JacobianTasksCutter&) = delete;

    // Cuts the whole list; the list is used as scratch for the constraints that wait for the next pass.
    bool cut(JacobianTasksList& list) {
        const bool batches = m_header.solveAsOneStream == 0;
        if (!m_batchOf || (batches && (!m_batches || !m_afterMark)))
            return false;
        while (list.size() > 0) {
            for (int i = 0; i < m_numEntities; ++i)
                m_batchOf[i] = -1;
            m_setFirst = nullptr;
            m_setTasks = 0;
            bool passFull = false;
            int waiting = 0;
            for (int i = 0; i < list.size(); ++i) {
                // The records were last read in the gather, long enough ago to have left the cache: each is asked
                // for a few items ahead of the add that copies it.
                if (i + JACOBIAN_TASKS_CUT_PREFETCH_ITEMS < list.size())
                    hkpPrefetchBytes(list[i + JACOBIAN_TASKS_CUT_PREFETCH_ITEMS].constraint,
                                     int(sizeof(hkpConstraintInternal)), 2);
                const JacobianTasksItem item = list[i];
                if (passFull || takenByOtherBatch(item.a) || takenByOtherBatch(item.b)) {
                    list[waiting++] = item;
                    continue;
                }
                if (!m_task && !openTask())
                    return false;
                add(*item.constraint, item.a, item.b);
                if (m_task->m_numConstraints == HK_JACOBIAN_TASK_MAX_CONSTRAINTS) {
                    if (!closeTask())
                        return false;
                    passFull = batches && m_solverFlag;
                }
            }
            if (m_task && !closeTask())
                return false;
            if (batches && m_lastBatch)
                m_lastBatch->m_lastInSet = 1;
            finishSet();
            list.truncate(waiting);
        }
        return true;
    }

    hkpJacobianTask* firstTask() const { return m_first; }
    int numTasks() const { return m_numTasks; }

private:
    bool takenByOtherBatch(hkUint16 body) const {
        return body != JACOBIAN_TASKS_OUTSIDE && m_batchOf[body] != -1 && m_batchOf[body] != m_batch;
    }

    bool openTask() {
        auto* task = static_cast<hkpJacobianTask*>(
            hkThreadMemory::getInstance().allocateChunk(int(sizeof(hkpJacobianTask)), JACOBIAN_TASKS_MEMORY_CLASS));
        if (!task)
            return false;
        task->m_next = nullptr;
        task->m_taskHeader = &m_header;
        task->m_bodyRecords = m_header.bodyRecords;
        task->m_jacobians = m_jacobians;
        task->m_jacobiansEnd = m_jacobians;
        task->m_numConstraints = 0;
        task->m_firstTableEntry = 0;
        task->m_endTableEntry = 0;
        m_task = task;
        m_resultsBytes = 0;
        // Marked as each batch opens: only the marks of batches made so far are read.
        if (m_afterMark && m_batch < m_maxBatches)
            m_afterMark[m_batch] = -1;
        return true;
    }

    // The record that stands for the fixed world in the current task. Batches of one set run on several threads
    // and every solver row writes both of its bodies' records, so each batch task has a copy of record 0 of its
    // own, after the end slot (see hkpFixedRecordCopyIndex).
    hkUint16 fixedRecord() const {
        return m_header.solveAsOneStream ? hkUint16(0) : hkpFixedRecordCopyIndex(m_numEntities, m_numTasks);
    }

    void add(const hkpConstraintInternal& c, hkUint16 a, hkUint16 b) {
        hkpJacobianTaskEntry& e = m_task->m_entries[m_task->m_numConstraints++];
        e.m_atoms = c.atoms;
        e.m_instance = c.constraint;
        e.m_runtime = c.runtime;
        e.m_transformA = &c.entities[0]->getMotion()->getTransform();
        e.m_transformB = &c.entities[1]->getMotion()->getTransform();
        e.m_atomsSize = c.atomsSize;
        e.m_callbackRequest = c.callbackRequest;
        e.m_bodyRecordA = a == JACOBIAN_TASKS_OUTSIDE ? fixedRecord() : hkUint16(a + 1);
        e.m_bodyRecordB = b == JACOBIAN_TASKS_OUTSIDE ? fixedRecord() : hkUint16(b + 1);
        m_task->m_records[m_task->m_numConstraints - 1] = {0, c.sizeOfSchemas, c.runtimeSize};
        m_task->m_jacobiansEnd += c.sizeOfSchemas;
        m_resultsBytes += 4 * c.numSolverElemTemps;
        if (a != JACOBIAN_TASKS_OUTSIDE)
            m_batchOf[a] = m_batch;
        if (b != JACOBIAN_TASKS_OUTSIDE)
            m_batchOf[b] = m_batch;
        if (!m_header.solveAsOneStream) {
            follow(a);
            follow(b);
        }
    }

    // The open batch waits in every solver iteration for the batch that touched the body last before it.
    void follow(hkUint16 body) {
        if (body == JACOBIAN_TASKS_OUTSIDE)
            return;
        const hkInt32 last = m_lastBatchOf[body];
        m_lastBatchOf[body] = m_batch;
        if (last < 0 || last == m_batch || m_afterMark[last] == m_batch)
            return;
        m_afterMark[last] = m_batch;
        m_openAfter[m_numOpenAfter++] = last;
    }

    bool closeTask() {
        hkpJacobianTask* task = m_task;
        m_task = nullptr;
        // Room for the closing record (an end or a jump).
        task->m_jacobiansEnd += 16;
        const hkUint8* base = static_cast<const hkUint8*>(m_header.jacobians);
        task->m_firstTableEntry = int((task->m_jacobians - base) / 16);
        task->m_endTableEntry = int((task->m_jacobiansEnd - base) / 16);
        m_jacobians = task->m_jacobiansEnd;
        hkUint8* results = m_results;
        const int resultsBytes = (m_resultsBytes + 15) & ~15;
        m_results += resultsBytes;
        if (m_last)
            m_last->m_next = task;
        else
            m_first = task;
        m_last = task;
        ++m_numTasks;
        ++m_setTasks;

        if (m_header.solveAsOneStream)
            return true;
        auto* batch = static_cast<hkpSolverBatchTask*>(
            hkThreadMemory::getInstance().allocateChunk(int(sizeof(hkpSolverBatchTask)), JACOBIAN_TASKS_MEMORY_CLASS));
        if (!batch)
            return false;
        new (batch) hkpSolverBatchTask();
        batch->m_next = nullptr;
        batch->m_taskHeader = &m_header;
        batch->m_bodyRecords = m_header.bodyRecords;
        batch->m_jacobians = task->m_jacobians;
        batch->m_results = reinterpret_cast<hkReal*>(results);
        batch->m_jacobiansSize = int(task->m_jacobiansEnd - task->m_jacobians);
        batch->m_resultsSize = m_resultsBytes;
        batch->m_lastInSet = 0;
        batch->m_numTasksInNextSet = 0;
        batch->m_nextSetFirst = nullptr;
        batch->m_jacobianTask = task;
        if (m_lastBatch)
            m_lastBatch->m_next = batch;
        else
            m_header.batchTasks = batch;
        m_lastBatch = batch;
        if (m_batch >= m_maxBatches)
            return false;
        m_batches[m_batch] = batch;
        if (m_numOpenAfter > 0) {
            batch->m_after = static_cast<hkpSolverBatchTask**>(hkThreadMemory::getInstance().allocateChunk(
                m_numOpenAfter * int(sizeof(void*)), JACOBIAN_TASKS_MEMORY_CLASS));
            if (!batch->m_after)
                return false;
            for (int i = 0; i < m_numOpenAfter; ++i)
                batch->m_after[i] = m_batches[m_openAfter[i]];
            batch->m_numAfter = m_numOpenAfter;
            m_numOpenAfter = 0;
        }
        if (!m_setFirst)
            m_setFirst = batch;
        ++m_batch;
        return true;
    }

    // Every task of the set before names this set's first task and its number of tasks.
    void finishSet() {
        if (m_header.solveAsOneStream || !m_setFirst)
            return;
        if (!m_header.firstBatchSet) {
            m_header.firstBatchSet = m_setFirst;
            m_header.numTasksInFirstSet = static_cast<hkUint16>(m_setTasks);
        }
        for (hkpSolverBatchTask* t = m_prevSetFirst; t && t != m_setFirst; t = t->m_next) {
            t->m_nextSetFirst = m_setFirst;
            t->m_numTasksInNextSet = static_cast<hkUint16>(m_setTasks);
        }
        m_prevSetFirst = m_setFirst;
    }

    hkpIslandTaskHeader& m_header;
    int m_numEntities;
    bool m_solverFlag;
    hkInt32* m_batchOf;
    hkInt32 m_batch = 0;
    // Across the passes: the batch that touched each body last, the batches made so far by index, and the batches
    // the open one must wait for (each listed once: the mark holds the last batch that listed it).
    hkInt32* m_lastBatchOf = nullptr;
    hkpSolverBatchTask** m_batches = nullptr;
    hkInt32* m_afterMark = nullptr;
    hkInt32* m_openAfter = nullptr;
    int m_numOpenAfter = 0;
    int m_maxBatches = 0;
    hkUint8* m_jacobians;
    hkUint8* m_results;
    int m_resultsBytes = 0;
    hkpJacobianTask* m_task = nullptr;
    hkpJacobianTask* m_first = nullptr;
    hkpJacobianTask* m_last = nullptr;
    int m_numTasks = 0;
    hkpSolverBatchTask* m_lastBatch = nullptr;
    hkpSolverBatchTask* m_setFirst = nullptr;
    hkpSolverBatchTask* m_prevSetFirst = nullptr;
    int m_setTasks = 0;
};

// Calls f(body index) for each row of the task on one of the island's bodies (not the fixed record or its copies).
template <class F> void jacobianTasksForEachBodyRow(const hkpSolverBatchTask& task, int numEntities, F f) {
    const hkpJacobianTask& j = *task.m_jacobianTask;
    for (int i = 0; i < j.m_numConstraints; ++i)
        for (const int record : {int(j.m_entries[i].m_bodyRecordA), int(j.m_entries[i].m_bodyRecordB)})
            if (record >= 1 && record <= numEntities)
                f(record - 1);
}

// Places each batch task in a group of the pass (hkpSolverBatchTask::m_shareGroup). Each body lies at the middle of
// its rows in the island's entity order, and each task at the mean of its rows' bodies; laid out in that order, the
// tasks take the groups by their rows, so that any cut of the groups into runs gives each run its part of the rows
// within a task. Each set sweeps the island's constraints in entity order, so every set has tasks all along the
// groups: cut into one run per thread, a body's rows then stay with one thread through most of a pass and from pass
// to pass, instead of following each set's own cut into runs of tasks. Without scratch the tasks keep the first group.
void jacobianTasksPlaceShares(const hkpIslandTaskHeader& header, int numEntities) {
    struct Placed {
        long place; // twice the mean place of its rows' bodies
        long rows;
        int order; // in the list of tasks, set after set
        hkpSolverBatchTask* task;
    };
    int numTasks = 0;
    for (const hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next)
        ++numTasks;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* place = static_cast<long*>(memory.allocateStack(int(sizeof(long)) * std::max(numEntities, 1)));
    auto* placed = static_cast<Placed*>(memory.allocateStack(int(sizeof(Placed)) * std::max(numTasks, 1)));
    if (place && placed) {
        // Each body's rows, then twice the place of their middle.
        std::memset(place, 0, sizeof(long) * size_t(numEntities));
        for (const hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next)
            jacobianTasksForEachBodyRow(*t, numEntities, [&](int body) { ++place[body]; });
        long total = 0;
        for (int e = 0; e < numEntities; ++e) {
            const long rows = place[e];
            place[e] = 2 * total + rows;
            total += rows;
        }
        Placed* p = placed;
        for (hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next, ++p) {
            *p = {0, 0, int(p - placed), t};
            jacobianTasksForEachBodyRow(*t, numEntities, [&](int body) {
                p->place += place[body];
                ++p->rows;
            });
            p->place = p->rows > 0 ? p->place / p->rows : 0;
        }
        // Tasks at one place keep the order of their sets (sorted in place: the step allocates nothing here).
        std::sort(placed, placed + numTasks, [](const Placed& a, const Placed& b) {
            return a.place != b.place ? a.place < b.place : a.order < b.order;
        });
        long before = 0;
        for (p = placed; p != placed + numTasks; ++p) {
            const long group = total > 0 ? (2 * before + p->rows) * HK_SOLVER_BATCH_SHARE_GROUPS / (2 * total) : 0;
            p->task->m_shareGroup = hkUint16(std::min(group, long(HK_SOLVER_BATCH_SHARE_GROUPS - 1)));
            before += p->rows;
        }
    } else {
        for (hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next)
            t->m_shareGroup = 0;
    }
    if (placed)
        memory.deallocateStack(placed);
    if (place)
        memory.deallocateStack(place);
}

// The gather below waits on memory more than it computes: the entities, their constraint records and the records'
// atoms lie apart on the heap. Each is asked for ahead of its turn, as soon as its address is known: an entity
// eight ahead, its constraint records two ahead, their atoms one ahead. Prefetches change no result; they are
// written out inline, as the compiler drops a call or loop that does nothing else.
constexpr int JACOBIAN_TASKS_PREFETCH_RECORDS = 8;

[[gnu::always_inline]] inline void jacobianTasksPrefetchEntity(hkpEntity* const* entities, int count, int index) {
    if (index < count) {
        hkpPrefetchLine(&entities[index]->solverData);
        hkpPrefetchLine(&entities[index]->constraintsMaster);
    }
}

[[gnu::always_inline]] inline void jacobianTasksPrefetchConstraints(hkpEntity* const* entities, int count, int index) {
    if (index + 2 < count) {
        const hkSmallArray<hkpConstraintInternal>& records = entities[index + 2]->constraintsMaster;
        const int n = std::min(records.getSize(), JACOBIAN_TASKS_PREFETCH_RECORDS);
        for (int c = 0; c < n; ++c)
            hkpPrefetchLine(&records[c]);
    }
    if (index + 1 < count) {
        const hkSmallArray<hkpConstraintInternal>& records = entities[index + 1]->constraintsMaster;
        const int n = std::min(records.getSize(), JACOBIAN_TASKS_PREFETCH_RECORDS);
        for (int c = 0; c < n; ++c)
            hkpPrefetchLine(records[c].atoms);
    }
}

// Room for the start records of a batched island with joints: the island's records, its end slot and each batch
// task's fixed record copy.
bool jacobianTasksAllocateStartRecords(hkpIslandTaskHeader& header, int numEntities) {
    const int numRecords = numEntities + 2 + header.numJacobianTasks;
    hkMemory* memory = hkThreadMemory::getInstance().getMainMemoryManager();
    void* block =
        memory->allocateRuntimeBlock(numRecords * int(sizeof(hkpVelocityAccumulator)), JACOBIAN_TASKS_MEMORY_CLASS);
    header.startRecords = static_cast<hkpVelocityAccumulator*>(block);
    header.numStartRecords = header.startRecords ? numRecords : 0;
    return header.startRecords != nullptr;
}

// Where the gather of a range of bodies puts each constraint: the lists of a gather on one thread, or the slots of
// one accumulator part.
struct JacobianTasksListSink {
    JacobianTasksList& normal;
    JacobianTasksList& late;
    hkpIslandTaskHeader& header;
    bool joints = false;

    bool add(hkpConstraintInternal* internal, const JacobianTasksItem& item, bool callback) {
        if (callback && header.numCallbackConstraints < header.callbackCapacity)
            header.callbackConstraints[header.numCallbackConstraints++] = internal;
        if (!internal->isNormalType)
            header.solveAsOneStream = 1;
        joints = joints || internal->atoms->type != hkpConstraintAtom::TYPE_CONTACT;
        return jacobianTasksIsLate(*internal) ? late.push(item) : normal.push(item);
    }
};

// Calls sink.add for each constraint the bodies [first, end) own, in body order; false when the sink refused one.
template <class Sink>
bool jacobianTasksGatherRange(const JacobianTasksEntityMap& map, hkpEntity* const* entities, int first, int end,
                              Sink& sink) {
    hkpEntity* const* bodies = entities + first;
    const int count = end - first;
    for (int i = 0; i < count; ++i) {
        // The map's loop fetched the entities, but those of a large island have left the cache since.
        jacobianTasksPrefetchEntity(bodies, count, i + 8);
        jacobianTasksPrefetchConstraints(bodies, count, i);
        hkSmallArray<hkpConstraintInternal>& masters = bodies[i]->constraintsMaster;
        for (int c = 0; c < masters.getSize(); ++c) {
            hkpConstraintInternal* internal = &masters[c];
            const bool callback =
                (internal->callbackRequest & (hkpConstraintAtom::CALLBACK_REQUEST_NEW_CONTACT_POINT |
                                              hkpConstraintAtom::CALLBACK_REQUEST_SETUP_PPU_ONLY)) != 0;
            const JacobianTasksItem item{internal, map.find(internal->entities[0]), map.find(internal->entities[1])};
            if (!sink.add(internal, item, callback))
                return false;
        }
    }
    return true;
}

// Writes each body's solver data (its record's offset) and its place in the map.
void jacobianTasksMapBodies(JacobianTasksEntityMap& map, hkpEntity* const* entities, int count) {
    for (int i = 0; i < count; ++i) {
        jacobianTasksPrefetchEntity(entities, count, i + 8);
        const hkUint32 solverData = hkUint32(JACOBIAN_TASKS_RECORD_SIZE * (i + 1));
        if (entities[i]->solverData != solverData)
            entities[i]->solverData = solverData;
        map.insert(entities[i], hkUint16(i));
    }
}

bool jacobianTasksAllocateCallbacks(hkpIslandTaskHeader& header, int numConstraints) {
    const int capacity = numConstraints > 0 ? numConstraints : 1;
    header.callbackConstraints = static_cast<hkpConstraintInternal**>(hkThreadMemory::getInstance().allocateChunk(
        capacity * int(sizeof(void*)), JACOBIAN_TASKS_CALLBACK_MEMORY_CLASS));
    header.callbackCapacity = header.callbackConstraints ? capacity : 0;
    header.numCallbackConstraints = 0;
    header.solveAsOneStream = 0;
    return header.callbackConstraints != nullptr;
}

// The gathered lists cut into tasks, the constraint table and the pass tail's chunk counts; the map is still held,
// so that the cutter's stack frames come after it.
bool jacobianTasksCutLists(hkpSimulationIsland* island, hkpIslandTaskHeader& header, int solverFlag,
                           JacobianTasksList& normal, JacobianTasksList& late, bool joints, bool ok) {
    const int count = island->entities.getSize();
    // Each batch task has its own copy of the fixed record past the island's records, named in 16 bits like them;
    // an island too large for a copy per possible task is solved as one stream, which needs none.
    if (count + 2 + island->numConstraints > 0xFFFF)
        header.solveAsOneStream = 1;
    header.solveAsOneStreamCopy = header.solveAsOneStream;
    HK_MONITOR_ADD_VALUE("MiNumEntities", hkReal(count));
    HK_MONITOR_ADD_VALUE("MiNumConstraints", hkReal(island->numConstraints));
    HK_MONITOR_ADD_VALUE("MiNumJacobians", hkReal(island->constraintInfo.numSolverResults));
    {
        JacobianTasksCutter cutter(header, count, island->numConstraints, solverFlag);
        ok = ok && cutter.cut(normal) && cutter.cut(late);
        header.jacobianTasks = cutter.firstTask();
        header.numJacobianTasks = cutter.numTasks();
    }
    if (ok && !header.solveAsOneStream)
        jacobianTasksPlaceShares(header, count);
    if (ok && joints && !header.solveAsOneStream)
        ok = jacobianTasksAllocateStartRecords(header, count);
    // The table holds at most one header per 16 bytes of record blocks.
    const int tableEntries = int(static_cast<hkUint8*>(header.results) - static_cast<hkUint8*>(header.jacobians)) / 16;
    if (ok) {
        const int bytes = tableEntries * int(sizeof(hkpSolverConstraintTable::Entry));
        header.tableEntries = static_cast<hkpSolverConstraintTable::Entry*>(
            hkThreadMemory::getInstance().allocateChunk(bytes, HK_MEMORY_CLASS_ARRAY));
        // Left unwritten: an entry is read only through a header that a task wrote it for.
        ok = header.tableEntries != nullptr;
        if (ok)
            header.numTableEntries = tableEntries;
    }
    if (ok && !header.solveAsOneStream) {
        header.bodyRecordsEnd = header.bodyRecords + count + 1;
        header.numGravityChunks = static_cast<hkUint16>(count / HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1);
        header.numVelocityChunks = header.numGravityChunks;
    }
    if (!ok)
        hkpFreeJacobianTasks(header);
    return ok;
}

// What the parts of a gather beside the accumulator jobs share until the cut: the entity map, and one slot per
// constraint of the island for the parts' lists, handed out in runs as each part counts its constraints.
class JacobianTasksGather {
public:
    JacobianTasksGather(int numEntities, int numConstraints) : map(numEntities), capacity(numConstraints) {}

    JacobianTasksEntityMap map;
    JacobianTasksItem* items = nullptr;
    hkpConstraintInternal** callbacks = nullptr;
    int capacity;
    std::atomic<int> used{0};
};

JacobianTasksGather& jacobianTasksGatherOf(const hkpIslandTaskHeader& header) {
    return *static_cast<JacobianTasksGather*>(header.constraintGather);
}

// One part's constraints into its run of the gather's slots: normal ones from the run's start, late ones from its
// end down.
struct JacobianTasksPartSink {
    JacobianTasksGather& gather;
    hkpGatherPart& part;
    int end;

    bool add(hkpConstraintInternal* internal, const JacobianTasksItem& item, bool callback) {
        if (callback)
            gather.callbacks[part.firstItem + part.numCallbacks++] = internal;
        if (!internal->isNormalType)
            part.notNormalType = 1;
        if (internal->atoms->type != hkpConstraintAtom::TYPE_CONTACT)
            part.joints = 1;
        if (jacobianTasksIsLate(*internal))
            gather.items[end - 1 - part.numLate++] = item;
        else
            gather.items[part.firstItem + part.numNormal++] = item;
        return true;
    }
};

void jacobianTasksGatherPart(hkpIslandTaskHeader& header, int index) {
    JacobianTasksGather& gather = jacobianTasksGatherOf(header);
    hkpGatherPart& part = header.gatherParts[index];
    const int first = index * HK_DYNAMICS_JOB_ENTITIES_PER_PART;
    const int end = std::min(first + HK_DYNAMICS_JOB_ENTITIES_PER_PART, header.numEntities);
    int count = 0;
    for (int i = first; i < end; ++i)
        count += header.entities[i]->constraintsMaster.getSize();
    const int at = gather.used.fetch_add(count, std::memory_order_relaxed);
    // More constraints than the island counts: the integrate job gathers this part itself at the join.
    if (at + count <= gather.capacity) {
        part.firstItem = at;
        JacobianTasksPartSink sink{gather, part, at + count};
        jacobianTasksGatherRange(gather.map, header.entities, first, end, sink);
    }
    part.state.store(2, std::memory_order_release);
}

bool jacobianTasksClaimPart(hkpGatherPart& part) {
    hkInt32 open = 0;
    return part.state.load(std::memory_order_relaxed) == 0 &&
           part.state.compare_exchange_strong(open, 1, std::memory_order_acquire);
}

void jacobianTasksEndGather(hkpIslandTaskHeader& header) {
    JacobianTasksGather* gather = &jacobianTasksGatherOf(header);
    header.constraintGather = nullptr;
    if (gather->items)
        hkThreadMemory::getInstance().getMainMemoryManager()->deallocateRuntimeBlock(
            gather->items, header.gatherBlockBytes, JACOBIAN_TASKS_MEMORY_CLASS);
    gather->~JacobianTasksGather();
    hkThreadMemory::getInstance().deallocateChunk(gather, int(sizeof(JacobianTasksGather)), HK_MEMORY_CLASS_BASE);
}

} // namespace

bool createJacobianTasks(hkpSimulationIsland* island, hkpIslandTaskHeader& header, int solverFlag) {
    HK_TIMER_BEGIN("BuildJacTask");
    const int count = island->entities.getSize();
    hkpEntity* const* entities = island->entities.begin();
    bool ok = true;
    {
        JacobianTasksEntityMap map(count);
        ok = map.valid();
        if (ok)
            jacobianTasksMapBodies(map, entities, count);
        JacobianTasksList normal;
        JacobianTasksList late;
        ok = jacobianTasksAllocateCallbacks(header, island->numConstraints) && ok;
        JacobianTasksListSink sink{normal, late, header};
        ok = ok && jacobianTasksGatherRange(map, entities, 0, count, sink);
        ok = jacobianTasksCutLists(island, header, solverFlag, normal, late, sink.joints, ok);
    }
    HK_TIMER_END();
    return ok;
}

bool hkpBeginConstraintGather(hkpSimulationIsland* island, hkpIslandTaskHeader& header) {
    const int count = header.numEntities;
    const int parts = (count - 1) / HK_DYNAMICS_JOB_ENTITIES_PER_PART + 1;
    const int constraints = std::max(island->numConstraints, 1);
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    hkMemory* main = memory.getMainMemoryManager();
    // The marks and the kept velocities outlive the cut: the accumulator jobs read them, the one-thread solve too.
    const int partsBytes = (parts * int(sizeof(hkpGatherPart)) + 15) & ~15;
    const int marksBytes = partsBytes + 2 * count * int(sizeof(hkVector4));
    const int blockBytes = constraints * int(sizeof(JacobianTasksItem) + sizeof(void*));
    auto* marks = static_cast<char*>(main->allocateRuntimeBlock(marksBytes, JACOBIAN_TASKS_MEMORY_CLASS));
    auto* block = static_cast<char*>(main->allocateRuntimeBlock(blockBytes, JACOBIAN_TASKS_MEMORY_CLASS));
    void* room = memory.allocateChunk(int(sizeof(JacobianTasksGather)), HK_MEMORY_CLASS_BASE);
    JacobianTasksGather* gather = room ? new (room) JacobianTasksGather(count, constraints) : nullptr;
    if (!marks || !block || !gather || !gather->map.valid()) {
        if (gather) {
            gather->~JacobianTasksGather();
            memory.deallocateChunk(gather, int(sizeof(JacobianTasksGather)), HK_MEMORY_CLASS_BASE);
        }
        if (block)
            main->deallocateRuntimeBlock(block, blockBytes, JACOBIAN_TASKS_MEMORY_CLASS);
        if (marks)
            main->deallocateRuntimeBlock(marks, marksBytes, JACOBIAN_TASKS_MEMORY_CLASS);
        return false;
    }
    jacobianTasksMapBodies(gather->map, header.entities, count);
    gather->items = reinterpret_cast<JacobianTasksItem*>(block);
    gather->callbacks = reinterpret_cast<hkpConstraintInternal**>(block + constraints * sizeof(JacobianTasksItem));
    header.gatherParts = reinterpret_cast<hkpGatherPart*>(marks);
    for (int p = 0; p < parts; ++p)
        new (&header.gatherParts[p]) hkpGatherPart();
    header.numGatherParts = parts;
    header.gatherMarksBytes = marksBytes;
    header.velocitiesBeforeAccumulators = reinterpret_cast<hkVector4*>(marks + partsBytes);
    header.constraintGather = gather;
    header.gatherBlockBytes = blockBytes;
    return true;
}

void hkpGatherConstraintsOfPart(hkpIslandTaskHeader& header, int part) {
    if (part < header.numGatherParts && jacobianTasksClaimPart(header.gatherParts[part]))
        jacobianTasksGatherPart(header, part);
}

bool hkpCutGatheredConstraints(hkpSimulationIsland* island, hkpIslandTaskHeader& header, int solverFlag) {
    HK_TIMER_BEGIN("BuildJacTask");
    // The accumulator jobs take their parts from the first on, on threads that first have to wake: this thread
    // gathers from the last part down, so that they meet instead of racing for the same parts.
    for (int p = header.numGatherParts - 1; p >= 0; --p)
        hkpGatherConstraintsOfPart(header, p);
    // Every part, whatever the join makes of it: the map and the slots are freed below.
    for (int p = 0; p < header.numGatherParts; ++p)
        while (header.gatherParts[p].state.load(std::memory_order_acquire) != 2)
            std::this_thread::yield();
    JacobianTasksList normal;
    JacobianTasksList late;
    bool ok = jacobianTasksAllocateCallbacks(header, island->numConstraints);
    JacobianTasksListSink sink{normal, late, header};
    // Parts gathered on other threads: the lists as one thread's gather in body order gives them.
    const JacobianTasksGather& gather = jacobianTasksGatherOf(header);
    for (int p = 0; p < header.numGatherParts && ok; ++p) {
        const hkpGatherPart& part = header.gatherParts[p];
        if (part.firstItem < 0) {
            const int first = p * HK_DYNAMICS_JOB_ENTITIES_PER_PART;
            const int end = std::min(first + HK_DYNAMICS_JOB_ENTITIES_PER_PART, header.numEntities);
            ok = jacobianTasksGatherRange(gather.map, header.entities, first, end, sink);
            continue;
        }
        for (int c = 0; c < part.numCallbacks && header.numCallbackConstraints < header.callbackCapacity; ++c)
            header.callbackConstraints[header.numCallbackConstraints++] = gather.callbacks[part.firstItem + c];
        header.solveAsOneStream |= part.notNormalType;
        sink.joints = sink.joints || part.joints;
        const int end = part.firstItem + part.numNormal + part.numLate;
        for (int i = part.firstItem; i < part.firstItem + part.numNormal && ok; ++i)
            ok = normal.push(gather.items[i]);
        for (int i = end - 1; i >= end - part.numLate && ok; --i)
            ok = late.push(gather.items[i]);
    }
    ok = jacobianTasksCutLists(island, header, solverFlag, normal, late, sink.joints, ok);
    // After the cutter's frames: the map's is the first this thread took of its stack area.
    jacobianTasksEndGather(header);
    HK_TIMER_END();
    return ok;
}

void hkpFreeJacobianTasks(hkpIslandTaskHeader& header) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    for (hkpJacobianTask* t = header.jacobianTasks; t;) {
        hkpJacobianTask* next = t->m_next;
        memory.deallocateChunk(t, int(sizeof(hkpJacobianTask)), JACOBIAN_TASKS_MEMORY_CLASS);
        t = next;
    }
    for (hkpSolverBatchTask* t = header.batchTasks; t;) {
        hkpSolverBatchTask* next = t->m_next;
        if (t->m_after)
            memory.deallocateChunk(t->m_after, t->m_numAfter * int(sizeof(void*)), JACOBIAN_TASKS_MEMORY_CLASS);
        t->~hkpSolverBatchTask();
        memory.deallocateChunk(t, int(sizeof(hkpSolverBatchTask)), JACOBIAN_TASKS_MEMORY_CLASS);
        t = next;
    }
    if (header.callbackConstraints)
        memory.deallocateChunk(header.callbackConstraints, header.callbackCapacity * int(sizeof(void*)),
                               JACOBIAN_TASKS_CALLBACK_MEMORY_CLASS);
    if (header.tableEntries)
        memory.deallocateChunk(header.tableEntries,
                               header.numTableEntries * int(sizeof(hkpSolverConstraintTable::Entry)),
                               HK_MEMORY_CLASS_ARRAY);
    header.jacobianTasks = nullptr;
    header.numJacobianTasks = 0;
    header.batchTasks = nullptr;
    header.firstBatchSet = nullptr;
    header.numTasksInFirstSet = 0;
    header.callbackConstraints = nullptr;
    header.numCallbackConstraints = 0;
    header.callbackCapacity = 0;
    header.tableEntries = nullptr;
    header.numTableEntries = 0;
    header.impulseLimitLists = nullptr;
    if (header.startRecords)
        memory.getMainMemoryManager()->deallocateRuntimeBlock(
            header.startRecords, header.numStartRecords * int(sizeof(hkpVelocityAccumulator)),
            JACOBIAN_TASKS_MEMORY_CLASS);
    header.startRecords = nullptr;
    header.numStartRecords = 0;
}

void hkpGetJacobianTaskAreaSizes(const hkpIslandTaskHeader& header, int& jacobiansBytes, int& resultsBytes) {
    jacobiansBytes = 0;
    for (const hkpJacobianTask* t = header.jacobianTasks; t; t = t->m_next)
        jacobiansBytes += int(t->m_jacobiansEnd - t->m_jacobians);
    resultsBytes = 0;
    for (const hkpSolverBatchTask* t = header.batchTasks; t; t = t->m_next)
        resultsBytes += (t->m_resultsSize + 15) & ~15;
}

hkpIslandTaskHeader* hkpCreateIslandTaskHeader(hkpSimulationIsland* island) {
    void* block = hkThreadMemory::getInstance().allocateChunk(int(sizeof(hkpIslandTaskHeader)), HK_MEMORY_CLASS_BASE);
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(hkpIslandTaskHeader));
    auto* header = new (block) hkpIslandTaskHeader();
    header->broadPhaseCounter = 1;
    header->broadPhaseParticipants = 1;
    header->mayDeactivate = 1;
    header->entities = island->entities.begin();
    header->numEntities = island->entities.getSize();
    header->entitiesCapacity = island->entities.getCapacity();
    return header;
}

void hkpFreeIslandTaskHeader(hkpIslandTaskHeader* header) {
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    hkpFreeJacobianTasks(*header);
    if (header->solverBuffer)
        memory.getMainMemoryManager()->deallocateRuntimeBlock(header->solverBuffer, header->solverBufferSize,
                                                              JACOBIAN_TASKS_MEMORY_CLASS);
    if (header->gatherParts)
        memory.getMainMemoryManager()->deallocateRuntimeBlock(header->gatherParts, header->gatherMarksBytes,
                                                              JACOBIAN_TASKS_MEMORY_CLASS);
    if (header->ownsEntities)
        memory.deallocateChunk(const_cast<hkpEntity**>(header->entities),
                               header->entitiesCapacity * int(sizeof(hkpEntity*)), HK_MEMORY_CLASS_ARRAY);
    header->~hkpIslandTaskHeader();
    memory.deallocateChunk(header, int(sizeof(hkpIslandTaskHeader)), HK_MEMORY_CLASS_BASE);
}
