#pragma once
// Joint rows that follow their bodies through a frame's solver steps. Rows built once at the frame's start positions
// keep their levers and axes there while the steps turn the bodies, so the joint pulls along stale directions and a
// swinging or spinning body gains or loses energy every frame. Before each later step the joint's rigid rows are
// rebuilt at the positions the steps so far predict; their accumulated impulses stay, and so do every other row
// (motors, limits, friction, soft rows) and the contacts, which keep their single build. A box body's rows are rebuilt
// in its turned frame: its record's angular velocity is read as the body-frame one throughout, and the frame-end
// integration takes it to world with the end rotation.
#include "Common/Base/Container/Array/hkArray.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

struct hkpConstraintInternal;

class hkpJointRowRebuild {
public:
    // input: the build input the island's records were written with (its per-step figures are reused).
    explicit hkpJointRowRebuild(const hkpSolverStepInput& input) : m_input(input) {}

    // A joint whose records start with the header at `records`.
    void add(const hkpConstraintInternal& internal, hkUint8* records);
    bool isEmpty() const { return m_joints.getSize() == 0; }
    // Keeps the body records as the solve begins (before gravity): their centres and frames are the start positions.
    void keepStartRecords(const hkpVelocityAccumulator* records, int numRecords);
    // Rewrites the joints' rigid rows at the positions the summed step velocities of `records` predict.
    void rebuild(const hkpVelocityAccumulator* records);

    // The solver's per-step hook: context is a hkpJointRowRebuild.
    static void beforeStep(void* context, const hkpVelocityAccumulator* records);

private:
    struct Joint {
        const hkpConstraintInternal* internal;
        hkUint8* records;
    };
    hkpSolverStepInput m_input;
    hkArray<Joint> m_joints;
    hkArray<hkpVelocityAccumulator> m_start;
};
