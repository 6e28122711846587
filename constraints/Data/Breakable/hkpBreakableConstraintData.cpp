/*
 * Wraps another constraint and breaks it when the combined impulse of its solver results exceeds a
 * limit. The runtime holds the wrapped constraint's own data first, then a block with a broken
 * flag and saved velocities. While the flag is clear, buildJacobian saves the velocities and emits
 * the wrapped records, and setupCallback later checks the impulses gathered in the results.
 * Crossing the limit goes through setBroken, which flips the flag and tells the listeners; from
 * then on buildJacobian writes a header only.
 */
#include "constraints/Data/Breakable/hkpBreakableConstraintData.h"

#include "Collide/Filter/Constraint/hkpConstraintListener.h"
#include "Collide/Reflection/hkpPhysicsClasses.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldCallbackUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Data/Malleable/hkpMalleableConstraintData.h"
#include "constraints/Data/hkpConstraintDataLoadedField.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"
#include "constraints/Solver/hkpSolverResult.h"
#include "constraints/Solver/hkpVelocityAccumulator.h"

#include <cmath>
#include <cstddef>
#include <cstring>

// Plain copies of the fields found in a loaded object, held while the constructor initialises the
// members over the same memory.
struct hkpBreakableConstraintData::Loaded {
    hkpConstraintData* constraintData;
    hkUint16 childRuntimeSize;
    hkUint16 childNumSolverResults;
    hkReal solverResultLimit;
    // Read as bytes: an image's byte need not be a valid bool.
    hkUint8 removeWhenBroken;
    hkUint8 revertBackVelocityOnBreak;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#define HK_BREAKABLE_LOADED(object, member) HK_CONSTRAINT_DATA_LOADED(hkpBreakableConstraintData, object, member)

hkpBreakableConstraintData::Loaded hkpBreakableConstraintData::readLoaded(const void* object) {
    return {HK_BREAKABLE_LOADED(object, constraintData),        HK_BREAKABLE_LOADED(object, childRuntimeSize),
            HK_BREAKABLE_LOADED(object, childNumSolverResults), HK_BREAKABLE_LOADED(object, solverResultLimit),
            HK_BREAKABLE_LOADED(object, removeWhenBroken),      HK_BREAKABLE_LOADED(object, revertBackVelocityOnBreak)};
}
#undef HK_BREAKABLE_LOADED
#pragma GCC diagnostic pop

namespace {

// The wrapped runtime may end on any 4-byte boundary, so the block is read and written by bytes.
hkUint8* breakableBlock(void* runtime, int childRuntimeSize) {
    // For a wrapped runtime of 24 bytes the block starts at byte 24, and its first byte is the
    // broken flag, nonzero when broken.
    return static_cast<hkUint8*>(runtime) + childRuntimeSize;
}

// The order of the saved velocities: A's and B's linear, then A's and B's angular.
hkVector4* breakableVelocity(const hkpSolverStepInput& input, int i) {
    hkpVelocityAccumulator* body = (i & 1) ? input.accumulatorB : input.accumulatorA;
    return i < 2 ? &body->linearVelocity : &body->angularVelocity;
}

void breakableSaveVelocities(const hkpSolverStepInput& input, hkUint8* block) {
    hkUint8* out = block + hkpBreakableConstraintData::RUNTIME_SAVED_VELOCITIES_OFFSET;
    for (int i = 0; i < 4; ++i) {
        const hkVector4& v = *breakableVelocity(input, i);
        // Only x, y and z are kept, so each velocity takes 12 bytes and the four take 48.
        const hkReal xyz[3] = {v(0), v(1), v(2)};
        std::memcpy(out + 12 * i, xyz, sizeof(xyz));
    }
}

// Every velocity becomes f current + (1 - f) saved; its w is only scaled.
void breakableRevertVelocities(const hkpSolverStepInput& input, const hkUint8* block, hkReal f) {
    const hkUint8* saved = block + hkpBreakableConstraintData::RUNTIME_SAVED_VELOCITIES_OFFSET;
    for (int i = 0; i < 4; ++i) {
        hkReal xyz[3];
        std::memcpy(xyz, saved + 12 * i, sizeof(xyz));
        hkVector4& v = *breakableVelocity(input, i);
        for (int k = 0; k < 3; ++k)
            v(k) = f * v(k) + (1.0f - f) * xyz[k];
        v(3) = f * v(3);
    }
}

} // namespace

hkpBreakableConstraintData::hkpBreakableConstraintData(hkpConstraintData* wrapped)
    : constraintData(wrapped), solverResultLimit(10.0f), removeWhenBroken(false), revertBackVelocityOnBreak(false) {
    // This reference is held for the wrapper's lifetime and given back in the destructor.
    constraintData->addReference();
    hkpConstraintRuntimeInfo info;
    // Asking with true makes the wrapped constraint keep its results, without which there would be
    // nothing to compare with the limit. An unbounded ball-and-socket joint reports 24 bytes and 3
    // results here, but would report none for false. The sizes are taken once, and every later
    // offset into the runtime depends on them.
    constraintData->getRuntimeInfo(true, info);
    childRuntimeSize = static_cast<hkUint16>(info.sizeOfRuntime);
    childNumSolverResults = static_cast<hkUint16>(info.numSolverResults);
    atoms.bridgeAtom.init(this);
}

// The argument is evaluated before the delegated constructor starts, so the loaded values are read
// before any member initialiser can overwrite them.
hkpBreakableConstraintData::hkpBreakableConstraintData(hkFinishLoadedObjectFlag flag)
    : hkpBreakableConstraintData(flag, readLoaded(this)) {}

hkpBreakableConstraintData::hkpBreakableConstraintData(hkFinishLoadedObjectFlag flag, const Loaded& loaded)
    : hkpConstraintData(flag), constraintData(loaded.constraintData), childRuntimeSize(loaded.childRuntimeSize),
      childNumSolverResults(loaded.childNumSolverResults), solverResultLimit(loaded.solverResultLimit),
      removeWhenBroken(loaded.removeWhenBroken != 0), revertBackVelocityOnBreak(loaded.revertBackVelocityOnBreak != 0) {
    atoms.bridgeAtom.init(this);
}

hkpBreakableConstraintData::~hkpBreakableConstraintData() {
    if (constraintData)
        constraintData->removeReference();
}

// Switches between broken and whole, telling listeners only on a real change. The impulse is used
// only when breaking; a repair ignores it.
void hkpBreakableConstraintData::setBroken(hkpConstraintInstance* instance, bool broken, hkReal impulse) {
    hkpConstraintInternal* internal = instance->getInternal();
    // The flag lives in the runtime, so without one there is no state to change and the call does
    // nothing.
    if (!internal || !internal->runtime)
        return;
    hkUint8* flag = breakableBlock(internal->runtime, childRuntimeSize);
    // Repeating the current state returns here, so listeners never get a second event for the same
    // break or repair.
    if ((*flag != 0) == broken)
        return;
    *flag = broken ? 1 : 0;
    // A broken constraint has no impulses to watch until it is repaired.
    if (broken)
        internal->callbackRequest &= hkUint8(~hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK);
    else
        internal->callbackRequest |= hkUint8(hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK);

    // Outside an island the world stays null, and only the instance's own listeners hear of the
    // change.
    hkpSimulationIsland* island = instance->getSimulationIsland();
    hkpWorld* world = island ? island->world : nullptr;
    hkpConstraintBrokenEvent event{world, instance};
    event.breakerClass = &hkpBreakableConstraintDataClass;
    event.flags = 0;
    if (broken) {
        event.actualImpulse = impulse;
        event.impulseLimit = solverResultLimit;
        if (instance->listeners.getSize() > 0)
            hkpFireInstanceConstraintBroken(event);
        if (world)
            hkpFireConstraintBroken(world, event);
    } else {
        hkpFireInstanceConstraintRepaired(event);
        if (world)
            hkpFireConstraintRepaired(world, event);
    }
}

bool hkpBreakableConstraintData::isValid() const {
    return constraintData->isValid();
}

hkpConstraintData::ConstraintType hkpBreakableConstraintData::getType() const {
    return CONSTRAINT_TYPE_BREAKABLE;
}

void hkpBreakableConstraintData::getRuntimeInfo(bool, hkpConstraintRuntimeInfo& infoOut) const {
    // The block is needed whatever the caller wants, so the wantRuntime argument is ignored. The
    // result count stays that of the wrapped constraint, whose results keep their place at the
    // start of the runtime.
    infoOut.sizeOfRuntime = childRuntimeSize + RUNTIME_BLOCK_SIZE;
    infoOut.numSolverResults = childNumSolverResults;
}

void hkpBreakableConstraintData::buildJacobian(const hkpSolverStepInput& input, hkUint8*& cursor) const {
    hkUint8* block = breakableBlock(input.constraintRuntime, childRuntimeSize);
    if (*block) {
        // None of the wrapped constraint's records follow this header, so a broken constraint no
        // longer acts on the bodies.
        hkpWriteHeaderRecord(input, cursor, nullptr, int(sizeof(hkpSolverResult)));
        // Without removal the broken instance stays where it is, and setBroken can still repair
        // it.
        if (removeWhenBroken) {
            // The world is stepping, so the removal waits in its queue until the step ends.
            if (hkpWorld* world = input.constraintInstance->getEntityA()->getWorld())
                world->removeConstraint(input.constraintInstance);
        }
        return;
    }
    // Saving happens only while the constraint is whole, so after a break the block still holds
    // the velocities from the last build before it.
    breakableSaveVelocities(input, block);
    hkpBuildWrappedConstraintRecords(*constraintData, input, cursor);
}

bool hkpBreakableConstraintData::wantsSetupCallback() const {
    // The limit is checked in setupCallback, so the callback is wanted even if the wrapped
    // constraint has no use for one.
    return true;
}

hkpSolverResult* hkpBreakableConstraintData::getSolverResults(void* runtime) const {
    return constraintData->getSolverResults(runtime);
}

void hkpBreakableConstraintData::setupCallback(const hkpSolverStepInput& input) {
    // The wrapped constraint goes first, while its results still hold their impulses; they are
    // zeroed at the end of this method.
    if (constraintData->wantsSetupCallback())
        constraintData->setupCallback(input);
    hkpSolverResult* results = input.constraintRuntime;
    const hkUint8* block = breakableBlock(results, childRuntimeSize);
    if (!*block) {
        // The limit applies to the length of all impulses taken together, compared as squares to
        // avoid a root in the usual case. With a limit of 10, impulses of 6 and 8 sum to exactly
        // 100 and hold, while 12 and 16 sum to 400 and break.
        hkReal sum = 0.0f;
        for (int i = 0; i < childNumSolverResults; ++i)
            sum += results[i].impulseApplied * results[i].impulseApplied;
        if (sum > solverResultLimit * solverResultLimit) {
            // For that sum of 400 the impulse is 20 and the blend factor 10 / 20 = 0.5, so a
            // velocity saved as 0 and now at 4 becomes 2. Listeners are told before this blend,
            // inside setBroken.
            const hkReal impulse = std::sqrt(sum);
            setBroken(input.constraintInstance, true, impulse);
            if (revertBackVelocityOnBreak)
                breakableRevertVelocities(input, block, solverResultLimit / impulse);
        }
    }
    // Each step watches its own impulses only.
    for (int i = 0; i < childNumSolverResults; ++i)
        results[i].impulseApplied = 0.0f;
}

void hkpBreakableConstraintData::getConstraintInfo(hkpConstraintInfo& infoOut) const {
    // The wrapped constraint fills in everything first; the atom pointer and size are then
    // replaced, so that the solver meets the bridge atom instead of the wrapped atoms. Reversing
    // the order would let the wrapped call overwrite them.
    constraintData->getConstraintInfo(infoOut);
    infoOut.atoms = &atoms.bridgeAtom;
    infoOut.sizeOfAllAtoms = int(sizeof(atoms));
}
