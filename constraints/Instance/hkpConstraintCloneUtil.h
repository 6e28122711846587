#pragma once
// Copies of constraint data for cloned instances and cloned physics systems. Each result is new, with a reference
// count of 1 owned by the caller, or null for a kind the copy does not handle.
class hkpConstraintData;

// A new data object with its own clones of the motors, for the kinds that own motors (limited hinge, prismatic,
// ragdoll): the atoms and userData copied, each motor set replaced by its clone. Null for every other kind, whose
// data a clone may share.
hkpConstraintData* hkpCloneConstraintDataWithMotors(const hkpConstraintData* data);

// A new data object of the same kind whose atom block is a byte copy of the source's; nothing outside the block is
// copied (userData stays 0), except the wheel's initial axle and steering axis, which its steering turns from. The
// motors the copied atoms name are shared: the copy takes one reference of its own on each. A point-to-path copy
// shares the source's path (one reference more) and keeps the constructor's frames and settings. A breakable or
// malleable copy wraps a copy of the wrapped data (null when that has none) and takes the source's settings and
// userData. Null for a null data and for the kinds without a copy (contact, generic, rotational, custom, chains,
// and the unknown).
hkpConstraintData* hkpCloneConstraintData(const hkpConstraintData* data);
