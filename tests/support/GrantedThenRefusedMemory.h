#pragma once
// For the scope's life, the calling thread's memory requests reach the test's main manager through one that grants
// the first `grants` requests for new blocks and refuses the next `refusals` (every later one by default), so a test
// can stop an operation at each of its allocations in turn, or refuse one request alone. Blocks go back to the same
// main manager, whoever took them. The thread memory of before is put back at the end.
#include "RefusingMainMemory.h"

class GrantedThenRefusedMemory {
public:
    explicit GrantedThenRefusedMemory(int grants, int refusals = RefusingMainMemory::everyLaterRequest)
        : m_manager(hkThreadMemory::getInstancePtr()->getMainMemoryManager(), grants, refusals), m_memory(&m_manager) {}
    // What the thread memory gives back on its way out is never refused.
    ~GrantedThenRefusedMemory() { m_manager.disarm(); }
    GrantedThenRefusedMemory(const GrantedThenRefusedMemory&) = delete;
    GrantedThenRefusedMemory& operator=(const GrantedThenRefusedMemory&) = delete;

    // Whether a request was refused.
    bool refused() const { return m_manager.refused(); }

private:
    RefusingMainMemory m_manager;
    CallingThreadMemoryOver m_memory;
};
