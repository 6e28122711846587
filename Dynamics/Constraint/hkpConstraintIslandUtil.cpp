/*
 * Files constraints with the entities and island they act on, and takes them out again. The master
 * entity owns a sorted array of constraint records and one byte buffer holding their runtime
 * blocks in the same order; the slave entity only lists the instance. Adding works out the
 * figures, checks the limits, reserves memory and settles the islands before it touches any
 * bookkeeping, so the steps that can refuse come first. Both arrays may move or shift, so each
 * instance's pointer to its record, and each record's pointer to its block, is corrected whenever
 * that happens.
 */
#include "Dynamics/Constraint/hkpConstraintIslandUtil.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/Constraint/hkpConstraintInternal.h"
#include "Dynamics/Entity/hkpEntity.h"
#include "Dynamics/World/Util/hkpWorldOperationUtil.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"
#include "constraints/Data/hkpConstraintData.h"
#include "constraints/Instance/hkpConstraintInstance.h"
#include "constraints/Instance/hkpResponseModifier.h"

#include <algorithm>
#include <cstring>

namespace {

bool constraintIslandIsFixed(const hkpEntity* entity) {
    return entity->getMotion()->type == hkpMotion::MOTION_FIXED;
}

// Records sort by priority, then instance uid, then the uid of the record's other entity.
bool constraintIslandSortsBefore(const hkpConstraintInternal& a, const hkpConstraintInternal& b) {
    // A lower priority value sorts first. For equal priorities 2 and uids 7 and 9, the record with
    // uid 7 comes first; the other entity's uid decides only when both are equal.
    if (a.priority != b.priority)
        return a.priority < b.priority;
    if (a.constraint->uid != b.constraint->uid)
        return a.constraint->uid < b.constraint->uid;
    return a.entities[1 - a.whoIsMaster]->uid < b.entities[1 - b.whoIsMaster]->uid;
}

// Instances point straight into the array, so any record that changes address must be written back
// to its instance. Records before the given index are taken to be unmoved.
void constraintIslandRepoint(hkSmallArray<hkpConstraintInternal>& records, int from) {
    for (int i = from; i < records.getSize(); ++i)
        records[i].constraint->internal = &records[i];
}

// The record's counters and sizes are 16 bits wide and an entity's master records sit in a small array: a
// constraint that would overflow one of them is refused before anything changes, since a wrapped counter or index
// would corrupt the records of every constraint of the entity.
const char* constraintIslandLimitBreached(const hkpEntity* master, const hkpEntity* slave,
                                          const hkpConstraintInfo& info, int atomsSize, int runtimeSize) {
    if (master->getConstraintMasters().getSize() >= HK_MAX_MASTER_CONSTRAINTS)
        return "the master entity holds the most constraint records it can";
    // The new entry's index equals the current size, so a list of 65535 entries still accepts one,
    // at index 65535, while a list of 65536 is refused.
    if (slave->getConstraintSlaves().getSize() > 0xFFFF)
        return "the slave entity's constraint list has no 16-bit index left";
    if (runtimeSize > 0xFFFF)
        return "its runtime block is larger than 65535 bytes";
    if (atomsSize > 0xFFFF || info.sizeOfSchemas > 0xFFFF || info.numSolverResults > 0xFFFF ||
        info.numSolverElemTemps > 0xFFFF)
        return "its atoms or solver figures do not fit the record's 16-bit counters";
    return nullptr;
}

// The figures the island bookkeeping takes from a constraint: its atoms (or its modifier chain), their solver
// figures and callback requests, and its runtime block.
struct ConstraintIslandFigures {
    hkpConstraintInfo info;
    const hkpConstraintAtom* atoms;
    int atomsSize;
    int callbackRequest;
    hkUint8 isNormalType;
    int runtimeSize;
};

// Reads the constraint without changing it, so the refusal query and the actual add work from the
// same figures. Atoms of types other than bridge and pulley start with no callback request and
// count as normal.
ConstraintIslandFigures constraintIslandFiguresOf(hkpConstraintInstance* constraint) {
    ConstraintIslandFigures figures = {};
    hkpConstraintInfo& info = figures.info;
    constraint->data->getConstraintInfo(info);
    figures.atoms = info.atoms;
    figures.atomsSize = info.sizeOfAllAtoms;
    figures.isNormalType = 1;
    const hkpConstraintAtom* atoms = info.atoms;
    if (atoms && atoms->type == hkpConstraintAtom::TYPE_BRIDGE) {
        figures.callbackRequest = hkpConstraintAtom::CALLBACK_REQUEST_SETUP_PPU_ONLY;
        if (constraint->data->wantsSetupCallback())
            figures.callbackRequest |= hkpConstraintAtom::CALLBACK_REQUEST_SETUP_CALLBACK;
        figures.isNormalType = constraint->getType() == hkpConstraintInstance::TYPE_NORMAL ? 1 : 0;
    } else if (atoms && atoms->type == hkpConstraintAtom::TYPE_PULLEY) {
        figures.callbackRequest = hkpConstraintAtom::CALLBACK_REQUEST_SETUP_PPU_ONLY;
    }
    // A modifier chain stands in for the constraint's own atoms: the record then points at the
    // head of the chain and takes its size. The chain's callback requests are added to those
    // already found, and it is handed the solver figures to work on as well.
    if (hkpModifierConstraintAtom* head = constraint->constraintModifiers) {
        figures.atoms = head;
        figures.atomsSize = head->modifierAtomSize;
        figures.callbackRequest |= hkpGetModifierChainInfo(head, info);
    }
    hkpConstraintRuntimeInfo runtimeInfo;
    constraint->data->getRuntimeInfo(constraint->wantRuntime, runtimeInfo);
    // Rounds up to a multiple of 16: 20 bytes become 32, and 0 stays 0, which means no runtime
    // block. A size of 65521 or more becomes 65536 and no longer fits the 16-bit field.
    figures.runtimeSize = (runtimeInfo.sizeOfRuntime + 15) & ~15;
    return figures;
}

const char* constraintIslandRefusalOf(hkpConstraintInstance* constraint, const ConstraintIslandFigures& figures) {
    // Entity A is the master unless it is fixed, in which case entity B is. Reserving and adding
    // choose by the same rule, and they must agree, or the limits would be checked against the
    // wrong entity.
    const int who = constraintIslandIsFixed(constraint->entities[0]) ? 1 : 0;
    return constraintIslandLimitBreached(constraint->entities[who], constraint->entities[1 - who], figures.info,
                                         figures.atomsSize, figures.runtimeSize);
}

// Room for one more master record, runtime block and slave entry, taken before anything changes: a refusal then
// leaves the constraint out whole. Moved records and runtime blocks are pointed at again.
bool constraintIslandReserve(hkpEntity* master, hkpEntity* slave, int runtimeSize) {
    hkSmallArray<hkpConstraintInternal>& records = master->constraintsMaster;
    if (records.getSize() == records.getCapacity()) {
        const hkpConstraintInternal* before = records.begin();
        // Doubles the capacity, starting from 1, but never beyond the record limit. The limit
        // check has already passed, so there is still room for at least one more below it.
        const int grown = std::min(records.getSize() ? 2 * records.getSize() : 1, HK_MAX_MASTER_CONSTRAINTS);
        if (records.reserveExactly(grown) != HK_SUCCESS)
            return false;
        if (records.begin() != before)
            constraintIslandRepoint(records, 0);
    }
    hkArray<hkUint8>& buffer = master->constraintRuntime;
    if (runtimeSize != 0 && buffer.getSize() + runtimeSize > buffer.getCapacity()) {
        // The old start is kept because the blocks hold raw addresses: each one is turned into an
        // offset from it and applied to the new buffer. A block 48 bytes into the old buffer is 48
        // bytes into the new one.
        const hkUint8* oldStart = buffer.begin();
        if (buffer.reserve(buffer.getSize() + runtimeSize) != HK_SUCCESS)
            return false;
        for (hkpConstraintInternal& record : records)
            if (record.runtime)
                record.runtime = buffer.begin() + (static_cast<hkUint8*>(record.runtime) - oldStart);
    }
    hkArray<hkpConstraintInstance*>& slaves = slave->constraintsSlave;
    // With this entry reserved too, the later append to the slave list needs no new memory, at a
    // point where the add could no longer be undone simply.
    return slaves.reserve(slaves.getSize() + 1) == HK_SUCCESS;
}

} // namespace

