#pragma once
// The finish-loading constructors of the wrapper and path data read their fields from the loaded image before
// they construct over it, so the fields are copied out by bytes: the image is not yet an object of the class.
#include "Common/Base/Types/hkBaseTypes.h"

#include <cstddef>
#include <cstring>

template <class T> T hkpConstraintDataLoadedField(const void* object, std::size_t offset) {
    T value;
    std::memcpy(static_cast<void*>(&value), static_cast<const hkUint8*>(object) + offset, sizeof(T));
    return value;
}

// The field `member` of an image of Class, typed as the member of the same name of Class's Loaded record. The
// classes are not standard-layout, so the user turns -Winvalid-offsetof off around it.
#define HK_CONSTRAINT_DATA_LOADED(Class, object, member)                                                               \
    hkpConstraintDataLoadedField<decltype(Loaded::member)>(object, offsetof(Class, member))
