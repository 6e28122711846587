#pragma once
// The contact managers of the dynamics: besides the agents' interface, what the constraint side and the continuous
// simulation ask of a pair's manager.
#include "Collide/Agent/hkpContactMgr.h"
#include "Common/Base/Container/Array/hkArray.h"

class hkpCdBody;
class hkpConstraintInstance;
class hkpEntity;
class hkpWorld;
struct hkpContactPointAddedEvent;
struct hkpContactPointConfirmedEvent;
struct hkpContactPointRemovedEvent;
struct hkpContactProcessEvent;
struct hkpContactPointPropertiesEntry;
struct hkpSingleContactBody;
struct hkpSingleContactVelocity;
struct hkpResponseModifierScratch;

class hkpDynamicsContactMgr : public hkpContactMgr {
public:
    enum Type { TYPE_SIMPLE_CONSTRAINT_CONTACT_MGR = 0, TYPE_REPORT_CONTACT_MGR = 1 };

    hkpDynamicsContactMgr(Type t, hkpWorld* w) : type(t), world(w) {}

    // Null for an id that names no point, and from managers that keep none.
    virtual hkpContactPointPropertiesEntry* getContactPointProperties(hkContactPointId) { return nullptr; }
    virtual hkContactPoint* getContactPoint(hkContactPointId) { return nullptr; }
    // Appends every id in use.
    virtual void getAllContactPointIds(hkArray<hkContactPointId>&) const {}
    Type getManagerType() const { return static_cast<Type>(type); }
    // The response modifiers' hooks around a time-of-impact response; scratch belongs to that one response.
    virtual void toiResponseBegin(const hkContactPoint&, hkpSingleContactBody&, hkpSingleContactVelocity&,
                                  hkpSingleContactBody&, hkpSingleContactVelocity&, hkpResponseModifierScratch&) {}
    virtual void toiResponseEnd(const hkContactPoint&, hkReal, hkpSingleContactBody&, hkpSingleContactVelocity&,
                                hkpSingleContactBody&, hkpSingleContactVelocity&, const hkpResponseModifierScratch&) {}
    virtual hkpConstraintInstance* getConstraintInstance() { return nullptr; }
    // Frees the manager unless it is null.
    static void deleteSelf(hkpDynamicsContactMgr* mgr) {
        if (mgr)
            mgr->removeReference();
    }

    hkInt32 type; // Type
    hkpWorld* world;
};

// A contact event to the world's collision listeners (when there is a world), then to each of the two entities'
// own listeners, first before second, an entity only when it has listeners.
void hkpFireContactPointAdded(hkpWorld* world, hkpContactPointAddedEvent& event, hkpEntity* first, hkpEntity* second);
void hkpFireContactPointConfirmed(hkpWorld* world, hkpContactPointConfirmedEvent& event, hkpEntity* first,
                                  hkpEntity* second);
void hkpFireContactPointRemoved(hkpWorld* world, hkpContactPointRemovedEvent& event, hkpEntity* first,
                                hkpEntity* second);
void hkpFireContactProcess(hkpWorld* world, hkpContactProcessEvent& event, hkpEntity* first, hkpEntity* second);
// The added event of a time-of-impact point; true when a listener rejected it, else the event's projected velocity
// (m/s) is written back to the caller's.
bool hkpFireToiPointAdded(hkpDynamicsContactMgr* mgr, const hkpCdBody& bodyA, const hkpCdBody& bodyB,
                          const hkpProcessCollisionInput& input, hkpProcessCollisionOutput& output, hkReal time,
                          hkContactPoint& point, const hkpGskCache* gskCache, hkReal& separatingVelocity,
                          hkpContactPointPropertiesEntry& properties, hkpEntity* first, hkpEntity* second);
