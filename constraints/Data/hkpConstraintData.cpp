/*
 * Gives a constraint kind its inherited defaults and works out what a plain atom list costs the
 * solver. The defaults do nothing or report "none", so a kind overrides just what it needs. For
 * the costs, hkpGetConstraintInfoFromAtoms walks the list by bytes, asks atomAccountingFigures
 * about one atom at a time and adds the answers to the caller's info. The walk only reads the
 * atoms and keeps no state between calls.
 */
#include "constraints/Data/hkpConstraintData.h"

#include "Common/Base/System/Error/hkDebugBreak.h"
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Solver/hkpSolverResult.h"

#include <bit>
#include <cstring>

void hkpConstraintData::setMaximumLinearImpulse(hkReal) {}

hkReal hkpConstraintData::getMaximumLinearImpulse() const {
    // Given as bits to make the value exact: it is finite, 17 representable steps below the
    // largest float, so it still compares and multiplies as an ordinary number where an infinity
    // would not.
    return std::bit_cast<hkReal>(0x7F7FFFEEu);
}

void hkpConstraintData::setBodyToNotify(int) {}

hkUint8 hkpConstraintData::getNotifiedBodyIndex() const {
    return 255;
}

// The cast holds only while the results sit at offset 0 of the block; a kind with another layout
// has to override this. A null block comes back as null.
hkpSolverResult* hkpConstraintData::getSolverResults(void* runtime) const {
    return static_cast<hkpSolverResult*>(runtime);
}

void hkpConstraintData::initRuntime(hkpConstraintInstance*, void* runtime, int runtimeSize) const {
    // An instance without a runtime block is left alone. The size must not be negative, because
    // the cast to size_t would make it a huge count.
    if (runtime)
        std::memset(runtime, 0, static_cast<std::size_t>(runtimeSize));
}

void hkpConstraintData::buildJacobian(const hkpSolverStepInput&, hkUint8*&) const {}

bool hkpConstraintData::wantsSetupCallback() const {
    return false;
}

void hkpConstraintData::setupCallback(const hkpSolverStepInput&) {}

namespace {

struct AtomAccountingFigures {
    int sizeOfSchemas;
    int numSolverResults;
    int numSolverElemTemps;
};

// What one row-building atom adds; false for atoms that end the walk.
bool atomAccountingFigures(const hkpConstraintAtom* atom, AtomAccountingFigures& out) {
    // out is written only on the paths that return true, so a caller must not read it after false.
    switch (atom->type) {
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSFORMS:
    case hkpConstraintAtom::TYPE_SET_LOCAL_TRANSLATIONS:
    case hkpConstraintAtom::TYPE_SET_LOCAL_ROTATIONS:
        // These add no rows, yet they return true so that the walk goes on to the atoms behind
        // them.
        out = {0, 0, 0};
        return true;
    case hkpConstraintAtom::TYPE_BALL_SOCKET:
        // Three rows at the price of three TYPE_LIN atoms: 3 * 48 = 144 bytes.
        out = {144, 3, 3};
        return true;
    case hkpConstraintAtom::TYPE_STIFF_SPRING:
    case hkpConstraintAtom::TYPE_LIN:
        out = {48, 1, 1};
        return true;
    case hkpConstraintAtom::TYPE_LIN_SOFT:
    case hkpConstraintAtom::TYPE_LIN_LIMIT:
        out = {64, 1, 1};
        return true;
    case hkpConstraintAtom::TYPE_LIN_FRICTION:
        out = {64, 1, 2};
        return true;
    case hkpConstraintAtom::TYPE_LIN_MOTOR:
        out = {80, 1, 3};
        return true;
    case hkpConstraintAtom::TYPE_2D_ANG:
        out = {96, 2, 2};
        return true;
    case hkpConstraintAtom::TYPE_ANG: {
        // The cost follows the axis count stored in the atom: 2 axes give 96 bytes, 2 results and
        // 2 temporaries, the same as TYPE_2D_ANG.
        const int n = static_cast<const hkpAngConstraintAtom*>(atom)->numConstrainedAxes;
        out = {48 * n, n, n};
        return true;
    }
    case hkpConstraintAtom::TYPE_ANG_LIMIT:
    case hkpConstraintAtom::TYPE_TWIST_LIMIT:
    case hkpConstraintAtom::TYPE_CONE_LIMIT:
        out = {48, 1, 1};
        return true;
    case hkpConstraintAtom::TYPE_ANG_FRICTION: {
        const int n = static_cast<const hkpAngFrictionConstraintAtom*>(atom)->numFrictionAxes;
        // Friction takes two temporaries for each axis: 3 axes give 144 bytes, 3 results and 6
        // temporaries.
        out = {48 * n, n, 2 * n};
        return true;
    }
    case hkpConstraintAtom::TYPE_ANG_MOTOR:
        out = {64, 1, 3};
        return true;
    case hkpConstraintAtom::TYPE_RAGDOLL_MOTOR:
        // Equal to three TYPE_ANG_MOTOR atoms: 3 * 64 bytes, 3 * 1 results, 3 * 3 temporaries.
        out = {192, 3, 9};
        return true;
    case hkpConstraintAtom::TYPE_PULLEY:
        out = {64, 1, 1};
        return true;
    default:
        return false;
    }
}

} // namespace

