#pragma once
// The game's one physics world and the engine's life around it: the scene starts the engine's memory and base
// system, builds the world with the game's settings and a fixed ground plane far below the level, answers the
// wheels' ray queries, and shuts the engine down again. Level objects reach it through its instance pointer.
#include "framework/Core/ObjectBase.h"
#include "framework/Math/Vector3.h"

#include <cstdint>
#include <vector>

class hkMemory;
class hkThreadMemory;
class hkpPairCollisionFilter;
class hkpShape;
class hkpWorld;

namespace Game {

// One hit of a ray through the world.
struct CarWheelContact {
    Vector3 hitPoint;
    float distance = 0.0f; // (units) from the ray's start to the hit point
    Vector3 rayStart;
    Vector3 direction;               // unit, from the start to the hit point; zero for a hit at the start
    const hkpShape* shape = nullptr; // the shape of the hit body's root collidable
};

class PhysicsScene final : public ObjectBase {
public:
    static constexpr float worldHalfExtent = 131072.0f;   // (units) on every axis
    static constexpr float gravityY = -98.0f;             // (units/s^2)
    static constexpr float stepDeltaTime = 1.0f / 240.0f; // (s) one of the four world steps of a game update

    PhysicsScene();
    // Everything still in the world goes with it; then the engine shuts down.
    ~PhysicsScene() override;
    PhysicsScene(const PhysicsScene&) = delete;
    PhysicsScene& operator=(const PhysicsScene&) = delete;

    const char* getTypeName() const override { return "PhysicsScene"; }

    // Appends every hit of the segment from -> to, nearest first; hits stays as it was when nothing is hit.
    void castRay(const Vector3& from, const Vector3& to, std::vector<CarWheelContact>& hits) const;

    static inline PhysicsScene* instance = nullptr;
    // Bytes the engine's memory still handed out after the last scene shut it down; anything but 0 is an engine
    // object that outlived its world. -1 until a scene has shut down.
    static inline std::int64_t memoryInUseAfterShutdown = -1;

    hkpWorld* world = nullptr;                    // one reference
    hkpPairCollisionFilter* pairFilter = nullptr; // the world's filter, one reference
    hkThreadMemory* threadMemory = nullptr;       // one reference
    void* stackBlock = nullptr;                   // the thread memory's stack area lies inside it

private:
    void startMemory();
    void createWorld();
    // Kept until the base system has let go of it, so that shutdown can ask what is still in use.
    hkMemory* memory = nullptr;
};

} // namespace Game
