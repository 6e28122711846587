/*
 * Writes a constraint's header and skip records at the stream cursor and keeps the header in step
 * with the constraint table. Writing a header appends a table entry and stores its index in the
 * record; dropping the header reads that index back to decide whether an entry must go too.
 * Because the drop removes the table's last entry, it has to come before another header is
 * written.
 */
#include "constraints/Jacobian/hkpJacobianRecordWriters.h"

#include "Common/Base/System/Error/hkErrStream.h"
#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"

#include <cstddef>
#include <cstring>

int hkpWriteHeaderRecord(const hkpSolverStepInput& input, hkUint8*& cursor, hkpSolverResult* results,
                         int resultStride) {
    auto* header = reinterpret_cast<hkpJacobianHeaderRecord*>(cursor);
    hkpTagEmptyJacobianRecord(header, hkpJacobianRecord::JACOBIAN_HEADER);
    // Stored in 8 bits, so the stride must lie in 0 to 255.
    header->resultStride = static_cast<hkUint8>(resultStride);
    header->bodyIndexA = static_cast<hkUint16>(input.accumulatorIndexA);
    header->bodyIndexB = static_cast<hkUint16>(input.accumulatorIndexB);
    const int index = input.constraintTable->append(input.constraintInstance, results);
    if (index < 0) {
        HK_ERROR(HK_SOLVER_CONSTRAINT_TABLE_FULL_ERROR, "No memory to grow the solver's constraint table past "
                                                            << input.constraintTable->getSize()
                                                            << " entries; the constraint is solved but "
                                                               "its results are not exported");
        header->resultsHandle = 0;
        header->constraintIndex = hkpSolverConstraintTable::NO_ENTRY;
    } else {
        // Null results still take a table entry; only the handle is 0, so a later drop has an
        // entry to remove.
        header->resultsHandle = results ? hkpSolverConstraintTable::handleOf(index) : 0;
        header->constraintIndex = static_cast<hkUint32>(index);
    }
    cursor += sizeof(hkpJacobianHeaderRecord);
    return index;
}

void hkpDropHeaderRecord(const hkpSolverStepInput& input, hkUint8*& cursor) {
    cursor -= sizeof(hkpJacobianHeaderRecord);
    // A header written without room for its entry has none to take back.
    hkUint32 index;
    std::memcpy(&index, cursor + offsetof(hkpJacobianHeaderRecord, constraintIndex), sizeof(index));
    if (index != hkpSolverConstraintTable::NO_ENTRY)
        input.constraintTable->removeLast();
}

void hkpWriteSkipRecord(hkUint8*& cursor, int count) {
    auto* skip = reinterpret_cast<hkpJacobianContinueRecord*>(cursor);
    hkpTagEmptyJacobianRecord(skip, hkpJacobianRecord::JACOBIAN_CONTINUE);
    // The count is kept in 8 bits: 255 is the largest run one record can stand for.
    skip->numResultsToSkip = static_cast<hkUint8>(count);
    cursor += sizeof(hkpJacobianContinueRecord);
}
