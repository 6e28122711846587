#pragma once
// The error handler of the physics engine: every report site hands its kind, a per-site id, the text and its
// source place to the one installed handler, which may switch single ids off and group reports in sections.
#include "Common/Base/Object/hkReferencedObject.h"
#include "Common/Base/Singleton/hkSingleton.h"

class hkError : public hkReferencedObject, public hkSingleton<hkError> {
public:
    enum Message { MESSAGE_REPORT = 0, MESSAGE_WARNING = 1, MESSAGE_ASSERT = 2, MESSAGE_ERROR = 3 };

    // Returns 1 when the report site must stop at a debug break, else 0. The id -1 stands for the innermost
    // open section's id.
    virtual int message(Message kind, int id, const char* text, const char* file, int line) = 0;
    virtual void setEnabled(int id, bool enabled) = 0;
    virtual bool isEnabled(int id) = 0;
    virtual void enableAll() = 0;
    // Sections nest; the name is not used.
    virtual void sectionBegin(int id, const char* name) = 0;
    virtual void sectionEnd() = 0;
};

// Reports to the installed handler and returns its answer; 0 when no handler is installed.
int hkErrorMessage(hkError::Message kind, int id, const char* text, const char* file, int line);

// The error module's own report entries: a reference count found broken on object in the function named where,
// and an Error with a given text.
void hkReferenceCountError(const hkReferencedObject* object, const char* where);
void hkErrorText(const char* text);
