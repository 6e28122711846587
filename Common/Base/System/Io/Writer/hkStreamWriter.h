#pragma once
// A reference-counted sink of bytes.
#include "Common/Base/Object/hkReferencedObject.h"

class hkStreamWriter : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    virtual bool isOk() const = 0;
    // Returns the number of bytes written.
    virtual int write(const void* buffer, int nbytes) = 0;
    virtual void flush() {}
};
