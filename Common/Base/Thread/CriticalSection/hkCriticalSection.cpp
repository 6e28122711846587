#include "Common/Base/Thread/CriticalSection/hkCriticalSection.h"

hkCriticalSection::hkCriticalSection(SentinelTag) : m_spinCount(0) {
    InitializeCriticalSectionAndSpinCount(&m_section, 0);
}

// Built on first use, so that sections constructed during static initialisation find it ready, and destroyed
// after every static section that registered before it was built.
hkCriticalSection& hkCriticalSection::listSentinel() {
    static hkCriticalSection sentinel{SentinelTag{}};
    return sentinel;
}

const hkCriticalSection& hkCriticalSection::getListSentinel() {
    return listSentinel();
}

hkCriticalSection::hkCriticalSection(int spinCount, bool addToList) : m_spinCount(spinCount) {
    InitializeCriticalSectionAndSpinCount(&m_section, static_cast<DWORD>(spinCount));
    if (!addToList)
        return;
    hkCriticalSection& sentinel = listSentinel();
    hkCriticalSectionLock lock(&sentinel);
    hkCriticalSection* newest = sentinel.m_previous;
    m_previous = newest;
    m_next = &sentinel;
    if (newest)
        newest->m_next = this;
    sentinel.m_previous = this;
}

hkCriticalSection::~hkCriticalSection() {
    DeleteCriticalSection(&m_section);
    if (!m_next)
        return;
    hkCriticalSection& sentinel = listSentinel();
    hkCriticalSectionLock lock(&sentinel);
    m_next->m_previous = m_previous;
    if (m_previous)
        m_previous->m_next = m_next;
}
