#pragma once
// What a modifier adds to the solver's work and which callbacks it asks for, and switching a constraint off and on
// with the ignore modifier.
#include "constraints/Atom/hkpConstraintAtom.h"

class hkpConstraintInstance;
class hkpConstraintOwner;
class hkpDynamicsContactMgr;
class hkpEntity;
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

// The set-utilities of a contact's modifiers. Each works on the manager's constraint (a manager without one, like the
// report manager, is left alone), creates the modifier when the chain has none of its kind, and takes values given
// "for an entity" as that entity's side: the instance's A fields when it is entity A, else the B fields. The other
// entity arguments are not read. owner is null outside a world.
void hkpSetMassChangerModifier(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpEntity* otherEntity,
                               hkpConstraintOwner* owner, const hkVector4& factor, const hkVector4& factorOther);
// One side only: a new modifier leaves the other side at (1, 1, 1, 1); when both sides then scale the inverse mass
// by 0 (w components 0), both w become 1, since two infinite masses cannot be solved against each other.
void hkpSetMassChangerFactor(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpConstraintOwner* owner,
                             const hkVector4& factor);
void hkpSetCenterOfMassChangerModifier(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpEntity* otherEntity,
                                       hkpConstraintOwner* owner, const hkVector4& displacement,
                                       const hkVector4& displacementOther);
// A new soft contact starts from tau 0.1 and maxAcceleration 20 (m/s^2) before the values given.
void hkpSetSoftContactModifier(hkpDynamicsContactMgr* manager, hkpEntity* entityA, hkpEntity* entityB,
                               hkpConstraintOwner* owner, hkReal tau, hkReal maxAcceleration);
// The velocity (m/s) of the surface of `entity`.
void hkpSetSurfaceVelocity(hkpDynamicsContactMgr* manager, hkpEntity* entity, hkpConstraintOwner* owner,
                           const hkVector4& velocity);
void hkpClearSurfaceVelocity(hkpDynamicsContactMgr* manager, hkpConstraintOwner* owner);
void hkpSetSurfaceViscous(hkpDynamicsContactMgr* manager, hkpConstraintOwner* owner);
