/*
 * Gathers small writes in one buffer and hands it to the underlying writer when a write no longer
 * fits. Without such a writer the buffer is the caller's memory and the final destination:
 * flushBuffer then fails, which ends a write at the end of that memory. m_used is both the fill
 * level and the write position.
 */
#include "Common/Base/System/Io/Writer/Buffered/hkBufferedStreamWriter.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int WRITER_BUFFER_ALIGNMENT = 64;
} // namespace

hkBufferedStreamWriter::hkBufferedStreamWriter(hkStreamWriter* stream, int bufferSize)
    : m_stream(stream), m_used(0), m_capacity(std::max(bufferSize, 0)), m_ownBuffer(true) {
    m_stream->addReference();
    m_buffer = static_cast<char*>(
        hkThreadMemory::getInstance().alignedAllocate(WRITER_BUFFER_ALIGNMENT, m_capacity, HK_MEMORY_CLASS_STREAM));
    // Capacity 0 makes write bypass the buffer and call the stream directly.
    if (!m_buffer)
        m_capacity = 0;
}

hkBufferedStreamWriter::hkBufferedStreamWriter(void* memory, int memorySize, bool memoryIsString)
    : m_stream(nullptr), m_buffer(static_cast<char*>(memory)), m_used(0), m_ownBuffer(false) {
    m_capacity = std::max(memorySize, 0);
    if (memoryIsString && m_capacity > 0) {
        std::memset(memory, 0, static_cast<size_t>(m_capacity));
        // Of 16 bytes, 15 can be filled, so the zero at index 15 is never overwritten.
        m_capacity--;
    }
}

hkBufferedStreamWriter::~hkBufferedStreamWriter() {
    // The buffered bytes must go out first, as the reference dropped next may be the stream's
    // last.
    flush();
    if (m_stream)
        m_stream->removeReference();
    if (m_ownBuffer && m_buffer)
        hkThreadMemory::getInstance().alignedDeallocate(m_buffer);
}

hkResult hkBufferedStreamWriter::flushBuffer() {
    if (!m_stream)
        return HK_FAILURE;
    int written = 0;
    // The stream may accept less than it is offered, so the rest is offered again until a call
    // takes nothing.
    while (written < m_used) {
        const int n = m_stream->write(m_buffer + written, m_used - written);
        if (n <= 0)
            break;
        written += n;
    }
    // Keeping the written part would send it a second time with the next flush.
    std::memmove(m_buffer, m_buffer + written, static_cast<size_t>(m_used - written));
    // If 60 of 100 bytes went out, the other 40 are now at the front and m_used is 40.
    m_used -= written;
    return m_used == 0 ? HK_SUCCESS : HK_FAILURE;
}

int hkBufferedStreamWriter::write(const void* buffer, int nbytes) {
    const char* in = static_cast<const char*>(buffer);
    if (m_capacity == 0)
        return m_stream ? m_stream->write(in, nbytes) : 0;
    int done = 0;
    // With capacity 8 and 6 bytes used, a write of 5 copies 2, flushes, then buffers the last 3. A
    // write that exactly fills the buffer is not flushed yet.
    while (nbytes - done > m_capacity - m_used) {
        const int n = m_capacity - m_used;
        std::memcpy(m_buffer + m_used, in + done, static_cast<size_t>(n));
        m_used = m_capacity;
        done += n;
        if (flushBuffer() != HK_SUCCESS)
            return done;
    }
    std::memcpy(m_buffer + m_used, in + done, static_cast<size_t>(nbytes - done));
    m_used += nbytes - done;
    return nbytes;
}

void hkBufferedStreamWriter::flush() {
    if (!m_stream)
        return;
    flushBuffer();
    m_stream->flush();
}

bool hkBufferedStreamWriter::isOk() const {
    return m_stream ? m_stream->isOk() : m_used < m_capacity;
}

bool hkBufferedStreamWriter::seekTellSupported() const {
    return m_stream ? m_stream->seekTellSupported() : true;
}

hkResult hkBufferedStreamWriter::seek(int offset, hkSeekWhence whence) {
    if (m_stream) {
        // Buffered bytes belong at the old position, so they are passed on before the stream
        // moves.
        flushBuffer();
        return m_stream->seek(offset, whence);
    }
    int target = -1;
    if (whence == HK_STREAM_SET)
        target = offset;
    else if (whence == HK_STREAM_CUR)
        target = m_used + offset;
    else if (whence == HK_STREAM_END)
        target = m_used - offset;
    if (target < 0) {
        m_used = 0;
        return HK_FAILURE;
    }
    m_used = std::min(target, m_capacity);
    return target > m_capacity ? HK_FAILURE : HK_SUCCESS;
}

int hkBufferedStreamWriter::tell() const {
    if (!m_stream)
        return m_used;
    // A stream at 4096 with 100 bytes buffered gives 4196.
    const int t = m_stream->tell();
    return t < 0 ? -1 : t + m_used;
}