void hkpGetConstraintInfoFromAtoms(const hkpConstraintAtom* atoms, int sizeOfAllAtoms, hkpConstraintInfo& infoOut) {
    infoOut = hkpConstraintInfo{};
    infoOut.atoms = atoms;
    infoOut.sizeOfAllAtoms = sizeOfAllAtoms;
    // Every plain list builds at least its header, an empty one included.
    infoOut.sizeOfSchemas = 16;
    // Returns before the first atom is read, so an empty list may come with a null pointer.
    if (sizeOfAllAtoms <= 0)
        return;
    if (atoms->type == hkpConstraintAtom::TYPE_CONTACT) {
        // Pairs of points share a 112-byte record; room for the header and the larger friction record is kept.
        const int n = static_cast<const hkpSimpleContactConstraintAtom*>(atoms)->numContactPoints;
        // With 3 points this is 112 + 48 + 128 = 288; the rotation row brings both sizes to 320,
        // with 6 results and 7 temporaries. With 1 point it is 48 + 128 = 176: the maximum still
        // reserves the extra 32 and is 208, while sizeOfSchemas stays 176.
        const int size = (n / 2) * 112 + (n % 2) * 48 + 128;
        const int withRotation = n >= 2 ? 1 : 0;
        infoOut.maxSizeOfSchema = size + 32;
        infoOut.sizeOfSchemas = size + 32 * withRotation;
        infoOut.numSolverResults = n + 2 + withRotation;
        infoOut.numSolverElemTemps = n + 3 + withRotation;
        return;
    }
    const auto* end = reinterpret_cast<const hkUint8*>(atoms) + sizeOfAllAtoms;
    const hkpConstraintAtom* atom = atoms;
    while (reinterpret_cast<const hkUint8*>(atom) < end) {
        // Costs nothing and is stepped over; it does not end the list.
        if (atom->type == hkpConstraintAtom::TYPE_INVALID) {
            atom = hkpGetNextAtom(atom);
            continue;
        }
        // Bridges and modifiers count their own records.
        if (atom->type == hkpConstraintAtom::TYPE_BRIDGE || atom->isModifierType())
            break;
        AtomAccountingFigures figures;
        // The order matters: atomAccountingFigures may read an axis count from inside the atom, so
        // whether the atom fits before the end is asked first.
        if (hkpAtomRunsPast(atom, end) || !hkpIsWalkableAtomType(atom->type) || !atomAccountingFigures(atom, figures)) {
            // No data kind puts such an atom into a plain list, nor cuts a list inside an atom; the builders stop at
            // the same place.
            HK_BREAKPOINT();
            break;
        }
        // A transforms atom followed by a ball-and-socket atom ends at 16 + 0 + 144 = 160 bytes, 3
        // results and 3 temporaries.
        infoOut.sizeOfSchemas += figures.sizeOfSchemas;
        infoOut.numSolverResults += figures.numSolverResults;
        infoOut.numSolverElemTemps += figures.numSolverElemTemps;
        atom = hkpGetNextAtom(atom);
    }
}
