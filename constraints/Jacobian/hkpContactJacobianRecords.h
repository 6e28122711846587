#pragma once
// The records of one contact: a non-penetration row per contact point (pairs of points may be solved together) and
// one friction record for the whole contact in the tangent plane of its averaged normal.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpSolverStepInput;
struct hkpSimpleContactConstraintAtom;
struct hkpContactPointPropertiesEntry;

// Writes the contact's records at the cursor and advances it. With writeHeader the contact gets a header of its own
// whose results are the properties entries, and its table entry takes the friction state; without, the rows go
// under a header the caller wrote and no entry takes the friction state. Updates each used point's allowed
// penetration and, when its tangent degenerates or its radius is asked for, the friction state in the atom's info.
void hkpBuildContactJacobianRecords(hkpSimpleContactConstraintAtom* atom, const hkpSolverStepInput& input,
                                    bool writeHeader, hkUint8*& cursor);
// The same under the contact's header that the caller wrote at `header`, with records of its own between: that
// header's entry takes the friction state, none when it has no entry.
void hkpBuildContactJacobianRecordsUnderHeader(hkpSimpleContactConstraintAtom* atom, const hkpSolverStepInput& input,
                                               const hkUint8* header, hkUint8*& cursor);

// The allowed penetration rule of one point with signed distance `distance` (m): lets a small penetration stand
// and shrinks it by min(dt, 5 % of itself) per step. Stores the new allowed penetration into the entry and returns
// the distance the row corrects.
hkReal hkpUpdateContactAllowedPenetration(hkpContactPointPropertiesEntry& properties, hkReal distance,
                                          hkReal deltaTime);
