#pragma once
// The constraints of one solve, in the order of their headers in the record stream. Headers and the friction and
// result fields of other records hold 32-bit indices into it instead of addresses, so the records keep their sizes.
// The caller gives the first room; the table grows by doubling into thread memory, since a wrapped or modified
// constraint writes more than one header.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpConstraintInstance;
struct hkpSolverResult;

class hkpSolverConstraintTable {
public:
    struct Entry {
        hkpConstraintInstance* constraintInstance;
        hkpSolverResult* results; // null when the constraint has no results location
        void* frictionState;      // a contact's friction state, null for other constraints
    };

    // Uses the caller's room for the first `capacity` entries; the caller keeps it alive for the table's life.
    hkpSolverConstraintTable(Entry* room, int capacity) : m_entries(room), m_size(0), m_capacity(capacity) {}
    // A view of entries [0, end) of a table that several writers share, each appending only into its own range
    // [first, end) from `size` on; it never grows, so an entry past end is refused.
    hkpSolverConstraintTable(Entry* shared, int first, int end, int size)
        : m_entries(shared), m_size(size), m_capacity(end), m_first(first), m_fixed(true) {}
    ~hkpSolverConstraintTable();
    hkpSolverConstraintTable(const hkpSolverConstraintTable&) = delete;
    hkpSolverConstraintTable& operator=(const hkpSolverConstraintTable&) = delete;

    // A header's index when the table had no room for its entry.
    static constexpr hkUint32 NO_ENTRY = 0xFFFFFFFFu;

    // Appends an entry and returns its index; -1, the table unchanged, when it cannot grow. Inline: every header of
    // a solve takes one.
    int append(hkpConstraintInstance* instance, hkpSolverResult* results) {
        if (m_size == m_capacity && !grow())
            return -1;
        m_entries[m_size] = {instance, results, nullptr};
        return m_size++;
    }
    // Removes the last entry (the one of a header just dropped from the stream).
    void removeLast() {
        if (m_size > m_first)
            --m_size;
    }

    // One past the last index in use (a shared view counts the entries of the writers before it).
    int getSize() const { return m_size; }
    Entry& operator[](int index) { return m_entries[index]; }
    const Entry& operator[](int index) const { return m_entries[index]; }

    // A record field that names an entry by handle: 0 for none, otherwise 1 + the index.
    static hkUint32 handleOf(int index) { return static_cast<hkUint32>(index) + 1; }
    // The entry a handle names, null for the handle 0.
    Entry* fromHandle(hkUint32 handle) { return handle ? &m_entries[handle - 1] : nullptr; }

private:
    [[gnu::cold]] bool grow();

    Entry* m_entries;
    int m_size;
    int m_capacity;
    bool m_ownsEntries = false;
    int m_first = 0;
    bool m_fixed = false;
};
