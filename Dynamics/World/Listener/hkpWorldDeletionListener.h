#pragma once
// Told when its world is deleted or emptied by removeAll.
class hkpWorld;

class hkpWorldDeletionListener {
public:
    virtual ~hkpWorldDeletionListener() = default;
    virtual void worldDeletedCallback(hkpWorld* world) = 0;
    virtual void worldRemoveAllCallback(hkpWorld* world) { (void)world; }
};
