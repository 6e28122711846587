/*
 * Per-type tables and lookups, indexed by the type byte that starts each Jacobian record.
 */
#include "constraints/Solver/hkpJacobianRecord.h"

const hkUint8 hkpJacobianRecord::s_sizes[NUM_TYPES] = {16,  16,  16, 16, 255, 48, 48,  64,  64,  64,  80,
                                                       64,  32,  48, 48, 64,  48, 48,  48,  48,  112, 112,
                                                       112, 144, 80, 32, 32,  96, 255, 255, 255, 255};
// Must agree with how far the stream walk advances its temporaries: type 23 takes 4, modifiers 25
// to 27 take 0.
const hkUint8 hkpJacobianRecord::s_numSolverTemps[NUM_TYPES] = {
    255, 255, 255, 255, 255, 1, 1, 1, 1, 2, 3, 1, 1, 1, 2, 3, 1, 1, 1, 1, 2, 2, 3, 4, 4, 0, 0, 0, 255, 255, 255, 255};

hkUint8* hkpJacobianRecord::getType(hkUint8* out, const void* record) {
    *out = *static_cast<const hkUint8*>(record);
    return out;
}

int hkpJacobianRecord::getNumSolverTemps(const void* record) {
    const hkInt8 type = *static_cast<const hkInt8*>(record);
    // Bytes from 128 up read as negative, so 0x80 (-128) returns 255 instead of indexing past the
    // table.
    if (type < 0 || type >= NUM_TYPES)
        return NOT_FIXED;
    return s_numSolverTemps[type];
}

