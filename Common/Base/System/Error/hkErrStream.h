#pragma once
// A text stream over a caller's buffer, for building report texts on the stack: the end of the buffer holds the
// stream's writer, the rest a zero-terminated text cut where it fills up.
#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkError.h"
#include "Common/Base/System/Io/OStream/hkOStream.h"
#include "Common/Base/System/Io/Writer/Buffered/hkBufferedStreamWriter.h"

class hkErrStream : public hkOstream {
public:
    // The buffer report sites build their text in.
    static constexpr int REPORT_BUFFER_SIZE = 512;
    // Bytes at the end of the buffer taken by the writer: 32 on 32-bit, grown to fit the writer on 64-bit.
    static constexpr int WRITER_FOOTPRINT = (sizeof(hkBufferedStreamWriter) + 15) & ~15;

    // bufferSize must exceed WRITER_FOOTPRINT plus 16 bytes of alignment slack.
    hkErrStream(void* buffer, int bufferSize);

private:
    static hkStreamWriter* placeWriter(void* buffer, int bufferSize);
};

// Builds the text of a report in a stack buffer and reports it; Errors and Asserts that the handler wants stopped
// end at a debug break.
#define HK_REPORT_MESSAGE(KIND, ID, TEXT)                                                                              \
    do {                                                                                                               \
        char hkReportBuffer_[hkErrStream::REPORT_BUFFER_SIZE];                                                         \
        hkErrStream hkReportStream_(hkReportBuffer_, sizeof(hkReportBuffer_));                                         \
        hkReportStream_ << TEXT;                                                                                       \
        if (hkErrorMessage(KIND, ID, hkReportBuffer_, __FILE__, __LINE__) &&                                           \
            (KIND == hkError::MESSAGE_ERROR || KIND == hkError::MESSAGE_ASSERT))                                       \
            HK_BREAKPOINT();                                                                                           \
    } while (false)

#define HK_WARN(ID, TEXT) HK_REPORT_MESSAGE(hkError::MESSAGE_WARNING, ID, TEXT)
#define HK_ERROR(ID, TEXT) HK_REPORT_MESSAGE(hkError::MESSAGE_ERROR, ID, TEXT)
