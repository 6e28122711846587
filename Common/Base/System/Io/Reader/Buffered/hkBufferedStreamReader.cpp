#include "Common/Base/System/Io/Reader/Buffered/hkBufferedStreamReader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr int BUFFER_ALIGNMENT = 64;
constexpr int READ_BOUNDARY = 512;
} // namespace

hkBufferedStreamReader::hkBufferedStreamReader(hkStreamReader* stream, int bufferSize)
    : m_stream(stream), m_current(0), m_end(0), m_capacity(std::max(bufferSize, 0)), m_markPos(-1), m_markLimit(-1) {
    m_stream->addReference();
    m_buffer = static_cast<char*>(
        hkThreadMemory::getInstance().alignedAllocate(BUFFER_ALIGNMENT, m_capacity, HK_MEMORY_CLASS_STREAM));
    if (!m_buffer)
        m_capacity = 0;
}

hkBufferedStreamReader::~hkBufferedStreamReader() {
    m_stream->removeReference();
    if (m_buffer)
        hkThreadMemory::getInstance().alignedDeallocate(m_buffer);
}

bool hkBufferedStreamReader::isOk() const {
    return m_current < m_end || m_stream->isOk();
}

void hkBufferedStreamReader::dropMark() {
    m_markPos = -1;
    m_markLimit = -1;
}

hkResult hkBufferedStreamReader::refill() {
    if (!m_stream->isOk())
        return HK_FAILURE;
    if (m_markPos < 0) {
        m_current = m_end = 0;
    } else {
        const int kept = m_current - m_markPos;
        // Bytes since the mark that fill the whole buffer leave no room to read into: the mark gives way, as when
        // its limit is passed, so the read goes on instead of waiting for room that never comes.
        if (kept > m_markLimit || kept >= m_capacity) {
            dropMark();
            m_current = m_end = 0;
        } else if (m_markPos != 0) {
            // The kept bytes end on a 512-byte boundary, or start at 0 when that boundary leaves no room to read
            // into (it is the buffer's end or beyond).
            const int r = kept % READ_BOUNDARY;
            int start = r == 0 ? 0 : READ_BOUNDARY - r;
            if (start + kept >= m_capacity)
                start = 0;
            std::memmove(m_buffer + start, m_buffer + m_markPos, static_cast<size_t>(kept));
            m_markPos = start;
            m_current = m_end = start + kept;
        }
    }
    const int room = m_capacity - m_end;
    if (room <= 0)
        return HK_FAILURE;
    const int n = m_stream->read(m_buffer + m_end, room);
    if (n <= 0)
        return HK_FAILURE;
    m_end += n;
    return HK_SUCCESS;
}

int hkBufferedStreamReader::consume(void* buffer, int nbytes) {
    // Without a buffer (none asked for, or none to be had) every call goes straight to the underlying reader.
    if (m_capacity == 0)
        return buffer ? m_stream->read(buffer, nbytes) : m_stream->skip(nbytes);
    int done = 0;
    while (done < nbytes) {
        if (m_current == m_end && refill() != HK_SUCCESS)
            break;
        const int n = std::min(nbytes - done, m_end - m_current);
        if (buffer)
            std::memcpy(static_cast<char*>(buffer) + done, m_buffer + m_current, static_cast<size_t>(n));
        m_current += n;
        done += n;
    }
    return done;
}

int hkBufferedStreamReader::read(void* buffer, int nbytes) {
    return consume(buffer, nbytes);
}

int hkBufferedStreamReader::skip(int nbytes) {
    return consume(nullptr, nbytes);
}

hkResult hkBufferedStreamReader::setMark(int markLimit) {
    // A mark the buffer cannot keep is not set: a later rewind would report a return to bytes that are gone
    // (without a buffer, every byte goes straight through).
    if (m_capacity == 0 || markLimit > m_capacity) {
        dropMark();
        return HK_FAILURE;
    }
    m_markPos = m_current;
    m_markLimit = markLimit;
    return HK_SUCCESS;
}

hkResult hkBufferedStreamReader::rewindToMark() {
    if (m_markPos < 0)
        return HK_FAILURE;
    m_current = m_markPos;
    return HK_SUCCESS;
}

hkResult hkBufferedStreamReader::seek(int offset, hkSeekWhence whence) {
    dropMark();
    m_current = m_end = 0;
    return m_stream->seek(offset, whence);
}

int hkBufferedStreamReader::tell() const {
    const int t = m_stream->tell();
    return t < 0 ? -1 : t - (m_end - m_current);
}
