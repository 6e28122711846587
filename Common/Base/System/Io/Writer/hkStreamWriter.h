#pragma once
// A reference-counted sink of bytes. Results are 0 for success and 1 for failure.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/System/Io/hkSeekWhence.h"

class hkStreamWriter : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    virtual bool isOk() const = 0;
    // Returns the number of bytes written.
    virtual int write(const void* buffer, int nbytes) = 0;
    virtual void flush() {}
    virtual bool seekTellSupported() const { return false; }
    virtual hkResult seek(int /*offset*/, hkSeekWhence /*whence*/) { return HK_FAILURE; }
    virtual int tell() const { return -1; }
};
