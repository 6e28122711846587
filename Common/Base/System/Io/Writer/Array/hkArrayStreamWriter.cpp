/*
 * Writes over or past an array's contents, growing it only when a write or a seek ends beyond its
 * size. write and seek move the position last, after resizeTerminated has succeeded, so a failed
 * call leaves contents, size and position as they were.
 */
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"

#include <cstring>

hkArrayStreamWriter::hkArrayStreamWriter(hkArray<char>* array, ArrayOwnership ownership)
    : m_array(array), m_position(array->getSize()), m_ownership(ownership) {
    resizeTerminated(m_position);
}

hkArrayStreamWriter::~hkArrayStreamWriter() {
    if (m_ownership == ARRAY_TAKE)
        delete m_array;
}

hkResult hkArrayStreamWriter::resizeTerminated(int n) {
    if (m_array->reserve(n + 1) != HK_SUCCESS)
        return HK_FAILURE;
    m_array->m_size = n;
    m_array->begin()[n] = 0;
    return HK_SUCCESS;
}

int hkArrayStreamWriter::write(const void* buffer, int nbytes) {
    if (nbytes <= 0)
        return 0;
    // With size 10 and position 8, five bytes grow the size to 13, while two overwrite in place.
    if (m_position + nbytes > m_array->getSize() && resizeTerminated(m_position + nbytes) != HK_SUCCESS)
        return 0;
    std::memcpy(m_array->begin() + m_position, buffer, static_cast<size_t>(nbytes));
    m_position += nbytes;
    return nbytes;
}

hkResult hkArrayStreamWriter::seek(int offset, hkSeekWhence whence) {
    const int size = m_array->getSize();
    int target = m_position;
    if (whence == HK_STREAM_SET)
        target = offset;
    else if (whence == HK_STREAM_CUR)
        target = m_position + offset;
    else if (whence == HK_STREAM_END)
        target = size - offset;
    if (target < 0)
        return HK_FAILURE;
    if (target > size) {
        if (resizeTerminated(target) != HK_SUCCESS)
            return HK_FAILURE;
        // resizeTerminated sets just the byte at target, so the gap is cleared here: bytes 4 to 9
        // for size 4 and target 10.
        std::memset(m_array->begin() + size, 0, static_cast<size_t>(target - size));
    }
    m_position = target;
    return HK_SUCCESS;
}

void hkArrayStreamWriter::clear() {
    m_position = 0;
    resizeTerminated(0);
}
