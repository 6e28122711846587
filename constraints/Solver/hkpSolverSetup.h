#pragma once
// An island's solve: its body velocity records and Jacobian record stream in one solver buffer taken from the
// thread's stack area (split in two, with one jump in the stream, when the area is short), the solver run over it,
// the results exported, the bodies integrated and their boxes recomputed. Also the buffer layout the solver jobs use.
#include "Common/Base/Math/SweptTransform/hkpStepInfo.h"
#include "Dynamics/World/hkpSolverInfo.h"

class hkpEntity;
class hkpSimulationIsland;
struct hkpSolverStepInput;
struct hkpConstraintInternal;

// Reported when an island's solver frames can be had neither from the stack area nor from the heap; the island is
// then not moved this step and the memory system is marked out of memory.
inline constexpr int HK_SOLVER_OUT_OF_STACK_MEMORY_ERROR = 0x5C4E7A33;

// Solves and integrates the island's bodies; the step input carries the step's figures (the per-constraint fields
// are filled here). Returns the smallest inactive-frame count of the bodies (0 for an island left unmoved for want
// of memory).
int hkpSolveConstrainedIsland(const hkpStepInfo& stepInfo, const hkpSolverInfo& solverInfo,
                              hkpSolverStepInput& stepInput, hkpSimulationIsland* island, hkpEntity* const* bodies,
                              int count);

// The areas of an island's buffer as the solver jobs lay it out.
struct hkpSolverBufferAreas {
    int recordsSize;   // bytes of the body records and the end slot
    int jacobiansSize; // bytes of the Jacobian area, with room for the jobs' per-task records
    int resultsSize;   // bytes of the temporaries
    int total() const { return recordsSize + jacobiansSize + resultsSize; }
};
hkpSolverBufferAreas hkpGetSolverBufferAreas(const hkpSimulationIsland* island);
// Writes record 0 and the end slot of the jobs' layout into a buffer of at least the areas' total.
void hkpWriteSolverBufferFrame(const hkpSimulationIsland* island, void* buffer);

// The constraint's set-up callbacks that its internal asks for: new contact points (contacts only), then its own.
void hkpRunConstraintSetupCallbacks(hkpSolverStepInput& input, const hkpConstraintInternal& internal);

// Fills the task header's solverBuffer, bodyRecords, jacobians, results and solverBufferSize for the island's buffer
// (buffer may be null: nothing is written into it) and returns the size.
template <class TaskHeader>
int hkpSetupSolverBufferLayout(const hkpSimulationIsland* island, void* buffer, TaskHeader& header) {
    const hkpSolverBufferAreas areas = hkpGetSolverBufferAreas(island);
    char* start = static_cast<char*>(buffer);
    header.solverBuffer = buffer;
    header.bodyRecords = buffer;
    header.jacobians = start ? start + areas.recordsSize : nullptr;
    header.results = start ? start + areas.recordsSize + areas.jacobiansSize : nullptr;
    header.solverBufferSize = areas.total();
    if (buffer)
        hkpWriteSolverBufferFrame(island, buffer);
    return areas.total();
}

inline int hkpGetIslandSolverBufferSize(const hkpSimulationIsland* island) {
    return hkpGetSolverBufferAreas(island).total();
}
