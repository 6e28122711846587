#pragma once
// An action naming the bodies of its list that move freely (as a chain's action does), and a check of what a world
// keeps of it: every body lists it once per entry the world recorded, and its island holds every moving body it names.
#include "Dynamics/Action/hkpAction.h"
#include "Dynamics/Entity/hkpRigidBody.h"
#include "Dynamics/World/hkpSimulationIsland.h"
#include "Dynamics/World/hkpWorld.h"

#include <algorithm>
#include <string>
#include <vector>

class MovingBodiesAction : public hkpAction {
public:
    void applyAction(const hkpStepInfo&) override {}
    void getEntities(hkArray<hkpEntity*>& out) override {
        for (hkpRigidBody* body : bodies)
            if (!body->isFixedOrKeyframed())
                out.pushBack(body);
    }
    // Optionally lets go of a leaving body alone and goes on with the rest.
    void entityRemovedCallback(hkpEntity* entity) override {
        if (!detachLeaving) {
            hkpAction::entityRemovedCallback(entity);
            return;
        }
        bodies.erase(std::remove(bodies.begin(), bodies.end(), entity), bodies.end());
        world->detachActionFromEntity(this, entity);
    }
    std::vector<hkpRigidBody*> bodies;
    bool detachLeaving = false;
};

// Empty when sound, else what is wrong.
inline std::string movingBodiesActionFault(hkpWorld* world, MovingBodiesAction* action) {
    if (!action->world)
        return action->island ? "out of the world but in an island" : "";
    hkpSimulationIsland* island = action->island;
    if (!island)
        return "in the world without an island";
    if (std::count(island->actions.begin(), island->actions.end(), action) != 1)
        return "its island does not list it once";
    hkArray<hkpEntity*> named;
    action->getEntities(named);
    for (hkpEntity* e : named) {
        if (e->world == world && e->simulationIsland != world->fixedIsland && e->simulationIsland != island)
            return "a moving body it names is in another island";
    }
    for (hkpRigidBody* body : action->bodies) {
        const auto listed = std::count(body->actions.begin(), body->actions.end(), action);
        const auto recorded = std::count(action->attachedEntities.begin(), action->attachedEntities.end(), body);
        if (listed != recorded)
            return "a body lists it " + std::to_string(listed) + " times, recorded " + std::to_string(recorded);
    }
    return "";
}
