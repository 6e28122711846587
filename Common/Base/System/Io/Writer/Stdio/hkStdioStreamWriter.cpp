/*
 * Keeps one C library handle whose null value means closed. The methods test it first, so after a
 * failed open or a write that gave nothing, later calls fail or do nothing.
 */
#include "Common/Base/System/Io/Writer/Stdio/hkStdioStreamWriter.h"

hkStdioStreamWriter::hkStdioStreamWriter(const char* fileName)
    : m_handle(fileName ? std::fopen(fileName, "wb") : nullptr), m_owned(true) {}

hkStdioStreamWriter::hkStdioStreamWriter(int standardStream)
    : m_handle(standardStream == 2 ? stderr : stdout), m_owned(false) {}

hkStdioStreamWriter::~hkStdioStreamWriter() {
    if (m_handle && m_owned)
        std::fclose(m_handle);
}

int hkStdioStreamWriter::write(const void* buffer, int nbytes) {
    if (!m_handle || nbytes <= 0)
        return 0;
    const int n = static_cast<int>(std::fwrite(buffer, 1, static_cast<size_t>(nbytes), m_handle));
    if (n <= 0) {
        // A standard stream is merely forgotten. Clearing the handle also keeps the destructor
        // from closing an owned file twice.
        if (m_owned)
            std::fclose(m_handle);
        m_handle = nullptr;
    }
    return n;
}

void hkStdioStreamWriter::flush() {
    if (m_handle)
        std::fflush(m_handle);
}

hkResult hkStdioStreamWriter::seek(int offset, hkSeekWhence whence) {
    if (!m_handle)
        return HK_FAILURE;
    // The values 0, 1 and 2 of hkSeekWhence are the usual SEEK_SET, SEEK_CUR and SEEK_END, so they
    // pass unchanged.
    return std::fseek(m_handle, offset, static_cast<int>(whence)) == 0 ? HK_SUCCESS : HK_FAILURE;
}

int hkStdioStreamWriter::tell() const {
    return m_handle ? static_cast<int>(std::ftell(m_handle)) : -1;
}
