#pragma once
// A constraint's life in an island: its record in the master entity, its runtime block, its place in the slave's
// list and the solver figures it adds to the island.
class hkpConstraintInstance;
class hkpWorld;

// An entity holds at most this many master records (the small array's 14-bit capacity).
inline constexpr int HK_MAX_MASTER_CONSTRAINTS = 0x3FFF;
// Reported when an addition would overflow a record's 16-bit fields or the master's record array.
inline constexpr int HK_CONSTRAINT_LIMIT_ERROR = 0x2B7E4C19;

// Merges the islands of two moving entities first; the master is entity A unless it is fixed. The island holds a
// reference to the instance until it is removed. A constraint that does not fit its entities' records is refused
// with an Error report (a contact constraint with a Warning) and left without an owner.
void hkpAddConstraintToIsland(hkpWorld* world, hkpConstraintInstance* constraint);
// As hkpAddConstraintToIsland, for a pair's first contact met while the world is locked, when its islands may be in
// the middle of a walk that the island merged away would vanish from: the merge is queued (the walk's end runs it,
// hkpRunMergesHeldAtWalkEnd) and the constraint joins its master's island, which stays.
void hkpAddConstraintToWalkedIsland(hkpWorld* world, hkpConstraintInstance* constraint);
// Why hkpAddConstraintToIsland would refuse the constraint now, or null when it fits; reports nothing.
const char* hkpConstraintIslandRefusal(hkpConstraintInstance* constraint);
// Takes the record and its runtime out again and marks the island for a split check; a constraint without a record
// (refused, or never added) is left alone.
void hkpRemoveConstraintFromIsland(hkpConstraintInstance* constraint);
