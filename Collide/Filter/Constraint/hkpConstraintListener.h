#pragma once
// Told by the world when constraints come, go, break or are repaired. Every operation does nothing unless a
// listener overrides it.
class hkpConstraintInstance;
class hkpWorld;

// A constraint that broke or was repaired, in the world that runs it.
struct hkpConstraintBrokenEvent {
    hkpWorld* world;
    hkpConstraintInstance* constraintInstance;
};

class hkpConstraintListener {
public:
    virtual ~hkpConstraintListener() = default;
    virtual void constraintAdded(hkpConstraintInstance* constraint) { (void)constraint; }
    virtual void constraintRemoved(hkpConstraintInstance* constraint) { (void)constraint; }
    virtual void constraintDeleted(hkpConstraintInstance* constraint) { (void)constraint; }
    virtual void constraintBroken(const hkpConstraintBrokenEvent& event) { (void)event; }
    virtual void constraintRepaired(const hkpConstraintBrokenEvent& event) { (void)event; }
};
