#pragma once
// The listener interfaces an entity keeps lists of. The contact listener's calls come with the contact events.
class hkpEntity;

class hkpEntityListener {
public:
    virtual ~hkpEntityListener() = default;
    virtual void entityAddedCallback(hkpEntity*) {}
    virtual void entityRemovedCallback(hkpEntity*) {}
    // Reads as a removal and a new addition while the entity is in a world.
    virtual void entityShapeSetCallback(hkpEntity* entity);
    virtual void entitySetMotionTypeCallback(hkpEntity*) {}
    virtual void entityDeletedCallback(hkpEntity*) {}
};

class hkpEntityActivationListener {
public:
    virtual ~hkpEntityActivationListener() = default;
    virtual void entityDeactivatedCallback(hkpEntity*) {}
    virtual void entityActivatedCallback(hkpEntity*) {}
};

struct hkpContactPointAddedEvent;
struct hkpContactPointConfirmedEvent;
struct hkpContactPointRemovedEvent;
struct hkpContactProcessEvent;

// Told of a pair's contact points by its contact manager. An entity deletes its impulse limiter through this.
class hkpCollisionListener {
public:
    virtual ~hkpCollisionListener() = default;
    virtual void contactPointAddedCallback(hkpContactPointAddedEvent&) {}
    virtual void contactPointConfirmedCallback(hkpContactPointConfirmedEvent&) {}
    virtual void contactPointRemovedCallback(hkpContactPointRemovedEvent&) {}
    virtual void contactProcessCallback(hkpContactProcessEvent&) {}
};

class hkpAction;
