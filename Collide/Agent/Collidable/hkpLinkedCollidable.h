#pragma once
// The root collidable of an entity or phantom, with the list of agent-track entries it takes part in, so that a
// pair's agent can be found from either body and removed when a body leaves the world. The collision filters read
// the lists too, which is why the record lives with the collidables rather than with the track.
#include "Collide/Agent/Collidable/hkpCollidable.h"
#include "Common/Base/Container/Array/hkArray.h"

struct hkpAgentNnEntry;
class hkpLinkedCollidable;

struct hkpCollisionEntry {
    hkpAgentNnEntry* agentEntry;
    hkpLinkedCollidable* partner;
};
static_assert(sizeof(hkpCollisionEntry) == 16);

class hkpLinkedCollidable : public hkpCollidable {
public:
    hkpLinkedCollidable(const hkpShape* shape, const hkTransform* motion, int type = 0)
        : hkpCollidable(shape, motion, type) {}
    hkpLinkedCollidable(const hkpLinkedCollidable&) = delete;

    hkArray<hkpCollisionEntry>& getCollisionEntries() { return collisionEntries; }
    const hkArray<hkpCollisionEntry>& getCollisionEntriesReadOnly() const { return collisionEntries; }

    // Sorts the entries by the partner's broad-phase handle id and rewrites each agent entry's back index.
    void sortEntries();
    // Copies the entries into out (an owned buffer that is too small is replaced by one of exactly the size
    // needed); sorted by the partner's handle id when the owner is a fixed entity and there are at least two.
    void getCollisionEntriesSorted(hkArray<hkpCollisionEntry>& out) const;

    // Whether a collidable's owner is a fixed entity. The collision layer cannot read entities, so the dynamics
    // layer installs the test; without one no owner counts as fixed.
    using IsOwnerFixedFunc = bool (*)(const hkpLinkedCollidable& collidable);
    static inline IsOwnerFixedFunc s_isOwnerFixed = nullptr;

    hkArray<hkpCollisionEntry> collisionEntries;
};

// The entry joining the two collidables, or null; walks the shorter of the two lists.
hkpAgentNnEntry* hkpAgentNnMachineFindAgent(const hkpLinkedCollidable* collA, const hkpLinkedCollidable* collB);
