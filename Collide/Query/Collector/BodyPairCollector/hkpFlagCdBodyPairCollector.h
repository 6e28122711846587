#pragma once
// Answers whether any pair was reported: the first one sets the early-out flag, which also ends the query.
#include "Collide/Query/Collector/BodyPairCollector/hkpCdBodyPairCollector.h"

class hkpFlagCdBodyPairCollector : public hkpCdBodyPairCollector {
public:
    void addCdBodyPair(const hkpCdBody&, const hkpCdBody&) override { earlyOut = true; }
};
