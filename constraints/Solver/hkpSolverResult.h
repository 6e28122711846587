#pragma once
// One solver row's result in a constraint's runtime block: the rows' results come first, in atom order.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpSolverResult {
    hkReal impulseApplied;     // accumulated impulse of the last solve (N s)
    hkReal internalSolverData; // kept per row for the next build (friction rows read it back)
};

static_assert(sizeof(hkpSolverResult) == 8);
