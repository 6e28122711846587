#pragma once
// The root of every polymorphic physics object: a virtual table whose one slot is the deleting destructor.
// The bare base lives on the runtime library's heap; engine classes declare their own allocator.

#include "Common/Base/Types/hkBaseTypes.h"

class hkBaseObject {
public:
    hkBaseObject() = default;
    explicit hkBaseObject(hkFinishLoadedObjectFlag) {}
    virtual ~hkBaseObject() = default;
};
