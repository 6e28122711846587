#pragma once
// Told when actions come into a world or leave it.
class hkpAction;

class hkpActionListener {
public:
    virtual ~hkpActionListener() = default;
    virtual void actionAddedCallback(hkpAction* action) { (void)action; }
    virtual void actionRemovedCallback(hkpAction* action) { (void)action; }
};
