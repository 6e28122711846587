#pragma once
// What the kinds that own motors share: reference-counted replacement of a motor, and clearing the solver results
// of rows whose meaning changes when a motor and its friction trade places.
class hkpConstraintInstance;
class hkpConstraintMotor;

// Adds a reference to the new motor before releasing the old one, so a motor replaced by itself stays alive; null
// is allowed on either side.
void hkpReplaceConstraintMotor(hkpConstraintMotor*& slot, hkpConstraintMotor* motor);
// Zeroes the first `numResults` solver results of the instance's runtime, when it has one (it is in a world).
void hkpClearConstraintSolverResults(hkpConstraintInstance* instance, int numResults);
