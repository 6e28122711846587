#pragma once
// A read/write access marker that objects embed so that debug checks can catch unsynchronised access.
#include "Common/Base/Types/hkBaseTypes.h"

class hkMultiThreadCheck {
public:
    enum ReadMode { THIS_OBJECT_ONLY = 0, RECURSIVE = 1 };

    // Special values of threadId; any other value is the id of the thread that holds the write mark.
    static constexpr hkUint32 UNMARKED = 0xFFFFFFF1u;
    static constexpr hkUint32 MARKED_RO = 0xFFFFFFE1u;
    static constexpr hkUint32 MARKED_RO_SELF_ONLY = 0xFFFFFFC1u;
    static constexpr hkUint32 CHECKS_DISABLED = 0xFFFFFFD1u;

    hkMultiThreadCheck() = default;

    void disableChecks() { threadId = CHECKS_DISABLED; }
    void enableChecks();
    bool isCheckingEnabled() const { return threadId != CHECKS_DISABLED; }

    void markForRead(ReadMode mode);
    void markForWrite();
    bool isMarkedForWriteByThisThread() const;
    void unmarkForRead();
    void unmarkForWrite();

    // The section that guards every mark; created and destroyed explicitly, marks go unguarded without it.
    static void staticInit();
    static void staticQuit();

    hkUint32 threadId = UNMARKED;
    // Nesting depth of marks.
    hkInt16 markCount = 0;
    // One bit per nesting level, newest in bit 0: 1 write, 0 read.
    hkUint16 markBitStack = 0;
};
static_assert(sizeof(hkMultiThreadCheck) == 8);
