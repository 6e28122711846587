#pragma once
// The splitter's sort of primitive records by the minimum of their extent. Stable, so that records with the same
// minimum keep the order they came in: the code a mesh compiles to then depends on the mesh alone, not on which
// standard library built the compiler, whose sorts order ties each in their own way.
#include "Collide/Mopp/Builder/hkpMoppPrimitive.h"

// Sorts count records in place; scratch holds at least count records and its contents are lost. Without scratch
// (the memory for it was refused) the same order comes from a slower sort.
void hkpMoppSortByExtentMin(hkpMoppPrimitive* records, int count, hkpMoppPrimitive* scratch);
