#pragma once
// Softens another constraint: its rows are built with the solver's damping (the rows' virtual-mass factor) scaled
// by `strength`, so the wrapped constraint gives way under load instead of holding hard. Validity, runtime and
// size figures are the wrapped data's; its atom list is one bridge to this object's buildJacobian.
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpMalleableConstraintData : public hkpConstraintData {
public:
    // Takes one reference to the wrapped data, which must be given.
    explicit hkpMalleableConstraintData(hkpConstraintData* wrapped);
    // Keeps the loaded fields and points the bridge at this object again.
    explicit hkpMalleableConstraintData(hkFinishLoadedObjectFlag flag);
    // Releases the wrapped data.
    ~hkpMalleableConstraintData() override;
    hkpMalleableConstraintData(const hkpMalleableConstraintData&) = delete;
    hkpMalleableConstraintData& operator=(const hkpMalleableConstraintData&) = delete;

    hkpConstraintData* getWrappedConstraintData() const { return constraintData; }
    // 1 builds the wrapped rows unchanged; smaller values soften them.
    void setStrength(hkReal s) { strength = s; }
    hkReal getStrength() const { return strength; }

    bool isValid() const override;
    ConstraintType getType() const override;
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    // The runtime is the wrapped data's, so it places the results and sets the block up.
    hkpSolverResult* getSolverResults(void* runtime) const override;
    void initRuntime(hkpConstraintInstance* instance, void* runtime, int runtimeSize) const override;
    void buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const override;
    // A wrapped data that watches its results before each solve (a breakable) still gets its call.
    bool wantsSetupCallback() const override;
    void setupCallback(const hkpSolverStepInput& input) override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    hkpConstraintData* constraintData; // the wrapped data; one reference
    hkpBridgeAtoms atoms;
    hkReal strength;

private:
    hkpMalleableConstraintData(hkFinishLoadedObjectFlag flag, hkpConstraintData* loadedData, hkReal loadedStrength);
};

// The wrapped data's records, header included, as its own atom list (or contact atom) builds them: the step of both
// wrappers that hands the building on.
void hkpBuildWrappedConstraintRecords(const hkpConstraintData& wrapped, const hkpSolverStepInput& input,
                                      hkUint8*& cursor);
