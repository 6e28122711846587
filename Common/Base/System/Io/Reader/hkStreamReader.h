#pragma once
// A reference-counted source of bytes. Results are 0 for success and 1 for failure.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/System/Io/hkSeekWhence.h"

class hkStreamReader : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    virtual bool isOk() const = 0;
    // Returns the number of bytes read.
    virtual int read(void* buffer, int nbytes) = 0;
    // Reads through a 512-byte scratch buffer until nbytes are consumed or a read gives nothing.
    virtual int skip(int nbytes);
    virtual bool markSupported() const { return false; }
    virtual hkResult setMark(int /*markLimit*/) { return HK_FAILURE; }
    virtual hkResult rewindToMark() { return HK_FAILURE; }
    virtual bool seekTellSupported() const { return false; }
    virtual hkResult seek(int /*offset*/, hkSeekWhence /*whence*/) { return HK_FAILURE; }
    virtual int tell() const { return -1; }

    // The next byte as a signed value, or -1 when nothing was read.
    int readByte();
};

// Marks file readers, which can seek and tell; no behaviour of its own.
class hkSeekableStreamReader : public hkStreamReader {};
