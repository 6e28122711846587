/*
 * Turns a report into one formatted line for the host's function and decides whether its site must
 * stop. A disabled id ends the call before any text is built. Asserts and errors add a stack trace
 * and answer 1, while reports and warnings answer 0. The disabled ids and the stack of open
 * sections carry over from call to call.
 */
#include "Common/Base/System/Error/hkDefaultError.h"

#include "Common/Base/Container/String/hkString.h"
#include "Common/Base/System/StackTracer/hkStackTracer.h"

namespace {

const char* kindName(hkError::Message kind) {
    switch (kind) {
    case hkError::MESSAGE_REPORT:
        return "Report";
    case hkError::MESSAGE_WARNING:
        return "Warning";
    case hkError::MESSAGE_ASSERT:
        return "Assert";
    case hkError::MESSAGE_ERROR:
        return "Error";
    }
    return "";
}

constexpr int MAX_TRACE_ADDRESSES = 20;
// The reporting machinery's own frames at the top of a trace.
constexpr int OWN_FRAMES = 2;

} // namespace

int hkDefaultError::message(Message kind, int id, const char* text, const char* file, int line) {
    // Id -1 takes the id of the innermost open section: with sections 5 and 9 open it becomes 9,
    // and is then enabled or disabled as 9.
    if (id == -1 && !m_sectionIds.isEmpty())
        id = m_sectionIds.back();
    if (!isEnabled(id))
        return 0;
    const bool fatal = kind == MESSAGE_ASSERT || kind == MESSAGE_ERROR;

    char buffer[MESSAGE_BUFFER_SIZE];
    hkSnprintf(buffer, MESSAGE_BUFFER_SIZE, "%s(%d): [0x%08X] %s : %s\n", file, line, static_cast<unsigned>(id),
               kindName(kind), text);
    buffer[MESSAGE_BUFFER_SIZE - 1] = 0;
    report(buffer);

    if (fatal) {
        hkStackTracer tracer;
        hkUlong addresses[MAX_TRACE_ADDRESSES];
        const int numAddresses = tracer.getStackTrace(addresses, MAX_TRACE_ADDRESSES);
        // With 12 addresses the first 2 are skipped and 10 are dumped; with 2 or fewer nothing is
        // printed.
        if (numAddresses > OWN_FRAMES) {
            report("Stack trace is:\n");
            tracer.dumpStackTrace(addresses + OWN_FRAMES, numAddresses - OWN_FRAMES, m_reportFunction, m_reportObject);
        }
    }
    return fatal ? 1 : 0;
}

void hkDefaultError::setEnabled(int id, bool enabled) {
    if (enabled)
        m_disabledIds.remove(static_cast<hkUint32>(id));
    else
        m_disabledIds.insert(static_cast<hkUint32>(id), 1);
}

bool hkDefaultError::isEnabled(int id) {
    // An id missing from the map reads as 0, which means enabled.
    return m_disabledIds.getWithDefault(static_cast<hkUint32>(id), 0) == 0;
}

void hkDefaultError::enableAll() {
    m_disabledIds.clear();
}

void hkDefaultError::sectionBegin(int id, const char* /*name*/) {
    m_sectionIds.pushBack(id);
}

void hkDefaultError::sectionEnd() {
    if (!m_sectionIds.isEmpty())
        m_sectionIds.popBack();
}
