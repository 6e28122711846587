#pragma once
// Keeps a container's pass within the points its pair can take. A body lying on a finely cut surface touches many
// children, and each gives points; once the pair's output or its contact manager is full, the children that come
// later in key order would get none, and the body would rest on one corner of its face and tip through the rest.
// Points that share a normal push along the same line, so a rigid body is held as well by the points at the edge
// of their patch as by all of them: when the pass's records reach half the output, the patch's inner points go.
#include "agents/Agent/hkpProcessCollisionOutput.h"

struct hkpAgentEntry;
struct hkpAgentData;
class hkpCollisionDispatcher;
class hkpContactMgr;

// For each group of points whose normals agree, marks the deepest point and the point farthest out in each of
// 16 directions in the group's plane: at most 17 points a group, spread over the whole patch. numPoints: at most
// the output's record count. keep: one flag per point, each written.
void hkpAgent1nMarkSupportPoints(const hkContactPoint* const* points, int numPoints, bool* keep);

class hkpAgent1nSupportPoints {
public:
    // Records from the output's next free one on belong to this pass. potential: the pass's potential contacts,
    // or null when its children add their points directly.
    hkpAgent1nSupportPoints(hkpProcessCollisionOutput& output, hkpPotentialContacts* potential,
                            hkpContactMgr* contactMgr, const hkpCollisionDispatcher* dispatcher);
    hkpAgent1nSupportPoints(const hkpAgent1nSupportPoints&) = delete;
    hkpAgent1nSupportPoints& operator=(const hkpAgent1nSupportPoints&) = delete;

    // A child's agent wrote the records from `first` to the output's next free one. entry null: an agent whose
    // points the pass cannot take back (they are always kept).
    void childWrote(const hkpProcessCdPoint* first, hkpAgentEntry* entry, hkpAgentData* data);
    // The entry whose agent wrote a record of this pass; null for one whose points the pass cannot take back.
    hkpAgentEntry* ownerOf(const hkpProcessCdPoint* record) const { return m_owners[record - m_firstRecord].entry; }

private:
    void reduce();
    // Drops the records from `first` on that lie where an earlier child's record of the same plane does: a
    // corner on the edge two triangles share touches both, and a point counted twice pulls the pair's friction,
    // which acts at the mean of its points, off the middle of the support.
    void dropCoincident(int first);
    // Gives back every record not kept that its agent and the manager can take back, then compacts.
    void release(bool* keep, int numRecords);
    // Drops the records not kept, keeping the order of the others, and moves the lists that point at them.
    void compact(const bool* keep, int numRecords);

    struct Owner {
        hkpAgentEntry* entry;
        hkpAgentData* data;
    };
    static constexpr int REDUCE_AT = hkpProcessCollisionOutput::MAX_CONTACT_POINTS / 2;

    hkpProcessCollisionOutput& m_output;
    hkpPotentialContacts* m_potential;
    hkpContactMgr* m_contactMgr;
    const hkpCollisionDispatcher* m_dispatcher;
    hkpProcessCdPoint* const m_firstRecord;
    int m_reduceAt = REDUCE_AT;
    Owner m_owners[hkpProcessCollisionOutput::MAX_CONTACT_POINTS];
};
