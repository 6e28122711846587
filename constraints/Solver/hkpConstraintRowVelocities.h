#pragma once
// The current relative velocity along each solver row of one constraint, read from its Jacobian records and the
// body velocity records, so that a time-of-impact resolution can tell which constraints are about to be violated.
#include "Common/Base/Types/hkBaseTypes.h"

class hkpVelocityAccumulator;

// Walks the records after the constraint's header (which names the two body records, 128 bytes each from
// `accumulators`) and writes one velocity per row (m/s or rad/s) into `velocitiesOut`, at most maxRows; returns the
// number written. Contact rows read a separating velocity as 0. A pulley row counts as one row. Rows the walk does
// not evaluate (friction, limits, motors, angular rows, modifiers, chain records) are passed over; it ends at the
// stream's end, at the next header and at a record no writer produces. The context is not read.
int hkpEvaluateConstraintRowVelocities(const void* context, const void* header,
                                       const hkpVelocityAccumulator* accumulators, int maxRows, hkReal* velocitiesOut);
