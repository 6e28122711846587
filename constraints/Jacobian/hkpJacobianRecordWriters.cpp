#include "constraints/Jacobian/hkpJacobianRecordWriters.h"

#include "Dynamics/World/hkpSolverStepInput.h"
#include "constraints/Solver/hkpJacobianRecord.h"
#include "constraints/Solver/hkpSolverConstraintTable.h"

void hkpWriteHeaderRecord(const hkpSolverStepInput& input, hkUint8*& cursor, hkpSolverResult* results,
                          int resultStride) {
    auto* header = reinterpret_cast<hkpJacobianHeaderRecord*>(cursor);
    hkpTagEmptyJacobianRecord(header, hkpJacobianRecord::JACOBIAN_HEADER);
    header->resultStride = static_cast<hkUint8>(resultStride);
    header->bodyIndexA = static_cast<hkUint16>(input.accumulatorIndexA);
    header->bodyIndexB = static_cast<hkUint16>(input.accumulatorIndexB);
    const int index = input.constraintTable->append(input.constraintInstance, results);
    header->resultsHandle = results ? hkpSolverConstraintTable::handleOf(index) : 0;
    header->constraintIndex = static_cast<hkUint32>(index);
    cursor += sizeof(hkpJacobianHeaderRecord);
}

void hkpDropHeaderRecord(const hkpSolverStepInput& input, hkUint8*& cursor) {
    cursor -= sizeof(hkpJacobianHeaderRecord);
    input.constraintTable->removeLast();
}

void hkpWriteSkipRecord(hkUint8*& cursor, int count) {
    auto* skip = reinterpret_cast<hkpJacobianContinueRecord*>(cursor);
    hkpTagEmptyJacobianRecord(skip, hkpJacobianRecord::JACOBIAN_CONTINUE);
    skip->numResultsToSkip = static_cast<hkUint8>(count);
    cursor += sizeof(hkpJacobianContinueRecord);
}
