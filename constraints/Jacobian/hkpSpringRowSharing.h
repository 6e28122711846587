#pragma once
// How much a spring-damper row's damper has to share its bodies with the other spring-damper rows on them. The
// walks solve the rows one after another; a damper that takes out its whole relative velocity hands the motion on to
// its neighbours, and a few walks over a chain of strong dampers then pass it along instead of taking it out, which
// puts energy in. Solved against the row's inverse mass with each body's part counted once per spring-damper row on
// that body, a walk of every damper at once could take out no more than the bodies have, so each walk only takes
// energy out; the converged step is the same.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpSolverStepInput;

// The row's inverse mass `invMass` with each body's part of it (`shareA`, `shareB`: that body's J M^-1 J^T) counted
// once more for every other enabled spring-damper row on that body; `invMass` itself where there is none.
hkReal hkpSpringRowSharedInvMass(hkReal invMass, hkReal shareA, hkReal shareB, const hkpSolverStepInput& input);