// Answers in advance whether a limit would refuse the constraint, with the reason as text or null
// when none does. Memory shortage and a refused island merge are not covered; those show only
// during the add itself.
const char* hkpConstraintIslandRefusal(hkpConstraintInstance* constraint) {
    return constraintIslandRefusalOf(constraint, constraintIslandFiguresOf(constraint));
}

namespace {

void constraintIslandAdd(hkpWorld* world, hkpConstraintInstance* constraint, bool mayBeWalked) {
    const ConstraintIslandFigures all = constraintIslandFiguresOf(constraint);
    const hkpConstraintInfo& info = all.info;
    const hkpConstraintAtom* atoms = all.atoms;
    const int atomsSize = all.atomsSize;
    const int callbackRequest = all.callbackRequest;
    const hkUint8 isNormalType = all.isNormalType;
    const int runtimeSize = all.runtimeSize;
    // This has to come before the casts to 16 bits further down, which rely on every figure having
    // been checked.
    if (const char* why = constraintIslandRefusalOf(constraint, all)) {
        // A contact constraint is the engine's own: its pair merely goes without contact while the entity is full,
        // which the caller of a user constraint would have to hear as an Error.
        if (constraint->data->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT)
            HK_WARN(HK_CONSTRAINT_LIMIT_ERROR, "Contact constraint not added: " << why);
        else
            HK_ERROR(HK_CONSTRAINT_LIMIT_ERROR, "Constraint not added: " << why);
        return;
    }
    hkpEntity* a = constraint->entities[0];
    hkpEntity* b = constraint->entities[1];
    {
        const int who = constraintIslandIsFixed(a) ? 1 : 0;
        if (!constraintIslandReserve(constraint->entities[who], constraint->entities[1 - who], runtimeSize)) {
            if (constraint->data->getType() == hkpConstraintData::CONSTRAINT_TYPE_CONTACT)
                HK_WARN(HK_CONSTRAINT_LIMIT_ERROR,
                        "hkpAddConstraintToIsland: memory refused, contact constraint not added");
            else
                HK_ERROR(HK_CONSTRAINT_LIMIT_ERROR, "hkpAddConstraintToIsland: memory refused, constraint not added");
            return;
        }
    }
    // A fixed body doesn't tie islands together, so only two non-fixed bodies in different islands
    // need a merge.
    if (!constraintIslandIsFixed(a) && !constraintIslandIsFixed(b) && a->simulationIsland != b->simulationIsland) {
        // Queued, a merge the islands refuse takes the pair's agent, and this constraint with it.
        if (mayBeWalked && world->criticalOperationsLockCount != 0)
            hkpQueueMergeForContact(world, a, b);
        // Islands too large to merge (reported there) leave the constraint out: it would tie bodies of two islands.
        else if (!hkpWorldOperationUtil::mergeIslands(world, a->simulationIsland, b->simulationIsland))
            return;
    }
    // The bookkeeping holds its own reference from here until removal. Taking it only after the
    // last possible refusal means no early return has to give it back.
    constraint->addReference();

    const int whoIsMaster = constraintIslandIsFixed(a) ? 1 : 0;
    hkpEntity* master = constraint->entities[whoIsMaster];
    hkpEntity* slave = constraint->entities[1 - whoIsMaster];
    // Read after the merge, since merging can change which island the master belongs to.
    hkpSimulationIsland* island = master->simulationIsland;
    constraint->owner = island;
    island->numConstraints++;

    // The record's own solver figures start at zero here; the island is given the record together
    // with the figures once the record has its final address.
    hkpConstraintInternal record = {};
    record.constraint = constraint;
    record.entities[0] = a;
    record.entities[1] = b;
    record.atoms = atoms;
    record.atomsSize = static_cast<hkUint16>(atomsSize);
    record.callbackRequest = static_cast<hkUint8>(callbackRequest);
    record.priority = constraint->priority;
    record.whoIsMaster = static_cast<hkUint8>(whoIsMaster);
    record.isNormalType = isNormalType;

    hkSmallArray<hkpConstraintInternal>& records = master->constraintsMaster;
    int index = 0;
    // Stops at the first record the new one sorts before, so a record that compares equal stays
    // ahead of it.
    while (index < records.getSize() && !constraintIslandSortsBefore(record, records[index]))
        ++index;
    const hkpConstraintInternal* before = records.begin();
    // Appending first makes the slot, then the records from the index on move up one, last to
    // first so that none is overwritten before it is copied. For index 1 of 3 records, slot 2 is
    // copied to 3, then 1 to 2, and the new one goes into 1.
    records.pushBack(record);
    for (int i = records.getSize() - 1; i > index; --i)
        records[i] = records[i - 1];
    records[index] = record;
    // A grown array moved every record; otherwise only those from the insertion on.
    constraintIslandRepoint(records, records.begin() == before ? index : 0);
    hkpConstraintInternal& inserted = records[index];

    const hkpConstraintOwnerInfo figures = {info.maxSizeOfSchema, info.sizeOfSchemas, info.numSolverResults,
                                            info.numSolverElemTemps};
    hkpSimulationIsland::addConstraintInfo(island, &inserted, figures);

    inserted.runtimeSize = static_cast<hkUint16>(runtimeSize);
    if (runtimeSize != 0) {
        hkArray<hkUint8>& buffer = master->constraintRuntime;
        // The new block goes right after the last earlier record that has one.
        int offset = 0;
        // Blocks lie in record order, so the last earlier block's end is where the new one
        // belongs. Without such a block it goes to the start of the buffer.
        for (int i = 0; i < index; ++i) {
            if (records[i].runtime)
                offset = static_cast<int>(static_cast<hkUint8*>(records[i].runtime) - buffer.begin()) +
                         records[i].runtimeSize;
        }
        const hkUint8* oldStart = buffer.begin();
        const int oldSize = buffer.getSize();
        buffer.setSize(oldSize + runtimeSize);
        hkUint8* start = buffer.begin();
        // Opens a gap for the new block; the ranges can overlap, hence memmove. Between blocks of
        // 32 and 16 bytes, a new 48-byte one goes to offset 32 and the 16-byte tail moves from 32
        // to 80.
        std::memmove(start + offset + runtimeSize, start + offset, static_cast<size_t>(oldSize - offset));
        for (int i = 0; i < records.getSize(); ++i) {
            if (i == index || !records[i].runtime)
                continue;
            // Offsets are measured from the old start, so this holds whether or not the buffer
            // moved. Records after the inserted one add the new size, matching the tail that was
            // just shifted; earlier ones keep their offset.
            const int at = static_cast<int>(static_cast<hkUint8*>(records[i].runtime) - oldStart);
            records[i].runtime = start + at + (i > index ? runtimeSize : 0);
        }
        inserted.runtime = start + offset;
    }
    // Called for a constraint without a runtime block too, with a null pointer and size 0.
    constraint->data->initRuntime(constraint, inserted.runtime, runtimeSize);

    // The index is stored so that removal can find the slave entry without searching the list.
    inserted.slaveIndex = static_cast<hkUint16>(slave->constraintsSlave.getSize());
    slave->constraintsSlave.pushBack(constraint);
}

} // namespace

