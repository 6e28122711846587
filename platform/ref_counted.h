#pragma once
// The reference counting of the interfaces this layer hands out, and of the fakes tests put in their place.
#include "platform/win32/types.h"

namespace platform {

// The count starts at 1, the creator's reference; the last Release deletes the object. Interfaces live on the
// thread that owns the device or table, so the count is not atomic.
template <class Interface> class RefCounted : public Interface {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    ULONG AddRef() override { return ++references; }
    ULONG Release() override {
        const ULONG remaining = --references;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    // For observers: how many references are held now.
    ULONG getReferenceCount() const { return references; }

protected:
    ~RefCounted() override = default;

private:
    ULONG references = 1;
};

// Makes a holder hold next instead of what it held (either may be null). The new reference is taken before the
// old one goes, so holding the same interface again never frees it.
template <class T> void replaceHeld(T*& held, T* next) {
    if (next)
        next->AddRef();
    if (held)
        held->Release();
    held = next;
}

} // namespace platform
