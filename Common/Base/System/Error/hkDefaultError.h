#pragma once
// The error handler installed by start-up: formats each enabled report as one line and hands it to the host's
// report function. It takes no lock: ids and sections are meant to be changed from one thread.
#include "Common/Base/Container/Array/hkArray.h"
#include "Common/Base/Container/PointerMap/hkUint32HashMap.h"
#include "Common/Base/System/Error/hkError.h"

// Receives each report line with the object given at installation.
using hkErrorReportFunction = void (*)(const char* text, void* reportObject);

class hkDefaultError : public hkError {
public:
    // The formatted line is cut to fit this buffer, terminating zero included.
    static constexpr int MESSAGE_BUFFER_SIZE = 2048;

    hkDefaultError(hkErrorReportFunction reportFunction, void* reportObject)
        : m_reportFunction(reportFunction), m_reportObject(reportObject) {}

    // "<file>(<line>): [0x<id>] <kind> : <text>"; Asserts and Errors answer 1 (and ask for a stack trace).
    int message(Message kind, int id, const char* text, const char* file, int line) override;
    void setEnabled(int id, bool enabled) override;
    bool isEnabled(int id) override;
    void enableAll() override;
    void sectionBegin(int id, const char* name) override;
    void sectionEnd() override;

private:
    void report(const char* text) {
        if (m_reportFunction)
            m_reportFunction(text, m_reportObject);
    }

    // Ids switched off, each mapped to 1.
    hkUint32HashMap m_disabledIds;
    hkArray<int> m_sectionIds;
    hkErrorReportFunction m_reportFunction;
    void* m_reportObject;
};
