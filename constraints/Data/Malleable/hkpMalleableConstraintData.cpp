/*
 * Wraps another constraint and softens it by scaling the damping factor its rows are built with.
 * Queries about validity, runtime, results and setup go to the wrapped constraint, so the runtime
 * has that constraint's layout. Only the type and the atoms are the wrapper's own: it shows a
 * single bridge atom in place of the wrapped ones. buildJacobian then builds the wrapped
 * constraint's records from a softened copy of the step input.
 */
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Data/Contact/hkpSimpleContactConstraintAtom.h"
#include "constraints/Jacobian/hkpConstraintAtomDispatcher.h"
#include "constraints/Jacobian/hkpContactJacobianRecords.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies a member's raw bytes out of an object whose constructor has not yet run, so that no
// member is read as a live object. The offset must belong to a member of type T.
template <class T> T malleableLoadedField(const void* object, std::size_t offset) {
    T value;
    std::memcpy(static_cast<void*>(&value), static_cast<const hkUint8*>(object) + offset, sizeof(T));
    return value;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
hkpConstraintData* malleableLoadedData(const void* object) {
    return malleableLoadedField<hkpConstraintData*>(object, offsetof(hkpMalleableConstraintData, constraintData));
}
hkReal malleableLoadedStrength(const void* object) {
    return malleableLoadedField<hkReal>(object, offsetof(hkpMalleableConstraintData, strength));
}
#pragma GCC diagnostic pop

} // namespace

void hkpBuildWrappedConstraintRecords(const hkpConstraintData& wrapped, const hkpSolverStepInput& input,
                                      hkUint8*& cursor) {
    hkpConstraintInfo info;
    wrapped.getConstraintInfo(info);
    // Without atoms there is nothing to build, and the cursor stays where it is.
    if (!info.atoms)
        return;
    // The first atom decides the route: a contact atom has its own builder, and anything else goes
    // through the general one with the size of the whole run.
    if (info.atoms->type == hkpConstraintAtom::TYPE_CONTACT) {
        // The contact builder updates the points' friction state in the atom, which the data owns.
        auto* atom = static_cast<hkpSimpleContactConstraintAtom*>(const_cast<hkpConstraintAtom*>(info.atoms));
        hkpBuildContactJacobianRecords(atom, input, true, cursor);
    } else {
        hkpBuildJacobianRecordsFromAtoms(info.atoms, info.sizeOfAllAtoms, input, cursor);
    }
}

// The wrapped constraint must not be null, as it is dereferenced at once. One reference is held
// until the destructor.
hkpMalleableConstraintData::hkpMalleableConstraintData(hkpConstraintData* wrapped)
    : constraintData(wrapped), strength(0.01f) {
    constraintData->addReference();
    atoms.bridgeAtom.init(this);
}

// Used on memory that already holds loaded values. The arguments of the delegated constructor are
// evaluated before any base or member is initialised, so pointer and strength are read first and
// then written back by the initialisers. No reference is added here.
hkpMalleableConstraintData::hkpMalleableConstraintData(hkFinishLoadedObjectFlag flag)
    : hkpMalleableConstraintData(flag, malleableLoadedData(this), malleableLoadedStrength(this)) {}

hkpMalleableConstraintData::hkpMalleableConstraintData(hkFinishLoadedObjectFlag flag, hkpConstraintData* loadedData,
                                                       hkReal loadedStrength)
    : hkpConstraintData(flag), constraintData(loadedData), strength(loadedStrength) {
    atoms.bridgeAtom.init(this);
}

hkpMalleableConstraintData::~hkpMalleableConstraintData() {
    // The pointer can be null only if it was loaded or assigned that way; the forwarding methods
    // need a wrapped constraint.
    if (constraintData)
        constraintData->removeReference();
}

bool hkpMalleableConstraintData::isValid() const {
    return constraintData->isValid();
}

hkpConstraintData::ConstraintType hkpMalleableConstraintData::getType() const {
    return CONSTRAINT_TYPE_MALLEABLE;
}

void hkpMalleableConstraintData::getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const {
    constraintData->getRuntimeInfo(wantRuntime, infoOut);
}

hkpSolverResult* hkpMalleableConstraintData::getSolverResults(void* runtime) const {
    return constraintData->getSolverResults(runtime);
}

void hkpMalleableConstraintData::initRuntime(hkpConstraintInstance* instance, void* runtime, int runtimeSize) const {
    constraintData->initRuntime(instance, runtime, runtimeSize);
}

bool hkpMalleableConstraintData::wantsSetupCallback() const {
    return constraintData->wantsSetupCallback();
}

void hkpMalleableConstraintData::setupCallback(const hkpSolverStepInput& input) {
    constraintData->setupCallback(input);
}

void hkpMalleableConstraintData::buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const {
    // The scaling is done on a copy because the caller's input is const and also serves other
    // constraints. With a damping factor of 0.5 and the default strength of 0.01, the wrapped rows
    // are built with 0.005; a strength of 1 leaves them unsoftened.
    hkpSolverStepInput softened = input;
    softened.dampingFactor *= strength;
    hkpBuildWrappedConstraintRecords(*constraintData, softened, cursor);
}

void hkpMalleableConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    // The wrapped constraint fills the info first, and only then are atoms and size replaced. In
    // the reverse order its own atoms would overwrite the bridge atom; whatever else it reports is
    // kept.
    constraintData->getConstraintInfo(infoOut);
    infoOut.atoms = &atoms.bridgeAtom;
    infoOut.sizeOfAllAtoms = int(sizeof(atoms));
}
