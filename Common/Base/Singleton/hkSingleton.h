#pragma once
// The process-wide instance pointer of a class that has one instance.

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
