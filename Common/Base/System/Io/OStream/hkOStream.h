#pragma once
// Formatted text into a stream writer: texts, numbers, pointers, booleans and printf-style text. Formatted output
// is built in a 10024-byte buffer on the stack, so longer text is cut there.
#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Object/hkReferencedObject.h"

#include <cstdarg>

class hkStreamWriter;
class hkGrowableString;
class hkMemoryTrack;
template <typename T> class hkArray;

class hkOstream : public hkReferencedObject {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_STREAM)

    // Holds a reference on the writer while the stream lives; a null writer makes a stream that writes nothing.
    explicit hkOstream(hkStreamWriter* writer);
    // Through the installed file system's writer for the file.
    explicit hkOstream(const char* fileName);
    // Over caller memory; a text buffer stays zero-terminated.
    hkOstream(void* memory, int memorySize, bool memoryIsString);
    // Appends to the array, which stays the caller's.
    explicit hkOstream(hkArray<char>& array);
    // Appends to the track, which stays the caller's.
    explicit hkOstream(hkMemoryTrack* track);
    ~hkOstream() override;

    bool isOk() const;
    int write(const char* buffer, int nbytes);
    void flush();
    hkStreamWriter* getStreamWriter() const { return m_writer; }
    void setStreamWriter(hkStreamWriter* writer);

    void printf(const char* format, ...) HK_PRINTF_FORMAT(2, 3);

    // A zero-terminated text without its terminator; null writes "(null)".
    hkOstream& operator<<(const char* text);
    hkOstream& operator<<(const hkGrowableString& text);
    hkOstream& operator<<(char c);
    hkOstream& operator<<(bool b);
    hkOstream& operator<<(const void* p);
    hkOstream& operator<<(hkInt16 i);
    hkOstream& operator<<(hkUint16 u);
    hkOstream& operator<<(hkInt32 i);
    hkOstream& operator<<(hkUint32 u);
    hkOstream& operator<<(hkInt64 i);
    hkOstream& operator<<(hkUint64 u);
    hkOstream& operator<<(float f);
    hkOstream& operator<<(hkOstream& (*manipulator)(hkOstream&)) { return manipulator(*this); }

private:
    // Formats with the runtime's formatting rules, "%I64i" included, and writes the text.
    hkOstream& formatted(const char* format, ...);
    hkOstream& formattedList(const char* format, va_list arguments);

    hkStreamWriter* m_writer;
};

// Writes a carriage return and a line feed, then flushes.
hkOstream& hkendl(hkOstream& stream);
hkOstream& hkflush(hkOstream& stream);
