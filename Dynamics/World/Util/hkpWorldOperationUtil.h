#pragma once
// The world operations its objects call for activation, islands, the broad phase and motion-type changes.
class hkpEntity;
class hkpRigidBody;
class hkpSimulationIsland;
class hkpWorld;

namespace hkpWorldOperationUtil {

// The island is asked to become active (inactive); the next integration carries it out.
void markIslandActive(hkpWorld* world, hkpSimulationIsland* island);
void markIslandInactive(hkpWorld* world, hkpSimulationIsland* island);
void splitSimulationIsland(hkpWorld* world, hkpSimulationIsland* island);
void removeEntityBP(hkpWorld* world, hkpEntity* entity);
void addEntityBP(hkpWorld* world, hkpEntity* entity);
// Rebuilds the body's motion as the class of the new type; activation and filterUpdate as the world asks.
void setRigidBodyMotionType(hkpRigidBody* body, int motionType, int activation, int filterUpdate);

} // namespace hkpWorldOperationUtil
