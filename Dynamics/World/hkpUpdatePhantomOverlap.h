#pragma once
// Brings one phantom-collidable overlap in line with the collision filter: the phantom (and a phantom owner of the
// collidable, for the other side) adds the overlap when the filter now accepts it and drops it when it rejects it.
class hkpCollidable;
class hkpCollidableCollidableFilter;
class hkpPhantom;

void hkpUpdatePhantomOverlap(const hkpCollidableCollidableFilter* filter, hkpCollidable* collidable,
                             hkpPhantom* phantom);
