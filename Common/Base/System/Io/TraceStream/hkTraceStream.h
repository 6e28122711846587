#pragma once
// A process-wide printf target for debugging traces, filtered by title. It exists from start-up to shutdown and
// writes nothing until an output stream is given; every message that passes the filter is counted all the same.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkOstream;

class hkTraceStream : public hkReferencedObject, public hkSingleton<hkTraceStream> {
public:
    HK_DECLARE_CLASS_ALLOCATOR(HK_MEMORY_CLASS_BASE)

    static constexpr int MESSAGE_BUFFER_SIZE = 1024;
    static constexpr int TITLE_SIZE = 32;

    struct Title {
        char m_value[TITLE_SIZE];
    };

    hkTraceStream() = default;

    // The singleton's create function for the start-up list: no output stream, counter 0, no disabled titles.
    static hkReferencedObject* create();

    // Messages whose title equals a disabled title are dropped uncounted. A format starting with "#" is written
    // after the message's number ("%4i" and two tabs). Messages are cut at MESSAGE_BUFFER_SIZE bytes.
    void printf(const char* title, const char* format, ...) HK_PRINTF_FORMAT(3, 4);

    // Not counted: the stream stays its owner's.
    hkOstream* m_stream = nullptr;
    int m_counter = 0;
    hkArray<Title> m_titles;
};
