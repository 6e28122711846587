/*
 * Resets the state a query shares with the decoder, and ends the query with one report when the
 * code is corrupt.
 */
#include "Collide/Mopp/Machine/hkpMoppVirtualMachine.h"
#include "Common/Base/System/Error/hkErrStream.h"

namespace {
constexpr int UNKNOWN_COMMAND_ID = 0x1298FEDD;
}

void hkpMoppVirtualMachine::startQuery(const hkpMoppCodeRecord& codeRecord) {
    code = &codeRecord;
    // The size test comes first, so an empty code's data is not read.
    keyMask = codeRecord.size > 0 && codeRecord.data[0] == 0x0D ? 0xFFFFFFFFu : 0u;
    stopped = false;
    // An empty code has no budget, so its first fetch calls stop().
    stepsLeft = codeRecord.size;
    nesting = 0;
}

void hkpMoppVirtualMachine::stop() {
    if (stopped)
        return;
    stopped = true;
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream text(buffer, sizeof(buffer));
    text << "Unknown command - This mopp data has been corrupted (check for memory trashing), or an "
            "hkpMoppBvTreeShape has been pointed at invalid mopp data.\n";
    if (hkErrorMessage(hkError::MESSAGE_ERROR, UNKNOWN_COMMAND_ID, buffer, reportFile, reportLine))
        HK_BREAKPOINT();
}
