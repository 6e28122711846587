#pragma once
// Collects writes in a buffer and passes them on in large blocks; or, without an underlying writer, fills a
// caller's memory and cuts the text at its end.
#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

class hkBufferedStreamWriter : public hkStreamWriter {
public:
    // Holds a reference on the writer while it lives; the buffer is its own, 64-byte aligned.
    explicit hkBufferedStreamWriter(hkStreamWriter* stream, int bufferSize = 4096);
    // Over caller memory, with no underlying writer. A text buffer keeps its last byte for the terminating zero
    // and starts all zero, so what was written is always a zero-terminated text.
    hkBufferedStreamWriter(void* memory, int memorySize, bool memoryIsString);
    ~hkBufferedStreamWriter() override;

    // Returns nbytes, or the bytes accepted when the buffer could not be passed on (or is full, over memory).
    int write(const void* buffer, int nbytes) override;
    void flush() override;
    // The underlying writer's answer; over memory, true until the buffer is full.
    bool isOk() const override;
    bool seekTellSupported() const override;
    // Over memory, a target beyond the buffer ends at its end and a negative one at its start; both give 1.
    hkResult seek(int offset, hkSeekWhence whence) override;
    int tell() const override;

    int getNumBytesUsed() const { return m_used; }

private:
    // Passes the buffered bytes on; what was written leaves the buffer even when the rest could not be.
    hkResult flushBuffer();

    hkStreamWriter* m_stream;
    char* m_buffer;
    int m_used;
    int m_capacity;
    bool m_ownBuffer;
};
