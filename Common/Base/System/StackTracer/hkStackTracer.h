#pragma once
// Prints symbolic call stacks: each address with its module, line and function, found through the dynamic
// linker's symbol tables.
#include "Common/Base/Object/hkReferencedObject.h"

class hkStackTracer : public hkReferencedObject {
public:
    using PrintFunction = void (*)(const char* text, void* printObject);

    hkStackTracer();
    ~hkStackTracer() override;

    // Captures no addresses: report sites print no trace.
    int getStackTrace(hkUlong* addresses, int maxAddresses);
    // One line per address, "<file>(<line>):'<function>'", stopping after the game's entry function, then a line
    // of dashes. An address without a symbol prints "(unknown)" after a one-time banner.
    void dumpStackTrace(const hkUlong* addresses, int numAddresses, PrintFunction print, void* printObject);

    static int getNumLiveTracers() { return s_numLiveTracers; }

private:
    static inline int s_numLiveTracers = 0;
    static inline bool s_missingSymbolBannerPrinted = false;
};
