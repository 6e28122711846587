#pragma once
// The per-point block an output hands the contact manager with a time of impact. Its contents belong to the
// contact managers; the narrow phase only carries it.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpContactPointProperties {
    hkUint32 words[12];
};
static_assert(sizeof(hkpContactPointProperties) == 48);
