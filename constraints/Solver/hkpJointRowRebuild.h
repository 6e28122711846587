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
#include "constraints/Solver/hkpJointRigidRows.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

struct hkpConstraintAtom;
class hkpConstraintInstance;

// A joint as its records were first built: what building them again takes. The single-threaded set-up and the
// Jacobian tasks of a multithreaded step fill it from their own lists, so the solve reads no entity or constraint
// record that another job may be changing meanwhile.
struct hkpJointRowRebuildJoint {
    const hkpConstraintAtom* atoms;
    hkpConstraintInstance* instance;
    void* runtime;                 // may be null
    const hkTransform* transformA; // the bodies' motion transforms, still at the frame's start
    const hkTransform* transformB;
    hkUint8* records;     // the joint's first record (its header) in the stream being solved
    hkUint32 bodyRecordA; // body record indices; 0 is the fixed record
    hkUint32 bodyRecordB;
    hkUint16 atomsSize;     // (bytes)
    hkUint16 sizeOfSchemas; // (bytes) the most its records take
    hkUint16 runtimeSize;   // (bytes) a multiple of 16
};

class hkpJointRowRebuild {
public:
    // input: the build input the island's records were written with (its per-step figures are reused).
    explicit hkpJointRowRebuild(const hkpSolverStepInput& input) : m_input(input) {}

    void add(const hkpJointRowRebuildJoint& joint);
    bool isEmpty() const { return m_joints.getSize() == 0; }
    // Keeps the body records as the solve begins (before gravity): their centres and frames are the start positions.
    void keepStartRecords(const hkpVelocityAccumulator* records, int numRecords);
    // As keepStartRecords, but reads the caller's records, which must stay unchanged until the last rebuild: the
    // batch tasks of a multithreaded step share their island's one copy instead of each copying it.
    void shareStartRecords(const hkpVelocityAccumulator* records, int numRecords);
    // Rewrites the joints' rigid rows at the positions the summed step velocities of `records` predict.
    void rebuild(const hkpVelocityAccumulator* records);

    // The solver's per-step hook: context is a hkpJointRowRebuild.
    static void beforeStep(void* context, const hkpVelocityAccumulator* records);

private:
    // Per joint: its planned atoms, or WALK_EACH_STEP / IN_FULL. Room for the lists of the common joints (a hinge plans
    // three atoms, a prismatic four); a longer list is walked each step.
    static constexpr int PLAN_ROOM = 4;
    struct Plan {
        hkpJointRigidRowsStep steps[PLAN_ROOM];
        int numSteps;
    };
    static constexpr int WALK_EACH_STEP = -1; // hkpSortJointRigidRows could not plan it: the list is walked each step
    static constexpr int IN_FULL = -2;        // rebuilt through the dispatcher
    // A body where the steps so far put it: its record (moved centre) and its transform.
    struct PredictedBody {
        hkpVelocityAccumulator record;
        hkTransform transform;
        hkVector4 localCenter; // the start centre of mass in the start transform's space (m)
        int step;              // the rebuild it was last predicted for; 0: none yet
    };

    // Sorts out, once the joints' records are written, which joints have rigid rows and how they are rebuilt.
    bool prepare();
    // Rebuilds one joint through the dispatcher (bridges, modifiers) and keeps the rigid rows of what it wrote.
    void rebuildInFull(const hkpJointRowRebuildJoint& joint, PredictedBody& bodyA, PredictedBody& bodyB,
                       const hkpVelocityAccumulator* records);

    hkpSolverStepInput m_input;
    hkArray<hkpJointRowRebuildJoint> m_joints;
    hkArray<Plan> m_plans;
    hkArray<hkpVelocityAccumulator> m_start;
    hkArray<PredictedBody> m_bodies;
    hkArray<hkVector4> m_scratch; // the full rebuild's records
    hkArray<hkVector4> m_runtime; // the full rebuild's copy of the joint's runtime
    int m_step = 0;
    bool m_prepared = false;
    const hkpVelocityAccumulator* m_startRecords = nullptr; // m_start's or the caller's
    int m_numStartRecords = 0;
};
