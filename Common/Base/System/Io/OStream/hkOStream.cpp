#include "Common/Base/System/Io/OStream/hkOStream.h"

#include "Common/Base/Container/String/hkGrowableString.h"
#include "Common/Base/System/Io/FileSystem/hkFileSystem.h"
#include "Common/Base/System/Io/Writer/Array/hkArrayStreamWriter.h"
#include "Common/Base/System/Io/Writer/Buffered/hkBufferedStreamWriter.h"
#include "Common/Base/System/Io/Writer/MemoryTrack/hkMemoryTrackStreamWriter.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr int FORMAT_BUFFER_SIZE = 10024;

hkStreamWriter* openFileWriter(const char* fileName) {
    return hkFileSystem::isInstanceCreated() ? hkFileSystem::getInstance().openWriter(fileName) : nullptr;
}

} // namespace

hkOstream::hkOstream(hkStreamWriter* writer) : m_writer(writer) {
    if (m_writer)
        m_writer->addReference();
}

hkOstream::hkOstream(const char* fileName) : m_writer(openFileWriter(fileName)) {}

hkOstream::hkOstream(void* memory, int memorySize, bool memoryIsString)
    : m_writer(new hkBufferedStreamWriter(memory, memorySize, memoryIsString)) {}

hkOstream::hkOstream(hkArray<char>& array)
    : m_writer(new hkArrayStreamWriter(&array, hkArrayStreamWriter::ARRAY_BORROW)) {}

hkOstream::hkOstream(hkMemoryTrack* track)
    : m_writer(new hkMemoryTrackStreamWriter(track, hkMemoryTrackStreamWriter::TRACK_BORROW)) {}

hkOstream::~hkOstream() {
    if (m_writer)
        m_writer->removeReference();
}

bool hkOstream::isOk() const {
    return m_writer && m_writer->isOk();
}

int hkOstream::write(const char* buffer, int nbytes) {
    return m_writer ? m_writer->write(buffer, nbytes) : 0;
}

void hkOstream::flush() {
    if (m_writer)
        m_writer->flush();
}

void hkOstream::setStreamWriter(hkStreamWriter* writer) {
    if (writer)
        writer->addReference();
    if (m_writer)
        m_writer->removeReference();
    m_writer = writer;
}

hkOstream& hkOstream::formattedList(const char* format, va_list arguments) {
    char buffer[FORMAT_BUFFER_SIZE];
    hkVsnprintf(buffer, FORMAT_BUFFER_SIZE, format, arguments);
    // A cut text has no terminating zero of its own.
    buffer[FORMAT_BUFFER_SIZE - 1] = 0;
    return *this << static_cast<const char*>(buffer);
}

hkOstream& hkOstream::formatted(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    formattedList(format, arguments);
    va_end(arguments);
    return *this;
}

void hkOstream::printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    formattedList(format, arguments);
    va_end(arguments);
}

hkOstream& hkOstream::operator<<(const char* text) {
    if (!text)
        text = "(null)";
    write(text, hkStrLen(text));
    return *this;
}

hkOstream& hkOstream::operator<<(const hkGrowableString& text) {
    write(text.cString(), text.getLength());
    return *this;
}

hkOstream& hkOstream::operator<<(char c) {
    write(&c, 1);
    return *this;
}

hkOstream& hkOstream::operator<<(bool b) {
    return *this << (b ? "true" : "false");
}

hkOstream& hkOstream::operator<<(const void* p) {
    return formatted("%p", p);
}

hkOstream& hkOstream::operator<<(hkInt16 i) {
    return formatted("%i", static_cast<int>(i));
}

hkOstream& hkOstream::operator<<(hkUint16 u) {
    return formatted("%u", static_cast<unsigned>(u));
}

hkOstream& hkOstream::operator<<(hkInt32 i) {
    return formatted("%i", i);
}

hkOstream& hkOstream::operator<<(hkUint32 u) {
    return formatted("%u", u);
}

hkOstream& hkOstream::operator<<(hkInt64 i) {
    return formatted("%I64i", i);
}

hkOstream& hkOstream::operator<<(hkUint64 u) {
    return formatted("%I64u", u);
}

hkOstream& hkOstream::operator<<(float f) {
    return formatted("%f", static_cast<double>(f));
}

hkOstream& hkendl(hkOstream& stream) {
    stream.write("\r\n", 2);
    stream.flush();
    return stream;
}

hkOstream& hkflush(hkOstream& stream) {
    stream.flush();
    return stream;
}
