#pragma once
// The surface of an entity: how its contacts respond and the friction and restitution they mix.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpMaterial {
public:
    enum ResponseType : hkInt8 {
        RESPONSE_INVALID = 0,
        RESPONSE_SIMPLE_CONTACT = 1,
        RESPONSE_REPORTING = 2,
        RESPONSE_NONE = 3,
        RESPONSE_MAX_ID = 4,
    };

    // No member defaults: a loaded entity keeps the material it stored; the entity sets new ones.
    hkInt8 responseType;
    hkReal friction;    // dimensionless, >= 0
    hkReal restitution; // dimensionless, [0, 1]
};
