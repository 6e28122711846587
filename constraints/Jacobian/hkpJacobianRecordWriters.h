#pragma once
// The writers of a constraint's non-row records. The cursor is the stream's write position; each writer advances it
// by what it writes.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpSolverStepInput;
struct hkpSolverResult;

// The Error reported when the constraint table cannot grow for a header's entry.
inline constexpr int HK_SOLVER_CONSTRAINT_TABLE_FULL_ERROR = 0x5C4E7A24;

// A header for the constraint of the build input: its body indices, a new entry of the input's constraint table with
// the instance and the results location (null: the export skips the constraint), and the stride between results.
// When the table cannot grow the header names no entry (NO_ENTRY) and no results location, so the constraint is
// still solved but its results stay as they were; that is reported. Returns the entry's index, -1 for none.
int hkpWriteHeaderRecord(const hkpSolverStepInput& input, hkUint8*& cursor, hkpSolverResult* results,
                         int resultStride);
// Takes back the header just written (the cursor stands right after it) together with its table entry.
void hkpDropHeaderRecord(const hkpSolverStepInput& input, hkUint8*& cursor);
// Stands in for `count` switched-off rows, so the results of the rows after them stay in their places.
void hkpWriteSkipRecord(hkUint8*& cursor, int count);
