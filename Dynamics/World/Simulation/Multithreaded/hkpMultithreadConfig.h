#pragma once
// The multithreaded simulation's one setting, apart so the world can pass it on without the whole simulation.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpMultithreadConfig {
    // An island whose entity or constraint count reaches it is solved by several jobs.
    hkInt32 m_value = 70;
};
static_assert(sizeof(hkpMultithreadConfig) == 4);
