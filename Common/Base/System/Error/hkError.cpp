#include "Common/Base/System/Error/hkError.h"

#include "Common/Base/System/Error/hkDebugBreak.h"
#include "Common/Base/System/Error/hkErrStream.h"

namespace {
// The places these two entries report as their own.
constexpr int REFERENCE_COUNT_ERROR_LINE = 31;
constexpr int ERROR_TEXT_LINE = 38;
} // namespace

int hkErrorMessage(hkError::Message kind, int id, const char* text, const char* file, int line) {
    if (!hkError::isInstanceCreated())
        return 0;
    return hkError::getInstance().message(kind, id, text, file, line);
}

void hkReferenceCountError(const hkReferencedObject* object, const char* where) {
    char buffer[hkErrStream::REPORT_BUFFER_SIZE];
    hkErrStream text(buffer, sizeof(buffer));
    text << "Reference count error on object " << static_cast<const void*>(object) << " with ref count of "
         << static_cast<hkInt16>(object->getReferenceCount()) << " in " << where << ".\n"
         << " * Are you calling delete instead of removeReference?\n"
         << " * Have you called removeReference too many times?\n"
         << " * In a multithreaded environment, what is the hkReferencedObject lock mode you use (see "
            "setLockMode())?\n"
         << " * Is this a valid object?\n"
         << " * Do you have more than 32768 references? (unlikely)\n";
    if (hkErrorMessage(hkError::MESSAGE_ERROR, 0x2C66F2D8, buffer, __FILE__, REFERENCE_COUNT_ERROR_LINE))
        HK_BREAKPOINT();
}

void hkErrorText(const char* text) {
    if (hkErrorMessage(hkError::MESSAGE_ERROR, 0x2636FE25, text, __FILE__, ERROR_TEXT_LINE))
        HK_BREAKPOINT();
}
