/*
 * Passes zero-terminated text to a stream writer, which may be null; the constructor's reference
 * is given back in the destructor.
 */
#include "Common/Base/System/Io/OStream/hkOStream.h"

#include "Common/Base/System/Io/Writer/hkStreamWriter.h"

#include <cstring>

hkOstream::hkOstream(hkStreamWriter* writer) : m_writer(writer) {
    if (m_writer)
        m_writer->addReference();
}

hkOstream::~hkOstream() {
    if (m_writer)
        m_writer->removeReference();
}

bool hkOstream::isOk() const {
    return m_writer && m_writer->isOk();
}

hkOstream& hkOstream::operator<<(const char* text) {
    if (!text)
        text = "(null)";
    // Without a writer the text is dropped, yet chained calls still work.
    if (m_writer)
        m_writer->write(text, static_cast<int>(std::strlen(text)));
    return *this;
}
