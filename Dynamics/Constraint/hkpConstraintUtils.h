#pragma once
// Queries over constraints: the constraint joining two entities, the pivots and local frames of any data kind, and
// the leaf of a collidable closest to a point.
#include "Collide/Shape/hkpShapeKey.h"
#include "Common/Base/Math/Vector/hkVector4.h"

class hkTransform;
class hkpCollidable;
class hkpConstraintData;
class hkpConstraintInstance;
class hkpEntity;
class hkpWorld;

// A constraint in a world joining the two (either may be its master); null when there is none.
hkpConstraintInstance* hkpFindConstraintBetween(const hkpEntity* entityA, const hkpEntity* entityB);

// Kinds with a pivot pair: those whose atoms start with local translations or local transforms, and the wrappers.
bool hkpConstraintDataSupportsPivots(const hkpConstraintData* data);
// The body-space pivot of body A (B); a shared zero vector for kinds without pivots.
const hkVector4* hkpGetConstraintPivotA(const hkpConstraintData* data);
const hkVector4* hkpGetConstraintPivotB(const hkpConstraintData* data);
// bodyIndex 0 is body A. Kinds without pivots are left alone.
void hkpSetConstraintPivot(hkpConstraintData* data, const hkVector4& pivot, int bodyIndex);
// The identity rotation for kinds that keep only translations, the identity for kinds without pivots.
void hkpGetConstraintPivotTransform(const hkpConstraintData* data, int bodyIndex, hkTransform& transformOut);
// Kinds that keep only translations take the transform's translation.
void hkpSetConstraintPivotTransform(hkpConstraintData* data, const hkTransform& transform, int bodyIndex);

// The key of the collidable's leaf closest to the position (a 1 cm sphere against the collidable's shape); 0 when
// nothing is found.
hkpShapeKey hkpFindClosestShapeKey(const hkpWorld* world, const hkpCollidable* collidable, const hkVector4& position);
