/*
 * Wraps a C file handle, open from construction to destruction, as a seekable byte source.
 */
#include "Common/Base/System/Io/Reader/Stdio/hkStdioStreamReader.h"

hkStdioStreamReader::hkStdioStreamReader(const char* fileName)
    : m_handle(fileName ? std::fopen(fileName, "rb") : nullptr), m_isOk(m_handle != nullptr) {}

hkStdioStreamReader::~hkStdioStreamReader() {
    if (m_handle)
        std::fclose(m_handle);
}

int hkStdioStreamReader::read(void* buffer, int nbytes) {
    // An empty request returns here, before the test below could take its zero bytes for the end
    // of the file.
    if (nbytes <= 0)
        return 0;
    const int n = m_handle ? static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(nbytes), m_handle)) : 0;
    if (n <= 0)
        m_isOk = false;
    return n;
}

hkResult hkStdioStreamReader::setMark(int /*markLimit*/) {
    // The limit is not needed: a file offset stays reachable however much is read after it.
    m_mark = tell();
    return m_mark == -1 ? HK_FAILURE : HK_SUCCESS;
}

hkResult hkStdioStreamReader::seek(int offset, hkSeekWhence whence) {
    if (!m_handle)
        return HK_FAILURE;
    return std::fseek(m_handle, offset, static_cast<int>(whence)) == 0 ? HK_SUCCESS : HK_FAILURE;
}

int hkStdioStreamReader::tell() const {
    return m_handle ? static_cast<int>(std::ftell(m_handle)) : -1;
}
