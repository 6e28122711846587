#pragma once
// A constraint's record in its master entity: the instance, its two entities, the atoms the solver set-up walks
// with their size, the solver figures counted for it and its runtime block. Pointers are 64-bit; the 16-bit
// counters keep their width.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpConstraintInstance;
class hkpEntity;
struct hkpConstraintAtom;

struct hkpConstraintInternal {
    hkpConstraintInstance* constraint;
    hkpEntity* entities[2];
    const hkpConstraintAtom* atoms;
    hkUint16 atomsSize;
    hkUint8 callbackRequest; // CallbackRequest bits
    hkUint8 priority;
    hkUint16 sizeOfSchemas; // Jacobian bytes counted for this constraint
    hkUint16 numSolverResults;
    hkUint16 numSolverElemTemps;
    hkUint8 whoIsMaster; // 0: entity A, 1: entity B
    hkUint8 isNormalType;
    void* runtime;        // inside the master's runtime array, or null
    hkUint16 runtimeSize; // a multiple of 16
    hkUint16 slaveIndex;  // in the slave entity's slave array
};
