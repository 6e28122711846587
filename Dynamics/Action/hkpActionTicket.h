#pragma once
// Tickets order the answers of every world's actions (getEntities) and the starts and ends of bodies' rests.
#include "Common/Base/Types/hkBaseTypes.h"

// The next ticket, unique and greater than every one handed out before, whichever thread asks.
hkUint64 hkpNextActionTicket();

// The end of a rest that has not ended yet.
constexpr hkUint64 HK_REST_OPEN = ~hkUint64(0);
