#pragma once
// Told of the solved contacts whose impulse went past its limit, as an array of breach records and their count.
#include "constraints/Solver/hkpSolverExport.h"

// The listeners read the breach entries as the solver export and the contact responses write them.
struct hkpContactImpulseLimitBreachedListenerInfo : hkpImpulseLimitBreachedElem {};
static_assert(sizeof(hkpContactImpulseLimitBreachedListenerInfo) == sizeof(hkpImpulseLimitBreachedElem));

class hkpContactImpulseLimitBreachedListener {
public:
    virtual ~hkpContactImpulseLimitBreachedListener() = default;
    virtual void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo* breachedContacts,
                                                     int numBreachedContacts) = 0;
};
