/*
 * Routes a bridge atom's stored function pointer to its constraint data's buildJacobian.
 */
#include "constraints/Atom/hkpConstraintAtom.h"

#include "constraints/Data/hkpConstraintData.h"

namespace {

// A free function, because hkpBuildJacobianFunc cannot hold a member function pointer.
void atomBuildThroughBridge(const hkpConstraintData* data, const hkpSolverStepInput& input, hkUint8*& cursor) {
    data->buildJacobian(input, cursor);
}

} // namespace

void hkpBridgeConstraintAtom::init(hkpConstraintData* data) {
    constraintData = data;
    buildJacobianFunc = atomBuildThroughBridge;
}
