#include "Common/Base/System/Io/TraceStream/hkTraceStream.h"

#include "Common/Base/System/Io/OStream/hkOStream.h"

#include <cstring>

hkReferencedObject* hkTraceStream::create() {
    return new hkTraceStream();
}

void hkTraceStream::printf(const char* title, const char* format, ...) {
    if (title) {
        for (const Title& disabled : m_titles)
            if (hkStrCmp(disabled.m_value, title) == 0)
                return;
    }
    m_counter++;
    if (!m_stream)
        return;
    if (format[0] == '#') {
        m_stream->printf("%4i\t\t", m_counter);
        ++format;
    }
    // Zeroed first: a format that fails part-way leaves the rest of the buffer as it was.
    char buffer[MESSAGE_BUFFER_SIZE] = {};
    va_list arguments;
    va_start(arguments, format);
    const int length = hkVsnprintf(buffer, MESSAGE_BUFFER_SIZE, format, arguments);
    va_end(arguments);
    // A cut message fills the buffer without a terminating zero; a failed one ends where the formatting stopped.
    m_stream->write(buffer, length < 0 ? static_cast<int>(strnlen(buffer, MESSAGE_BUFFER_SIZE)) : length);
}
