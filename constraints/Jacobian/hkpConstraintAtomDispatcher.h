#pragma once
// Turns one constraint's atom list into its Jacobian records: a header, then per atom its rows (or a skip record
// standing in for switched-off rows), while two working constraint frames follow the frame atoms.
#include "Common/Base/Types/hkBaseTypes.h"

struct hkpConstraintAtom;
struct hkpSolverStepInput;

// The Error reported when an atom list holds an atom no constraint data puts there (or one whose rule this build
// does not have, or one the list's size cuts); the walk ends at it, so no more is built than the list's size figures
// counted.
inline constexpr int HK_SOLVER_UNKNOWN_ATOM_ERROR = 0x5C4E7B03;

// Writes the records of the atoms in [atoms, atoms + atomsSize) at the cursor and advances it. The input's results
// locations name the first atom's solver results; the dispatcher works on its own copy of the input. A bridge atom
// hands the building (header included) to its data; an ignore-constraint modifier makes the constraint yield
// nothing, not even its header or table entry; any other modifier heads the list and builds its child's records
// wrapped in its own.
void hkpBuildJacobianRecordsFromAtoms(const hkpConstraintAtom* atoms, int atomsSize, const hkpSolverStepInput& input,
                                      hkUint8*& cursor);
