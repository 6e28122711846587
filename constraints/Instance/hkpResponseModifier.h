#pragma once
// What a modifier adds to the solver's work and which callbacks it asks for, and switching a constraint off and on
// with the ignore modifier.
#include "constraints/Atom/hkpConstraintAtom.h"

class hkpConstraintInstance;
class hkpConstraintOwner;
struct hkpConstraintInfo;

// Adds the modifier's own Jacobian bytes to info (the ignore modifier takes its child list's figures out, so a
// switched-off constraint costs the solver nothing) and returns its callback-request bits.
int hkpGetModifierInfo(const hkpModifierConstraintAtom* modifier, hkpConstraintInfo& info);
// The same over a chain, up to the first atom that is not a modifier.
int hkpGetModifierChainInfo(const hkpModifierConstraintAtom* first, hkpConstraintInfo& info);
// Adds the ignore modifier unless there is one. owner is null outside a world.
void hkpDisableConstraint(hkpConstraintInstance* instance, hkpConstraintOwner* owner);
// Removes the ignore modifier and clears the solver results of the runtime, whose values are stale.
void hkpEnableConstraint(hkpConstraintInstance* instance, hkpConstraintOwner* owner);
// Adds (sign 1) or takes out (sign -1) the figures at the constraint's island and record; nothing outside one.
void hkpAddConstraintInfoToOwner(hkpConstraintInstance* instance, const hkpConstraintInfo& info, int sign);
