#pragma once
// The error handler of the physics engine: every report site hands its kind, a per-site id, the text and its
// source place to the one installed handler.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkError : public hkReferencedObject, public hkSingleton<hkError> {
public:
    enum Message { MESSAGE_REPORT = 0, MESSAGE_WARNING = 1, MESSAGE_ASSERT = 2, MESSAGE_ERROR = 3 };

    // Returns 1 when the report site must stop at a debug break, else 0.
    virtual int message(Message kind, int id, const char* text, const char* file, int line) = 0;
};

// Reports to the installed handler and returns its answer; 0 when no handler is installed.
int hkErrorMessage(hkError::Message kind, int id, const char* text, const char* file, int line);
