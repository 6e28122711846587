/*
 * Places a box-shaped phantom in the physics world and asks it in every update which bodies
 * overlap it. When a car's body appears among them after an update without one, the lap timer is
 * told. The phantom exists only while the object is managed and a physics scene is present;
 * changes of position, rotation or scale build it anew from the stored values.
 */
#include "game/Scene/CheckpointTrigger.h"

#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Collide/Query/Collector/BodyPairCollector/hkpAllCdBodyPairCollector.h"
#include "Collide/Shape/Convex/Box/hkpBoxShape.h"
#include "Dynamics/Phantom/hkpSimpleShapePhantom.h"
#include "Dynamics/World/hkpWorld.h"
#include "framework/Xml/ObjectFactory.h"
#include "framework/Xml/XmlAttributes.h"
#include "game/Scene/LapTimer.h"
#include "game/Scene/PhysicsScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Named in the game library's link options, so that every program linking the library registers the class.
extern "C" const int korvaldeCheckpointTriggerAnchor = 1;

namespace Game {
namespace {

// Runs at program start and ties the type name to create(), so that the factory can make the class
// by name.
const ObjectFactory::Registration checkpointTriggerRegistration("CheckpointTrigger", &CheckpointTrigger::create);

constexpr float checkpointBoxRadius = 0.1f; // (units) the box's convex radius

// Car bodies carry their car, a level object, in their shapes' user data.
bool isCarCollidable(const hkpCollidable* collidable) {
    if (!collidable || !collidable->shape || collidable->shape->userData == 0)
        return false;
    // Valid only if the stored value was an XmlSerializeable pointer, so any shape this box can
    // meet must hold such a pointer or 0. The dynamic_cast then sorts out what is not a level
    // object.
    const auto* object = reinterpret_cast<const XmlSerializeable*>(collidable->shape->userData);
    const auto* levelObject = dynamic_cast<const GameObjectBase*>(object);
    return levelObject && std::strcmp(levelObject->getTypeName(), "Car") == 0;
}

} // namespace

void CheckpointTrigger::writeXml(TiXmlElement& element) const {
    writeCommonXml(element);
    writeIntAttribute(element, "checkpointNum", checkpointNum);
}

void CheckpointTrigger::readXml(const TiXmlElement& element) {
    readCommonXml(element);
    readIntAttribute(element, "checkpointNum", checkpointNum);
}

void CheckpointTrigger::setScale(const Vector3& value) {
    // The base stores the value first, because rebuildPhantom() reads the fields. An object not
    // yet managed only stores it; its phantom is built on being added.
    GameObjectBase::setScale(value);
    if (manager)
        rebuildPhantom();
}

void CheckpointTrigger::setPosition(const Vector3& value) {
    GameObjectBase::setPosition(value);
    if (manager)
        rebuildPhantom();
}

void CheckpointTrigger::setRotation(const Matrix3& value) {
    GameObjectBase::setRotation(value);
    if (manager)
        rebuildPhantom();
}

void CheckpointTrigger::update(float) {
    if (!phantom)
        return;
    hkpAllCdBodyPairCollector collector;
    phantom->getPenetrations(collector);
    const auto& pairs = collector.getPairs();
    // Either side of a pair may be the car, so both are tested.
    const bool inside = std::any_of(pairs.begin(), pairs.end(), [](const auto& pair) {
        return isCarCollidable(pair.rootCollidableA) || isCarCollidable(pair.rootCollidableB);
    });
    // Overlaps of no, yes, yes, no, yes report at the second and fifth update. A second car
    // arriving while the first is still inside is not reported.
    const bool entered = inside && !carInside;
    // Stored even without a lap timer, so a timer that appears later hears nothing of a car
    // already inside.
    carInside = inside;
    if (entered && LapTimer::instance)
        LapTimer::instance->onCheckpoint(this);
}

void CheckpointTrigger::removePhantom() {
    if (!phantom)
        return;
    // The phantom leaves the world before this object's own reference is dropped. Clearing the
    // pointer makes a repeated call harmless.
    if (hkpWorld* world = phantom->getWorld())
        world->removePhantom(phantom);
    phantom->removeReference();
    phantom = nullptr;
}

// carInside is left as it is, so moving the box around a car that stays inside does not count as a
// new entry.
void CheckpointTrigger::rebuildPhantom() {
    removePhantom();
    PhysicsScene* physics = PhysicsScene::instance;
    if (!physics)
        return;
    // A scale of (2, -3, 1) gives a box 4 by 6 by 2 units in size.
    const hkVector4 halfExtents(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z), 0.0f);
    auto* box = new hkpBoxShape(halfExtents, checkpointBoxRadius);
    hkTransform transform = hkTransform::getIdentity();
    if (isFiniteMatrix3x3(rotation)) {
        // The game turns row vectors, the engine column vectors: the rows become the columns.
        const float* m = rotation.m;
        transform.getRotation().setCols(hkVector4(m[0], m[1], m[2], 0.0f), hkVector4(m[3], m[4], m[5], 0.0f),
                                        hkVector4(m[6], m[7], m[8], 0.0f));
    }
    transform.getTranslation().set(position.x, position.y, position.z, 0.0f);
    phantom = new hkpSimpleShapePhantom(box, transform, 0);
    physics->world->addPhantom(phantom);
    // The phantom holds its own reference to the shape, so the one from new is given up here; the
    // phantom's own is kept until removePhantom().
    box->removeReference();
}

} // namespace Game
