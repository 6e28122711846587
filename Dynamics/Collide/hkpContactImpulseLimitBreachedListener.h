#pragma once
// Told of the solved contacts whose impulse went past its limit, as an array of breach records and their count.
struct hkpContactImpulseLimitBreachedListenerInfo;

class hkpContactImpulseLimitBreachedListener {
public:
    virtual ~hkpContactImpulseLimitBreachedListener() = default;
    virtual void contactImpulseLimitBreachedCallback(const hkpContactImpulseLimitBreachedListenerInfo* breachedContacts,
                                                     int numBreachedContacts) = 0;
};
