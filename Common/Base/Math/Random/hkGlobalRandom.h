#pragma once

#include "Common/Base/Types/hkBaseTypes.h"

// The next value of the process-wide random sequence, in [0, 1]; the seed starts at 537. Threads share
// the seed without a lock: concurrent callers may see repeated values and lose reproducibility.
hkReal hkGlobalRandomReal();
