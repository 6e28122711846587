#pragma once
// A constraint's life in an island: its record in the master entity, its runtime block, its place in the slave's
// list and the solver figures it adds to the island.
class hkpConstraintInstance;
class hkpWorld;

// Merges the islands of two moving entities first; the master is entity A unless it is fixed. The island holds a
// reference to the instance until it is removed.
void hkpAddConstraintToIsland(hkpWorld* world, hkpConstraintInstance* constraint);
// Takes the record and its runtime out again and marks the island for a split check.
void hkpRemoveConstraintFromIsland(hkpConstraintInstance* constraint);
