/*
 * Moves a full table's entries into a thread-memory block twice the size, and returns the last
 * such block on destruction.
 */
#include "constraints/Solver/hkpSolverConstraintTable.h"

#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <climits>
#include <cstring>

hkpSolverConstraintTable::~hkpSolverConstraintTable() {
    if (m_ownsEntries)
        hkThreadMemory::getInstance().deallocateChunk(m_entries, m_capacity * int(sizeof(Entry)),
                                                      HK_MEMORY_CLASS_ARRAY);
}

bool hkpSolverConstraintTable::grow() {
    if (m_fixed)
        return false;
    // Keeps the doubled byte count within int.
    if (m_capacity > INT_MAX / 2 / int(sizeof(Entry)))
        return false;
    // Doubling 0 would give no room, so an empty table goes to 1, then 2, 4.
    const int capacity = m_capacity > 0 ? 2 * m_capacity : 1;
    hkThreadMemory& memory = hkThreadMemory::getInstance();
    auto* entries = static_cast<Entry*>(memory.allocateChunk(capacity * int(sizeof(Entry)), HK_MEMORY_CLASS_ARRAY));
    if (!entries)
        return false;
    if (m_size > 0)
        std::memcpy(entries, m_entries, m_size * sizeof(Entry));
    // On the first growth the old room is still the caller's, so it is not freed.
    if (m_ownsEntries)
        memory.deallocateChunk(m_entries, m_capacity * int(sizeof(Entry)), HK_MEMORY_CLASS_ARRAY);
    m_entries = entries;
    m_capacity = capacity;
    m_ownsEntries = true;
    return true;
}
