#pragma once
// The names of a stream recorded in another process: each name word there is an id, resolved through this map.
#include "Common/Base/Container/Array/hkArray.h"

struct hkMonitorStreamStringMap {
    struct StringMap {
        hkUint64 id;
        const char* string;
    };

    // The name of the id, or null.
    const char* find(hkUint64 id) const {
        for (const StringMap& entry : map)
            if (entry.id == id)
                return entry.string;
        return nullptr;
    }

    hkArray<StringMap> map;
};
