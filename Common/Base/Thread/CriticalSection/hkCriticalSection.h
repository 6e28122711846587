#pragma once
// A recursive spin-then-wait lock over the kernel's critical section. Registered sections put themselves on one
// process-wide list so that the sections that exist can be told; nothing walks the list.
#include "platform/win32.h"

class hkCriticalSection {
public:
    hkCriticalSection(int spinCount, bool addToList);
    ~hkCriticalSection();

    hkCriticalSection(const hkCriticalSection&) = delete;
    hkCriticalSection& operator=(const hkCriticalSection&) = delete;

    // Re-entrant for the owning thread.
    void enter() { EnterCriticalSection(&m_section); }
    void leave() { LeaveCriticalSection(&m_section); }
    // Enters only when no other thread holds the section; never waits.
    bool tryEnter() { return TryEnterCriticalSection(&m_section) != FALSE; }

    int getSpinCount() const { return m_spinCount; }
    // The section registered after this one (the list's sentinel when this one is the newest); null when not listed.
    const hkCriticalSection* getNext() const { return m_next; }
    // The section registered before this one; null for the oldest and when not listed.
    const hkCriticalSection* getPrevious() const { return m_previous; }

    // The list's sentinel: not registered itself, its previous field is the newest registered section.
    static const hkCriticalSection& getListSentinel();

private:
    struct SentinelTag {};
    explicit hkCriticalSection(SentinelTag);
    static hkCriticalSection& listSentinel();

    CRITICAL_SECTION m_section;
    int m_spinCount;
    hkCriticalSection* m_next = nullptr;
    hkCriticalSection* m_previous = nullptr;
};

// Holds a section for the enclosing scope.
class hkCriticalSectionLock {
public:
    explicit hkCriticalSectionLock(hkCriticalSection* section) : m_section(section) { m_section->enter(); }
    ~hkCriticalSectionLock() { m_section->leave(); }

    hkCriticalSectionLock(const hkCriticalSectionLock&) = delete;
    hkCriticalSectionLock& operator=(const hkCriticalSectionLock&) = delete;

private:
    hkCriticalSection* m_section;
};
