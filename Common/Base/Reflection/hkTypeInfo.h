#pragma once
// What generic code needs to handle an object it knows only by class name: finish loaded bytes into a live object
// in place, clean an object up in place without freeing it, and the class's virtual table (0 without one).
#include "Common/Base/Types/hkBaseTypes.h"

class hkTypeInfo {
public:
    // finishing 1: also rebuild what loading cannot store; 0: only stamp the virtual tables.
    using FinishLoadedObjectFunction = void (*)(void* object, int finishing);
    using CleanupLoadedObjectFunction = void (*)(void* object);

    constexpr hkTypeInfo(const char* typeName, FinishLoadedObjectFunction finish, CleanupLoadedObjectFunction cleanup,
                         const void* vtable)
        : m_typeName(typeName), m_finishLoadedObjectFunction(finish), m_cleanupLoadedObjectFunction(cleanup),
          m_vtable(vtable) {}

    const char* getTypeName() const { return m_typeName; }
    const void* getVtable() const { return m_vtable; }
    bool hasFinishFunction() const { return m_finishLoadedObjectFunction != nullptr; }
    bool hasCleanupFunction() const { return m_cleanupLoadedObjectFunction != nullptr; }
    void finishLoadedObject(void* object, int finishing) const {
        if (m_finishLoadedObjectFunction)
            m_finishLoadedObjectFunction(object, finishing);
    }
    void cleanupLoadedObject(void* object) const {
        if (m_cleanupLoadedObjectFunction)
            m_cleanupLoadedObjectFunction(object);
    }

    // The records of classes with a virtual table are completed during static construction.
    const char* m_typeName;
    FinishLoadedObjectFunction m_finishLoadedObjectFunction;
    CleanupLoadedObjectFunction m_cleanupLoadedObjectFunction;
    const void* m_vtable;
};

static_assert(sizeof(hkTypeInfo) == 4 * sizeof(void*));
