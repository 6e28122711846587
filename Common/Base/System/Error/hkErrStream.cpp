#include "Common/Base/System/Error/hkErrStream.h"

#include <new>

static_assert(hkErrStream::REPORT_BUFFER_SIZE > hkErrStream::WRITER_FOOTPRINT + 16);

hkErrStream::hkErrStream(void* buffer, int bufferSize) : hkOstream(placeWriter(buffer, bufferSize)) {}

// The writer is built in place without the class allocator, so it is not counted and never deleted; it owns
// nothing, so its storage is simply given up with the caller's buffer.
hkStreamWriter* hkErrStream::placeWriter(void* buffer, int bufferSize) {
    char* start = static_cast<char*>(buffer);
    const hkUlong end = reinterpret_cast<hkUlong>(start + bufferSize - WRITER_FOOTPRINT);
    char* place = reinterpret_cast<char*>(end & ~hkUlong(15));
    return new (place) hkBufferedStreamWriter(start, static_cast<int>(place - start), true);
}
