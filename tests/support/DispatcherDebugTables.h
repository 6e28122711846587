#pragma once
// Installs the dispatcher's four debug tables (nothing in the engine creates them): every entry unwritten. The
// dispatcher returns them to the thread memory in freeDebugTables or its destructor.
#include "Collide/Dispatch/hkpCollisionDispatcher.h"
#include "Common/Base/Memory/Thread/hkThreadMemory.h"

#include <cstring>

inline void installDispatcherDebugTables(hkpCollisionDispatcher& dispatcher) {
    for (hkpCollisionDispatcher::DebugTable*& table : dispatcher.debugTables) {
        if (table)
            continue;
        void* block = hkThreadMemory::getInstance().allocateChunk(hkpCollisionDispatcher::DEBUG_TABLE_BYTES,
                                                                  HK_MEMORY_CLASS_SHAPE);
        table = static_cast<hkpCollisionDispatcher::DebugTable*>(block);
        for (auto& row : *table) {
            for (hkpCollisionDispatcher::DebugEntry& entry : row)
                entry = {0, 0, hkpCollisionDispatcher::DEBUG_DEPTH_UNSET};
        }
    }
}
