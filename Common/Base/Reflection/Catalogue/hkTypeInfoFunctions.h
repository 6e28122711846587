#pragma once
// The finish, cleanup and virtual-table functions of type-info records, written once for every class.
#include "Common/Base/Container/Array/hkArrayUtil.h"
#include "Common/Base/Reflection/hkClass.h"

#include <cstring>
#include <new>

// Installs T's virtual tables on loaded bytes; finishing 1 also lets T rebuild what the image cannot hold.
template <class T> void hkFinishVirtualObject(void* object, int finishing) {
    if (object)
        ::new (object) T(hkFinishLoadedObjectFlag{finishing});
}

// Runs the object's destructor (virtual: the most derived one) and leaves its memory to its owner.
template <class T> void hkCleanupVirtualObject(void* object) {
    if (object)
        static_cast<T*>(object)->~T();
}

// T's virtual table, read from a temporary finished on the stack. The temporary holds nothing to release and is
// not destroyed, so the getter allocates nothing and works before the engine starts.
template <class T> const void* hkGetVirtualTable() {
    alignas(T) unsigned char buffer[sizeof(T)];
    const T* temporary = ::new (buffer) T(hkFinishLoadedObjectFlag{});
    const void* vtable;
    std::memcpy(&vtable, static_cast<const void*>(temporary), sizeof(vtable));
    return vtable;
}

// A plain record whose loaded image is complete as it is.
inline void hkFinishPlainObject(void*, int) {}

// Frees the storage of the record's dynamic arrays that own theirs (capacity word not negative); arrays over a
// loaded image or a caller's buffer are left alone.
template <const hkClass& KLASS> void hkCleanupOwnedArrays(void* object) {
    if (!object)
        return;
    for (int i = 0; i < KLASS.getNumMembers(); ++i) {
        const hkClassMember& member = KLASS.getMember(i);
        if (member.getType() == hkClassMember::TYPE_ARRAY) {
            auto* array = reinterpret_cast<hkArrayBase*>(static_cast<char*>(object) + member.getOffset());
            hkArrayFreeStorage(*array, member.getArrayMemberSize());
        }
    }
}
