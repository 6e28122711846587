#pragma once
// Frees memory when the free memory runs low: the world asks after every successful step whether minMemoryAvailable
// bytes are still to be had, and calls freeMemory when they are not. What it frees is the owner's choice.
#include "Common/Base/Object/hkReferencedObject.h"

class hkpWorld;

class hkpMemoryWatchDog : public hkReferencedObject {
public:
    virtual void freeMemory(hkpWorld* world) = 0;

    hkInt32 minMemoryAvailable = 0; // (bytes)
};
