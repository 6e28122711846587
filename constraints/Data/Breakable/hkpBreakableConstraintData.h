#pragma once
// Watches another constraint and switches it off when the impulses the solver applied to it in a step exceed a
// limit: the wrapped rows are then no longer built, the listeners hear of the break, the bodies' velocities may be
// put partly back to what they were before the step, and the instance may leave its world. The broken state lives
// in the instance's runtime, behind the wrapped data's runtime, so it belongs to the instance in its world; a
// broken constraint stays broken until setBroken(instance, false).
#include "constraints/Atom/hkpConstraintAtom.h"
#include "constraints/Data/hkpConstraintData.h"

class hkpConstraintInstance;

class hkpBreakableConstraintData : public hkpConstraintData {
public:
    // The block behind the wrapped runtime: the broken flag (0 intact, 1 broken), then the velocities the
    // bodies had when the wrapped rows were last built, from their solver records: A's and B's linear, then A's and
    // B's angular (x, y, z each).
    static constexpr int RUNTIME_BLOCK_SIZE = 52;
    static constexpr int RUNTIME_SAVED_VELOCITIES_OFFSET = 4;

    // Takes one reference to the wrapped data, which must be given, and keeps the size of its runtime.
    explicit hkpBreakableConstraintData(hkpConstraintData* wrapped);
    // Keeps the loaded fields and points the bridge at this object again.
    explicit hkpBreakableConstraintData(hkFinishLoadedObjectFlag flag);
    // Releases the wrapped data.
    ~hkpBreakableConstraintData() override;
    hkpBreakableConstraintData(const hkpBreakableConstraintData&) = delete;
    hkpBreakableConstraintData& operator=(const hkpBreakableConstraintData&) = delete;

    hkpConstraintData* getWrappedConstraintData() const { return constraintData; }
    // Breaks (impulse: the magnitude that did it, N s) or repairs the instance's constraint and tells the instance's
    // and then the world's listeners. Nothing happens when the state is already the one asked for, or when the
    // instance is in no world: outside a world it has no runtime, so no state to change.
    void setBroken(hkpConstraintInstance* instance, bool broken, hkReal impulse = 0.0f);

    bool isValid() const override;
    ConstraintType getType() const override;
    // A runtime whatever wantRuntime says, since the state lives there.
    void getRuntimeInfo(bool wantRuntime, hkpConstraintRuntimeInfo& infoOut) const override;
    void buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const override;
    // The wrapped runtime comes first, so the wrapped data places the results.
    hkpSolverResult* getSolverResults(void* runtime) const override;
    bool wantsSetupCallback() const override;
    // Before each solve: a wrapped data that wants the call gets it first (it reads the same results); then breaks
    // on the last solve's impulses and clears them.
    void setupCallback(const hkpSolverStepInput& input) override;
    void getConstraintInfo(hkpConstraintInfo& infoOut) const override;

    hkpBridgeAtoms atoms;
    hkpConstraintData* constraintData; // the wrapped data; one reference
    hkUint16 childRuntimeSize;         // bytes of the wrapped data's runtime when it wants one
    hkUint16 childNumSolverResults;
    hkReal solverResultLimit; // the largest impulse the wrapped rows may apply in a step (N s)
    hkBool removeWhenBroken;  // the instance leaves its world at the first build after the break
    hkBool revertBackVelocityOnBreak;

private:
    struct Loaded;
    // The fields of a loaded image, read before any member is constructed over them.
    static Loaded readLoaded(const void* object);
    hkpBreakableConstraintData(hkFinishLoadedObjectFlag flag, const Loaded& loaded);
};
