#pragma once
// Told by the world when constraints come, go, break or are repaired. Every operation does nothing unless a
// listener overrides it.
#include "Common/Base/Types/hkBaseTypes.h"

class hkClass;
class hkpConstraintInstance;
class hkpWorld;

// A constraint that broke or was repaired, in the world that runs it.
struct hkpConstraintBrokenEvent {
    hkpWorld* world;
    hkpConstraintInstance* constraintInstance;
    const hkClass* breakerClass = nullptr; // the reflection record of the kind that broke it
    hkUint32 flags = 0;
    hkReal actualImpulse = 0.0f; // the impulse that broke it (N s); breaks only
    hkReal impulseLimit = 0.0f;  // the limit it went past (N s); breaks only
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
