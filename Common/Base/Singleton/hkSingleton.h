#pragma once
// The process-wide instance pointer of a class that has one instance, and the list of registration nodes through
// which start-up creates the listed instances.
#include "Common/Base/Object/hkReferencedObject.h"

#include <type_traits>

template <class T> class hkSingleton {
public:
    static T& getInstance() { return *s_instance; }
    static bool isInstanceCreated() { return s_instance != nullptr; }

    // Takes over the caller's reference on t and releases the previous instance without the reference lock.
    static void replaceInstance(T* t) {
        T* previous = s_instance;
        s_instance = t;
        if (previous)
            previous->removeReferenceUnlocked();
    }

    static inline T* s_instance = nullptr;
};

// A static record per listed singleton. Constructing one pushes it at the head of the list, so the list starts
// with the node constructed last.
struct hkSingletonInitNode {
    // The new instance with one reference, or null while it cannot be created yet.
    using CreateFunction = hkReferencedObject* (*)();
    using GetInstanceFunction = hkReferencedObject* (*)();
    using SetInstanceFunction = void (*)(hkReferencedObject*);

    // The node of class T: create() fills hkSingleton<T>'s instance pointer.
    template <class T>
    hkSingletonInitNode(std::type_identity<T>, CreateFunction create)
        : m_createFunc(create), m_next(s_head),
          m_getInstance([]() -> hkReferencedObject* { return hkSingleton<T>::s_instance; }),
          m_setInstance([](hkReferencedObject* instance) { hkSingleton<T>::s_instance = static_cast<T*>(instance); }) {
        s_head = this;
    }

    hkSingletonInitNode(const hkSingletonInitNode&) = delete;
    hkSingletonInitNode& operator=(const hkSingletonInitNode&) = delete;

    CreateFunction m_createFunc;
    hkSingletonInitNode* m_next;
    // The class's instance pointer, typed.
    GetInstanceFunction m_getInstance;
    SetInstanceFunction m_setInstance;

    static inline hkSingletonInitNode* s_head = nullptr;
};
