#pragma once
// Where a solve's record stream ended, read back from a stack area that was filled with 0xCD before the solve.
#include "Common/Base/Types/hkBaseTypes.h"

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
