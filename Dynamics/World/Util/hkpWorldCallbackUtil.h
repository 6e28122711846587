#pragma once
// Calls of the entity listeners, last to first, and of the world's own listeners for an entity.
class hkpEntity;
class hkpWorld;

void hkpFireEntityDeletedOnEntity(hkpEntity* entity);
void hkpFireEntityShapeSetOnEntity(hkpEntity* entity);
void hkpFireEntitySetMotionTypeOnEntity(hkpEntity* entity);
void hkpFireEntityShapeSetOnWorld(hkpWorld* world, hkpEntity* entity);
void hkpFireEntitySetMotionTypeOnWorld(hkpWorld* world, hkpEntity* entity);
void hkpFireEntityMoved(hkpWorld* world, hkpEntity* entity);