void hkpAddConstraintToIsland(hkpWorld* world, hkpConstraintInstance* constraint) {
    constraintIslandAdd(world, constraint, false);
}

void hkpAddConstraintToWalkedIsland(hkpWorld* world, hkpConstraintInstance* constraint) {
    constraintIslandAdd(world, constraint, true);
}

void hkpRemoveConstraintFromIsland(hkpConstraintInstance* constraint) {
    hkpConstraintInternal* internal = constraint->internal;
    auto* island = static_cast<hkpSimulationIsland*>(constraint->owner);
    // A refused constraint was never given a record or an island.
    if (!internal || !island)
        return;
    // The removed constraint may have been what held the island's bodies together, so a split is
    // requested.
    island->splitRequested = 1;
    // Subtracts exactly what the record holds as counted, not figures asked of the constraint
    // again, which might differ by now.
    island->constraintInfo.sizeOfSchemas -= internal->sizeOfSchemas;
    island->constraintInfo.numSolverResults -= internal->numSolverResults;
    island->constraintInfo.numSolverElemTemps -= internal->numSolverElemTemps;
    internal->sizeOfSchemas = 0;
    internal->numSolverResults = 0;
    internal->numSolverElemTemps = 0;
    island->numConstraints--;
    constraint->owner = nullptr;

    // The recorded master is used rather than the motion types, which could have changed since the
    // add; the record and runtime block lie with the entity chosen then.
    hkpEntity* master = internal->entities[internal->whoIsMaster];
    hkpEntity* slave = internal->entities[1 - internal->whoIsMaster];
    hkArray<hkpConstraintInstance*>& slaves = slave->constraintsSlave;
    const int slaveIndex = internal->slaveIndex;
    // The last entry fills the gap, so the order of the slave list isn't kept. The moved
    // constraint must learn its new index, unless the removed entry was itself the last.
    slaves[slaveIndex] = slaves[slaves.getSize() - 1];
    slaves.popBack();
    if (slaveIndex < slaves.getSize())
        slaves[slaveIndex]->internal->slaveIndex = static_cast<hkUint16>(slaveIndex);

    // Copied out now because the loop below overwrites the record that internal points to.
    const int runtimeSize = internal->runtime ? internal->runtimeSize : 0;
    if (runtimeSize != 0) {
        hkArray<hkUint8>& buffer = master->constraintRuntime;
        hkUint8* at = static_cast<hkUint8*>(internal->runtime);
        const int tail = static_cast<int>(buffer.end() - (at + runtimeSize));
        // Closes the gap by moving the later blocks down. Removing the 48-byte block at offset 32
        // brings a block at 80 back to 32.
        std::memmove(at, at + runtimeSize, static_cast<size_t>(tail));
        buffer.setSize(buffer.getSize() - runtimeSize);
    }

    hkSmallArray<hkpConstraintInternal>& records = master->constraintsMaster;
    const int index = static_cast<int>(internal - records.begin());
    constraint->internal = nullptr;
    for (int i = index + 1; i < records.getSize(); ++i) {
        records[i - 1] = records[i];
        // Later records own the blocks that moved down, so their pointers drop by the same size.
        // With no block removed the size is 0 and they stay put.
        if (records[i - 1].runtime)
            records[i - 1].runtime = static_cast<hkUint8*>(records[i - 1].runtime) - runtimeSize;
        records[i - 1].constraint->internal = &records[i - 1];
    }
    records.popBack();
    // Comes last, since this may be the final reference and the constraint may not be used
    // afterwards.
    constraint->removeReference();
}
