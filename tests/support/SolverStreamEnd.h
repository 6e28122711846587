#pragma once
// Where a solve's record stream ended and where its constraint table named a constraint, read back from a stack area
// that was filled with 0xCD before the solve.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstddef>
#include <cstring>

// The offset of the zero end word (records are 16-byte multiples): the first one after which the rest of the
// stream's room (roomBytes + 16) is untouched. -1 when there is none.
inline int findSolverStreamEnd(const hkUint8* stream, int roomBytes) {
    for (int at = 16; at <= roomBytes; at += 16) {
        hkUint32 word;
        std::memcpy(&word, stream + at, sizeof(word));
        bool untouchedAfter = true;
        for (int k = at + 4; k < roomBytes + 16 && untouchedAfter; ++k)
            untouchedAfter = stream[k] == 0xCD;
        if (word == 0 && untouchedAfter)
            return at;
    }
    return -1;
}

// Where the table of the last solve named the object: the table's room lies in the stack area, which keeps its bytes
// after the solve gives it back. Entries are written in build order. -1 when the object was not found.
inline int findSolverTableEntry(const void* area, std::size_t areaBytes, const void* object) {
    const auto* bytes = static_cast<const hkUint8*>(area);
    for (std::size_t at = 0; at + sizeof(void*) <= areaBytes; at += sizeof(void*)) {
        const void* p;
        std::memcpy(&p, bytes + at, sizeof(p));
        if (p == object)
            return int(at);
    }
    return -1;
}
