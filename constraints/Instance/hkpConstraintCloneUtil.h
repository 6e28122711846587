#pragma once
// Copies of constraint data for cloned instances.
class hkpConstraintData;

// A new data object with its own clones of the motors, for the kinds that own motors; null for every other kind,
// whose data a clone may share. The caller owns the one reference of the result.
hkpConstraintData* hkpCloneConstraintDataWithMotors(const hkpConstraintData* data);
