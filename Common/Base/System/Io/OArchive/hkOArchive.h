#pragma once
// Binary values and arrays of them into a stream writer, in the machine's byte order (little-endian here) or,
// with byte swapping, big-endian.
#include "Common/Base/Object/hkReferencedObject.h"

class hkStreamWriter;
template <typename T> class hkArray;

class hkOArchive : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    // Holds a reference on the writer while the archive lives.
    explicit hkOArchive(hkStreamWriter* writer, bool byteSwap = false);
    // Through the installed file system's writer for the file.
    explicit hkOArchive(const char* fileName, bool byteSwap = false);
    hkOArchive(void* memory, int memorySize, bool byteSwap = false);
    // Appends to the array, which stays the caller's.
    explicit hkOArchive(hkArray<char>& array, bool byteSwap = false);
    ~hkOArchive() override;

    void write8(hkInt8 v) { writeArrayGeneric(&v, 1, 1); }
    void write8u(hkUint8 v) { writeArrayGeneric(&v, 1, 1); }
    void write16(hkInt16 v) { writeArrayGeneric(&v, 2, 1); }
    void write16u(hkUint16 v) { writeArrayGeneric(&v, 2, 1); }
    void write32(hkInt32 v) { writeArrayGeneric(&v, 4, 1); }
    void write32u(hkUint32 v) { writeArrayGeneric(&v, 4, 1); }
    void writeFloat32(float v) { writeArrayGeneric(&v, 4, 1); }
    void write64(hkInt64 v) { writeArrayGeneric(&v, 8, 1); }
    void write64u(hkUint64 v) { writeArrayGeneric(&v, 8, 1); }
    void writeDouble64(double v) { writeArrayGeneric(&v, 8, 1); }

    void writeArray8(const hkInt8* p, int n) { writeArrayGeneric(p, 1, n); }
    void writeArray8u(const hkUint8* p, int n) { writeArrayGeneric(p, 1, n); }
    void writeArray16(const hkInt16* p, int n) { writeArrayGeneric(p, 2, n); }
    void writeArray16u(const hkUint16* p, int n) { writeArrayGeneric(p, 2, n); }
    void writeArray32(const hkInt32* p, int n) { writeArrayGeneric(p, 4, n); }
    void writeArray32u(const hkUint32* p, int n) { writeArrayGeneric(p, 4, n); }
    void writeArrayFloat32(const float* p, int n) { writeArrayGeneric(p, 4, n); }
    void writeArray64(const hkInt64* p, int n) { writeArrayGeneric(p, 8, n); }
    void writeArray64u(const hkUint64* p, int n) { writeArrayGeneric(p, 8, n); }
    void writeArrayDouble64(const double* p, int n) { writeArrayGeneric(p, 8, n); }

    // The bytes as they are, never swapped.
    void writeRaw(const void* p, int nbytes);
    // count elements of elementSize bytes each; with byte swapping they go out reversed in chunks of 512 bytes.
    // 1 when any part could not be written; nothing after a short write is written.
    hkResult writeArrayGeneric(const void* p, int elementSize, int count);

    bool isOk() const;
    hkStreamWriter* getStreamWriter() const { return m_writer; }
    void setStreamWriter(hkStreamWriter* writer);
    void setByteSwap(bool byteSwap) { m_byteSwap = byteSwap; }
    bool getByteSwap() const { return m_byteSwap; }

private:
    hkStreamWriter* m_writer;
    bool m_byteSwap;
};
