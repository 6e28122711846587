/*
 * Forwards a report to the installed handler, so code may report before one exists.
 */
#include "Common/Base/System/Error/hkError.h"

int hkErrorMessage(hkError::Message kind, int id, const char* text, const char* file, int line) {
    if (!hkError::isInstanceCreated())
        return 0;
    return hkError::getInstance().message(kind, id, text, file, line);
}
