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

// Contact listeners; the contact events add their calls. An entity deletes its impulse limiter through this.
class hkpCollisionListener {
public:
    virtual ~hkpCollisionListener() = default;
};

class hkpAction;
