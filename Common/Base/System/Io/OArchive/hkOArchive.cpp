/*
 * Writes raw bytes and arrays of fixed-size elements to a stream writer, reversing each element's
 * bytes when swapping is on. The archive holds one reference on its writer, which the destructor
 * releases: a writer passed in gains one, while one created or opened here brings its own. Without
 * a writer, raw writes do nothing and array writes fail.
 */
#include "Common/Base/System/Io/OArchive/hkOArchive.h"

#include "Common/Base/System/Io/FileSystem/hkFileSystem.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/Base/System/Io/Writer/Buffered/hkBufferedStreamWriter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int SWAP_CHUNK = 512;

void reverseElements(char* bytes, int elementSize, int count) {
    for (int e = 0; e < count; ++e)
        std::reverse(bytes + e * elementSize, bytes + (e + 1) * elementSize);
}

} // namespace

hkOArchive::hkOArchive(hkStreamWriter* writer, bool byteSwap) : m_writer(writer), m_byteSwap(byteSwap) {
    if (m_writer)
        m_writer->addReference();
}

hkOArchive::hkOArchive(const char* fileName, bool byteSwap)
    : m_writer(hkFileSystem::isInstanceCreated() ? hkFileSystem::getInstance().openWriter(fileName) : nullptr),
      m_byteSwap(byteSwap) {}

hkOArchive::hkOArchive(void* memory, int memorySize, bool byteSwap)
    : m_writer(new hkBufferedStreamWriter(memory, memorySize, false)), m_byteSwap(byteSwap) {}

hkOArchive::hkOArchive(hkArray<char>& array, bool byteSwap)
    : m_writer(new hkArrayStreamWriter(&array, hkArrayStreamWriter::ARRAY_BORROW)), m_byteSwap(byteSwap) {}

hkOArchive::~hkOArchive() {
    if (m_writer)
        m_writer->removeReference();
}

void hkOArchive::writeRaw(const void* p, int nbytes) {
    if (m_writer)
        m_writer->write(p, nbytes);
}

hkResult hkOArchive::writeArrayGeneric(const void* p, int elementSize, int count) {
    if (!m_writer)
        return HK_FAILURE;
    const int total = elementSize * count;
    if (!m_byteSwap)
        return m_writer->write(p, total) == total ? HK_SUCCESS : HK_FAILURE;
    const char* in = static_cast<const char*>(p);
    // Only whole elements go into a chunk, so none is split: 8-byte elements fill 512 bytes,
    // 12-byte ones 42 * 12 = 504. For swapping, elementSize must lie between 1 and 512, as a
    // larger one would make the step 0.
    const int chunkBytes = (SWAP_CHUNK / elementSize) * elementSize;
    char chunk[SWAP_CHUNK];
    for (int done = 0; done < total; done += chunkBytes) {
        const int n = std::min(chunkBytes, total - done);
        // The reversal works on this copy, so the caller's data stays unchanged.
        std::memcpy(chunk, in + done, static_cast<size_t>(n));
        reverseElements(chunk, elementSize, n / elementSize);
        // A short chunk would leave a gap in the stream: stop and say so.
        if (m_writer->write(chunk, n) != n)
            return HK_FAILURE;
    }
    return HK_SUCCESS;
}

bool hkOArchive::isOk() const {
    return m_writer && m_writer->isOk();
}

void hkOArchive::setStreamWriter(hkStreamWriter* writer) {
    // Adding before releasing keeps the writer alive when the same one is set again.
    if (writer)
        writer->addReference();
    if (m_writer)
        m_writer->removeReference();
    m_writer = writer;
}
