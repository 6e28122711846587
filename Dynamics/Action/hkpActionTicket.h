#pragma once
// Tickets order the answers of every world's actions (getEntities) and the starts and ends of bodies' rests.
#include "Common/Base/Types/hkBaseTypes.h"

// The next ticket, unique and greater than every one handed out before, whichever thread asks.
hkUint64 hkpNextActionTicket();

// The end of the rest of a body that rests (fixed or keyframed) as it was built, or that never rested.
constexpr hkUint64 HK_REST_NOT_ENDED = 0;
// The end of the rest of a body that rests now.
constexpr hkUint64 HK_REST_OPEN = ~hkUint64(0);
