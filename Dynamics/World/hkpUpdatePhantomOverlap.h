#pragma once
// Brings one phantom-collidable overlap in line with the collision filter: the phantom (and a phantom owner of the
// collidable, for the other side) lists the overlap when the filter now accepts it and drops it when it rejects
// it. Each side keeps only what the broad-phase listeners would have it keep: a phantom or a border phantom lists
// entities and phantoms, and nobody lists a border phantom.
class hkpCollidable;
class hkpCollidableCollidableFilter;
class hkpPhantom;

void hkpUpdatePhantomOverlap(const hkpCollidableCollidableFilter* filter, hkpCollidable* collidable,
                             hkpPhantom* phantom);
